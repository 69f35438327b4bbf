// The surface, texture and screen built-ins. Saved images go through the PNG writer; pixels are
// read back as RGBA bytes, which is the writer's order, so no channel swap is needed. Screen
// captures are made opaque, surface saves keep the surface's own alpha. Texture values are
// pointer-kind values holding a texture-table index or a registered texture-page entry.
#include "draw/surface_builtins.h"

#include <algorithm>
#include <cstring>
#include <iterator>

#include "draw/draw_colour.h"
#include "draw/draw_hooks.h"
#include "draw/gpu_state.h"
#include "draw/graphics_frame.h"
#include "draw/surfaces.h"
#include "host/window.h"
#include "platform/memory_manager.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/texture_copy.h"
#include "render/textures.h"
#include "sprite/image_decode.h"
#include "sprite/png_writer.h"
#include "sprite/texture_table.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// Decodes script arguments, checks them and passes the work to the surface, texture and screen
// code. Handlers that need a surface normally test its id before reading further arguments, and
// report a missing one with this shared text. Pixel reads return a buffer that the helper here
// must release through MemoryManager after saving or sampling it. Copies and target changes work
// on a shared render-target stack, so each successful set needs its reset. Window, view and room
// details come through g_DrawHooks, whose entries may be null and are tested before use.
constexpr const char* kNoSurface = "Trying to use non-existing surface.";
// The tint of the draw calls that take no colour from the script; they pair it with the current
// draw alpha.
constexpr uint32_t kWhite = 0xFFFFFF;
// Largest width or height surface_resize accepts, itself included.
constexpr int32_t kMaxResize = 8192;

// The window rectangle the application surface is shown in.
void AppSurfaceRect(int32_t* x, int32_t* y, int32_t* w, int32_t* h) {
  // The hook, when set, decides the whole rectangle. Otherwise the full client area of the window
  // is taken, starting at (0, 0).
  if (g_DrawHooks.appSurfaceRect != nullptr) {
    g_DrawHooks.appSurfaceRect(x, y, w, h);
    return;
  }
  *x = 0;
  *y = 0;
  *w = Window_GetClientWidth();
  *h = Window_GetClientHeight();
}

// Reads a screen rectangle, makes it opaque and writes it as a PNG file.
void SaveScreenRect(const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
  // An empty rectangle, as a window without client area would give, writes no file.
  if (w <= 0 || h <= 0) return;
  uint8_t* pixels = GR_Screen_ReadPixels(x, y, w, h);
  if (pixels == nullptr) return;
  // In this call h goes before w, the reverse of the calls around it.
  PixelRows_MakeOpaque(pixels, h, w);
  ScreenSavePNG(name, pixels, w, h);
  MemoryManager::Free(pixels);
}

// Writes the rectangle of the surface (parts outside transparent black) as a PNG file.
void SaveSurfaceRect(int32_t id, const char* name, int32_t x, int32_t y, int32_t w, int32_t h) {
  // The caller's size is used for both the read and the file, so the image keeps the requested
  // dimensions even where the rectangle leaves the surface. A failed read writes no file.
  uint8_t* pixels = Surface_ReadRect(id, x, y, w, h);
  if (pixels == nullptr) return;
  ScreenSavePNG(name, pixels, w, h);
  MemoryManager::Free(pixels);
}

// Makes a pointer-kind value, the form the texture built-ins read back through TextureIndexOf. The
// index is stored as it comes; its range is checked only when a script passes it in again.
void SetTextureValue(RValue& result, int64_t index) {
  result.v64 = index;
  result.flags = 0;
  result.kind = kKindPtr;
}

// The texture-table index a texture value names, -1 when it names none.
int32_t TextureIndexOf(int32_t argc, RValue* args, int32_t index) {
  // The range is tested on the full 64-bit value before narrowing. Cut to 32 bits first,
  // 4294967299 would turn into 3 and name an unrelated texture.
  const int64_t v = ArgGetPointerOrNumber(argc, args, index);
  return v >= 0 && v < Texture_Count() ? static_cast<int32_t>(v) : -1;
}

