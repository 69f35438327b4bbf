// The asynchronous request list's id counter and its lock (see the header).
#include "data/async_request_list.h"

#include "platform/mutex.h"

namespace {

Mutex* g_pHttpMutex = nullptr;
uint32_t g_nextRequestId = 0;  // never reset

}  // namespace

uint32_t AsyncRequestList_NextId() {
  Mutex* lock = Mutex::Init(&g_pHttpMutex, "HttpMutex");
  lock->Lock();
  const uint32_t id = g_nextRequestId;
  lock->Unlock();
  return id;
}
