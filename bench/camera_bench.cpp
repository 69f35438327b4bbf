// Cost of setting a camera to a view rectangle, as the room draw and the surface target stack do
// several times a frame: a rectangle the view cache holds (a copy of six matrices) against one it
// does not (look-at, orthographic projection, three inversions), and of looking up a view camera
// that the manager's cache holds against one found by scanning the list. Each benchmark checks
// once that the camera shows the rectangle asked for.
#include <benchmark/benchmark.h>

#include <cmath>

#include "room/camera.h"
#include "room/view_cache.h"

namespace {

bool Shows(const CCamera* c, float x, float w) {
  return std::fabs(c->viewX - x) < 1e-3f && std::fabs(c->viewWidth - w) < 1e-3f &&
         std::fabs(c->invViewMat.At(3, 0) - (x + w / 2)) < 1e-2f;
}

// The same few rectangles every call: all served by the cache.
void BM_SetViewRectCached(benchmark::State& state) {
  ViewCache_Reset();
  CCamera camera;
  Camera_SetViewRect(0, 0, 640, 480, 0, &camera);
  Camera_SetViewRect(100, 0, 320, 240, 0, &camera);
  if (!Shows(&camera, 100, 320)) state.SkipWithError("the camera does not show the rectangle");
  int i = 0;
  for (auto _ : state) {
    const float x = (i++ & 1) != 0 ? 0.0f : 100.0f;
    Camera_SetViewRect(x, 0, x == 0.0f ? 640.0f : 320.0f, 480, 0, &camera);
    benchmark::DoNotOptimize(camera.viewProjMat);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetViewRectCached);

// A new rectangle every call: every one is built and replaces the oldest entry.
void BM_SetViewRectBuilt(benchmark::State& state) {
  ViewCache_Reset();
  CCamera camera;
  Camera_SetViewRect(7, 0, 320, 240, 0, &camera);
  if (!Shows(&camera, 7, 320)) state.SkipWithError("the camera does not show the rectangle");
  float x = 0.0f;
  for (auto _ : state) {
    x += 1.0f;
    Camera_SetViewRect(x, 0, 320, 240, 0, &camera);
    benchmark::DoNotOptimize(camera.viewProjMat);
  }
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_SetViewRectBuilt);

// Looking up cameras 59 and 60 of 64 in turn, so that the last-found slot never answers: the
// manager's cache does, or without it a scan of the list.
void LookUp(benchmark::State& state, bool cached) {
  CCameraManager& m = g_CameraManager;
  for (int i = 0; i < 64; ++i) m.Add();
  if (cached) {
    m.cache[1] = m.Find(59);
    m.cache[2] = m.Find(60);
  }
  m.lastFound = -1;
  if (Camera_Get(59)->id != 59 || Camera_Get(60)->id != 60) state.SkipWithError("wrong camera");
  for (auto _ : state) {
    benchmark::DoNotOptimize(Camera_Get(59));
    benchmark::DoNotOptimize(Camera_Get(60));
  }
  state.SetItemsProcessed(2 * state.iterations());
  m.Clear();
}
void BM_CameraGetCached(benchmark::State& state) { LookUp(state, true); }
void BM_CameraGetScanned(benchmark::State& state) { LookUp(state, false); }
BENCHMARK(BM_CameraGetCached);
BENCHMARK(BM_CameraGetScanned);

}  // namespace
