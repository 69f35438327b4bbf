// View records and window-to-room mapping. The conversions keep the single-precision steps and
// the truncations of the positions they work on, so a mouse position lands on the same room
// pixel as the drawing that put it there. Every division is guarded: an empty port, a view of
// no size, a minimised window or a degenerate camera maps nothing rather than dividing by zero.
#include "room/window_views.h"

#include <cmath>

#include "data/game_image.h"
#include "draw/draw_hooks.h"
#include "draw/graphics_frame.h"
#include "draw/surfaces.h"
#include "host/window.h"
#include "platform/matrix.h"
#include "render/display.h"
#include "room/camera.h"
#include "room/room.h"
#include "room/room_list.h"

namespace {

struct ViewRecords {
  WindowViewRecord records[kWindowViewRecordCount];
  int32_t activeCount = 0;
};
ViewRecords g_views;

constexpr double kPi = 3.14159265358979323846;

bool NewerBehaviour() { return g_GameFile.header.newBehaviour; }

bool ValidIndex(int32_t n) { return n >= 0 && n < kWindowViewRecordCount; }

// The camera's matrix, brought up to date first: its view-projection or the inverse of it.
bool CameraMatrix(int32_t id, bool inverse, Matrix44* out) {
  CCamera* camera = Camera_Get(id);
  if (camera == nullptr) return false;
  if (camera->IsDirty()) camera->RebuildMatrices();
  if (inverse) {
    camera->GetInvViewProjMat(out);
  } else {
    camera->GetViewProjMat(out);
  }
  return true;
}

// The window point in application-surface pixels relative to the view's port origin: the
// letterbox offsets taken off, scaled from the shown area to the surface and by the port scale.
// 'beforeOrigin' gets the point before the port origin is subtracted. False when the window
// or the surface has no area.
bool PortPoint(const WindowViewRecord& r, int32_t wx, int32_t wy, int32_t* px, int32_t* py,
               int32_t* beforeX, int32_t* beforeY) {
  int32_t ox = 0, oy = 0;
  Window_GetLetterboxOffsets(&ox, &oy);
  const int32_t shownW = g_WindowClientWidth - 2 * ox;
  const int32_t shownH = g_WindowClientHeight - 2 * oy;
  const ApplicationSurfaceState& app = g_ApplicationSurface;
  if (shownW <= 0 || shownH <= 0 || app.portScaleX == 0.0f || app.portScaleY == 0.0f) {
    return false;
  }
  const float aw = static_cast<float>(Surface_AppWidth);
  const float ah = static_cast<float>(Surface_AppHeight);
  const int32_t x = static_cast<int32_t>(aw / static_cast<float>(shownW) / app.portScaleX *
                                         static_cast<float>(wx - ox));
  const int32_t y = static_cast<int32_t>(ah / static_cast<float>(shownH) / app.portScaleY *
                                         static_cast<float>(wy - oy));
  if (beforeX != nullptr) *beforeX = x;
  if (beforeY != nullptr) *beforeY = y;
  *px = x - static_cast<int32_t>(r.portX);
  *py = y - static_cast<int32_t>(r.portY);
  return true;
}

// Port point to room point through a camera (newer games), false when the record has none.
bool CameraPortToRoom(const WindowViewRecord& r, int32_t px, int32_t py, int32_t* rx,
                      int32_t* ry) {
  Matrix44 m;
  if (!CameraMatrix(r.cameraId, true, &m)) return false;
  const float nx = static_cast<float>(px) / r.portWidth * 2.0f - 1.0f;
  const float ny = static_cast<float>(py) / r.portHeight * 2.0f - 1.0f;
  *rx = static_cast<int32_t>(m.At(0, 0) * nx + m.At(1, 0) * ny + m.At(3, 0) + 0.5f);
  *ry = static_cast<int32_t>(m.At(0, 1) * nx + m.At(1, 1) * ny + m.At(3, 1) + 0.5f);
  return true;
}

// Port point to room point through the view rectangle and angle (older games). Rounding is to
// the nearest integer with ties to even (the default rounding mode).
void AreaPortToRoom(const WindowViewRecord& r, int32_t px, int32_t py, int32_t* rx,
                    int32_t* ry) {
  const float sx = r.viewWidth / r.portWidth;
  const float sy = r.viewHeight / r.portHeight;
  if (std::fabs(r.angle) < 0.0001f) {
    *rx = static_cast<int32_t>(std::nearbyint(r.viewX + static_cast<float>(px) * sx));
    *ry = static_cast<int32_t>(std::nearbyint(r.viewY + static_cast<float>(py) * sy));
    return;
  }
  const double t = -static_cast<double>(r.angle) * kPi / 180.0;
  const double hx = static_cast<double>(px) * sx - r.viewWidth / 2.0;
  const double hy = static_cast<double>(py) * sy - r.viewHeight / 2.0;
  *rx = static_cast<int32_t>(
      std::nearbyint(std::cos(t) * hx + std::sin(t) * hy + r.viewX + r.viewWidth / 2.0));
  *ry = static_cast<int32_t>(
      std::nearbyint(r.viewY + r.viewHeight / 2.0 - std::sin(t) * hx + std::cos(t) * hy));
}

// The record of room view n when it can map the mouse: active, the room's view n exists and is
// visible, and it draws into the application surface.
const WindowViewRecord* MappingRecord(const CRoom* room, int32_t n) {
  const WindowViewRecord& r = g_views.records[n];
  if (!r.active || n >= kRoomSlotCount || !room->views[n].visible || r.surfaceId != -1) {
    return nullptr;
  }
  return &r;
}

bool AnyMappingRecord(const CRoom* room) {
  if (room == nullptr || g_views.activeCount <= 0) return false;
  for (int32_t n = 0; n < kRoomSlotCount; ++n) {
    if (MappingRecord(room, n) != nullptr) return true;
  }
  return false;
}

// Converts through record n and tells whether the view contains the point.
bool ConvertAndTest(int32_t n, int32_t wx, int32_t wy, int32_t* rx, int32_t* ry) {
  const WindowViewRecord& r = g_views.records[n];
  Window_ViewMouseToRoom(n, wx, wy, rx, ry);
  if (NewerBehaviour()) {
    int32_t px = 0, py = 0, bx = 0, by = 0;
    if (!PortPoint(r, wx, wy, &px, &py, &bx, &by)) return false;
    return r.portX <= static_cast<float>(bx) && static_cast<float>(bx) < r.portX + r.portWidth &&
           r.portY <= static_cast<float>(by) && static_cast<float>(by) < r.portY + r.portHeight;
  }
  const float x = static_cast<float>(*rx), y = static_cast<float>(*ry);
  return r.viewX <= x && x < r.viewX + r.viewWidth && r.viewY <= y && y < r.viewY + r.viewHeight;
}

// The drawing subsystem's conversion: a room point of the view being drawn to the window.
void ViewRoomToWindowHook(int32_t* x, int32_t* y) {
  Window_ViewRoomToWindow(Room_CurrentView, static_cast<float>(*x), static_cast<float>(*y), x, y);
}

void AppSurfaceRectHook(int32_t* x, int32_t* y, int32_t* width, int32_t* height) {
  int32_t l = 0, t = 0, r = 0, b = 0;
  Window_GetAppSurfaceRect(&l, &t, &r, &b);
  *x = l;
  *y = t;
  *width = r - l;
  *height = b - t;
}

bool MouseToRoomHook(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry) {
  if (Room_Current() == nullptr) return false;
  Window_MouseToRoom(wx, wy, rx, ry);
  return true;
}

}  // namespace

