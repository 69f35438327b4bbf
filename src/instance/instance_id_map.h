// InstanceIdMap: the global map from instance id to instance. A chained hash table of 512
// buckets (bucket = id AND 511) that never grows; each chain keeps its entries in insertion
// order, and a lookup answers the first entry with the id. Entries come from the memory manager.
// Invariant: an instance is in the map at most once, under its current id; released instances
// leave it (the release hook of instance_state.cpp), so the map never holds a freed instance.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// The instance with id 'id', or null for a negative id or one that no instance has.
CInstance* Instance_FindById(int32_t id);
// Enters the instance under its id (nothing when it is already there).
void InstanceIdMap_Add(CInstance* instance);
// Takes the instance's entry out (nothing when it has none).
void InstanceIdMap_Remove(CInstance* instance);
// Gives the instance the id 'newId'. When 'registered', its entry moves to the new id; otherwise
// only the id changes and the map does not find it under the new id.
void CInstance_AddToIDMap(CInstance* instance, int32_t newId, bool registered);
// Calls fn(instance, context) for every entry in bucket order, chain order within a bucket. fn
// must not add or remove entries.
void InstanceIdMap_ForEach(void (*fn)(CInstance* instance, void* context), void* context);
// Number of entries.
int32_t InstanceIdMap_Count();
// The map's change count: raised by every entry added or taken out and every id given, never
// lowered, so a lookup's answer kept with the count it was made at still holds while they match.
const uint64_t* InstanceIdMap_Version();
// Shut-down: deletes every instance the map holds and frees every entry; the map is empty after.
void InstanceIdMap_Purge();
// Frees every entry without touching the instances (tests and restart).
void InstanceIdMap_Clear();
