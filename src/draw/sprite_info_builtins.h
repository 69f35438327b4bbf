// sprite_get_uvs, sprite_get_info and sprite_get_texture: a sprite's description, a frame's place
// on its texture page and a frame's texture handle, for scripts. Main thread only.
#pragma once

// Registers the three handlers in the graphics group's order (uvs, texture, info).
void Sprite_RegisterInfoBuiltins();
