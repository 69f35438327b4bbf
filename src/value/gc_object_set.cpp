// Robin Hood hash set of object pointers for the remembered sets. Insertion displaces residents
// that sit closer to home than the carried entry; erasure shifts the following run back one slot
// (no tombstones), so probe lengths stay short and lookups can stop early.
#include "value/gc_object_set.h"

#include <bit>
#include <cstring>
#include <utility>

namespace {

uint32_t RoundUpPow2(uint32_t n) {
  if (n <= 1) return 1;
  // std::bit_ceil is undefined when the result does not fit the type, so larger requests are
  // clamped to the top power of two.
  if (n > 0x80000000u) return 0x80000000u;
  return std::bit_ceil(n);
}

}  // namespace

CGCObjectSet::CGCObjectSet(uint32_t capacity) { Reset(RoundUpPow2(capacity)); }

uint32_t CGCObjectSet::Hash(const QBObjectBase* object) {
  uintptr_t p = reinterpret_cast<uintptr_t>(object);
  // Pointers within one 64-byte block share a hash, so lookups must compare the pointer too. The
  // odd factor 7 spreads neighbouring blocks over the slots.
  uint32_t h = static_cast<uint32_t>(((p >> 6) * 7 + 1) & 0x7FFFFFFF);
  return h == 0 ? 1 : h;
}

void CGCObjectSet::Reset(uint32_t capacity) {
  m_capacity = capacity;
  m_mask = capacity - 1;
  m_growThreshold = static_cast<uint32_t>(static_cast<float>(capacity) * kLoadFactor);
  m_count = 0;
  m_entries.assign(capacity, Entry{nullptr, 0});
}

// Needs at least one empty slot, since the loop has no other bound; Insert and Rebuild see to
// that.
void CGCObjectSet::InsertEntry(Entry carried) {
  uint32_t slot = carried.hash & m_mask;
  uint32_t dist = 0;
  for (;;) {
    Entry& e = m_entries[slot];
    if (e.hash == 0) {
      e = carried;
      ++m_count;
      return;
    }
    uint32_t residentDist = Distance(slot, e.hash);
    // A duplicate is met before any swap, because residents ahead of it are at least as far from
    // home as the walk.
    if (residentDist == dist && e.hash == carried.hash && e.object == carried.object) {
      return;  // already present: overwritten in place, count unchanged
    }
    // Example: a carried entry 2 steps from home meets a resident at distance 0. They swap, and
    // the evicted resident walks on, at distance 1 in the next slot.
    if (residentDist < dist) {
      std::swap(e, carried);
      dist = residentDist;
    }
    slot = (slot + 1) & m_mask;
    ++dist;
  }
}

void CGCObjectSet::Insert(QBObjectBase* object) {
  if (object == nullptr) return;
  // At capacity 16 the threshold is 9, so a call that finds 10 entries doubles to 32 first, even
  // for an object already present. The second test keeps a slot empty in tiny tables.
  if (m_count > m_growThreshold || m_count + 1 >= m_capacity) Rebuild(m_capacity * 2);
  InsertEntry(Entry{object, Hash(object)});
}

int64_t CGCObjectSet::FindSlot(const QBObjectBase* object, uint32_t hash) const {
  uint32_t slot = hash & m_mask;
  for (uint32_t probes = 0; probes < m_capacity; ++probes) {
    const Entry& e = m_entries[slot];
    if (e.hash == 0 || Distance(slot, e.hash) < probes) return -1;
    if (e.hash == hash && e.object == object) return slot;
    slot = (slot + 1) & m_mask;
  }
  return -1;
}

bool CGCObjectSet::Contains(const QBObjectBase* object) const {
  return object != nullptr && FindSlot(object, Hash(object)) >= 0;
}

bool CGCObjectSet::Erase(const QBObjectBase* object) {
  if (object == nullptr || m_count == 0) return false;  // the sweep asks this of every dead object
  int64_t found = FindSlot(object, Hash(object));
  if (found < 0) return false;
  uint32_t slot = static_cast<uint32_t>(found);
  for (;;) {
    uint32_t next = (slot + 1) & m_mask;
    const Entry& n = m_entries[next];
    // An entry already at home must stay, as moving it back would put it ahead of where its lookup
    // starts.
    if (n.hash == 0 || Distance(next, n.hash) == 0) break;
    m_entries[slot] = n;
    slot = next;
  }
  m_entries[slot] = Entry{nullptr, 0};
  --m_count;
  return true;
}

void CGCObjectSet::Clear() {
  std::memset(static_cast<void*>(m_entries.data()), 0, m_entries.size() * sizeof(Entry));
  m_count = 0;
  m_growThreshold = static_cast<uint32_t>(static_cast<float>(m_capacity) * kLoadFactor);
}

void CGCObjectSet::Rebuild(uint32_t capacity) {
  capacity = RoundUpPow2(capacity);
  if (capacity <= m_count) capacity = RoundUpPow2(m_count + 1);
  // The old array is moved out first because Reset overwrites m_entries and zeroes the count,
  // which InsertEntry then builds up again.
  std::vector<Entry> old = std::move(m_entries);
  Reset(capacity);
  for (const Entry& e : old) {
    if (e.hash != 0) InsertEntry(e);
  }
}

bool CGCObjectSet::ShrinkIfSparse() {
  if (m_capacity <= kMinCapacity || m_capacity <= 16 * m_count) return false;
  // Example: 20 entries in 512 slots give 33, which rounds up to 64.
  uint32_t want = static_cast<uint32_t>(static_cast<float>(m_count) * kShrinkFactor);
  if (want < kMinCapacity) want = kMinCapacity;
  Rebuild(RoundUpPow2(want));
  return true;
}

bool CGCObjectSet::Validate() const {
  uint32_t live = 0;
  for (uint32_t slot = 0; slot < m_capacity; ++slot) {
    const Entry& e = m_entries[slot];
    if (e.hash == 0) continue;
    ++live;
    if (e.hash != Hash(e.object)) return false;
    // Every slot between home and here is occupied by an entry at least as far from its home.
    uint32_t dist = Distance(slot, e.hash);
    for (uint32_t k = 1; k <= dist; ++k) {
      uint32_t s = (slot + m_capacity - k) & m_mask;
      const Entry& prev = m_entries[s];
      // For an entry 3 steps from home, the slot one back must hold a resident at distance 2 or
      // more.
      if (prev.hash == 0 || Distance(s, prev.hash) + k < dist) return false;
    }
  }
  return live == m_count;
}
