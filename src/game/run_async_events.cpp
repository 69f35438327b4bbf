// The update's asynchronous stage: every completed request of the asynchronous request list
// becomes one asynchronous Other event, with async_load naming the request's map, and the map is
// destroyed right after the event (scripts copy what they keep). Requests queued by these events
// wait for the next frame's stage, so a game that answers each event with a new request still
// finishes its frame.
#include "data/async_request_list.h"
#include "data/ds_handles.h"
#include "game/game_variables.h"
#include "game/run_flow.h"
#include "instance/event_dispatch.h"

namespace {

// Event kinds below this are not asynchronous events; such a request raises nothing.
constexpr int32_t kFirstAsyncKind = 60;

}  // namespace

void Run_ProcessAsyncEvents() {
  int32_t waiting = AsyncRequestList_Count();
  AsyncEventRecord record;
  while (waiting-- > 0 && AsyncRequestList_TakeNext(&record)) {
    g_AsyncLoadMap = record.map;
    if (record.kind >= kFirstAsyncKind) Run_EventPass(kEventOther, record.kind);
    if (record.map >= 0) DsMap_DestroyHandle(record.map);
    g_AsyncLoadMap = -1;
  }
}
