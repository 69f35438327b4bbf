// The instance lifecycle commands: creating instances (by position, at a depth, on a layer by id
// or by name), changing their object, copying and destroying them. Each runs its events at once
// with the instance as self and other; the room carries out destroys and list moves at the next
// flush. Invariant: an instance's Destroy event runs at most once, because the 0x80 mark is set
// before the event runs. Main thread only.
#pragma once

#include <cstdint>

class CInstance;
class QBObjectBase;

// ---- Creation (null when no room is current or nothing was made) ----
// By position with the object's depth: PreCreate, Create, marked created.
CInstance* Command_InstanceCreate(int32_t object, float x, float y);
// At 'depth'; with a sequence record the instance carries the sequence marks and holds it; the
// struct's variables, when given, land between PreCreate and Create.
CInstance* Command_InstanceCreateDepth(int32_t object, float x, float y, int32_t depth,
                                       QBObjectBase* sequence, QBObjectBase* variables);
// On the layer with id 'layerId' ("Specified layer does not exist" on the console when none).
CInstance* Command_InstanceCreateLayerById(int32_t object, float x, float y, int32_t layerId,
                                           QBObjectBase* sequence, QBObjectBase* variables);
// On the layer named 'name' (reported when none).
CInstance* Command_InstanceCreateLayer(int32_t object, float x, float y, const char* name,
                                       QBObjectBase* sequence, QBObjectBase* variables);
// A copy of 'self' with the next id; with 'perform' PreCreate and Create run. The new id, or -1
// when no room is current.
int32_t Command_InstanceCopy(CInstance* self, bool perform);

// ---- Change ----
// Changes self into 'object'; with 'perform' Destroy and Clean Up (unless Destroy already ran),
// then PreCreate and Create.
void Command_InstanceChange(CInstance* self, int32_t object, bool perform);
// The same change for every active instance that contains (x, y) precisely.
void Command_PositionChange(float x, float y, int32_t object, bool perform);

// ---- Destroy ----
// Destroy event (once), Clean Up, destroyed flag, one more awaiting removal.
void Command_InstanceDestroy(QBObjectBase* instance);
// Command_InstanceDestroy for every active instance that contains (x, y) precisely.
void Command_PositionDestroy(float x, float y);
// Destroys every instance 'target' names (-1 self, -2 other, -3 all, object, id); rollback-managed
// instances in a rollback session are deferred unless 'immediate'.
void Instance_Destroy(CInstance* self, CInstance* other, int32_t target, bool runDestroyEvent,
                      bool immediate);

// ---- Sprite ----
// Sets an existing sprite; reports a missing one.
void Command_SetSprite(CInstance* self, int32_t sprite);
