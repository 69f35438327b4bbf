// The paused-state reply of the debugger link: where the interpreter stopped (code, position,
// self, other, locals, the self instance, the call stack), then the globals, the gathered console
// text, the data-structure counts, the instance list, the render states with the draw colour and
// alpha, the graphics resources and the pending error text, each part asked for by its bit of the
// flags word (room/debug_room_state.h). Main thread only, while the game is paused.
#pragma once

#include <cstdint>

class IBuffer;

// What the records depend on that the debugger link establishes with its game-data reply.
struct DebugLinkRecords {
  // Instance variables with ids below this go by id, the others by name: 100000 plus the number
  // of variable names the game-data reply sent (none until it is sent, so all go by name).
  int32_t variableIdLimit = 100000;
};
extern DebugLinkRecords g_DebugLinkRecords;

// Words of the render-state block: the count word's value (the states, the draw colour, the
// draw alpha and a zero word) and the states it holds.
constexpr uint32_t kDebugRenderBlockWords = 38;
constexpr int32_t kDebugRenderStateWords = 35;

// Writes the paused-state reply for 'flags'.
void DebugWritePausedState(IBuffer* buffer, uint32_t flags);
