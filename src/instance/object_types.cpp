// Object types, the object table, the OBJT loader, event inheritance and collision-event
// expansion, and the target walk. The table is a 512-bucket chained hash keyed by object index
// (nodes appended at the tail of their bucket), so a lookup is one short bucket walk. Events made
// by the loader are owned by one program-wide list and live until Object_FreeAll; tables only
// point at them, so deleting a type never leaves another type's inherited entry dangling.
#include "instance/object_types.h"

#include <cstring>
#include <vector>

#include "instance/event_dispatch.h"
#include "instance/instance_list.h"
#include "instance/instance_registry.h"
#include "platform/bucket_hash.h"
#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "value/builtin_variables.h"
#include "value/instance.h"

// The index the next Object_Add will use, and the step limit of the hierarchy walks. Deleting a
// type does not lower it, so an index is not handed out twice before the table is reset. After a
// load it counts empty record slots too.
int32_t g_ObjectCount = 0;
// Set by the chunk load to the type added behind the last record; it is 0 before that and again
// after Object_FreeAll.
int32_t g_InternalObjectIndex = 0;
// Turned on when a loaded record has a nonzero managed word. Object_Init clears it; Object_FreeAll
// leaves it alone.
bool g_ManagedObjectTypes = false;

namespace {

constexpr uint32_t kObjectBuckets = 512;

// The table holds raw pointers but owns the types: whoever takes an entry out must also free it
// with FreeType.
BucketHash<CObjectType>* g_ObjectTable = nullptr;
// Counts the changes to the table, to any type's name or to any type's event map.
uint64_t g_ObjectEventsVersion = 0;
// Event maps hold plain pointers into this list, so it may only be emptied once no type can use
// its map again.
std::vector<std::unique_ptr<CEvent>>& LoadedEvents() {
  static std::vector<std::unique_ptr<CEvent>> events;
  return events;
}

// The pairs collected by the expansion; kept between calls so that they are allocated once.
struct ExpandPair {
  CEvent* event;
  CObjectType* other;
};
std::vector<ExpandPair>& ExpandPairs() {
  static std::vector<ExpandPair> pairs = [] {
    std::vector<ExpandPair> v;
    v.reserve(256);
    return v;
  }();
  return pairs;
}

// The copy must be released with MemoryManager::Free, as Clear and SetName do. A failed allocation
// gives null, which leaves the type unnamed.
char* CopyText(const char* text) {
  const size_t n = std::strlen(text) + 1;
  char* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

// Destroys the type when 'owned' leaves scope. It does not unlink anything, so a caller that keeps
// the table must first take the type out of it and out of its relatives' links.
void FreeType(CObjectType* type) {
  if (type == nullptr) return;
  std::unique_ptr<CObjectType> owned(type);
}

// Inserts under 'key' unless present; false when the key was already there.
bool InsertIfAbsent(EventMap& map, uint64_t key, CEvent* event) {
  // The entry already present wins. Callers rely on this for priority: a type's own event beats an
  // inherited one, and a nearer ancestor beats a farther one.
  if (map.Find(key) != nullptr) return false;
  map.Insert(key, event);
  return true;
}

// Adds C's children (recursively) as collision subtypes of T for event E, stopping below any
// child T already answers itself.
void ExpandIntoChildren(CObjectType* t, CEvent* e, CObjectType* o, int32_t depth) {
  if (depth > g_ObjectCount) return;  // a parent cycle in bad data cannot recurse forever
  o->children.ForEach([&](ChildMap::Entry& entry) {
    CObjectType* c = entry.value;
    if (c == nullptr) return;
    // Example: T handles collision with object 3, and 7 is a child of 3, so key (collision, 7)
    // gets the same event. If T already answers 7, the branch is left alone, because 7 has its own
    // pair and spreads its own event downward.
    if (InsertIfAbsent(t->events, EventKey(kEventTypeCollision, c->index), e)) {
      if (c->children.Count() != 0) ExpandIntoChildren(t, e, c, depth + 1);
    }
  });
}

void ExpandCollisionEvents(CObjectType* t, int32_t depth) {
  // The flag makes a second call do nothing. That matters because the table is walked in bucket
  // order, and a child may have expanded its parent before the walk gets there.
  if ((t->flags & kObjectFlagExpanded) != 0) return;
  // The parent goes first because the second half of this function copies the parent's finished
  // entries. The depth check ends the recursion if the parent links form a loop.
  if (t->parent != nullptr && (t->parent->flags & kObjectFlagExpanded) == 0 &&
      depth <= g_ObjectCount) {
    ExpandCollisionEvents(t->parent, depth + 1);
  }
  // The buffer is shared by all levels of the recursion, so it may only be fetched and cleared
  // after the call for the parent has returned.
  std::vector<ExpandPair>& pairs = ExpandPairs();
  pairs.clear();
  // Pairs are gathered first and applied afterwards, since the expansion inserts into the very map
  // being walked here.
  t->events.ForEach([&](EventMap::Entry& entry) {
    if (EventKeyType(entry.key) != kEventTypeCollision) return;
    CObjectType* o = Object_Get(EventKeySubtype(entry.key));
    if (o != nullptr && o->children.Count() != 0) pairs.push_back({entry.value, o});
  });
  for (const ExpandPair& p : pairs) ExpandIntoChildren(t, p.event, p.other, 0);
  CObjectType* parent = t->parent;
  if (parent != nullptr && parent != t) {
    // The parent's collision entries, expanded already, answer for the child too.
    pairs.clear();
    // Runs after the type's own expansion, so whatever the type already answers keeps its event
    // and only the gaps are filled from the parent.
    parent->events.ForEach([&](EventMap::Entry& entry) {
      if (EventKeyType(entry.key) != kEventTypeCollision) return;
      CObjectType* o = Object_Get(EventKeySubtype(entry.key));
      if (o != nullptr) pairs.push_back({entry.value, o});
    });
    for (const ExpandPair& p : pairs) {
      InsertIfAbsent(t->events, EventKey(kEventTypeCollision, p.other->index), p.event);
    }
  }
  // Set last, once both passes are complete, since children read this flag as a promise that the
  // collision entries can be copied.
  t->flags |= kObjectFlagExpanded;
  ++g_ObjectEventsVersion;
}

// Reads one OBJT record into 'type'; events it defines go to 'events'. See the loader.
bool LoadRecord(ChunkReader& r, uint64_t at, int32_t version, CObjectType* type,
                std::vector<std::unique_ptr<CEvent>>* events, bool* managed) {
  // The record starts with nine 4-byte words, 36 bytes in all. A false return may leave 'type'
  // half filled; the caller then drops it with the rest of the chunk.
  uint32_t nameOffset = 0, visible = 0, managedWord = 0, solid = 0, persistent = 0;
  int32_t spriteWord = 0;
  if (!r.U32At(at, &nameOffset, "object record") || !r.I32At(at + 4, &spriteWord, "object record") ||
      !r.U32At(at + 8, &visible, "object record") || !r.U32At(at + 12, &managedWord, "object record") ||
      !r.U32At(at + 16, &solid, "object record") || !r.I32At(at + 20, &type->depth, "object record") ||
      !r.U32At(at + 24, &persistent, "object record") ||
      !r.I32At(at + 28, &type->parentIndex, "object record") ||
      !r.I32At(at + 32, &type->mask, "object record")) {
    return false;
  }
  // A sprite word with bits 28-30 clear carries a flag in bit 31; otherwise it is the index.
  const uint32_t sw = static_cast<uint32_t>(spriteWord);
  // Example: 0x80000005 has bits 28-30 clear, so the top bit is dropped and the sprite is 5. The
  // word for -1 has those bits set and stays -1.
  type->sprite = (sw & 0x70000000u) == 0 ? static_cast<int32_t>(sw & 0x7FFFFFFFu) : spriteWord;
  // Visible is cleared as well as set, so a zero word overrides whatever the starting flags hold.
  // Solid and persistent are only ever added.
  if (visible != 0) type->flags |= kObjectFlagVisible; else type->flags &= ~kObjectFlagVisible;
  if (solid != 0) type->flags |= kObjectFlagSolid;
  if (persistent != 0) type->flags |= kObjectFlagPersistent;
  if (managedWord != 0) {
    type->flags |= kObjectFlagManaged;
    *managed = true;
  }
  // When no text is found, offset 0 is accepted as "no name", while any other offset fails the
  // load.
  if (const char* name = r.TextAt(nameOffset)) type->SetName(name);
  else if (nameOffset != 0) return r.Fail("object name", nameOffset);

  uint64_t p = at + 36;
  // Below version 6 there is no physics block and the event block follows the header directly.
  // Versions 6 to 8 add 36 bytes, and version 9 and up add 12 more, ahead of the points.
  if (version >= 6) {
    uint32_t uses = 0, sensor = 0;
    if (!r.U32At(p, &uses, "object physics") || !r.U32At(p + 4, &sensor, "object physics") ||
        !r.I32At(p + 8, &type->shape, "object physics") ||
        !r.F32At(p + 12, &type->density, "object physics") ||
        !r.F32At(p + 16, &type->restitution, "object physics") ||
        !r.I32At(p + 20, &type->group, "object physics") ||
        !r.F32At(p + 24, &type->linearDamping, "object physics") ||
        !r.F32At(p + 28, &type->angularDamping, "object physics") ||
        !r.I32At(p + 32, &type->pointCount, "object physics")) {
      return false;
    }
    type->usesPhysics = uses != 0;
    type->sensor = sensor != 0;
    p += 36;
    if (version >= 9) {
      uint32_t awake = 0, kinematic = 0;
      if (!r.F32At(p, &type->friction, "object physics") || !r.U32At(p + 4, &awake, "object physics") ||
          !r.U32At(p + 8, &kinematic, "object physics")) {
        return false;
      }
      type->awake = awake != 0;
      type->kinematic = kinematic != 0;
      p += 12;
    } else {
      // Records of versions 6 to 8 do not carry these three values, so they get fixed ones.
      type->friction = 0.2f;
      type->awake = true;
      type->kinematic = false;
    }
    // A point is two floats, 8 bytes, so 4 points need 32 bytes. The negative test comes before
    // the cast and the size is computed in 64 bits, so a bad count is refused before anything is
    // allocated.
    if (type->pointCount < 0 || !r.Has(p, uint64_t(static_cast<uint32_t>(type->pointCount)) * 8)) {
      return r.Fail("object physics points", p);
    }
    if (type->pointCount > 0) {
      const size_t n = static_cast<size_t>(type->pointCount) * 2;
      type->physicsPoints = std::make_unique<float[]>(n);
      std::memcpy(type->physicsPoints.get(), r.Data() + p, n * sizeof(float));
    }
    p += uint64_t(static_cast<uint32_t>(type->pointCount)) * 8;
  }

  uint32_t typeCount = 0;
  if (!r.U32At(p, &typeCount, "object event block") ||
      !r.TableAt(p + 4, typeCount, "object event block")) {
    return false;
  }
  // The position in the outer table is the event type. Each slot leads to a list of entry offsets,
  // and each entry holds its subtype followed by the event's data.
  for (uint32_t i = 0; i < typeCount; ++i) {
    uint32_t listOffset = 0, entryCount = 0;
    if (!r.U32At(p + 4 + uint64_t{i} * 4, &listOffset, "object event block") ||
        !r.U32At(listOffset, &entryCount, "object event list") ||
        !r.TableAt(uint64_t{listOffset} + 4, entryCount, "object event list")) {
      return false;
    }
    for (uint32_t j = 0; j < entryCount; ++j) {
      uint32_t entryOffset = 0, subtype = 0;
      if (!r.U32At(uint64_t{listOffset} + 4 + uint64_t{j} * 4, &entryOffset, "object event list") ||
          !r.U32At(entryOffset, &subtype, "object event entry")) {
        return false;
      }
      auto event = std::make_unique<CEvent>();
      // The owner is what later separates a type's own events from inherited ones, in
      // Object_FindOwnEvent and Object_RemoveInheritedEvents.
      event->ownerIndex = type->index;
      if (!event->Load(r, uint64_t{entryOffset} + 4)) return false;
      // The type sits in the high half and the subtype in the low half: type 4 with subtype 7
      // gives 0x0000000400000007.
      const uint64_t key = (uint64_t{i} << 32) | subtype;
      EventMap::Entry* existing = type->events.Find(key);
      // For a repeated key the later entry wins. The earlier event stays in the events list, which
      // still owns it.
      if (existing != nullptr) existing->value = event.get();
      else type->events.Insert(key, event.get());
      events->push_back(std::move(event));
    }
  }
  return true;
}

// The whole chunk: every record is read before anything enters the table, so a malformed chunk
// leaves the table as it was.
bool ReadChunk(ChunkReader& r, uint64_t payloadOffset, uint64_t payloadSize, int32_t version,
               std::vector<std::unique_ptr<CObjectType>>* types,
               std::vector<std::unique_ptr<CEvent>>* events, bool* managed) {
  if (!r.Has(payloadOffset, payloadSize)) return r.Fail("OBJT chunk", payloadOffset);
  uint32_t count = 0;
  if (payloadSize < 4 || !r.U32At(payloadOffset, &count, "OBJT chunk")) {
    return r.Fail("OBJT chunk", payloadOffset);
  }
  // The payload size was checked to be at least 4, so the subtraction cannot wrap. A 20-byte
  // payload, for example, has room for at most 4 offsets after the count.
  if (uint64_t{count} * 4 > payloadSize - 4 || count > uint32_t{kMaxObjectIndex}) {
    return r.Fail("OBJT record table", payloadOffset + 4);
  }
  types->resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    uint32_t at = 0;
    if (!r.U32At(payloadOffset + 4 + uint64_t{i} * 4, &at, "OBJT record table")) return false;
    // A zero offset is an empty slot. It stays null in the list, so the records after it keep
    // their position as their index.
    if (at == 0) continue;
    auto type = std::make_unique<CObjectType>(static_cast<int32_t>(i));
    if (!LoadRecord(r, at, version, type.get(), events, managed)) return false;
    (*types)[i] = std::move(type);
  }
  return true;
}

// Turns parent indices into pointers and fills the children maps. A parent that is missing, out of
// range or the type itself leaves the pointer null. Longer loops are not detected here, which is
// why the walks elsewhere count their steps.
void LinkParents() {
  g_ObjectTable->ForEach([](int32_t, CObjectType* type) {
    if (type == nullptr || type->parentIndex < 0 || type->parentIndex > kMaxObjectIndex) return;
    CObjectType* p = Object_Get(type->parentIndex);
    if (p == nullptr || p == type) return;
    type->parent = p;
    p->children.Insert(type->index, type);
  });
}

void AddInternalObject() {
  // With 10 records the count is 10, so this type gets index 10 and the count becomes 11.
  g_InternalObjectIndex = Object_Add();
}

void ReleaseFromType(CObjectType* type, CInstance* instance) { Object_RemoveInstance(type, instance); }

// Makes the table when it is missing. Types can arrive before Object_Init (a chunk load, a type
// inserted alone), and an instance freed later must still leave its type's lists: the hook is
// installed with the table, not only by Object_Init.
void EnsureObjectTable() {
  if (g_ObjectTable != nullptr) return;
  g_ObjectTable = new BucketHash<CObjectType>(kObjectBuckets);
  g_CInstanceHooks.removeFromObjectType = ReleaseFromType;
}

}  // namespace

