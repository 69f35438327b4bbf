// CObjectVarMap: a dense array of entries in insertion order and an index of places over it,
// Robin Hood probing on the index, all in one block whose first entries' words hold the header;
// a compact map keeps its 8 places in one word.
#include "value/var_map.h"

#include <algorithm>
#include <cstring>
#include <utility>

#include "platform/memory_manager.h"
#include "value/object_block_pool.h"

namespace {

using Entry = CObjectVarMap::Entry;

static_assert(sizeof(CObjectVarMap) == sizeof(void*), "a map is one pointer");
static_assert(sizeof(Entry) == 24, "an entry is a value, its id and a header word");
static_assert(CObjectVarMap::kMaxCompactEntries * sizeof(Entry) <= kObjectBlockSizedMax,
              "a compact map's block is a cell of the sized pools");

// The room of a map's first block (NewFirstBlock, InsertFirst): two entries.
constexpr uint32_t kFirstRoom = 2;

// The dense room of a full table of 'capacity' places: its threshold plus one, since a table
// grows only when an insert finds the count above the threshold. At least 10 (capacity 16), so
// the four header words always exist.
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

// An entry's value and id copied, its header word left alone; and an entry emptied the same way.
void MoveEntry(Entry& to, const Entry& from) {
  to.value = from.value;
  to.id = from.id;
}
void ClearEntry(Entry& e) {
  e.value = RValue{};
  e.id = 0;
}

int32_t HomeOf(const Entry& e, int32_t mask) { return CObjectVarMap::HashOf(e.id) & mask; }

int32_t DistanceIn(const uint32_t* table, int32_t mask, const Entry* entries, int32_t i) {
  return (mask + 1 + i - HomeOf(entries[table[i] - 1], mask)) & mask;
}

// Robin Hood placement of entry number 'carried' - 1 into 'table' (mask + 1 places, one of them
// empty).
void PlaceIn(uint32_t* table, int32_t mask, const Entry* entries, uint32_t carried) {
  int32_t i = HomeOf(entries[carried - 1], mask);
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
  int32_t i = CObjectVarMap::HashOf(id) & mask;
  for (int32_t d = 0; table[i] != 0; ++d) {
    const Entry& e = entries[table[i] - 1];
    if (e.id == id) {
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
  int32_t i = HomeOf(entries[slot - 1], mask);
  while (table[i] != slot) i = (i + 1) & mask;
  return i;
}

// After the index lost entry 'hole' (zero-based) of 'count' live ones: the last entry moves into
// the hole and its place follows, and the last entry of the array is emptied.
void FillHole(uint32_t* table, int32_t mask, Entry* entries, int32_t hole, int32_t count) {
  const int32_t last = count - 1;
  if (hole != last) {
    const int32_t place = PlaceOf(table, mask, entries, static_cast<uint32_t>(last + 1));
    MoveEntry(entries[hole], entries[last]);
    table[place] = static_cast<uint32_t>(hole + 1);
  }
  ClearEntry(entries[last]);
}

}  // namespace

CObjectVarMap::CObjectVarMap(int32_t capacity) {
  if (capacity == kInitialCapacity) return;
  block = AllocTable(capacity);
  if (block == nullptr) return;
  block[kWordCount].word = 0;
  block[kWordPlaces].word = static_cast<uint32_t>(capacity - 1);  // a full table's mask
  block[kWordRoom].word = RoomOf(capacity);
  block[kWordThreshold].word = static_cast<uint32_t>(static_cast<float>(capacity) * 0.6f);
}

void CObjectVarMap::Release() {
  if (block == nullptr) return;
  if (IsCompact()) {
    ObjectBlock_FreeSizedCell(block, Limit() * sizeof(Entry));
  } else {
    MemoryManager::Free(block);
  }
  block = nullptr;
}

uint32_t CObjectVarMap::SlotOfFull(int32_t id) const {
  const uint32_t* table = Index();
  const int32_t mask = static_cast<int32_t>(Mask());
  int32_t i = HashOf(id) & mask;
  for (int32_t d = 0; table[i] != 0; ++d) {
    if (block[table[i] - 1].id == id) return table[i];
    if (d > DistanceIn(table, mask, block, i)) break;
    i = (i + 1) & mask;
  }
  return 0;
}

RValue* CObjectVarMap::Find(int32_t id) const {
  if (block == nullptr) return nullptr;
  const int32_t i = EntryOf(id);
  return i >= 0 ? &block[i].value : nullptr;
}

// ---- Compact maps ----

void CObjectVarMap::UnpackPlaces(uint32_t* table) const {
  const uint32_t placed = block != nullptr ? block[kWordPlaces].word : 0;
  for (uint32_t p = 0; p < kInitialCapacity; ++p) {
    table[p] = placed >> (p * kPlaceBits) & kPlaceMask;
  }
}

void CObjectVarMap::PackPlaces(const uint32_t* table) {
  uint32_t placed = 0;
  for (uint32_t p = 0; p < kInitialCapacity; ++p) placed |= table[p] << (p * kPlaceBits);
  block[kWordPlaces].word = (block[kWordPlaces].word & ~kPlacesMask) | placed;
}

bool CObjectVarMap::ResizePacked(uint32_t slots) {
  slots = std::max<uint32_t>(slots, 2);  // the two header words of a compact map
  auto* fresh = static_cast<Entry*>(ObjectBlock_AllocSizedCell(slots * sizeof(Entry)));
  if (fresh == nullptr) return false;
  const uint32_t count = static_cast<uint32_t>(Count());
  for (uint32_t i = 0; i < slots; ++i) {
    if (i < count) {
      MoveEntry(fresh[i], block[i]);
    } else {
      ClearEntry(fresh[i]);
    }
    fresh[i].word = 0;
  }
  fresh[kWordCount].word = count;
  fresh[kWordPlaces].word = kCompactFlag | slots << kRoomShift |
                            (block != nullptr ? block[kWordPlaces].word & kPlacesMask : 0);
  Release();
  block = fresh;
  return true;
}

bool CObjectVarMap::NewFirstBlock() {
  auto* fresh = static_cast<Entry*>(ObjectBlock_AllocSizedCell(kFirstRoom * sizeof(Entry)));
  if (fresh == nullptr) return false;
  std::memset(static_cast<void*>(fresh), 0, kFirstRoom * sizeof(Entry));
  fresh[kWordPlaces].word = kCompactFlag | kFirstRoom << kRoomShift;  // no entries yet
  block = fresh;
  return true;
}

RValue* CObjectVarMap::InsertFirst(int32_t id, int32_t hash) {
  if (block != nullptr) return nullptr;
  auto* fresh = static_cast<Entry*>(ObjectBlock_AllocSizedCell(kFirstRoom * sizeof(Entry)));
  if (fresh == nullptr) return nullptr;
  const uint32_t shift = (static_cast<uint32_t>(hash) & kCompactMask) * kPlaceBits;
  fresh[0].value = RValue{};
  fresh[0].id = id;
  fresh[kWordCount].word = 1;
  ClearEntry(fresh[1]);
  fresh[kWordPlaces].word = kCompactFlag | kFirstRoom << kRoomShift | 1u << shift;
  block = fresh;
  return &fresh[0].value;
}

bool CObjectVarMap::GrowPacked() {
  const uint32_t limit = Limit();
  return ResizePacked(limit == 0 ? 2 : std::min<uint32_t>(limit * 2, kMaxCompactEntries));
}

bool CObjectVarMap::Reserve(int32_t members) {
  if (!IsCompact() || members > kMaxCompactEntries || members <= static_cast<int32_t>(Limit())) {
    return true;
  }
  if (block == nullptr && members <= 2) return NewFirstBlock();
  return ResizePacked(static_cast<uint32_t>(members));
}

RValue* CObjectVarMap::InsertCompact(int32_t id) {
  if (Count() > kCompactThreshold) {
    return GrowInto(kInitialCapacity * 2) ? Insert(id) : nullptr;
  }
  if (static_cast<uint32_t>(Count()) >= Limit() && !GrowPacked()) return nullptr;
  const uint32_t count = static_cast<uint32_t>(Count());
  Entry& e = block[count];
  e.value = RValue{};
  e.id = id;
  ++block[kWordCount].word;
  uint32_t table[kInitialCapacity];
  UnpackPlaces(table);
  PlaceIn(table, static_cast<int32_t>(kCompactMask), block, count + 1);
  PackPlaces(table);
  return &e.value;
}

// ---- Full tables ----

// The entries keep their numbers, and the places are filled in the order of the old ones.
bool CObjectVarMap::GrowInto(int32_t capacity) {
  Entry* fresh = AllocTable(capacity);
  if (fresh == nullptr) return false;
  const uint32_t count = static_cast<uint32_t>(Count());
  const uint32_t oldCapacity = static_cast<uint32_t>(Capacity());
  uint32_t compactPlaces[kInitialCapacity];
  const bool wasCompact = IsCompact();
  if (wasCompact) UnpackPlaces(compactPlaces);
  const uint32_t* oldTable = wasCompact ? compactPlaces : Index();
  for (uint32_t i = 0; i < count; ++i) MoveEntry(fresh[i], block[i]);
  const int32_t mask = capacity - 1;
  const uint32_t room = RoomOf(capacity);
  fresh[kWordCount].word = count;
  fresh[kWordPlaces].word = static_cast<uint32_t>(mask);
  fresh[kWordRoom].word = room;
  fresh[kWordThreshold].word = static_cast<uint32_t>(static_cast<float>(capacity) * 0.6f);
  auto* table = reinterpret_cast<uint32_t*>(fresh + room);
  for (uint32_t i = 0; i < oldCapacity; ++i) {
    if (oldTable[i] != 0) PlaceIn(table, mask, fresh, oldTable[i]);
  }
  Release();
  block = fresh;
  return true;
}

RValue* CObjectVarMap::Insert(int32_t id) {
  if (RValue* found = Find(id)) return found;
  if (IsCompact()) return InsertCompact(id);
  const uint32_t count = static_cast<uint32_t>(Count());
  if (count >= kMaxEntries) return nullptr;
  if (static_cast<int32_t>(count) > Threshold() && !GrowInto(Capacity() * 2)) return nullptr;
  Entry& e = block[count];
  e.value = RValue{};
  e.id = id;
  ++block[kWordCount].word;
  PlaceIn(Index(), static_cast<int32_t>(Mask()), block, count + 1);
  return &e.value;
}

bool CObjectVarMap::Remove(int32_t id, RValue* value) {
  if (block == nullptr) return false;
  const int32_t count = Count();
  if (IsCompact()) {
    uint32_t table[kInitialCapacity];
    UnpackPlaces(table);
    const uint32_t removed = RemoveIn(table, static_cast<int32_t>(kCompactMask), block, id);
    if (removed == 0) return false;
    *value = block[removed - 1].value;
    FillHole(table, static_cast<int32_t>(kCompactMask), block, static_cast<int32_t>(removed - 1),
             count);
    --block[kWordCount].word;
    PackPlaces(table);
    return true;
  }
  const int32_t mask = static_cast<int32_t>(Mask());
  const uint32_t removed = RemoveIn(Index(), mask, block, id);
  if (removed == 0) return false;
  *value = block[removed - 1].value;
  FillHole(Index(), mask, block, static_cast<int32_t>(removed - 1), count);
  --block[kWordCount].word;
  return true;
}

void CObjectVarMap::ClearEntries() {
  if (block == nullptr) return;
  const int32_t count = Count();
  for (int32_t i = 0; i < count; ++i) ClearEntry(block[i]);
  block[kWordCount].word = 0;
  if (IsCompact()) {
    block[kWordPlaces].word &= ~kPlacesMask;
  } else {
    std::fill(Index(), Index() + Capacity(), 0u);
  }
}
