// CObjectVarMap: an object's map from variable id to its value cell, open addressing with Robin
// Hood probing. Entries are {cell, id, hash}; a stored hash of 0 marks an empty entry, and an
// empty entry is all zeros, so that an unfilled inline cache (entry 0, hash 0) finds no cell.
// The hash of an id is 1 - id * 0x61C8864F (mod 2^32) with bit 31 cleared: multiplying by an odd
// constant is a bijection, so distinct ids below 2^31 have distinct hashes. Lookups compare the
// id as well, which costs nothing and keeps the map right for any id. The one id below 2^31 whose
// hash is 0 (0x7174D0AF) is stored under hash 1.
// Invariant: walking from an id's home entry to the id, every resident is at least as far from
// its own home as the walk has gone, so a find stops at the first resident nearer home.
//
// A map of capacity 8 (every new map: most objects have a handful of members) is compact: it
// keeps the table of 8 places in the bits of 'placed' and only the live entries in its array,
// packed in place order, so the array holds as many entries as the members need (at most 5: the
// sixth insert grows the map to a full table of 16) and the walk order is the one the full table
// of 8 would give. Entry numbers (EntryOf, FindAtEntry) are then positions in the packed array.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

struct RValue;

class CObjectVarMap {
 public:
  struct Entry {
    RValue* cell;  // the variable's value cell
    int32_t id;    // variable id
    int32_t hash;  // 31-bit hash of 'id'; 0 marks an empty entry
  };

  static constexpr int32_t kInitialCapacity = 8;
  // The most entries a compact map holds: its threshold plus one.
  static constexpr int32_t kMaxCompactEntries = 5;

  // A map of 'capacity' entries (a power of two), compact for kInitialCapacity; null entries when
  // memory runs out.
  explicit CObjectVarMap(int32_t capacity = kInitialCapacity);
  ~CObjectVarMap();
  // The record is a cell of the struct record pool, a compact map's entry array a cell of the
  // sized pools (object_block_pool.h); the arrays of full tables come from the memory manager.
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

  // The id's cell, or null.
  RValue* Find(int32_t id) const;
  // Find with the id's home entry checked inline first: most ids live there, so the common
  // lookup is one hash, one entry read and no call. An empty home entry ends the search there
  // (a find stops at the first empty entry), so a missing id costs no call either in a sparse
  // map.
  RValue* FindHomeFirst(int32_t id) const {
    if (entries == nullptr) return nullptr;
    const int32_t h = HashOf(id);
    if (IsCompact()) {
      const uint32_t place = static_cast<uint32_t>(h) & kCompactMask;
      if ((placed >> place & 1u) == 0) return nullptr;
      const Entry& home = entries[PackedIndex(place)];
      return home.id == id ? home.cell : FindPacked(id);
    }
    const Entry& home = entries[h & mask];
    if (home.hash == h && home.id == id) return home.cell;
    return home.hash == 0 ? nullptr : Find(id);
  }
  // The id's cell when it sits in its home entry, else null (it may still be further on).
  RValue* FindAtHome(int32_t id) const {
    if (entries == nullptr) return nullptr;
    const int32_t h = HashOf(id);
    if (IsCompact()) {
      const uint32_t place = static_cast<uint32_t>(h) & kCompactMask;
      if ((placed >> place & 1u) == 0) return nullptr;
      const Entry& home = entries[PackedIndex(place)];
      return home.id == id ? home.cell : nullptr;
    }
    const Entry& home = entries[h & mask];
    return home.hash == h && home.id == id ? home.cell : nullptr;
  }
  // The id's cell when entry 'entry' holds it, else null (also for an entry past the array): the
  // check of an inline cache that remembers where the id was. The id alone decides: a live
  // entry's id is its own, and an empty entry is all zeros, so one read as id 0 answers its null
  // cell.
  [[gnu::always_inline]] RValue* FindAtEntry(uint32_t entry, int32_t id) const {
    if (entries == nullptr || entry >= limit) return nullptr;
    const Entry& e = entries[entry];
    return e.id == id ? e.cell : nullptr;
  }
  // Entry 'entry', or null past the array or for a map without entries: an inline cache's check
  // that reads the entry's id itself, for ids that are never 0 (an empty entry's).
  [[gnu::always_inline]] const Entry* EntryAt(uint32_t entry) const {
    return entries != nullptr && entry < limit ? &entries[entry] : nullptr;
  }
  // Whether the id's home entry is empty, so that the map does not hold the id (a find stops at
  // the first empty entry). True for a map without entries.
  bool HomeEntryEmpty(int32_t id) const { return HomeEntryEmptyOfHash(HashOf(id)); }
  // HomeEntryEmpty of the id whose HashOf is 'hash'.
  bool HomeEntryEmptyOfHash(int32_t hash) const {
    if (entries == nullptr) return true;
    if (IsCompact()) return (placed >> (static_cast<uint32_t>(hash) & kCompactMask) & 1u) == 0;
    return entries[hash & mask].hash == 0;
  }
  // The number of the entry holding the id, or -1: its probe run from its home entry.
  int32_t EntryOf(int32_t id) const {
    if (entries == nullptr) return -1;
    if (IsCompact()) {
      for (int32_t i = 0; i < count; ++i) {
        if (entries[i].id == id) return i;
      }
      return -1;
    }
    const int32_t h = HashOf(id);
    for (int32_t n = 0, i = h & mask; n <= mask && entries[i].hash != 0; ++n, i = (i + 1) & mask) {
      if (entries[i].hash == h && entries[i].id == id) return i;
    }
    return -1;
  }
  // Adds the id with its cell, or replaces the cell of the same id. Doubles the capacity first
  // when the live count already exceeds the threshold. False only when memory runs out.
  bool Insert(int32_t id, RValue* cell);
  // Insert's common case inline: the id's home entry is empty (so the map does not hold the id)
  // and the map needs no growth, and the id takes that entry (a compact map's array may still
  // grow to hold it). False, with nothing changed, when
  // Insert must do the work.
  bool InsertAtHome(int32_t id, RValue* cell) { return InsertAtHome(id, HashOf(id), cell); }
  // InsertAtHome of the id whose HashOf is 'hash'.
  bool InsertAtHome(int32_t id, int32_t hash, RValue* cell) {
    if (IsCompact()) return InsertPackedAtHome(id, hash, cell);
    if (entries == nullptr || count > threshold) return false;
    Entry& home = entries[hash & mask];
    if (home.hash != 0) return false;
    home = Entry{cell, id, hash};
    ++count;
    return true;
  }
  // Takes the id's entry out (later entries of its probe run move back) and returns its cell,
  // or null when the map has no such id. The cell is not released.
  RValue* Remove(int32_t id);
  // Empties every entry, keeping the capacity.
  void ClearEntries();
  // Makes room for 'members' entries in a compact map's array at once (a literal of that many
  // members), so that its inserts do not grow the array one step at a time. Nothing happens for
  // a full table or more than kMaxCompactEntries; false only when memory runs out.
  bool Reserve(int32_t members);

