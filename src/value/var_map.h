// CObjectVarMap: an object's map from variable id to the variable's value, kept in the map's own
// entries. Two parts: a dense array of entries {value, id, hash}, filled in insertion order, and
// an index of places, open addressing with Robin Hood probing, each place holding the number of
// its entry plus one (0: empty). An entry stays where it was made when other ids are inserted;
// only growth of the dense array (it is reallocated) and a removal (the last entry fills the
// hole) move entries, so a value pointer stays good across inserts that do not grow the map.
// The hash of an id is 1 - id * 0x61C8864F (mod 2^32) with bit 31 cleared: multiplying by an odd
// constant is a bijection, so distinct ids below 2^31 have distinct hashes. Lookups compare the
// id as well, which costs nothing and keeps the map right for any id. The one id below 2^31 whose
// hash is 0 (0x7174D0AF) is stored under hash 1.
// Invariant: walking from an id's home place to the id, every resident is at least as far from
// its own home as the walk has gone, so a find stops at the first resident nearer home.
//
// A map of capacity 8 (every new map: most objects have a handful of members) is compact: its
// index of 8 places is the eight 4-bit fields of 'placed', and its dense array holds as many
// entries as the members need (at most 5: the sixth insert grows the map to a full table of 16).
// A full table's index follows its dense array in the same block. The walk order (ForEach) is
// the order of the places, the same whether compact or not. Entry numbers (EntryOf, FindAtEntry)
// are positions in the dense array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

class CObjectVarMap {
 public:
  struct Entry {
    RValue value;  // the variable's value
    int32_t id;    // variable id
    int32_t hash;  // 31-bit hash of 'id'; 0 in an unused entry
  };

  static constexpr int32_t kInitialCapacity = 8;
  // The most entries a compact map holds: its threshold plus one.
  static constexpr int32_t kMaxCompactEntries = 5;

  // A map of 'capacity' places (a power of two), compact for kInitialCapacity; no entries when
  // memory runs out.
  explicit CObjectVarMap(int32_t capacity = kInitialCapacity);
  // Frees the entries; the values in them are not released (their object does that).
  ~CObjectVarMap();
  // The record is a cell of the struct record pool, a compact map's entry array a cell of the
  // sized pools (object_block_pool.h); the blocks of full tables come from the memory manager.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
  // new CObjectVarMap(kInitialCapacity) with a first array of two entries, the record and the
  // array taken from the pools together (one lock instead of two).
  static CObjectVarMap* NewInitial();
  CObjectVarMap(const CObjectVarMap&) = delete;
  CObjectVarMap& operator=(const CObjectVarMap&) = delete;

  static int32_t HashOf(int32_t id) {
    const uint32_t h = (1u - static_cast<uint32_t>(id) * 0x61C8864Fu) & 0x7FFFFFFFu;
    return h != 0 ? static_cast<int32_t>(h) : 1;
  }

