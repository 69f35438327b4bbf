// The effects manager: effect objects and their hosts, layers given effects, the frame step, the
// room broadcasts and the temporary surface pool.
#include "room/effects.h"

#include <climits>
#include <cstring>
#include <string>
#include <vector>

#include "draw/surfaces.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "room/layer.h"
#include "room/layer_draw.h"
#include "room/layer_scripts.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/sprite_list.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/internal_builtins.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/scripts.h"

// Creates effects and drives them frame by frame. EffectCreate pairs an EffectInstance with a
// host, either a struct built by a script or a FilterHost around a shader, and events reach the
// host as member calls by name, so both sorts are driven alike. Attaching an effect also records
// the layer id in the room, and the step and the broadcasts walk that list. One shared record
// holds the frame counter and the temporary surface pool; EffectsStepLayers advances that counter,
// which pool ageing and the once-per-frame check compare against.
EffectShaderHooks g_EffectShaderHooks;

namespace {

constexpr uint32_t kMemberFlags = kFlagEnumerable | kFlagConfigurable | kFlagWritable;
constexpr const char* kSingleLayerMember = "kxAffectsSingleLayerOnly";

struct TempSurface {
  int32_t width = 0;
  int32_t height = 0;
  int32_t surface = -1;
  int32_t lastRelease = -1;  // frame counter of the last release, -1 when never released
  bool inUse = false;
};

// The one record of the effects code.
struct EffectsManager {
  std::vector<TempSurface> tempSurfaces;
  // Moves on by one at the end of EffectsStepLayers, so work done between two steps carries the
  // same number.
  int32_t frameCounter = 0;
  int32_t serialCounter = 0;
  bool prepared = false;
};
EffectsManager g_EffectsManager;

QBObjectBase* g_FilterHostPrototype = nullptr;

int32_t NextSerial() {
  int32_t& c = g_EffectsManager.serialCounter;
  // Wraps to 0 because incrementing past INT32_MAX is undefined for a signed int: 7 gives 8,
  // INT32_MAX gives 0. The first serial handed out is 1, and numbers can repeat after a wrap.
  c = c == INT32_MAX ? 0 : c + 1;
  return c;
}

RValue Int32Value(int32_t n) {
  RValue v{};
  v.kind = kKindInt32;
  v.v32 = n;
  return v;
}

// One value of a parameter block as the host stores it: floats as reals, the rest as int32
// (a sampler as the index of the sprite its text names).
RValue BlockValue(int32_t type, const void* data, int32_t i) {
  RValue v{};
  RValue_SetUndefined(&v);
  // The stride depends on the type: 4 bytes for floats and ints, 1 for bools, one char pointer for
  // samplers. Value 2 of a float block is read from bytes 8 to 11.
  const auto* bytes = static_cast<const uint8_t*>(data);
  switch (type) {
    case kEffectParamFloat: {
      float f;
      // Copied instead of read through a cast pointer, so the block needs no 4-byte alignment.
      std::memcpy(&f, bytes + 4 * i, 4);
      RValue_SetReal(&v, f);
      break;
    }
    case kEffectParamInt: {
      int32_t n;
      std::memcpy(&n, bytes + 4 * i, 4);
      v = Int32Value(n);
      break;
    }
    case kEffectParamBool: v = Int32Value(bytes[i] != 0 ? 1 : 0); break;
    case kEffectParamSampler: {
      const char* text = static_cast<char* const*>(data)[i];
      v = Int32Value(text != nullptr ? Sprite_FindByName(text) : -1);
      break;
    }
    default: break;
  }
  return v;
}

// Native methods receive self typed as an instance even when it is another kind of object. The
// kind test is what makes the downcast valid; a method called on some other object gets null and
// does nothing.
FilterHost* AsFilterHost(CInstance* self) {
  auto* object = reinterpret_cast<QBObjectBase*>(self);
  return object != nullptr && object->objectKind == kObjectKindFilterHost ? static_cast<FilterHost*>(object) : nullptr;
}

void FilterStep(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  FilterHost* host = AsFilterHost(self);
  if (host == nullptr) return;
  const int64_t now = Timing_Time();
  // The first step only fixes the origin, with -1 meaning not yet stepped; later ones measure from
  // it. Steps at clock 5000 and 21000 leave an elapsedTime of 16000, and time in which the filter
  // was not stepped counts too.
  if (host->firstStepTime == -1) host->firstStepTime = now;
  else host->elapsedTime = now - host->firstStepTime;
}

void FilterLayerBegin(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  FilterHost* host = AsFilterHost(self);
  if (host != nullptr && g_EffectShaderHooks.layerBegin != nullptr) g_EffectShaderHooks.layerBegin(host);
}

void FilterLayerEnd(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  FilterHost* host = AsFilterHost(self);
  if (host != nullptr && g_EffectShaderHooks.layerEnd != nullptr) g_EffectShaderHooks.layerEnd(host);
}

void FilterRoomStart(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

void FilterRoomEnd(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  FilterHost* host = AsFilterHost(self);
  if (host == nullptr) return;
  if (host->tempSurface != -1) Surface_Free(host->tempSurface, false);
  host->tempSurface = -1;
}

// The host lets go of its temporary surface; it goes back to the pool rather than staying
// marked in use for ever.
void FilterCleanup(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  FilterHost* host = AsFilterHost(self);
  if (host == nullptr) return;
  if (host->tempSurface != -1) EffectsReleaseTempSurface(host->tempSurface);
  // Clearing the handle makes a second run skip the release, which matters because cleanup and
  // @@Dispose@@ both lead here.
  host->tempSurface = -1;
}

struct NativeMethod {
  const char* name;
  ScriptRefNativeFn fn;
  int32_t length;
};
constexpr NativeMethod kFilterMethods[] = {
    {"cleanup", FilterCleanup, 0},     {"step", FilterStep, 0},          {"layer_begin", FilterLayerBegin, 1},
    {"layer_end", FilterLayerEnd, 1},  {"room_start", FilterRoomStart, 0}, {"room_end", FilterRoomEnd, 0},
    {"@@Dispose@@", FilterCleanup, 0},
};

// A script effect's "@@Dispose@@": its own "cleanup" when it has one.
void ScriptEffectDispose(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  CallMemberFunction(reinterpret_cast<QBObjectBase*>(self), "cleanup", 0, nullptr);
}

int32_t* HandleArray(int32_t count) {
  auto* a = static_cast<int32_t*>(MemoryManager::Alloc(sizeof(int32_t) * static_cast<uint64_t>(count), __FILE__, __LINE__, true));
  for (int32_t i = 0; i < count; ++i) a[i] = -1;
  return a;
}

int32_t Uniform(void* shader, const char* name) {
  return g_EffectShaderHooks.getUniform != nullptr ? g_EffectShaderHooks.getUniform(shader, name) : -1;
}

bool HasPrefix(const char* text, const char* prefix) {
  return text != nullptr && std::strncmp(text, prefix, std::strlen(prefix)) == 0;
}

// The value and the id go in together: the layer holds the effect, while the room's id list is
// what the step and broadcasts walk to find it.
void AttachToLayer(CRoom* room, CLayer* layer, EffectInstance* instance) {
  RValue v{};
  v.kind = kKindObject;
  v.pObj = instance;
  Layer_SetFX(layer, &v);
  room->AddEffectLayerId(layer->id);
}

void SetSingleLayer(EffectInstance* instance, bool on) {
  const uint8_t flag = on ? 1 : 0;
  instance->SetParameter(kSingleLayerMember, kEffectParamBool, 1, &flag);
}

}  // namespace

// ---- EffectInstance ----

EffectInstance::EffectInstance(QBObjectBase* host, EffectDefinition* definition)
    : QBObjectBase(0, kKindUnset), host(host), definition(definition), serial(NextSerial()) {
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindEffectInstance;
  // The host was stored by the initialiser list, outside the member calls, so the collector is
  // told of the new reference here.
  if (host != nullptr) GCWriteBarrier(this, host);
}

EffectInstance::~EffectInstance() {
  host = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);
}

