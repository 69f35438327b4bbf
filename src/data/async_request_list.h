// The asynchronous request list: everything that finishes later and reaches the game as an
// asynchronous Other event (HTTP replies, dialogs, buffer save and load groups,
// event_perform_async, system events) is one HTTP_REQ_CONTEXT in one singly linked list. A
// producer links a request and lets it reach status 7 (complete); the update's asynchronous
// stage turns each complete request into one event with a ds_map in async_load and destroys it.
// Invariant: the list owns every request linked into it, and every request owns its data block,
// its url copy and its own map; "HttpMutex" guards the list and the id counter, and is always
// taken before DsMutex, never after.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

class HTTP_REQ_CONTEXT;

// Request status values the stage acts on; every other value means "not ready yet".
constexpr int32_t kAsyncStatusCreated = 1;
constexpr int32_t kAsyncStatusReceiving = 3;  // a progress event at every pass of the walk
constexpr int32_t kAsyncStatusComplete = 7;   // raised and destroyed at the next stage

// The first asynchronous Other event kind; a process operation returning less raises nothing.
constexpr int32_t kFirstAsyncEventKind = 60;
// The HTTP event, which progress reports raise.
constexpr int32_t kAsyncEventHttp = 62;

// Operations a producer hands the request. 'process' reports the event's map through 'mapOut'
// and returns the event kind; 'cleanup' runs after the event; 'poll' runs at every stage pass.
using AsyncProcessFn = int32_t (*)(HTTP_REQ_CONTEXT* request, void* payload, int32_t* mapOut);
using AsyncCleanupFn = void (*)(HTTP_REQ_CONTEXT* request);
using AsyncPollFn = void (*)(HTTP_REQ_CONTEXT* request);

// One request. Subclasses (buffer groups, later HTTP and dialogs) add their own fields and free
// them in their destructors. Make requests with AsyncRequest_New, which constructs and links
// under "HttpMutex".
class HTTP_REQ_CONTEXT {
 public:
  // 'url' is copied (null: none); a 'dataSize' above 0 gives a block of that many 0xFF bytes.
  // Takes the next id and makes the request's own empty map.
  HTTP_REQ_CONTEXT(const char* url, int32_t dataSize, AsyncProcessFn process,
                   AsyncCleanupFn cleanup, void* payload);
  // Frees the block, the url and the request's own map. It does not unlink the request.
  virtual ~HTTP_REQ_CONTEXT();
  HTTP_REQ_CONTEXT(const HTTP_REQ_CONTEXT&) = delete;
  HTTP_REQ_CONTEXT& operator=(const HTTP_REQ_CONTEXT&) = delete;

  // Splits raw response header text at CR and LF; each "key: value" piece is added to the
  // request's map as two strings unless the key is there already (the first header wins).
  void ParseResponseHeaders(const char* text);

  std::unique_ptr<HTTP_REQ_CONTEXT> next;
  std::vector<uint8_t> data;  // the reply body or answer text; empty when none was asked for
  void* payload = nullptr;    // handed to 'process'; owned as 'cleanup' says
  std::optional<std::string> url;
  AsyncProcessFn process = nullptr;
  AsyncCleanupFn cleanup = nullptr;
  AsyncPollFn poll = nullptr;
  uint8_t active = 1;  // the stage serves only active requests
  int32_t status = kAsyncStatusCreated;
  uint32_t id = 0;
  int32_t httpStatus = 200;
  int32_t mapIndex = -1;  // the request's own ds_map (HTTP response headers)
  int32_t dialogMarker = 0;
  int32_t dataSize = 0;
  int32_t received = 0;        // meaningful bytes in 'data'
  int32_t contentLength = -1;  // -1 until the reply announces its length
};

// ---- The list ----

// Links 'request' at the head, or with 'append' at the tail; returns it. Locks "HttpMutex".
HTTP_REQ_CONTEXT* AsyncRequestList_Link(std::unique_ptr<HTTP_REQ_CONTEXT> request, bool append);

// Holds "HttpMutex" for a scope (recursive: a process operation may take it again).
struct AsyncRequestListHold {
  AsyncRequestListHold();
  ~AsyncRequestListHold();
  AsyncRequestListHold(const AsyncRequestListHold&) = delete;
  AsyncRequestListHold& operator=(const AsyncRequestListHold&) = delete;
};

// Constructs a request of type T (HTTP_REQ_CONTEXT or a subclass) from 'args' and links it, all
// under "HttpMutex", so ids follow the list's order of creation.
template <class T, class... Args>
T* AsyncRequest_New(bool append, Args&&... args) {
  AsyncRequestListHold hold;
  auto request = std::make_unique<T>(std::forward<Args>(args)...);
  T* raw = request.get();
  AsyncRequestList_Link(std::move(request), append);
  return raw;
}

// The id the next request will get. The counter starts at 0 and is never reset.
uint32_t AsyncRequestList_NextId();
// A complete request (status 7) at the tail that raises event 'kind' with 'map' in async_load;
// the map belongs to the request from here on (destroyed after the event; should its creator
// destroy it first, the event gets -1). Returns the request.
HTTP_REQ_CONTEXT* CreateAsyncEventRequest(int32_t map, int32_t kind);
// The same, and buffer 'buffer' (0 or more) is deleted after the event.
HTTP_REQ_CONTEXT* CreateAsyncEventRequestWithBuffer(int32_t map, int32_t buffer, int32_t kind);
// True when a request still waiting to be raised hands out map 'map', or the event being raised
// has it in async_load: either destroys it, so another request for it would be handed a stale
// handle.
bool AsyncRequestList_HoldsEventMap(int32_t map);
// Unlinks 'request' and deletes it without its cleanup (main thread; takes the lock).
void AsyncRequestList_Remove(HTTP_REQ_CONTEXT* request);
// Requests in the list.
int32_t AsyncRequestList_Count();
// Destroys every request: its cleanup runs (freeing event maps and buffers), then the request.
// Used at shut-down and by a game restart, so no request outlives its game.
void AsyncRequestList_Clear();

// ---- The asynchronous stage ----

// What the stage needs of the game layer: the async_load variable, and the event raiser.
struct AsyncStageHooks {
  int32_t* asyncLoad = nullptr;
  void (*raiseEvent)(int32_t kind) = nullptr;
};

// One pass of the asynchronous stage (under "HttpMutex" and DsMutex): polls every active
// request; a receiving one raises an HTTP progress event, a complete one is unlinked, its event
// raised with its map in async_load, that map destroyed, async_load set back to -1, its cleanup
// run and the request deleted. Requests linked while the stage runs (by the events it raises)
// wait for the next stage, so a handler that queues a new event every time cannot hold the frame.
void AsyncRequestList_RunStage(const AsyncStageHooks& hooks);
