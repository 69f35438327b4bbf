// The one graphics state of the process.
#include "draw/graphics_state.h"

GraphicsState g_GraphicsState;
