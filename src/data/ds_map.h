// CDS_Map, the script's ds_map: a chained hash table with a fixed bucket count whose hash is a
// CRC-32 of the key's bytes and whose key equality is RValue_Compare with the container
// precision. Iteration runs over buckets in index order and, within a bucket, in the order the
// entries were added. Callers hold DsMutex (clear takes it itself).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "data/ds_handles.h"
#include "value/rvalue.h"

// A key and its value; the entry owns a reference of each.
struct DsMapEntry {
  RValue key;
  RValue value;
};

// One entry's node in its bucket's doubly linked chain (node and entry share one allocation).
struct DsHashNode {
  DsHashNode* prev;
  DsHashNode* next;
  uint32_t hash;  // the key's hash when the entry was added
  DsHashNode* sameNext;  // next node of the same hash in chain order (hash index only)
  DsMapEntry entry;
};

// One bucket: its chain's first and last node, null when empty.
struct DsHashBucket {
  DsHashNode* first;
  DsHashNode* last;
};

struct DsHashTable {
  DsHashBucket* buckets = nullptr;
  int32_t mask = 0;        // bucket count - 1
  int32_t entryCount = 0;
};

// Buckets of a map made without a size.
constexpr int32_t kDsMapDefaultBuckets = 256;
// The most buckets a map gets (16 MiB of buckets): a larger request is cut to it rather than
// sizing an allocation by an unchecked script number.
constexpr int32_t kDsMapMaxBuckets = 1 << 20;

// The key hash: CRC of a real's 8 bytes, of a text, or of a pointer payload; 0 for undefined
// and unset; other kinds hash as their value converted to a real.
uint32_t DsKeyHash(const RValue* key);

// A number no other map made in this run has, so a holder of a handle can tell its map from a
// later one that took the same slot (even at the same address).
uint64_t DsMap_NextSerial();

class CDS_Map {
 public:
  // 'bucketCount' buckets (1 to kDsMapMaxBuckets; the count is fixed for the map's life).
  explicit CDS_Map(int32_t bucketCount = kDsMapDefaultBuckets);
  ~CDS_Map();
  CDS_Map(const CDS_Map&) = delete;
  CDS_Map& operator=(const CDS_Map&) = delete;

  // The entry whose key equals 'key', or null.
  DsMapEntry* Find(const RValue* key) const;
  // Find of a key whose DsKeyHash the caller has made.
  DsMapEntry* FindHashed(const RValue* key, uint32_t hash) const;
  bool Exists(const RValue* key) const { return Find(key) != nullptr; }
  // Adds the pair when no equal key is present (true); else changes nothing (false).
  bool Add(const RValue* key, const RValue* value);
  // Add of the text key with the text 'text', or the real 'real' when 'text' is null.
  bool AddString(const char* keyText, double real, const char* text);
  // Inserts or replaces key and value; '*out' (when given) receives the old value, or the new
  // one when the key was added.
  void Set(const RValue* key, const RValue* value, RValue* out = nullptr);
  // Set of a legal key whose DsKeyHash the caller has made.
  void SetHashed(const RValue* key, uint32_t hash, const RValue* value, RValue* out = nullptr);
  // Replaces the value of a present key (true); adds the pair when absent (false).
  bool Replace(const RValue* key, const RValue* value);
  // Removes the entry of an equal key.
  void Delete(const RValue* key);
  // First / last entry in iteration order; null for an empty map.
  DsMapEntry* FindFirst() const;
  DsMapEntry* FindLast() const;
  // The entry after / before that of an equal key (its marks ignored), or null.
  DsMapEntry* FindNext(const RValue* key) const;
  DsMapEntry* FindPrevious(const RValue* key) const;
  int32_t Size() const { return table_.entryCount; }
  uint64_t Serial() const { return serial_; }
  bool IsEmpty() const { return table_.entryCount == 0; }
  int32_t BucketCount() const { return table_.mask + 1; }
  // Removes every entry, destroying the maps and lists that marked values name.
  void Clear();
  // Clear, then frees the buckets; the caller deletes the map and nulls its slot.
  void Free();
  // Replaces the entries with copies of the source's (marks copied; nothing destroyed).
  void Copy(const CDS_Map* source);
  // Calls 'visit' with each key and value in iteration order.
  void VisitValues(DsValueVisitor visit) const;
  std::string WriteToString() const;  // the hexadecimal text form (data/ds_text.h)
  bool ReadFromString(const char* text);  // clears first; false: text refused
  // Calls 'visit(entry)' for each entry in iteration order; the map must not change meanwhile.
  template <class Visit>
  void ForEachEntry(Visit&& visit) const {
    for (int32_t i = 0; table_.buckets != nullptr && i <= table_.mask; ++i) {
      for (const DsHashNode* n = table_.buckets[i].first; n != nullptr; n = n->next) visit(n->entry);
    }
  }

  uint32_t destroyStamp = 0;     // nonzero while a clear or destroy of this map runs
  DS_GCProxy* proxy = nullptr;   // made when a collectable key or value is first stored

 private:
  DsHashNode* FindNode(const RValue* key, uint32_t hash) const;
  // Appends a new node with copies of key and value (the proxy on the context stack).
  void Append(const RValue* key, const RValue* value, uint32_t hash);
  void EnsureProxy(const RValue* key, const RValue* value);
  // Releases and frees every node; buckets become empty.
  void FreeNodes(bool destroyNested);
  // First node in iteration order after / before 'node'.
  DsHashNode* WalkToKey(const RValue* key) const;
  DsHashNode* NextNode(const DsHashNode* node) const;
  DsHashNode* PrevNode(const DsHashNode* node) const;

  // The hash index: once a map holds many entries per bucket, an open-addressed table from
  // each distinct hash to the first of its nodes (in chain order, linked by sameNext) lets a
  // lookup skip the nodes of other hashes in the bucket's chain. It only speeds up finding:
  // nodes of equal hash are always in one chain, so the first match is the same node.
  void IndexBuild();
  void IndexAdd(DsHashNode* node);
  void IndexRemove(DsHashNode* node);
  // Slot of 'hash' in the index, or of the empty slot where it would go.
  size_t IndexSlot(uint32_t hash) const;
  void IndexGrow();
  // Home slot of 'hash': the top bits of its Fibonacci product.
  size_t IndexHome(uint32_t hash) const { return (hash * 0x9E3779B1u) >> indexShift_; }

  DsHashTable table_;
  uint64_t serial_ = DsMap_NextSerial();
  std::vector<DsHashNode*> index_;  // empty while the map is small
  int32_t indexCount_ = 0;          // distinct hashes in the index
  uint32_t indexShift_ = 32;        // 32 - log2 of the index size
};
