// Wires the host's stand-ins into the platform layer's hooks table: waits pump the window's
// messages, and a new save directory reaches the crash reports.
#include "host/host_hooks.h"

#include "host/crash_handler.h"
#include "host/message_pump.h"
#include "platform/platform_hooks.h"

void Host_InstallHooks() {
  g_PlatformHooks.pumpMessages = PumpMessages;
  g_PlatformHooks.saveDirectoryChanged = CrashHandler_SetSaveDirectory;
}