// The screen pixel under a room position of the view being drawn, 0xAABBGGRR.
uint32_t ScreenPixelAt(int32_t argc, RValue* args) {
  int32_t x = ArgGetInt32(argc, args, 0);
  int32_t y = ArgGetInt32(argc, args, 1);
  // The hook rewrites both coordinates in place. Without it the arguments are taken as window
  // coordinates already.
  if (g_DrawHooks.viewRoomToWindow != nullptr) g_DrawHooks.viewRoomToWindow(&x, &y);
  return Graphics_ReadScreenPixel(x, y);
}

// The surface pixel at (x, y) as 0xAABBGGRR, 0 outside; false for a missing surface.
bool SurfacePixelAt(int32_t argc, RValue* args, uint32_t* pixel) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (!Surface_Exists(id)) {
    ReportErrorText(kNoSurface);
    return false;
  }
  *pixel = 0;
  // The pixel is zeroed beforehand, so a read that yields no buffer still counts as success with
  // the value 0. Only a missing surface returns false.
  uint8_t* p = Surface_ReadRect(id, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), 1, 1);
  if (p != nullptr) {
    // The four bytes are R, G, B, A in memory, so on a little-endian machine 11 22 33 44 (hex)
    // becomes 0x44332211, with red lowest. Copying the bytes avoids reading the buffer through a
    // differently typed pointer.
    std::memcpy(pixel, p, 4);
    MemoryManager::Free(p);
  }
  return true;
}

// Copies a rectangle of 'source' to (x, y) of 'destination'. The copy replaces the destination's
// pixels, alpha included: blending is off for it whatever the surfaces' ids, and depth testing too.
void CopySurfaceRect(int32_t destination, int32_t x, int32_t y, int32_t source, int32_t sx,
                     int32_t sy, int32_t w, int32_t h) {
  // Both textures are resolved before any state changes, so a surface without a texture leaves the
  // target stack and the render states as they were.
  GRTexture* from = Texture_Get(Surface_GetTexture(source));
  GRTexture* to = Texture_Get(Surface_GetTexture(destination));
  if (from == nullptr || to == nullptr) return;
  if (!Surface_SetTarget(0, destination)) return;  // nothing was pushed, so nothing to reset
  // The state is pushed after the target is set and popped before it is reset, so the two nest.
  // Leaving out the pop would keep depth testing and blending off for later drawing.
  GPUState_Push();
  GPUState_SetRenderState(kRSZEnable, 0);
  GPUState_SetRenderState(kRSAlphaBlendEnable, 0);
  GR_Texture_Copy(to, x, y, from, sx, sy, w, h);
  GPUState_Pop();
  Surface_ResetTarget();
}

bool BothSurfacesExist(int32_t destination, int32_t source) {
  // Either id failing gives the same single message, so the script is not told which of the two
  // was missing.
  if (Surface_Exists(destination) && Surface_Exists(source)) return true;
  ReportErrorText(kNoSurface);
  return false;
}

// A missing surface for the draw_surface family: reported, true.
bool MissingSurface(int32_t id) {
  // True means the caller must stop. The error is already reported by then, so callers return
  // without adding another.
  if (Surface_Exists(id)) return false;
  ReportErrorText(kNoSurface);
  return true;
}

// ---- Screen ----

void F_ScreenSave(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Saves what the window shows of the application surface, not the surface's own pixels, so the
  // image has the size of the rectangle on screen.
  int32_t x, y, w, h;
  AppSurfaceRect(&x, &y, &w, &h);
  SaveScreenRect(ArgGetString(argc, args, 0), x, y, w, h);
}

