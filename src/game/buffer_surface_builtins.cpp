// Buffer and surface pixel exchange: the surface hooks the buffers call, and the two built-ins.
// Pixels are 4 bytes each in the texture's byte order, rows top to bottom.
#include "game/buffer_surface_builtins.h"

#include <iterator>

#include "data/buffer_table.h"
#include "draw/surfaces.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "sprite/texture_table.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// Moves pixels between surfaces and buffers in both directions. A built-in checks its buffer and
// surface through BufferAndSurface and then calls the buffer's own method; the pixel functions
// here are installed as hooks, through which buffer code can reach surface textures without
// calling the renderer directly. BufferSurface_RegisterBuiltins has to run before those hooks
// point here.
GRTexture* SurfaceTexture(int32_t surface) {
  if (GR_D3D_Device == nullptr) return nullptr;
  return Texture_Get(Surface_GetTexture(surface));
}

uint8_t* ReadSurfacePixels(int32_t surface) {
  GRTexture* texture = SurfaceTexture(surface);
  // Null covers both a missing device and a surface without a texture, so code that reads pixels
  // must be ready for it.
  if (texture == nullptr) return nullptr;
  return GR_Texture_ReadPixels(texture, 0, 0, Surface_GetWidth(surface), Surface_GetHeight(surface));
}

void WriteSurfacePixels(int32_t surface, const uint8_t* pixels) {
  GRTexture* texture = SurfaceTexture(surface);
  // With no texture the write is dropped silently.
  if (texture == nullptr) return;
  GR_Texture_WritePixels(pixels, texture, 0, 0, Surface_GetWidth(surface), Surface_GetHeight(surface));
}

// The buffer and surface of a call, or null after reporting the missing one.
IBuffer* BufferAndSurface(int32_t argc, RValue* args, int32_t* surface) {
  // The buffer is checked first, so when both are missing only the buffer is reported.
  const int32_t handle = ArgGetInt32(argc, args, 0);
  IBuffer* b = BufferGet(handle);
  if (b == nullptr) {
    ReportError("Illegal Buffer Index %d", handle);
    return nullptr;
  }
  *surface = ArgGetInt32(argc, args, 1);
  if (!Surface_Exists(*surface)) {
    // By now the caller's surface number is already set, so the returned pointer is the only sign
    // of failure.
    ReportError("surface does not exist %d", *surface);
    return nullptr;
  }
  return b;
}

void F_BufferGetSurface(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t surface = -1;
  IBuffer* b = BufferAndSurface(argc, args, &surface);
  if (b == nullptr) return;
  // GetSurface takes no offset, so the write position is set by this seek and must be set first;
  // the opposite direction passes its offset as an argument.
  b->Seek(kBufferSeekStart, ArgGetInt32(argc, args, 2));
  b->GetSurface(surface);
}

void F_BufferSetSurface(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  int32_t surface = -1;
  IBuffer* b = BufferAndSurface(argc, args, &surface);
  if (b == nullptr) return;
  b->SetSurface(surface, ArgGetInt32(argc, args, 2));
}

constexpr BuiltinDef kBufferSurfaceBuiltins[] = {
    {"buffer_get_surface", F_BufferGetSurface, 3},
    {"buffer_set_surface", F_BufferSetSurface, 3},
};

}  // namespace

void BufferSurface_RegisterBuiltins() {
  // Buffer setup and all five hooks come before the built-ins are registered, so no script call
  // can find a hook unset.
  Buffer_Init();
  g_BufferSurfaceHooks.exists = Surface_Exists;
  g_BufferSurfaceHooks.width = Surface_GetWidth;
  g_BufferSurfaceHooks.height = Surface_GetHeight;
  g_BufferSurfaceHooks.readPixels = ReadSurfacePixels;
  g_BufferSurfaceHooks.writePixels = WriteSurfacePixels;
  CodeRegisterBuiltins(kBufferSurfaceBuiltins, std::size(kBufferSurfaceBuiltins));
}
