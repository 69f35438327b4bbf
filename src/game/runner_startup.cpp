// Runner start-up: early initialisation, the numbered start-up steps, game preparation and the
// start of the first frame.
#include "game/runner_startup.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <tuple>
#include <utility>

#include "audio/alu_debug.h"
#include "audio/audio_buffer_sound.h"
#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "audio/audio_sync_group.h"
#include "audio/audio_tick.h"
#include "audio/audio_voice.h"
#include "audio/video_player.h"
#include "data/async_request_list.h"
#include "data/buffer_table.h"
#include "data/ds_builtins.h"
#include "data/ds_handles.h"
#include "data/ds_map.h"
#include "data/json_value.h"
#include "draw/cull_rect.h"
#include "draw/particle_system.h"
#include "draw/particle_types.h"
#include "game/particle_effects.h"
#include "room/particle_layers.h"
#include "draw/debug_overlay.h"
#include "draw/draw_hooks.h"
#include "draw/draw_primitives.h"
#include "draw/gpu_builtins.h"
#include "draw/gpu_state.h"
#include "draw/graphics_frame.h"
#include "draw/surfaces.h"
#include "instance/score_variables.h"
#include "platform/file_io.h"
#include "platform/high_score_table.h"
#include "game/data_file.h"
#include "game/game_flow_builtins.h"
#include "game/game_variables.h"
#include "game/main_loop.h"
#include "game/misc_builtins.h"
#include "game/options.h"
#include "game/run_flow.h"
#include "game/runner_builtins.h"
#include "game/runner_debug_server.h"
#include "game/splash_screen.h"
#include "game/graphics_builtins.h"
#include "host/dialog.h"
#include "host/host_hooks.h"
#include "host/io_state.h"
#include "host/message_pump.h"
#include "host/platform_init.h"
#include "host/process_state.h"
#include "host/window.h"
#include "input/gamepad.h"
#include "input/input_hooks.h"
#include "input/input_record.h"
#include "input/io_main.h"
#include "input/platform_hooks.h"
#include "instance/event_dispatch.h"
#include "instance/instance_sprite.h"
#include "instance/instance_variables.h"
#include "instance/object_builtins.h"
#include "instance/object_types.h"
#include "instance/path.h"
#include "instance/timelines.h"
#include "instance/world_hooks.h"
#include "net/debug_console.h"
#include "platform/console.h"
#include "render/render_hooks.h"
#include "room/camera.h"
#include "room/room.h"
#include "room/room_list.h"
#include "room/view_cache.h"
#include "sprite/image_decode.h"
#include "sprite/program_images.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_builtins.h"
#include "platform/file_system.h"
#include "platform/hash.h"
#include "platform/memory_manager.h"
#include "platform/program_paths.h"
#include "platform/sandbox.h"
#include "platform/save_directory.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "room/background.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/room_list.h"
#include "room/room_variables.h"
#include "room/window_views.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_thread.h"
#include "value/internal_builtins.h"
#include "vm/breakpoints.h"
#include "vm/environment_variables.h"
#include "vm/interpreter.h"
#include "vm/builtins.h"
#include "vm/language_builtins.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/scripts.h"
#include "vm/time_source.h"

RunnerStartupFlags g_RunnerFlags;
RunnerRunState g_RunState;
bool g_WaitingForDebugger = false;
bool g_RestartRequested = false;
std::string g_CommandLine;

