// The instance-id map: 512 chained buckets with head and tail pointers, entries appended at the
// tail of their chain. Removal matches the instance as well as the id, so that two instances that
// share an id (a copy before it is given its own) never unlink each other's entry.
#include "instance/instance_id_map.h"

#include <array>

#include "instance/instance_state.h"
#include "platform/memory_manager.h"
#include "value/instance.h"

namespace {

constexpr int32_t kBucketCount = 512;
constexpr uint32_t kBucketMask = kBucketCount - 1;

struct IdMapEntry {
  IdMapEntry* prev;
  IdMapEntry* next;
  int32_t id;
  CInstance* instance;
};

struct Bucket {
  IdMapEntry* head = nullptr;
  IdMapEntry* tail = nullptr;
};

struct IdMap {
  std::array<Bucket, kBucketCount> buckets{};
  int32_t count = 0;
  uint64_t version = 1;  // raised on every change (see InstanceIdMap_Version)
};

IdMap& Map() {
  static IdMap map;
  return map;
}

Bucket& BucketOf(int32_t id) { return Map().buckets[static_cast<uint32_t>(id) & kBucketMask]; }

IdMapEntry* FindEntry(int32_t id, const CInstance* instance) {
  for (IdMapEntry* e = BucketOf(id).head; e != nullptr; e = e->next) {
    if (e->id == id && e->instance == instance) return e;
  }
  return nullptr;
}

void Append(int32_t id, CInstance* instance) {
  auto* e = static_cast<IdMapEntry*>(
      MemoryManager::Alloc(sizeof(IdMapEntry), __FILE__, __LINE__, true));
  if (e == nullptr) return;
  e->id = id;
  e->instance = instance;
  Bucket& b = BucketOf(id);
  e->prev = b.tail;
  if (b.tail != nullptr) {
    b.tail->next = e;
  } else {
    b.head = e;
  }
  b.tail = e;
  ++Map().count;
  ++Map().version;
}

void Unlink(IdMapEntry* e) {
  Bucket& b = BucketOf(e->id);
  if (e->prev != nullptr) {
    e->prev->next = e->next;
  } else {
    b.head = e->next;
  }
  if (e->next != nullptr) {
    e->next->prev = e->prev;
  } else {
    b.tail = e->prev;
  }
  --Map().count;
  ++Map().version;
  MemoryManager::Free(e);
}

}  // namespace

CInstance* Instance_FindById(int32_t id) {
  if (id < 0) return nullptr;
  for (IdMapEntry* e = BucketOf(id).head; e != nullptr; e = e->next) {
    if (e->id == id) return e->instance;
  }
  return nullptr;
}

void InstanceIdMap_Add(CInstance* instance) {
  if (instance == nullptr || FindEntry(instance->id, instance) != nullptr) return;
  Append(instance->id, instance);
}

void InstanceIdMap_Remove(CInstance* instance) {
  if (instance == nullptr) return;
  if (IdMapEntry* e = FindEntry(instance->id, instance)) Unlink(e);
}

void CInstance_AddToIDMap(CInstance* instance, int32_t newId, bool registered) {
  if (instance == nullptr) return;
  ++Map().version;
  if (registered) {
    if (IdMapEntry* e = FindEntry(instance->id, instance)) Unlink(e);
    instance->id = newId;
    if (FindEntry(newId, instance) == nullptr) Append(newId, instance);
  } else {
    instance->id = newId;
  }
}

int32_t InstanceIdMap_Count() { return Map().count; }

const uint64_t* InstanceIdMap_Version() { return &Map().version; }

void InstanceIdMap_ForEach(void (*fn)(CInstance* instance, void* context), void* context) {
  for (const Bucket& b : Map().buckets) {
    for (const IdMapEntry* e = b.head; e != nullptr; e = e->next) fn(e->instance, context);
  }
}

void InstanceIdMap_Purge() {
  for (Bucket& b : Map().buckets) {
    while (b.head != nullptr) {
      CInstance* instance = b.head->instance;
      Unlink(b.head);
      // The release hook looks for the entry again and finds none.
      delete instance;
    }
  }
}

void InstanceIdMap_Clear() {
  for (Bucket& b : Map().buckets) {
    while (b.head != nullptr) Unlink(b.head);
  }
}
