// The state manager: one live blend, depth-stencil and rasterizer state, one sampler per stage,
// and the four built-in constant buffers, each rebuilt only when its dirty bit is set.
#include <cstring>
#include <memory>

#include "host/gpu_device.h"
#include "render/display.h"
#include "render/render_states.h"

namespace {

// Owns the device objects this code creates. The Apply functions below build them from g_GRStates,
// g_GRLights and the matrix block when GR_StateManager_Apply finds the matching bit set in
// g_GRStateDirty.
struct StateManager {
  std::unique_ptr<GpuBlendState> blend;
  std::unique_ptr<GpuBlendState> unblended;  // 'blend' with blending off, made on first use
  bool unblendedSet = false;                 // the device has 'unblended'
  std::unique_ptr<GpuRasterizerState> rasterizer;
  std::unique_ptr<GpuDepthStencilState> depthStencil;
  std::unique_ptr<GpuSamplerState> samplers[8];
  std::unique_ptr<GpuBuffer> matrixBuffer, lightingBuffer, pixelMaterial, vertexMaterial;
};
StateManager g_manager;

// Some state slots hold a float's bit pattern in an integer, so 0x3F800000 comes back as 1.0f.
// Copying the bytes avoids the undefined behaviour of a pointer cast.
float BitsToFloat(uint32_t bits) {
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f;
}

// Creates a constant buffer of 'bytes' when missing, uploads 'data' and binds it.
void UploadConstants(std::unique_ptr<GpuBuffer>* buffer, int32_t bytes, const void* data,
                     int32_t stage, int32_t slot) {
  if (*buffer == nullptr) {
    GpuBufferDesc desc{.bytes = bytes, .usage = kGpuUsageDefault,
                       .bindFlags = kGpuBindConstantBuffer};
    GR_CHECK(GR_D3D_Device->CreateBuffer(desc, nullptr, buffer), "GR_D3D_Device->CreateBuffer");
  }
  // Without a buffer, both the upload and the bind are skipped.
  if (*buffer == nullptr) return;
  GR_D3D_Context->UpdateBuffer(buffer->get(), data, bytes);
  GR_D3D_Context->SetConstantBuffer(stage, slot, buffer->get());
}

void ApplyMatrices() {
  const float* block = GR_D3D_MatrixBlock();
  // Three 16-float matrices make 192 bytes, in the order the shader's
  // ModelViewProjectionConstantBuffer declares them. The offsets into the block count floats,
  // while the copy sizes count bytes.
  float data[48];
  std::memcpy(data, block + 32, 64);       // world
  std::memcpy(data + 16, block + 48, 64);  // world-view
  std::memcpy(data + 32, block + 64, 64);  // world-view-projection
  UploadConstants(&g_manager.matrixBuffer, 192, data, kGpuStageVertex, 0);
}

void ApplyVertexMaterial() {
  const int32_t* r = g_GRStates.render;
  float start = BitsToFloat(static_cast<uint32_t>(r[kRSFogStart]));
  float end = BitsToFloat(static_cast<uint32_t>(r[kRSFogEnd]));
  struct {
    int32_t lightingenable, fogenable;
    // The shader computes (z - fogstart) * rcpfogrange. With start 100 and end 300 the factor is
    // 0.005, so a depth of 200 gives 0.5. An end at or before the start takes 1.0, which avoids a
    // division by zero or a negative factor.
    float fogstart, rcpfogrange;
  } data = {r[kRSLighting] != 0, r[kRSFogEnable] != 0, start, end > start ? 1.0f / (end - start)
                                                                          : 1.0f};
  UploadConstants(&g_manager.vertexMaterial, 16, &data, kGpuStageVertex, 1);
}

void ApplyLights() {
  // 4 ambient floats, then 64 for the directional and 64 for the point lights, 8 per light: 132
  // floats or 528 bytes. Light 2 therefore starts at float 20 or float 84.
  float data[132] = {};
  std::memcpy(data, g_GRLights.ambient, 16);
  for (int32_t i = 0; i < 8; ++i) {
    const GRLight& l = g_GRLights.lights[i];
    float* dir = data + 4 + 8 * i;
    float* point = data + 4 + 64 + 8 * i;
    // The vertex shader loops over all eight entries of both arrays and has no enabled flag, so an
    // unused entry is given black as its colour.
    const float unused[8] = {0.0f, 1.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f};
    std::memcpy(dir, unused, sizeof unused);
    std::memcpy(point, unused, sizeof unused);
    if (!l.enabled) continue;
    // A light keeps its index in whichever array it goes to; its entry in the other array stays
    // the unused filler.
    float* entry = l.type == 0 ? dir : point;
    entry[0] = l.position[0];
    entry[1] = l.position[1];
    entry[2] = l.position[2];
    entry[3] = l.range;
    std::memcpy(entry + 4, l.colour, 16);
  }
  UploadConstants(&g_manager.lightingBuffer, 528, data, kGpuStageVertex, 2);
}

void ApplyPixelMaterial() {
  const int32_t* r = g_GRStates.render;
  // Red sits in the lowest byte: 0x00FF8000 gives red 0, green 128/255 and blue 1.
  uint32_t fog = static_cast<uint32_t>(r[kRSFogColour]);
  struct {
    int32_t fogenable;
    // Matches three separate floats in the GLSL block. A vec3 there would be aligned to 16 bytes
    // and no longer line up with this struct.
    float fogcol[3];
    int32_t alphatestenable;
    float alpharef;
    float pad[2];
  } data = {r[kRSFogEnable] != 0,
            {static_cast<float>(fog & 0xFF) / 255.0f, static_cast<float>((fog >> 8) & 0xFF) / 255.0f,
             static_cast<float>((fog >> 16) & 0xFF) / 255.0f},
            r[kRSAlphaTestEnable] != 0,
            static_cast<float>(r[kRSAlphaRef]) / 255.0f,
            {0.0f, 0.0f}};
  UploadConstants(&g_manager.pixelMaterial, 32, &data, kGpuStagePixel, 0);
}

void ApplyBlend() {
  const int32_t* r = g_GRStates.render;
  GpuBlendDesc desc;
  desc.enable = r[kRSAlphaBlendEnable] != 0;
  desc.src = GR_BlendToD3D(r[kRSSrcBlend]);
  desc.dest = GR_BlendToD3D(r[kRSDestBlend]);
  desc.op = 1;
  desc.srcAlpha = GR_BlendAlphaToD3D(r[kRSSrcBlendAlpha]);
  desc.destAlpha = GR_BlendAlphaToD3D(r[kRSDestBlendAlpha]);
  desc.opAlpha = 1;
  desc.writeMask = static_cast<uint8_t>(r[kRSColourWriteEnable] & 15);
  // The unblended twin copies this state's description, so it is stale once the blend changes and
  // must be dropped too. The flag is cleared because the blended state is bound below.
  g_manager.blend.reset();
  g_manager.unblended.reset();
  g_manager.unblendedSet = false;
  GR_CHECK(GR_D3D_Device->CreateBlendState(desc, &g_manager.blend),
           "GR_D3D_Device->CreateBlendState");
  GR_D3D_Context->SetBlendState(g_manager.blend.get());
}

// Sets the blend state with blending off, or the states' own one again.
void UseUnblended(bool on) {
  if (on == g_manager.unblendedSet || g_manager.blend == nullptr) return;
  if (on && g_manager.unblended == nullptr) {
    GpuBlendDesc desc = g_manager.blend->desc;
    desc.enable = false;
    GR_CHECK(GR_D3D_Device->CreateBlendState(desc, &g_manager.unblended),
             "GR_D3D_Device->CreateBlendState");
    // On failure the flag stays false and the blended state stays bound, so a later call tries
    // again.
    if (g_manager.unblended == nullptr) return;
  }
  GR_D3D_Context->SetBlendState(on ? g_manager.unblended.get() : g_manager.blend.get());
  g_manager.unblendedSet = on;
}

void ApplyDepthStencil() {
  const int32_t* r = g_GRStates.render;
  GpuDepthStencilDesc desc;
  desc.depthEnable = r[kRSZEnable] != 0;
  // Depth writing comes from its own field, not from the render state array like the rest.
  desc.depthWrite = g_GRStates.depthWrite;
  desc.depthFunc = GR_CompareToD3D(r[kRSZFunc]);
  desc.stencilEnable = r[kRSStencilEnable] != 0;
  desc.stencilReadMask = static_cast<uint8_t>(r[kRSStencilMask] & 0xFF);
  desc.stencilWriteMask = static_cast<uint8_t>(r[kRSStencilWriteMask] & 0xFF);
  desc.stencilFailOp = GR_StencilOpToD3D(r[kRSStencilFail]);
  desc.stencilDepthFailOp = GR_StencilOpToD3D(r[kRSStencilZFail]);
  desc.stencilPassOp = GR_StencilOpToD3D(r[kRSStencilPass]);
  desc.stencilFunc = GR_CompareToD3D(r[kRSStencilFunc]);
  g_manager.depthStencil.reset();
  GR_CHECK(GR_D3D_Device->CreateDepthStencilState(desc, &g_manager.depthStencil),
           "GR_D3D_Device->CreateDepthStencilState");
  GR_D3D_Context->SetDepthStencilState(g_manager.depthStencil.get(),
                                       static_cast<uint32_t>(r[kRSStencilRef]));
}

void ApplyRasterizer() {
  const int32_t* r = g_GRStates.render;
  GpuRasterizerDesc desc;
  desc.wireframe = r[kRSFillMode] == 1 || r[kRSFillMode] == 2;
  desc.cull = r[kRSCullMode] == 1 ? 2 : r[kRSCullMode] == 2 ? 3 : 1;
  // Scissoring is on in every state built here, so the device's scissor rectangle always limits
  // drawing.
  desc.scissor = true;
  g_manager.rasterizer.reset();
  GR_CHECK(GR_D3D_Device->CreateRasterizerState(desc, &g_manager.rasterizer),
           "GR_D3D_Device->CreateRasterizerState");
  GR_D3D_Context->SetRasterizerState(g_manager.rasterizer.get());
}

}  // namespace

