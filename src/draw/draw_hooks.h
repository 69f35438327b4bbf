// What the drawing subsystem asks of the layers above it (the rooms and their cameras, the data
// structures), through one table that the layers above fill at start-up. A null entry answers the
// default given.
#pragma once

#include <cstdint>

struct RValue;

struct DrawHooks {
  // True when an active camera exists and its view or projection is not a plain 2-D one (false
  // when null: no camera is active).
  bool (*activeCameraIs3D)() = nullptr;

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
};

extern DrawHooks g_DrawHooks;
