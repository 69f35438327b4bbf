// The script built-ins of surfaces, textures and screen captures, registered as three runs of
// the graphics group's order.
#pragma once

// screen_save, screen_save_part, draw_getpixel, draw_getpixel_ext.
void Surface_RegisterScreenBuiltins();
// texture_get_width .. texture_get_uvs.
void Texture_RegisterBuiltins();
// surface_create .. surface_copy_part, with the draw_surface family.
void Surface_RegisterBuiltins();