// ---- CObjectType ----

CObjectType::CObjectType(int32_t objectIndex) : index(objectIndex) {}

CObjectType::~CObjectType() {
  Clear();
}

// Detaches one side only: the parent's children map and the instances' own pointers are untouched,
// so they must be dealt with before the type is freed.
void CObjectType::Clear() {
  sprite = -1;
  depth = 0;
  parent = nullptr;
  flags = kObjectFlagsInitial;
  parentIndex = -1;
  mask = -1;
  MemoryManager::Free(name);
  name = nullptr;
  ownInstances.Clear();
  allInstances.Clear();
  // Drops the pointers only; the events themselves belong to the program-wide list and may still
  // be used by other types.
  events.Clear();
  ++g_ObjectEventsVersion;
}

// The old name is freed before the new text is copied, so 'text' must not point at the type's
// current name. Empty text is stored as null, and Object_Find skips such a type.
void CObjectType::SetName(const char* text) {
  MemoryManager::Free(name);
  name = (text != nullptr && text[0] != '\0') ? CopyText(text) : nullptr;
  ++g_ObjectEventsVersion;
}

// ---- Table ----

void Object_Init() {
  if (g_ObjectTable != nullptr) Object_FreeAll();
  g_ObjectCount = 0;
  g_ManagedObjectTypes = false;
  EnsureObjectTable();
}

