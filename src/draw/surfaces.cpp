// Surface records, their table (128 chained buckets keyed by id) and the surface target stack.
// Ids come from a counter that only grows, so a freed id is not handed out again while the
// counter is above it. The target stack is kept balanced with the renderer's own target stack:
// an entry is pushed only when the whole set succeeds, and a reset pops the renderer only when
// the targets really change.
#include "draw/surfaces.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <memory>
#include <new>

#include "draw/cull_rect.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "draw/graphics_frame.h"
#include "draw/graphics_state.h"
#include "draw/texture_draw.h"
#include "host/window.h"
#include "platform/bucket_hash.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/texture_copy.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/bitmap.h"
#include "sprite/texture_table.h"
#include "vm/errors.h"

int32_t Surface_AppWidth = -1;
int32_t Surface_AppHeight = -1;
SurfacePendingAppSize Surface_PendingAppSize;
ApplicationSurfaceState g_ApplicationSurface;

namespace {

constexpr int32_t kSlots = 4;
constexpr float kDegToRad = 3.14159265358979323846f / 180.0f;

// One saved target state. The matrices are only saved when a camera was active.
struct SurfaceStackEntry {
  int32_t viewport[4];
  float view[5];  // x, y, width, height, angle
  float viewMatrix[16];
  float projMatrix[16];
  bool hasMatrices;
  bool noCull;
  int32_t targets[kSlots];
};

struct SurfaceTable {
  BucketHash<SurfaceRecord> records{128};
  int32_t nextId = 0;
  int32_t targets[kSlots] = {-1, -1, -1, -1};
  SurfaceStackEntry stack[kSurfaceStackSize] = {};
  int32_t depth = 0;
};

SurfaceTable& Table() {
  static SurfaceTable table;
  return table;
}

bool NewerBehaviour() {
  return g_RenderHooks.newerBehaviour != nullptr && g_RenderHooks.newerBehaviour();
}

bool IsAppSurface(int32_t id) { return id == Graphics_ApplicationSurface; }

void DeleteRecord(SurfaceRecord* record) {
  record->~SurfaceRecord();
  MemoryManager::Free(record);
}

// Removes the record from the table and frees it.
void RemoveRecord(int32_t id) {
  SurfaceRecord* record = Table().records.Find(id);
  if (record == nullptr) return;
  Table().records.Remove(id);
  DeleteRecord(record);
}

// The first id at or above the counter that names no live surface; the counter moves past it.
int32_t TakeNextId() {
  SurfaceTable& t = Table();
  while (t.records.Find(t.nextId) != nullptr) ++t.nextId;
  return t.nextId++;
}

bool TargetsDiffer(const int32_t a[kSlots], const int32_t b[kSlots]) {
  for (int32_t slot = kSlots - 1; slot >= 0; --slot) {
    if (a[slot] != b[slot]) return true;
  }
  return false;
}

// Saves the viewport, the view (the active camera's under the newer behaviour), the cull bypass
// flag and the current targets into the next entry, without counting it yet.
void FillEntry(SurfaceStackEntry* e) {
  const SurfaceTable& t = Table();
  std::memcpy(e->viewport, g_GraphicsState.viewport, sizeof e->viewport);
  e->hasMatrices = NewerBehaviour() && g_DrawHooks.cameraSave != nullptr &&
                   g_DrawHooks.cameraSave(e->view, e->viewMatrix, e->projMatrix);
  if (!e->hasMatrices) {
    std::memcpy(e->view, g_GraphicsState.viewArea, sizeof g_GraphicsState.viewArea);
    e->view[4] = g_GraphicsState.viewAngle;
  }
  e->noCull = Graphics_NoCull;
  std::memcpy(e->targets, t.targets, sizeof e->targets);
}

// Points drawing at the whole surface just bound as target 0.
void ViewWholeSurface(const SurfaceRecord& r) {
  Graphics_SetViewport(0, 0, r.width, r.height);
  const float w = static_cast<float>(r.width);
  const float h = static_cast<float>(r.height);
  if (NewerBehaviour() && g_DrawHooks.cameraSetupDefaultView != nullptr) {
    g_DrawHooks.cameraSetupDefaultView(0.0f, 0.0f, w, h, 0.0f);
  } else {
    Graphics_SetViewArea(0.0f, 0.0f, w, h, 0.0f);
  }
}

// Puts back the viewport and view an entry saved.
void RestoreView(const SurfaceStackEntry& e) {
  int32_t renderWidth = 0;
  int32_t renderHeight = 0;
  Graphics_GetRenderSize(&renderWidth, &renderHeight);
  Graphics_SetViewport(e.viewport[0], e.viewport[1], e.viewport[2], e.viewport[3]);
  if (NewerBehaviour() && g_DrawHooks.cameraRestore != nullptr) {
    // An entry pushed with no camera active gives the camera only its view rectangle.
    g_DrawHooks.cameraRestore(e.view, e.hasMatrices ? e.viewMatrix : nullptr,
                              e.hasMatrices ? e.projMatrix : nullptr);
  } else {
    Graphics_SetViewArea(e.view[0], e.view[1], e.view[2], e.view[3], e.view[4]);
  }
  Graphics_InvalidateCullRect();
}

bool SetTargetSlot0(SurfaceRecord* r, GRTexture* texture, bool changes) {
  SurfaceTable& t = Table();
  FillEntry(&t.stack[t.depth]);
  if (!changes) {
    ++t.depth;
    return true;
  }
  if (!GR_Surface_PushTarget()) {
    // The renderer's own stack is full: nothing was pushed anywhere.
    ReportErrorText(
        "surface stack is full - ensure surface_reset_target() is called for each "
        "surface_set_target().");
    return false;
  }
  if (!GR_Surface_SetTarget(0, texture)) {
    GR_Surface_PopTarget();
    return false;
  }
  ++t.depth;
  ViewWholeSurface(*r);
  t.targets[0] = r->id;
  Graphics_InvalidateCullRect();
  return true;
}

// Pops every stack entry and unbinds every slot, so that no surface texture is a target when
// all of them go. Without a device the renderer's levels are dropped directly.
void UnwindTargets() {
  SurfaceTable& t = Table();
  while (t.depth > 0) {
    if (Surface_ResetTarget()) continue;
    const SurfaceStackEntry& e = t.stack[t.depth - 1];
    if (TargetsDiffer(e.targets, t.targets)) GR_Surface_PopTarget();
    --t.depth;
    std::memcpy(t.targets, e.targets, sizeof t.targets);
    Graphics_NoCull = e.noCull;
  }
  for (int32_t slot = 1; slot < kSlots; ++slot) {
    if (t.targets[slot] != -1) GR_Surface_SetTarget(slot, nullptr);
    t.targets[slot] = -1;
  }
}

}  // namespace

