// RegisterGameBuiltins: the query, geometry, motion, motion-planning, path, lifecycle and
// activation handlers live beside the engine code they call (instance/, room/); instance_id_get
// reads the current room, so its handler sits here, over the room's getter of the instance_id
// variable.
#include "game/game_builtins.h"

#include <iterator>

#include "audio/audio_buffer_sound_builtins.h"
#include "audio/audio_builtins.h"
#include "audio/audio_sync_group_builtins.h"
#include "audio/video_builtins.h"
#include "data/buffer_async_builtins.h"
#include "data/file_builtins.h"
#include "data/stored_data_builtins.h"
#include "data/text_hash_builtins.h"
#include "data/zip_archive.h"
#include "draw/debug_overlay.h"
#include "draw/font_builtins.h"
#include "draw/truetype_builtins.h"
#include "game/video_draw_builtins.h"
#include "input/gamepad_builtins.h"
#include "input/gesture.h"
#include "input/io_builtins.h"
#include "input/replay_builtins.h"
#include "input/virtual_key.h"
#include "draw/sprite_surface_builtins.h"
#include "game/script_geometry_builtins.h"
#include "game/asset_tags.h"
#include "game/buffer_surface_builtins.h"
#include "game/dialog_builtins.h"
#include "game/gif_builtins.h"
#include "game/os_builtins.h"
#include "game/parameter_builtins.h"
#include "game/particle_effects.h"
#include "game/release_mode.h"
#include "instance/collision_query_builtins.h"
#include "instance/geometry_builtins.h"
#include "instance/motion_builtins.h"
#include "instance/motion_planning_builtins.h"
#include "instance/path_builtins.h"
#include "room/camera_builtins.h"
#include "room/instance_builtins.h"
#include "room/effects.h"
#include "room/layer_builtins.h"
#include "room/room_motion_builtins.h"
#include "room/room_variables.h"
#include "room/tilemap_builtins.h"
#include "sprite/sprite_edit_builtins.h"
#include "sprite/sprite_resource_builtins.h"
#include "sprite/texture_builtins.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// The id of the n-th instance of the current room, else noone.
void F_InstanceIdGet(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  // The index and the result go straight to the room's getter, which also settles what an index
  // without an instance gives, so the built-in and the instance_id variable answer alike. Both
  // instance arguments come with the call, but only self is passed on.
  Room_GetInstanceId(self, ArgGetInt32(argc, args, 0), &result);
}

// Holds just the handler defined here. Built-ins that live in other modules belong in those
// modules' own tables, which the calls in RegisterGameBuiltins bring in.
constexpr BuiltinDef kGameBuiltins[] = {
    {"instance_id_get", F_InstanceIdGet, 1},
};

}  // namespace

// Gathers the game layer's built-ins by calling one registration function per module. Nothing here
// finds modules by itself: a new one needs both its include and a call in this list. No call
// returns a result, so there is nothing here to test and the list runs straight through.
void RegisterGameBuiltins() {
  CollisionQuery_RegisterBuiltins();
  Geometry_RegisterBuiltins();
  MotionPlanning_RegisterBuiltins();
  Path_RegisterBuiltins();
  Instance_RegisterBuiltins();
  Motion_RegisterBuiltins();
  RoomMotion_RegisterBuiltins();
  Layer_RegisterBuiltins();
  Effect_RegisterBuiltins();
  Camera_RegisterBuiltins();
  Tilemap_RegisterBuiltins();
  ZipArchive_RegisterBuiltins();
  StoredData_RegisterBuiltins();
  TextHash_RegisterBuiltins();
  OS_RegisterBuiltins();
  File_RegisterBuiltins();
  Parameter_RegisterBuiltins();
  Gif_RegisterBuiltins();
  Overlay_RegisterBuiltins();
  Font_RegisterBuiltins();
  TrueType_RegisterBuiltins();
  IO_RegisterBuiltins();
  Gamepad_RegisterBuiltins();
  VirtualKey_RegisterBuiltins();
  Gesture_RegisterBuiltins();
  InputReplay_RegisterBuiltins();
  // Sprite built-ins come in three groups with separate registration functions: resources,
  // surfaces and editing. Leaving one call out drops only that group.
  Sprite_RegisterResourceBuiltins();
  Sprite_RegisterSurfaceBuiltins();
  Sprite_RegisterEditBuiltins();
  Texture_RegisterGroupBuiltins();
  AssetTags_RegisterBuiltins();
  BufferSurface_RegisterBuiltins();
  BufferAsync_RegisterBuiltins();
  // Hands over the table at the end of the dialog code, which covers messages, questions, text
  // input, login, file dialogs and draw_highscore.
  Dialog_RegisterBuiltins();
  RegisterParticleBuiltins();
  ReleaseMode_RegisterBuiltins();
  Audio_RegisterBuiltins();
  ScriptGeometry_RegisterBuiltins();
  // Video is registered in two parts, this call and the drawing built-ins on the next line; both
  // are needed for the full set.
  Video_RegisterBuiltins();
  VideoDraw_RegisterBuiltins();
  AudioSyncGroup_RegisterBuiltins();
  AudioBufferSound_RegisterBuiltins();
  // The count comes from the array itself, so a row added to kGameBuiltins is registered without
  // any change here.
  CodeRegisterBuiltins(kGameBuiltins, std::size(kGameBuiltins));
}
