// Render and sampler states, transform matrices and lights, and the state manager that turns them
// into device state objects and constant buffers. Setters only record values and set dirty bits;
// nothing reaches the device until the next draw calls GR_StateManager_Apply, which rebuilds
// exactly the groups whose bits are set (one live object per group, no cache keyed by values).
// Main thread only.
#pragma once

#include <cstdint>

// ---- Render-state ids (values of RenderStateId) ----
enum RenderStateId : int32_t {
  kRSZEnable = 1, kRSFillMode = 2, kRSZWriteEnable = 4, kRSAlphaTestEnable = 5, kRSSrcBlend = 6,
  kRSDestBlend = 7, kRSCullMode = 8, kRSZFunc = 9, kRSAlphaRef = 10, kRSAlphaFunc = 11,
  kRSAlphaBlendEnable = 12, kRSFogEnable = 13, kRSFogColour = 15, kRSFogStart = 17,
  kRSFogEnd = 18, kRSLighting = 21, kRSColourWriteEnable = 24, kRSStencilEnable = 25,
  kRSStencilFail = 26, kRSStencilZFail = 27, kRSStencilPass = 28, kRSStencilFunc = 29,
  kRSStencilRef = 30, kRSStencilMask = 31, kRSStencilWriteMask = 32, kRSSepAlphaEnable = 33,
  kRSSrcBlendAlpha = 34, kRSDestBlendAlpha = 35,
  kRenderStateCount = 36,
};
// ---- Sampler-state ids ----
enum SamplerStateId : int32_t {
  kSSMagFilter = 0, kSSMinFilter = 1, kSSAddressU = 2, kSSAddressV = 3, kSSMipFilter = 4,
  kSSMinMip = 5, kSSMaxMip = 6, kSSMipBias = 7, kSSMaxAniso = 8, kSSMipEnable = 9,
  kSamplerStateCount = 9,
};

// ---- Dirty-word bits of GR_StateManager ----
constexpr uint32_t kDirtyMatrices = 0x1;
constexpr uint32_t kDirtyBlend = 0x2;
constexpr uint32_t kDirtyDepthStencil = 0x4;
constexpr uint32_t kDirtyRasterizer = 0x8;
constexpr uint32_t kDirtySampler0 = 0x10;  // << stage
constexpr uint32_t kDirtyPixelMaterial = 0x1000;
constexpr uint32_t kDirtyVertexMaterial = 0x2000;
constexpr uint32_t kDirtyLights = 0x4000;
constexpr uint32_t kDirtyAllGroups = 0x3FFE;

// The renderer's state values, as the setters record them (switches as 0 or 1).
struct GRStateValues {
  int32_t render[kRenderStateCount];
  bool depthWrite;
  uint32_t sampler[8][kSamplerStateCount];  // float states hold the bits of an f32
};
extern GRStateValues g_GRStates;

// The eight lights and the ambient colour (colours 0..1, alpha 1).
struct GRLight {
  int32_t type = 0;  // 0 directional, 1 point
  float colour[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  float position[3] = {0.0f, 0.0f, 0.0f};  // direction for a directional light
  float range = 0.0f;
  bool enabled = false;
};
struct GRLights {
  GRLight lights[8];
  float ambient[4] = {0.0f, 0.0f, 0.0f, 1.0f};
};
extern GRLights g_GRLights;
// The state manager's dirty word (all ones at start).
extern uint32_t g_GRStateDirty;

// ---- Value maps ----
int32_t GR_BlendToD3D(int32_t factor);
int32_t GR_BlendAlphaToD3D(int32_t factor);
int32_t GR_CompareToD3D(int32_t func);
int32_t GR_StencilOpToD3D(int32_t op);

// ---- Setters ----
// Records a render state and marks its group; ids without an effect are ignored. Ids 17 and 18
// carry the bits of an f32. Id 1 also sets depth write in games without the newer behaviour.
void GR_D3D_SetRenderState(int32_t id, int32_t value);
// Records sampler state 0..8 of stage 0..7 (anything else ignored); marks the stage's sampler
// only when a texture is bound at that stage.
void GR_D3D_SetSamplerState(int32_t stage, int32_t id, int32_t value);
// The renderer's own defaults for blending, depth test, lighting, cull and fill; marks all groups.
void GR_D3D_ResetRenderStates();
// One saved copy of all render-state values (not a stack).
void GR_D3D_SaveRenderStates();
void GR_D3D_RestoreRenderStates();
// 1: the fog setter's first branch applies on this device.
int32_t GR_D3D_GetFogMode();
// The mip-enable choice of a stage (0 none, 1 mipmaps, 2 only for marked textures), which
// decides how a texture bound there is built.
int32_t GR_SamplerMipEnable(int32_t stage);
void GR_SetSamplerMipEnable(int32_t stage, int32_t value);
// Initial values of every state (start-up and tests).
void GR_States_SetDefaults();

// ---- Matrices (0 view, 1 projection, 2 world; 3 world-view and 4 world-view-projection are
// derived), 16 floats row by row for row vectors ----
void GR_D3D_GetMatrix(int32_t id, float out[16]);
// Without a device nothing happens. Flushes the batch, stores the matrix, recomputes the derived
// two and marks the matrices dirty; callers invalidate the cull rectangle themselves.
void GR_D3D_SetMatrix(int32_t id, const float matrix[16]);
void GR_D3D_SetMatrixAndInvalidateCull(int32_t id, const float matrix[16]);
void GR_D3D_SetViewProjection(const float* world, const float* view, const float* projection);
// The whole block of five matrices.
const float* GR_D3D_MatrixBlock();
// Whether the world-view-projection matrix gives every vertex w = 1 exactly (its fourth column
// is 0, 0, 0, 1): true for every orthographic view, false under a perspective projection.
bool GR_D3D_ProjectionAffine();

// ---- Lights (slots 0..7) ----
void GR_Light_DefineDirection(int32_t n, float dx, float dy, float dz, uint32_t colour);
void GR_Light_DefinePoint(int32_t n, float x, float y, float z, float range, uint32_t colour);
void GR_Light_Enable(int32_t n, bool on);
void GR_Light_SetAmbient(uint32_t colour);

// ---- State manager ----
// Brings the device up to date with the dirty groups; the built-in constant buffers only when
// 'builtinBuffers' (the built-in shaders draw). 'unblended': the draw goes with blending off,
// the blend state otherwise as the states say (see GR_Batch_Draw); the next draw without it
// blends again.
void GR_StateManager_Apply(bool builtinBuffers, bool unblended = false);
// Rebuilds the dirty samplers; one more than the highest stage rebuilt (0 when none).
int32_t GR_StateManager_ApplySamplers();
// Releases every state object and constant buffer (the dirty word is left alone).
void GR_StateManager_Release();
