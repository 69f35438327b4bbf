// CDS_Map: the fixed-size chained hash table behind ds_map. One memory-manager cell per entry
// (node and entry together); lookups hash the key once and walk one chain, comparing stored
// hashes before values, so a set or get of a present key allocates nothing.
#include "data/ds_map.h"

#include <atomic>
#include <bit>
#include <cstring>

#include "platform/hash.h"
#include "platform/memory_manager.h"
#include "value/value_compare.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// The CRC of the real's eight bytes in memory order, which the integer form reads on a
// little-endian host.
static_assert(std::endian::native == std::endian::little);
// The exact bits are hashed, not a rounded number. Lookups test hashes before values, so two reals
// that differ in any bit normally count as separate keys, even when they are closer than
// g_DsPrecision.
uint32_t CrcOfReal(double d) { return Crc32_UInt64(std::bit_cast<uint64_t>(d)); }

// The cell comes as raw memory with no constructor run, so each field is set by hand. Key and
// value start as undefined so that the assigns in Append never meet a stray reference. Null means
// the allocation failed.
DsHashNode* NewNode() {
  auto* node = static_cast<DsHashNode*>(
      MemoryManager::Alloc(sizeof(DsHashNode), __FILE__, __LINE__, false));
  if (node == nullptr) return nullptr;
  node->prev = node->next = nullptr;
  node->hash = 0;
  node->sameNext = nullptr;
  RValue_SetUndefined(&node->entry.key);
  RValue_SetUndefined(&node->entry.value);
  return node;
}

// Releases the contents and the cell but does no unlinking: the caller must already have taken the
// node out of its bucket chain and out of the index.
void FreeNode(DsHashNode* node) {
  RValue_Free(&node->entry.key);
  RValue_Free(&node->entry.value);
  MemoryManager::Free(node);
}

// Keys a map set refuses: vectors, accessors, null, iterators and unknown kinds.
bool IsIllegalKey(uint32_t kindWord) {
  // The kind word may carry nesting marks, so they are masked off before the comparisons.
  const uint32_t k = kindWord & kKindMask;
  return k == kKindVec3 || k == kKindVec4 || k == kKindVec44 || k == kKindAccessor ||
         k == kKindNull || k == kKindIterator || k > kKindRef;
}

// The hash index is made once a map holds more than this many entries, and more than this many
// per bucket.
constexpr int32_t kIndexMinEntries = 16;
// Both limits must be passed. With 8 buckets the 17th entry builds the index (17 > 16 on both
// tests); with 64 buckets it takes the 129th, as 2 * 64 = 128.
constexpr int32_t kIndexEntriesPerBucket = 2;

// RValue_Compare's equality, with the pairs a lookup mostly meets (the same real, or texts)
// decided in line.
bool KeysEqual(const RValue* stored, const RValue* given) {
  const uint32_t a = stored->Kind();
  const uint32_t b = given->Kind();
  // Only exact equality is settled here. Reals that differ go on to RValue_Compare, which applies
  // the container precision.
  if (a == kKindReal && b == kKindReal && stored->val == given->val) return true;
  if (a == kKindString && b == kKindString) {
    const RefString* x = stored->pRefString;
    const RefString* y = given->pRefString;
    // One shared string, or two null ones, needs no text comparison. If just one side lacks a
    // text, RValue_Compare decides.
    if (x == y) return true;
    if (x != nullptr && y != nullptr && x->text != nullptr && y->text != nullptr) {
      return std::strcmp(x->text, y->text) == 0;
    }
  }
  return RValue_Compare(stored, given, g_DsPrecision, false) == 0;
}

}  // namespace

// Keys that are meant to match must hash alike, since FindNode never compares values across
// different hashes. Int32 5, int64 5 and real 5.0 therefore all hash the eight bytes of the double
// 5.0.
uint32_t DsKeyHash(const RValue* key) {
  switch (key->Kind()) {
    case kKindReal: return CrcOfReal(key->val);
    case kKindString: {
      const RefString* s = key->pRefString;
      return Crc32_String(s != nullptr ? s->text : nullptr);
    }
    case kKindArray:
    case kKindPtr:
    case kKindVec3:
    case kKindObject:
    case kKindVec4:
    case kKindVec44:
    // These kinds hash their raw 64-bit payload, not what it may refer to.
    case kKindAccessor: return Crc32_UInt64(static_cast<uint64_t>(key->v64));
    case kKindUndefined:
    case kKindUnset: return 0;
    // The other kinds hash as their number, so equal numbers of any kind share a chain. Kinds
    // without a number (null, iterator, unknown) hash as 0.0 without reporting anything.
    case kKindInt32:
    case kKindRef: return CrcOfReal(static_cast<double>(key->v32));
    // Above 2^53 the conversion rounds, so 9007199254740993 hashes like 9007199254740992. Both
    // then share a chain and KeysEqual has to tell them apart.
    case kKindInt64: return CrcOfReal(static_cast<double>(key->v64));
    case kKindBool: return CrcOfReal(key->val);
    default: return CrcOfReal(0.0);
  }
}

