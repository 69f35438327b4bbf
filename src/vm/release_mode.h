// The release-mode switch: the flag a game last set with kxl_release_mode and the byte of
// run-time checks that the grid accessors and the grid extreme warnings read. The switch is
// kept below the built-in groups that follow it, so each can read it without reaching up.
// Invariant: 'runTimeChecks' is 1 exactly while the checked handlers are installed.
#pragma once

#include <cstdint>

// Installs the verifying (true) or fast vertex writer, submit and freeze handlers by name.
using VertexWriterInstaller = void (*)(bool verify);

struct ReleaseModeState {
  int32_t checkedFlag = 1;    // the flag last stored: 1 checked handlers, 0 unchecked
  uint8_t runTimeChecks = 1;  // on at start
  // Filled by the vertex-buffer built-ins when they register; null while they don't exist, and
  // the switch then changes the grid accessors alone.
  VertexWriterInstaller installVertexWriters = nullptr;
};

extern ReleaseModeState g_ReleaseMode;

// Whether the run-time checks are on (the warnings that cost a test per cell are printed).
inline bool ReleaseMode_RunTimeChecks() { return g_ReleaseMode.runTimeChecks != 0; }
// Back to the state at start: checks on, checked flag; the installer is kept.
void ReleaseMode_Reset();
