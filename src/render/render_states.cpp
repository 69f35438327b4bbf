// The recorded render and sampler states, the transform matrices and the lights, with their
// setters. Every setter marks the state manager's group that a later draw rebuilds.
#include "render/render_states.h"

#include <cstring>

#include "render/display.h"
#include "render/render_hooks.h"
#include "render/script_shaders.h"
#include "render/textures.h"
#include "render/vertex_batch.h"

// Keeps the CPU-side copy of the renderer's state in file-wide globals, changes it through small
// setters and ORs group bits into one dirty word that a later draw consumes. Render and sampler
// values live in one struct that can be saved and restored as a whole, while matrices, lights and
// mip choices sit outside it. A matrix change takes a longer path: it flushes the batch, stores
// the matrix, recomputes the derived products and hands all five to the current script shader.
// Bits are only added here, never cleared.
uint32_t g_GRStateDirty = 0xFFFFFFFFu;

namespace {

// Render-state defaults; ids that have no effect keep the value the state block starts with.
constexpr int32_t kRenderDefaults[kRenderStateCount] = {
    0, 0, 3, 2, 1, 0, 5, 6, 0, 4, 0, 5, 1, 0, 0, 0, 1, 0 /* fog start 0.0 */,
    0x3F800000 /* fog end 1.0 */, 0, 0, 0, 0, 3, 15, 0, 1, 1, 1, 8, 0, 0xFF, 0xFF, 0, 5, 6};

// The dirty group of each render-state id; 0 = no effect on the device.
constexpr uint32_t kRenderGroups[kRenderStateCount] = {
    0, kDirtyDepthStencil, kDirtyRasterizer, 0, kDirtyDepthStencil, kDirtyPixelMaterial,
    kDirtyBlend, kDirtyBlend, kDirtyRasterizer, kDirtyDepthStencil, kDirtyPixelMaterial, 0,
    kDirtyBlend, kDirtyPixelMaterial | kDirtyVertexMaterial, 0, kDirtyPixelMaterial, 0,
    kDirtyVertexMaterial, kDirtyVertexMaterial, 0, 0, kDirtyVertexMaterial, 0, 0, kDirtyBlend,
    kDirtyDepthStencil, kDirtyDepthStencil, kDirtyDepthStencil, kDirtyDepthStencil,
    kDirtyDepthStencil, kDirtyDepthStencil, kDirtyDepthStencil, kDirtyDepthStencil, 0,
    kDirtyBlend, kDirtyBlend};

// These ids are stored as exactly 0 or 1, so any nonzero value a caller passes, such as 5, is
// recorded as 1.
bool IsSwitch(int32_t id) {
  switch (id) {
    case kRSZEnable: case kRSZWriteEnable: case kRSAlphaTestEnable: case kRSAlphaBlendEnable:
    case kRSFogEnable: case kRSLighting: case kRSStencilEnable:
      return true;
    default:
      return false;
  }
}

// Copies the bytes instead of casting the pointer, which keeps to the aliasing rules; 16.0f gives
// 0x41800000.
uint32_t FloatBits(float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  return bits;
}

GRStateValues g_savedStates;
// Kept apart from the sampler table because kSSMipEnable is 9, equal to kSamplerStateCount, and so
// has no entry in that table.
int32_t g_mipEnable[8] = {2, 2, 2, 2, 2, 2, 2, 2};

// The matrix block: view, projection, world, world-view, world-view-projection.
float g_matrices[5][16];

// Computes a times b, which for row vectors applies a first and b second. The result is built in a
// local array, so out may be the same matrix as a or b.
void Multiply(float out[16], const float a[16], const float b[16]) {
  float r[16];
  for (int i = 0; i < 4; ++i) {
    for (int j = 0; j < 4; ++j) {
      float sum = 0.0f;
      for (int k = 0; k < 4; ++k) sum += a[4 * i + k] * b[4 * k + j];
      r[4 * i + j] = sum;
    }
  }
  std::memcpy(out, r, sizeof r);
}

void Identity(float m[16]) {
  // The diagonal entries are 0, 5, 10 and 15, the multiples of 5 below 16.
  for (int i = 0; i < 16; ++i) m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

// Recomputes the derived matrices, hands the whole block of five to the current script shader's
// matrix array (when it has one) and marks the matrices dirty for the built-in shaders.
void MatricesChanged(bool worldOrView) {
  // World times view has to be ready before the next line, which multiplies it by the projection.
  if (worldOrView) Multiply(g_matrices[3], g_matrices[2], g_matrices[0]);
  Multiply(g_matrices[4], g_matrices[3], g_matrices[1]);
  int32_t type = 0;
  // Without the hook the shader is -1 and only the built-in path is marked.
  int32_t shader = g_RenderHooks.currentShader != nullptr ? g_RenderHooks.currentShader(&type) : -1;
  if (shader >= 0) {
    int32_t uniform = GR_Shader_GetUniform(shader, "kx_Matrices");
    if (uniform >= 0) GR_Shader_SetUniformMatrix(uniform, 5, &g_matrices[0][0]);
  }
  g_GRStateDirty |= kDirtyMatrices;
}

// The lowest byte becomes the first component and bits 24 to 31 are ignored: 0x0080FF gives 1.0,
// about 0.502 and 0.0. The fourth component is fixed at 1.
void SetColour(float out[4], uint32_t colour) {
  out[0] = static_cast<float>(colour & 0xFF) / 255.0f;
  out[1] = static_cast<float>((colour >> 8) & 0xFF) / 255.0f;
  out[2] = static_cast<float>((colour >> 16) & 0xFF) / 255.0f;
  out[3] = 1.0f;
}

GRStateValues DefaultStateValues() {
  GRStateValues v;
  std::memcpy(v.render, kRenderDefaults, sizeof kRenderDefaults);
  v.depthWrite = true;
  for (auto& stage : v.sampler) {
    // Float states are stored as their bit patterns because the table holds only uint32_t; the
    // order follows SamplerStateId.
    const uint32_t defaults[kSamplerStateCount] = {1, 1, 1, 1, 1, FloatBits(0.0f),
                                                   FloatBits(16.0f), FloatBits(0.0f), 16};
    std::memcpy(stage, defaults, sizeof defaults);
  }
  return v;
}

// Identity matrices at start.
struct MatrixBlockInit {
  MatrixBlockInit() {
    for (auto& m : g_matrices) Identity(m);
  }
} g_matrixBlockInit;

}  // namespace

GRStateValues g_GRStates = DefaultStateValues();
GRLights g_GRLights;

// ---- Value maps ----

int32_t GR_BlendToD3D(int32_t factor) {
  // Factors 2 to 11, 14 and 15 pass through; others, such as 0, 12 or 13, become 1.
  return (factor >= 2 && factor <= 11) || factor == 14 || factor == 15 ? factor : 1;
}

// Folds each colour factor onto its alpha counterpart, since Direct3D takes no colour factors in
// the alpha equation: 3 becomes 5 and 9 becomes 7. Unlisted values become 1, as in GR_BlendToD3D.
int32_t GR_BlendAlphaToD3D(int32_t factor) {
  switch (factor) {
    case 3: case 5: return 5;
    case 4: case 6: return 6;
    case 7: case 9: return 7;
    case 8: case 10: return 8;
    case 2: case 11: case 14: case 15: return factor;
    default: return 1;
  }
}

int32_t GR_CompareToD3D(int32_t func) { return func >= 1 && func <= 7 ? func : 8; }

int32_t GR_StencilOpToD3D(int32_t op) { return op >= 2 && op <= 8 ? op : 1; }

// ---- Setters ----

void GR_States_SetDefaults() {
  // The saved copy is not touched, so a later restore still brings back what was last saved.
  g_GRStates = DefaultStateValues();
  for (int32_t& m : g_mipEnable) m = 2;
  for (auto& m : g_matrices) Identity(m);
  g_GRLights = GRLights{};
  g_GRStateDirty = 0xFFFFFFFFu;
}

void GR_D3D_SetRenderState(int32_t id, int32_t value) {
  // An id whose group is 0, such as kRSAlphaFunc, is dropped before anything is stored, so its
  // entry keeps its default.
  if (id < 0 || id >= kRenderStateCount || kRenderGroups[id] == 0) return;
  if (IsSwitch(id)) value = value != 0 ? 1 : 0;
  g_GRStates.render[id] = value;
  if (id == kRSZWriteEnable) g_GRStates.depthWrite = value != 0;
  // A missing hook counts as the older behaviour. There, turning the depth test off also clears
  // depthWrite while render[kRSZWriteEnable] keeps its value, so the two can differ.
  if (id == kRSZEnable && !(g_RenderHooks.newerBehaviour != nullptr && g_RenderHooks.newerBehaviour())) {
    g_GRStates.depthWrite = value != 0;
  }
  g_GRStateDirty |= kRenderGroups[id];
}

void GR_D3D_SetSamplerState(int32_t stage, int32_t id, int32_t value) {
  if (stage < 0 || stage > 7 || id < 0 || id >= kSamplerStateCount) return;
  g_GRStates.sampler[stage][id] = static_cast<uint32_t>(value);
  // Each stage has its own bit: stage 0 marks 0x10 and stage 7 marks 0x800.
  if (GR_Texture_StageTexture(stage) != nullptr) g_GRStateDirty |= kDirtySampler0 << stage;
}

// Writes only the entries listed here; depthWrite, stencil, alpha test and sampler values stay as
// earlier calls left them.
void GR_D3D_ResetRenderStates() {
  int32_t* r = g_GRStates.render;
  r[kRSSrcBlend] = r[kRSSrcBlendAlpha] = 2;
  r[kRSDestBlend] = r[kRSDestBlendAlpha] = 1;
  r[kRSAlphaBlendEnable] = 0;
  r[kRSZEnable] = 1;
  r[kRSLighting] = 1;
  r[kRSCullMode] = 0;
  r[kRSFillMode] = 3;
  g_GRStateDirty |= kDirtyAllGroups;
}

void GR_D3D_SaveRenderStates() { g_savedStates = g_GRStates; }

// Needs an earlier save, because the copy holds zeros until then. kDirtyAllGroups leaves out the
// matrix and light bits, which fits, as neither is part of the saved struct.
void GR_D3D_RestoreRenderStates() {
  g_GRStates = g_savedStates;
  g_GRStateDirty |= kDirtyAllGroups;
}

int32_t GR_D3D_GetFogMode() { return 1; }

int32_t GR_SamplerMipEnable(int32_t stage) {
  return stage >= 0 && stage < 8 ? g_mipEnable[stage] : 2;
}

void GR_SetSamplerMipEnable(int32_t stage, int32_t value) {
  if (stage >= 0 && stage < 8) g_mipEnable[stage] = value;
}

// ---- Matrices ----

void GR_D3D_GetMatrix(int32_t id, float out[16]) {
  // An id out of range leaves the caller's array unwritten.
  if (id < 0 || id > 4) return;
  std::memcpy(out, g_matrices[id], sizeof g_matrices[id]);
}

const float* GR_D3D_MatrixBlock() { return &g_matrices[0][0]; }

bool GR_D3D_ProjectionAffine() {
  // A vertex (x, y, z, 1) gets w = 0x + 0y + 0z + 1 = 1 exactly for any finite position.
  const float* m = g_matrices[4];
  // With row vectors w is x*m[3] + y*m[7] + z*m[11] + m[15]. The comparison is exact, so even a
  // tiny nonzero entry gives false.
  return m[3] == 0.0f && m[7] == 0.0f && m[11] == 0.0f && m[15] == 1.0f;
}

void GR_D3D_SetMatrix(int32_t id, const float matrix[16]) {
  // Ids 3 and 4 are refused because MatricesChanged overwrites them from the other three.
  if (GR_D3D_Device == nullptr || id < 0 || id > 2) return;
  // Flush before storing, so that vertices already queued are drawn with the matrices they were
  // queued under.
  GR_Batch_Flush();
  std::memcpy(g_matrices[id], matrix, sizeof g_matrices[id]);
  // World-view depends on world and view only, but the projection path recomputes it as well.
  MatricesChanged(true);
}

void GR_D3D_SetMatrixAndInvalidateCull(int32_t id, const float matrix[16]) {
  GR_D3D_SetMatrix(id, matrix);
  if (g_RenderHooks.invalidateCullRect != nullptr) g_RenderHooks.invalidateCullRect();
}

// A null pointer keeps that matrix as it is. The parameter order differs from the slots: world
// goes to 2, view to 0 and projection to 1.
void GR_D3D_SetViewProjection(const float* world, const float* view, const float* projection) {
  if (GR_D3D_Device == nullptr) return;
  GR_Batch_Flush();
  if (world != nullptr) std::memcpy(g_matrices[2], world, sizeof g_matrices[2]);
  if (view != nullptr) std::memcpy(g_matrices[0], view, sizeof g_matrices[0]);
  if (projection != nullptr) std::memcpy(g_matrices[1], projection, sizeof g_matrices[1]);
  // When only the projection changed, the stored world-view product is still valid and is reused.
  MatricesChanged(world != nullptr || view != nullptr);
}

// ---- Lights ----

void GR_Light_DefineDirection(int32_t n, float dx, float dy, float dz, uint32_t colour) {
  if (n < 0 || n > 7) return;
  GRLight& l = g_GRLights.lights[n];
  l.type = 0;
  SetColour(l.colour, colour);
  l.position[0] = dx;
  l.position[1] = dy;
  l.position[2] = dz;
  g_GRStateDirty |= kDirtyLights;
}

void GR_Light_DefinePoint(int32_t n, float x, float y, float z, float range, uint32_t colour) {
  if (n < 0 || n > 7) return;
  GRLight& l = g_GRLights.lights[n];
  l.type = 1;
  SetColour(l.colour, colour);
  l.position[0] = x;
  l.position[1] = y;
  l.position[2] = z;
  l.range = range;
  g_GRStateDirty |= kDirtyLights;
}

// Defining a light does not switch it on; this flag is separate and survives a redefinition of the
// slot.
void GR_Light_Enable(int32_t n, bool on) {
  if (n < 0 || n > 7) return;
  g_GRLights.lights[n].enabled = on;
  g_GRStateDirty |= kDirtyLights;
}

void GR_Light_SetAmbient(uint32_t colour) {
  SetColour(g_GRLights.ambient, colour);
  g_GRStateDirty |= kDirtyLights;
}
