// CObjectVarMap: an object's map from variable id to the variable's value, kept in the map's own
// entries. The map is one pointer to one block: a dense array of entries {value, id, word}, filled
// in insertion order, and an index of places, open addressing with Robin Hood probing, each place
// holding the number of its entry plus one (0: empty). An entry stays where it was made when other
// ids are inserted; only growth of the block (it is reallocated) and a removal (the last entry
// fills the hole) move entries, so a value pointer stays good across inserts that do not grow the
// map. The map itself (the pointer) never moves, so a pointer to it stays good across any insert.
// The hash of an id is 1 - id * 0x61C8864F (mod 2^32) with bit 31 cleared: multiplying by an odd
// constant is a bijection, so distinct ids below 2^31 have distinct hashes. Hashes are computed
// again where needed, not stored. Lookups compare the id as well, which keeps the map right for any
// id. The one id below 2^31 whose hash is 0 (0x7174D0AF) is placed under hash 1.
// Invariant: walking from an id's home place to the id, every resident is at least as far from
// its own home as the walk has gone, so a find stops at the first resident nearer home.
//
// The map's header lives in the last word of its first entries, so it costs no record of its own:
// word 0 is the live count; word 1 a full table's mask, or for a compact map its mark (bit 31),
// its room (bits 24-27) and its places; words 2 and 3 a full table's room and threshold. A map
// without a block is an empty compact map.
// A map of capacity 8 (every new map: most objects have a handful of members) is compact: its
// index of 8 places is eight 3-bit fields of word 1, and its block holds as many entries as the
// members need (2 to 5: the sixth insert grows the map to a full table of 16), a cell of the sized
// pools. A full table's index follows its entries in the same block. The walk order (ForEach) is
// the order of the places, the same whether compact or not. Entry numbers (EntryOf, FindAtEntry)
// are positions in the dense array.
#pragma once

#include <cstddef>
#include <cstdint>

#include "value/rvalue.h"

class CObjectVarMap {
 public:
  struct Entry {
    RValue value;   // the variable's value
    int32_t id;     // variable id
    uint32_t word;  // the map's own: the first entries' words hold its header
  };

  static constexpr int32_t kInitialCapacity = 8;
  // The most entries a compact map holds: its threshold plus one.
  static constexpr int32_t kMaxCompactEntries = 5;

  // An empty compact map: no block until the first insert (every new object's map, inline).
  CObjectVarMap() = default;
  // A map of 'capacity' places (a power of two), compact for kInitialCapacity (no block until the
  // first insert); a larger one that cannot have its block is an empty compact map.
  explicit CObjectVarMap(int32_t capacity);
  // Frees the block; the values in it are not released (their object does that).
  ~CObjectVarMap() { Release(); }
  CObjectVarMap(const CObjectVarMap&) = delete;
  CObjectVarMap& operator=(const CObjectVarMap&) = delete;

  static int32_t HashOf(int32_t id) {
    const uint32_t h = (1u - static_cast<uint32_t>(id) * 0x61C8864Fu) & 0x7FFFFFFFu;
    return h != 0 ? static_cast<int32_t>(h) : 1;
  }

  // Whether the map has a block (made on the first insert or by MakeInitial).
  bool HasBlock() const { return block != nullptr; }
  // The block's address, for a prefetch; null without one.
  const void* BlockAddress() const { return block; }
  // Gives an empty compact map its first block of two entries (most maps are of a struct with a
  // few members); nothing happens when it has one. False only when memory runs out.
  bool MakeInitial() { return block != nullptr || NewFirstBlock(); }
  // Frees the block: the map becomes an empty compact one. The values are not released.
  void Release();

