// The order of the graphics group: each call registers one consecutive run of the group's names.
// Runs whose owners are not in this runner yet are left out; when an owner arrives its run goes
// in its place here, so the ids of the runs after it follow the group's order.
#include "game/graphics_builtins.h"

#include "draw/draw_builtins.h"
#include "draw/sprite_draw_builtins.h"
#include "draw/sprite_info_builtins.h"
#include "draw/surface_builtins.h"
#include "game/window_builtins.h"

void RegisterGraphicsBuiltins() {
  Display_RegisterBuiltins();
  Draw_RegisterDrawEventBuiltin();
  Window_RegisterBuiltins();
  Surface_RegisterScreenBuiltins();
  Draw_RegisterColourBuiltins();
  Draw_RegisterPrimitiveBuiltins();
  Sprite_RegisterUvsBuiltin();
  // font_get_uvs, font_get_info and font_cache_glyph go here.
  Sprite_RegisterInfoBuiltins();
  // font_get_texture goes here.
  Texture_RegisterBuiltins();
  // Text drawing (draw_get_font .. draw_text_ext_transformed_colour) goes here.
  Sprite_RegisterDrawBuiltins();
  Draw_RegisterCornerIdBuiltin();
  Surface_RegisterBuiltins();
  // The skeleton built-ins go here.
  Sprite_RegisterSkeletonBlendBuiltins();
  // The skeleton lists go here.
  Sprite_RegisterSwfBuiltins();
}
