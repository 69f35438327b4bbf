// What the layer files share and nothing else touches: the per-kind pools, name ownership, the
// instance fields the layer code reads and writes, and the raw list links.
#pragma once

#include <cstdint>

#include "instance/instance_state.h"
#include "room/layer.h"

constexpr int32_t kLayerInstanceIdKeep = -14;  // an element id that is never destroyed with its layer

// ---- Pools ----
CLayer* LayerPool_Take();
// Releases the layer's owned data and pushes it on the pool.
void LayerPool_Return(CLayer* layer);
// Resets an element to its kind's pool values and pushes it on its pool.
void LayerElementPool_Return(CLayerElement* element);
TileBlock* TileBlockPool_Take();
void TileBlockPool_Return(TileBlock* block);
// A zero-filled background data block from the memory manager.
LayerBackgroundData* LayerBackgroundData_Alloc();

// ---- Names ----
// A heap copy of 'text' (null for null).
char* Layer_CopyText(const char* text);
// Frees 'text' unless it is null or lies in the game data image.
void Layer_FreeText(char* text);

// ---- Lists ----
void LayerList_Unlink(LayerList* list, CLayer* layer);
void LayerList_InsertBefore(LayerList* list, CLayer* before, CLayer* layer);  // null: append
void ElementList_Unlink(LayerElementList* list, CLayerElement* element);
void ElementList_PushFront(LayerElementList* list, CLayerElement* element);
void ElementList_Append(LayerElementList* list, CLayerElement* element);
void ElementList_InsertAfter(LayerElementList* list, CLayerElement* after, CLayerElement* element);

// Forgets the room's cached element when it is 'element'.
inline void Room_ForgetFoundElement(RoomLayers* room, const CLayerElement* element) {
  if (room != nullptr && room->lastFoundElement == element) room->lastFoundElement = nullptr;
}
