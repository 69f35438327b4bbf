// Layer script and effect values, and their collector proxy (see layer_scripts.h).
#include "room/layer_scripts.h"

#include "instance/object_types.h"
#include "room/camera.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object_container.h"
#include "vm/arguments.h"

namespace {

// Stores 'value' in one of the layer's three value cells, with the layer's proxy as the holder
// of any object stored, so that the write barrier records it.
void StoreValue(CLayer* layer, RValue* cell, const RValue* value) {
  if (value->Kind() == kKindObject && layer->gcProxy == nullptr) {
    layer->gcProxy = new Layer_GCProxy(layer);
  }
  ContextStackScope holder(layer->gcProxy);
  RValue_Assign(cell, value);
}

bool StoreScript(CLayer* layer, RValue* cell, const RValue* value, const char* builtinName) {
  if (layer == nullptr || value == nullptr) return false;
  if (!ScriptRef_Check(value, builtinName)) return false;
  StoreValue(layer, cell, value);
  return true;
}

bool HasScript(const RValue& script) {
  if (script.Kind() == kKindObject) return IsFunctionObject(script.pObj);
  return ArgGetInt32(1, &script, 0) >= 0;
}

}  // namespace

Layer_GCProxy::Layer_GCProxy(CLayer* layer) : QBObjectBase(0, kKindUnset), layer(layer) {
  ObjectClass_TakeTableIndex(this);
  objectKind = kObjectKindContainer;
  GCGlobalContainer_Add(this);
}

Layer_GCProxy::~Layer_GCProxy() {
  // Freed while its layer still points to it (only when nothing kept it alive): the layer forgets
  // it.
  if (layer != nullptr && layer->gcProxy == this) layer->gcProxy = nullptr;
  layer = nullptr;
  if (HasWeakRefs()) QBObjectBase::ClearWeakRefs();
  if (tableIndex != -1) GCSlotTable_Remove(this);  // deleted without the collector
}

bool Layer_GCProxy::MarkForGC(uint32_t* markBits, int32_t bitCount) {
  if (!QBObjectBase::MarkForGC(markBits, bitCount)) return false;
  if (layer != nullptr) {
    ValueMarkReferenced(&layer->beginScript);
    ValueMarkReferenced(&layer->endScript);
    ValueMarkReferenced(&layer->effect);
  }
  return true;
}

void Layer_GCProxy::FreeInternal(bool keepSmallMap) {
  ClearWeakRefs();
  FreeVariables(keepSmallMap, nullptr);
  delete this;
}

void Layer_GCProxy::FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) {
  FreeVariables(keepSmallMap, batch);
  delete this;
}

bool Layer_SetBeginScript(CLayer* layer, const RValue* value, const char* builtinName) {
  return StoreScript(layer, layer != nullptr ? &layer->beginScript : nullptr, value, builtinName);
}

bool Layer_SetEndScript(CLayer* layer, const RValue* value, const char* builtinName) {
  return StoreScript(layer, layer != nullptr ? &layer->endScript : nullptr, value, builtinName);
}

void Layer_SetFX(CLayer* layer, const RValue* value) {
  if (layer != nullptr && value != nullptr) StoreValue(layer, &layer->effect, value);
}

bool Layer_HasBeginScript(const CLayer* layer) {
  return layer != nullptr && HasScript(layer->beginScript);
}

bool Layer_HasEndScript(const CLayer* layer) {
  return layer != nullptr && HasScript(layer->endScript);
}

void Layer_ReleaseGCProxy(CLayer* layer) {
  if (layer == nullptr || layer->gcProxy == nullptr) return;
  layer->gcProxy->layer = nullptr;
  GCGlobalContainer_Remove(layer->gcProxy);
  layer->gcProxy = nullptr;
}

void Layer_EnsureScriptInstance() {
  if (g_LayerSystem.scriptInstance == nullptr && g_InternalObjectIndex < 0) return;
  ScriptInstance_Hold(&g_LayerSystem.scriptInstance);
}
