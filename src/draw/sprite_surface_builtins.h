// sprite_create_from_surface: a new sprite of one frame grabbed from a surface rectangle.
// Main thread only.
#pragma once

// Registers the handler under its name.
void Sprite_RegisterSurfaceBuiltins();