// The requested count is clamped to 1..kDsMapMaxBuckets and never changes afterwards. As hashes
// are reduced with '& mask', every bucket is reachable only when the count is a power of two.
CDS_Map::CDS_Map(int32_t bucketCount) {
  if (bucketCount < 1) bucketCount = 1;
  if (bucketCount > kDsMapMaxBuckets) bucketCount = kDsMapMaxBuckets;
  table_.buckets = static_cast<DsHashBucket*>(MemoryManager::Alloc(
      sizeof(DsHashBucket) * static_cast<uint64_t>(bucketCount), __FILE__, __LINE__, true));
  // Serves both as the hash mask and as the last bucket's number, which is why the loops over
  // buckets run up to and including it.
  table_.mask = bucketCount - 1;
  table_.entryCount = 0;
}

CDS_Map::~CDS_Map() { Free(); }

// Expects 'hash' to be DsKeyHash of 'key'. Once the index exists it alone answers, so every linked
// node has to be in it.
DsHashNode* CDS_Map::FindNode(const RValue* key, uint32_t hash) const {
  if (table_.buckets == nullptr) return nullptr;
  if (!index_.empty()) {
    // All nodes on a sameNext chain have the same hash, so only the keys are compared. An unknown
    // hash leads to an empty slot and the loop ends at once.
    for (DsHashNode* n = index_[IndexSlot(hash)]; n != nullptr; n = n->sameNext) {
      if (KeysEqual(&n->entry.key, key)) return n;
    }
    return nullptr;
  }
  for (DsHashNode* n = table_.buckets[hash & static_cast<uint32_t>(table_.mask)].first;
       n != nullptr; n = n->next) {
    if (n->hash == hash && KeysEqual(&n->entry.key, key)) return n;
  }
  return nullptr;
}

DsMapEntry* CDS_Map::Find(const RValue* key) const { return FindHashed(key, DsKeyHash(key)); }

// For callers that already have the hash. The entry lives inside its node, which index growth
// never moves, so the pointer holds until that entry is deleted or the map is emptied.
DsMapEntry* CDS_Map::FindHashed(const RValue* key, uint32_t hash) const {
  DsHashNode* n = FindNode(key, hash);
  return n != nullptr ? &n->entry : nullptr;
}

// Has to run before a store, because the stores name 'proxy' as the holder of what they copy.
// 'value' may be null when only the key matters.
void CDS_Map::EnsureProxy(const RValue* key, const RValue* value) {
  DsProxy_Ensure(&proxy, Ds_NeedsProxy(key->kind) || (value != nullptr && Ds_NeedsProxy(value->kind)),
                 kDsKindMap, this, DsVisitValuesOf<CDS_Map>);
}

// Links a new entry without looking for an equal key; callers make sure there is none. If no node
// can be allocated the map stays as it was.
void CDS_Map::Append(const RValue* key, const RValue* value, uint32_t hash) {
  if (table_.buckets == nullptr) return;
  DsHashNode* node = NewNode();
  if (node == nullptr) return;
  {
    DsProxyScope scope(proxy);
    RValue_Assign(&node->entry.key, key);
    RValue_Assign(&node->entry.value, value);
  }
  node->hash = hash;
  DsHashBucket& b = table_.buckets[hash & static_cast<uint32_t>(table_.mask)];
  // New nodes go to the tail, so within a bucket the iteration order is the order of insertion.
  node->prev = b.last;
  if (b.last != nullptr) {
    b.last->next = node;
  } else {
    b.first = node;
  }
  b.last = node;
  ++table_.entryCount;
  if (!index_.empty()) {
    // The node is already in its bucket here, so IndexBuild picks it up while walking the buckets.
    // Adding it separately as well would link it twice.
    IndexAdd(node);
  } else if (table_.entryCount > kIndexMinEntries &&
             table_.entryCount > kIndexEntriesPerBucket * (table_.mask + 1)) {
    IndexBuild();
  }
}

// ---- Hash index ----

