// The asynchronous request list: the request record, the generic event requests, and the walk of
// the asynchronous stage (see the header).
#include "data/async_request_list.h"

#include <cstring>

#include "data/buffer_table.h"
#include "data/ds_handles.h"
#include "data/ds_map.h"
#include "platform/mutex.h"

namespace {

Mutex* g_pHttpMutex = nullptr;
uint32_t g_nextRequestId = 0;  // never reset
std::unique_ptr<HTTP_REQ_CONTEXT> g_head;
HTTP_REQ_CONTEXT* g_tail = nullptr;  // the last request, so appends don't walk the list

Mutex* HttpMutex() { return Mutex::Init(&g_pHttpMutex, "HttpMutex"); }

// The payload of a generic event request: the map handed to the event, its kind, and a buffer
// to delete after it. 'map' goes to -1 once the stage has taken the map over.
// 'serial' names the map the handle named when the request was made: should the creator
// destroy it and some other map take its slot before the stage, that other map is not handed
// out (nor destroyed).
struct AsyncEventRecord {
  int32_t map = -1;
  int32_t kind = 0;
  int32_t buffer = -1;
  uint64_t serial = 0;
};

// The serial of the map in slot 'map', 0 when the slot holds none.
uint64_t MapSerial(int32_t map) {
  const CDS_Map* m = DsMap_Get(map);
  return m != nullptr ? m->Serial() : 0;
}

// The map the stage is raising an event with, -1 between events.
int32_t g_dispatchingMap = -1;

int32_t ProcessEventRecord(HTTP_REQ_CONTEXT*, void* payload, int32_t* mapOut) {
  auto* record = static_cast<AsyncEventRecord*>(payload);
  const bool same = record->map >= 0 && MapSerial(record->map) == record->serial;
  *mapOut = same ? record->map : -1;
  record->map = -1;  // the stage destroys it after the event
  return record->kind;
}

// Frees the record: its map when the stage never took it (a list cleared at shut-down), and its
// buffer.
void CleanupEventRecord(HTTP_REQ_CONTEXT* request) {
  auto* record = static_cast<AsyncEventRecord*>(request->payload);
  if (record == nullptr) return;
  if (record->map >= 0 && MapSerial(record->map) == record->serial) DsMap_DestroyHandle(record->map);
  // A buffer the handler has put to use (a sound made from it) stays with the script.
  if (record->buffer >= 0) {
    const IBuffer* b = BufferGet(record->buffer);
    if (b == nullptr || b->refCount <= 0) BufferDeleteAt(record->buffer);
  }
  std::unique_ptr<AsyncEventRecord> owned(record);
  request->payload = nullptr;
}

// Takes the request after 'prev' (the head when 'prev' is null) out of the list.
std::unique_ptr<HTTP_REQ_CONTEXT> UnlinkAfterLocked(HTTP_REQ_CONTEXT* prev) {
  std::unique_ptr<HTTP_REQ_CONTEXT>& slot = prev != nullptr ? prev->next : g_head;
  std::unique_ptr<HTTP_REQ_CONTEXT> taken = std::move(slot);
  slot = std::move(taken->next);
  if (g_tail == taken.get()) g_tail = prev;
  return taken;
}

// Destroys the map the event was given, unless the handler destroyed it and the slot now holds
// some other map (which belongs to whoever made it).
void DestroyEventMap(int32_t map, uint64_t serial) {
  if (map >= 0 && serial != 0 && MapSerial(map) == serial) DsMap_DestroyHandle(map);
}

void RaiseProgress(HTTP_REQ_CONTEXT* r, const AsyncStageHooks& hooks) {
  *hooks.asyncLoad = -1;
  if (r->process == nullptr) return;
  const int32_t map = DsMap_CreateWithPairs(
      5, "id", static_cast<double>(r->id), nullptr, "status", 1.0, nullptr, "url", 0.0,
      r->url.has_value() ? r->url->c_str() : nullptr, "contentLength",
      static_cast<double>(r->contentLength), nullptr, "sizeDownloaded",
      static_cast<double>(r->received), nullptr);
  const uint64_t given = MapSerial(map);
  *hooks.asyncLoad = g_dispatchingMap = map;
  hooks.raiseEvent(kAsyncEventHttp);
  g_dispatchingMap = -1;
  DestroyEventMap(map, given);
  *hooks.asyncLoad = -1;
}

// Raises and destroys one complete request already unlinked.
void RaiseComplete(std::unique_ptr<HTTP_REQ_CONTEXT> r, const AsyncStageHooks& hooks) {
  *hooks.asyncLoad = -1;
  if (r->process != nullptr) {
    int32_t map = -1;
    const int32_t kind = r->process(r.get(), r->payload, &map);
    const uint64_t given = MapSerial(map);
    *hooks.asyncLoad = g_dispatchingMap = map;
    if (kind >= kFirstAsyncEventKind) hooks.raiseEvent(kind);
    g_dispatchingMap = -1;
    DestroyEventMap(map, given);
  }
  *hooks.asyncLoad = -1;
  if (r->cleanup != nullptr) r->cleanup(r.get());
}

}  // namespace

