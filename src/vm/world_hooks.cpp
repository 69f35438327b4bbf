// The table of calls the script core makes into the world of instances (see the header); empty
// until the world installs it.
#include "vm/world_hooks.h"

VMWorldHooks g_VMWorldHooks;