namespace {

// The memory manager's failure report becomes a run-time error.
void MemoryFailure(const char* message, bool /*fatal*/) { ReportError("%s", message); }

// Graphics start-up: the renderer on the main window. Without a window, or without a usable
// device (the reporter says why), the run goes on without one.
bool InitGraphics() {
  g_pDebugConsole->Output("GR_D3D_Init()\n");
  if (g_MainWindow != nullptr) {
    Graphics_Init(g_MainWindow, g_GameFile.header.windowWidth, g_GameFile.header.windowHeight,
                  g_GameFile.header.infoFlags);
  } else {
    g_VBlankWaitFailed = true;  // nothing is presented: the frame loop paces by sleeping
  }
  g_pDebugConsole->Output("Background_InitTextures()\n");
  Background_InitTextures();
  g_pDebugConsole->Output("Sprite_InitTextures()\n");
  Sprite_InitTextures();
  return true;
}

// Debugger server start: only for a debug build (GEN8 byte 0 clear).
void StartDebugServer() {
  RunnerStartupFlags& f = g_RunnerFlags;
  if (!f.debug) f.useNewDebugger = true;
  if (!(f.useNewDebugger || g_GameFile.header.newBehaviour) || DebugServer_Exists()) return;
  g_pOutputConsole->Output("Start debug server2\n");
  const int32_t port = f.debugHost.empty() ? g_GameFile.header.debuggerPort : f.debugPort;
  if (DebugServer_Start(port)) {
    g_ConsoleOutput.debuggerForwarding = !g_GameFile.header.newBehaviour;
    g_WaitingForDebugger = true;
  } else {
    g_pOutputConsole->Output("[DbgServer]Failed\n");
  }
}

// A game that could not be loaded never starts: the runner shuts down and the process ends with
// exit code 1, never 0 as if the game had run.
void FailStart() {
  g_pRuntimeConsole->Output("Failed to load the game\n");
  g_ExitCode = 1;
}

// The save directory follows the game's project name, known after the header pass; the
// save-directory module also hands it to the crash reports through the platform hooks.
void SetSaveDirectory() {
  const GameFileHeader& h = g_GameFile.header;
  SaveDirectory_SetProject(h.projectName.c_str(), h.infoFlags);
  Sandbox_SetSaveDirectory(GetSaveDirectory().c_str());
}

}  // namespace

void Runner_Guarded(void (*sequence)()) {
  try {
    sequence();
  } catch (QBKXLException& e) {
    HandleUncaughtException(&e.value);
  }
}

void Print_Stdout(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::vprintf(format, args);
  va_end(args);
  std::fflush(stdout);
}

void Run_InitCaptions() {
  RunnerRunState& s = g_RunState;
  s = RunnerRunState{};
  Score_Reset();
  Room_CurrentView = 0;
  g_CursorSprite = -1;
  Graphics_ApplicationSurface = kApplicationSurfaceUnset;
  g_RunningFlag = false;
  GameStateRequest = -1;  // a request left by the previous game of a restart must not apply
  g_DebuggerPause = false;
  g_QuitRequested = false;
  g_InitialWindowWidth = -1;
  g_InitialWindowHeight = -1;
}

