// The GPU state block: setters that keep each dirty bit equal to "wanted differs from applied",
// the flush that sends what is pending, and the state stack.
#include "draw/gpu_state.h"

#include "draw/graphics_state.h"
#include "platform/console.h"
#include "render/render_states.h"

namespace {

// Float states are stored as their raw bits in an int32_t, so the setters compare bit patterns:
// 0.0 and -0.0 count as different values.
constexpr int32_t kF32One = 0x3F800000;      // 1.0f
constexpr int32_t kF32Sixteen = 0x41800000;  // 16.0f

// Render-state defaults; state 0 has none (SetDefaults keeps its applied value as wanted).
constexpr int32_t kRenderDefaults[kGPURenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /* fog start 0.0 */,
    kF32One /* fog end 1.0 */, 0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0,
    static_cast<int32_t>(0xFFFFFFFFu), static_cast<int32_t>(0xFFFFFFFFu), 0, 5, 6};

// The ten sampler states of one stage; 5 and 7 are 0.0 and 6 is 16.0.
constexpr int32_t kSamplerDefaults[kGPUSamplerStatesPerStage] = {1, 1, 1, 1, 1, 0, kF32Sixteen,
                                                                 0, 16, 2};

constexpr int32_t kMipEnableState = 9;

// The public functions all work on this one shared block. The helpers below take the block as a
// parameter instead, so the constructor can run WriteDefaults on the object being built.
GPUStateBlock& Block() { return g_GraphicsState.gpuState; }

// Folds both sampler words into bit 0, since readers only test for nonzero. Must run after a
// change to a dirty word, or GPUState_AnyDirty goes stale.
void UpdateAnyDirty(GPUStateBlock& b) {
  b.anyDirty = b.renderDirty | ((b.samplerDirty[0] | b.samplerDirty[1]) != 0 ? 1u : 0u);
}

// A value set and then reverted before a flush costs no renderer call: with 1 applied, setting 0
// raises the bit and setting 1 again clears it. The caller must have checked 'id'.
void SetRender(GPUStateBlock& b, int32_t id, int32_t value) {
  // Returning here leaves the dirty bit as it is, so a resend forced by WriteDefaults survives a
  // repeated set of the same value.
  if (value == b.wantedRender[id]) return;
  const uint64_t bit = 1ull << id;
  if (value != b.appliedRender[id]) {
    b.renderDirty |= bit;
  } else {
    b.renderDirty &= ~bit;
  }
  b.wantedRender[id] = value;
  UpdateAnyDirty(b);
}

// 'k' is the stage-major sampler index 0..79.
void SetSamplerIndex(GPUStateBlock& b, int32_t k, int32_t value) {
  if (value == b.wantedSampler[k]) return;
  // 80 values need two words: stage 6, state 5 is k = 65, which lands in word 1, bit 1.
  uint64_t& word = b.samplerDirty[k / 64];
  const uint64_t bit = 1ull << (k % 64);
  if (value != b.appliedSampler[k]) {
    word |= bit;
  } else {
    word &= ~bit;
  }
  b.wantedSampler[k] = value;
  UpdateAnyDirty(b);
}

// Both parts are checked separately because a bad state could still give a valid flat index: stage
// 0, state 12 would hit stage 1, state 2.
bool SamplerInRange(int32_t stage, int32_t state) {
  return stage >= 0 && stage < kGPUSamplerStageCount && state >= 0 &&
         state < kGPUSamplerStatesPerStage;
}

void WriteDefaults(GPUStateBlock& b) {
  for (int32_t id = 1; id < kGPURenderStateCount; ++id) {
    b.appliedRender[id] = b.wantedRender[id] = kRenderDefaults[id];
  }
  // A change to state 0 that is still pending is dropped here.
  b.wantedRender[0] = b.appliedRender[0];
  for (int32_t k = 0; k < kGPUSamplerValueCount; ++k) {
    b.appliedSampler[k] = b.wantedSampler[k] = kSamplerDefaults[k % kGPUSamplerStatesPerStage];
  }
  // The bits go up although wanted and applied now agree, so that a flush right after this sends
  // the whole table to the renderer.
  b.renderDirty = ~0ull;
  b.samplerDirty[0] = b.samplerDirty[1] = ~0ull;
  UpdateAnyDirty(b);
}

}  // namespace

