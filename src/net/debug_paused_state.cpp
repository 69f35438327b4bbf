// The paused-state reply, in its fixed order. Every part the flags leave out still writes its
// empty form (a zero count, or 0xFFFFFFFF for the call stack), so the debugger reads the same
// sequence of parts whatever it asked for.
#include "net/debug_paused_state.h"

#include "data/debug_state_writer.h"
#include "data/game_image.h"
#include "data/ibuffer.h"
#include "draw/draw_colour.h"
#include "draw/gpu_state.h"
#include "net/debug_console.h"
#include "net/debug_graphics_resources.h"
#include "net/debug_pending_error.h"
#include "room/debug_room_state.h"
#include "value/instance.h"
#include "value/object.h"
#include "vm/interpreter.h"
#include "vm/vm_buffer.h"

DebugLinkRecords g_DebugLinkRecords;

namespace {

constexpr uint64_t kNoCodeRunning = 0xFFFFFFFFFFFFFFFFull;
// The GPU state keeps states 1 to 35 (0 unused), exactly the block's states.
static_assert(kGPURenderStateCount - 1 == kDebugRenderStateWords);

void WriteWord(IBuffer* b, int32_t type, int64_t v) {
  RValue word{};
  word.v64 = v;
  word.kind = kKindInt64;
  b->Write(type, &word);
}
void WriteU32(IBuffer* b, uint32_t v) { WriteWord(b, kBufferU32, v); }
void WriteU64(IBuffer* b, uint64_t v) { WriteWord(b, kBufferU64, static_cast<int64_t>(v)); }

bool Wants(uint32_t flags, uint32_t bit) { return (flags & bit) != 0; }

// Where the interpreter stands, or the no-code marker alone.
void WriteStopPlace(IBuffer* b, uint32_t flags) {
  const VMFrame* f = VM_CurrentFrame;
  if (f == nullptr) {
    WriteU64(b, kNoCodeRunning);
    return;
  }
  WriteU64(b, reinterpret_cast<uintptr_t>(f->buffer != nullptr ? f->buffer->code : nullptr));
  WriteU32(b, static_cast<uint32_t>(VM_CurrentOffset(f)));
  DebugWriteInstanceRef(b, f->self);
  DebugWriteInstanceRef(b, f->other);
  DebugWriteObjectMembers(b, f->locals, Wants(flags, kDebugStateLocals));
  if (Wants(flags, kDebugStateSelf) && Object_IsInstance(f->self)) {
    WriteU32(b, 1);
    // The layer field is present for games of project version 2 and later.
    DebugWriteInstance(b, f->self, g_GameFile.header.projectVersion > 1,
                       g_DebugLinkRecords.variableIdLimit);
  } else {
    WriteU32(b, 0);
  }
  DebugWriteCallStack(b, f, Wants(flags, kDebugStateCallStack));
}

// The count word, the 35 wanted render states, the draw colour, the draw alpha (0 to 255) and a
// zero word; a lone zero when not asked for.
void WriteRenderStates(IBuffer* b, uint32_t flags) {
  if (!Wants(flags, kDebugStateRenderStates)) {
    WriteU32(b, 0);
    return;
  }
  uint8_t states[4 * kDebugRenderStateWords];
  GPUState_WriteRenderStates(states);
  WriteU32(b, kDebugRenderBlockWords);
  for (int32_t i = 0; i < kDebugRenderStateWords; ++i) {
    const uint8_t* p = states + 4 * i;
    WriteU32(b, p[0] | p[1] << 8 | p[2] << 16 | static_cast<uint32_t>(p[3]) << 24);
  }
  WriteU32(b, Draw_GetColour());
  WriteU32(b, Draw_GetAlphaByte());
  WriteU32(b, 0);
}

}  // namespace

void DebugWritePausedState(IBuffer* buffer, uint32_t flags) {
  WriteStopPlace(buffer, flags);
  DebugWriteGlobals(buffer, Wants(flags, kDebugStateGlobals));
  Debug_WriteConsoleOutput(buffer);
  DebugWriteDsCounts(buffer);
  DebugWriteInstanceList(buffer, Wants(flags, kDebugStateInstanceList));
  WriteRenderStates(buffer, flags);
  Debug_WriteGraphicsResources(buffer, Wants(flags, kDebugStateGraphicsResources));
  Debug_WriteLastError(buffer);
}
