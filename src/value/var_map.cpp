// CObjectVarMap: Robin Hood probing over one entry array; a compact map runs the same probing over
// a table of 8 places spread out from its packed entries.
#include "value/var_map.h"

#include <algorithm>
#include <cstring>
#include <new>
#include <utility>

#include "platform/memory_manager.h"
#include "value/object_block_pool.h"

namespace {

using Entry = CObjectVarMap::Entry;

static_assert(sizeof(CObjectVarMap) == kObjectBlockSmall, "a map record fills one pool cell");
static_assert(CObjectVarMap::kMaxCompactEntries * sizeof(Entry) <= kObjectBlockSizedMax,
              "a compact map's array is a cell of the sized pools");

// An empty entry array of a full table (a hash of 0 marks an empty entry): the memory manager's
// blocks come zeroed. Full tables have 16 entries or more, past the pools' sizes.
Entry* AllocEntries(int32_t slots) {
  const uint64_t bytes = static_cast<uint64_t>(slots) * sizeof(Entry);
  return static_cast<Entry*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
}

void FreeEntries(Entry* entries, int32_t) { MemoryManager::Free(entries); }

int32_t DistanceIn(const Entry* table, int32_t mask, int32_t i) {
  return (mask + 1 + i - (table[i].hash & mask)) & mask;
}

// Robin Hood placement into 'table' (mask + 1 entries, one of them empty). An entry of an equal id
// is replaced in place: true then, and the caller uncounts the insert.
bool PlaceIn(Entry* table, int32_t mask, Entry carried) {
  int32_t i = carried.hash & mask;
  int32_t d = 0;
  for (;;) {
    Entry& resident = table[i];
    if (resident.hash == 0) {
      resident = carried;
      return false;
    }
    const int32_t residentDistance = DistanceIn(table, mask, i);
    if (residentDistance < d) {
      std::swap(resident, carried);
      d = residentDistance;
    } else if (residentDistance == d && resident.hash == carried.hash && resident.id == carried.id) {
      resident = carried;
      return true;
    }
    i = (i + 1) & mask;
    ++d;
  }
}

// Backward-shift deletion: the entries after the removed one that are away from their home move
// back one place each until an empty entry or one at its home, so no tombstones are needed and
// the probing invariant holds. False when 'table' has no such id; else '*cell' is its cell.
bool RemoveIn(Entry* table, int32_t mask, int32_t id, RValue** cell) {
  const int32_t h = CObjectVarMap::HashOf(id);
  int32_t i = h & mask;
  for (int32_t d = 0; table[i].hash != 0; ++d) {
    if (table[i].hash == h && table[i].id == id) {
      *cell = table[i].cell;
      for (int32_t next = (i + 1) & mask; table[next].hash != 0 && DistanceIn(table, mask, next) != 0;
           next = (next + 1) & mask) {
        table[i] = table[next];
        i = next;
      }
      table[i] = Entry{nullptr, 0, 0};
      return true;
    }
    if (d > DistanceIn(table, mask, i)) break;
    i = (i + 1) & mask;
  }
  return false;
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
  if (IsCompact()) {
    placed = 0;
  } else {
    entries = AllocEntries(capacity);
    limit = entries != nullptr ? static_cast<uint32_t>(capacity) : 0;
  }
}

// The record and a first array of two entries (most maps are of a struct with members, most of
// a few) from the pools under one lock.
CObjectVarMap* CObjectVarMap::NewInitial() {
  constexpr uint32_t kFirstRoom = 2;
  void* record = nullptr;
  void* cell = nullptr;
  if (!ObjectBlock_AllocSmallAndSized(&record, &cell, kFirstRoom * sizeof(Entry))) {
    return new CObjectVarMap(kInitialCapacity);
  }
  auto* map = ::new (record) CObjectVarMap(kInitialCapacity);
  std::memset(cell, 0, kFirstRoom * sizeof(Entry));
  map->entries = static_cast<Entry*>(cell);
  map->limit = kFirstRoom;
  return map;
}

CObjectVarMap::~CObjectVarMap() {
  if (IsCompact()) {
    ObjectBlock_FreeSizedCell(entries, limit * sizeof(Entry));
  } else {
    FreeEntries(entries, Capacity());
  }
}

void CObjectVarMap::SetCapacity(int32_t slots) {
  mask = slots - 1;
  threshold = static_cast<int32_t>(static_cast<float>(slots) * 0.6f);
}

RValue* CObjectVarMap::Find(int32_t id) const {
  if (entries == nullptr) return nullptr;
  if (IsCompact()) return FindPacked(id);
  const int32_t h = HashOf(id);
  int32_t i = h & mask;
  for (int32_t d = 0; entries[i].hash != 0; ++d) {
    if (entries[i].hash == h && entries[i].id == id) return entries[i].cell;
    if (d > DistanceIn(entries, mask, i)) break;
    i = (i + 1) & mask;
  }
  return nullptr;
}

// ---- Compact maps ----

void CObjectVarMap::Unpack(Entry* table) const {
  int32_t next = 0;
  for (uint32_t place = 0; place < kInitialCapacity; ++place) {
    table[place] = (placed >> place & 1u) != 0 ? entries[next++] : Entry{};
  }
}

// The entries past the packed ones are left empty: a remembered entry number there finds nothing.
void CObjectVarMap::Pack(const Entry* table) {
  uint32_t next = 0;
  placed = 0;
  for (uint32_t place = 0; place < kInitialCapacity; ++place) {
    if (table[place].hash == 0) continue;
    entries[next++] = table[place];
    placed |= 1u << place;
  }
  for (uint32_t i = next; i < limit; ++i) entries[i] = Entry{};
}

bool CObjectVarMap::ResizePacked(uint32_t slots) {
  auto* fresh = static_cast<Entry*>(ObjectBlock_AllocSizedCell(slots * sizeof(Entry)));
  if (fresh == nullptr) return false;
  if (entries == nullptr) {
    std::memset(static_cast<void*>(fresh), 0, slots * sizeof(Entry));
    entries = fresh;
    limit = slots;
    return true;
  }
  for (uint32_t i = 0; i < slots; ++i) fresh[i] = i < static_cast<uint32_t>(count) ? entries[i] : Entry{};
  ObjectBlock_FreeSizedCell(entries, limit * sizeof(Entry));
  entries = fresh;
  limit = slots;
  return true;
}

bool CObjectVarMap::GrowPacked() {
  return ResizePacked(limit == 0 ? 2 : std::min<uint32_t>(limit * 2, kMaxCompactEntries));
}

bool CObjectVarMap::Reserve(int32_t members) {
  if (!IsCompact() || members > kMaxCompactEntries || members <= static_cast<int32_t>(limit)) return true;
  return ResizePacked(static_cast<uint32_t>(members));
}

// The full table of twice the capacity, filled from the places in order as Grow fills it.
bool CObjectVarMap::GrowCompact() {
  Entry table[kInitialCapacity];
  Unpack(table);
  Entry* fresh = AllocEntries(kInitialCapacity * 2);
  if (fresh == nullptr) return false;
  ObjectBlock_FreeSizedCell(entries, limit * sizeof(Entry));
  entries = fresh;
  SetCapacity(kInitialCapacity * 2);  // no longer compact: the threshold replaces the places
  limit = static_cast<uint32_t>(Capacity());
  for (const Entry& e : table) {
    if (e.hash != 0) PlaceIn(entries, mask, e);
  }
  return true;
}

// The placement is the full table's, run over the places spread out.
bool CObjectVarMap::InsertCompact(int32_t id, RValue* cell) {
  if (count > kCompactThreshold) return GrowCompact() && Insert(id, cell);
  if (static_cast<uint32_t>(count) == limit && !GrowPacked()) return false;
  Entry table[kInitialCapacity];
  Unpack(table);
  if (!PlaceIn(table, kCompactMask, Entry{cell, id, HashOf(id)})) ++count;
  Pack(table);
  return true;
}

RValue* CObjectVarMap::RemoveCompact(int32_t id) {
  if (EntryOf(id) < 0) return nullptr;
  Entry table[kInitialCapacity];
  Unpack(table);
  RValue* cell = nullptr;
  RemoveIn(table, kCompactMask, id, &cell);
  --count;
  Pack(table);
  return cell;
}

// ---- Full tables ----

bool CObjectVarMap::Grow() {
  Entry* fresh = AllocEntries(Capacity() * 2);
  if (fresh == nullptr) return false;
  Entry* old = entries;
  const int32_t oldCapacity = Capacity();
  entries = fresh;
  SetCapacity(oldCapacity * 2);
  limit = static_cast<uint32_t>(Capacity());
  for (int32_t i = 0; i < oldCapacity; ++i) {
    if (old[i].hash != 0) PlaceIn(entries, mask, old[i]);
  }
  FreeEntries(old, oldCapacity);
  return true;
}

bool CObjectVarMap::Insert(int32_t id, RValue* cell) {
  if (IsCompact()) return InsertCompact(id, cell);
  if (entries == nullptr) {
    if ((entries = AllocEntries(Capacity())) == nullptr) return false;
    limit = static_cast<uint32_t>(Capacity());
  }
  if (count > threshold && !Grow()) return false;
  ++count;
  const Entry added{cell, id, HashOf(id)};
  // A free home entry takes the id at once: no resident to compare or move.
  Entry& home = entries[added.hash & mask];
  if (home.hash == 0) {
    home = added;
    return true;
  }
  if (PlaceIn(entries, mask, added)) --count;
  return true;
}

RValue* CObjectVarMap::Remove(int32_t id) {
  if (entries == nullptr) return nullptr;
  if (IsCompact()) return RemoveCompact(id);
  RValue* cell = nullptr;
  if (RemoveIn(entries, mask, id, &cell)) --count;
  return cell;
}

void CObjectVarMap::ClearEntries() {
  if (IsCompact()) {
    for (int32_t i = 0; i < count; ++i) entries[i] = Entry{};
    count = 0;
    placed = 0;
    return;
  }
  for (int32_t i = 0; i <= mask && entries != nullptr; ++i) {
    if (entries[i].hash != 0) {
      entries[i] = Entry{};
      --count;
    }
  }
}
