// Runner start-up and shut-down: the options the command line and options.ini set, the run state
// that every pass of the restart loop starts from, and the fixed sequences that turn a parsed
// command line into a running game (RunnerEarlyInit, RunnerInit, PrepareGame, Run_Start) and back
// (RunnerFinish, RunnerShutdown, RunnerRestartArgs, Run_FreeGlobals).
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct RunnerStartupFlags {
  // ---- From the command line ----
  std::string gamePath;              // "-game" (or the default data.win); empty: none chosen yet
  bool gamePathFromCommandLine = false;  // "-game" was given in this pass
  std::string exitGamePath;          // "-exit": the game started after this one ends
  std::string dir;                   // "-dir": stored, not used
  bool crashHandling = false;        // "-minidump", "-fullminidump", "-headless"
  bool fullDump = false;             // "-fullminidump"
  std::string dumpDirectory;         // "-minidumpdir"
  bool headless = false;             // "-headless"
  bool noSplash = false;             // "-headless"
  bool noFileDialog = false;         // "-headless"
  bool errorsHiddenHeadless = false; // "-headless"
  bool collectionEnabled = true;     // cleared by "-headless": no automatic collector steps
  bool instructionTrace = false;     // "-vmtrace"
  bool newInterpreter = true;        // cleared by "-oldexec"
  bool errorDialog = true;           // cleared by "-noerrors"
  bool noAudio = false;              // "-noaudio"
  bool inAWindow = false;            // "-inawindow": full screen is never taken from the game
  bool record = false;               // "-record"
  bool playback = false;             // "-playback"
  std::string inputFile;             // the file of "-record" / "-playback"
  bool outputDebugString = false;    // "-outputdebugstring"
  std::string qbdebugPath;           // "-qbdebugpath": stored, not used
  bool storePlatform = false;        // "-steam" (or GEN8 information flag 0x1000)
  bool softwareSwitch = false;       // "-software": stored, not used
  bool intelSwitch = false;          // "-intel": stored, not used
  bool intelSwitch2 = false;
  bool networkDebug = false;         // "-networkdebug"
  bool vanillaGfx = false;           // "-vanillaGFX": stored, not used
  bool compressTextures = false;     // "-compresstextures": stored, not used
  bool noDirectInput = false;        // "-nodirectinput"
  bool runTest = false;              // "-runTest": stored, not used
  bool externalCallsOff = false;     // "-ext"
  std::string profileDumpFile;       // "-profiledump" file and period
  int32_t profileDumpSeconds = 0;
  bool multiVbSwitch = false;        // "-multivb"
  bool noVbSwitch = false;           // "-novb"
  bool manualVsyncSwitch = false;    // "-manualvsync"
  bool sleepMarginSwitch = false;    // "-sleepmargin": options.ini's "SleepMargin" is then ignored
  // ---- Settings of options.ini (and of the matching switches) ----
  bool debug = false;                // "Debug" / "-debug"
  int32_t debugOverlayFlags = 0;     // 2 with "Debug"; 0x10 added by "-audiodebug"
  bool physicsAssertions = false;    // switched on with "Debug"
  bool trace = false;                // "Trace" / "-trace"
  bool useNewDebugger = false;       // "NewDebugger"
  std::string debugHost;             // "debugIP"
  int32_t debugPort = 6502;
  int32_t vertexBufferMethod = 1;    // 0 single buffer, 1 default, 2 one per frame in the ring
  bool manualVsync = false;          // "AlternateSyncMethod"
  int32_t orientation[4] = {};       // landscape, landscape flipped, portrait, portrait flipped
};
extern RunnerStartupFlags g_RunnerFlags;

// The run state every pass starts from (Run_InitCaptions resets it, with the score, captions,
// current view, cursor sprite and application surface their owners keep).
struct RunnerRunState {
  int32_t transitionKind = 0;
  bool drawEventsEnabled = true;
  int64_t framesDrawn = 0;
};
// The marker of an application surface that does not exist yet.
constexpr int32_t kApplicationSurfaceUnset = static_cast<int32_t>(0xFEEEDEADu);
extern RunnerRunState g_RunState;

// Set by Run_Start when the game must wait for a debugger connection before it runs frames.
extern bool g_WaitingForDebugger;
// The restart flag of the restart loop: set by RunnerRestartArgs, cleared at each pass.
extern bool g_RestartRequested;
// The command line of the current pass (UTF-8); RunnerRestartArgs replaces it.
extern std::string g_CommandLine;

// ---- Start-up ----
// Fills every layer's hooks tables, bottom to top (host, script, world, room, network, then the
// game's own entries): the calls lower layers make into higher ones. First thing of start-up.
void Runner_InstallHooks();
// Module globals, in a fixed order. False ends the process at once (exit code 0).
bool RunnerEarlyInit();
// Resets the captions and the run state.
void Run_InitCaptions();
// The numbered start-up steps: load the game, register the built-ins, window, interpreter,
// debugger server, chunk pass, preparation and the first room. Stops at the first failed step,
// leaving the running flag clear.
void RunnerInit();
// Prepares every module for the first frame; false (after a message box naming the step) when one
// fails.
bool PrepareGame();
// The last start-up step: starts the game when it is not running yet and sets up the frame timing.
void Run_Start();
// Registers every built-in function group, in a fixed order; called from the header pass.
void RegisterAllBuiltins();

// ---- Shut-down ----
void RunnerFinish();
// Frees every module in a fixed order.
void RunnerShutdown();
// With an exit game given ("-exit"): replaces the command line by '-game "<path>"' and sets the
// restart flag.
void RunnerRestartArgs();
// Frees what the pass kept globally so that the next pass starts as at process start.
void Run_FreeGlobals();

// Runs one start-up, loop or shut-down sequence; a script exception escaping it goes to the
// uncaught-exception handler.
void Runner_Guarded(void (*sequence)());

// printf to standard output.
void Print_Stdout(const char* format, ...) __attribute__((format(printf, 1, 2)));