// Neither links the parent nor raises g_ObjectCount; the callers look after both.
void Object_Insert(std::unique_ptr<CObjectType> type) {
  if (type == nullptr) return;
  EnsureObjectTable();
  const int32_t index = type->index;
  // Ownership passes to the table only if the insert succeeds; otherwise the unique_ptr frees the
  // type on return.
  if (g_ObjectTable->Insert(index, type.get())) type.release();
  ++g_ObjectEventsVersion;
}

// The order matters: expansion needs the children maps made by the linking and the collision
// entries brought in by inheritance. The printed time covers both the inheritance and the
// expansion pass.
void Object_PrepareEvents() {
  if (g_ObjectTable == nullptr) return;
  LinkParents();
  const int64_t start = Timing_Time();
  g_ObjectTable->ForEach([](int32_t, CObjectType* type) { Object_InheritEvents(type); });
  g_ObjectTable->ForEach([](int32_t, CObjectType* type) { Object_ExpandCollisionEvents(type); });
  const long elapsed = static_cast<long>(Timing_Time() - start);
  g_pOutputConsole->Output("Collision Event time(microsecs)=%ld\n", elapsed);
}

bool Object_LoadChunk(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
                      uint64_t payloadSize, int32_t version, std::string* error) {
  std::vector<std::unique_ptr<CObjectType>> types;
  std::vector<std::unique_ptr<CEvent>> events;
  bool managed = false;
  ChunkReader reader(image, imageSize);
  // Everything is read into local lists first, and the globals are changed only after this test
  // has passed.
  if (!ReadChunk(reader, payloadOffset, payloadSize, version, &types, &events, &managed)) {
    if (error != nullptr) *error = reader.Error();
    return false;
  }
  EnsureObjectTable();
  // Must be set before the events are prepared, since the inheritance and expansion walks use it
  // as their limit.
  g_ObjectCount = static_cast<int32_t>(types.size());
  if (managed) g_ManagedObjectTypes = true;
  // Moving the owners does not move the events, so the pointers already stored in the types' maps
  // stay valid.
  for (auto& e : events) LoadedEvents().push_back(std::move(e));
  for (auto& t : types) Object_Insert(std::move(t));
  Object_PrepareEvents();
  AddInternalObject();
  return true;
}