size_t CDS_Map::IndexSlot(uint32_t hash) const {
  // Linear probing from the hash's home slot, wrapping by mask since the size is a power of two.
  // The result is the slot holding this hash, or the empty slot where it belongs. IndexAdd keeps
  // at least half the slots empty, so the search ends.
  const size_t mask = index_.size() - 1;
  size_t i = IndexHome(hash);
  while (index_[i] != nullptr && index_[i]->hash != hash) i = (i + 1) & mask;
  return i;
}

// Only chain heads are placed again; the nodes behind them follow through sameNext. The number of
// distinct hashes, and so indexCount_, stays the same.
void CDS_Map::IndexGrow() {
  std::vector<DsHashNode*> old;
  old.swap(index_);
  index_.assign(old.size() * 2, nullptr);
  // The shift stays at 32 minus the base-2 logarithm of the size: 26 for 64 slots, 25 for 128.
  --indexShift_;
  for (DsHashNode* head : old) {
    if (head != nullptr) index_[IndexSlot(head->hash)] = head;
  }
}

void CDS_Map::IndexAdd(DsHashNode* node) {
  node->sameNext = nullptr;
  // 64 slots hold up to 32 distinct hashes; with 32 present, the next add grows first (33 * 2 = 66
  // > 64), even if its hash is already there. Growth replaces the vector, so the slot reference is
  // taken only afterwards.
  if (static_cast<size_t>(indexCount_ + 1) * 2 > index_.size()) IndexGrow();
  DsHashNode*& head = index_[IndexSlot(node->hash)];
  if (head == nullptr) {
    head = node;
    ++indexCount_;
    return;
  }
  // Appending at the tail keeps equal hashes in bucket order, so the index finds the same first
  // match as a bucket walk would.
  DsHashNode* tail = head;
  while (tail->sameNext != nullptr) tail = tail->sameNext;
  tail->sameNext = node;
}

// Needs the node's hash and sameNext intact, so it runs before the node is freed.
void CDS_Map::IndexRemove(DsHashNode* node) {
  const size_t mask = index_.size() - 1;
  size_t i = IndexSlot(node->hash);
  if (index_[i] != node) {
    for (DsHashNode* n = index_[i]; n != nullptr; n = n->sameNext) {
      if (n->sameNext == node) {
        n->sameNext = node->sameNext;
        return;
      }
    }
    return;
  }
  if (node->sameNext != nullptr) {
    // The next node has the same hash, so it can take over the slot and no probe run changes.
    index_[i] = node->sameNext;
    return;
  }
  // The hash's last node: empty the slot and shift later members of its probe run back.
  index_[i] = nullptr;
  --indexCount_;
  // A hole left inside a run would make IndexSlot stop early and miss the hashes behind it. With
  // the hole at 5, a head at 6 whose home is 5 moves back, while one whose home is 6 stays. Across
  // the wrap, with the hole at 63, a head at 0 with home 63 moves.
  for (size_t j = (i + 1) & mask; index_[j] != nullptr; j = (j + 1) & mask) {
    const size_t home = IndexHome(index_[j]->hash);
    // Move j into the hole when its home is not within (i, j] cyclically.
    const bool homeInRange = (i <= j) ? (home > i && home <= j) : (home > i || home <= j);
    if (!homeInRange) {
      index_[i] = index_[j];
      index_[j] = nullptr;
      // The vacated slot is the new hole, and the scan goes on from there.
      i = j;
    }
  }
}

// Starts at 64 slots and lets IndexAdd grow it as needed. IndexAdd changes only sameNext, so
// walking the buckets through 'next' meanwhile is unaffected.
void CDS_Map::IndexBuild() {
  index_.assign(64, nullptr);
  indexShift_ = 32 - 6;
  indexCount_ = 0;
  for (int32_t b = 0; b <= table_.mask; ++b) {
    for (DsHashNode* n = table_.buckets[b].first; n != nullptr; n = n->next) IndexAdd(n);
  }
}

// Leaves an existing entry untouched and returns false, unlike Set, which overwrites it.
bool CDS_Map::Add(const RValue* key, const RValue* value) {
  const uint32_t hash = DsKeyHash(key);
  if (FindNode(key, hash) != nullptr) return false;
  EnsureProxy(key, value);
  Append(key, value, hash);
  return true;
}