GPUStateBlock::GPUStateBlock() { WriteDefaults(*this); }

// ---- Setting and reading states ----

// Callers pass fixed ids; one outside the table is dropped rather than written past it.
void GPUState_SetRenderState(int32_t id, int32_t value) {
  if (id < 0 || id >= kGPURenderStateCount) return;
  SetRender(Block(), id, value);
}

void GPUState_SetSamplerState(int32_t stage, int32_t state, int32_t value) {
  if (!SamplerInRange(stage, state)) return;
  SetSamplerIndex(Block(), stage * kGPUSamplerStatesPerStage + state, value);
}

// Reads the wanted value, so a set is visible at once, before any flush. An id out of range gives
// 0, which is also a legal value.
int32_t GPUState_GetRenderState(int32_t id) {
  return id >= 0 && id < kGPURenderStateCount ? Block().wantedRender[id] : 0;
}

int32_t GPUState_GetSamplerState(int32_t stage, int32_t state) {
  if (!SamplerInRange(stage, state)) return 0;
  return Block().wantedSampler[stage * kGPUSamplerStatesPerStage + state];
}

// Unlike the getter above, this lags behind the setters until a flush copies the value over.
int32_t GPUState_GetAppliedSamplerState(int32_t stage, int32_t state) {
  if (!SamplerInRange(stage, state)) return 0;
  return Block().appliedSampler[stage * kGPUSamplerStatesPerStage + state];
}

bool GPUState_AnyDirty() { return Block().anyDirty != 0; }

// ---- Sending to the renderer ----

void GPUState_Flush() {
  GPUStateBlock& b = Block();
  if (b.renderDirty != 0) {
    for (int32_t id = 0; id < kGPURenderStateCount; ++id) {
      if ((b.renderDirty >> id & 1) == 0) continue;
      GR_D3D_SetRenderState(id, b.wantedRender[id]);
      b.appliedRender[id] = b.wantedRender[id];
    }
    // Cleared as a whole word: filling it with ones also sets bits 36 to 63, which belong to no
    // state and which the loop never visits.
    b.renderDirty = 0;
  }
  if ((b.samplerDirty[0] | b.samplerDirty[1]) != 0) {
    for (int32_t k = 0; k < kGPUSamplerValueCount; ++k) {
      if ((b.samplerDirty[k / 64] >> (k % 64) & 1) == 0) continue;
      const int32_t stage = k / kGPUSamplerStatesPerStage;
      const int32_t state = k % kGPUSamplerStatesPerStage;
      GR_D3D_SetSamplerState(stage, state, b.wantedSampler[k]);
      // The mip-enable choice is no sampler setting: the renderer keeps it per stage and reads
      // it when it binds a texture there.
      if (state == kMipEnableState) GR_SetSamplerMipEnable(stage, b.wantedSampler[k]);
      b.appliedSampler[k] = b.wantedSampler[k];
    }
    b.samplerDirty[0] = b.samplerDirty[1] = 0;
  }
  b.anyDirty = 0;
}

// Resends even the values that were already applied, by marking everything before the flush.
void GPUState_ApplyAll() {
  GPUStateBlock& b = Block();
  b.renderDirty = ~0ull;
  b.samplerDirty[0] = b.samplerDirty[1] = ~0ull;
  UpdateAnyDirty(b);
  GPUState_Flush();
}

void GPUState_SetDefaults() { WriteDefaults(Block()); }

// ---- The state stack ----

void GPUState_Push() {
  GPUStateBlock& b = Block();
  int32_t* entry = b.stack[b.stackDepth];
  for (int32_t id = 0; id < kGPURenderStateCount; ++id) entry[id] = b.wantedRender[id];
  for (int32_t k = 0; k < kGPUSamplerValueCount; ++k) {
    entry[kGPURenderStateCount + k] = b.wantedSampler[k];
  }
  // The last slot is written but never counted, so stackDepth stays a valid index for the copy
  // above and at most kGPUStateStackSize - 1 pushes can be outstanding.
  if (b.stackDepth >= kGPUStateStackSize - 1) {
    g_pRuntimeConsole->Output("GPU state stack has run out of space\n");
    return;
  }
  ++b.stackDepth;
}