bool Object_Prepare() {
  g_pDebugConsole->Output("Preparing %d objects:\n", g_ObjectCount);
  return true;
}

// The count is raised after the insert and its old value returned: with a count of 12 the new type
// has index 12 and the next one gets 13.
int32_t Object_Add() {
  auto type = std::make_unique<CObjectType>(g_ObjectCount);
  char name[48];
  std::snprintf(name, sizeof name, "%s%d", kInternalObjectPrefix, g_ObjectCount);
  type->SetName(name);
  Object_Insert(std::move(type));
  return g_ObjectCount++;
}

// Also returns true when there is no such type, so the result does not tell whether something was
// deleted.
bool Object_Delete(int32_t index) {
  if (g_ObjectTable == nullptr) return true;
  CObjectType* type = g_ObjectTable->Find(index);
  if (type == nullptr) {
    g_ObjectTable->Remove(index);
    return true;
  }
  // Instances of the type leave every list (the ancestors' too) and forget the type, so nothing
  // keeps a pointer to the freed type.
  while (CInstance* instance = type->ownInstances.First()) {
    Object_RemoveInstance(type, instance);
    // An instance with a pending object change is still in this type's lists but already points at
    // its new type, and that pointer must be kept.
    if (instance->objectType == type) instance->objectType = nullptr;
  }
  if (type->parent != nullptr) type->parent->children.Remove(index);
  // Children lose the pointer but keep the old parentIndex; lookups by that index find nothing and
  // end there.
  type->children.ForEach([](ChildMap::Entry& entry) {
    if (entry.value != nullptr) entry.value->parent = nullptr;
  });
  g_ObjectTable->Remove(index);
  FreeType(type);
  ++g_ObjectEventsVersion;
  return true;
}

