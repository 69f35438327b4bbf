// Platform start-up and the input-block copy.
#include "host/platform_init.h"

#include <cstring>

#include "host/process_state.h"
#include "host/quit_signals.h"

void PlatformInit() {
  // Only the pending block is cleared here; the current block receives these zeros with the first
  // CopyPendingInputBlock.
  std::memset(g_PendingInputBlock, 0, sizeof g_PendingInputBlock);
  QuitSignals_Install();
}

void PlatformShutdownGdiplus() {}

void CopyPendingInputBlock() {
  std::memcpy(g_CurrentInputBlock, g_PendingInputBlock, sizeof g_CurrentInputBlock);
}
