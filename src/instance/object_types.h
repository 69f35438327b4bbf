// Object types and the object table. A CObjectType is the template of game instances: name,
// parent, sprite, mask, depth, flags, physics settings and an event table from event key
// ((type << 32) | subtype) to the CEvent that runs it. The table holds the type's own events and,
// after inheritance, those of its ancestors (nearest ancestor wins, own entries never replaced);
// it never owns the events. Each type keeps two instance lists: its own instances, in one array
// for the event passes that walk them every step, and those of itself and every descendant
// (what CInstanceIterator walks for an object target).
// Invariants:
// - object indices are never reused; the object count only grows while the game runs;
// - every instance on a type's lists has that type (or a descendant) as its object type, and an
//   instance whose type is deleted is first taken off every list and loses its type pointer;
// - a child's parent pointer always names a live type (deleting a type unlinks its children).
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "platform/dense_list.h"
#include "platform/robin_hood_map.h"
#include "platform/slinked_list.h"

class CEvent;
class CInstance;
class QBObjectBase;

// ---- Event keys ----
constexpr uint64_t EventKey(int32_t type, int32_t subtype) {
  return (static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) | static_cast<uint32_t>(subtype);
}
constexpr int32_t EventKeyType(uint64_t key) { return static_cast<int32_t>(key >> 32); }
constexpr int32_t EventKeySubtype(uint64_t key) { return static_cast<int32_t>(key & 0xFFFFFFFFu); }

// Fibonacci hashing of the 64-bit key, plus one so that no key hashes to an empty slot.
struct EventKeyOps {
  static uint32_t Hash(uint64_t key) {
    return static_cast<uint32_t>((key * 0x9E3779B97F4A7C55ull) >> 32) + 1u;
  }
  static bool Equal(uint64_t a, uint64_t b) { return a == b; }
};

class CObjectType;
using EventMap = RobinHoodMap<uint64_t, CEvent*, EventKeyOps>;
using ChildMap = RobinHoodMap<int32_t, CObjectType*>;
using InstanceList = SLinkedList<CInstance*>;

// ---- Flags ----
constexpr uint32_t kObjectFlagSolid = 0x01;
constexpr uint32_t kObjectFlagVisible = 0x02;
constexpr uint32_t kObjectFlagPersistent = 0x04;
constexpr uint32_t kObjectFlagCollision = 0x08;      // takes part in collision events
constexpr uint32_t kObjectFlagConstructed = 0x10;
constexpr uint32_t kObjectFlagCollisionTree = 0x20;  // marked for the collision tree
constexpr uint32_t kObjectFlagExpanded = 0x40;       // collision events expanded
constexpr uint32_t kObjectFlagManaged = 0x80;        // rollback-managed instances
constexpr uint32_t kObjectFlagsInitial = 0x12;

constexpr int32_t kEventTypeCollision = 4;
constexpr int32_t kMaxObjectIndex = 99999;   // object targets lie in 0..99999
constexpr const char* kInternalObjectPrefix = "__QBInternalObject__";

class CObjectType {
 public:
  explicit CObjectType(int32_t objectIndex);
  ~CObjectType();
  CObjectType(const CObjectType&) = delete;
  CObjectType& operator=(const CObjectType&) = delete;

  // Sprite -1, depth 0, no parent, flags 0x12, parent index -1, mask -1; frees the name and the
  // nodes of both instance lists; empties the event map. Children and physics stay.
  void Clear();
  // Replaces the name with a copy of 'text' (null or "" leaves no name).
  void SetName(const char* text);

  char* name = nullptr;             // owned copy, null until set
  CObjectType* parent = nullptr;
  ChildMap children{4};
  EventMap events{8};
  std::unique_ptr<float[]> physicsPoints;  // x, y pairs, pointCount of them
  bool usesPhysics = false;
  bool sensor = false;
  bool awake = false;
  bool kinematic = false;
  int32_t shape = 0;
  int32_t group = 0;
  float density = 0.0f;
  float restitution = 0.0f;
  float linearDamping = 0.0f;
  float angularDamping = 0.0f;
  float friction = 0.0f;
  int32_t pointCount = 0;
  DenseList<CInstance> ownInstances;  // in the order they joined the type
  InstanceList allInstances;        // own and every descendant's
  uint32_t flags = kObjectFlagsInitial;
  int32_t sprite = -1;
  int32_t depth = 0;
  int32_t parentIndex = -1;
  int32_t mask = -1;
  int32_t index = 0;
};

// ---- The object table ----
extern int32_t g_ObjectCount;          // indices handed out (OBJT entries, internal, object_add)
extern int32_t g_InternalObjectIndex;  // the type of the runner's hidden instances
extern bool g_ManagedObjectTypes;      // some OBJT record is rollback-managed