// Empties the lists without touching the instances, which keep their objectType pointers.
void Object_ClearAllInstanceLists() {
  if (g_ObjectTable == nullptr) return;
  g_ObjectTable->ForEach([](int32_t, CObjectType* type) {
    if (type == nullptr) return;
    type->ownInstances.Clear();
    type->allInstances.Clear();
  });
}

void Object_FreeAll() {
  if (g_ObjectTable != nullptr) {
    CObjectType* internal = g_ObjectTable->Find(g_InternalObjectIndex);
    if (internal != nullptr) {
      g_ObjectTable->Remove(g_InternalObjectIndex);
      FreeType(internal);
    }
    g_ObjectTable->ForEach([](int32_t, CObjectType* type) { FreeType(type); });
    delete g_ObjectTable;
    g_ObjectTable = nullptr;
  }
  g_InternalObjectIndex = 0;
  g_ObjectCount = 0;
  // Comes after the types are gone, because their maps point at these events.
  LoadedEvents().clear();
  ++g_ObjectEventsVersion;
  // The hook is removed only if it is still the one installed here, so a replacement set by other
  // code survives.
  if (g_CInstanceHooks.removeFromObjectType == ReleaseFromType) {
    g_CInstanceHooks.removeFromObjectType = nullptr;
  }
}