// ---- Records ----

int32_t Surface_Create(int32_t width, int32_t height, int32_t id) {
  SurfaceTable& t = Table();
  SurfaceRecord* r = nullptr;
  if (id < 0) {
    void* mem = MemoryManager::Alloc(sizeof(SurfaceRecord), __FILE__, __LINE__, true);
    if (mem == nullptr) return -1;
    r = new (mem) SurfaceRecord{};
    r->id = TakeNextId();
    if (!t.records.Insert(r->id, r)) {
      DeleteRecord(r);
      return -1;
    }
  } else {
    r = t.records.Find(id);
    if (r == nullptr) return -1;
    // A texture it still has is replaced, not leaked.
    if (r->texture >= 0) Texture_Free(r->texture);
    r->texture = -1;
  }
  // Render targets are made exactly at their size, so one beyond the renderer's largest texture
  // is refused here rather than failing (or allocating) when first drawn to.
  const int32_t maxSize = GR_D3D_GetMaxTextureSize();
  const bool fits = width > 0 && height > 0 && width <= maxSize && height <= maxSize;
  const int32_t texture = fits ? Texture_CreateEmpty(width, height, true, 0, 4) : -1;
  if (texture < 0) {
    if (IsAppSurface(r->id)) {
      Surface_AppWidth = 1;
      Surface_AppHeight = 1;
    }
    RemoveRecord(r->id);
    return -1;
  }
  r->texture = texture;
  r->width = width;
  r->height = height;
  if (IsAppSurface(r->id)) {
    Surface_AppWidth = width;
    Surface_AppHeight = height;
  }
  return r->id;
}

