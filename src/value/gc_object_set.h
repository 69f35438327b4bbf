// CGCObjectSet: the collector's remembered sets, open-addressing hash sets of object pointers.
// Invariant (Robin Hood): walking from any entry's home slot to the entry, no resident has a
// shorter probe distance than the walk so far, so a lookup may stop at the first such resident.
// A stored hash of 0 marks an empty slot; a pointer whose hash would be 0 is stored with hash 1.
#pragma once

#include <cstdint>
#include <vector>

class QBObjectBase;

class CGCObjectSet {
 public:
  static constexpr uint32_t kMinCapacity = 16;
  static constexpr float kLoadFactor = 0.6f;
  static constexpr float kShrinkFactor = 1.6666666f;

  // 'capacity' is rounded up to a power of two, at least 1.
  explicit CGCObjectSet(uint32_t capacity = kMinCapacity);

  // The pointer hash: ((p >> 6) * 7 + 1) & 0x7FFFFFFF, with 0 taken as 1 (0 marks empty slots).
  static uint32_t Hash(const QBObjectBase* object);

  // Adds 'object' (null is ignored); an object already present stays once.
  void Insert(QBObjectBase* object);
  // Removes 'object'; false when it was not present.
  bool Erase(const QBObjectBase* object);
  bool Contains(const QBObjectBase* object) const;

  // Drops every entry and keeps the capacity.
  void Clear();
  // Re-creates the entry array at 'capacity' (a power of two, above the count) and re-inserts.
  void Rebuild(uint32_t capacity);
  // Rebuilds a set under one sixteenth full to the smallest power of two that is at least
  // max(16, count * 1.6666666). Returns true when it shrank.
  bool ShrinkIfSparse();

  uint32_t Count() const { return m_count; }
  uint32_t Capacity() const { return m_capacity; }

  // Calls fn(QBObjectBase*) for every entry. 'fn' must not change this set.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    for (const Entry& e : m_entries) {
      if (e.hash != 0) fn(e.object);
    }
  }

  // Test builds: checks the count and the Robin Hood ordering; false when broken.
  bool Validate() const;

 private:
  struct Entry {
    QBObjectBase* object;
    uint32_t hash;  // 0: empty
  };

  uint32_t Distance(uint32_t slot, uint32_t hash) const {
    return (m_capacity + slot - (hash & m_mask)) & m_mask;
  }
  int64_t FindSlot(const QBObjectBase* object, uint32_t hash) const;
  void InsertEntry(Entry carried);
  void Reset(uint32_t capacity);

  uint32_t m_capacity = 0;
  uint32_t m_count = 0;
  uint32_t m_mask = 0;
  uint32_t m_growThreshold = 0;
  std::vector<Entry> m_entries;
};