namespace {
// What the renderer asks of the layers above it that exist so far: the GPU state block, the cull
// rectangle, the game header's behaviour flag, the run-time errors, plain or in a script
// shader's compile context, and the frame loop's target rate and deferred frees for pacing.
void InstallRenderHooks() {
  g_RenderHooks.gpuStateFlush = GPUState_Flush;
  g_RenderHooks.gpuStateAnyDirty = GPUState_AnyDirty;
  g_RenderHooks.invalidateCullRect = Graphics_InvalidateCullRect;
  g_RenderHooks.newerBehaviour = [] { return g_GameFile.header.newBehaviour; };
  g_RenderHooks.reportError = [](const char* text) { ReportErrorText(text); };
  g_RenderHooks.textureBlobInfo = TextureBlob_Info;
  g_RenderHooks.textureBlobDecode = TextureBlob_Decode;
  g_RenderHooks.targetFrameRate = [] { return g_TargetFrameRate; };
  g_RenderHooks.deferredFree = Run_DeferredFree;
  g_RenderHooks.setRenderSize = Graphics_SetRenderSize;
  g_RenderHooks.textureGroupName = Texture_GroupNameOf;
  g_DrawHooks.setDrawEventsEnabled = [](bool on) { g_RunState.drawEventsEnabled = on; };
  g_DrawHooks.pathPosition = [](int32_t index, float t, float* x, float* y, float* length) {
    const CPath* path = Path_Get(index);
    if (path == nullptr) return false;
    const PathPoint p = path->GetPosition(t);
    *x = p.x;
    *y = p.y;
    *length = path->GetLength();
    return true;
  };
  g_DrawHooks.pathClosed = [](int32_t index) {
    const CPath* path = Path_Get(index);
    return path != nullptr && path->GetClosed();
  };
  g_RenderHooks.surfaceReleaseAllTextures = Surface_ReleaseAllTextures;
  g_RenderHooks.reportShaderError = [](const char* name, int32_t stage, const char* text) {
    g_ErrorEventContext.eventKind = kErrorEventShader;
    g_ErrorEventContext.shaderName = name;
    g_ErrorEventContext.fragmentStage = stage == 1;
    g_CurrentEventType = -1;  // no event is running
    g_CurrentEventObject = -1;
    ReportErrorText(text);
  };
}

// What drawing asks of the layers above it: the scripts' maps, for moving the GPU state through a
// ds_map; the instances' image indices and the current room, for sprite drawing.
void InstallDrawHooks() {
  g_DrawHooks.instanceImageIndex = CInstance_GetImageIndex;
  g_DrawHooks.newBehaviour = [] { return g_GameFile.header.newBehaviour; };
  g_DrawHooks.frameNumber = [] { return static_cast<int32_t>(g_FrameCounter); };
  g_DrawHooks.roomSize = [](int32_t* width, int32_t* height) {
    const CRoom* room = Room_Current();
    if (room == nullptr) return false;
    *width = room->width;
    *height = room->height;
    return true;
  };
  g_DrawHooks.dsLock = DsMutex_Lock;
  g_DrawHooks.dsUnlock = DsMutex_Unlock;
  g_DrawHooks.dsMapCreate = [] { return DsMap_CreateWithPairs(0); };
  g_DrawHooks.dsMapAddReal = [](int32_t map, const char* key, double value) {
    DsMap_AddReal(map, key, value);
  };
  g_DrawHooks.dsMapVisit = [](int32_t map, void (*visit)(void*, const RValue&, const RValue&),
                              void* context) {
    const CDS_Map* found = DsMap_Get(map);
    if (found == nullptr) return false;
    found->ForEachEntry([&](const DsMapEntry& e) { visit(context, e.key, e.value); });
    return true;
  };
}

// What drawing asks of the cameras: the surface target stack saves, sets and restores the
// active camera, and sprite drawing asks whether it is 3-D. The view cache's frame number moves
// on at each frame's end, where the frame-rate overlay counts frames.
void InstallCameraHooks() {
  g_DrawHooks.activeCameraIs3D = Camera_ActiveIs3D;
  g_DrawHooks.cameraSave = Camera_SaveActive;
  g_DrawHooks.cameraSetupDefaultView = Camera_SetupDefaultView;
  g_DrawHooks.cameraRestore = Camera_RestoreActive;
  g_RenderHooks.overlayDrawFps = [] {
    Overlay_DrawFps();
    ViewCache_FrameEnd();
  };
}

// The debug overlay: its switches from the command line and options.ini, the pointer mapped
// into the room (or view 0's port) and the game's name and version for the about panel. The
// mouse-button release it reacts to comes from the input state once that records releases.
void InstallOverlayHooks() {
  g_RenderHooks.overlayInit = [] {
    Overlay_Flags = static_cast<uint32_t>(g_RunnerFlags.debugOverlayFlags);
    Overlay_Init();
  };
  g_RenderHooks.overlayFini = Overlay_Fini;
  g_RenderHooks.frameProfilerNewFrame = FrameProfiler_NewFrame;
  g_OverlayHooks.pointer = [](int32_t* x, int32_t* y) {
    int32_t w = 640, h = 480;
    if (const CRoom* room = Room_Current()) {
      const CView& v = room->views[0];
      const bool port = room->viewsEnabled && v.visible;
      w = port ? v.portWidth : room->width;
      h = port ? v.portHeight : room->height;
    }
    int32_t dw = 0, dh = 0;
    Graphics_GetRenderSize(&dw, &dh);
    *x = dw > 0 ? static_cast<int32_t>(int64_t{Window_GetMouseX()} * w / dw) : 0;
    *y = dh > 0 ? static_cast<int32_t>(int64_t{Window_GetMouseY()} * h / dh) : 0;
  };
  g_OverlayHooks.gameInfo = [](const char** name, int32_t* major, int32_t* minor) {
    if (!g_GameFile.headerOk) return false;
    *name = g_GameFile.header.displayName.c_str();
    *major = VersionMajor;
    *minor = VersionMinor;
    return true;
  };
  g_OverlayHooks.debuggerPaused = [] { return g_DebuggerPause; };
  g_OverlayHooks.mouseReleased = [] { return IO_MouseButtonReleased(1, 0) != 0; };
  g_OverlayHooks.audioDebugDraw = AudioDebug_Draw;
  g_OverlayHooks.syncGroupDebugDraw = Audio_SyncGroupDebugDraw;
  g_AudioDebugHooks.drawText = [](float x, float y, uint32_t outline, uint32_t colour,
                                  const char* text) {
    Overlay_DrawText(x, y, outline, colour, "%s", text);
  };
  g_AudioDebugHooks.drawRect = Overlay_DrawRect;
  g_AudioDebugHooks.textWidth = Overlay_TextWidth;
  g_AudioDebugHooks.lineHeight = [] { return Overlay_LineHeight; };
  g_AudioDebugHooks.voicePlaying = [](int32_t index) {
    const CNoise* voice = Audio_VoiceAt(index);
    return voice != nullptr && voice->playing == 1;
  };
}

// What the platform built-ins ask beside their layer: the id of the next asynchronous request,
// for the cloud built-ins' answer, the game's allowed orientations, for an orientation unlock, and
// the asynchronous event that ends an input replay.
void InstallInputHooks() {
  g_InputHooks.nextAsyncRequestId = AsyncRequestList_NextId;
  g_InputHooks.queueTypeEvent = [](const char* type, int32_t kind) {
    CreateAsyncEventRequest(DsMap_CreateWithPairs(1, "type", 0.0, type), kind);
  };
  g_InputHooks.queueGamepadEvent = [](const char* eventType, int32_t slot) {
    CreateAsyncEventRequest(DsMap_CreateWithPairs(2, "event_type", 0.0, eventType, "pad_index",
                                                  static_cast<double>(slot), nullptr),
                            kGamepadEventKind);
  };
  g_VideoHooks.queueTypeEvent = [](const char* type, int32_t kind) {
    CreateAsyncEventRequest(DsMap_CreateWithPairs(1, "type", 0.0, type), kind);
  };
  g_InputHooks.allowedOrientations = [](bool allowed[4]) {
    for (int i = 0; i < 4; ++i) allowed[i] = g_RunnerFlags.orientation[i] != 0;
  };
}
// The audio engine's maps (listener data, listener info, its events), events and overlay word.
template <size_t... I>
int32_t CreateAudioMap(const AudioMapPair* p, int32_t count, std::index_sequence<I...>) {
  return std::apply([count](auto... a) { return DsMap_CreateWithPairs(count, a...); },
                    std::tuple_cat(std::make_tuple(p[I].key, p[I].real, p[I].text)...));
}
// Buffer sounds and recorders reach the byte buffers of the data layer.
void InstallAudioBufferHooks() {
  g_AudioBufferHooks.getBuffer = [](int32_t handle, AudioByteBuffer* out) {
    IBuffer* b = BufferGet(handle);
    if (b == nullptr) return false;
    out->data = b->data;
    out->used = b->used;
    out->size = b->size;
    out->type = b->type;
    return true;
  };
  g_AudioBufferHooks.addRef = [](int32_t handle, int32_t delta) {
    IBuffer* b = BufferGet(handle);
    if (b == nullptr) return 0;
    b->refCount += delta;
    return b->refCount;
  };
  g_AudioBufferHooks.createBuffer = [](int32_t size) { return BufferCreate(size, kBufferFast, 0); };
  g_AudioBufferHooks.setUsed = [](int32_t handle, int32_t used) {
    if (IBuffer* b = BufferGet(handle)) b->used = std::clamp(used, 0, b->size);
  };
  g_AudioBufferHooks.queueEventWithBuffer = [](int32_t map, int32_t buffer, int32_t kind) {
    CreateAsyncEventRequestWithBuffer(map, buffer, kind);
  };
}
void InstallAudioEngineHooks() {
  g_AudioEventHooks.createMap = [](const AudioMapPair* pairs, int32_t count) {
    constexpr size_t kMost = 12;
    AudioMapPair padded[kMost] = {};
    count = std::min<int32_t>(count, kMost);
    for (int32_t i = 0; i < count; ++i) padded[i] = pairs[i];
    return CreateAudioMap(padded, count, std::make_index_sequence<kMost>());
  };
  g_AudioEventHooks.queueEvent = [](int32_t map, int32_t kind) {
    CreateAsyncEventRequest(map, kind);
  };
  g_AudioEventHooks.setOverlayFlags = [](int32_t flags) {
    Overlay_Flags = static_cast<uint32_t>(flags);
  };
  InstallAudioBufferHooks();
  g_AudioGroupHooks.groupHasPlayingVoice = Audio_GroupHasPlayingVoice;
  g_AudioGroupHooks.stopGroupVoices = Audio_StopGroupVoices;
}
// A finished audio group load reaches the game as the Save-Load event of "audiogroup_load".
void InstallAudioHooks() {
  g_AudioGroupHooks.queueLoadedEvent = [](int32_t groupId) {
    CreateAsyncEventRequest(DsMap_CreateWithPairs(2, "type", 0.0, "audiogroup_load", "group_id",
                                                  static_cast<double>(groupId), nullptr),
                            kAudioGroupEventKind);
  };
}
}  // namespace

