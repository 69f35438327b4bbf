// Layer store operations: layer ids, the depth order of a room's layer list, the element order
// inside a layer, and creating, finding, moving and destroying layers and elements. Elements of
// active instances lead a layer's list, deactivated ones trail it.
#include "room/layer.h"

#include <strings.h>

#include "data/game_image.h"
#include "platform/memory_manager.h"
#include "room/layer_internal.h"

namespace {

// The larger of the highest id given and the floor, plus one, is handed out and stored as the new
// highest. With highest 10 and floor 100 the next ids are 101 and 102, so the id of a destroyed
// layer is not given again.
int32_t NextLayerId() {
  int32_t base = g_LayerSystem.highestLayerId > g_LayerSystem.layerIdFloor
                     ? g_LayerSystem.highestLayerId
                     : g_LayerSystem.layerIdFloor;
  g_LayerSystem.highestLayerId = base + 1;
  return base + 1;
}

// Id and depth are filled in before linking because Room_InsertLayer sorts by the depth and maps
// by the id. With a null room the layer still uses up an id but is in no list or map, so
// Layer_FindById cannot reach it.
CLayer* NewLayer(RoomLayers* room, int32_t depth) {
  CLayer* layer = LayerPool_Take();
  layer->id = NextLayerId();
  layer->depth = depth;
  if (room != nullptr) Room_InsertLayer(room, layer);
  return layer;
}

// An instance element that is not set up yet has a null instance and counts as not active, so it
// ends the leading run that Layer_InsertElement looks for.
bool IsActiveInstanceElement(const CLayerElement* element) {
  if (element->kind != LayerElementKind::Instance) return false;
  const CInstance* instance = static_cast<const CLayerInstanceElement*>(element)->instance;
  return instance != nullptr && (instance->instanceFlags & kInstanceFlagDeactivated) == 0;
}

// The per-kind part of taking an element off its layer, shared by removal and destroy-by-id.
void RemoveElementCommon(RoomLayers* room, CLayer* layer, CLayerElement* element,
                         bool destroyInstance) {
  room->elementMap.Remove(element->id);
  // Layer_FindElementById trusts the cached pointer without asking the map, so a cached element
  // has to be forgotten before its record goes back to the pool.
  Room_ForgetFoundElement(room, element);
  // The release comes while the element is still linked and its kind's data is still in place; the
  // switch below then frees that data.
  LayerElement_Release(room, element);
  int32_t destroyId = -1;
  switch (element->kind) {
    case LayerElementKind::Background: {
      auto* background = static_cast<CLayerBackgroundElement*>(element);
      if (background->data != nullptr) MemoryManager::Free(background->data);
      background->data = nullptr;
      break;
    }
    case LayerElementKind::Instance: {
      auto* ie = static_cast<CLayerInstanceElement*>(element);
      room->instanceMap.Remove(ie->instanceId);
      // The instance outlives this element, so its flag and layer id are reset here to keep it
      // from claiming a layer it has left. The pointer is null for an element that was never set
      // up.
      if (ie->instance != nullptr) {
        ie->instance->instanceFlags &= ~kInstanceFlagOnLayer;
        ie->instance->layer = -1;
      }
      // The id is saved in a local because the element is back in the pool by the time the hook
      // runs. An element carrying kLayerInstanceIdKeep leaves its layer without its instance being
      // destroyed.
      if (destroyInstance && ie->instanceId != kLayerInstanceIdKeep) destroyId = ie->instanceId;
      break;
    }
    case LayerElementKind::OldTilemap: {
      auto* old = static_cast<CLayerOldTilemapElement*>(element);
      // Tile data may lie inside the loaded game image, which is not a heap block of its own, so
      // only data from outside it is freed. The tilemap cells below follow the same rule.
      if (old->tileData != nullptr && !IsInGameFile(old->tileData)) {
        MemoryManager::Free(old->tileData);
      }
      old->tileData = nullptr;
      old->blocks = TileBlockList{};
      break;
    }
    case LayerElementKind::Tilemap: {
      auto* tilemap = static_cast<CLayerTilemapElement*>(element);
      if (tilemap->cells != nullptr && !IsInGameFile(tilemap->cells)) {
        MemoryManager::Free(tilemap->cells);
      }
      tilemap->cells = nullptr;
      break;
    }
    default: break;
  }
  // Unlinking reads the element's kind and neighbours, so it has to come before the record is
  // returned to the pool.
  ElementList_Unlink(&layer->elements, element);
  LayerElementPool_Return(element);
  // The destroy runs last: its Destroy event may act on this room's layers.
  if (destroyId != -1 && g_LayerDestroyInstanceHook != nullptr) g_LayerDestroyInstanceHook(destroyId);
}

}  // namespace