bool EffectInstance::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  // The host is a plain pointer and not a script member, so it has to be marked by hand or a live
  // effect could lose it. When the base returns false the host is not visited either.
  if (host != nullptr) ObjectMarkReferenced(host, false);
  return true;
}

// Ends in delete this, so nothing may touch the object after the call. Weak references go first,
// while the object is still whole.
void EffectInstance::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void EffectInstance::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

void EffectInstance::ClearWeakRefs() {
  host = nullptr;
  QBObjectBase::ClearWeakRefs();
}

void EffectInstance::InitParameters() {
  if (host == nullptr || definition == nullptr) return;
  for (int32_t i = 0; i < definition->parameterCount; ++i) {
    const EffectParameter& p = definition->parameters[i];
    if (p.name == nullptr || p.defaults == nullptr) continue;
    SetParameter(p.name, p.type, static_cast<int32_t>(p.Total()), p.defaults);
  }
}

void EffectInstance::SetParameter(const char* name, int32_t type, int32_t count, const void* data) {
  if (host == nullptr || name == nullptr || data == nullptr) return;
  RValue* cell = host->GetMemberByName(name);
  if (cell == nullptr) return;
  RValue_Free(cell);
  // A lone value is written straight into the cell; two or more become an array member, so a block
  // of four floats ends up as an array of four reals.
  if (count < 2) {
    *cell = BlockValue(type, data, 0);
    return;
  }
  RValue array{};
  RValue_CreateRealArray(&array, 0);
  for (int32_t i = 0; i < count; ++i) {
    // BlockValue yields only numbers or undefined, which own nothing, so the item needs no free.
    const RValue item = BlockValue(type, data, i);
    RValue_ArrayPush(&array, &item);
  }
  host->AddValueMember(name, &array, kMemberFlags);
  RValue_Free(&array);
}