void F_ScreenSavePart(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = ArgGetString(argc, args, 0);
  // The values are widened to 64 bits because the clipping below adds and subtracts script
  // numbers, and extreme ones would overflow 32 bits.
  int64_t x = ArgGetInt32(argc, args, 1);
  int64_t y = ArgGetInt32(argc, args, 2);
  int64_t w = ArgGetInt32(argc, args, 3);
  int64_t h = ArgGetInt32(argc, args, 4);
  // Cuts off the part left of the window: x = -10 with w = 100 becomes x = 0 with w = 90. Moving x
  // alone would shift the far edge too. The y clipping does the same at the top.
  if (x < 0) {
    w += x;
    x = 0;
  }
  if (y < 0) {
    h += y;
    y = 0;
  }
  // Limits the far edges: in an 800 pixel wide client area, x = 750 with w = 100 leaves w = 50. A
  // start beyond the edge gives a negative size, which the test below turns into no file. After
  // that test the values fit the narrowing casts.
  w = std::min<int64_t>(w, Window_GetClientWidth() - x);
  h = std::min<int64_t>(h, Window_GetClientHeight() - y);
  if (w <= 0 || h <= 0) return;
  SaveScreenRect(name, static_cast<int32_t>(x), static_cast<int32_t>(y), static_cast<int32_t>(w),
                 static_cast<int32_t>(h));
}

// The mask drops the alpha byte, so 0xFF332211 is answered as 0x332211.
void F_DrawGetpixel(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ScreenPixelAt(argc, args) & 0xFFFFFFu);
}

// Keeps the alpha byte on top. The pixel is unsigned, so opaque black is 4278190080 and not a
// negative number, and a double holds it exactly.
void F_DrawGetpixelExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ScreenPixelAt(argc, args));
}

// ---- Textures ----

void F_TextureGetWidth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A page entry answers with the share of its texture it covers: 256 pixels on a texture 1024
  // wide give 0.25. If that texture is missing or has no width, the answer is 1.0. Other values
  // are looked up as texture-table indices below.
  if (const TexturePageEntry* e = Texture_PageEntryOfValue(ArgGet(argc, args, 0))) {
    const GRTexture* t = Texture_Get(e->texture);
    RValue_SetReal(&result,
                   t != nullptr && t->width > 0 ? static_cast<double>(e->w) / t->width : 1.0);
    return;
  }
  RValue_SetReal(&result, Texture_GetWidthUV(TextureIndexOf(argc, args, 0)));
}

void F_TextureGetHeight(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (const TexturePageEntry* e = Texture_PageEntryOfValue(ArgGet(argc, args, 0))) {
    const GRTexture* t = Texture_Get(e->texture);
    RValue_SetReal(&result,
                   t != nullptr && t->height > 0 ? static_cast<double>(e->h) / t->height : 1.0);
    return;
  }
  RValue_SetReal(&result, Texture_GetHeightUV(TextureIndexOf(argc, args, 0)));
}

// A value that names no table entry reaches Texture_Preload as -1; texture_set_priority passes its
// index on in the same way.
void F_TexturePreload(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Texture_Preload(TextureIndexOf(argc, args, 0));
}

void F_TextureSetPriority(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Texture_SetPriority(TextureIndexOf(argc, args, 0), ArgGetInt32(argc, args, 1));
}

void F_TextureGlobalScale(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t scale = ArgGetInt32(argc, args, 0);
  // A power of two has a single bit set, so clearing its lowest bit leaves nothing: 8 & 7 is 0,
  // but 6 & 5 is 4. The sign test must come first, because 0 would pass the bit test and the
  // smallest int32 would overflow in the subtraction.
  if (scale <= 0 || (scale & (scale - 1)) != 0) {
    ReportErrorText(
        "texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, 8....)");
    return;
  }
  g_TextureGlobalScale = scale;
}

