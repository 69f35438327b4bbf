// The sprite_* resource built-ins: queries of a sprite's name, size, origin, box, frame count and
// speed; adding, replacing and deleting sprites; origin, box and speed setters; nine-slice
// objects; saving frames as PNG files; loading and releasing frame textures; and the
// texture-cache switches that do nothing in this runner. Bad indices never
// fault: queries answer -1 (0, "<undefined>"), setters do nothing. Main thread only.
#pragma once

// Registers every handler of the group above under its name.
void Sprite_RegisterResourceBuiltins();
