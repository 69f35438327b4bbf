// The built-in variables of the program's surroundings: the clock and date (current_time,
// current_year .. current_second), the temp and program directories, and the display, font and
// cursor values that later subsystems take over (application_surface, display_aa,
// font_texture_page_size, cursor_sprite).
#pragma once

#include <cstdint>

// The glyph-cache page size of fonts built from now on (1024 at start).
extern int32_t Font_TexturePageSize;
// The sprite drawn as the mouse cursor, -1 for none.
extern int32_t g_CursorSprite;

// Gives the built-in variable table this module's getters and setters.
void Environment_RegisterVariables();
