// The asynchronous request list's id counter, its queue of completed event requests and its lock
// (see the header).
#include "data/async_request_list.h"

#include <deque>

#include "data/ds_handles.h"
#include "platform/mutex.h"

namespace {

Mutex* g_pHttpMutex = nullptr;
uint32_t g_nextRequestId = 0;  // never reset
std::deque<AsyncEventRecord> g_completed;

Mutex* HttpMutex() { return Mutex::Init(&g_pHttpMutex, "HttpMutex"); }

}  // namespace

uint32_t AsyncRequestList_NextId() {
  MutexLock hold(*HttpMutex());
  const uint32_t id = g_nextRequestId;
  return id;
}

uint32_t CreateAsyncEventRequest(int32_t map, int32_t kind) {
  MutexLock hold(*HttpMutex());
  const uint32_t id = g_nextRequestId++;
  g_completed.push_back({.map = map, .kind = kind, .buffer = -1});
  return id;
}

bool AsyncRequestList_TakeNext(AsyncEventRecord* record) {
  MutexLock hold(*HttpMutex());
  const bool any = !g_completed.empty();
  if (any) {
    *record = g_completed.front();
    g_completed.pop_front();
  }
  return any;
}

int32_t AsyncRequestList_Count() {
  MutexLock hold(*HttpMutex());
  const auto n = static_cast<int32_t>(g_completed.size());
  return n;
}

void AsyncRequestList_Clear() {
  AsyncEventRecord record;
  while (AsyncRequestList_TakeNext(&record)) {
    if (record.map >= 0) DsMap_DestroyHandle(record.map);
  }
}
