// The update's asynchronous stage: every complete request of the asynchronous request list
// raises one asynchronous Other event, with async_load naming the request's map while the event
// runs and -1 afterwards; the map is destroyed right after the event (scripts copy what they
// keep). Requests queued by these events wait for the next frame's stage, so a game that answers
// each event with a new request still finishes its frame.
#include "data/async_request_list.h"
#include "game/game_variables.h"
#include "game/run_flow.h"
#include "instance/event_dispatch.h"

namespace {

constexpr int32_t kLastAsyncKind = 75;
constexpr int32_t kNeverDispatchedKind = 65;

}  // namespace

// This runner has no sequence instances, so the event pass over the object event list is the
// whole dispatch.
void Run_ProcessAsyncEvent(int32_t kind) {
  if (kind < kFirstAsyncEventKind || kind > kLastAsyncKind || kind == kNeverDispatchedKind) return;
  Run_EventPass(kEventOther, kind);
}

void Run_ProcessAsyncQueues() {
  AsyncRequestList_RunStage({.asyncLoad = &g_AsyncLoadMap, .raiseEvent = Run_ProcessAsyncEvent});
}
