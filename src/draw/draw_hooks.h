// What the drawing subsystem asks of the layers above it (the rooms and their cameras), through
// one table that the room layer fills at start-up. A null entry answers the default given.
#pragma once

struct DrawHooks {
  // True when an active camera exists and its view or projection is not a plain 2-D one (false
  // when null: no camera is active).
  bool (*activeCameraIs3D)() = nullptr;
};

extern DrawHooks g_DrawHooks;