bool Surface_Exists(int32_t id) { return Table().records.Find(id) != nullptr; }

SurfaceRecord* Surface_Get(int32_t id) { return Table().records.Find(id); }

int32_t Surface_GetTexture(int32_t id) {
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr ? r->texture : -1;
}

int32_t Surface_GetWidth(int32_t id) {
  if (IsAppSurface(id)) return Surface_AppWidth;
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr ? r->width : -1;
}

int32_t Surface_GetHeight(int32_t id) {
  if (IsAppSurface(id)) return Surface_AppHeight;
  const SurfaceRecord* r = Surface_Get(id);
  return r != nullptr ? r->height : -1;
}

SurfaceRecord* Surface_ReleaseTexture(int32_t id) {
  SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr) return nullptr;
  SurfaceTable& t = Table();
  // A texture must not stay bound once freed: slot 0 is reset once (its entry is on the stack);
  // the other slots push nothing, so they are unbound directly.
  if (t.targets[0] == id && t.depth > 0) Surface_ResetTarget();
  for (int32_t slot = 1; slot < kSlots; ++slot) {
    if (t.targets[slot] == id && GR_Surface_SetTarget(slot, nullptr)) t.targets[slot] = -1;
  }
  Texture_Free(r->texture);
  return r;
}

void Surface_Free(int32_t id, bool force) {
  if (IsAppSurface(id) && !force) return;
  if (!Surface_Exists(id)) return;
  GR_Batch_Flush();
  Surface_ReleaseTexture(id);
  RemoveRecord(id);
}

void Surface_ReleaseAllTextures() {
  SurfaceTable& t = Table();
  UnwindTargets();
  // Collect first: releasing a texture may reset a target, which must not meet a half-walked
  // table.
  const uint32_t count = t.records.Count();
  if (count > 0) {
    auto* ids = static_cast<int32_t*>(
        MemoryManager::Alloc(uint64_t{count} * sizeof(int32_t), __FILE__, __LINE__, false));
    if (ids != nullptr) {
      uint32_t n = 0;
      t.records.ForEach([&](int32_t key, SurfaceRecord*) {
        if (n < count) ids[n++] = key;
      });
      for (uint32_t i = 0; i < n; ++i) {
        SurfaceRecord* r = Surface_ReleaseTexture(ids[i]);
        if (r != nullptr) r->texture = -1;
      }
      MemoryManager::Free(ids);
    }
  }
  t.records.ForEach([](int32_t, SurfaceRecord* r) { DeleteRecord(r); });
  t.records.Clear();
  Graphics_ApplicationSurface = kApplicationSurfaceNone;
}

void Surface_FreeAll() {
  Surface_ReleaseAllTextures();
  Table().nextId = 0;
}

bool Surface_Resize(int32_t id, int32_t width, int32_t height) {
  if (Surface_IsInUse(id)) {
    ReportErrorText(
        "Surface in use via surface_set_target(). It can not be resized until it has been "
        "removed from the surface stack.");
    return false;
  }
  SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr) return false;
  GR_Batch_Flush();
  Surface_ReleaseTexture(id);
  r->texture = -1;
  r->width = 0;
  r->height = 0;
  if (IsAppSurface(id)) {
    Surface_AppWidth = 1;
    Surface_AppHeight = 1;
  }
  return Surface_Create(width, height, id) >= 0;
}