// The rectangle of the image on its GPU texture (left, top, right, bottom as fractions), its
// trimmed offsets, and the trimmed fraction of the untrimmed frame. The rectangle is the page
// entry's source rectangle, which is the image's true extent also on pages stored at a reduced
// scale (where the drawn crop size is a multiple of it); the fractions are frame-pixel ratios and
// so the same at any page scale. Anything but a registered page entry is a whole texture.
void F_TextureGetUvs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const TexturePageEntry* e = Texture_PageEntryOfValue(ArgGet(argc, args, 0));
  // A value that is no page entry leaves 't' null and so takes the whole-texture answer. Past that
  // test both 'e' and 't' are known to be set.
  const GRTexture* t = e != nullptr ? Texture_Get(e->texture) : nullptr;
  if (t == nullptr || t->width <= 0 || t->height <= 0) {
    RValue_CreateRealArray(&result, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
    return;
  }
  // Float sizes make the edge divisions below fractional. An entry at x = 128 and 64 wide on a 512
  // wide texture spans 0.25 to 0.375.
  const float w = static_cast<float>(t->width);
  const float h = static_cast<float>(t->height);
  // A frame trimmed from 64 to 48 pixels gives 0.75. An original size of zero or less gives 1.0,
  // which avoids the division.
  const double fracW =
      e->originalWidth > 0 ? static_cast<double>(e->cropWidth) / e->originalWidth : 1.0;
  const double fracH =
      e->originalHeight > 0 ? static_cast<double>(e->cropHeight) / e->originalHeight : 1.0;
  RValue_CreateRealArray(&result, 8, static_cast<double>(e->x / w), static_cast<double>(e->y / h),
                         static_cast<double>((e->x + e->w) / w),
                         static_cast<double>((e->y + e->h) / h), static_cast<double>(e->xOffset),
                         static_cast<double>(e->yOffset), fracW, fracH);
}

// ---- Surfaces ----

void F_SurfaceCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t w = ArgGetInt32(argc, args, 0);
  const int32_t h = ArgGetInt32(argc, args, 1);
  // Refused before anything is allocated, and no surface id is stored in the result.
  if (w <= 0 || h <= 0) {
    ReportErrorText(
        "Can't create a surface with either a width or height with a value less than or equal "
        "to zero");
    return;
  }
  RValue_SetReal(&result, Surface_Create(w, h, -1));
}

void F_SurfaceCreateExt(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  ReportErrorText("surface_create_ext() not supported");
  RValue_SetReal(&result, -1.0);
}

void F_SurfaceResize(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  const int32_t w = ArgGetInt32(argc, args, 1);
  const int32_t h = ArgGetInt32(argc, args, 2);
  // The size is checked before the id, so the limits also hold for the application surface, whose
  // request leaves through the branch below.
  if (w < 1 || w > kMaxResize || h < 1 || h > kMaxResize) {
    ReportErrorText("Invalid surface dimensions");
    return;
  }
  // The application surface is not resized here. The wanted size is only recorded, and a later
  // request before it is picked up replaces it. The 1.0 therefore means accepted, not done, and
  // the in-use test below does not apply to this surface.
  if (id == Graphics_ApplicationSurface) {
    Surface_PendingAppSize = {w, h, true};
    RValue_SetReal(&result, 1.0);
    return;
  }
  if (!Surface_Exists(id)) {
    ReportErrorText("Surface does not exist");
    return;
  }
  // A surface on the target stack is being drawn to, so replacing its storage has to wait until
  // the script has reset the target.
  if (Surface_IsInUse(id)) {
    ReportErrorText(
        "Surface in use via surface_set_target(). It can not be resized until it has been "
        "removed from the surface stack.");
    return;
  }
  RValue_SetReal(&result, Surface_Resize(id, w, h) ? 1.0 : 0.0);
}

void F_SurfaceFree(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  // Negative ids, such as the -1 of a failed creation, are ignored without an error.
  if (id < 0) return;
  // The stack still refers to a surface in use, so it must be taken off with surface_reset_target
  // before it can be freed.
  if (Surface_IsInUse(id)) {
    ReportErrorText(
        "Surface in use via surface_set_target(). It can not be freed until it has been removed "
        "from the surface stack.");
    return;
  }
  Surface_Free(id, false);
}

