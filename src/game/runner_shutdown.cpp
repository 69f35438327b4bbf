// Runner shut-down: everything a pass of the restart loop made is freed in a fixed order, so the
// next pass (or the process exit) starts from nothing.
#include <cstdio>

#include "audio/audio_emitter.h"
#include "audio/audio_voice.h"
#include "audio/audio_sound_hardware.h"
#include "data/async_request_list.h"
#include "data/buffer_async.h"
#include "data/buffer_table.h"
#include "data/ds_handles.h"
#include "data/file_builtins.h"
#include "data/ini_builtins.h"
#include "draw/font_list.h"
#include "draw/particle_system.h"
#include "game/particle_effects.h"
#include "draw/gif_writer.h"
#include "draw/graphics_frame.h"
#include "draw/surfaces.h"
#include "draw/text_draw.h"
#include "game/gesture_dispatch.h"
#include "game/asset_tags.h"
#include "game/data_file.h"
#include "input/input_record.h"
#include "input/input_replay.h"
#include "game/game_variables.h"
#include "game/run_flow.h"
#include "game/runner_command_line.h"
#include "game/runner_debug_server.h"
#include "game/runner_startup.h"
#include "host/joysticks.h"
#include "host/window.h"
#include "input/gamepad.h"
#include "input/io_main.h"
#include "input/platform_hooks.h"
#include "instance/event_lists.h"
#include "instance/instance_id_map.h"
#include "instance/motion_planning.h"
#include "instance/object_types.h"
#include "instance/path.h"
#include "instance/score_variables.h"
#include "instance/timelines.h"
#include "platform/high_score_table.h"
#include "platform/save_directory.h"
#include "room/background.h"
#include "room/camera.h"
#include "room/room_list.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/property.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/scripts.h"
#include "vm/time_source.h"

void RunnerFinish() {
  Gesture_Reset();
  IO_Shutdown();
  Gamepad_Shutdown();
  Joystick_Shutdown();
  // The profile dump belongs to a subsystem that does not exist yet.
}

void RunnerShutdown() {
  Runner_Guarded([] {
    DebugServer_Stop();
    // User time sources hold callbacks and argument arrays: they go before the collector's
    // objects, so that a game started next in this process finds none of them.
    TimeSource_DestroyTree(0);
    TimeSource_DestroyTree(1);
    Platform_ShutdownHook();
    // No voice outlives the game; emitters and the listener start afresh in the next one.
    Audio_StopAll(true);
    Audio_FreeVoices();
    Audio_EmittersReset();
    HighScore_Save();
    Ini_CloseWithoutFlush();  // a file left open is not written
    InputRecord_Close();
    InputReplay_Reset();
    Audio_Shutdown();  // the mixer stops before the data file image its sounds play from goes
    // Every script container goes once, with the asynchronous event's map handle; requests
    // still waiting go first, since their maps go with the containers.
    AsyncRequestList_Clear();
    BufferAsync_Reset();  // an open group's pending loads hold their buffers
    DS_FreeAll();
    GifWriter_CloseAll();
    File_CloseAll();
    BufferTable_Clear();
    g_AsyncLoadMap = -1;
    CodeClearBuiltins();
    Room_FreeAll();
    Background_FreeAll();
  MPGrid_FreeAll();
    g_CameraManager.Clear();
    // Rooms name their creation code by slot; with the rooms gone the slots go too.
    CodeClearTable();
    InstanceIdMap_Purge();
    Run_FreeAllInstances();
    Object_FreeEventLists();
    Object_FreeAll();
    Particle_FreeAll();
    Effect_Reset();
    Sprite_FreeAll();
    Font_Shutdown();
    Text_Shutdown();
    Texture_FreeAll();
    Script_Free();
    BuiltinVariables_Free();
    TimeLine_FreeAll();
    Tags_Free();
    GameFile_Free();
    Path_FreeAll();
    Surface_FreeAll();
    Graphics_Shutdown();
    DestroyMainWindow();
    // The collector thread is never stopped: wait for its batch, then a full collection.
    if (g_GCCycle.multithreaded) {
      GC_WaitForThread();
      GC_ProcessDecRefList();
    }
    GC_Collect();
    GC_Fini();
  });
}

void RunnerRestartArgs() {
  RunnerStartupFlags& f = g_RunnerFlags;
  if (f.exitGamePath.empty()) return;
  // The first token of a command line is the program path, so it is kept in front of the
  // switch; a line of only '-game "<path>"' would lose the switch to that first token.
  const std::vector<std::string>& arguments = CommandLine_Arguments();
  const std::string program = arguments.empty() ? std::string("kestrum-runner") : arguments.front();
  g_CommandLine = "\"" + program + "\" -game \"" + f.exitGamePath + "\"";
  g_RestartRequested = true;
  f.exitGamePath.clear();
  // The next game computes its own save directory.
  SaveDirectory_Reset();
  g_GameFile.header.projectName.clear();
}

void Run_FreeGlobals() {
  Score_FreeCaptions();
  g_RunnerFlags.gamePath.clear();
  g_GameFile.header.gameId = 0;
  for (uint8_t& b : g_GameFile.header.gameIdExtra) b = 0;
  Graphics_ApplicationSurface = kApplicationSurfaceUnset;
  g_InitialWindowWidth = -1;
  g_InitialWindowHeight = -1;
  Global_Forget();
  Object_ForgetPrototypes();
  Script_ForgetMethodPrototype();
  CInstance_ForgetPrototype();
  NineSlice_ForgetPrototype();
  VariableTablesFree();
  GC_Collect();
  QBObjectBase_DrainPools();
}