bool Surface_IsInUse(int32_t id) {
  const SurfaceTable& t = Table();
  for (int32_t slot = 0; slot < kSlots; ++slot) {
    if (t.targets[slot] == id) return true;
  }
  for (int32_t level = 0; level < t.depth; ++level) {
    for (int32_t slot = 0; slot < kSlots; ++slot) {
      if (t.stack[level].targets[slot] == id) return true;
    }
  }
  return false;
}

int32_t Surface_Count() { return static_cast<int32_t>(Table().records.Count()); }

std::vector<int32_t> Surface_LiveIds() {
  std::vector<int32_t> ids;
  Table().records.ForEach([&](int32_t key, SurfaceRecord*) { ids.push_back(key); });
  std::sort(ids.begin(), ids.end());
  return ids;
}

// ---- Targets ----

bool Surface_SetTarget(int32_t slot, int32_t id) {
  if (slot < 0 || slot >= kSlots) return false;
  SurfaceTable& t = Table();
  const bool changes = id != t.targets[slot];
  if (changes) {
    if (GR_D3D_Device == nullptr) return false;
    GR_Batch_Flush();
  }
  SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr) {
    ReportErrorText("Trying to set a surface target that does not exist.");
    return false;
  }
  GRTexture* texture = Texture_Get(r->texture);
  if (texture == nullptr) return false;
  if (t.depth >= kSurfaceStackSize) {
    ReportErrorText(
        "Surface stack is full - ensure surface_reset_target() is called for each "
        "surface_set_target().");
    return false;
  }
  if (slot != 0) {
    if (!changes) return true;
    if (!GR_Surface_SetTarget(slot, texture)) return false;
    t.targets[slot] = id;
    return true;
  }
  return SetTargetSlot0(r, texture, changes);
}

bool Surface_ResetTarget() {
  SurfaceTable& t = Table();
  if (t.depth < 1) {
    ReportErrorText(
        "Unbalanced surface stack. you are trying to pop a surface that has not been set.");
    return false;
  }
  const SurfaceStackEntry& e = t.stack[t.depth - 1];
  const bool changes = TargetsDiffer(e.targets, t.targets);
  if (changes) {
    if (GR_D3D_Device == nullptr) return false;
    GR_Batch_Flush();
    if (!GR_Surface_PopTarget()) return false;
  }
  --t.depth;
  std::memcpy(t.targets, e.targets, sizeof t.targets);
  Graphics_NoCull = e.noCull;
  const bool inGui = g_DrawHooks.inGuiPass != nullptr && g_DrawHooks.inGuiPass();
  if (inGui && t.depth == 0) {
    if (g_DrawHooks.setWindowProjection != nullptr) g_DrawHooks.setWindowProjection();
    if (changes) Graphics_InvalidateCullRect();
    return true;
  }
  if (changes) RestoreView(e);
  return true;
}

int32_t Surface_GetTarget() { return Table().targets[0]; }

int32_t Surface_GetTargetExt(int32_t slot) {
  return slot >= 0 && slot < kSlots ? Table().targets[slot] : -1;
}

int32_t Surface_StackDepth() { return Table().depth; }

// ---- Pixels ----

uint8_t* Surface_ReadRect(int32_t id, int32_t x, int32_t y, int32_t width, int32_t height) {
  if (GR_D3D_Device == nullptr || width <= 0 || height <= 0) return nullptr;
  GRTexture* texture = Texture_Get(Surface_GetTexture(id));
  if (texture == nullptr) return nullptr;
  // The read-back draws what the batch holds first, clips to the texture and leaves the rest
  // zero; a rectangle wholly outside reads nothing, so it gets a zero block of its own.
  uint8_t* pixels = GR_Texture_ReadPixels(texture, x, y, width, height);
  if (pixels != nullptr) return pixels;
  return static_cast<uint8_t*>(MemoryManager::Alloc(
      static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * 4, __FILE__, __LINE__, true));
}

