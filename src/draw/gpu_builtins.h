// The script face of the GPU state block: the gpu_get_* and gpu_set_* built-ins over single
// render and sampler states, the state stack, the whole state through a ds_map, the two batch
// flushes, and the registration of these together with the matrix and lighting built-ins.
// Wrong argument counts are run-time errors that change nothing. Main thread only.
#pragma once

#include <cstdint>

// The keys under which gpu_get_state and gpu_set_state expose the states: render keys name one
// render state, sampler keys one state of every stage (the stage number follows the key).
struct GPUStateKey {
  const char* key;
  int32_t state;
  bool isFloat;  // the state holds an f32's bits
};
constexpr int32_t kGPURenderKeyCount = 18;
constexpr int32_t kGPUSamplerKeyCount = 10;
extern const GPUStateKey kGPURenderKeys[kGPURenderKeyCount];
extern const GPUStateKey kGPUSamplerKeys[kGPUSamplerKeyCount];

// Registers matrix_get .. matrix_transform_vertex, draw_texture_flush and draw_flush; in games
// that ask for the newer behaviour also sets the draw colour to white and registers the matrix
// stack, gpu_*, and lighting built-ins. The matrix stack's base entry becomes the identity.
void Graphics_RegisterMatrixFunctions();