// A new empty table of 512 buckets; object count 0. Installs the instance-release hook that takes
// an instance off its type's lists.
void Object_Init();
// Loads the OBJT chunk at 'payloadOffset' (of 'payloadSize' bytes) inside the image; 'version' is
// the bytecode version (GEN8 byte 1). Links parents, inherits and expands events, then adds the
// internal object. Every offset and count is checked against the image: false, with 'error' (when
// given) naming the fault, when the chunk is malformed; the table then holds no OBJT types.
bool Object_LoadChunk(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                      uint64_t payloadSize, int32_t version, std::string* error);
// Appends 'type' to the table under its index (the loader, object_add and tests).
void Object_Insert(std::unique_ptr<CObjectType> type);
// Links parents, then inherits and expands events of every type (after loading or inserting).
void Object_PrepareEvents();
// "Preparing %d objects:\n" to the debug console; true.
bool Object_Prepare();
// A new type named "__QBInternalObject__<index>" at index = object count; returns the index.
int32_t Object_Add();
// Removes and frees the type of 'index'. Its instances are taken off every list and lose their
// type pointer; its children lose their parent pointer. Always true.
bool Object_Delete(int32_t index);
// Empties both instance lists of every type (saved-game restore).
void Object_ClearAllInstanceLists();
// Frees every type, every event made by the loader and the table (shut-down).
void Object_FreeAll();

// ---- Lookups ----
CObjectType* Object_Get(int32_t index);      // null when absent
bool Object_Exists(int32_t index);
const char* Object_GetName(int32_t index);   // "<undefined>" when absent; null for no name
int32_t Object_Find(const char* name);       // first exact match in table order, else -1
// Calls fn(CObjectType*) for every type in table order (bucket, then chain order).
void Object_ForEach(void (*fn)(CObjectType* type, void* context), void* context);

// ---- Events ----
// Changes whenever a type is added, removed or renamed or an event map changes: a handler or name
// looked up earlier still answers while the version is the same.
uint64_t Object_EventsVersion();
CEvent* Object_FindEvent(const CObjectType* type, int32_t eventType, int32_t subtype);
CEvent* Object_FindOwnEvent(const CObjectType* type, int32_t eventType, int32_t subtype);
bool Object_HasEvent(const CObjectType* type, int32_t eventType, int32_t subtype);
// Copies every ancestor entry the type lacks (nearest ancestor first).
void Object_InheritEvents(CObjectType* type);
// Drops every entry the type did not define itself (one pass in slot order).
void Object_RemoveInheritedEvents(CObjectType* type);
// Makes collision events with a parent type also answer that type's descendants.
void Object_ExpandCollisionEvents(CObjectType* type);

// ---- Hierarchy and instances ----
// Whether some ancestor of 'type' (by parent index) has 'index'; the type itself is not compared.
bool Object_IsChildOf(const CObjectType* type, int32_t index);
void Object_AddInstance(CObjectType* type, CInstance* instance);
void Object_RemoveInstance(CObjectType* type, CInstance* instance);
void Object_MarkForCollisionTree(CObjectType* type);

// ---- Target walks ----
// The instances a target names: -1 self, -2 other, -3 the room's active list, -5 the global
// object, 0..99999 the type's all-instances list, then the frame's changed-object and activated
// instances of that type, then (on request) the room's deactivated ones; 100000 and up one
// instance by id. Nothing is skipped here: callers test the instance flags they care about.
// Loop: for (QBObjectBase* o; (o = it.Next()) != nullptr; it.Advance()) ...
class CInstanceIterator {
 public:
  enum State : int32_t { kAll = -2, kSingle = -1, kObjectList = 0, kChanged = 1, kActivated = 2,
                         kDeactivated = 3 };

  CInstanceIterator(int32_t target, CInstance* self, CInstance* other,
                    bool includeDeactivated = false);
  // The current object, or null at the end; does not move.
  QBObjectBase* Next();
  // Moves past the current object.
  void Advance();
  State state() const { return state_; }

 private:
  bool Qualifies(const CInstance* instance) const;
  QBObjectBase* ScanPending();

  InstanceList::Node* node_ = nullptr;
  CInstance* active_ = nullptr;       // current entry of the room's active list
  CInstance* deactivated_ = nullptr;  // current entry of the room's deactivated list
  CObjectType* type_ = nullptr;
  QBObjectBase* single_ = nullptr;
  int32_t target_;
  State state_ = kSingle;
  int32_t position_ = 0;        // position in the current pending list
  bool includeDeactivated_;
};
