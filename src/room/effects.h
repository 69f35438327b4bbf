// The effects manager: effect objects made from effect definitions, the filter host that runs a
// shader over pixels and the script effect structs made by a constructor, layers given their
// effects, the per-frame step, the room broadcasts and the pool of temporary surfaces filters
// draw through. Main thread only (the collector thread may free the objects).
#pragma once

#include <cstdint>

#include "data/effect_definition.h"
#include "value/object.h"
#include "value/rvalue.h"

class CRoom;
struct CLayer;
struct GCDeferredFrees;

constexpr int32_t kObjectKindFilterHost = 21;
constexpr int32_t kObjectKindEffectInstance = 22;

// What the effects code needs of the shader code (above or beside it), filled at start-up;
// without them no filter can be made. A shader is an opaque pointer here.
struct EffectShaderHooks {
  // The lowest-index shader whose name is exactly 'name', or null.
  void* (*findShader)(const char* name) = nullptr;
  // Uniform handle, or sampler stage, of 'name' in 'shader'; -1 when absent.
  int32_t (*getUniform)(void* shader, const char* name) = nullptr;
  int32_t (*getSamplerIndex)(void* shader, const char* name) = nullptr;
  // The filter passes around a layer's drawing.
  void (*layerBegin)(class FilterHost* host) = nullptr;
  void (*layerEnd)(class FilterHost* host) = nullptr;
};
extern EffectShaderHooks g_EffectShaderHooks;

// The script-visible effect object: it wraps the host that does the work.
class EffectInstance : public QBObjectBase {
 public:
  EffectInstance(QBObjectBase* host, EffectDefinition* definition);
  ~EffectInstance() override;
  // Base marking; a newly marked instance marks its host too.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  void FreeInternal(bool keepSmallMap) override;
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;
  void ClearWeakRefs() override;

  // Writes every parameter's default into the host.
  void InitParameters();
  // Writes the host's member 'name' from 'count' raw values of parameter type 'type'.
  void SetParameter(const char* name, int32_t type, int32_t count, const void* data);

  QBObjectBase* host = nullptr;
  EffectDefinition* definition = nullptr;  // the registry's
  int32_t serial = 0;
  int32_t lastStepFrame = -1;
};

// The host of a shader filter.
class FilterHost : public QBObjectBase {
 public:
  FilterHost(void* shader, EffectDefinition* definition);
  ~FilterHost() override;
  void FreeInternal(bool keepSmallMap) override;
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;

  void* shader = nullptr;
  EffectDefinition* definition = nullptr;
  int32_t tempSurface = -1;
  int64_t firstStepTime = -1;  // microseconds of Timing_Time
  int64_t elapsedTime = 0;
  // "kx_vTime", "kx_pTime", "kx_pSurfaceDimensions", "kx_pSurfaceTexelSize", "kx_pCamOffset",
  // "kx_pPreMultiplyAlpha".
  int32_t standardHandles[6] = {-1, -1, -1, -1, -1, -1};
  int32_t* valueHandles = nullptr;       // one per parameter (owned)
  int32_t* dimensionsHandles = nullptr;  // samplers: name + "Dimensions"
  int32_t* texelHandles = nullptr;       // samplers: name + "TexelSize"
};

// The host when 'value' holds an effect object, else null.
QBObjectBase* RValueEffectObject(const RValue* value);
// True when 'value' is an object value holding an effect object.
bool RValueIsEffectObject(const RValue* value);
// Calls the object's method 'name' (when it has one) with the arguments; the result is dropped.
void CallMemberFunction(QBObjectBase* object, const char* name, int32_t argc, RValue* args);

// A new effect for the effect name, or null when its shader or constructor does not exist.
EffectInstance* EffectCreate(const char* name);
// Gives every room's layers their effects (once; again after EffectsFreeAll).
void EffectsPrepareRoomEffects();
// One layer's effect from its stored effect or its name.
void EffectsBuildLayerEffect(CRoom* room, CLayer* layer);
// The frame's step of a room's effects (null: the current room) and of the surface pool.
void EffectsStepLayers(CRoom* room);
// Calls method 'name' on the host of every effect of the room (null: the current room).
void EffectsCallLayerEvent(const char* name, CRoom* room, bool visibleOnly);
// Lets every effect go and frees the surface pool (game end).
void EffectsFreeAll();

// A pooled surface of exactly that size, marked in use.
int32_t EffectsAcquireTempSurface(int32_t width, int32_t height);
// Gives a pooled surface back; it survives one more frame for reuse.
void EffectsReleaseTempSurface(int32_t surface);
// Pool figures, for tests.
int32_t EffectsTempSurfaceCount();
int32_t EffectsFrameCounter();

// Fills the shader hooks with the script shader table and the filter passes.
void Effects_InstallShaderHooks();
// Fills the layer drawing's effect hooks.
void Effects_InstallLayerHooks();
// Registers the fx_* and layer_*fx built-ins.
void Effect_RegisterBuiltins();
