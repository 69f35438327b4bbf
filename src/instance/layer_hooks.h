// What the instance subsystem asks of the current room's layers, for the `layer` variable: the
// room layer fills the table at start-up (Room_InstallHooks); a null entry answers as a game
// without a current room: no layer exists and nothing is moved. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

struct WorldLayerHooks {
  // Whether the current room has a layer with id 'layerId'; '*dynamic' tells whether the runner
  // made it for one depth.
  bool (*currentRoomHasLayer)(int32_t layerId, bool* dynamic) = nullptr;
  // Takes the instance off its layer in the current room (Layer_RemoveInstance).
  void (*removeInstanceFromLayer)(CInstance* instance) = nullptr;
  // Puts the instance on layer 'layerId' of the current room (Layer_AddInstance); nothing when
  // the room has no such layer.
  void (*addInstanceToLayer)(CInstance* instance, int32_t layerId) = nullptr;
};
extern WorldLayerHooks g_WorldLayerHooks;
