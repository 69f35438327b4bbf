// The debugger's records of the running room: the active instance list and the running-state
// reply (globals, data-structure counts, instance list), written into a reply buffer in the
// layouts of data/debug_state_writer.h. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

// Bits of the state replies' flags word.
constexpr uint32_t kDebugStateInstanceList = 1u << 0;
constexpr uint32_t kDebugStateRenderStates = 1u << 1;
constexpr uint32_t kDebugStateGraphicsResources = 1u << 2;
constexpr uint32_t kDebugStateGlobals = 1u << 3;
constexpr uint32_t kDebugStateLocals = 1u << 4;
constexpr uint32_t kDebugStateSelf = 1u << 5;
constexpr uint32_t kDebugStateCallStack = 1u << 6;

// Counted list of the current room's active instances in list order, each u32 id and u32 object
// index; a lone zero count without a room or when not 'wanted'.
void DebugWriteInstanceList(IBuffer* buffer, bool wanted);
// The running-state reply: globals (flag bit 3), the data-structure counts, the instance list
// (bit 0).
void DebugWriteRunningState(IBuffer* buffer, uint32_t flags);