// A non-null 'text' wins and 'real' is then ignored. Like Add, it returns false when the key is
// already present.
bool CDS_Map::AddString(const char* keyText, double real, const char* text) {
  ScopedRValue key;
  ScopedRValue value;
  RValueSetString(key.get(), keyText);
  if (text != nullptr) {
    RValueSetString(value.get(), text);
  } else {
    RValue_SetReal(value.get(), real);
  }
  return Add(key.get(), value.get());
}

void CDS_Map::Set(const RValue* key, const RValue* value, RValue* out) {
  if (IsIllegalKey(key->kind)) ReportError("Illegal key type for ds_map");
  SetHashed(key, DsKeyHash(key), value, out);
}

// '*out' receives the previous value, or the new one when the key was absent. It is filled before
// the stores, which would overwrite the old value.
void CDS_Map::SetHashed(const RValue* key, uint32_t hash, const RValue* value, RValue* out) {
  EnsureProxy(key, value);
  DsHashNode* n = FindNode(key, hash);
  if (out != nullptr) {
    DsProxyScope scope(proxy);  // the copy out names the proxy as its holder
    RValue_Assign(out, n != nullptr ? &n->entry.value : value);
  }
  if (n != nullptr) {
    // The key is rewritten too, as an equal key may be of another kind, such as real 5.0 over
    // int32 5. The node was found by the same hash, so its place in the bucket and index remains
    // right.
    Ds_StoreValue(&n->entry.key, key, proxy);
    Ds_StoreValue(&n->entry.value, value, proxy);
    return;
  }
  Append(key, value, hash);
}

// Returns true only if the key was present, and then keeps the stored key and changes just the
// value. An absent key is added and gives false.
bool CDS_Map::Replace(const RValue* key, const RValue* value) {
  DsHashNode* n = FindNode(key, DsKeyHash(key));
  if (n == nullptr) {
    Add(key, value);
    return false;
  }
  DsProxy_Ensure(&proxy, Ds_NeedsProxy(value->kind), kDsKindMap, this, DsVisitValuesOf<CDS_Map>);
  DsProxyScope scope(proxy);
  RValue_Assign(&n->entry.value, value);
  return true;
}

void CDS_Map::Delete(const RValue* key) {
  DsHashNode* n = FindNode(key, DsKeyHash(key));
  if (n == nullptr) return;
  DsHashBucket& b = table_.buckets[n->hash & static_cast<uint32_t>(table_.mask)];
  if (n->prev != nullptr) {
    n->prev->next = n->next;
  } else {
    b.first = n->next;
  }
  if (n->next != nullptr) {
    n->next->prev = n->prev;
  } else {
    b.last = n->prev;
  }
  --table_.entryCount;
  // The index must let go of the node while its hash and chain link can still be read, so this
  // comes before FreeNode.
  if (!index_.empty()) IndexRemove(n);
  FreeNode(n);
}

// Iteration runs bucket by bucket, so its order depends on the hashes and the bucket count, not on
// insertion alone.
DsHashNode* CDS_Map::NextNode(const DsHashNode* node) const {
  if (node->next != nullptr) return node->next;
  for (uint32_t i = (node->hash & static_cast<uint32_t>(table_.mask)) + 1;
       i <= static_cast<uint32_t>(table_.mask); ++i) {
    if (table_.buckets[i].first != nullptr) return table_.buckets[i].first;
  }
  return nullptr;
}

DsHashNode* CDS_Map::PrevNode(const DsHashNode* node) const {
  if (node->prev != nullptr) return node->prev;
  // A signed counter, because from bucket 0 it starts at -1 and the loop must not run.
  for (int64_t i = static_cast<int64_t>(node->hash & static_cast<uint32_t>(table_.mask)) - 1; i >= 0;
       --i) {
    if (table_.buckets[i].last != nullptr) return table_.buckets[i].last;
  }
  return nullptr;
}

DsMapEntry* CDS_Map::FindFirst() const {
  if (table_.buckets == nullptr) return nullptr;
  for (int32_t i = 0; i <= table_.mask; ++i) {
    if (table_.buckets[i].first != nullptr) return &table_.buckets[i].first->entry;
  }
  return nullptr;
}

DsMapEntry* CDS_Map::FindLast() const {
  if (table_.buckets == nullptr) return nullptr;
  for (int32_t i = table_.mask; i >= 0; --i) {
    if (table_.buckets[i].last != nullptr) return &table_.buckets[i].last->entry;
  }
  return nullptr;
}

