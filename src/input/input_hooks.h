// The calls the input layer makes into the layers beside and above it. The input layer owns the
// table; the game layer fills it once at start-up (Runner_InstallHooks), and test fixtures fill
// the entries they need. A null entry does the least, as each entry says.
#pragma once

#include <cstdint>

struct InputHooks {
  // The id the asynchronous request list will give its next request; null: 0, the first id.
  uint32_t (*nextAsyncRequestId)() = nullptr;
  // The game's allowed display orientations from its options, in the order landscape, landscape
  // flipped, portrait, portrait flipped; null: none allowed.
  void (*allowedOrientations)(bool allowed[4]) = nullptr;
  // Queues an asynchronous event of 'kind' whose map holds one pair, "type" = 'type'; null: none.
  void (*queueTypeEvent)(const char* type, int32_t kind) = nullptr;
  // Queues the asynchronous system event of a gamepad's arrival or loss: a map of "event_type"
  // = 'eventType' and "pad_index" = 'slot'; null: none.
  void (*queueGamepadEvent)(const char* eventType, int32_t slot) = nullptr;
};

extern InputHooks g_InputHooks;
