// CObjectVarMap: a dense array of entries in insertion order and an index of places over it,
// Robin Hood probing on the index; a compact map keeps its 8 places in one word.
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
static_assert(sizeof(Entry) == 24, "an entry is a value, its id and its hash");
static_assert(CObjectVarMap::kMaxCompactEntries * sizeof(Entry) <= kObjectBlockSizedMax,
              "a compact map's array is a cell of the sized pools");

// The dense room of a full table of 'capacity' places: its threshold plus one, since a table
// grows only when an insert finds the count above the threshold.
uint32_t RoomOf(int32_t capacity) {
  return static_cast<uint32_t>(static_cast<float>(capacity) * 0.6f) + 1;
}

// A full table's zeroed block: 'room' entries, then 'capacity' places (0 marks an empty place).
// The memory manager's blocks come zeroed.
Entry* AllocTable(int32_t capacity) {
  const uint64_t bytes = uint64_t{RoomOf(capacity)} * sizeof(Entry) +
                         static_cast<uint64_t>(capacity) * sizeof(uint32_t);
  return static_cast<Entry*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
}

int32_t DistanceIn(const uint32_t* table, int32_t mask, const Entry* entries, int32_t i) {
  return (mask + 1 + i - (entries[table[i] - 1].hash & mask)) & mask;
}

// Robin Hood placement of entry number 'carried' - 1 into 'table' (mask + 1 places, one of them
// empty).
void PlaceIn(uint32_t* table, int32_t mask, const Entry* entries, uint32_t carried) {
  int32_t i = entries[carried - 1].hash & mask;
  int32_t d = 0;
  for (;;) {
    uint32_t& resident = table[i];
    if (resident == 0) {
      resident = carried;
      return;
    }
    const int32_t residentDistance = DistanceIn(table, mask, entries, i);
    if (residentDistance < d) {
      std::swap(resident, carried);
      d = residentDistance;
    }
    i = (i + 1) & mask;
    ++d;
  }
}

// Backward-shift deletion: the places after the removed one that are away from their home move
// back one place each until an empty place or one at its home, so no tombstones are needed and
// the probing invariant holds. 0 when 'table' has no such id, else the removed entry number + 1.
uint32_t RemoveIn(uint32_t* table, int32_t mask, const Entry* entries, int32_t id) {
  const int32_t h = CObjectVarMap::HashOf(id);
  int32_t i = h & mask;
  for (int32_t d = 0; table[i] != 0; ++d) {
    const Entry& e = entries[table[i] - 1];
    if (e.hash == h && e.id == id) {
      const uint32_t removed = table[i];
      for (int32_t next = (i + 1) & mask;
           table[next] != 0 && DistanceIn(table, mask, entries, next) != 0;
           next = (next + 1) & mask) {
        table[i] = table[next];
        i = next;
      }
      table[i] = 0;
      return removed;
    }
    if (d > DistanceIn(table, mask, entries, i)) break;
    i = (i + 1) & mask;
  }
  return 0;
}

// The place holding entry number 'slot' (one-based), on the probe run from that entry's home.
int32_t PlaceOf(const uint32_t* table, int32_t mask, const Entry* entries, uint32_t slot) {
  int32_t i = entries[slot - 1].hash & mask;
  while (table[i] != slot) i = (i + 1) & mask;
  return i;
}

// After the index lost entry 'hole' (zero-based) of 'count' live ones: the last entry moves into
// the hole and its place follows, and the last entry of the array becomes zeros.
void FillHole(uint32_t* table, int32_t mask, Entry* entries, int32_t hole, int32_t count) {
  const int32_t last = count - 1;
  if (hole != last) {
    const int32_t place = PlaceOf(table, mask, entries, static_cast<uint32_t>(last + 1));
    entries[hole] = entries[last];
    table[place] = static_cast<uint32_t>(hole + 1);
  }
  entries[last] = Entry{};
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
    entries = AllocTable(capacity);
    limit = entries != nullptr ? RoomOf(capacity) : 0;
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
    MemoryManager::Free(entries);
  }
}

void CObjectVarMap::SetCapacity(int32_t slots) {
  mask = slots - 1;
  threshold = static_cast<int32_t>(static_cast<float>(slots) * 0.6f);
}

uint32_t CObjectVarMap::SlotOfFull(int32_t id) const {
  if (entries == nullptr) return 0;
  const uint32_t* table = Index();
  const int32_t h = HashOf(id);
  int32_t i = h & mask;
  for (int32_t d = 0; table[i] != 0; ++d) {
    const Entry& e = entries[table[i] - 1];
    if (e.hash == h && e.id == id) return table[i];
    if (d > DistanceIn(table, mask, entries, i)) break;
    i = (i + 1) & mask;
  }
  return 0;
}

RValue* CObjectVarMap::Find(int32_t id) const {
  const int32_t i = EntryOf(id);
  return i >= 0 ? &entries[i].value : nullptr;
}