  // The id's value, or null.
  RValue* Find(int32_t id) const;
  // Find with the id's home place checked inline first: most ids live there, so the common
  // lookup is one hash, one place and one entry read and no call. An empty home place ends the
  // search there (a find stops at the first empty place), so a missing id costs no call either
  // in a sparse map.
  RValue* FindHomeFirst(int32_t id) const {
    if (entries == nullptr) return nullptr;
    const uint32_t s = SlotAt(static_cast<uint32_t>(HashOf(id)) & static_cast<uint32_t>(mask));
    if (s == 0) return nullptr;
    Entry& home = entries[s - 1];
    return home.id == id ? &home.value : Find(id);
  }
  // The id's value when its entry sits at its home place, else null (it may still be further on).
  RValue* FindAtHome(int32_t id) const {
    if (entries == nullptr) return nullptr;
    const uint32_t s = SlotAt(static_cast<uint32_t>(HashOf(id)) & static_cast<uint32_t>(mask));
    if (s == 0) return nullptr;
    Entry& home = entries[s - 1];
    return home.id == id ? &home.value : nullptr;
  }
  // The id's value when entry 'entry' holds it, else null (also for an entry past the live
  // ones): the check of an inline cache that remembers where the id was.
  [[gnu::always_inline]] RValue* FindAtEntry(uint32_t entry, int32_t id) const {
    if (entry >= static_cast<uint32_t>(count)) return nullptr;
    Entry& e = entries[entry];
    return e.id == id ? &e.value : nullptr;
  }
  // Entry 'entry', or null past the live entries: an inline cache's check that reads the
  // entry's id itself.
  [[gnu::always_inline]] Entry* EntryAt(uint32_t entry) const {
    return entry < static_cast<uint32_t>(count) ? &entries[entry] : nullptr;
  }
  // Whether the id's home place is empty, so that the map does not hold the id (a find stops at
  // the first empty place). True for a map without entries.
  bool HomeEntryEmpty(int32_t id) const { return HomeEntryEmptyOfHash(HashOf(id)); }
  // HomeEntryEmpty of the id whose HashOf is 'hash'.
  bool HomeEntryEmptyOfHash(int32_t hash) const {
    if (entries == nullptr) return true;
    return SlotAt(static_cast<uint32_t>(hash) & static_cast<uint32_t>(mask)) == 0;
  }
  // The number of the entry holding the id, or -1.
  int32_t EntryOf(int32_t id) const {
    if (!IsCompact()) return static_cast<int32_t>(SlotOfFull(id)) - 1;
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].id == id) return i;
    }
    return -1;
  }
  // The id's value, a new entry (value all zeros) when the map does not hold the id. Doubles
  // the capacity first when the live count already exceeds the threshold. Null only when memory
  // runs out. Entries move only when the dense array grows.
  RValue* Insert(int32_t id);
  // Insert's common case inline: the id's home place is empty (so the map does not hold the id)
  // and the map needs no growth, and the id's new entry takes that place (a compact map's array
  // may still grow to hold it). Null, with nothing changed, when Insert must do the work.
  RValue* InsertAtHome(int32_t id) { return InsertAtHome(id, HashOf(id)); }
  // InsertAtHome of the id whose HashOf is 'hash'.
  RValue* InsertAtHome(int32_t id, int32_t hash) {
    if (entries == nullptr && !IsCompact()) return nullptr;
    if (count > Threshold()) return nullptr;
    const uint32_t place = static_cast<uint32_t>(hash) & static_cast<uint32_t>(mask);
    if (SlotAt(place) != 0) return nullptr;
    if (static_cast<uint32_t>(count) >= limit && !(IsCompact() && GrowPacked())) return nullptr;
    Entry& e = entries[count];
    e = Entry{RValue{}, id, hash};
    ++count;
    SetSlot(place, static_cast<uint32_t>(count));
    return &e.value;
  }
  // Takes the id's entry out and copies its value to '*value' (not released): false when the map
  // has no such id. The last entry moves into the hole.
  bool Remove(int32_t id, RValue* value);
  // Empties every entry, keeping the capacity. The values are not released.
  void ClearEntries();
  // Makes room for 'members' entries in a compact map's array at once (a literal of that many
  // members), so that its inserts do not grow the array one step at a time. Nothing happens for
  // a full table or more than kMaxCompactEntries; false only when memory runs out.
  bool Reserve(int32_t members);

  // Calls fn(Entry&) for every live entry in the order of the places. 'fn' must not insert or
  // remove.
  template <typename Fn>
  void ForEach(Fn&& fn) {
    for (uint32_t p = 0, seen = 0; seen < static_cast<uint32_t>(count); ++p) {
      if (const uint32_t s = SlotAt(p)) {
        ++seen;
        fn(entries[s - 1]);
      }
    }
  }
  // Calls fn(Entry&) for every live entry and empties the map, keeping the capacity: ForEach and
  // ClearEntries in one walk. 'fn' must not insert or remove.
  template <typename Fn>
  void TakeEntries(Fn&& fn) {
    ForEach(fn);
    ClearEntries();
  }

  int32_t Capacity() const { return mask + 1; }
  int32_t Count() const { return count; }
  int32_t Threshold() const { return IsCompact() ? kCompactThreshold : threshold; }

 private:
  static constexpr uint32_t kCompactMask = kInitialCapacity - 1;
  // int(kInitialCapacity * 0.6f), the threshold of every compact map.
  static constexpr int32_t kCompactThreshold = 4;

  bool IsCompact() const { return mask == static_cast<int32_t>(kCompactMask); }
  // A full table's index: 'Capacity()' places after its 'limit' entries.
  uint32_t* Index() const { return reinterpret_cast<uint32_t*>(entries + limit); }
  // The entry number plus one at place 'place', 0 for an empty place.
  uint32_t SlotAt(uint32_t place) const {
    return IsCompact() ? placed >> (place * 4) & 15u : Index()[place];
  }
  void SetSlot(uint32_t place, uint32_t slot) {
    if (IsCompact()) {
      placed = (placed & ~(15u << (place * 4))) | slot << (place * 4);
    } else {
      Index()[place] = slot;
    }
  }

  void SetCapacity(int32_t slots);
  // A full table's entry number plus one of the id by its probe run, 0 when it has none.
  uint32_t SlotOfFull(int32_t id) const;
  RValue* InsertCompact(int32_t id);
  // The compact map's places spread into 'table' (8 entries), and back.
  void UnpackPlaces(uint32_t* table) const;
  void PackPlaces(const uint32_t* table);
  // A compact map's array of 'slots' entries in place of the current one, its entries kept.
  bool ResizePacked(uint32_t slots);
  // ResizePacked to the next room: 2, 4, then kMaxCompactEntries entries.
  bool GrowPacked();
  bool GrowCompact();
  bool Grow();

  // 24 bytes: a compact map is told by its mask (kCompactMask), its capacity is the mask plus
  // one, and its threshold is fixed, so its field holds the places instead.
  Entry* entries = nullptr;
  int32_t mask = 0;       // capacity - 1, a power of two less one
  int32_t count = 0;      // live entries: entries [0, count); the rest of the array is zeros
  uint32_t limit = 0;     // entries in the array: a full table's threshold + 1, or a compact
                          // map's room
  union {
    int32_t threshold = 0;  // full table: int(capacity * 0.6f), grow when count is above it
    uint32_t placed;        // compact map: 4 bits per place, its entry number plus one
  };
};
