// The font and text built-ins: the font table's (font_add_sprite .. font_get_texture) and the text
// state, drawing and measuring ones (draw_set_font .. draw_text_ext_transformed_colour).
#pragma once

// Registers both groups of handlers.
void Font_RegisterBuiltins();