  // The id's value, or null.
  RValue* Find(int32_t id) const;
  // Find with the id's home place checked inline first: most ids live there, so the common
  // lookup is one hash, one place and one entry read and no call. An empty home place ends the
  // search there (a find stops at the first empty place), and so does an empty place after a
  // home that holds another id (probing is linear, so an id sits in an unbroken run from its
  // home): a missing id costs no call either in a sparse map.
  RValue* FindHomeFirst(int32_t id) const {
    if (block == nullptr) return nullptr;
    const uint32_t mask = Mask();
    const uint32_t place = static_cast<uint32_t>(HashOf(id)) & mask;
    const uint32_t s = SlotAt(place);
    if (s == 0) return nullptr;
    Entry& home = block[s - 1];
    if (home.id == id) return &home.value;
    return SlotAt((place + 1) & mask) == 0 ? nullptr : Find(id);
  }
  // The id's value when its entry sits at its home place, else null (it may still be further on).
  RValue* FindAtHome(int32_t id) const {
    if (block == nullptr) return nullptr;
    const uint32_t s = SlotAt(static_cast<uint32_t>(HashOf(id)) & Mask());
    if (s == 0) return nullptr;
    Entry& home = block[s - 1];
    return home.id == id ? &home.value : nullptr;
  }
  // The id's value when entry 'entry' holds it, else null (also for an entry past the live
  // ones): the check of an inline cache that remembers where the id was.
  [[gnu::always_inline]] RValue* FindAtEntry(uint32_t entry, int32_t id) const {
    if (entry >= static_cast<uint32_t>(Count())) return nullptr;
    Entry& e = block[entry];
    return e.id == id ? &e.value : nullptr;
  }
  // Entry 'entry', or null past the live entries: an inline cache's check that reads the
  // entry's id itself.
  [[gnu::always_inline]] Entry* EntryAt(uint32_t entry) const {
    return entry < static_cast<uint32_t>(Count()) ? &block[entry] : nullptr;
  }
  // Whether the id's home place is empty, so that the map does not hold the id (a find stops at
  // the first empty place). True for a map without entries.
  bool HomeEntryEmpty(int32_t id) const { return HomeEntryEmptyOfHash(HashOf(id)); }
  // HomeEntryEmpty of the id whose HashOf is 'hash'.
  bool HomeEntryEmptyOfHash(int32_t hash) const {
    if (block == nullptr) return true;
    return SlotAt(static_cast<uint32_t>(hash) & Mask()) == 0;
  }
  // The number of the entry holding the id, or -1.
  int32_t EntryOf(int32_t id) const {
    if (!IsCompact()) return static_cast<int32_t>(SlotOfFull(id)) - 1;
    for (int32_t i = 0, n = Count(); i < n; ++i) {
      if (block[i].id == id) return i;
    }
    return -1;
  }
  // The id's value, a new entry (value all zeros) when the map does not hold the id. Doubles
  // the capacity first when the live count already exceeds the threshold. Null only when memory
  // runs out. Entries move only when the block grows.
  RValue* Insert(int32_t id);
  // Insert's common case inline: the id's home place is empty (so the map does not hold the id)
  // and the map needs no growth, and the id's new entry takes that place (a compact map's block
  // may still grow to hold it). Null, with nothing changed, when Insert must do the work.
  RValue* InsertAtHome(int32_t id) { return InsertAtHome(id, HashOf(id)); }
  // InsertAtHome of the id whose HashOf is 'hash'.
  RValue* InsertAtHome(int32_t id, int32_t hash) {
    if (block == nullptr && !NewFirstBlock()) return nullptr;
    const uint32_t count = block[kWordCount].word;
    const uint32_t head = block[kWordPlaces].word;
    if ((head & kCompactFlag) == 0) return InsertAtHomeFull(id, hash, count);
    const uint32_t shift = (static_cast<uint32_t>(hash) & kCompactMask) * kPlaceBits;
    if (count > kCompactThreshold || (head >> shift & kPlaceMask) != 0) return nullptr;
    if (count >= (head >> kRoomShift & 15u) && !GrowPacked()) return nullptr;
    Entry& e = block[count];
    e.value = RValue{};
    e.id = id;
    ++block[kWordCount].word;
    block[kWordPlaces].word |= (count + 1) << shift;
    return &e.value;
  }
  // The first insert of a map without a block, in one step: its block of two entries made with
  // the id's entry (value all zeros) in it, at the id's home place. Null, with nothing changed,
  // when the map has a block or memory runs out.
  RValue* InsertFirst(int32_t id, int32_t hash);
  // Takes the id's entry out and copies its value to '*value' (not released): false when the map
  // has no such id. The last entry moves into the hole.
  bool Remove(int32_t id, RValue* value);
  // Empties every entry, keeping the capacity and the block. The values are not released.
  void ClearEntries();
  // Makes room for 'members' entries in a compact map's block at once (a literal of that many
  // members), so that its inserts do not grow the block one step at a time. Nothing happens for
  // a full table or more than kMaxCompactEntries; false only when memory runs out.
  bool Reserve(int32_t members);

