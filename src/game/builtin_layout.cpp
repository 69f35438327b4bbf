// The groups of the built-in table, in registration order, each with its console label.
#include "game/builtin_names.h"

// Builds the list that fixes the order of the whole built-in table: each group names its routines,
// and each routine points at one of the BuiltinNames_* row lists. RegisterAllBuiltins walks it
// front to back and registers row after row, so moving a group, a routine or a row changes the ids
// of what follows. The arrays are function-local statics, filled on the first call, so the
// returned span and the spans nested in it stay valid afterwards.
std::span<const BuiltinLayoutGroup> BuiltinLayout_Groups() {
  static const BuiltinLayoutRoutine kGroup0[] = {
      {"camera", BuiltinNames_Camera()},
  };
  static const BuiltinLayoutRoutine kGroup2[] = {
      {"game", BuiltinNames_Game()},
  };
  static const BuiltinLayoutRoutine kGroup3[] = {
      {"math", BuiltinNames_Math()},
  };
  static const BuiltinLayoutRoutine kGroup4[] = {
      {"graphics", BuiltinNames_Graphics()},
  };
  static const BuiltinLayoutRoutine kGroup6[] = {
      {"file", BuiltinNames_File()},
  };
  static const BuiltinLayoutRoutine kGroup7[] = {
      {"resource", BuiltinNames_Resource()},
  };
  // Order inside a group counts too: the interaction rows are all registered before the first
  // gesture row.
  static const BuiltinLayoutRoutine kGroup8[] = {
      {"interaction", BuiltinNames_Interaction()},
      {"gesture", BuiltinNames_Gesture()},
  };
  static const BuiltinLayoutRoutine kGroup9[] = {
      {"matrix", BuiltinNames_Matrix()},
  };
  static const BuiltinLayoutRoutine kGroup10[] = {
      {"particle", BuiltinNames_Particle()},
  };
  static const BuiltinLayoutRoutine kGroup11[] = {
      {"misc", BuiltinNames_Misc()},
  };
  static const BuiltinLayoutRoutine kGroup12[] = {
      {"time_source", BuiltinNames_TimeSource()},
  };
  static const BuiltinLayoutRoutine kGroup13[] = {
      {"ds", BuiltinNames_Ds()},
  };
  static const BuiltinLayoutRoutine kGroup14[] = {
      {"audio", BuiltinNames_Audio()},
  };
  static const BuiltinLayoutRoutine kGroup15[] = {
      {"physics", BuiltinNames_Physics()},
  };
  static const BuiltinLayoutRoutine kGroup16[] = {
      {"gamepad", BuiltinNames_Gamepad()},
  };
  static const BuiltinLayoutRoutine kGroup17[] = {
      {"buffer", BuiltinNames_Buffer()},
      {"vertex_buffer", BuiltinNames_VertexBuffer()},
  };
  static const BuiltinLayoutRoutine kGroup18[] = {
      {"network", BuiltinNames_Network()},
  };
  static const BuiltinLayoutRoutine kGroup19[] = {
      {"shader", BuiltinNames_Shader()},
      {"vertex_format", BuiltinNames_VertexFormat()},
  };
  static const BuiltinLayoutRoutine kGroup20[] = {
      {"platform", BuiltinNames_Platform()},
      {"vm_internal", BuiltinNames_VmInternal()},
      {"win8", BuiltinNames_Win8()},
      {"layer", BuiltinNames_Layer()},
  };
  static const BuiltinLayoutRoutine kGroup21[] = {
      {"rollback", BuiltinNames_Rollback()},
  };
  // A group's position here is the number in its array's name, so "Buffers.." at index 17 uses
  // kGroup17. Indexes 1 and 5 have no array because those groups hold no routines; they still
  // print their label and get a state entry of 0 and 0. The null label of the first group prints
  // nothing and is recorded as an empty string.
  static const BuiltinLayoutGroup kGroups[] = {
      {nullptr, kGroup0},
      {"HighScore..", {}},
      {"Game..", kGroup2},
      {"Math..", kGroup3},
      {"Graphic..", kGroup4},
      {"Action..", {}},
      {"File..", kGroup6},
      {"Resource..", kGroup7},
      {"Interaction..", kGroup8},
      {"3D..", kGroup9},
      {"Particle..", kGroup10},
      {"Misc..", kGroup11},
      {"Time..", kGroup12},
      {"DS..", kGroup13},
      {"Sound..", kGroup14},
      {"Physics..", kGroup15},
      {"Gamepad..", kGroup16},
      {"Buffers..", kGroup17},
      {"Networking..", kGroup18},
      {"Shaders..", kGroup19},
      {"Quibo..", kGroup20},
      {"Multiplayer..", kGroup21},
  };
  return kGroups;
}