// The first node in iteration order whose key, with its marks cleared, matches 'key', whatever
// its hash: find next and previous walk the whole map from the start.
DsHashNode* CDS_Map::WalkToKey(const RValue* key) const {
  if (table_.buckets == nullptr) return nullptr;
  for (int32_t i = 0; i <= table_.mask; ++i) {
    for (DsHashNode* n = table_.buckets[i].first; n != nullptr; n = n->next) {
      // A raw copy that takes no reference and so must not be released; only this copy loses its
      // marks, the stored key keeps them.
      RValue k = n->entry.key;
      k.kind &= kKindMask;
      if (RValue_Compare(key, &k, g_DsPrecision, false) == 0) return n;
    }
  }
  return nullptr;
}

// Null means either that the key is absent or that it is the last one. Each call walks from the
// first bucket, so stepping through a whole map this way takes quadratic time.
DsMapEntry* CDS_Map::FindNext(const RValue* key) const {
  const DsHashNode* n = WalkToKey(key);
  DsHashNode* next = n != nullptr ? NextNode(n) : nullptr;
  return next != nullptr ? &next->entry : nullptr;
}

DsMapEntry* CDS_Map::FindPrevious(const RValue* key) const {
  const DsHashNode* n = WalkToKey(key);
  DsHashNode* prev = n != nullptr ? PrevNode(n) : nullptr;
  return prev != nullptr ? &prev->entry : nullptr;
}

// Empties the map but keeps the bucket array. The index goes first because its slots point at the
// nodes about to be freed.
void CDS_Map::FreeNodes(bool destroyNested) {
  index_.clear();
  index_.shrink_to_fit();
  indexCount_ = 0;
  if (table_.buckets == nullptr) return;
  for (int32_t i = 0; i <= table_.mask; ++i) {
    DsHashNode* n = table_.buckets[i].first;
    // The bucket is emptied first: a nested destroy cannot reach this map (its pass is running),
    // but the walk must not see nodes it already freed.
    table_.buckets[i].first = table_.buckets[i].last = nullptr;
    while (n != nullptr) {
      DsHashNode* next = n->next;
      // Only values are checked for a nested map or list to destroy; keys are just released. Copy
      // passes false, so there nested containers are left alone.
      if (destroyNested && n->entry.value.kind > kDsMarkThreshold) Ds_DestroyNested(&n->entry.value);
      --table_.entryCount;
      FreeNode(n);
      n = next;
    }
  }
  table_.entryCount = 0;
}

// The mutex is held for the whole pass, and the pass ends before the lock is released because
// locals are destroyed in reverse order. The map can be filled again afterwards.
void CDS_Map::Clear() {
  DsMutexHold hold;
  DsDestroyPass pass(&destroyStamp);
  FreeNodes(true);
  DsProxy_Detach(&proxy);
}

// The null bucket pointer marks a freed map, so a second call, such as the destructor's, returns
// at once.
void CDS_Map::Free() {
  if (table_.buckets == nullptr) return;
  Clear();
  MemoryManager::Free(table_.buckets);
  table_.buckets = nullptr;
  DsProxy_Detach(&proxy);
}

// The map keeps its own bucket count, so the iteration order may differ from the source's: hash 70
// is in bucket 6 of 64 but in bucket 70 of 128. A null source changes nothing.
void CDS_Map::Copy(const CDS_Map* source) {
  if (source == this || source == nullptr) return;
  FreeNodes(false);
  if (source->proxy != nullptr && proxy == nullptr) {
    DsProxy_Ensure(&proxy, true, kDsKindMap, this, DsVisitValuesOf<CDS_Map>);
  }
  if (source->table_.buckets == nullptr) return;
  for (int32_t i = 0; i <= source->table_.mask; ++i) {
    for (DsHashNode* n = source->table_.buckets[i].first; n != nullptr; n = n->next) {
      // Append can be used directly, since this map was just emptied and the source holds each key
      // once.
      Append(&n->entry.key, &n->entry.value, DsKeyHash(&n->entry.key));
    }
  }
}

// The visitor must not remove the entry it is given, as 'next' is read from the node after both
// calls.
void CDS_Map::VisitValues(DsValueVisitor visit) const {
  if (table_.buckets == nullptr) return;
  for (int32_t i = 0; i <= table_.mask; ++i) {
    for (DsHashNode* n = table_.buckets[i].first; n != nullptr; n = n->next) {
      visit(&n->entry.key);
      visit(&n->entry.value);
    }
  }
}

// Serials start at 1, so 0 is free to mean none. Relaxed order is enough: the atomic add alone
// makes them unique, and no other data is published through it.
uint64_t DsMap_NextSerial() {
  static std::atomic<uint64_t> next{1};
  return next.fetch_add(1, std::memory_order_relaxed);
}
