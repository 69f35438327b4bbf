// Setting cameras to plain rectangles, through a cache of the six matrices of recently used 2-D
// rectangles. A hit costs five float comparisons per entry and a copy; a miss builds and inverts
// the matrices once and takes the free entry or the one used longest ago.
#include "room/view_cache.h"

#include <algorithm>
#include <cmath>

#include "room/camera_internal.h"

ViewRectCache g_ViewRectCache;

namespace {

constexpr int32_t kFreeEntry = -1;  // the stamp of an entry never used

// Whether two key values are within the cache's tolerance: the difference is taken in single
// precision, then compared in double.
bool Near(float a, float b) {
  const float d = a - b;
  return std::fabs(static_cast<double>(d)) <= kViewCacheTolerance;
}

bool Matches(const CCamera& e, float x, float y, float w, float h, float angle) {
  return e.target != kFreeEntry && Near(h, e.viewHeight) && Near(w, e.viewWidth) &&
         Near(x, e.viewX) && Near(y, e.viewY) && Near(angle, e.viewAngle);
}

// Copies the six matrices and the five key values, nothing else.
void CopyView(CCamera* to, const CCamera& from) {
  to->projMat = from.projMat;
  to->viewMat = from.viewMat;
  to->viewProjMat = from.viewProjMat;
  to->invProjMat = from.invProjMat;
  to->invViewMat = from.invViewMat;
  to->invViewProjMat = from.invViewProjMat;
  to->viewX = from.viewX;
  to->viewY = from.viewY;
  to->viewWidth = from.viewWidth;
  to->viewHeight = from.viewHeight;
  to->viewAngle = from.viewAngle;
}

// The first free entry, else the one with the oldest stamp (the lowest index among equals).
CCamera* EntryToReplace() {
  CCamera* oldest = nullptr;
  for (CCamera& e : g_ViewRectCache.entries) {
    if (e.target == kFreeEntry) return &e;
    if (oldest == nullptr || e.target < oldest->target) oldest = &e;
  }
  return oldest;
}

// A perspective camera is rebuilt for the rectangle every time; its own rectangle stays.
void SetPerspectiveViewRect(float x, float y, float w, float h, float angle, CCamera* camera) {
  const float cx = x + w / 2.0f;
  const float cy = y + h / 2.0f;
  camera->SetViewMat(Camera_LookAtCentre(cx, cy, -w, angle));
  camera->SetProjMat(Camera_PerspectiveFor(w, h));
  camera->Apply();
  Camera_SetGraphicsViewArea(x, y, w, h, angle);
}

}  // namespace

void Camera_SetViewRect(float x, float y, float width, float height, float angle, CCamera* camera) {
  if (camera == nullptr) return;
  if (!camera->Is2D()) {
    SetPerspectiveViewRect(x, y, width, height, angle, camera);
    return;
  }
  ViewRectCache& cache = g_ViewRectCache;
  for (CCamera& e : cache.entries) {
    if (!Matches(e, x, y, width, height, angle)) continue;
    e.target = cache.frameCounter;
    CopyView(camera, e);
    camera->Apply();
    return;
  }
  camera->viewX = x;
  camera->viewY = y;
  camera->viewWidth = width;
  camera->viewHeight = height;
  camera->viewAngle = angle;
  camera->BuildOrthoMatrices(x + width * 0.5f, y + height * 0.5f);
  camera->Apply();
  CCamera* entry = EntryToReplace();
  entry->target = cache.frameCounter;
  CopyView(entry, *camera);
}

void Camera_SetupDefaultView(float x, float y, float width, float height, float angle) {
  const int32_t id = g_CameraManager.defaultCameraId;
  Camera_SetViewRect(x, y, width, height, angle, Camera_Get(id));
  Camera_SetActive(id);
}

void ViewCache_FrameEnd() { ++g_ViewRectCache.frameCounter; }

void ViewCache_Reset() {
  for (CCamera& e : g_ViewRectCache.entries) Camera_InitDefaults(&e);
  g_ViewRectCache.frameCounter = 0;
}

// ---- The surface target stack ----

bool Camera_SaveActive(float view[5], float viewMatrix[16], float projMatrix[16]) {
  const CCamera* c = Camera_GetActive();
  if (c == nullptr) return false;
  view[0] = c->viewX;
  view[1] = c->viewY;
  view[2] = c->viewWidth;
  view[3] = c->viewHeight;
  view[4] = c->viewAngle;
  std::copy(std::begin(c->viewMat.m), std::end(c->viewMat.m), viewMatrix);
  std::copy(std::begin(c->projMat.m), std::end(c->projMat.m), projMatrix);
  return true;
}

void Camera_RestoreActive(const float view[5], const float* viewMatrix, const float* projMatrix) {
  CCamera* c = Camera_GetActive();
  Camera_SetViewRect(view[0], view[1], view[2], view[3], view[4], c);
  if (c == nullptr || viewMatrix == nullptr || projMatrix == nullptr) return;
  Matrix44 m;
  std::copy(viewMatrix, viewMatrix + 16, m.m);
  c->SetViewMat(m);
  std::copy(projMatrix, projMatrix + 16, m.m);
  c->SetProjMat(m);
  c->Apply();
}