// ---------------------------------------------------------------- Lists

void LayerList_Unlink(LayerList* list, CLayer* layer) {
  // A missing neighbour means the layer is at that end, so the list's own first or last pointer
  // moves instead. The layer must be in this list: nothing checks it, and the count drops
  // regardless.
  if (layer->prev != nullptr) layer->prev->next = layer->next; else list->first = layer->next;
  if (layer->next != nullptr) layer->next->prev = layer->prev; else list->last = layer->prev;
  // The links are cleared, so a loop that unlinks layers cannot step on from the removed one and
  // must read its next layer beforehand.
  layer->next = layer->prev = nullptr;
  --list->count;
}

void LayerList_InsertBefore(LayerList* list, CLayer* before, CLayer* layer) {
  // A null 'before' means the end of the list, which is what a depth search yields when no deeper
  // layer exists.
  if (before == nullptr) {
    layer->prev = list->last;
    layer->next = nullptr;
    if (list->last != nullptr) list->last->next = layer; else list->first = layer;
    list->last = layer;
  } else {
    layer->next = before;
    layer->prev = before->prev;
    if (before->prev != nullptr) before->prev->next = layer; else list->first = layer;
    before->prev = layer;
  }
  ++list->count;
}

namespace {

// Whether the layer motion of each step advances elements of this kind.
bool AdvancedEachStep(const CLayerElement* element) {
  return element->kind == LayerElementKind::Background ||
         element->kind == LayerElementKind::Sprite || element->kind == LayerElementKind::Tilemap;
}

}  // namespace

void ElementList_Unlink(LayerElementList* list, CLayerElement* element) {
  if (element->prev != nullptr) element->prev->next = element->next; else list->first = element->next;
  if (element->next != nullptr) element->next->prev = element->prev; else list->last = element->prev;
  element->next = element->prev = nullptr;
  --list->count;
  // The kind decides whether the stepped count changes, here and on insertion, so an element's
  // kind must stay the same while it is linked or the count drifts.
  if (AdvancedEachStep(element)) --list->steppedCount;
}

void ElementList_InsertAfter(LayerElementList* list, CLayerElement* after, CLayerElement* element) {
  // A null 'after' means the front of the list, the mirror of LayerList_InsertBefore, where null
  // means the end.
  if (after == nullptr) {
    element->prev = nullptr;
    element->next = list->first;
    if (list->first != nullptr) list->first->prev = element; else list->last = element;
    list->first = element;
  } else {
    element->prev = after;
    element->next = after->next;
    if (after->next != nullptr) after->next->prev = element; else list->last = element;
    after->next = element;
  }
  ++list->count;
  if (AdvancedEachStep(element)) ++list->steppedCount;
}

void ElementList_PushFront(LayerElementList* list, CLayerElement* element) {
  ElementList_InsertAfter(list, nullptr, element);
}

void ElementList_Append(LayerElementList* list, CLayerElement* element) {
  // On an empty list 'last' is null, so this becomes an insertion at the front, which is also the
  // end.
  ElementList_InsertAfter(list, list->last, element);
}

// ---------------------------------------------------------------- Layers

CLayer* Layer_Create(RoomLayers* room, int32_t depth, const char* name) {
  CLayer* layer = NewLayer(room, depth);
  layer->name = Layer_CopyText(name);
  return layer;
}

CLayer* Layer_CreateDynamic(RoomLayers* room, int32_t depth) {
  CLayer* layer = NewLayer(room, depth);
  layer->dynamic = true;
  return layer;
}

CLayer* Layer_FindById(RoomLayers* room, int32_t id) {
  if (room == nullptr) return nullptr;
  auto* entry = room->layerMap.Find(id);
  return entry != nullptr ? entry->value : nullptr;
}