void F_SurfaceExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Surface_Exists(ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_SurfaceGetWidth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Surface_GetWidth(ArgGetInt32(argc, args, 0)));
}

void F_SurfaceGetHeight(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Surface_GetHeight(ArgGetInt32(argc, args, 0)));
}

void F_SurfaceGetTexture(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The answer is a pointer-kind value rather than a real, ready to be passed to the texture
  // built-ins.
  SetTextureValue(result, Surface_GetTexture(ArgGetInt32(argc, args, 0)));
}

void F_SurfaceGetTarget(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Surface_GetTarget());
}

void F_SurfaceSetTarget(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Sets target 0, the same as surface_set_target_ext with 0 as its first argument. The script
  // gets 1 or 0 and should call surface_reset_target only after a 1, since a refused call pushes
  // nothing.
  RValue_SetReal(&result, Surface_SetTarget(0, ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

void F_SurfaceGetTargetExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Surface_GetTargetExt(ArgGetInt32(argc, args, 0)));
}

void F_SurfaceSetTargetExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const bool ok = Surface_SetTarget(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
  RValue_SetReal(&result, ok ? 1.0 : 0.0);
}

void F_SurfaceResetTarget(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Surface_ResetTarget() ? 1.0 : 0.0);
}

void F_SurfaceDepthDisable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The script speaks of disabling while the stored switch means enabled, so the value is inverted
  // here and again in surface_get_depth_disable. Passing true stores false, and the getter then
  // answers 1.
  Texture_SetSurfaceDepth(!ArgGetBool(argc, args, 0));
}

void F_SurfaceGetDepthDisable(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Texture_GetSurfaceDepth() ? 0.0 : 1.0);
}

void F_DrawSurface(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  // Returning here keeps a missing surface from reaching the draw call; the other draws that start
  // with this test rely on it in the same way.
  if (MissingSurface(id)) return;
  Surface_Draw(id, ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2));
}

void F_DrawSurfaceExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (MissingSurface(id)) return;
  Surface_DrawExt(id, ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2),
                  ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4),
                  ArgGetFloat(argc, args, 5), ArgGetUInt32(argc, args, 6),
                  ArgGetFloat(argc, args, 7));
}

void F_DrawSurfaceStretched(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (MissingSurface(id)) return;
  // Shares its drawing routine with draw_surface_stretched_ext, which takes colour and alpha from
  // the script where this one uses white and the current draw alpha.
  Surface_DrawStretched(id, ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2),
                        ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4), kWhite,
                        Draw_GetAlpha());
}

void F_DrawSurfaceStretchedExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (MissingSurface(id)) return;
  Surface_DrawStretched(id, ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2),
                        ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4),
                        ArgGetUInt32(argc, args, 5), ArgGetFloat(argc, args, 6));
}

// Surface_DrawPart reports a missing surface itself, so it is reported once.
void F_DrawSurfacePart(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Surface_DrawPart(ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1),
                   ArgGetFloat(argc, args, 2), ArgGetFloat(argc, args, 3),
                   ArgGetFloat(argc, args, 4), ArgGetFloat(argc, args, 5),
                   ArgGetFloat(argc, args, 6), 1.0f, 1.0f, kWhite, Draw_GetAlpha());
}

void F_DrawSurfacePartExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Arguments 7 and 8 are the scales that draw_surface_part fixes at 1, followed by colour and
  // alpha. No existence test is made here either, for the reason given above draw_surface_part.
  Surface_DrawPart(
      ArgGetInt32(argc, args, 0), ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2),
      ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4), ArgGetFloat(argc, args, 5),
      ArgGetFloat(argc, args, 6), ArgGetFloat(argc, args, 7), ArgGetFloat(argc, args, 8),
      ArgGetUInt32(argc, args, 9), ArgGetFloat(argc, args, 10));
}