HTTP_REQ_CONTEXT::HTTP_REQ_CONTEXT(const char* urlText, int32_t size, AsyncProcessFn processFn,
                                   AsyncCleanupFn cleanupFn, void* payloadIn)
    : payload(payloadIn), process(processFn), cleanup(cleanupFn) {
  MutexLock hold(*HttpMutex());
  DsMutexHold dsHold;
  if (size > 0) data.assign(static_cast<size_t>(size), 0xFF);
  dataSize = size > 0 ? size : 0;
  if (urlText != nullptr) url = urlText;
  id = g_nextRequestId++;
  mapIndex = DsMap_CreateWithPairs(0);
}

HTTP_REQ_CONTEXT::~HTTP_REQ_CONTEXT() {
  MutexLock hold(*HttpMutex());
  if (mapIndex != -1) {
    DsMutexHold dsHold;
    DsMap_DestroyHandle(mapIndex);
  }
  // The rest of a chain still hanging off this request goes iteratively, never recursively.
  while (next != nullptr) next = std::move(next->next);
}

void HTTP_REQ_CONTEXT::ParseResponseHeaders(const char* text) {
  if (text == nullptr) return;
  DsMutexHold hold;
  CDS_Map* map = DsMap_Get(mapIndex);
  if (map == nullptr) return;
  std::string_view rest(text);
  while (!rest.empty()) {
    const size_t cut = rest.find_first_of("\r\n");
    const std::string_view piece = rest.substr(0, cut);
    rest = cut == std::string_view::npos ? std::string_view() : rest.substr(cut + 1);
    const size_t colon = piece.find(": ");
    if (piece.empty() || colon == std::string_view::npos) continue;
    const std::string key(piece.substr(0, colon));
    const std::string value(piece.substr(colon + 2));
    map->AddString(key.c_str(), 0.0, value.c_str());
  }
}

AsyncRequestListHold::AsyncRequestListHold() { HttpMutex()->Lock(); }
AsyncRequestListHold::~AsyncRequestListHold() { HttpMutex()->Unlock(); }

HTTP_REQ_CONTEXT* AsyncRequestList_Link(std::unique_ptr<HTTP_REQ_CONTEXT> request, bool append) {
  MutexLock hold(*HttpMutex());
  HTTP_REQ_CONTEXT* raw = request.get();
  if (append && g_tail != nullptr) {
    g_tail->next = std::move(request);
    g_tail = raw;
  } else {
    request->next = std::move(g_head);
    g_head = std::move(request);
    if (g_tail == nullptr) g_tail = raw;
  }
  return raw;
}

uint32_t AsyncRequestList_NextId() {
  MutexLock hold(*HttpMutex());
  const uint32_t id = g_nextRequestId;
  return id;
}

