// The renderer's table of calls into higher layers.
#include "render/render_hooks.h"

RenderHooks g_RenderHooks;