void Window_Init() {
  g_ApplicationSurface.enabled = true;
  g_ApplicationSurface.autoDraw = true;
  for (WindowViewRecord& r : g_views.records) r.active = false;
  g_views.activeCount = 0;
}

// ---- Records ----

void Window_SetViewRecord(int32_t n, float portX, float portY, float portWidth, float portHeight,
                          float viewX, float viewY, float viewWidth, float viewHeight, float angle,
                          int32_t surfaceId, int32_t cameraId) {
  if (!ValidIndex(n)) return;
  WindowViewRecord& r = g_views.records[n];
  if (!r.active) ++g_views.activeCount;
  r = {true, viewX, viewY, viewWidth, viewHeight, portX, portY, portWidth, portHeight, angle,
       surfaceId, cameraId};
}

void Window_ClearViewRecord(int32_t n) {
  if (!ValidIndex(n)) return;
  WindowViewRecord& r = g_views.records[n];
  if (r.active) --g_views.activeCount;
  r.active = false;
}

const WindowViewRecord* Window_GetViewRecord(int32_t n) {
  return ValidIndex(n) ? &g_views.records[n] : nullptr;
}

int32_t Window_ActiveViewRecordCount() { return g_views.activeCount; }

// ---- The shown application surface ----

namespace {
// Whether the surface is shown with bars, and then whether they lie above and below (the window
// is taller than the surface's aspect) rather than left and right.
bool Letterboxed(bool* barsAboveBelow) {
  if (!g_GRDisplay.keepAspect || !g_ApplicationSurface.enabled) return false;
  if (Surface_AppWidth <= 0 || Surface_AppHeight <= 0) return false;
  int32_t rw = 0, rh = 0;
  Graphics_GetRenderSize(&rw, &rh);
  const float a = static_cast<float>(Surface_AppWidth) / static_cast<float>(Surface_AppHeight);
  *barsAboveBelow = static_cast<float>(rh) > static_cast<float>(rw) / a;
  return true;
}
}  // namespace