void Runner_InstallHooks() {
  Host_InstallHooks();    // waits pump the window; crash reports follow the save folder
  InstallRenderHooks();   // GPU states, culling, the header's behaviour flag, renderer errors
  InstallDrawHooks();     // ds_maps for the GPU state built-ins; image indices and the room
  Script_InstallHooks();  // function objects run through the interpreter
  World_InstallHooks();   // the script core's target walks; instance release and object types
  Room_InstallHooks();    // layer destroys take their instances; the current room
  Net_InstallHooks();     // forwarded console lines reach the debugger link
  Run_InstallRoomHooks(); // rooms ask the game loop about the rollback session
  InstallCameraHooks();   // surface targets and 3-D drawing go through cameras
  InstallOverlayHooks();  // the debug overlay's switches, pointer and game line
  RoomDraw_InstallHooks(); // the GUI pass for drawing; the window maps through the views
  ParticleLayer_InstallHooks();  // particle systems on layers and in the room draw
  InstallInputHooks();    // the cloud built-ins' request id; the allowed orientations
  InstallAudioEngineHooks();  // the audio engine's maps, events, overlay switches, group voices
  InstallAudioHooks();    // the audio group load event
}

bool RunnerEarlyInit() {
  Runner_Guarded([] {
    Runner_InstallHooks();
    MemoryManager::SetFailureCallback(MemoryFailure);
    EmbeddedImage_SetTable(kProgramImageBlock, kProgramImageBlockBytes);
    Timing_Init();
    Crc32_InitTable();
    PlatformInit();
    MemoryManager::Init();
    TempDirectory_Init();
    Draw_InitCircleTable();
    Window_Init();
    Particle_Init();  // the particle tables
    Effect_Reset();
    Run_InitCaptions();
    HighScore_Clear();
    PumpMessages();
  });
  return true;
}

