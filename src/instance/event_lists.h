// Event lists and collision pairs. For every event type 0-14 and subtype 0-255 the runner keeps
// the increasing list of object indices whose types handle that event (own or inherited), so
// the update stages read one list by two indices without asking any type. From the collision
// events it marks the types that take part in collisions (flag 0x08, only ever set) and, in pair
// mode, fills the set of object pairs that can collide: key (larger << 32) | smaller.
// Built at game start and rebuilt when object types change at run time. Main thread only.
#pragma once

#include <cstdint>
#include <unordered_set>

constexpr int32_t kEventListTypes = 15;
constexpr int32_t kEventListSubtypes = 256;

// One list: capacity and element block; its count sits in g_EventListCounts.
struct EventList {
  int32_t capacity = 0;
  int32_t* elements = nullptr;
};

extern EventList g_EventLists[kEventListTypes][kEventListSubtypes];
extern int32_t g_EventListCounts[kEventListTypes][kEventListSubtypes];
// The collision pair set (pair mode only; keys accumulate across rebuilds).
extern std::unordered_set<uint64_t> g_CollisionPairs;
// GEN8 option bit 57: use the pair mode. Set by the data file loader.
extern bool g_CollisionPairOption;

// Rebuilds every list, then CreateColPairs.
void Object_BuildEventLists();
// Marks the types that take part in collisions and fills the pair set; writes one timing line.
void CreateColPairs();
// Frees every list block and empties the pair set (shut-down).
void Object_FreeEventLists();