// Rebuilds the dirty samplers, clears their bits and returns one past the highest slot rebuilt, or
// 0 for none. If slots 0 and 3 were dirty it returns 4, and the caller binds slots 0 to 3,
// including the unchanged 1 and 2.
int32_t GR_StateManager_ApplySamplers() {
  int32_t result = 0;
  for (int32_t n = 0; n < 8; ++n) {
    uint32_t bit = kDirtySampler0 << n;
    if ((g_GRStateDirty & bit) == 0) continue;
    const uint32_t* s = g_GRStates.sampler[n];
    GpuSamplerDesc desc;
    desc.anisotropic = s[kSSMipFilter] == 2;
    desc.magLinear = s[kSSMagFilter] == 1;
    desc.minLinear = s[kSSMinFilter] == 1;
    desc.mipLinear = s[kSSMipFilter] == 1;
    desc.clampU = s[kSSAddressU] != 0;
    desc.clampV = s[kSSAddressV] != 0;
    desc.mipBias = BitsToFloat(s[kSSMipBias]);
    desc.maxAnisotropy = static_cast<int32_t>(s[kSSMaxAniso]);
    desc.minLod = BitsToFloat(s[kSSMinMip]);
    // 0x7F7FFFFF is the largest finite float, so at these feature levels the state's own maximum
    // is ignored and the level of detail has no practical upper limit.
    desc.maxLod = g_GRDisplay.featureLevel <= kFeatureLevel9_3 ? BitsToFloat(0x7F7FFFFF)
                                                               : BitsToFloat(s[kSSMaxMip]);
    g_manager.samplers[n].reset();
    GR_CHECK(GR_D3D_Device->CreateSamplerState(desc, &g_manager.samplers[n]),
             "GR_D3D_Device->CreateSamplerState");
    g_GRStateDirty &= ~bit;
    result = n + 1;
  }
  return result;
}

