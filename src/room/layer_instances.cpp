// Instances on layers: placing an instance on its layer or on a dynamic layer of its depth,
// following depth changes, taking it off, keeping deactivated instances at the end of their
// layer, and the per-kind set-up and release of elements with the room start and end passes.
// An instance is on a layer exactly when its on-layer flag is set; its layer id then names the
// layer whose instance element points back to it.
#include "room/layer.h"

#include <cmath>
#include <cstdint>

#include "data/game_image.h"
#include "instance/instance_id_map.h"
#include "instance/instance_registry.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "platform/console.h"
#include "room/layer_internal.h"
#include "value/instance.h"
#include "value/object_container.h"

namespace {

// This touches only the flag, so each caller also writes the instance's layer id to keep the two
// in agreement.
void SetOnLayer(CInstance* instance, bool on) {
  uint32_t flags = instance->instanceFlags;
  instance->instanceFlags = on ? flags | kInstanceFlagOnLayer : flags & ~kInstanceFlagOnLayer;
}

bool IsOnLayer(const CInstance* instance) {
  return (instance->instanceFlags & kInstanceFlagOnLayer) != 0;
}

// The instance's depth truncated toward zero, saturating; NaN gives 0.
int32_t TruncatedDepth(float depth) {
  // Converting a NaN or out-of-range float to an integer is undefined in C++, so those cases are
  // settled before the cast. 2147483647.0f is stored as 2147483648.0f, so the upper test catches
  // every float too large for the result. In range, 3.9 gives 3 and -3.9 gives -3.
  if (std::isnan(depth)) return 0;
  if (depth >= 2147483647.0f) return INT32_MAX;
  if (depth <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(depth);
}

// The layer id already on the instance wins, even when that layer's depth differs from the
// instance's. Without an id, or with one that no longer resolves, the truncated depth picks an
// existing layer, and a dynamic one is created when none is found.
CLayer* ChooseLayer(RoomLayers* room, CInstance* instance) {
  int32_t layerId = instance->layer;
  if (layerId != -1) {
    if (CLayer* layer = Layer_FindById(room, layerId)) return layer;
  }
  int32_t depth = TruncatedDepth(instance->depth);
  if (CLayer* layer = Layer_FindByDepth(room, depth, true)) return layer;
  return Layer_CreateDynamic(room, depth);
}

void MoveToEndOrFront(CLayer* layer, CLayerElement* element, bool toEnd) {
  ElementList_Unlink(&layer->elements, element);
  if (toEnd) ElementList_Append(&layer->elements, element);
  else ElementList_PushFront(&layer->elements, element);
}

}  // namespace

// Placing, resorting and the room start pass do nothing when this is false. Layer_AddInstance does
// not ask it before binding.
bool Layer_GameUsesLayers() { return g_GameFile.header.newBehaviour; }

// ---------------------------------------------------------------- Placing and removing

void Layer_PlaceInstance(RoomLayers* room, CInstance* instance) {
  if (!Layer_GameUsesLayers() || room == nullptr || instance == nullptr || IsOnLayer(instance)) {
    return;
  }
  Layer_AddInstance(room, ChooseLayer(room, instance), instance);
}

// Binds an instance to a given layer, reusing the element filed under the instance's id if it was
// released earlier, or else taking one from the pool. The layer's depth overwrites the instance's:
// an instance at 103.7 added to a layer at 100 ends up at 100.0.
void Layer_AddInstance(RoomLayers* room, CLayer* layer, CInstance* instance) {
  if (room == nullptr || layer == nullptr || instance == nullptr || IsOnLayer(instance)) return;
  int32_t id = instance->id;
  CLayerInstanceElement* element = InstanceElementMap_Find(room, id);
  bool isNew = false;
  // The instance's flag is clear here, yet an element under its id is still bound. A second
  // element for the same id is refused and nothing is changed.
  if (element != nullptr && element->instance != nullptr) {
    g_pRuntimeConsole->Output("Attempting to add instance %d multiple times to a layer\n", id);
    return;
  }
  if (element != nullptr && element->layer != nullptr && element->layer != layer) {
    // A released element lying on another layer is given up, so that the instance and its
    // element always name the same layer.
    CLayer* old = element->layer;
    // Both map entries and the cached element go before the pool takes the element back, because
    // the return resets its id and links.
    room->elementMap.Remove(element->id);
    room->instanceMap.Remove(id);
    Room_ForgetFoundElement(room, element);
    ElementList_Unlink(&old->elements, element);
    LayerElementPool_Return(element);
    element = nullptr;
  }
  if (element == nullptr) {
    element = static_cast<CLayerInstanceElement*>(LayerElementPool_Alloc(LayerElementKind::Instance));
    element->id = g_LayerSystem.nextElementId++;
    element->instanceId = id;
    isNew = true;
  }
  element->instance = instance;
  SetOnLayer(instance, true);
  instance->layer = layer->id;
  instance->depth = static_cast<float>(layer->depth);
  element->isSetUp = true;
  if (isNew) {
    // Only a new element needs inserting. A reused one keeps its place in the list, unless its
    // instance is deactivated and has to go to the end.
    Layer_InsertElement(room, layer, element,
                        (instance->instanceFlags & kInstanceFlagInDeactivatedList) != 0);
  } else if (Layer_GameUsesLayers() && (instance->instanceFlags & kInstanceFlagDeactivated) != 0 &&
             element->layer != nullptr) {
    MoveToEndOrFront(element->layer, element, true);
  }
}

// Follows a depth change either by moving the layer itself or by moving the instance to another
// layer. The comparison uses the truncated depth, so on a layer at 100 a depth of 100.9 changes
// nothing.
void Layer_UpdateInstanceDepth(RoomLayers* room, CInstance* instance) {
  if (room == nullptr || instance == nullptr || !IsOnLayer(instance)) return;
  CLayer* layer = Layer_FindById(room, instance->layer);
  if (layer == nullptr) return;
  float depth = instance->depth;
  int32_t d = TruncatedDepth(depth);
  if (d == layer->depth) return;
  CLayerInstanceElement* element = InstanceElementMap_Find(room, instance->id);
  // A dynamic layer that holds just this element can move along with it for a change under 20,
  // which spares destroying and creating a layer. From 100, a depth of 115 shifts the layer, while
  // 130 sends the instance through removal and placing.
  if (std::fabs(depth - static_cast<float>(layer->depth)) < 20.0f && layer->dynamic &&
      layer->elements.count == 1 && element != nullptr && layer->elements.first == element) {
    Layer_SetDepth(room, layer, d, true);
    return;
  }
  // This may destroy the layer when it is dynamic and becomes empty, so the pointer must not be
  // used afterwards.
  Layer_RemoveInstanceFromLayer(room, layer, instance);
  // The removal can return early without clearing these. A set flag would make the placing below
  // do nothing, and an old layer id would be preferred over the new depth.
  SetOnLayer(instance, false);
  instance->layer = -1;
  Layer_PlaceInstance(room, instance);
}

void Layer_RemoveInstance(RoomLayers* room, CInstance* instance) {
  if (instance == nullptr || !IsOnLayer(instance)) return;
  // When the layer id no longer resolves there is no list to unlink from, so only the instance's
  // own side is cleared.
  if (CLayer* layer = Layer_FindById(room, instance->layer)) {
    Layer_RemoveInstanceFromLayer(room, layer, instance);
    return;
  }
  instance->layer = -1;
  SetOnLayer(instance, false);
}

// Undoes the binding on both sides: maps, list and cached element first, then the instance's flag
// and layer id. If no element is found, or it lies on another layer, the instance is left as it
// was.
void Layer_RemoveInstanceFromLayer(RoomLayers* room, CLayer* layer, CInstance* instance) {
  if (room == nullptr || layer == nullptr || instance == nullptr || !IsOnLayer(instance)) return;
  int32_t id = instance->id;
  CLayerInstanceElement* element = InstanceElementMap_Find(room, id);
  if (element == nullptr || element->layer == nullptr) return;
  if (element->layer != layer) {
    g_pRuntimeConsole->Output("Layer system integrity compromised, instance %d not on layer %d\n",
                              id, layer->id);
    return;
  }
  room->elementMap.Remove(element->id);
  room->instanceMap.Remove(id);
  ElementList_Unlink(&layer->elements, element);
  Room_ForgetFoundElement(room, element);
  LayerElementPool_Return(element);
  SetOnLayer(instance, false);
  instance->layer = -1;
  // A dynamic layer goes away with its last element, so callers must treat the layer pointer as
  // possibly dead after this call.
  if (layer->dynamic && layer->elements.count == 0) Layer_Destroy(room, layer->id);
}

// ---------------------------------------------------------------- Deactivated instances

void Layer_ResortInstance(RoomLayers* room, CInstance* instance) {
  if (!Layer_GameUsesLayers() || room == nullptr || instance == nullptr || !IsOnLayer(instance)) {
    return;
  }
  CLayer* layer = Layer_FindById(room, instance->layer);
  CLayerInstanceElement* element = InstanceElementMap_Find(room, instance->id);
  if (layer == nullptr || element == nullptr || element->layer != layer) return;
  // A reactivated instance goes to the front, not back to its earlier position. That keeps it
  // ahead of the deactivated ones, where the per-step element walk stops.
  MoveToEndOrFront(layer, element, (instance->instanceFlags & kInstanceFlagDeactivated) != 0);
}

// Deactivated elements come out in reverse order: A, D1, B, D2 becomes A, B, D2, D1 when the D
// elements are deactivated. Active elements keep their order.
void Layer_MoveDeactivatedToEnd(CLayer* layer) {
  if (layer == nullptr) return;
  // Walking backwards from the old last element never meets the elements appended behind it.
  CLayerElement* e = layer->elements.last;
  int32_t left = layer->elements.count;
  while (e != nullptr && left-- > 0) {
    // Read before the move, since relinking changes the element's own links.
    CLayerElement* prev = e->prev;
    if (e->kind == LayerElementKind::Instance) {
      CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
      if (instance != nullptr && (instance->instanceFlags & kInstanceFlagDeactivated) != 0) {
        MoveToEndOrFront(layer, e, true);
      }
    }
    e = prev;
  }
}

// ---------------------------------------------------------------- Set-up and release

void LayerElement_Setup(RoomLayers* room, CLayer* layer, CLayerElement* element) {
  // The set-up flag makes a repeated call harmless, so the room pass can run over elements that
  // are already bound.
  if (room == nullptr || layer == nullptr || element == nullptr || element->isSetUp) return;
  switch (element->kind) {
    case LayerElementKind::Instance: {
      auto* ie = static_cast<CLayerInstanceElement*>(element);
      CInstance* instance = Instance_FindById(ie->instanceId);
      // Returning here leaves the element not set up, so a later call can try again once the
      // instance exists.
      if (instance == nullptr) return;
      int32_t oldLayerId = instance->layer;
      // The instance may already be bound through another element. That element is dropped, so
      // that the one being set up becomes its only element.
      if (oldLayerId != -1 && IsOnLayer(instance)) {
        CLayer* old = Layer_FindById(room, oldLayerId);
        for (CLayerElement* e = old != nullptr ? old->elements.first : nullptr; e != nullptr;
             e = e->next) {
          if (e != element && e->kind == LayerElementKind::Instance &&
              static_cast<CLayerInstanceElement*>(e)->instance == instance) {
            ElementList_Unlink(&old->elements, e);
            room->elementMap.Remove(e->id);
            Room_ForgetFoundElement(room, e);
            LayerElementPool_Return(e);
            // The dropped element's links now belong to the pool, so the walk cannot go on from
            // it.
            break;
          }
        }
        // The id must lead to the surviving element, not to the one just returned.
        room->instanceMap.Insert(ie->instanceId, ie);
      }
      ie->instance = instance;
      SetOnLayer(instance, true);
      instance->layer = layer->id;
      break;
    }
    case LayerElementKind::Sequence:
      // Sequence instances are not built yet: the element is marked set up and shows nothing.
      break;
    case LayerElementKind::OldTilemap: {
      auto* old = static_cast<CLayerOldTilemapElement*>(element);
      // The first entry of the tile data is its count; an element without data has no tiles.
      old->tileCount = old->tileData != nullptr ? old->tileData[0] : 0;
      break;
    }
    default: break;
  }
  element->isSetUp = true;
}

// Undoes the set-up but leaves the element in its list with its instance id, so that it can be
// bound again later.
void LayerElement_Release(RoomLayers* room, CLayerElement* element) {
  if (element == nullptr || !element->isSetUp) return;
  switch (element->kind) {
    case LayerElementKind::Instance: {
      auto* ie = static_cast<CLayerInstanceElement*>(element);
      // The lookup goes by id, not through the stored pointer, so an instance that can no longer
      // be found is skipped.
      if (CInstance* instance = Instance_FindById(ie->instanceId)) {
        SetOnLayer(instance, false);
        instance->layer = -1;
      }
      ie->instance = nullptr;
      break;
    }
    case LayerElementKind::OldTilemap: {
      auto* old = static_cast<CLayerOldTilemapElement*>(element);
      while (TileBlock* block = old->blocks.first) {
        // The head moves on first, because returning the block overwrites its next link.
        old->blocks.first = block->next;
        TileBlockPool_Return(block);
      }
      old->blocks = TileBlockList{};
      break;
    }
    case LayerElementKind::Sequence:
      if (room != nullptr) {
        auto& ids = room->sequenceElementIds;
        for (size_t i = 0; i < ids.size(); ++i) {
          if (ids[i] == element->id) {
            ids.erase(ids.begin() + static_cast<std::ptrdiff_t>(i));
            break;
          }
        }
      }
      break;
    default: break;
  }
  element->isSetUp = false;
}

// The order of the passes matters. Elements already in the room claim their instances first, then
// instances still without a layer are placed, and only then are deactivated ones moved to the end,
// since the set-up itself does not reorder.
void Room_SetupLayerElements(RoomLayers* room) {
  if (!Layer_GameUsesLayers() || room == nullptr) return;
  for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
    for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
      LayerElement_Setup(room, layer, e);
    }
  }
  InstanceIdMap_ForEach(
      [](CInstance* instance, void* context) {
        // The callback captures nothing, so the room reaches it through the context pointer.
        auto* r = static_cast<RoomLayers*>(context);
        if (instance == nullptr || IsOnLayer(instance)) return;
        Layer_AddInstance(r, ChooseLayer(r, instance), instance);
      },
      room);
  for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
    Layer_MoveDeactivatedToEnd(layer);
  }
}

void Room_ReleaseLayerElements(RoomLayers* room) {
  if (room == nullptr) return;
  for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
    for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
      LayerElement_Release(room, e);
    }
  }
  // The layer-script instance goes to the collector.
  ScriptInstance_Release(&g_LayerSystem.scriptInstance);
}

// Creates the instance on first use and returns the same one until the slot is released.
// Registering it in the global container keeps it from being collected while only the slot refers
// to it.
CInstance* ScriptInstance_Hold(CInstance** slot) {
  if (*slot == nullptr) {
    *slot = new CInstance(0.0f, 0.0f, 0, g_InternalObjectIndex, false);
    GCGlobalContainer_Add(*slot);
  }
  return *slot;
}

// Nothing is deleted here: leaving the container gives up the hold, and clearing the slot lets a
// later hold create a new instance. An empty slot is ignored.
void ScriptInstance_Release(CInstance** slot) {
  if (*slot == nullptr) return;
  GCGlobalContainer_Remove(*slot);
  *slot = nullptr;
}