std::unique_ptr<TBitmap> Surface_CopyToBitmap(int32_t id, int32_t x, int32_t y, int32_t width,
                                              int32_t height) {
  const GRTexture* texture = Texture_Get(Surface_GetTexture(id));
  if (GR_D3D_Device == nullptr || width <= 0 || height <= 0 || texture == nullptr) return nullptr;
  if (x < 0 || y < 0 || int64_t{x} + width > texture->width ||
      int64_t{y} + height > texture->height) {
    g_pRuntimeConsole->Output(
        "Trying to grab data from outside surface bounds: x = %d, y = %d, w = %d, h = %d\n", x, y,
        width, height);
  }
  uint8_t* pixels = Surface_ReadRect(id, x, y, width, height);
  if (pixels == nullptr) return nullptr;
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->SetFormat(7);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  int32_t pitch = 0;
  uint8_t* base = bitmap->Lock(0, nullptr, &pitch);
  if (base != nullptr) {
    const size_t rowBytes = static_cast<size_t>(width) * 4;
    for (int32_t row = 0; row < height; ++row) {
      std::memcpy(base + static_cast<size_t>(row) * pitch, pixels + row * rowBytes, rowBytes);
    }
    bitmap->Unlock(0);
  } else {
    bitmap.reset();
  }
  MemoryManager::Free(pixels);
  return bitmap;
}

// ---- Drawing whole surfaces ----

void Surface_Draw(int32_t id, float x, float y) {
  const SurfaceRecord* r = Surface_Get(id);
  if (r != nullptr) Texture_DrawSimple(r->texture, x, y);
}

void Surface_DrawExt(int32_t id, float x, float y, float xscale, float yscale, float angleDegrees,
                     uint32_t colour, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr) return;
  Texture_Draw(r->texture, 0.0f, 0.0f, x, y, xscale, yscale, angleDegrees * kDegToRad, colour,
               alpha);
}

void Surface_DrawGeneral(int32_t id, float left, float top, float width, float height, float x,
                         float y, float xscale, float yscale, float angleDegrees, uint32_t c1,
                         uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr) return;
  Texture_DrawGeneral(r->texture, left, top, width, height, x, y, xscale, yscale,
                      angleDegrees * kDegToRad, c1, c2, c3, c4, alpha);
}

bool Surface_DrawPart(int32_t id, float left, float top, float width, float height, float x,
                      float y, float xscale, float yscale, uint32_t colour, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr) {
    ReportErrorText("Trying to use non-existing surface.");
    return false;
  }
  return Texture_DrawPart(r->texture, left, top, width, height, x, y, xscale, yscale, 0.0f, colour,
                          alpha);
}

void Surface_DrawStretched(int32_t id, float x, float y, float width, float height, uint32_t colour,
                           float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr || width <= 0.0f || height <= 0.0f || r->width <= 0 || r->height <= 0) return;
  // A draw that would only put the surface's pixels onto the whole target (the room draw's
  // showing of the application surface, at the window's size) is a copy.
  if (x == 0.0f && y == 0.0f && width == static_cast<float>(r->width) &&
      height == static_cast<float>(r->height) && colour == 0xFFFFFFu && alpha == 1.0f) {
    GR_Batch_Flush();
    if (GR_Texture_DrawIsExactCopy(r->width, r->height, Draw_GetDepth()) &&
        GR_Texture_CopyOntoTarget(Texture_Get(r->texture))) {
      return;
    }
  }
  Texture_Draw(r->texture, 0.0f, 0.0f, x, y, width / static_cast<float>(r->width),
               height / static_cast<float>(r->height), 0.0f, colour, alpha);
}

void Surface_DrawTiled(int32_t id, float x, float y, float xscale, float yscale, bool htiled,
                       bool vtiled, float areaX, float areaY, float areaWidth, float areaHeight,
                       uint32_t colour, float alpha) {
  const SurfaceRecord* r = Surface_Get(id);
  if (r == nullptr) return;
  Texture_DrawTiled(r->texture, 0.0f, 0.0f, x, y, xscale, yscale, htiled, vtiled, areaX, areaY,
                    areaWidth, areaHeight, colour, alpha);
}
