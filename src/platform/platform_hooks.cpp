// The platform layer's hooks table into the layers above it. It starts empty, so platform code
// run before start-up (or in a test that installs nothing) calls nothing above it.
#include "platform/platform_hooks.h"

PlatformHooks g_PlatformHooks;
