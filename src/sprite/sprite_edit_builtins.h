// sprite_duplicate, sprite_assign, sprite_merge and sprite_set_alpha_from_sprite: the script
// side of the sprite copies and edits, with their refusals of vector and skeleton sprites.
// Main thread only.
#pragma once

// Registers every handler of the group above under its name.
void Sprite_RegisterEditBuiltins();