void Window_GetLetterboxOffsets(int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  bool aboveBelow = false;
  if (!Letterboxed(&aboveBelow)) return;
  const float aw = static_cast<float>(Surface_AppWidth);
  const float ah = static_cast<float>(Surface_AppHeight);
  int32_t rw = 0, rh = 0;
  Graphics_GetRenderSize(&rw, &rh);
  const float w = static_cast<float>(rw), h = static_cast<float>(rh);
  if (aboveBelow) {
    *y = static_cast<int32_t>((h - w * ah / aw) * 0.5f);
  } else {
    *x = static_cast<int32_t>((w - aw / ah * h) * 0.5f);
  }
}

void Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom) {
  int32_t rw = 0, rh = 0;
  Graphics_GetRenderSize(&rw, &rh);
  *left = 0;
  *top = 0;
  *right = rw;
  *bottom = rh;
  bool aboveBelow = false;
  if (!Letterboxed(&aboveBelow)) return;
  int32_t ox = 0, oy = 0;
  Window_GetLetterboxOffsets(&ox, &oy);
  const float aw = static_cast<float>(Surface_AppWidth);
  const float ah = static_cast<float>(Surface_AppHeight);
  const float w = static_cast<float>(rw), h = static_cast<float>(rh);
  if (aboveBelow) {
    *top = oy;
    *bottom = static_cast<int32_t>(w * ah / aw + static_cast<float>(oy));
  } else {
    *left = ox;
    *right = static_cast<int32_t>(aw / ah * h + static_cast<float>(ox));
  }
}

// ---- Mapping ----

void Window_ViewMouseToRoom(int32_t n, int32_t wx, int32_t wy, int32_t* rx, int32_t* ry) {
  if (!ValidIndex(n)) return;
  const WindowViewRecord& r = g_views.records[n];
  if (!r.active || r.portWidth == 0.0f || r.portHeight == 0.0f) return;
  int32_t px = 0, py = 0;
  if (!PortPoint(r, wx, wy, &px, &py, nullptr, nullptr)) return;
  if (NewerBehaviour()) {
    if (!CameraPortToRoom(r, px, py, rx, ry)) {
      *rx = px;
      *ry = py;
    }
    return;
  }
  AreaPortToRoom(r, px, py, rx, ry);
}

