// The calls the platform layer makes into the layers above it. Platform owns the table; host
// (Host_InstallHooks) and the debugger link fill their entries once at start-up, and test
// fixtures fill the entries they need. A null entry does the least: nothing happens.
#pragma once

struct PlatformHooks {
  // Keeps the window responsive while a wait spins or polls (the host's message pump).
  void (*pumpMessages)() = nullptr;
  // Receives every console line while debugger forwarding is on (the debugger link).
  void (*consoleSink)(const char* line) = nullptr;
  // Told the save directory each time it changes, "" when it is forgotten (the crash reports).
  void (*saveDirectoryChanged)(const char* dir) = nullptr;
};

extern PlatformHooks g_PlatformHooks;

// Runs the pump hook when one is installed.
inline void Platform_PumpMessages() {
  if (g_PlatformHooks.pumpMessages != nullptr) g_PlatformHooks.pumpMessages();
}
