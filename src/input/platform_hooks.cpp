// The platform port's hooks, all empty on this platform (see the header).
#include "input/platform_hooks.h"

void Platform_InitHook() {}

void Platform_FrameHook() {}

void Platform_PauseHook() {}

void Platform_ReadIniHook(bool, bool, bool, bool) {}

void Platform_RegisterHook() {}

void Platform_ShutdownHook() {}
