// The GPU state block: every render and sampler state drawing code wants, kept beside the value
// last handed to the renderer, with one dirty bit per state that is set exactly when the two
// differ. Setting a state sends nothing; the vertex batch sees the any-dirty word, draws what it
// holds under the old states and then calls GPUState_Flush, which sends the pending ones in
// ascending order. A stack of saved wanted states serves temporary changes. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kGPURenderStateCount = 36;
constexpr int32_t kGPUSamplerStageCount = 8;
constexpr int32_t kGPUSamplerStatesPerStage = 10;
constexpr int32_t kGPUSamplerValueCount = kGPUSamplerStageCount * kGPUSamplerStatesPerStage;
constexpr int32_t kGPUStateValueCount = kGPURenderStateCount + kGPUSamplerValueCount;
// Entries of the state stack; one fewer can be pushed, the last only receives refused pushes.
constexpr int32_t kGPUStateStackSize = 32;

// Sampler values are stage-major: value k is state k % 10 of stage k / 10, and so is bit k of
// the 128-bit sampler mask (word k / 64, bit k % 64). Float states (render 17 and 18, sampler
// 5, 6 and 7) hold the bits of an f32.
struct GPUStateBlock {
  // Everything pending, depth 0, the defaults as both applied and wanted values.
  GPUStateBlock();

  uint64_t renderDirty = ~0ull;
  uint64_t samplerDirty[2] = {~0ull, ~0ull};
  int32_t appliedRender[kGPURenderStateCount] = {};
  int32_t appliedSampler[kGPUSamplerValueCount] = {};
  int32_t wantedRender[kGPURenderStateCount] = {};
  int32_t wantedSampler[kGPUSamplerValueCount] = {};
  // Non-zero while anything is pending: the render mask, with bit 0 also set when a sampler
  // value is pending.
  uint64_t anyDirty = ~0ull;
  // Each entry: the 36 wanted render values, then the 80 wanted sampler values.
  int32_t stack[kGPUStateStackSize][kGPUStateValueCount] = {};
  int32_t stackDepth = 0;  // entries pushed, 0..31
};

// ---- Setting and reading states ----
// Wants 'value' for render state 'id' (0..35; any other id is ignored).
void GPUState_SetRenderState(int32_t id, int32_t value);
// Wants 'value' for state 0..9 of stage 0..7; anything else is ignored.
void GPUState_SetSamplerState(int32_t stage, int32_t state, int32_t value);
// The wanted value; 0 out of range.
int32_t GPUState_GetRenderState(int32_t id);
int32_t GPUState_GetSamplerState(int32_t stage, int32_t state);
// The value last sent to the renderer; 0 out of range.
int32_t GPUState_GetAppliedSamplerState(int32_t stage, int32_t state);
// True while a state is waiting for the next flush (the vertex batch tests this).
bool GPUState_AnyDirty();

// ---- Sending to the renderer ----
// Sends every pending render state, then every pending sampler value, each in ascending order.
void GPUState_Flush();
// Marks every state pending and flushes: the renderer gets all 116 values again.
void GPUState_ApplyAll();
// Both the applied and the wanted values become the defaults (render state 0 keeps its applied
// value), everything pending.
void GPUState_SetDefaults();

// ---- The state stack ----
// Saves the wanted states; prints "GPU state stack has run out of space\n" past 31 entries.
void GPUState_Push();
// Wants the states of the entry below the top; prints "Attempting to drop below bottom of GPU
// state stack\n" with nothing pushed and then restores entry 0.
void GPUState_Pop();

// ---- Groups of states ----
// Linear (on) or point filtering, minification and magnification, of one stage (0..7; any
// other is ignored), and whether stage 'stage' filters linearly.
void GPUState_SetStageInterpolation(int32_t stage, bool on);
bool GPUState_IsStageInterpolating(int32_t stage);
// Repeating (on) or clamped addressing, both directions, of one stage, and whether it repeats.
void GPUState_SetStageTextureRepeat(int32_t stage, bool on);
bool GPUState_IsStageTextureRepeat(int32_t stage);
// Linear (on) or point filtering, minification and magnification, on every stage.
void GPUState_SetInterpolation(bool on);
// Repeating (on) or clamped addressing, both directions, on every stage.
void GPUState_SetTextureRepeat(bool on);
bool GPUState_IsInterpolating();
bool GPUState_IsTextureRepeat();
// The four blend factors (states 6, 7, 34, 35) of named blend mode 1, 2 or 3, or of the normal
// mode for any other value; the separate-alpha switch (33) is left alone.
void GPUState_SetBlendMode(int32_t mode);
// Lighting (state 21) to the low byte of 'on'.
void GPUState_SetLighting(int32_t on);
// Writes the wanted render states 1..35 as little-endian 32-bit words (140 bytes) to 'out';
// returns 35, the number of words.
int32_t GPUState_WriteRenderStates(uint8_t out[140]);
