// The table through which the instance subsystem reaches the current room's layers; empty until
// the room layer fills it.
#include "instance/layer_hooks.h"

WorldLayerHooks g_WorldLayerHooks;
