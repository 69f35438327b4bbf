// event_perform_async: a script queues an asynchronous event of its own, raised with its map in
// async_load at the next frame's asynchronous stage.
#pragma once

#include <cstdint>

#include "vm/builtins.h"

// event_perform_async(kind, map): a complete request of 'kind' carrying 'map' (-1 for none).
void F_EventPerformAsync(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                         RValue* args);
