// Setting a camera to a plain view rectangle (the application surface, views drawn without room
// views, surface targets, layer effects), and the small cache that spares 2-D cameras building
// and inverting their matrices for a rectangle used recently. Main thread only.
#pragma once

#include <cstdint>

#include "room/camera.h"

// Entries of the view cache: enough for the eight room views, the application surface and a few
// surface targets drawn in one frame.
constexpr int32_t kViewCacheEntries = 16;
// Two rectangles share an entry when every key value differs by at most this much.
constexpr double kViewCacheTolerance = 0.00001;

// The most recently used 2-D view rectangles, each with the six matrices built for it. In an
// entry the camera's 'target' holds the frame number at which it was last used, -1 when free.
struct ViewRectCache {
  CCamera entries[kViewCacheEntries];
  // Frames finished so far: the stamp of entries used in the current frame.
  int32_t frameCounter = 0;
};

extern ViewRectCache g_ViewRectCache;

// Sets 'camera' to the rectangle (x, y, width, height) turned 'angle' degrees and applies it.
// A 2-D camera takes its matrices from the cache when an entry matches, else builds them and
// stores them in the cache. A perspective camera is rebuilt for the rectangle every time and
// keeps its own rectangle fields. Nothing for a null camera.
void Camera_SetViewRect(float x, float y, float width, float height, float angle, CCamera* camera);
// Camera_SetViewRect with the default camera, then makes the default camera the active one
// (none when the default camera does not exist).
void Camera_SetupDefaultView(float x, float y, float width, float height, float angle);

// Ends a frame: entries used from now on carry the next frame number.
void ViewCache_FrameEnd();
// Empties every entry and sets the frame number to 0 (tests).
void ViewCache_Reset();

// ---- The surface target stack's view of the active camera ----
// When a camera is active: its view rectangle and angle, its view and projection matrices, and
// true; false when none is.
bool Camera_SaveActive(float view[5], float viewMatrix[16], float projMatrix[16]);
// Gives the active camera the saved rectangle (Camera_SetViewRect) and, when given, its saved
// matrices, and applies it.
void Camera_RestoreActive(const float view[5], const float* viewMatrix, const float* projMatrix);
