// gif_open, gif_add_surface, gif_save and gif_save_buffer over the GIF table (draw/gif_writer).
#pragma once

void Gif_RegisterBuiltins();