bool PrepareGame() {
  struct Step {
    const char* message;  // on the debug console before the step; null: none
    bool (*run)();
    const char* failure;  // shown when the step fails
  };
  static const Step kSteps[] = {
      {"Extension_Prepare() \n", [] { return true; }, "Failed to prepare extension packages."},
      {"Script_Prepare() \n", Script_Prepare, "Failed to compile the scripts."},
      {"TimeLine_Prepare() \n", TimeLine_Prepare, "Failed to compile the actions in the time lines."},
      {"Object_Prepare() \n", Object_Prepare, "Failed to compile the actions in the objects."},
      {"Room_Prepare() \n", Room_Prepare, nullptr},
      {nullptr, [] { return true; }, "Failed to prepare Sequences"},
      {nullptr, [] { Audio_PrepareSounds(); return true; }, nullptr},
  };
  // Audio starts first: the game's audio option switches the engine on, "-noaudio" off.
  g_AudioEngine.active = g_GameOptions.Get(kOptnAudioEngine);
  g_AudioEngine.noAudio = g_RunnerFlags.noAudio;
  Audio_Init();
  Run_ResetTiming();
  for (const Step& step : kSteps) {
    if (step.message != nullptr) g_pDebugConsole->Output("%s", step.message);
    if (!step.run() && step.failure != nullptr) {
      ShowMessageBox(step.failure);
      return false;
    }
  }
  g_pDebugConsole->Output("InitGraphics() \n");
  g_pDebugConsole->Output("Finished PrepareGame() \n");
  return true;
}

