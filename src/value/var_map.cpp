// CObjectVarMap: Robin Hood probing over one entry block from the memory manager.
#include "value/var_map.h"

#include <cstring>
#include <new>
#include <utility>

#include "value/object_block_pool.h"

namespace {

// int(capacity * 0.6f) of a first entry array, worked out once.
constexpr int32_t kInitialThreshold = static_cast<int32_t>(CObjectVarMap::kInitialCapacity * 0.6f);

static_assert(sizeof(CObjectVarMap) == kObjectBlockSmall, "a map record fills one pool cell");
static_assert(CObjectVarMap::kInitialCapacity * sizeof(CObjectVarMap::Entry) == kObjectBlockLarge,
              "a first entry array fills one pool cell");

// Makes a first entry array from the pool empty: a pool cell comes uncleared, and an empty entry
// must be all zeros (see ClearEntries).
CObjectVarMap::Entry* ClearInitialEntries(void* cell) {
  if (cell != nullptr) std::memset(cell, 0, kObjectBlockLarge);
  return static_cast<CObjectVarMap::Entry*>(cell);
}

// An empty entry array (a hash of 0 marks an empty entry); the memory manager's larger blocks
// come zeroed.
CObjectVarMap::Entry* AllocEntries(int32_t slots) {
  const uint64_t bytes = static_cast<uint64_t>(slots) * sizeof(CObjectVarMap::Entry);
  if (bytes != kObjectBlockLarge) {
    return static_cast<CObjectVarMap::Entry*>(ObjectBlock_AllocSized(bytes, kObjectBlockLarge));
  }
  return ClearInitialEntries(ObjectBlock_Alloc(kObjectBlockLarge));
}

void FreeEntries(CObjectVarMap::Entry* entries, int32_t slots) {
  ObjectBlock_FreeSized(entries, static_cast<uint64_t>(slots) * sizeof(CObjectVarMap::Entry),
                        kObjectBlockLarge);
}

}  // namespace

// Every field has an initialiser, so the cell is not cleared first.
void* CObjectVarMap::operator new(size_t size) {
  // Other sizes are served as the global operator serves them: zeroed, throwing on failure.
  void* p = ObjectBlock_AllocSized(size, kObjectBlockSmall);
  if (p == nullptr) throw std::bad_alloc();
  return p;
}

void CObjectVarMap::operator delete(void* p, size_t size) {
  ObjectBlock_FreeSized(p, size, kObjectBlockSmall);
}

CObjectVarMap::CObjectVarMap(int32_t capacity) {
  SetCapacity(capacity);
  entries = AllocEntries(capacity);
}

CObjectVarMap::CObjectVarMap(InitialEntries cell) {
  SetCapacity(kInitialCapacity);
  entries = ClearInitialEntries(cell.entries);
}

CObjectVarMap* CObjectVarMap::NewInitial() {
  void* record = nullptr;
  void* cell = nullptr;
  if (!ObjectBlock_AllocPair(&record, &cell)) return new CObjectVarMap(kInitialCapacity);
  return ::new (record) CObjectVarMap(InitialEntries{static_cast<Entry*>(cell)});
}

CObjectVarMap::~CObjectVarMap() { FreeEntries(entries, capacity); }

void CObjectVarMap::SetCapacity(int32_t slots) {
  capacity = slots;
  mask = slots - 1;
  threshold = slots == kInitialCapacity ? kInitialThreshold
                                        : static_cast<int32_t>(static_cast<float>(slots) * 0.6f);
}

RValue* CObjectVarMap::Find(int32_t id) const {
  if (entries == nullptr) return nullptr;
  const int32_t h = HashOf(id);
  int32_t i = h & mask;
  for (int32_t d = 0; entries[i].hash != 0; ++d) {
    if (entries[i].hash == h && entries[i].id == id) return entries[i].cell;
    if (d > DistanceAt(i)) break;
    i = (i + 1) & mask;
  }
  return nullptr;
}

// Robin Hood placement of a counted entry; an equal id is replaced in place and uncounted.
// There is always an empty entry: the threshold stays below the capacity.
void CObjectVarMap::Place(Entry carried) {
  int32_t i = carried.hash & mask;
  int32_t d = 0;
  for (;;) {
    Entry& resident = entries[i];
    if (resident.hash == 0) {
      resident = carried;
      return;
    }
    const int32_t residentDistance = DistanceAt(i);
    if (residentDistance < d) {
      std::swap(resident, carried);
      d = residentDistance;
    } else if (residentDistance == d && resident.hash == carried.hash && resident.id == carried.id) {
      if (replace != nullptr) replace(resident.id, &resident);
      resident = carried;
      --count;
      return;
    }
    i = (i + 1) & mask;
    ++d;
  }
}

bool CObjectVarMap::Grow() {
  Entry* fresh = AllocEntries(capacity * 2);
  if (fresh == nullptr) return false;
  Entry* old = entries;
  const int32_t oldCapacity = capacity;
  entries = fresh;
  SetCapacity(oldCapacity * 2);
  for (int32_t i = 0; i < oldCapacity; ++i) {
    if (old[i].hash != 0) Place(old[i]);
  }
  FreeEntries(old, oldCapacity);
  return true;
}

bool CObjectVarMap::Insert(int32_t id, RValue* cell) {
  if (entries == nullptr && (entries = AllocEntries(capacity)) == nullptr) return false;
  if (count > threshold && !Grow()) return false;
  ++count;
  const Entry added{cell, id, HashOf(id)};
  // A free home entry takes the id at once: no resident to compare or move.
  Entry& home = entries[added.hash & mask];
  if (home.hash == 0) {
    home = added;
    return true;
  }
  Place(added);
  return true;
}

// Backward-shift deletion: the entries after the removed one that are away from their home move
// back one place each until an empty entry or one at its home, so no tombstones are needed and
// the probing invariant holds.
RValue* CObjectVarMap::Remove(int32_t id) {
  if (entries == nullptr) return nullptr;
  const int32_t h = HashOf(id);
  int32_t i = h & mask;
  for (int32_t d = 0; entries[i].hash != 0; ++d) {
    if (entries[i].hash == h && entries[i].id == id) {
      RValue* cell = entries[i].cell;
      for (int32_t next = (i + 1) & mask; entries[next].hash != 0 && DistanceAt(next) != 0;
           next = (next + 1) & mask) {
        entries[i] = entries[next];
        i = next;
      }
      entries[i] = Entry{nullptr, 0, 0};
      --count;
      return cell;
    }
    if (d > DistanceAt(i)) break;
    i = (i + 1) & mask;
  }
  return nullptr;
}

void CObjectVarMap::ClearEntries() {
  for (int32_t i = 0; i < capacity && entries != nullptr; ++i) {
    if (entries[i].hash != 0) {
      entries[i] = Entry{};
      --count;
    }
  }
}