// ---- Lookups ----

CObjectType* Object_Get(int32_t index) {
  return g_ObjectTable != nullptr ? g_ObjectTable->Find(index) : nullptr;
}

bool Object_Exists(int32_t index) { return Object_Get(index) != nullptr; }

// Gives null for a type without a name and "<undefined>" only for a missing type, so callers must
// handle null.
const char* Object_GetName(int32_t index) {
  const CObjectType* type = Object_Get(index);
  return type != nullptr ? type->name : "<undefined>";
}

// Compares every named type. If two share a name, the first in table order is returned, which need
// not be the lower index.
int32_t Object_Find(const char* name) {
  if (g_ObjectTable == nullptr || name == nullptr) return -1;
  int32_t found = -1;
  g_ObjectTable->ForEach([&](int32_t, CObjectType* type) {
    if (found == -1 && type != nullptr && type->name != nullptr &&
        std::strcmp(type->name, name) == 0) {
      found = type->index;
    }
  });
  return found;
}

void Object_ForEach(void (*fn)(CObjectType* type, void* context), void* context) {
  if (g_ObjectTable == nullptr) return;
  g_ObjectTable->ForEach([&](int32_t, CObjectType* type) {
    if (type != nullptr) fn(type, context);
  });
}

// ---- Events ----

uint64_t Object_EventsVersion() { return g_ObjectEventsVersion; }

// Finds inherited and expanded entries as well as the type's own; the event's ownerIndex tells
// where it came from.
CEvent* Object_FindEvent(const CObjectType* type, int32_t eventType, int32_t subtype) {
  if (type == nullptr) return nullptr;
  const EventMap::Entry* e = type->events.Find(EventKey(eventType, subtype));
  return e != nullptr ? e->value : nullptr;
}

CEvent* Object_FindOwnEvent(const CObjectType* type, int32_t eventType, int32_t subtype) {
  CEvent* event = Object_FindEvent(type, eventType, subtype);
  // An entry that type 5 inherited from type 2 has owner 2 and gives null. A collision entry
  // expanded from type 5's own event still counts as its own.
  return (event != nullptr && event->ownerIndex == type->index) ? event : nullptr;
}

// Tests for the key alone, so an entry holding a null event counts here although Object_FindEvent
// returns null for it.
bool Object_HasEvent(const CObjectType* type, int32_t eventType, int32_t subtype) {
  return type != nullptr && type->events.Find(EventKey(eventType, subtype)) != nullptr;
}

