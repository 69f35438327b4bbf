// The script values a layer holds (its begin and end scripts and its effect), the collectable
// proxy that keeps the methods among them alive, and the hidden instance layer scripts run on.
// Main thread only.
#pragma once

#include "room/layer.h"
#include "value/object.h"
#include "value/rvalue.h"

// The collectable object (object kind 7) that keeps the objects a layer's script and effect
// values hold alive: it sits in the global container while its layer holds it, and marks the
// layer's three values when the collector marks it.
class Layer_GCProxy : public QBObjectBase {
 public:
  // Takes a table index and joins the global container.
  explicit Layer_GCProxy(CLayer* layer);
  ~Layer_GCProxy() override;
  // Base marking; a newly marked proxy that still has a layer marks its three values.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;
  void FreeInternal(bool keepSmallMap) override;
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;

  CLayer* layer;  // null once the layer let it go
};

// Stores a begin or end script: a number, a bool or a method. Anything else is reported as
// "<builtinName> :: invalid script reference" and not stored, so the layer keeps the script it
// had (a stored string would fail again on every draw). False when refused.
bool Layer_SetBeginScript(CLayer* layer, const RValue* value, const char* builtinName);
bool Layer_SetEndScript(CLayer* layer, const RValue* value, const char* builtinName);
// Stores the effect value unchecked.
void Layer_SetFX(CLayer* layer, const RValue* value);
// True for a script index of 0 or more, or a method; the default -1 is no script.
bool Layer_HasBeginScript(const CLayer* layer);
bool Layer_HasEndScript(const CLayer* layer);
// The layer lets its proxy go (layer release): the proxy forgets the layer and leaves the
// global container, so the next collection may free it.
void Layer_ReleaseGCProxy(CLayer* layer);
// Makes the layer-script instance when it does not exist yet (and the internal object exists).
void Layer_EnsureScriptInstance();