void GR_StateManager_Apply(bool builtinBuffers, bool unblended) {
  if (GR_D3D_Device == nullptr) return;
  uint32_t dirty = g_GRStateDirty;
  if (dirty == 0) {
    // The blend choice belongs to the draw, not to the dirty bits, so it can change even when no
    // state has.
    UseUnblended(unblended);
    return;
  }
  // When the built-in buffers are not wanted, their dirty bits must survive for a later call that
  // does want them; the mask at the end sees to that.
  if (builtinBuffers) {
    if ((dirty & kDirtyMatrices) != 0) ApplyMatrices();
    if ((dirty & kDirtyVertexMaterial) != 0) ApplyVertexMaterial();
    if ((dirty & kDirtyLights) != 0) ApplyLights();
    if ((dirty & kDirtyPixelMaterial) != 0) ApplyPixelMaterial();
  }
  if ((dirty & kDirtyBlend) != 0) ApplyBlend();
  if ((dirty & kDirtyDepthStencil) != 0) ApplyDepthStencil();
  if ((dirty & kDirtyRasterizer) != 0) ApplyRasterizer();
  if ((dirty & 0xFF0) != 0) {
    int32_t n = GR_StateManager_ApplySamplers();
    if (n > 0) {
      GpuSamplerState* states[8];
      for (int32_t i = 0; i < n; ++i) states[i] = g_manager.samplers[i].get();
      GR_D3D_Context->SetSamplers(0, n, states);
    }
  }
  // Masks the global rather than the local copy, because GR_StateManager_ApplySamplers has already
  // cleared its bits there and the copy would bring them back.
  g_GRStateDirty = g_GRStateDirty & (builtinBuffers ? 0xFF0u : 0x7001u);
  // Must follow ApplyBlend, which binds the blended state and resets the flag.
  UseUnblended(unblended);
}

// Leaves g_GRStateDirty alone. Objects freed here are made again only once their bits are set.
void GR_StateManager_Release() { g_manager = StateManager{}; }