void F_DrawSurfaceGeneral(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (MissingSurface(id)) return;
  float f[9];
  // Arguments 1 to 9 are read in order as floats. The four colours follow at 10 to 13 and alpha at
  // 14, so a change to the count here shifts those indices as well.
  for (int32_t i = 0; i < 9; ++i) f[i] = ArgGetFloat(argc, args, 1 + i);
  Surface_DrawGeneral(id, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8],
                      ArgGetUInt32(argc, args, 10), ArgGetUInt32(argc, args, 11),
                      ArgGetUInt32(argc, args, 12), ArgGetUInt32(argc, args, 13),
                      ArgGetFloat(argc, args, 14));
}

// Tiles over the current room; nothing without a room.
void DrawSurfaceTiled(int32_t id, float x, float y, float xscale, float yscale, uint32_t colour,
                      float alpha) {
  int32_t roomWidth = 0;
  int32_t roomHeight = 0;
  // The hook both fills in the size and says whether there is a room, so its return value has to
  // be tested and not just the pointer.
  if (g_DrawHooks.roomSize == nullptr || !g_DrawHooks.roomSize(&roomWidth, &roomHeight)) return;
  // The tiled area starts at (0, 0) and ends at the room size, while x and y only place the
  // pattern.
  Surface_DrawTiled(id, x, y, xscale, yscale, true, true, 0.0f, 0.0f, static_cast<float>(roomWidth),
                    static_cast<float>(roomHeight), colour, alpha);
}

void F_DrawSurfaceTiled(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (MissingSurface(id)) return;
  DrawSurfaceTiled(id, ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2), 1.0f, 1.0f, kWhite,
                   Draw_GetAlpha());
}

void F_DrawSurfaceTiledExt(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (MissingSurface(id)) return;
  DrawSurfaceTiled(id, ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2),
                   ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4),
                   ArgGetUInt32(argc, args, 5), ArgGetFloat(argc, args, 6));
}

void F_SurfaceSave(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (MissingSurface(id)) return;
  // Passes the surface's full size from (0, 0), so the image matches the surface pixel for pixel.
  SaveSurfaceRect(id, ArgGetString(argc, args, 1), 0, 0, Surface_GetWidth(id),
                  Surface_GetHeight(id));
}

void F_SurfaceSavePart(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (MissingSurface(id)) return;
  // The rectangle is not clipped as screen_save_part does it. The file keeps the requested size,
  // with the parts beyond the surface left transparent.
  SaveSurfaceRect(id, ArgGetString(argc, args, 1), ArgGetInt32(argc, args, 2),
                  ArgGetInt32(argc, args, 3), ArgGetInt32(argc, args, 4),
                  ArgGetInt32(argc, args, 5));
}

void F_SurfaceGetpixel(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  uint32_t pixel = 0;
  // The result is written only if the surface exists; a position outside an existing surface
  // answers 0. The mask removes alpha, which surface_getpixel_ext keeps.
  if (SurfacePixelAt(argc, args, &pixel)) RValue_SetReal(&result, pixel & 0xFFFFFFu);
}

void F_SurfaceGetpixelExt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  uint32_t pixel = 0;
  if (SurfacePixelAt(argc, args, &pixel)) RValue_SetReal(&result, pixel);
}

void F_SurfaceCopy(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t destination = ArgGetInt32(argc, args, 0);
  // The source id comes fourth, after the destination and its position. Both ids are tested before
  // the source's size is asked for.
  const int32_t source = ArgGetInt32(argc, args, 3);
  if (!BothSurfacesExist(destination, source)) return;
  CopySurfaceRect(destination, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), source, 0, 0,
                  Surface_GetWidth(source), Surface_GetHeight(source));
}

void F_SurfaceCopyPart(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t destination = ArgGetInt32(argc, args, 0);
  const int32_t source = ArgGetInt32(argc, args, 3);
  if (!BothSurfacesExist(destination, source)) return;
  // Arguments 4 to 7 give the source rectangle, handed on without clipping. Its size is also the
  // size written, as the copy does not scale.
  CopySurfaceRect(destination, ArgGetInt32(argc, args, 1), ArgGetInt32(argc, args, 2), source,
                  ArgGetInt32(argc, args, 4), ArgGetInt32(argc, args, 5),
                  ArgGetInt32(argc, args, 6), ArgGetInt32(argc, args, 7));
}