HTTP_REQ_CONTEXT* CreateAsyncEventRequestWithBuffer(int32_t map, int32_t buffer, int32_t kind) {
  auto record =
      std::make_unique<AsyncEventRecord>(AsyncEventRecord{map, kind, buffer, MapSerial(map)});
  AsyncRequestListHold hold;
  HTTP_REQ_CONTEXT* r = AsyncRequest_New<HTTP_REQ_CONTEXT>(
      true, nullptr, 0, ProcessEventRecord, CleanupEventRecord, record.release());
  r->status = kAsyncStatusComplete;
  return r;
}

HTTP_REQ_CONTEXT* CreateAsyncEventRequest(int32_t map, int32_t kind) {
  return CreateAsyncEventRequestWithBuffer(map, -1, kind);
}

bool AsyncRequestList_HoldsEventMap(int32_t map) {
  if (map < 0) return false;
  MutexLock hold(*HttpMutex());
  if (map == g_dispatchingMap) return true;
  for (const HTTP_REQ_CONTEXT* r = g_head.get(); r != nullptr; r = r->next.get()) {
    if (r->process == ProcessEventRecord &&
        static_cast<const AsyncEventRecord*>(r->payload)->map == map) {
      return true;
    }
  }
  return false;
}

void AsyncRequestList_Remove(HTTP_REQ_CONTEXT* request) {
  MutexLock hold(*HttpMutex());
  HTTP_REQ_CONTEXT* prev = nullptr;
  for (HTTP_REQ_CONTEXT* r = g_head.get(); r != nullptr; prev = r, r = r->next.get()) {
    if (r == request) {
      UnlinkAfterLocked(prev);  // deleted as it goes out of scope
      return;
    }
  }
}

int32_t AsyncRequestList_Count() {
  MutexLock hold(*HttpMutex());
  int32_t n = 0;
  for (const HTTP_REQ_CONTEXT* r = g_head.get(); r != nullptr; r = r->next.get()) ++n;
  return n;
}

void AsyncRequestList_Clear() {
  MutexLock hold(*HttpMutex());
  DsMutexHold dsHold;
  while (g_head != nullptr) {
    std::unique_ptr<HTTP_REQ_CONTEXT> r = UnlinkAfterLocked(nullptr);
    if (r->cleanup != nullptr) r->cleanup(r.get());
  }
}

// The walk starts again at the head after every complete request, because its event may have
// removed or added any request. Requests whose id is at or past the counter's value at the start
// were linked by this stage's events and are passed over until the next stage.
void AsyncRequestList_RunStage(const AsyncStageHooks& hooks) {
  MutexLock hold(*HttpMutex());
  DsMutexHold dsHold;
  const uint32_t firstNewId = g_nextRequestId;
  HTTP_REQ_CONTEXT* prev = nullptr;
  HTTP_REQ_CONTEXT* r = g_head.get();
  while (r != nullptr) {
    HTTP_REQ_CONTEXT* following = r->next.get();
    const bool fromThisStage = r->id >= firstNewId;
    if (r->active == 0 || fromThisStage) {
      prev = r;
      r = following;
      continue;
    }
    if (r->poll != nullptr) r->poll(r);
    if (r->status == kAsyncStatusReceiving) {
      RaiseProgress(r, hooks);
      // The event may have removed requests; find this one's place again.
      prev = nullptr;
      HTTP_REQ_CONTEXT* at = g_head.get();
      while (at != nullptr && at != r) prev = at, at = at->next.get();
      if (at == nullptr) {
        r = g_head.get();
        prev = nullptr;
        continue;
      }
      prev = r;
      r = r->next.get();
    } else if (r->status == kAsyncStatusComplete) {
      RaiseComplete(UnlinkAfterLocked(prev), hooks);
      prev = nullptr;
      r = g_head.get();
    } else {
      prev = r;
      r = following;
    }
  }
}
