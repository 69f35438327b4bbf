// CObjectVarMap: an object's map from variable id to its value cell, open addressing with Robin
// Hood probing. Entries are {cell, id, hash}; a stored hash of 0 marks an empty entry, and an
// empty entry is all zeros, so that an unfilled inline cache (entry 0, hash 0) finds no cell.
// The hash of an id is 1 - id * 0x61C8864F (mod 2^32) with bit 31 cleared: multiplying by an odd
// constant is a bijection, so distinct ids below 2^31 have distinct hashes. Lookups compare the
// id as well, which costs nothing and keeps the map right for any id. The one id below 2^31 whose
// hash is 0 (0x7174D0AF) is stored under hash 1.
// Invariant: walking from an id's home entry to the id, every resident is at least as far from
// its own home as the walk has gone, so a find stops at the first resident nearer home.
#pragma once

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
  // Called with the old id and entry just before an insert of an equal id replaces it.
  using ReplaceCallback = void (*)(int32_t id, Entry* old);

  static constexpr int32_t kInitialCapacity = 8;

  // A map of 'capacity' entries (a power of two); null entries when memory runs out.
  explicit CObjectVarMap(int32_t capacity = kInitialCapacity);
  ~CObjectVarMap();
  // The record and an entry array of kInitialCapacity are cells of the struct record pool
  // (object_block_pool.h); larger entry arrays come from the memory manager.
  static void* operator new(size_t size);
  static void operator delete(void* p, size_t size);
  // new CObjectVarMap(kInitialCapacity) with the record and its entry array taken from the pool
  // together (one lock instead of two); delete frees it as any other map.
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
    const Entry& home = entries[h & mask];
    if (home.hash == h && home.id == id) return home.cell;
    return home.hash == 0 ? nullptr : Find(id);
  }
  // The id's cell when it sits in its home entry, else null (it may still be further on).
  RValue* FindAtHome(int32_t id) const {
    if (entries == nullptr) return nullptr;
    const int32_t h = HashOf(id);
    const Entry& home = entries[h & mask];
    return home.hash == h && home.id == id ? home.cell : nullptr;
  }
  // The id's cell when entry 'entry' (taken modulo the capacity) holds it, else null: the check
  // of an inline cache that remembers where the id was. The id alone decides: a live entry's id
  // is its own, and an empty entry is all zeros, so one read as id 0 answers its null cell.
  [[gnu::always_inline]] RValue* FindAtEntry(uint32_t entry, int32_t id) const {
    if (entries == nullptr) return nullptr;
    const Entry& e = entries[entry & static_cast<uint32_t>(mask)];
    return e.id == id ? e.cell : nullptr;
  }
  // Entry 'entry' (taken modulo the capacity), or null for a map without entries: an inline
  // cache's check that reads the entry's id itself, for ids that are never 0 (an empty entry's).
  [[gnu::always_inline]] const Entry* EntryAt(uint32_t entry) const {
    return entries != nullptr ? &entries[entry & static_cast<uint32_t>(mask)] : nullptr;
  }
  // Whether the id's home entry is empty, so that the map does not hold the id (a find stops at
  // the first empty entry). True for a map without entries.
  bool HomeEntryEmpty(int32_t id) const { return HomeEntryEmptyOfHash(HashOf(id)); }
  // HomeEntryEmpty of the id whose HashOf is 'hash'.
  bool HomeEntryEmptyOfHash(int32_t hash) const {
    return entries == nullptr || entries[hash & mask].hash == 0;
  }
  // The number of the entry holding the id, or -1: its probe run from its home entry.
  int32_t EntryOf(int32_t id) const {
    if (entries == nullptr) return -1;
    const int32_t h = HashOf(id);
    for (int32_t n = 0, i = h & mask; n < capacity && entries[i].hash != 0; ++n, i = (i + 1) & mask) {
      if (entries[i].hash == h && entries[i].id == id) return i;
    }
    return -1;
  }
  // Adds the id with its cell, or replaces the cell of the same id. Doubles the capacity first
  // when the live count already exceeds the threshold. False only when memory runs out.
  bool Insert(int32_t id, RValue* cell);
  // Insert's common case inline: the id's home entry is empty (so the map does not hold the id)
  // and the map needs no growth, and the id takes that entry. False, with nothing changed, when
  // Insert must do the work.
  bool InsertAtHome(int32_t id, RValue* cell) { return InsertAtHome(id, HashOf(id), cell); }
  // InsertAtHome of the id whose HashOf is 'hash'.
  bool InsertAtHome(int32_t id, int32_t hash, RValue* cell) {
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

  // Calls fn(Entry&) for every live entry. 'fn' must not insert. The walk ends at the last live
  // entry, so a small map in a large block is not read to its end.
  template <typename Fn>
  void ForEach(Fn&& fn) {
    for (int32_t i = 0, seen = 0; seen < count && i < capacity; ++i) {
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
    for (int32_t i = 0; count > 0 && i < capacity; ++i) {
      if (entries[i].hash != 0) {
        fn(entries[i]);
        entries[i] = Entry{};
        --count;
      }
    }
  }

  int32_t Capacity() const { return capacity; }
  int32_t Count() const { return count; }
  int32_t Threshold() const { return threshold; }

 private:
  // A map of kInitialCapacity over 'entries', a pool cell of that many entries (not cleared).
  struct InitialEntries { Entry* entries; };
  explicit CObjectVarMap(InitialEntries cell);
  void SetCapacity(int32_t slots);
  int32_t DistanceAt(int32_t i) const { return (capacity + i - (entries[i].hash & mask)) & mask; }
  void Place(Entry carried);
  bool Grow();

  int32_t capacity = 0;   // a power of two
  int32_t count = 0;      // live entries
  int32_t mask = 0;       // capacity - 1
  int32_t threshold = 0;  // int(capacity * 0.6f): grow when count is above it
  Entry* entries = nullptr;
  ReplaceCallback replace = nullptr;  // unused by variable maps
};