CLayer* Layer_FindByName(RoomLayers* room, const char* text) {
  if (room == nullptr || text == nullptr) return nullptr;
  for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
    if (layer->name != nullptr && strcasecmp(layer->name, text) == 0) return layer;
  }
  return nullptr;
}

int32_t Layer_GetDepthById(RoomLayers* room, int32_t id) {
  CLayer* layer = Layer_FindById(room, id);
  // A layer may really have depth -1, so a caller that must tell that from a missing layer should
  // use Layer_FindById.
  return layer != nullptr ? layer->depth : -1;
}

CLayer* Layer_FindByDepth(RoomLayers* room, int32_t depth, bool dynamicOnly) {
  if (room == nullptr) return nullptr;
  for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
    // The list ascends by depth, so the first deeper layer ends the search. This holds only while
    // depth changes go through Layer_SetDepth, which relinks the layer.
    if (layer->depth > depth) break;
    if (layer->depth == depth && (!dynamicOnly || layer->dynamic)) return layer;
  }
  return nullptr;
}

CLayer* Layer_GetNth(RoomLayers* room, int32_t n) {
  if (room == nullptr || n < 0) return nullptr;
  CLayer* layer = room->layers.first;
  // Counting starts at 0 with the lowest depth; an n at or past the number of layers runs off the
  // end and gives null.
  for (; layer != nullptr && n > 0; --n) layer = layer->next;
  return layer;
}

void Room_InsertLayer(RoomLayers* room, CLayer* layer) {
  if (room == nullptr || layer == nullptr) return;
  // The search passes layers of equal depth, so a new layer goes behind them: with depths 0, 100,
  // 200, a new 100 lands just before the 200. When nothing is deeper, 'before' ends up null and
  // the layer is appended.
  CLayer* before = room->layers.first;
  while (before != nullptr && before->depth <= layer->depth) before = before->next;
  LayerList_InsertBefore(&room->layers, before, layer);
  room->layerMap.Insert(layer->id, layer);
}

bool Room_LayersInOrder(const RoomLayers* room) {
  if (room == nullptr) return true;
  for (const CLayer* layer = room->layers.first; layer != nullptr && layer->next != nullptr;
       layer = layer->next) {
    if (layer->next->depth < layer->depth) return false;
  }
  return true;
}

void Layer_SetName(CLayer* layer, const char* text) {
  if (layer == nullptr) return;
  Layer_FreeText(layer->name);
  layer->name = Layer_CopyText(text);
}

// Relinks the layer by walking from its present place towards the new one. A layer moving down
// lands in front of others of its new depth, one moving up lands behind them. A merge gives the
// layer's record back to the pool, so the caller must not use the pointer afterwards.
void Layer_SetDepth(RoomLayers* room, CLayer* layer, int32_t depth, bool merge) {
  if (room == nullptr || layer == nullptr || layer->depth == depth) return;
  int32_t oldDepth = layer->depth;
  layer->depth = depth;
  LayerList* list = &room->layers;
  if (depth < oldDepth) {
    // Stops at the nearest earlier layer with a smaller depth. With depths 0, 100, 200, 300 and
    // the last set to 100, it passes 200 and 100 and stops at 0, so the moved layer goes directly
    // after 0.
    CLayer* at = layer->prev;
    while (at != nullptr && at->depth >= depth) at = at->prev;
    if (at != nullptr && at->next == layer) return;
    LayerList_Unlink(list, layer);
    // The neighbour is read after the unlink, so neither at->next nor list->first can be the moved
    // layer itself. A null 'at' means no layer has a smaller depth, and the layer becomes the
    // first.
    LayerList_InsertBefore(list, at != nullptr ? at->next : list->first, layer);
    return;
  }
  for (CLayer* at = layer->next; at != nullptr; at = at->next) {
    if (at->depth > depth) {
      // The first deeper layer is already the direct successor, so the new depth does not change
      // the order and no relinking is needed.
      if (at->prev == layer) return;
      LayerList_Unlink(list, layer);
      LayerList_InsertBefore(list, at, layer);
      return;
    }
    // Both layers must be dynamic, so a layer from Layer_Create is neither merged away nor merged
    // into. Without a merge, layers of equal depth are passed and the walk goes on to the first
    // deeper one.
    if (at->depth == depth && merge && at->dynamic && layer->dynamic) {
      // The elements change owner as a whole chain, so each back pointer, and the layer id kept in
      // each linked instance, has to be rewritten. The element and instance maps need no change
      // because the records stay where they are.
      for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
        e->layer = at;
        if (e->kind == LayerElementKind::Instance) {
          CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
          if (instance != nullptr) instance->layer = at->id;
        }
      }
      // Splices the whole chain behind the target's last element and adds both counts. An empty
      // source is skipped, since its null ends would overwrite the target's last pointer.
      if (layer->elements.first != nullptr) {
        if (at->elements.last != nullptr) {
          at->elements.last->next = layer->elements.first;
          layer->elements.first->prev = at->elements.last;
        } else {
          at->elements.first = layer->elements.first;
        }
        at->elements.last = layer->elements.last;
        at->elements.count += layer->elements.count;
        at->elements.steppedCount += layer->elements.steppedCount;
      }
      // The emptied record must not keep pointers to elements that now belong to the other layer
      // when it goes to the pool.
      layer->elements = LayerElementList{};
      // The target's deactivated instances may now stand ahead of active ones that came with the
      // splice, so the trailing order is restored.
      Layer_MoveDeactivatedToEnd(at);
      LayerList_Unlink(list, layer);
      room->layerMap.Remove(layer->id);
      LayerPool_Return(layer);
      return;
    }
  }
  // No deeper layer was found, so the layer goes to the end; if it was last already it is put back
  // in the same place.
  LayerList_Unlink(list, layer);
  LayerList_InsertBefore(list, nullptr, layer);
}