constexpr BuiltinDef kScreenBuiltins[] = {
    {"screen_save", F_ScreenSave, 1},
    {"screen_save_part", F_ScreenSavePart, 5},
    {"draw_getpixel", F_DrawGetpixel, 2},
    {"draw_getpixel_ext", F_DrawGetpixelExt, 2},
};

constexpr BuiltinDef kTextureBuiltins[] = {
    {"texture_get_width", F_TextureGetWidth, 1},
    {"texture_get_height", F_TextureGetHeight, 1},
    {"texture_preload", F_TexturePreload, 1},
    {"texture_set_priority", F_TextureSetPriority, 2},
    {"texture_global_scale", F_TextureGlobalScale, 1},
    {"texture_get_uvs", F_TextureGetUvs, 1},
};

// The number in an entry has to agree with the indices its handler reads: draw_surface_general
// reads arguments 0 to 14 and is listed with 15.
constexpr BuiltinDef kSurfaceBuiltins[] = {
    {"surface_create", F_SurfaceCreate, 2},
    {"surface_create_ext", F_SurfaceCreateExt, 3},
    {"surface_resize", F_SurfaceResize, 3},
    {"surface_free", F_SurfaceFree, 1},
    {"surface_exists", F_SurfaceExists, 1},
    {"surface_get_width", F_SurfaceGetWidth, 1},
    {"surface_get_height", F_SurfaceGetHeight, 1},
    {"surface_get_texture", F_SurfaceGetTexture, 1},
    {"surface_get_target", F_SurfaceGetTarget, 0},
    {"surface_set_target", F_SurfaceSetTarget, 1},
    {"surface_get_target_ext", F_SurfaceGetTargetExt, 1},
    {"surface_set_target_ext", F_SurfaceSetTargetExt, 2},
    {"surface_reset_target", F_SurfaceResetTarget, 0},
    {"surface_depth_disable", F_SurfaceDepthDisable, 1},
    {"surface_get_depth_disable", F_SurfaceGetDepthDisable, 0},
    {"draw_surface", F_DrawSurface, 3},
    {"draw_surface_ext", F_DrawSurfaceExt, 8},
    {"draw_surface_stretched", F_DrawSurfaceStretched, 5},
    {"draw_surface_stretched_ext", F_DrawSurfaceStretchedExt, 7},
    {"draw_surface_part", F_DrawSurfacePart, 7},
    {"draw_surface_part_ext", F_DrawSurfacePartExt, 11},
    {"draw_surface_general", F_DrawSurfaceGeneral, 15},
    {"draw_surface_tiled", F_DrawSurfaceTiled, 3},
    {"draw_surface_tiled_ext", F_DrawSurfaceTiledExt, 7},
    {"surface_save", F_SurfaceSave, 2},
    {"surface_save_part", F_SurfaceSavePart, 6},
    {"surface_getpixel", F_SurfaceGetpixel, 3},
    {"surface_getpixel_ext", F_SurfaceGetpixelExt, 3},
    {"surface_copy", F_SurfaceCopy, 4},
    {"surface_copy_part", F_SurfaceCopyPart, 8},
};

}  // namespace

void Surface_RegisterScreenBuiltins() {
  CodeRegisterBuiltins(kScreenBuiltins, std::size(kScreenBuiltins));
}

void Texture_RegisterBuiltins() {
  CodeRegisterBuiltins(kTextureBuiltins, std::size(kTextureBuiltins));
}

// The size is taken from the table itself, so a new entry is registered without a count to update.
void Surface_RegisterBuiltins() {
  CodeRegisterBuiltins(kSurfaceBuiltins, std::size(kSurfaceBuiltins));
}
