// The built-in particle effects: twelve ready-made effects in two systems of their own (one
// drawn below the instances, one above) and types made on first use, with lives, speeds and
// growth scaled by the frame rate so an effect looks alike above 30 frames per second. The
// effects only ever write into the systems they made: a script's own system that took a freed
// effect system's slot is left alone. Main thread only.
#pragma once

#include <cstdint>

// The frame scale s: 1 at 30 frames per second or below, else 30 over the game speed (or over
// the measured rate when the game runs well below its speed).
float Effect_GetFrameScale();
// Makes the two systems and the effect types when missing.
void Effect_Init();
// Effect 'kind' (0..11; others make nothing) of size 0 small, 2 large, else medium.
void Effect_Create(bool below, int32_t kind, float x, float y, int32_t size, uint32_t colour);
// Clears the particles of both effect systems (every room start).
void Effect_Clear();
// Forgets the effect systems (they went with the system table).
void Effect_Reset();
// The whole particle group: types, systems, emitters, layers and effects.
void RegisterParticleBuiltins();