void Layer_SetDepthById(RoomLayers* room, int32_t id, int32_t depth, bool merge) {
  // An unknown id gives a null layer, which Layer_SetDepth ignores.
  Layer_SetDepth(room, Layer_FindById(room, id), depth, merge);
}

void Layer_Destroy(RoomLayers* room, int32_t id) {
  CLayer* layer = Layer_FindById(room, id);
  // Removing an instance element can run a Destroy event that asks to destroy this same layer. The
  // mark makes that nested call return at once, so the record is not pooled while the loop below
  // still uses it.
  if (layer == nullptr || layer->beingDestroyed) return;
  layer->beingDestroyed = true;
  // The first element is read afresh each round because a Destroy event may add or remove elements
  // here, which would make a saved next pointer stale. The layer stays in the list and map until
  // it is empty, so events can still find it.
  while (layer->elements.first != nullptr) {
    Layer_RemoveElement(room, layer, layer->elements.first, true);
  }
  LayerList_Unlink(&room->layers, layer);
  room->layerMap.Remove(layer->id);
  LayerPool_Return(layer);
}

LayerWalk::LayerWalk(RoomLayers* room) : m_Room(room) {
  if (room == nullptr) return;
  // Ids are copied instead of pointers, since a layer record can be pooled and reused while the
  // walk is under way. Up to 64 ids fit inline; a room with 65 layers uses the vector for all of
  // them.
  int32_t count = 0;
  for (const CLayer* l = room->layers.last; l != nullptr; l = l->prev) ++count;
  int32_t* ids = m_Inline;
  if (count > kInline) {
    m_More.resize(static_cast<size_t>(count));
    ids = m_More.data();
  }
  for (const CLayer* l = room->layers.last; l != nullptr && m_Count < count; l = l->prev) {
    ids[m_Count++] = l->id;
  }
  m_Ids = ids;
}

CLayer* LayerWalk::Next() {
  while (m_At < m_Count) {
    // A destroyed layer's id is no longer in the map and is passed over. New ids count upwards, so
    // a layer made during the walk does not take the place of a destroyed one.
    CLayer* layer = Layer_FindById(m_Room, m_Ids[m_At++]);
    if (layer != nullptr) return layer;
  }
  return nullptr;
}

// Only raises later ids: NextLayerId takes the larger of floor and highest id, so lowering the
// floor never brings used ids back.
void Layer_SetNewLayerIdFloor(int32_t value) { g_LayerSystem.layerIdFloor = value; }

