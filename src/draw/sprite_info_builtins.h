// sprite_get_uvs, sprite_get_info and sprite_get_texture: a sprite's description, a frame's place
// on its texture page and a frame's texture handle, for scripts. Main thread only.
#pragma once

// Two runs of the graphics group: sprite_get_uvs; then, after the font information names,
// sprite_get_texture and sprite_get_info.
void Sprite_RegisterUvsBuiltin();
void Sprite_RegisterInfoBuiltins();