  // Calls fn(Entry&) for every live entry. 'fn' must not insert. The walk ends at the last live
  // entry, so a small map in a large block is not read to its end.
  template <typename Fn>
  void ForEach(Fn&& fn) {
    if (IsCompact()) {
      for (int32_t i = 0; i < count; ++i) fn(entries[i]);
      return;
    }
    for (int32_t i = 0, seen = 0; seen < count && i <= mask; ++i) {
      if (entries[i].hash != 0) {
        ++seen;
        fn(entries[i]);
      }
    }
  }
  // Calls fn(Entry&) for every live entry and empties it, keeping the capacity: ForEach and
  // ClearEntries in one walk. 'fn' must not insert.
  template <typename Fn>
  void TakeEntries(Fn&& fn) {
    if (IsCompact()) {
      for (int32_t i = 0; i < count; ++i) {
        fn(entries[i]);
        entries[i] = Entry{};
      }
      count = 0;
      placed = 0;
      return;
    }
    for (int32_t i = 0; count > 0 && i <= mask; ++i) {
      if (entries[i].hash != 0) {
        fn(entries[i]);
        entries[i] = Entry{};
        --count;
      }
    }
  }

  int32_t Capacity() const { return mask + 1; }
  int32_t Count() const { return count; }
  int32_t Threshold() const { return IsCompact() ? kCompactThreshold : threshold; }

 private:
  static constexpr uint32_t kCompactMask = kInitialCapacity - 1;
  // int(kInitialCapacity * 0.6f), the threshold of every compact map.
  static constexpr int32_t kCompactThreshold = 4;

  bool IsCompact() const { return mask == static_cast<int32_t>(kCompactMask); }

  // The set bits of each byte: the build targets processors without a population-count
  // instruction, where the builtin is a call.
  static constexpr std::array<uint8_t, 256> kBitCounts = [] {
    std::array<uint8_t, 256> counts{};
    for (uint32_t i = 1; i < 256; ++i) counts[i] = static_cast<uint8_t>(counts[i >> 1] + (i & 1u));
    return counts;
  }();
  // The packed position of place 'place' of a compact map: the places before it that are taken.
  uint32_t PackedIndex(uint32_t place) const {
    return kBitCounts[placed & ((1u << place) - 1u)];
  }
  // A compact map's cell of the id by a walk of its packed entries, or null.
  RValue* FindPacked(int32_t id) const {
    for (int32_t i = 0; i < count; ++i) {
      if (entries[i].id == id) return entries[i].cell;
    }
    return nullptr;
  }
  // InsertAtHome of a compact map: the free home place takes the entry, packed in among the
  // others in place order (the array grows first when it is full).
  bool InsertPackedAtHome(int32_t id, int32_t hash, RValue* cell) {
    const uint32_t place = static_cast<uint32_t>(hash) & kCompactMask;
    if (count > kCompactThreshold || (placed >> place & 1u) != 0) return false;
    if (static_cast<uint32_t>(count) >= limit && !GrowPacked()) return false;
    const uint32_t at = PackedIndex(place);
    for (uint32_t i = static_cast<uint32_t>(count); i > at; --i) entries[i] = entries[i - 1];
    entries[at] = Entry{cell, id, hash};
    placed |= 1u << place;
    ++count;
    return true;
  }

  void SetCapacity(int32_t slots);
  bool InsertCompact(int32_t id, RValue* cell);
  RValue* RemoveCompact(int32_t id);
  // The compact map's entries spread over 'table' (8 entries) at their places, and back.
  void Unpack(Entry* table) const;
  void Pack(const Entry* table);
  // A compact map's array of 'slots' entries in place of the current one, its entries kept.
  bool ResizePacked(uint32_t slots);
  // ResizePacked to the next room: 2, 4, then kMaxCompactEntries entries.
  bool GrowPacked();
  bool GrowCompact();
  bool Grow();

  // 24 bytes: a compact map is told by its mask (kCompactMask), its capacity is the mask plus
  // one, and its threshold is fixed, so its field holds the taken places instead.
  Entry* entries = nullptr;
  int32_t mask = 0;       // capacity - 1, a power of two less one
  int32_t count = 0;      // live entries
  uint32_t limit = 0;     // entries in the array: the capacity, or a compact map's packed room
  union {
    int32_t threshold = 0;  // full table: int(capacity * 0.6f), grow when count is above it
    uint32_t placed;        // compact map: bit p set when place p of its table is taken
  };
};
