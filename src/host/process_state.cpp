// The entry layer's process-wide flags (running, quit, exit code, headless) and the pending and
// current input blocks; all start cleared.
#include "host/process_state.h"

bool g_RunningFlag = false;
bool g_QuitRequested = false;
int32_t g_ExitCode = 0;
bool g_HeadlessFlag = false;
uint8_t g_PendingInputBlock[kInputBlockBytes] = {};
uint8_t g_CurrentInputBlock[kInputBlockBytes] = {};
