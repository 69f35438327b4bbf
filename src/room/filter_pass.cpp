// The two passes of a shader filter around a layer's drawing: "layer_begin" redirects a
// single-layer filter's layer into a transparent temporary surface; "layer_end" runs the
// filter's shader either over that surface, compositing it onto the target underneath, or over
// everything drawn so far on the current target, replacing its pixels. Both act only in the Draw
// event with subtype 0, the one the room drawing draws its layers in.
#include <cstdint>
#include <string>
#include <vector>

#include "draw/cull_rect.h"
#include "draw/draw_depth.h"
#include "draw/draw_primitives.h"
#include "draw/gpu_state.h"
#include "draw/shader_table.h"
#include "draw/surfaces.h"
#include "instance/event_dispatch.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/script_shaders.h"
#include "render/shader_record.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "room/camera.h"
#include "room/effects.h"
#include "room/layer_draw.h"
#include "room/view_cache.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "value/array.h"
#include "vm/arguments.h"

namespace {

// Wraps a layer's drawing in a shader pass and fills the hook tables through which the layer and
// effect code reach it. The begin pass stores the surface it redirected to in the host's
// tempSurface; the end pass reads that field to pick its mode and sets it back to -1, so the two
// must run as a pair around the drawing. Parameter values are read from the host's members during
// the end pass, so a script's change shows at the next draw. The end pass saves states, matrices,
// shader and depth before the filter and puts them back afterwards.
constexpr int32_t kEventDraw = 8;
constexpr int32_t kMatrixView = 0, kMatrixProjection = 1, kMatrixWorld = 2;
// Render and sampler state ids.
constexpr int32_t kRsDepthTest = 1, kRsDepthWrite = 4, kRsSrcBlend = 6, kRsDestBlend = 7,
                  kRsCull = 8, kRsBlend = 12, kRsColourMask = 24, kRsSeparateAlpha = 33,
                  kRsSrcBlendAlpha = 34, kRsDestBlendAlpha = 35;
constexpr int32_t kBlendOne = 2, kBlendSrcAlpha = 5, kBlendInvSrcAlpha = 6, kBlendInvDestAlpha = 8;
constexpr int32_t kSsMagFilter = 0, kSsMinFilter = 1, kSsAddressU = 2, kSsAddressV = 3;

bool InDrawEvent() { return g_CurrentEventType == kEventDraw && g_CurrentEventNumber == 0; }

// A host without the member, or with no value for it, counts as a whole-target filter. The flag is
// read as if it were a one-entry argument list.
bool SingleLayer(FilterHost* host) {
  if (!host->HasMember("kxAffectsSingleLayerOnly")) return false;
  const RValue* flag = host->FindMemberByName("kxAffectsSingleLayerOnly");
  return flag != nullptr && ArgGetBool(1, flag, 0);
}

// A negative handle means the shader lacks the uniform, so the write is skipped and callers need
// no test of their own.
void SetF(int32_t handle, int32_t count, double a, double b = 0) {
  if (handle < 0) return;
  const double v[4] = {a, b, 0, 0};
  GR_Shader_SetUniformF(handle, count, v);
}

// A size of zero or less gives 0 instead of a division by zero; 256 gives 0.00390625.
double Inverse(int32_t size) { return size > 0 ? 1.0 / size : 0.0; }

// With all three matrices at identity, the coordinates DrawWhole passes are already clip-space
// positions from -1 to 1.
void SetIdentityMatrices() {
  static constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  GR_D3D_SetMatrixAndInvalidateCull(kMatrixWorld, kIdentity);
  GR_D3D_SetMatrixAndInvalidateCull(kMatrixView, kIdentity);
  GR_D3D_SetMatrixAndInvalidateCull(kMatrixProjection, kIdentity);
}

// One sampler parameter: its sprite's first frame bound to its stage, its size uniforms and the
// stage's addressing and filtering.
void BindSampler(FilterHost* host, int32_t i, const EffectParameter& p, const RValue* value) {
  const int32_t stage = host->valueHandles[i];
  CSprite* sprite = Sprite_Get(ArgGetInt32(1, value, 0));
  // These sprites return before anything is written, so the stage and both size uniforms keep
  // their earlier contents.
  if (sprite == nullptr || sprite->type == 1 || sprite->type == 2 || sprite->frames.empty() ||
      sprite->frames[0] == nullptr) {
    return;
  }
  // The shader may lack the sampler itself and still use its size uniforms, so a negative stage
  // skips the binding but not the writes after it.
  if (stage >= 0) {
    // Vertices already queued must be drawn before the stage's texture and sampler states change
    // under them.
    GR_Batch_Flush();
    GR_Texture_Bind(stage, Texture_Get(sprite->frames[0]->texture));
    // The two settings run opposite ways: repeat selects 0 for addressing, while filter selects 1
    // for filtering.
    GPUState_SetSamplerState(stage, kSsAddressU, p.repeat ? 0 : 1);
    GPUState_SetSamplerState(stage, kSsAddressV, p.repeat ? 0 : 1);
    GPUState_SetSamplerState(stage, kSsMagFilter, p.filter ? 1 : 0);
    GPUState_SetSamplerState(stage, kSsMinFilter, p.filter ? 1 : 0);
  }
  // The uniforms carry the sprite's size. A 64 by 32 sprite gives dimensions (64, 32) and texel
  // size (0.015625, 0.03125).
  SetF(host->dimensionsHandles[i], 2, sprite->width, sprite->height);
  SetF(host->texelHandles[i], 2, Inverse(sprite->width), Inverse(sprite->height));
}

// Every parameter the host holds a value for, written to its uniform or sampler.
void WriteParameters(FilterHost* host) {
  const EffectDefinition* d = host->definition;
  if (d == nullptr || host->valueHandles == nullptr) return;
  for (int32_t i = 0; i < d->parameterCount; ++i) {
    const EffectParameter& p = d->parameters[i];
    // A parameter the host has no member for is left alone, so its uniform is not reset here.
    if (p.name == nullptr || !host->HasMember(p.name)) continue;
    const RValue* value = host->FindMemberByName(p.name);
    if (value == nullptr) continue;
    const int32_t handle = host->valueHandles[i];
    if (value->Kind() == kKindArray) {
      const RefDynamicArrayOfRValue* array = value->pArray;
      const int32_t n = array != nullptr ? array->length : 0;
      // Empty arrays, uniforms the shader lacks and arrays given to a sampler parameter write
      // nothing.
      if (n == 0 || handle < 0 || p.type == kEffectParamSampler) continue;
      if (p.type == kEffectParamFloat) {
        std::vector<float> floats(static_cast<size_t>(n));
        // The elements are script values of mixed kinds, so they are converted one by one into a
        // contiguous buffer before the upload.
        for (int32_t k = 0; k < n; ++k) floats[k] = static_cast<float>(ArgGetReal(1, array->items + k, 0));
        GR_Shader_SetUniformFArray(handle, n, floats.data());
      } else if (p.type == kEffectParamInt || p.type == kEffectParamBool) {
        std::vector<int32_t> ints(static_cast<size_t>(n));
        for (int32_t k = 0; k < n; ++k) ints[k] = ArgGetInt32(1, array->items + k, 0);
        GR_Shader_SetUniformIArray(handle, n, ints.data());
      }
      continue;
    }
    double v[4] = {0, 0, 0, 0};
    switch (p.type) {
      case kEffectParamFloat:
        v[0] = ArgGetReal(1, value, 0);
        if (handle >= 0) GR_Shader_SetUniformF(handle, 1, v);
        break;
      case kEffectParamInt:
      case kEffectParamBool:
        v[0] = ArgGetInt32(1, value, 0);
        if (handle >= 0) GR_Shader_SetUniformI(handle, 1, v);
        break;
      // The handle is not tested here because BindSampler checks the stage itself and writes the
      // size uniforms even when it is negative.
      case kEffectParamSampler: BindSampler(host, i, p, value); break;
      default: break;
    }
  }
}

// Draws surface 'id' over the whole target with identity matrices.
void DrawWhole(int32_t id, int32_t w, int32_t h) {
  const float f = 1.0f;  // the view record's y-direction factor
  // The quad starts at (-1, 1) and is scaled by 2/w and -2/h, so it ends at (1, -1). For 320 by
  // 240 the scales are 0.00625 and about -0.00833, and 320 * 0.00625 spans the full width of 2.
  Surface_DrawExt(id, -1.0f, f, 2.0f / static_cast<float>(w), f * (-2.0f / static_cast<float>(h)), 0.0f, 0xFFFFFF, 1.0f);
  // LayerEnd changes target, shader and states right after this call, so the quad must be drawn
  // while the filter's settings still hold.
  GR_Batch_Flush();
}

// On success this leaves three things for LayerEnd to undo: the redirected target, the pushed GPU
// state and the surface id in the host.
void LayerBegin(FilterHost* host) {
  if (!InDrawEvent() || !SingleLayer(host)) return;
  const int32_t target = Surface_GetTarget();
  // A negative target means drawing goes to the back buffer, whose size is used instead.
  const int32_t w = target >= 0 ? Surface_GetWidth(target) : GR_D3D_GetBackBufferWidth();
  const int32_t h = target >= 0 ? Surface_GetHeight(target) : GR_D3D_GetBackBufferHeight();
  const int32_t temp = EffectsAcquireTempSurface(w, h);
  if (temp < 0) return;
  // Switching the target gives the surface a whole-surface view; the layer must draw with the
  // view it would have on the target, so the active camera is copied first and given back after.
  const CCamera* active = Camera_GetActive();
  CCamera* copy = active != nullptr ? g_CameraManager.Copy(active->id) : nullptr;
  // When the switch fails, the camera copy and the surface are given back and the host's
  // tempSurface is left untouched.
  if (!Surface_SetTarget(0, temp)) {
    if (copy != nullptr) g_CameraManager.Destroy(copy->id);
    EffectsReleaseTempSurface(temp);
    return;
  }
  host->tempSurface = temp;
  // Pixels the layer does not touch must stay at colour 0 and alpha 0, so that they add nothing
  // when the surface is composited.
  Draw_ClearAlpha(0, 0.0f);
  if (copy != nullptr) {
    // The active camera is asked for again because the target has been switched since the copy was
    // made. The copy is destroyed once its view is applied.
    Camera_SetViewRect(copy->GetViewX(), copy->GetViewY(), copy->GetViewWidth(), copy->GetViewHeight(),
                       copy->GetViewAngle(), Camera_GetActive());
    copy->Apply();
    g_CameraManager.Destroy(copy->id);
  }
  GPUState_Push();
  // Under ordinary alpha blending the surface's alpha would come out too low. Separate factors
  // make it a * (1 - d) + d: 0.5 drawn over 0.5 gives 0.75, where the shared factors would give
  // 0.5. Other blend settings are kept as they are.
  if (GPUState_GetRenderState(kRsSeparateAlpha) == 0 && GPUState_GetRenderState(kRsSrcBlend) == kBlendSrcAlpha &&
      GPUState_GetRenderState(kRsDestBlend) == kBlendInvSrcAlpha) {
    GPUState_SetRenderState(kRsSeparateAlpha, 1);
    GPUState_SetRenderState(kRsSrcBlendAlpha, kBlendInvDestAlpha);
    GPUState_SetRenderState(kRsDestBlendAlpha, kBlendOne);
  }
}

void LayerEnd(FilterHost* host) {
  if (!InDrawEvent() || Surface_GetTarget() < 0) return;
  // After a redirect this is the temporary surface, so the id kept here still names the layer's
  // pixels once the target is reset.
  const int32_t target = Surface_GetTarget();
  const bool single = host->tempSurface != -1;
  int32_t scratch = -1;
  if (single) {
    // This matches the push in LayerBegin and comes before the state is saved again below, so the
    // states saved are those from before the layer.
    GPUState_Pop();
    Surface_ResetTarget();
  }
  const int32_t w = Surface_GetWidth(target);
  const int32_t h = Surface_GetHeight(target);
  if (!single) {
    scratch = EffectsAcquireTempSurface(w, h);
    // Without a scratch surface the filter is skipped before any state has changed.
    if (scratch < 0) return;
  }

  CShader* previous = Shader_CurrentRecord();
  GPUState_Push();
  float world[16], view[16], projection[16];
  GR_D3D_GetMatrix(kMatrixWorld, world);
  GR_D3D_GetMatrix(kMatrixView, view);
  GR_D3D_GetMatrix(kMatrixProjection, projection);
  const float depth = Draw_GetDepth();
  // The camera is read before the switch to the scratch surface, which would bring in a
  // whole-surface view.
  const CCamera* camera = Camera_GetActive();
  const double camX = camera != nullptr ? camera->GetViewX() : 0.0;
  const double camY = camera != nullptr ? camera->GetViewY() : 0.0;

  if (!single) Surface_SetTarget(0, scratch);
  auto* shader = static_cast<CShader*>(host->shader);
  // The filter's shader has to be current before its uniforms and samplers are written.
  ShaderSelect(shader);
  ShaderApplyCurrent();
  GPUState_SetRenderState(kRsDepthTest, 0);
  GPUState_SetRenderState(kRsDepthWrite, 0);
  // Blending is off so that a whole-target filter replaces pixels; the single-layer case turns it
  // on again below.
  GPUState_SetRenderState(kRsBlend, 0);
  GPUState_SetRenderState(kRsColourMask, static_cast<int32_t>(0xFFFFFFFFu));
  GPUState_SetRenderState(kRsCull, 0);
  SetIdentityMatrices();

  // The elapsed time is in microseconds, so 2500000 becomes 2.5 seconds, and both time uniforms
  // get the same value.
  const double seconds = static_cast<double>(host->elapsedTime) / 1000000.0;
  SetF(host->standardHandles[0], 1, seconds);
  SetF(host->standardHandles[1], 1, seconds);
  SetF(host->standardHandles[2], 2, w, h);
  SetF(host->standardHandles[3], 2, Inverse(w), Inverse(h));
  SetF(host->standardHandles[4], 2, camX, camY);
  SetF(host->standardHandles[5], 1, single ? 1.0 : 0.0);
  WriteParameters(host);

  if (single) {
    // The layer surface already holds colour multiplied by alpha, so the source factor is one.
    // Colour 0.25 with alpha 0.5 over 1.0 gives 0.25 + 1.0 * 0.5 = 0.75.
    GPUState_SetRenderState(kRsBlend, 1);
    GPUState_SetRenderState(kRsSeparateAlpha, 0);
    GPUState_SetRenderState(kRsSrcBlend, kBlendOne);
    GPUState_SetRenderState(kRsDestBlend, kBlendInvSrcAlpha);
  }
  Draw_SetDepth(0.0f);
  // Single-layer: the layer's own surface onto the target underneath; else the target into the
  // scratch surface, copied back below.
  DrawWhole(target, w, h);
  if (single) {
    EffectsReleaseTempSurface(host->tempSurface);
    host->tempSurface = -1;
  } else {
    // The target cannot be read and written in one draw, so the filtered image is copied back from
    // the scratch surface. The matrices are set again after the target change, and the filter's
    // shader is dropped so that it does not run twice.
    Surface_ResetTarget();
    SetIdentityMatrices();
    ShaderSelect(nullptr);
    ShaderApplyCurrent();
    DrawWhole(scratch, w, h);
    EffectsReleaseTempSurface(scratch);
  }

  // This pops the push made in this function; shader, depth and matrices are not left to it and
  // are put back by hand.
  GPUState_Pop();
  ShaderSelect(previous);
  ShaderApplyCurrent();
  Draw_SetDepth(depth);
  GR_D3D_SetMatrixAndInvalidateCull(kMatrixWorld, world);
  GR_D3D_SetMatrixAndInvalidateCull(kMatrixView, view);
  GR_D3D_SetMatrixAndInvalidateCull(kMatrixProjection, projection);
}

void* FindShader(const char* name) {
  const int32_t index = ShaderFindByName(name);
  return index >= 0 ? Shader_Get(index) : nullptr;
}

// A null shader gives -1, which the two lookups below pass on as the device shader.
int32_t DeviceShader(void* shader) { return shader != nullptr ? static_cast<CShader*>(shader)->deviceShader : -1; }

int32_t GetUniform(void* shader, const char* name) { return GR_Shader_GetUniform(DeviceShader(shader), name); }

int32_t GetSamplerIndex(void* shader, const char* name) { return GR_Shader_GetSamplerIndex(DeviceShader(shader), name); }

// A layer's own shader around its drawing, as shader_set and shader_reset do.
void LayerShaderSet(int32_t index) {
  // The call goes through the script built-in itself, with the index boxed as its one argument and
  // the result dropped.
  RValue result{};
  RValue_SetUndefined(&result);
  RValue arg{};
  RValue_SetReal(&arg, index);
  ShaderSet(result, nullptr, nullptr, 1, &arg);
}

void LayerShaderReset() {
  RValue result{};
  RValue_SetUndefined(&result);
  ShaderReset(result, nullptr, nullptr, 0, nullptr);
}

bool UserShaderSet() { return Shader_WantedRecord() != nullptr; }

}  // namespace

// Sets three entries of the layer drawing's hooks and all five effect shader hooks. Since a filter
// looks up its shader through these, this must run before any filter is made.
void Effects_InstallShaderHooks() {
  g_LayerDrawHooks.shaderSet = LayerShaderSet;
  g_LayerDrawHooks.shaderReset = LayerShaderReset;
  g_LayerDrawHooks.userShaderSet = UserShaderSet;
  g_EffectShaderHooks.findShader = FindShader;
  g_EffectShaderHooks.getUniform = GetUniform;
  g_EffectShaderHooks.getSamplerIndex = GetSamplerIndex;
  g_EffectShaderHooks.layerBegin = LayerBegin;
  g_EffectShaderHooks.layerEnd = LayerEnd;
}
