// RobinHoodMap: an open-addressing hash map with Robin Hood probing over one block of entries
// {value, key, 31-bit hash} from the memory manager. A stored hash of 0 marks an empty slot, so
// a key whose masked hash is 0 is stored under hash 1. Invariant: walking from a key's home slot
// to the key, every resident is at least as far from its own home as the walk has gone; finds
// stop early on that rule and removal shifts the following run back to keep it.
// Lookups compare the stored hash first and then the key itself, so two keys whose hashes
// collide stay two entries. Keys and values are stored as they are (text keys are pointers the
// owner keeps alive); the map owns only its entry block.
#pragma once

#include <concepts>
#include <cstdint>
#include <cstring>
#include <type_traits>
#include <utility>

#include "platform/hash.h"
#include "platform/memory_manager.h"

// How a key type is hashed and compared. Text keys: MurmurHash3 (StringHash) and text equality;
// integer keys of up to 32 bits: IntKeyHash. Other key types pass their own operations class
// with the same two static functions.
template <typename K>
struct RobinHoodKey;

template <>
struct RobinHoodKey<const char*> {
  static uint32_t Hash(const char* key) { return StringHash(key); }
  static bool Equal(const char* a, const char* b) {
    return a == b || (a != nullptr && b != nullptr && std::strcmp(a, b) == 0);
  }
};

template <>
struct RobinHoodKey<char*> : RobinHoodKey<const char*> {};

template <typename K>
  requires(std::is_integral_v<K> && sizeof(K) <= 4)
struct RobinHoodKey<K> {
  static uint32_t Hash(K key) { return IntKeyHash(static_cast<uint32_t>(key)); }
  static bool Equal(K a, K b) { return a == b; }
};

template <typename K, typename V, typename KeyOps = RobinHoodKey<K>>
class RobinHoodMap {
  static_assert(std::is_trivially_copyable_v<K> && std::is_trivially_copyable_v<V>,
                "entries live in zeroed raw memory and are moved as bytes");

 public:
  struct Entry {
    V value;
    K key;
    uint32_t hash;  // 31-bit hash of 'key', never 0 in a used slot; 0 marks an empty slot
  };
  // Called with the slot's key and value just before an insert of an equal key overwrites them.
  using ReplaceHook = void (*)(K* key, V* value);

  static constexpr uint32_t kHashMask = 0x7FFFFFFFu;

  // 'capacity' is rounded up to a power of two (at least 1).
  explicit RobinHoodMap(uint32_t capacity = 8, ReplaceHook replaceHook = nullptr)
      : replaceHook(replaceHook) {
    Init(capacity);
  }
  ~RobinHoodMap() { MemoryManager::Free(entries); }
  RobinHoodMap(const RobinHoodMap&) = delete;
  RobinHoodMap& operator=(const RobinHoodMap&) = delete;

  // Drops every entry and starts again with 'capacity' empty slots.
  void Init(uint32_t capacity) {
    MemoryManager::Free(entries);
    entries = nullptr;
    count = 0;
    SetCapacity(RoundUpToPowerOfTwo(capacity));
    entries = AllocEntries(this->capacity);
  }

  // Empties every slot, keeping the capacity.
  void Clear() {
    if (entries != nullptr) std::memset(static_cast<void*>(entries), 0, sizeof(Entry) * capacity);
    count = 0;
  }

  // The key's entry, or null.
  Entry* Find(const K& key) {
    uint32_t slot = FindSlot(key);
    return slot < capacity ? entries + slot : nullptr;
  }
  const Entry* Find(const K& key) const {
    uint32_t slot = FindSlot(key);
    return slot < capacity ? entries + slot : nullptr;
  }

  // Adds the pair, or replaces the value (and key) of an equal key, calling the replace hook
  // first. Grows to double capacity when the count is already above the threshold.
  // False only when memory for the entries could not be had; the map is then unchanged.
  bool Insert(const K& key, const V& value) {
    if (entries == nullptr && (entries = AllocEntries(capacity)) == nullptr) return false;
    if (count > growThreshold && !Grow()) return false;
    ++count;
    Place(Entry{value, key, HashOf(key)});
    return true;
  }

  // Removes the key's entry; the run after it moves back one slot. False when absent.
  bool Remove(const K& key) {
    Entry* found = Find(key);
    if (found == nullptr) return false;
    uint32_t slot = static_cast<uint32_t>(found - entries);
    for (;;) {
      uint32_t next = (slot + 1) & mask;
      if (entries[next].hash == 0 || DistanceAt(next) == 0) break;
      entries[slot] = entries[next];
      slot = next;
    }
    entries[slot] = Entry{};
    --count;
    return true;
  }

