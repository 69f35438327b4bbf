// The buffer built-ins that exchange pixels with surfaces (buffer_get_surface,
// buffer_set_surface): they live here because buffers and surfaces are neighbouring services.
#pragma once

// Sets up the buffer table and its built-ins, fills the buffers' surface hooks and registers
// the surface pair.
void BufferSurface_RegisterBuiltins();