// ---- FilterHost ----

FilterHost::FilterHost(void* shader, EffectDefinition* definition)
    : QBObjectBase(0, kKindUnset), shader(shader), definition(definition) {
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindFilterHost;
  SetupBuiltinClass(this, &g_FilterHostPrototype, "FilterHost", "FilterHostPrototype", nullptr, 0);
  for (const NativeMethod& m : kFilterMethods) {
    AddObjectMember(m.name, JS_NewFunctionObject(m.fn, m.length, false), kMemberFlags);
  }
  static constexpr const char* kStandard[6] = {"kx_vTime", "kx_pTime", "kx_pSurfaceDimensions",
                                               "kx_pSurfaceTexelSize", "kx_pCamOffset", "kx_pPreMultiplyAlpha"};
  // Position in kStandard is the index in standardHandles, so reordering the names changes what
  // each handle slot holds.
  for (int i = 0; i < 6; ++i) standardHandles[i] = Uniform(shader, kStandard[i]);
  if (definition == nullptr || definition->parameterCount <= 0) return;
  const int32_t n = definition->parameterCount;
  valueHandles = HandleArray(n);
  dimensionsHandles = HandleArray(n);
  texelHandles = HandleArray(n);
  for (int32_t i = 0; i < n; ++i) {
    const EffectParameter& p = definition->parameters[i];
    const char* name = p.name != nullptr ? p.name : "";
    if (p.type == kEffectParamSampler) {
      if (g_EffectShaderHooks.getSamplerIndex != nullptr) valueHandles[i] = g_EffectShaderHooks.getSamplerIndex(shader, name);
      // A sampler parameter called g_Noise also looks up the uniforms g_NoiseDimensions and
      // g_NoiseTexelSize; other types leave those two arrays at -1.
      const std::string base = name;
      dimensionsHandles[i] = Uniform(shader, (base + "Dimensions").c_str());
      texelHandles[i] = Uniform(shader, (base + "TexelSize").c_str());
    } else {
      valueHandles[i] = Uniform(shader, name);
    }
  }
}

FilterHost::~FilterHost() {
  MemoryManager::Free(valueHandles);
  MemoryManager::Free(dimensionsHandles);
  MemoryManager::Free(texelHandles);
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);
}

void FilterHost::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void FilterHost::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

// ---- Values and calls ----

QBObjectBase* RValueEffectObject(const RValue* value) {
  // Null for a value that is no effect and for an effect whose host is gone. CallMemberFunction
  // accepts that null, so callers can chain the two.
  if (!RValueIsEffectObject(value)) return nullptr;
  return static_cast<EffectInstance*>(value->pObj)->host;
}

bool RValueIsEffectObject(const RValue* value) {
  return value != nullptr && value->Kind() == kKindObject && value->pObj != nullptr &&
         value->pObj->objectKind == kObjectKindEffectInstance;
}

void CallMemberFunction(QBObjectBase* object, const char* name, int32_t argc, RValue* args) {
  // A missing method is quietly skipped, so an effect defines only the events it needs.
  if (object == nullptr || !object->HasMember(name)) return;
  RValue* member = object->FindMemberByName(name);
  if (member == nullptr || member->Kind() != kKindObject || member->pObj == nullptr ||
      member->pObj->objectKind != kObjectKindFunction) {
    return;
  }
  Script_CallIfFunctionObject(object, nullptr, member, argc, args);
}

// ---- Creation ----

