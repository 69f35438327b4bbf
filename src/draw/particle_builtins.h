// The particle type, system, particle and emitter built-ins (part_type_*, part_system_*,
// part_particles_*, part_emitter_*); the layer ones are the room's, the effects the game's.
#pragma once

void Particle_RegisterBuiltins();
