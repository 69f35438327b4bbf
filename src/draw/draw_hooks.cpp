// The drawing subsystem's hooks table.
#include "draw/draw_hooks.h"

DrawHooks g_DrawHooks;