  void SetReplaceHook(ReplaceHook hook) { replaceHook = hook; }

  uint32_t Capacity() const { return capacity; }
  uint32_t Count() const { return count; }
  uint32_t GrowThreshold() const { return growThreshold; }

  // The entry in 'slot', or null when the slot is empty or out of range.
  Entry* EntryAt(uint32_t slot) {
    if (entries == nullptr || slot >= capacity || entries[slot].hash == 0) return nullptr;
    return entries + slot;
  }

  // Calls fn(Entry&) for every used slot in slot order. 'fn' must not insert or remove.
  template <typename Fn>
  void ForEach(Fn&& fn) {
    if (entries == nullptr) return;
    for (uint32_t slot = 0; slot < capacity; ++slot) {
      if (entries[slot].hash != 0) fn(entries[slot]);
    }
  }

 private:
  static constexpr uint32_t kMaxCapacity = 0x80000000u;

  static uint32_t HashOf(const K& key) {
    uint32_t h = KeyOps::Hash(key) & kHashMask;
    return h != 0 ? h : 1u;  // 0 would read as an empty slot
  }

  static uint32_t RoundUpToPowerOfTwo(uint32_t n) {
    uint32_t p = 1;
    while (p < n && p < kMaxCapacity) p <<= 1;
    return p;
  }

  static Entry* AllocEntries(uint32_t slots) {
    return static_cast<Entry*>(
        MemoryManager::Alloc(uint64_t{slots} * sizeof(Entry), __FILE__, __LINE__, true));
  }

  void SetCapacity(uint32_t slots) {
    capacity = slots;
    mask = slots - 1;
    growThreshold = static_cast<uint32_t>(static_cast<float>(slots) * 0.6f);
  }

  // How far the resident of 'slot' sits from its home slot.
  uint32_t DistanceAt(uint32_t slot) const {
    return (capacity + slot - (entries[slot].hash & mask)) & mask;
  }

  // Slot of the key's entry, or 'capacity' (one past the end) when absent.
  uint32_t FindSlot(const K& key) const {
    if (entries == nullptr) return capacity;
    const uint32_t h = HashOf(key);
    uint32_t slot = h & mask;
    for (uint32_t probe = 0; entries[slot].hash != 0; ++probe) {
      const Entry& e = entries[slot];
      if (e.hash == h && KeyOps::Equal(e.key, key)) return slot;
      if (probe > DistanceAt(slot)) break;
      slot = (slot + 1) & mask;
    }
    return capacity;
  }

  // Robin Hood placement of a counted entry: a resident nearer its home than the carried entry
  // is to its own gives up the slot and is carried on; an equal key is replaced in place.
  // The table always has an empty slot here (the threshold stays below the capacity).
  void Place(Entry carried) {
    uint32_t slot = carried.hash & mask;
    uint32_t distance = 0;
    for (;;) {
      Entry& resident = entries[slot];
      if (resident.hash == 0) {
        resident = carried;
        return;
      }
      uint32_t residentDistance = DistanceAt(slot);
      if (residentDistance < distance) {
        std::swap(resident, carried);
        distance = residentDistance;
      } else if (residentDistance == distance && resident.hash == carried.hash &&
                 KeyOps::Equal(resident.key, carried.key)) {
        if (replaceHook != nullptr) replaceHook(&resident.key, &resident.value);
        resident = carried;
        --count;
        return;
      }
      slot = (slot + 1) & mask;
      ++distance;
    }
  }

  // Doubles the capacity and re-places every entry; the old block is freed.
  bool Grow() {
    if (capacity >= kMaxCapacity) return false;
    Entry* fresh = AllocEntries(capacity * 2);
    if (fresh == nullptr) return false;
    Entry* old = entries;
    const uint32_t oldCapacity = capacity;
    entries = fresh;
    SetCapacity(oldCapacity * 2);
    for (uint32_t i = 0; i < oldCapacity; ++i) {
      if (old[i].hash != 0) Place(old[i]);
    }
    MemoryManager::Free(old);
    return true;
  }

  // Field order as other modules expect to find it.
  uint32_t capacity = 0;       // a power of two
  uint32_t count = 0;          // used slots
  uint32_t mask = 0;           // capacity - 1
  uint32_t growThreshold = 0;  // int(capacity * 0.6f): grow when count is above it
  Entry* entries = nullptr;
  ReplaceHook replaceHook = nullptr;
};
