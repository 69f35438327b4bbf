// Surfaces: off-screen images scripts and the engine draw into and with, each a render-target
// entry of the texture table under a surface id, and the surface target stack. Setting a surface
// as the target of slot 0 pushes the viewport, the view (or the active camera's view and
// matrices), the cull bypass flag and the four current targets; resetting pops them. Every push
// that fails is undone before the call returns, so the stack depth always equals the number of
// successful sets not yet reset. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sprite/bitmap.h"

struct SurfaceRecord {
  int32_t id = 0;
  int32_t texture = -1;  // texture-table index of its render target, -1 while it has none
  int32_t width = 0;
  int32_t height = 0;
};

// The application surface id meaning "none" (at start and after every release of all surfaces).
constexpr int32_t kApplicationSurfaceNone = static_cast<int32_t>(0xFEEEDEADu);
// Nested entries the target stack holds.
constexpr int32_t kSurfaceStackSize = 17;

// The application surface's size, answered for its id even while it has no record (-1 at start).
extern int32_t Surface_AppWidth;
extern int32_t Surface_AppHeight;
// A size for the application surface set by a script, applied by the room draw.
struct SurfacePendingAppSize {
  int32_t width = 0;
  int32_t height = 0;
  bool pending = false;
};
extern SurfacePendingAppSize Surface_PendingAppSize;
// The rest of the application surface's state, kept by the room draw. Its id is
// Graphics_ApplicationSurface, its size Surface_AppWidth x Surface_AppHeight and a script's
// resize Surface_PendingAppSize.
struct ApplicationSurfaceState {
  bool enabled = true;    // the game wants an application surface
  bool autoDraw = true;   // the room draw shows it in the window itself
  bool inUse = false;     // 'enabled' as the current frame's room draw found it
  // The size it gets when turned on again; -1 until a script turns it off.
  int32_t requestedWidth = -1;
  int32_t requestedHeight = -1;
  // Its size divided by the extent of the visible views' ports (1 outside the views' drawing).
  float portScaleX = 1.0f;
  float portScaleY = 1.0f;
  bool inGuiPass = false;  // set while the GUI events run
};
extern ApplicationSurfaceState g_ApplicationSurface;

// ---- Records ----
// id < 0: a new surface with the next id; id >= 0: that existing record gets a new texture.
// A size the renderer cannot make (beyond its largest texture) or a texture that cannot be
// made removes a new record again and gives -1. Callers check for sizes of 0 or less.
int32_t Surface_Create(int32_t width, int32_t height, int32_t id);
bool Surface_Exists(int32_t id);
SurfaceRecord* Surface_Get(int32_t id);  // null when no such surface
int32_t Surface_GetTexture(int32_t id);  // texture-table index, -1 when none
// The stored size for the application surface id, else the record's; -1 when there is none.
int32_t Surface_GetWidth(int32_t id);
int32_t Surface_GetHeight(int32_t id);
// Resets the target once when the surface is a current target, then frees its texture; the
// record's fields are left for the caller. Null when no such surface.
SurfaceRecord* Surface_ReleaseTexture(int32_t id);
// Frees the surface and its record (the application surface only with 'force').
void Surface_Free(int32_t id, bool force);
// Releases every surface's texture and record; the application surface id becomes none.
void Surface_ReleaseAllTextures();
// Surface_ReleaseAllTextures, then the next surface is numbered 0 again, as at program start.
// For the runner's shut-down: the next game of the restart loop numbers its surfaces as a game
// in a fresh process does (a release of all on a resize keeps counting, so that an id a script
// still holds never names a later surface).
void Surface_FreeAll();
// Refused while in use, with the run-time error; otherwise a new texture of the new size.
bool Surface_Resize(int32_t id, int32_t width, int32_t height);
// True when the id is a current target or a saved target of any stack entry.
bool Surface_IsInUse(int32_t id);
// Number of live surfaces.
int32_t Surface_Count();
// The ids of the live surfaces, ascending.
std::vector<int32_t> Surface_LiveIds();

// ---- Targets ----
bool Surface_SetTarget(int32_t slot, int32_t id);
bool Surface_ResetTarget();
int32_t Surface_GetTarget();                 // slot 0; -1 is the back buffer
int32_t Surface_GetTargetExt(int32_t slot);  // slots 0..3, -1 for any other
int32_t Surface_StackDepth();

// ---- Pixels ----
// A 32-bit bitmap of the rectangle; parts outside the surface are transparent black (and a
// console line names the rectangle). Null without a device or for a missing surface.
std::unique_ptr<TBitmap> Surface_CopyToBitmap(int32_t id, int32_t x, int32_t y, int32_t width,
                                              int32_t height);
// A new block of width x height RGBA pixels (free with MemoryManager::Free), parts outside the
// surface transparent black; null without a device, for a missing surface or a size <= 0.
uint8_t* Surface_ReadRect(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height);

// ---- Drawing whole surfaces (nothing for an id that names no surface) ----
void Surface_Draw(int32_t id, float x, float y);
void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angleDegrees,
                     uint32_t colour, float alpha);
void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x,
                         float y, float xscale, float yscale, float angleDegrees, uint32_t c1,
                         uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
// Reports "Trying to use non-existing surface." and gives false for a missing surface.
bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x,
                      float y, float xscale, float yscale, uint32_t colour, float alpha);
// The whole surface stretched over (x, y, width, height). Drawn at (0, 0) at its own size in opaque
// white under states that make the draw an exact copy onto the bound target of the same size
// (GR_Texture_DrawIsExactCopy), its pixels are copied instead, which gives the same pixels.
void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour,
                           float alpha);
void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled,
                       bool vtiled, float areaX, float areaY, float areaWidth, float areaHeight,
                       uint32_t colour, float alpha);