void Window_MouseToRoom(int32_t wx, int32_t wy, int32_t* rx, int32_t* ry) {
  const CRoom* room = Room_Current();
  if (AnyMappingRecord(room)) {
    for (int32_t n = kRoomSlotCount - 1; n >= 0; --n) {
      if (MappingRecord(room, n) == nullptr) continue;
      if (ConvertAndTest(n, wx, wy, rx, ry)) return;
    }
    return;
  }
  int32_t ox = 0, oy = 0;
  Window_GetLetterboxOffsets(&ox, &oy);
  float f = 1.0f, g = 1.0f;
  const int32_t shownW = g_WindowClientWidth - 2 * ox;
  const int32_t shownH = g_WindowClientHeight - 2 * oy;
  if (room != nullptr && shownW > 0 && shownH > 0) {
    f = static_cast<float>(room->width) / static_cast<float>(shownW);
    g = static_cast<float>(room->height) / static_cast<float>(shownH);
  }
  *rx = static_cast<int32_t>(static_cast<float>(wx - ox) * f);
  *ry = static_cast<int32_t>(static_cast<float>(wy - oy) * g);
}

int32_t Window_ViewAtPoint(int32_t wx, int32_t wy) {
  const CRoom* room = Room_Current();
  if (!AnyMappingRecord(room)) return -1;
  for (int32_t n = kRoomSlotCount - 1; n >= 0; --n) {
    if (MappingRecord(room, n) == nullptr) continue;
    int32_t rx = 0, ry = 0;
    if (ConvertAndTest(n, wx, wy, &rx, &ry)) return n;
  }
  return -1;
}

void Window_ViewRoomToWindow(int32_t n, float rx, float ry, int32_t* wx, int32_t* wy) {
  *wx = static_cast<int32_t>(std::nearbyint(rx));
  *wy = static_cast<int32_t>(std::nearbyint(ry));
  if (!ValidIndex(n)) return;
  const WindowViewRecord& r = g_views.records[n];
  if (!r.active || r.viewWidth == 0.0f || r.viewHeight == 0.0f) return;
  if (NewerBehaviour()) {
    Matrix44 v;
    if (!CameraMatrix(r.cameraId, false, &v)) return;
    const float w = v.At(0, 3) * rx + v.At(1, 3) * ry + v.At(3, 3);
    if (w == 0.0f) return;
    const float x = (v.At(0, 0) * rx + v.At(1, 0) * ry + v.At(3, 0)) / w;
    const float y = (v.At(0, 1) * rx + v.At(1, 1) * ry + v.At(3, 1)) / w;
    *wx = static_cast<int32_t>((x * 0.5f + 0.5f) * r.portWidth + r.portX);
    *wy = static_cast<int32_t>((y * 0.5f + 0.5f) * r.portHeight + r.portY);
    return;
  }
  const float dx = (rx - r.viewX) * r.portWidth / r.viewWidth;
  const float dy = (ry - r.viewY) * r.portHeight / r.viewHeight;
  if (std::fabs(r.angle) < 0.01f) {
    *wx = static_cast<int32_t>(std::nearbyint(r.portX + dx));
    *wy = static_cast<int32_t>(std::nearbyint(r.portY + dy));
    return;
  }
  const double t = static_cast<double>(r.angle) * kPi / 180.0;
  const double hx = dx - r.portWidth / 2.0;
  const double hy = dy - r.portHeight / 2.0;
  *wx = static_cast<int32_t>(
      std::nearbyint(std::cos(t) * hx + std::sin(t) * hy + r.portX + r.portWidth / 2.0));
  *wy = static_cast<int32_t>(
      std::nearbyint(r.portY + r.portHeight / 2.0 - std::sin(t) * hx + std::cos(t) * hy));
}

void WindowViews_InstallHooks() {
  g_WindowMouseMapping.mouseToRoom = MouseToRoomHook;
  g_WindowMouseMapping.viewMouseToRoom = Window_ViewMouseToRoom;
  g_DrawHooks.viewRoomToWindow = ViewRoomToWindowHook;
  g_DrawHooks.appSurfaceRect = AppSurfaceRectHook;
}