// Walks from the nearest ancestor outward by index and adds only missing keys. If 5 inherits from
// 2 and 2 from 1, an event defined by both ancestors comes from 2.
void Object_InheritEvents(CObjectType* type) {
  if (type == nullptr || type->parentIndex < 0) return;
  int32_t parentIndex = type->parentIndex;
  // Bounded by the object count, so a parent cycle in bad data ends the walk.
  for (int32_t steps = 0; parentIndex >= 0 && steps <= g_ObjectCount; ++steps) {
    CObjectType* ancestor = Object_Get(parentIndex);
    if (ancestor == nullptr || ancestor == type) break;
    ancestor->events.ForEach(
        [&](EventMap::Entry& entry) { InsertIfAbsent(type->events, entry.key, entry.value); });
    parentIndex = ancestor->parentIndex;
  }
  ++g_ObjectEventsVersion;
}

void Object_RemoveInheritedEvents(CObjectType* type) {
  if (type == nullptr) return;
  EventMap& map = type->events;
  for (uint32_t slot = 0; slot < map.Capacity(); ++slot) {
    EventMap::Entry* e = map.EntryAt(slot);
    // Collision entries expanded from the type's own events have its index as owner, so they stay.
    if (e != nullptr && (e->value == nullptr || e->value->ownerIndex != type->index)) {
      map.Remove(e->key);
    }
  }
  ++g_ObjectEventsVersion;
}

void Object_ExpandCollisionEvents(CObjectType* type) {
  if (type != nullptr) ExpandCollisionEvents(type, 0);
}

// ---- Hierarchy and instances ----

bool Object_IsChildOf(const CObjectType* type, int32_t index) {
  if (type == nullptr) return false;
  // Starting at the parent means a type is not its own child. Setting a parent relies on this walk
  // to refuse a cycle: if 3 descends from 1, 1 cannot be put under 3.
  int32_t p = type->parentIndex;
  for (int32_t steps = 0; p >= 0 && steps <= g_ObjectCount; ++steps) {
    if (p == index) return true;
    const CObjectType* parent = Object_Get(p);
    if (parent == nullptr) return false;
    p = parent->parentIndex;
  }
  return false;
}

// An instance of type 7 whose parent is 3 goes into 7's own list and the full lists of 7 and 3.
// Removal follows the same pointers, so relinking a parent must move the list entries too.
void Object_AddInstance(CObjectType* type, CInstance* instance) {
  if (type == nullptr) return;
  type->ownInstances.Append(instance);
  int32_t steps = 0;
  for (CObjectType* t = type; t != nullptr && steps <= g_ObjectCount; t = t->parent, ++steps) {
    t->allInstances.Append(instance);
  }
}

void Object_RemoveInstance(CObjectType* type, CInstance* instance) {
  if (type == nullptr) return;
  type->ownInstances.Remove(instance);
  int32_t steps = 0;
  for (CObjectType* t = type; t != nullptr && steps <= g_ObjectCount; t = t->parent, ++steps) {
    t->allInstances.Remove(instance);
  }
}

void Object_MarkForCollisionTree(CObjectType* type) {
  // A type already marked ends the descent, and the mark is set before the children are visited,
  // so a loop in the links cannot recurse forever.
  if (type == nullptr || (type->flags & (kObjectFlagCollision | kObjectFlagCollisionTree)) != 0) {
    return;
  }
  type->flags |= kObjectFlagCollisionTree;
  type->children.ForEach([](ChildMap::Entry& entry) { Object_MarkForCollisionTree(entry.value); });
}

// ---- CInstanceIterator ----

namespace {
// Where the deactivated stage of a walk starts: the current room's first deactivated instance
// when the walk asks for them, else nothing.
CInstance* FirstDeactivated(bool wanted) {
  const ActiveInstanceList* deactivated = ActiveList_CurrentLists().deactivated;
  return wanted && deactivated != nullptr ? deactivated->head : nullptr;
}
}  // namespace

