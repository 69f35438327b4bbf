// Placeholder sprites: a sprite given a single 64 x 64 frame showing a filled circle, for sprites
// whose real images are not there (the rollback layer's stand-ins). Main thread, with a device.
#pragma once

#include <cstdint>

// Fills sprite 'index' with the placeholder frame: a circle of radius 32 about (32, 32) in the
// draw colour, drawn on a temporary surface and read back (precise masks, background removed,
// smoothed, not preloaded, origin (0, 0)). Returns 'index', or -1 when the index names no sprite
// or the frame could not be made (no surface, target or read-back); the sprite is then unchanged
// and the temporary surface is gone in every case.
int32_t Sprite_MakePlaceholder(int32_t index);