void Run_Start() {
  if (!g_RunningFlag) {
    g_RunningFlag = true;
    Run_StartGame();
  }
  Run_InitFrameTiming();
  PumpMessages();
  g_pOutputConsole->Output("**********************************.\n");
  g_pOutputConsole->Output("Entering main loop.\n");
  g_pOutputConsole->Output("**********************************.\n");
  g_LastFrameTime = Timing_Time();
  if (g_WaitingForDebugger) {
    g_DebuggerPause = true;
    g_pOutputConsole->Output("...Waiting for debugger to connect...\n");
  }
}

void RunnerInit() {
  Runner_Guarded([] {
    Platform_InitHook();
    tagIConsole* dbg = g_pDebugConsole;
    dbg->Output("Create Error Form\n");
    MemoryManager_CreateMutex();
    Thread_MarkMainThread();
    if (!g_RunnerFlags.gamePath.empty()) {
      Sandbox_SetGameDirectory(GetGameDirectory(g_RunnerFlags.gamePath.c_str()).c_str());
    }
    Sandbox_SetWorkingDirectory((GetCurrentDirectoryUTF8() + "/").c_str());
    RunnerLoadGame();

    dbg->Output("Get Resolution\n");
    if (!GameFile_CheckHeaderFound() || !GameFile_ReadHeader(g_GameFile.image, g_GameFile.size)) {
      FailStart();
      return;
    }
    SetSaveDirectory();
    HighScore_Load();  // the save folder is known from here on
    dbg->Output("Create Window\n");
    CreateMainWindow(g_GameFile.header.windowWidth, g_GameFile.header.windowHeight,
                     g_GameFile.header.infoFlags);
    dbg->Output("Init Graphics\n");
    if (!InitGraphics()) {
      g_ExitCode = 1;
      return;
    }
    dbg->Output("IO Init\n");
    IO_Init();
    Gamepad_CreatePads(!g_RunnerFlags.noDirectInput);
    InputRecord_Open(g_RunnerFlags.record, g_RunnerFlags.playback,
                     g_RunnerFlags.inputFile.c_str());
    dbg->Output("Process Messages\n");
    PumpMessages();
    dbg->Output("Splash!\n");
    ShowSplashScreen();
    dbg->Output("Start Frame\n");
    Graphics_BeginScene();
    dbg->Output("Part Create Textures\n");
    Particle_CreateTextures();
    dbg->Output("Debug Init Remote Interface\n");
    dbg->Output("VM Init\n");
    VM_Init();
    // Only a header that was read can ask for the debugger: its defaults never do.
    if (g_GameFile.header.headerVersion != 0 && !g_GameFile.header.debuggingDisabled) {
      StartDebugServer();
    }
    dbg->Output("Create Load Form\n");
    dbg->Output("Do The Work\n");
    std::srand(static_cast<unsigned>(std::time(nullptr)));

    if (!LoadGameData() || !GameFile_CheckRoomOrder()) {
      FailStart();
      return;
    }
    GlobalFlags_Init();
    dbg->Output("PrepareGame()\n");
    if (!PrepareGame()) {
      g_ExitCode = 1;
      return;
    }
    dbg->Output("Run_Start\n");
    Run_Start();
    // Raised whether or not the game uses the audio engine.
    Audio_PostSystemStatus();
  });
}