// Picks the stage in which the walk starts. Targets that match no branch or find nothing give an
// empty walk.
CInstanceIterator::CInstanceIterator(int32_t target, CInstance* self, CInstance* other,
                                     bool includeDeactivated)
    : target_(target), includeDeactivated_(includeDeactivated) {
  if (target == kTargetSelf) {
    single_ = self;
  } else if (target == kTargetOther) {
    single_ = other;
  } else if (target == kTargetGlobal) {
    single_ = g_pGlobalObject;
  } else if (target == kTargetAll) {
    if (const ActiveInstanceList* active = ActiveList_Current()) {
      state_ = kAll;
      active_ = active->tail;
    }
  } else if (target >= 0 && target <= kMaxObjectIndex) {
    type_ = Object_Get(target);
    if (type_ == nullptr) return;  // single null: an empty walk
    state_ = kObjectList;
    node_ = type_->allInstances.First();
    // An empty list does not end the walk: an instance changed to this object joins its list only
    // at the flush, so the pending stages must still be searched.
    if (node_ == nullptr || node_->item == nullptr) {
      state_ = kChanged;
      position_ = 0;
    }
  } else if (target >= kFirstInstanceId) {
    single_ = Instance_FindById(target);
  }
}

bool CInstanceIterator::Qualifies(const CInstance* instance) const {
  if (instance == nullptr) return false;
  if (state_ == kActivated && (instance->instanceFlags & kInstanceFlagInDeactivatedList) == 0) {
    return false;
  }
  // Compares the object index, which a pending change has already updated, so the instance matches
  // its new object before the lists do.
  return ObjectType_IsA(instance->objectIndex, target_);
}

// Searches pending changes, then pending activations, then deactivated instances. It stops on a
// match without stepping past it, so calling it again finds the same instance until Advance moves
// on.
QBObjectBase* CInstanceIterator::ScanPending() {
  for (;;) {
    if (state_ == kChanged || state_ == kActivated) {
      const bool changed = state_ == kChanged;
      const int32_t n = changed ? InstanceRegistry_PendingChangeCount()
                                : InstanceRegistry_PendingActivationCount();
      for (; position_ < n; ++position_) {
        CInstance* instance = changed ? InstanceRegistry_PendingChangeAt(position_)
                                      : InstanceRegistry_PendingActivationAt(position_);
        if (Qualifies(instance)) return instance;
      }
      position_ = 0;
      if (changed) {
        state_ = kActivated;
        continue;
      }
      state_ = kDeactivated;
      deactivated_ = FirstDeactivated(includeDeactivated_);
    }
    // Deactivated list: the first instance whose object matches.
    for (; deactivated_ != nullptr; deactivated_ = deactivated_->listNext) {
      if (ObjectType_IsA(deactivated_->objectIndex, target_)) return deactivated_;
    }
    return nullptr;
  }
}

// Only looks: repeated calls give the same instance. Callers alternate Next and Advance until Next
// returns null.
QBObjectBase* CInstanceIterator::Next() {
  switch (state_) {
    case kAll:
      return active_;
    case kSingle:
      return single_;
    case kObjectList:
      return node_ != nullptr ? node_->item : nullptr;
    case kChanged:
    case kActivated:
    case kDeactivated:
      return ScanPending();
  }
  return nullptr;
}

void CInstanceIterator::Advance() {
  switch (state_) {
    case kAll:
      if (active_ != nullptr) active_ = active_->listPrev;  // from the tail toward the head
      break;
    case kSingle:
      single_ = nullptr;
      break;
    case kObjectList:
      node_ = node_ != nullptr ? node_->next : nullptr;
      // The end of the object's list leads into the pending stages, starting from their first
      // entry.
      if (node_ == nullptr || node_->item == nullptr) {
        state_ = kChanged;
        position_ = 0;
      }
      break;
    case kChanged:
    case kActivated: {
      const int32_t n = state_ == kChanged ? InstanceRegistry_PendingChangeCount()
                                           : InstanceRegistry_PendingActivationCount();
      if (position_ >= n) {
        state_ = state_ == kChanged ? kActivated : kDeactivated;
        position_ = 0;
        // The head is fetched when the stage begins, not at construction, so the walk sees the
        // list as it is by then.
        if (state_ == kDeactivated) deactivated_ = FirstDeactivated(includeDeactivated_);
      } else {
        ++position_;
      }
      break;
    }
    case kDeactivated:
      if (deactivated_ != nullptr) deactivated_ = deactivated_->listNext;
      break;
  }
}
