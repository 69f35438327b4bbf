// What the drawing subsystem asks of the layers above it (the rooms and their cameras, the game
// loop, the path table), through one table that the layers above fill at start-up. A null entry
// answers the default given.
#pragma once

#include <cstdint>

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
};

extern DrawHooks g_DrawHooks;
