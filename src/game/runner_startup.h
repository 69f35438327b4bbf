// Start-up switches and settings that the loader reads and writes, held here until the command
// line and runner start-up module exists: that module parses the switches into this record and
// owns the built-in registration order.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>

struct RunnerStartupFlags {
  // From the command line.
  std::string gamePath;            // "-game"; empty: none chosen yet
  bool headless = false;           // "-headless"
  bool inAWindow = false;          // "-inawindow": full screen is never taken from the game
  bool multiVbSwitch = false;      // "-multivb"
  bool noVbSwitch = false;         // "-novb"
  bool manualVsyncSwitch = false;  // "-manualvsync"
  bool sleepMarginSwitch = false;  // "-sleepmargin"
  // Settings of options.ini (and of the matching switches).
  bool debug = false;              // "Debug" / "-debug"
  int32_t debugOverlayFlags = 0;   // 2 with "Debug"
  bool physicsAssertions = false;  // switched on with "Debug"
  bool trace = false;              // "Trace" / "-trace"
  bool useNewDebugger = false;     // "NewDebugger"
  std::string debugHost;           // "debugIP"
  int32_t debugPort = 6502;
  int32_t vertexBufferMethod = 1;  // 0 single buffer, 1 default, 2 one per frame in the ring
  bool manualVsync = false;        // "AlternateSyncMethod"
  int32_t orientation[4] = {};     // landscape, landscape flipped, portrait, portrait flipped
};
extern RunnerStartupFlags g_RunnerFlags;

// Registers the built-in variables and every built-in function group that exists, once per header
// pass: the tables are cleared first, so a second header pass (a restart) gives the same ids.
void RegisterAllBuiltins();
