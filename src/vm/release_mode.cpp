// The release-mode switch's state (see release_mode.h).
#include "vm/release_mode.h"

ReleaseModeState g_ReleaseMode;

void ReleaseMode_Reset() {
  g_ReleaseMode.checkedFlag = 1;
  g_ReleaseMode.runTimeChecks = 1;
}
