// event_perform_async. The map goes to the request list and is destroyed after the event, so a
// handle that names no map, or a map already handed to an event (waiting, or the async_load of
// the event now running), is refused: the stage would otherwise hand out, and destroy, a map
// that some later creator got in the same slot.
#include "data/async_event_builtins.h"

#include "data/async_request_list.h"
#include "data/ds_handles.h"
#include "vm/arguments.h"
#include "vm/errors.h"

void F_EventPerformAsync(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t kind = ArgGetInt32(argc, args, 0);
  const int32_t map = ArgGetInt32(argc, args, 1);
  if (map != -1 && DsMap_Get(map) == nullptr) {
    ReportError("event_perform_async: map %d does not exist", map);
    return;
  }
  if (AsyncRequestList_HoldsEventMap(map)) {
    ReportError("event_perform_async: map %d already belongs to an asynchronous event", map);
    return;
  }
  CreateAsyncEventRequest(map, kind);
}