EffectInstance* EffectCreate(const char* name) {
  if (name == nullptr) return nullptr;
  EffectDefinition* definition = EffectsFindDefinition(name);
  QBObjectBase* host = nullptr;
  if (definition->type == kEffectTypeEffect) {
    const int32_t script = Script_FindByKXLName(definition->implementationName);
    if (script == -1) return nullptr;
    RValue result{};
    RValue_SetUndefined(&result);
    RValue arg = Int32Value(script);
    F_NewKXLObject(result, nullptr, nullptr, 1, &arg);
    if (result.Kind() != kKindObject || result.pObj == nullptr || result.pObj->objectKind != kObjectKindStruct) {
      RValue_Free(&result);
      return nullptr;
    }
    host = result.pObj;
    host->AddObjectMember("@@Dispose@@", JS_NewFunctionObject(ScriptEffectDispose, 0, false), kMemberFlags);
    // Once result is freed the new struct may have no other holder, so the scope keeps it held
    // while the instance is made and given its parameters.
    ContextStackScope keep(host);
    RValue_Free(&result);
    auto* instance = new EffectInstance(host, definition);
    instance->InitParameters();
    // Set after the defaults, so a new effect starts with the single-layer flag off whatever the
    // definition lists.
    SetSingleLayer(instance, false);
    return instance;
  }
  if (definition->type != kEffectTypeFilter || g_EffectShaderHooks.findShader == nullptr) return nullptr;
  void* shader = g_EffectShaderHooks.findShader(definition->implementationName);
  if (shader == nullptr) return nullptr;
  host = new FilterHost(shader, definition);
  ContextStackScope keep(host);
  auto* instance = new EffectInstance(host, definition);
  instance->InitParameters();
  SetSingleLayer(instance, false);
  return instance;
}

void EffectsBuildLayerEffect(CRoom* room, CLayer* layer) {
  if (room == nullptr || layer == nullptr) return;
  if (const LayerEffectParams* stored = layer->effectParams) {
    EffectInstance* instance = EffectCreate(stored->effectName);
    if (instance == nullptr) return;
    // Attached before the stored values are applied, so the layer already refers to the instance
    // while arrays are built for it. The stored values then overwrite the defaults from
    // EffectCreate.
    AttachToLayer(room, layer, instance);
    for (int32_t i = 0; i < stored->count; ++i) {
      const LayerEffectParam& p = stored->params[i];
      instance->SetParameter(p.name, p.kind, p.count, p.values);
    }
    SetSingleLayer(instance, stored->affectsSingleLayer);
    return;
  }
  // The name route: a layer called effect_rain asks for the effect _effect_rain. It applies only
  // while the layer's effect is undefined, so one already there is not replaced.
  if ((HasPrefix(layer->name, "effect_") || HasPrefix(layer->name, "filter_")) &&
      layer->effect.Kind() == kKindUndefined) {
    const std::string name = std::string("_") + layer->name;
    EffectInstance* instance = EffectCreate(name.c_str());
    if (instance == nullptr) return;
    AttachToLayer(room, layer, instance);
    SetSingleLayer(instance, false);
  }
}

void EffectsPrepareRoomEffects() {
  // A second pass would make fresh effects for layers with stored parameters and lose values
  // changed since. EffectsFreeAll clears the flag so that the rooms can be built again.
  if (g_EffectsManager.prepared) return;
  for (int32_t r = 0; r < Room_Count(); ++r) {
    CRoom* room = Room_Get(r);
    if (room == nullptr) continue;
    for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
      if (layer->effectParams == nullptr && (HasPrefix(layer->name, "effect_") || HasPrefix(layer->name, "filter_"))) {
        EffectsFindDefinition((std::string("_") + layer->name).c_str());
      }
      EffectsBuildLayerEffect(room, layer);
    }
  }
  g_EffectsManager.prepared = true;
}

// ---- Frame step and broadcasts ----

