// Process-wide state of the entry layer, shared by the restart loop, the message pump and the
// game-state requests. Main thread only.
#pragma once

#include <cstdint>

// Running flag: the main loop runs while it equals true. Cleared by the window's quit, by the
// end and quit requests and by start-up failures.
extern bool g_RunningFlag;
// Set when the message pump met the quit message (window closed, SIGINT, SIGTERM).
extern bool g_QuitRequested;
// Returned by the process; 0 at entry.
extern int32_t g_ExitCode;
// "-headless": no message loop at all.
extern bool g_HeadlessFlag;

// The input message handlers write the pending block; before every frame it is copied over the
// current block, which the input code reads.
constexpr int32_t kInputBlockBytes = 2560;
extern uint8_t g_PendingInputBlock[kInputBlockBytes];
extern uint8_t g_CurrentInputBlock[kInputBlockBytes];
