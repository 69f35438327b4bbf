// What the drawing subsystem asks of the layers above it (the instances, the rooms and their
// cameras, the game loop, the path table, the data structures), through one table that the layers
// above fill at start-up. A null entry answers the default given.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

struct DrawHooks {
  // True when an active camera exists and its view or projection is not a plain 2-D one (false
  // when null: no camera is active).
  bool (*activeCameraIs3D)() = nullptr;
  // Sets the game's draw-events switch (whether rooms are drawn and frames presented); nothing
  // when null.
  void (*setDrawEventsEnabled)(bool on) = nullptr;
  // Path 'path' at fraction t (0..1): its point and total length. False when the index names no
  // path (always false when null: no path exists).
  bool (*pathPosition)(int32_t path, float t, float* x, float* y, float* length) = nullptr;
  // Whether path 'path' is closed: its strip gets one vertex more (null: every path is open).
  bool (*pathClosed)(int32_t path) = nullptr;

  // ---- Surface targets and the cameras of the view being drawn ----
  // When a camera is active: its view x, y, width, height and angle in 'view' and its view and
  // projection matrices, and true. False when null: no camera is active, so setting a surface
  // target saves and sets the graphics view area instead.
  bool (*cameraSave)(float view[5], float viewMatrix[16], float projMatrix[16]) = nullptr;
  // Sets the default camera to the view (x, y, width, height, angle) and makes it active. When
  // null the graphics view area is set instead.
  void (*cameraSetupDefaultView)(float x, float y, float width, float height,
                                 float angle) = nullptr;
  // Gives the active camera the saved view rectangle, and its saved matrices when they are not
  // null, and applies it. When null the graphics view area is set from the rectangle instead.
  void (*cameraRestore)(const float view[5], const float* viewMatrix,
                        const float* projMatrix) = nullptr;
  // True while the room draw's GUI pass runs (false when null).
  bool (*inGuiPass)() = nullptr;
  // Sets the window projection again at the end of a GUI-pass target (nothing when null).
  void (*setWindowProjection)() = nullptr;

  // ---- The window and the room ----
  // The window rectangle the application surface is shown in (the whole client area when null).
  void (*appSurfaceRect)(int32_t* x, int32_t* y, int32_t* width, int32_t* height) = nullptr;
  // Turns a room position into a window position for the view being drawn (unchanged when null).
  void (*viewRoomToWindow)(int32_t* x, int32_t* y) = nullptr;
  // The current room's size and true; false when there is no room (false when null).
  bool (*roomSize)(int32_t* width, int32_t* height) = nullptr;

  // The scripts' ds_map service, for moving the GPU state through a map. Callers hold the data
  // structures' lock (taken and released through the first two; nothing when null) around the
  // other three.
  void (*dsLock)() = nullptr;
  void (*dsUnlock)() = nullptr;
  // A new empty map; its index (-1 when null: no map can be made).
  int32_t (*dsMapCreate)() = nullptr;
  // Adds the real 'value' under the text 'key' to map 'map' (nothing when null).
  void (*dsMapAddReal)(int32_t map, const char* key, double value) = nullptr;
  // Calls 'visit' with each key and value of map 'map' in the map's own order; false when no map
  // has that index (false when null: no map exists). 'visit' must not change the map.
  bool (*dsMapVisit)(int32_t map, void (*visit)(void* context, const RValue& key,
                                                const RValue& value),
                     void* context) = nullptr;

  // ---- The game ----
  // True when the data file header asks for the newer behaviour (false when null).
  bool (*newBehaviour)() = nullptr;
  // The number of the current frame, which the glyph caches stamp their cells with (0 when null).
  int32_t (*frameNumber)() = nullptr;

  // ---- Instances ----
  // The instance's image index, rescaled when its sprite's frame count changed (null: the
  // instance's stored image index).
  float (*instanceImageIndex)(const CInstance* instance) = nullptr;
};

extern DrawHooks g_DrawHooks;
