// video_draw keeps one surface and one fixed buffer for the run, made again only when the video's
// frame size changes; each call copies the latest frame into the buffer and the buffer into the
// surface, and returns [closed, surface, -1].
#include "game/video_draw_builtins.h"

#include <iterator>

#include "audio/video_player.h"
#include "data/buffer_table.h"
#include "data/ibuffer.h"
#include "draw/surfaces.h"
#include "platform/console.h"
#include "sprite/texture_table.h"
#include "value/array.h"
#include "value/rvalue.h"
#include "vm/builtins.h"

namespace {

struct VideoDrawState {
  int32_t surface = -1;
  int32_t buffer = -1;
  double width = -1.0;
  double height = -1.0;
};

VideoDrawState g_VideoDraw;

void ReturnTriple(RValue& result, double first, double second) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  if (!array->Resize(3)) return;
  RValue_SetReal(array->Item(0), first);
  RValue_SetReal(array->Item(1), second);
  RValue_SetReal(array->Item(2), -1.0);
}

void FreeSurfaceAndBuffer(VideoDrawState& state) {
  if (state.surface >= 0 && Surface_Exists(state.surface)) Surface_Free(state.surface, false);
  if (state.buffer >= 0) BufferDeleteAt(state.buffer);
  state.surface = -1;
  state.buffer = -1;
}

// The kept surface and buffer still stand as made (a script may free the surface or delete the
// buffer, and a later one may take its id).
bool StillValid(const VideoDrawState& state) {
  if (!Surface_Exists(state.surface)) return false;
  if (Surface_GetWidth(state.surface) != static_cast<int32_t>(state.width) ||
      Surface_GetHeight(state.surface) != static_cast<int32_t>(state.height)) {
    return false;
  }
  const IBuffer* buffer = BufferGet(state.buffer);
  return buffer != nullptr && buffer->data != nullptr &&
         buffer->size >= static_cast<int32_t>(state.width * state.height * 4.0);
}

// A surface of the given size without a depth buffer, and a fixed buffer of its pixels.
void MakeSurfaceAndBuffer(VideoDrawState& state, int32_t width, int32_t height) {
  const bool depth = Texture_GetSurfaceDepth();
  Texture_SetSurfaceDepth(false);
  state.surface = Surface_Create(width, height, -1);
  Texture_SetSurfaceDepth(depth);
  state.buffer = BufferCreate(width * height * 4, kBufferFixed, 1);
  g_pDebugConsole->Output("Surface Created!!! %d; W: %d H: %d\n", state.surface, width, height);
  g_pDebugConsole->Output("CreateBuffer!!! %d; size: %d\n", state.buffer, width * height * 4);
}

void F_VideoDraw(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  VideoDrawState& state = g_VideoDraw;
  const double closed = Video_IsClosed();
  if (closed != 0.0) {
    FreeSurfaceAndBuffer(state);
    state.width = -1.0;
    state.height = -1.0;
    ReturnTriple(result, closed, -1.0);
    return;
  }
  if (state.surface < 0) {
    state.width = 1.0;
    state.height = 1.0;
    state.surface = Surface_Create(1, 1, -1);
    g_pDebugConsole->Output("Surface Created!!! %d\n", state.surface);
    if (state.buffer >= 0) BufferDeleteAt(state.buffer);
    state.buffer = BufferCreate(4, kBufferFixed, 1);
    g_pDebugConsole->Output("CreateBuffer!!! %d\n", state.buffer);
  }
  int32_t width = 0;
  int32_t height = 0;
  Video_GetFrameSize(&width, &height);
  const bool sizeChanged = width != 0 && height != 0 &&
                           (width != static_cast<int32_t>(state.width) ||
                            height != static_cast<int32_t>(state.height));
  if (sizeChanged || !StillValid(state)) {
    if (width <= 0 || height <= 0) {
      width = static_cast<int32_t>(state.width);
      height = static_cast<int32_t>(state.height);
    }
    state.width = width;
    state.height = height;
    if (state.surface >= 0 && Surface_Exists(state.surface)) {
      Surface_Free(state.surface, false);
      g_pDebugConsole->Output("Surface Free\n");
    }
    if (state.buffer >= 0) {
      BufferDeleteAt(state.buffer);
      g_pDebugConsole->Output("Buffer delete\n");
    }
    MakeSurfaceAndBuffer(state, width, height);
  }
  IBuffer* buffer = BufferGet(state.buffer);
  if (buffer == nullptr || buffer->data == nullptr || !Surface_Exists(state.surface) ||
      !Video_CopyFrame(buffer->data, static_cast<int32_t>(state.width),
                       static_cast<int32_t>(state.height))) {
    ReturnTriple(result, -1.0, -1.0);
    return;
  }
  buffer->SetSurface(state.surface, 0);
  ReturnTriple(result, Video_IsClosed(), state.surface);
}

constexpr BuiltinDef kVideoDrawBuiltins[] = {
    {"video_draw", F_VideoDraw, 0},
};

}  // namespace

void VideoDraw_RegisterBuiltins() {
  CodeRegisterBuiltins(kVideoDrawBuiltins, std::size(kVideoDrawBuiltins));
}

void VideoDraw_Reset() { g_VideoDraw = VideoDrawState{}; }