void Room_ClearLayers(RoomLayers* room) {
  if (room == nullptr) return;
  while (CLayer* layer = room->layers.first) {
    while (layer->elements.first != nullptr) {
      // Instances are kept: they lose the on-layer flag and their layer id becomes -1, but no
      // Destroy event runs.
      Layer_RemoveElement(room, layer, layer->elements.first, false);
    }
    LayerList_Unlink(&room->layers, layer);
    LayerPool_Return(layer);
  }
  // Layers were not taken out of the map one by one above, so it is emptied as a whole. The
  // element and instance maps are cleared only after the loop because removing elements still uses
  // them.
  room->layerMap.Clear();
  room->elementMap.Clear();
  room->instanceMap.Clear();
  room->lastFoundElement = nullptr;
}

void RoomLayers_InitMaps(RoomLayers* room) {
  if (room == nullptr) return;
  room->layerMap.Init(kRoomIdMapSize);
  room->elementMap.Init(kRoomIdMapSize);
  room->instanceMap.Init(kRoomIdMapSize);
  room->lastFoundElement = nullptr;
}

bool LayerElementList_HasCycle(const LayerElementList* list) {
  if (list == nullptr) return false;
  const CLayerElement* slow = list->first;
  const CLayerElement* fast = list->first;
  // One pointer moves one step and the other two; they can meet again only in a ring. For A, B, C
  // linked back to A the pairs are B and C, C and B, then A and A, which gives true. A list that
  // ends in null gives false.
  while (fast != nullptr && fast->next != nullptr) {
    slow = slow->next;
    fast = fast->next->next;
    if (slow == fast) return true;
  }
  return false;
}

// ---------------------------------------------------------------- Elements

int32_t Layer_AddElement(RoomLayers* room, CLayer* layer, CLayerElement* element, bool setUp) {
  if (room == nullptr || layer == nullptr || element == nullptr) return -1;
  // The id comes first because insertion files the element in the map under it. A call refused
  // above uses up no id.
  element->id = g_LayerSystem.nextElementId++;
  Layer_InsertElement(room, layer, element, false);
  if (setUp) LayerElement_Setup(room, layer, element);
  return element->id;
}

int32_t Layer_AddElementAtDepth(RoomLayers* room, int32_t depth, CLayerElement* element, bool setUp,
                                bool dynamicOnly) {
  if (room == nullptr || element == nullptr) return -1;
  CLayer* layer = Layer_FindByDepth(room, depth, dynamicOnly);
  if (layer == nullptr) {
    // Only dynamic layers are made on demand. When any layer would do and none has this depth, -1
    // is returned and the element stays unlinked in the caller's hands.
    if (!dynamicOnly) return -1;
    layer = Layer_CreateDynamic(room, depth);
  }
  return Layer_AddElement(room, layer, element, setUp);
}

void Layer_InsertElement(RoomLayers* room, CLayer* layer, CLayerElement* element, bool append) {
  if (room == nullptr || layer == nullptr || element == nullptr) return;
  LayerElementList* list = &layer->elements;
  if (append) {
    ElementList_Append(list, element);
  } else if (element->kind == LayerElementKind::Instance) {
    // Instances go to the front, which keeps active ones leading; the flag is not looked at here,
    // so a deactivated one has to be sorted afterwards.
    ElementList_PushFront(list, element);
  } else {
    // Finds the last of the leading active instances. For two active instances, a sprite and a
    // deactivated instance, a new sprite lands third; with no leading active instance 'after'
    // stays null and the element goes first.
    CLayerElement* after = nullptr;
    for (CLayerElement* e = list->first; e != nullptr && IsActiveInstanceElement(e); e = e->next) {
      after = e;
    }
    ElementList_InsertAfter(list, after, element);
  }
  element->layer = layer;
  room->elementMap.Insert(element->id, element);
  // Only the element is registered here. The instance's own flag and layer id are the caller's
  // job, as in Layer_MoveElement.
  if (element->kind == LayerElementKind::Instance) {
    auto* ie = static_cast<CLayerInstanceElement*>(element);
    room->instanceMap.Insert(ie->instanceId, ie);
  }
}

CLayerElement* Layer_FindElementById(RoomLayers* room, int32_t id, CLayer** outLayer) {
  if (room == nullptr) return nullptr;
  // Repeated lookups of one id skip the map. A failed lookup leaves both the cached element and
  // *outLayer unchanged.
  CLayerElement* element = room->lastFoundElement;
  if (element == nullptr || element->id != id) {
    auto* entry = room->elementMap.Find(id);
    if (entry == nullptr) return nullptr;
    element = entry->value;
    room->lastFoundElement = element;
  }
  if (outLayer != nullptr) *outLayer = element->layer;
  return element;
}

CLayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t id) {
  if (layer == nullptr) return nullptr;
  // Scans the list instead of using the room's map, so an id that belongs to another layer gives
  // null.
  for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    if (e->id == id) return e;
  }
  return nullptr;
}

CLayerElement* Layer_FindElementByNameInLayer(CLayer* layer, const char* text) {
  if (layer == nullptr || text == nullptr) return nullptr;
  for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    if (e->name != nullptr && strcasecmp(e->name, text) == 0) return e;
  }
  return nullptr;
}

CLayerElement* Layer_FindElementByName(RoomLayers* room, const char* text, CLayer** outLayer) {
  if (room == nullptr) return nullptr;
  // Layers are searched from the lowest depth, so the first match wins when a name occurs twice;
  // *outLayer is written only on a match.
  for (CLayer* layer = room->layers.first; layer != nullptr; layer = layer->next) {
    if (CLayerElement* e = Layer_FindElementByNameInLayer(layer, text)) {
      if (outLayer != nullptr) *outLayer = layer;
      return e;
    }
  }
  return nullptr;
}

CLayerInstanceElement* InstanceElementMap_Find(RoomLayers* room, int32_t instanceId) {
  if (room == nullptr) return nullptr;
  auto* entry = room->instanceMap.Find(instanceId);
  return entry != nullptr ? entry->value : nullptr;
}

int32_t Layer_GetInstanceLayer(RoomLayers* room, int32_t instanceId) {
  CLayerInstanceElement* element = InstanceElementMap_Find(room, instanceId);
  // The layer is read through the element's back pointer, so this works for an instance element
  // that has not been set up.
  if (element == nullptr || element->layer == nullptr) return -1;
  return element->layer->id;
}

void Layer_MoveElement(RoomLayers* room, CLayerElement* element, CLayer* layer) {
  if (room == nullptr || element == nullptr || layer == nullptr) return;
  if (element->layer != nullptr) {
    // Moving to the layer it is already on changes nothing, so the element keeps its place in the
    // order.
    if (element->layer == layer) return;
    ElementList_Unlink(&element->layer->elements, element);
  }
  CInstance* instance = nullptr;
  if (element->kind == LayerElementKind::Instance) {
    instance = static_cast<CLayerInstanceElement*>(element)->instance;
    if (instance != nullptr) {
      instance->layer = layer->id;
      instance->instanceFlags |= kInstanceFlagOnLayer;
    }
  }
  Layer_InsertElement(room, layer, element, false);
  // Insertion put the element at the front whether or not the instance is active, so the resort
  // has to come after it, with the instance already naming the new layer.
  if (instance != nullptr) Layer_ResortInstance(room, instance);
}

void Layer_RemoveElement(RoomLayers* room, CLayer* layer, CLayerElement* element,
                         bool destroyInstance) {
  if (room == nullptr || layer == nullptr || element == nullptr) return;
  uint32_t kind = static_cast<uint32_t>(element->kind);
  // Values outside the eight kinds are left untouched, still linked and mapped.
  if (kind < 1 || kind > 8) return;
  RemoveElementCommon(room, layer, element, destroyInstance);
}

void Layer_DestroyElementById(RoomLayers* room, int32_t id, bool destroyEmptiedDynamicLayer,
                              bool destroyInstance) {
  CLayerElement* element = Layer_FindElementById(room, id, nullptr);
  if (element == nullptr || element->layer == nullptr) return;
  // The layer is taken now because the element's record is back in the pool after the removal.
  CLayer* layer = element->layer;
  RemoveElementCommon(room, layer, element, destroyInstance);
  // Layers made for one depth go once their last element is gone, if the caller asks; named layers
  // from Layer_Create stay even when empty.
  if (destroyEmptiedDynamicLayer && layer->dynamic && layer->elements.count == 0) {
    Layer_Destroy(room, layer->id);
  }
}

void SpriteElement_SetImageIndex(CLayerSpriteElement* element, float index) {
  // Sprites timed by a frame sequence are not loaded yet, so the index is taken as it is.
  if (element == nullptr) return;
  element->imageIndex = index;
}