// Restores through the setters, so only values that differ from the applied ones become pending,
// and nothing reaches the renderer until a flush. At depth 0 it reports the error and still loads
// slot 0.
void GPUState_Pop() {
  GPUStateBlock& b = Block();
  if (b.stackDepth <= 0) {
    g_pRuntimeConsole->Output("Attempting to drop below bottom of GPU state stack\n");
  } else {
    --b.stackDepth;
  }
  const int32_t* entry = b.stack[b.stackDepth];
  for (int32_t id = 0; id < kGPURenderStateCount; ++id) SetRender(b, id, entry[id]);
  for (int32_t k = 0; k < kGPUSamplerValueCount; ++k) {
    SetSamplerIndex(b, k, entry[kGPURenderStateCount + k]);
  }
}

// ---- Groups of states ----

void GPUState_SetStageInterpolation(int32_t stage, bool on) {
  const int32_t v = on ? 1 : 0;
  GPUState_SetSamplerState(stage, kSSMagFilter, v);
  GPUState_SetSamplerState(stage, kSSMinFilter, v);
}

void GPUState_SetStageTextureRepeat(int32_t stage, bool on) {
  // The address value is inverted: 0 repeats and 1 does not.
  const int32_t v = on ? 0 : 1;
  GPUState_SetSamplerState(stage, kSSAddressU, v);
  GPUState_SetSamplerState(stage, kSSAddressV, v);
}

// Looks at the mag filter alone; a min filter set separately does not show here.
bool GPUState_IsStageInterpolating(int32_t stage) {
  return GPUState_GetSamplerState(stage, kSSMagFilter) == 1;
}

bool GPUState_IsStageTextureRepeat(int32_t stage) {
  return GPUState_GetSamplerState(stage, kSSAddressU) == 0;
}

void GPUState_SetInterpolation(bool on) {
  for (int32_t stage = 0; stage < kGPUSamplerStageCount; ++stage) {
    GPUState_SetStageInterpolation(stage, on);
  }
}

void GPUState_SetTextureRepeat(bool on) {
  for (int32_t stage = 0; stage < kGPUSamplerStageCount; ++stage) {
    GPUState_SetStageTextureRepeat(stage, on);
  }
}

// Stage 0 answers for all stages, though the per-stage setters can make the others differ.
bool GPUState_IsInterpolating() { return GPUState_IsStageInterpolating(0); }

bool GPUState_IsTextureRepeat() { return GPUState_IsStageTextureRepeat(0); }

void GPUState_SetBlendMode(int32_t mode) {
  struct Factors {
    int32_t src, dest;
  };
  // Mode 0 and unknown modes keep this pair. The alpha factors get the same pair as the colour
  // ones, so mode 1 writes 5, 2 to both and replaces any separate alpha blend.
  Factors f{5, 6};
  switch (mode) {
    case 1: f = {5, 2}; break;
    case 2: f = {5, 4}; break;
    case 3: f = {1, 4}; break;
    default: break;
  }
  GPUState_SetRenderState(kRSSrcBlend, f.src);
  GPUState_SetRenderState(kRSDestBlend, f.dest);
  GPUState_SetRenderState(kRSSrcBlendAlpha, f.src);
  GPUState_SetRenderState(kRSDestBlendAlpha, f.dest);
}

// Only the low byte counts: 0x101 stores 1 and 0x100 stores 0.
void GPUState_SetLighting(int32_t on) { GPUState_SetRenderState(kRSLighting, on & 0xFF); }

// Writes the wanted values of states 1 to 35, low byte first on any host, so 1.0f becomes 00 00 80
// 3F. State 0 is left out, which puts state 1 at offset 0 and fills exactly 35 * 4 = 140 bytes.
// The result is the number of values, not bytes.
int32_t GPUState_WriteRenderStates(uint8_t out[140]) {
  const GPUStateBlock& b = Block();
  for (int32_t id = 1; id < kGPURenderStateCount; ++id) {
    const auto v = static_cast<uint32_t>(b.wantedRender[id]);
    uint8_t* p = out + 4 * (id - 1);
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
    p[2] = static_cast<uint8_t>(v >> 16);
    p[3] = static_cast<uint8_t>(v >> 24);
  }
  return kGPURenderStateCount - 1;
}