void EffectsStepLayers(CRoom* room) {
  if (room == nullptr) room = Room_Current();
  EffectsManager& m = g_EffectsManager;
  if (room != nullptr) {
    const std::vector<int32_t> ids = room->effectLayerIds;  // a step may change the list
    for (int32_t id : ids) {
      CLayer* layer = Layer_FindById(room, id);
      if (layer == nullptr) continue;
      layer->effectEnabled = layer->effectEnabledRequested;
      if (!layer->visible || !layer->effectEnabled || !RValueIsEffectObject(&layer->effect)) continue;
      auto* instance = static_cast<EffectInstance*>(layer->effect.pObj);
      // An instance attached to several layers is stepped once per frame, by the first visible and
      // enabled one in the list.
      if (instance->lastStepFrame == m.frameCounter) continue;
      CallMemberFunction(instance->host, "step", 0, nullptr);
      instance->lastStepFrame = m.frameCounter;
    }
  }
  std::vector<TempSurface>& pool = m.tempSurfaces;
  for (size_t i = 0; i < pool.size();) {
    const TempSurface& t = pool[i];
    // A surface released at frame 10 is kept by the steps at 10 and 11 and freed by the one at 12,
    // where the difference is 2. A record whose surface no longer exists is dropped even when in
    // use.
    const bool keep = (t.inUse || m.frameCounter - t.lastRelease <= 1) && Surface_Exists(t.surface);
    if (keep) {
      ++i;
      continue;
    }
    Surface_Free(t.surface, false);
    // The last record fills the gap, so i stays put and the moved record is tested next. Pool
    // order is not kept.
    pool[i] = pool.back();
    pool.pop_back();
  }
  ++m.frameCounter;
}

void EffectsCallLayerEvent(const char* name, CRoom* room, bool visibleOnly) {
  if (room == nullptr) room = Room_Current();
  if (room == nullptr) return;
  // Works on a copy because a called method may change the list; each layer is looked up again by
  // id, so one removed meanwhile is skipped.
  const std::vector<int32_t> ids = room->effectLayerIds;
  for (int32_t id : ids) {
    CLayer* layer = Layer_FindById(room, id);
    if (layer == nullptr || (visibleOnly && !layer->visible)) continue;
    CallMemberFunction(RValueEffectObject(&layer->effect), name, 0, nullptr);
  }
}

void EffectsFreeAll() {
  for (int32_t r = 0; r < Room_Count(); ++r) {
    CRoom* room = Room_Get(r);
    if (room == nullptr) continue;
    for (int32_t id : room->effectLayerIds) {
      CLayer* layer = Layer_FindById(room, id);
      if (layer == nullptr) continue;
      ContextStackScope holder(layer->gcProxy);
      RValue_Free(&layer->effect);
    }
    room->ClearEffectLayerIds();
  }
  for (const TempSurface& t : g_EffectsManager.tempSurfaces) Surface_Free(t.surface, false);
  g_EffectsManager.tempSurfaces.clear();
  g_EffectsManager.tempSurfaces.shrink_to_fit();
  g_EffectsManager.prepared = false;
}

// ---- Temporary surfaces ----

int32_t EffectsAcquireTempSurface(int32_t width, int32_t height) {
  for (TempSurface& t : g_EffectsManager.tempSurfaces) {
    // Only an exact size match is reused; a larger idle surface is passed over. The existence test
    // rejects a record whose surface was freed elsewhere.
    if (!t.inUse && t.width == width && t.height == height && Surface_Exists(t.surface)) {
      t.inUse = true;
      return t.surface;
    }
  }
  const int32_t surface = Surface_Create(width, height, -1);
  if (surface < 0) return -1;
  g_EffectsManager.tempSurfaces.push_back({width, height, surface, -1, true});
  return surface;
}

void EffectsReleaseTempSurface(int32_t surface) {
  for (TempSurface& t : g_EffectsManager.tempSurfaces) {
    if (t.surface != surface) continue;
    // Release does not free: the step does that once the surface has gone unused long enough. A
    // handle not in the pool is ignored without a message.
    if (t.inUse) {
      t.inUse = false;
      t.lastRelease = g_EffectsManager.frameCounter;
    } else {
      g_pRuntimeConsole->Output("Temporary surface %d released while not in use\n", surface);
    }
  }
}

int32_t EffectsTempSurfaceCount() { return static_cast<int32_t>(g_EffectsManager.tempSurfaces.size()); }
int32_t EffectsFrameCounter() { return g_EffectsManager.frameCounter; }

// ---- Layer drawing hooks ----

namespace {

bool IsEffectObject(const RValue& effect) { return RValueIsEffectObject(&effect); }

// The layer id is the one argument a layer method gets, matching the length 1 of layer_begin and
// layer_end. A layer without an effect gives a null host, and the call does nothing.
void CallEffectMethod(CLayer* layer, const char* name) {
  RValue arg = Int32Value(layer->id);
  CallMemberFunction(RValueEffectObject(&layer->effect), name, 1, &arg);
}

}  // namespace

void Effects_InstallLayerHooks() {
  g_LayerDrawHooks.isEffectObject = IsEffectObject;
  g_LayerDrawHooks.callEffectMethod = CallEffectMethod;
}