  // Calls fn(Entry&) for every live entry in the order of the places. 'fn' must not insert or
  // remove.
  template <typename Fn>
  void ForEach(Fn&& fn) {
    const uint32_t count = static_cast<uint32_t>(Count());
    for (uint32_t p = 0, seen = 0; seen < count; ++p) {
      if (const uint32_t s = SlotAt(p)) {
        ++seen;
        fn(block[s - 1]);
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

  int32_t Capacity() const { return static_cast<int32_t>(Mask()) + 1; }
  int32_t Count() const {
    return block != nullptr ? static_cast<int32_t>(block[kWordCount].word) : 0;
  }
  int32_t Threshold() const {
    return IsCompact() ? kCompactThreshold : static_cast<int32_t>(block[kWordThreshold].word);
  }

 private:
  static constexpr uint32_t kCompactMask = kInitialCapacity - 1;
  // int(kInitialCapacity * 0.6f), the threshold of every compact map.
  static constexpr int32_t kCompactThreshold = 4;
  // The header words (see the file comment) and word 0's fields.
  static constexpr int kWordCount = 0;
  static constexpr int kWordPlaces = 1;  // compact: mark, room and places; full: mask
  static constexpr int kWordRoom = 2;    // full only
  static constexpr int kWordThreshold = 3;  // full only
  // Word 1 of a compact map: the mark, the room and eight places of 3 bits (entry number + 1).
  static constexpr uint32_t kCompactFlag = 1u << 31;
  static constexpr uint32_t kRoomShift = 24;
  static constexpr uint32_t kPlaceBits = 3;
  static constexpr uint32_t kPlaceMask = 7;
  static constexpr uint32_t kPlacesMask = (1u << kRoomShift) - 1;
  // The most entries a map holds, so that the count fits word 0.
  static constexpr uint32_t kMaxEntries = 1u << 27;

  bool IsCompact() const {
    return block == nullptr || (block[kWordPlaces].word & kCompactFlag) != 0;
  }
  uint32_t Mask() const { return IsCompact() ? kCompactMask : block[kWordPlaces].word; }
  // Entries the block has room for.
  uint32_t Limit() const {
    if (block == nullptr) return 0;
    const uint32_t head = block[kWordPlaces].word;
    return (head & kCompactFlag) != 0 ? head >> kRoomShift & 15u : block[kWordRoom].word;
  }
  // A full table's index: 'Capacity()' places after its entries.
  uint32_t* Index() const { return reinterpret_cast<uint32_t*>(block + block[kWordRoom].word); }
  // The entry number plus one at place 'place', 0 for an empty place (the map has a block).
  uint32_t SlotAt(uint32_t place) const {
    return IsCompact() ? block[kWordPlaces].word >> (place * kPlaceBits) & kPlaceMask
                       : Index()[place];
  }

  // InsertAtHome of a full table holding 'count' entries.
  RValue* InsertAtHomeFull(int32_t id, int32_t hash, uint32_t count) {
    if (count > block[kWordThreshold].word) return nullptr;
    uint32_t& place = Index()[static_cast<uint32_t>(hash) & block[kWordPlaces].word];
    if (place != 0) return nullptr;
    Entry& e = block[count];  // the room is the threshold plus one, so the entry is there
    e.value = RValue{};
    e.id = id;
    ++block[kWordCount].word;
    place = count + 1;
    return &e.value;
  }
  // A full table's entry number plus one of the id by its probe run, 0 when it has none.
  uint32_t SlotOfFull(int32_t id) const;
  RValue* InsertCompact(int32_t id);
  // The compact map's places spread into 'table' (8 entries), and back.
  void UnpackPlaces(uint32_t* table) const;
  void PackPlaces(const uint32_t* table);
  // A compact block of 'slots' entries (at least 2) in place of the current one, its entries
  // and places kept.
  bool ResizePacked(uint32_t slots);
  // The first block of a map without one: two empty entries.
  bool NewFirstBlock();
  // ResizePacked to the next room: 2, 4, then kMaxCompactEntries entries.
  bool GrowPacked();
  // The entries and places moved into a new full table of 'capacity' places.
  bool GrowInto(int32_t capacity);

  Entry* block = nullptr;  // entries, header words and (full table) index; null: empty
};