// ---- Compact maps ----

void CObjectVarMap::UnpackPlaces(uint32_t* table) const {
  for (uint32_t p = 0; p < kInitialCapacity; ++p) table[p] = placed >> (p * 4) & 15u;
}

void CObjectVarMap::PackPlaces(const uint32_t* table) {
  placed = 0;
  for (uint32_t p = 0; p < kInitialCapacity; ++p) placed |= table[p] << (p * 4);
}

bool CObjectVarMap::ResizePacked(uint32_t slots) {
  auto* fresh = static_cast<Entry*>(ObjectBlock_AllocSizedCell(slots * sizeof(Entry)));
  if (fresh == nullptr) return false;
  for (uint32_t i = 0; i < slots; ++i) {
    fresh[i] = i < static_cast<uint32_t>(count) ? entries[i] : Entry{};
  }
  if (entries != nullptr) ObjectBlock_FreeSizedCell(entries, limit * sizeof(Entry));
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

// The full table of twice the capacity: the entries keep their numbers, and the places are
// filled in the order of the old ones, as Grow fills them.
bool CObjectVarMap::GrowCompact() {
  uint32_t old[kInitialCapacity];
  UnpackPlaces(old);
  constexpr int32_t kFullCapacity = kInitialCapacity * 2;
  Entry* fresh = AllocTable(kFullCapacity);
  if (fresh == nullptr) return false;
  std::copy(entries, entries + count, fresh);
  ObjectBlock_FreeSizedCell(entries, limit * sizeof(Entry));
  entries = fresh;
  SetCapacity(kFullCapacity);  // no longer compact: the threshold replaces the places
  limit = RoomOf(kFullCapacity);
  for (const uint32_t s : old) {
    if (s != 0) PlaceIn(Index(), mask, entries, s);
  }
  return true;
}

RValue* CObjectVarMap::InsertCompact(int32_t id) {
  if (count > kCompactThreshold) return GrowCompact() ? Insert(id) : nullptr;
  if (static_cast<uint32_t>(count) == limit && !GrowPacked()) return nullptr;
  Entry& e = entries[count];
  e = Entry{RValue{}, id, HashOf(id)};
  ++count;
  uint32_t table[kInitialCapacity];
  UnpackPlaces(table);
  PlaceIn(table, static_cast<int32_t>(kCompactMask), entries, static_cast<uint32_t>(count));
  PackPlaces(table);
  return &e.value;
}

// ---- Full tables ----

bool CObjectVarMap::Grow() {
  const int32_t oldCapacity = Capacity();
  Entry* fresh = AllocTable(oldCapacity * 2);
  if (fresh == nullptr) return false;
  Entry* old = entries;
  const uint32_t* oldTable = Index();
  std::copy(old, old + count, fresh);
  entries = fresh;
  SetCapacity(oldCapacity * 2);
  limit = RoomOf(Capacity());
  for (int32_t i = 0; i < oldCapacity; ++i) {
    if (oldTable[i] != 0) PlaceIn(Index(), mask, entries, oldTable[i]);
  }
  MemoryManager::Free(old);
  return true;
}

RValue* CObjectVarMap::Insert(int32_t id) {
  if (RValue* found = Find(id)) return found;
  if (IsCompact()) return InsertCompact(id);
  if (entries == nullptr) {
    if ((entries = AllocTable(Capacity())) == nullptr) return nullptr;
    limit = RoomOf(Capacity());
  }
  if (count > threshold && !Grow()) return nullptr;
  Entry& e = entries[count];
  e = Entry{RValue{}, id, HashOf(id)};
  ++count;
  PlaceIn(Index(), mask, entries, static_cast<uint32_t>(count));
  return &e.value;
}

bool CObjectVarMap::Remove(int32_t id, RValue* value) {
  if (entries == nullptr) return false;
  if (IsCompact()) {
    uint32_t table[kInitialCapacity];
    UnpackPlaces(table);
    const uint32_t removed = RemoveIn(table, static_cast<int32_t>(kCompactMask), entries, id);
    if (removed == 0) return false;
    *value = entries[removed - 1].value;
    FillHole(table, static_cast<int32_t>(kCompactMask), entries,
             static_cast<int32_t>(removed - 1), count);
    --count;
    PackPlaces(table);
    return true;
  }
  const uint32_t removed = RemoveIn(Index(), mask, entries, id);
  if (removed == 0) return false;
  *value = entries[removed - 1].value;
  FillHole(Index(), mask, entries, static_cast<int32_t>(removed - 1), count);
  --count;
  return true;
}

void CObjectVarMap::ClearEntries() {
  if (entries == nullptr) return;
  std::fill(entries, entries + count, Entry{});
  count = 0;
  if (IsCompact()) {
    placed = 0;
  } else {
    std::fill(Index(), Index() + Capacity(), 0u);
  }
}
