// BucketHash: a chained hash table from 32-bit integer keys to pointers. The key itself is the
// hash: a key lives in bucket (key AND mask). Each bucket is a doubly linked chain of nodes,
// appended at the tail, so a walk from the head meets nodes in insertion order. Duplicate keys
// are kept; Find returns the earliest inserted. The table owns its buckets and nodes (memory
// manager blocks), never the values.
#pragma once

#include <cstdint>
#include <new>

#include "platform/memory_manager.h"

template <typename T>
class BucketHash {
 public:
  struct Node {
    Node* prev;
    Node* next;
    int32_t key;
    T* value;
  };
  struct Bucket {
    Node* head;
    Node* tail;
  };

  // 'bucketCount' is rounded up to a power of two (at least 1).
  explicit BucketHash(uint32_t bucketCount) {
    uint32_t n = 1;
    while (n < bucketCount && n < kMaxBuckets) n <<= 1;
    buckets = static_cast<Bucket*>(
        MemoryManager::Alloc(uint64_t{n} * sizeof(Bucket), __FILE__, __LINE__, true));
    mask = buckets != nullptr ? n - 1 : 0;
  }
  ~BucketHash() {
    Clear();
    MemoryManager::Free(buckets);
  }
  BucketHash(const BucketHash&) = delete;
  BucketHash& operator=(const BucketHash&) = delete;

  // Appends a node for (key, value) at the tail of the key's bucket. False when no memory.
  bool Insert(int32_t key, T* value) {
    if (buckets == nullptr) return false;
    void* mem = MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true);
    if (mem == nullptr) return false;
    Bucket& b = BucketOf(key);
    Node* node = new (mem) Node{b.tail, nullptr, key, value};
    if (b.tail != nullptr) {
      b.tail->next = node;
    } else {
      b.head = node;
    }
    b.tail = node;
    ++count;
    return true;
  }

  // The value of the earliest inserted node with 'key', or null.
  T* Find(int32_t key) const {
    Node* node = FindNode(key);
    return node != nullptr ? node->value : nullptr;
  }

  // Unlinks and frees the earliest inserted node with 'key'. False when there is none.
  bool Remove(int32_t key) {
    Node* node = FindNode(key);
    if (node == nullptr) return false;
    Bucket& b = BucketOf(key);
    (node->prev != nullptr ? node->prev->next : b.head) = node->next;
    (node->next != nullptr ? node->next->prev : b.tail) = node->prev;
    MemoryManager::Free(node);
    --count;
    return true;
  }

  // Frees every node; the buckets stay.
  void Clear() {
    if (buckets == nullptr) return;
    for (uint32_t i = 0; i <= mask; ++i) {
      for (Node* node = buckets[i].head; node != nullptr;) {
        Node* next = node->next;
        MemoryManager::Free(node);
        node = next;
      }
      buckets[i] = Bucket{nullptr, nullptr};
    }
    count = 0;
  }

  // Calls fn(key, value) for every node, bucket by bucket, each chain from its head.
  // 'fn' must not insert or remove.
  template <typename Fn>
  void ForEach(Fn&& fn) const {
    if (buckets == nullptr) return;
    for (uint32_t i = 0; i <= mask; ++i) {
      for (Node* node = buckets[i].head; node != nullptr; node = node->next) fn(node->key, node->value);
    }
  }

  uint32_t Count() const { return count; }
  uint32_t BucketCount() const { return buckets != nullptr ? mask + 1 : 0; }

 private:
  static constexpr uint32_t kMaxBuckets = 1u << 24;

  Bucket& BucketOf(int32_t key) const { return buckets[static_cast<uint32_t>(key) & mask]; }

  Node* FindNode(int32_t key) const {
    if (buckets == nullptr) return nullptr;
    for (Node* node = BucketOf(key).head; node != nullptr; node = node->next) {
      if (node->key == key) return node;
    }
    return nullptr;
  }

  // Field order as other modules expect to find it.
  Bucket* buckets = nullptr;
  uint32_t mask = 0;   // bucket count - 1
  uint32_t count = 0;  // nodes
};

// Inserts (key, value) into 'table'; duplicates are kept. False when no memory.
template <typename T>
bool BucketHash_Insert(BucketHash<T>* table, int32_t key, T* value) {
  return table->Insert(key, value);
}
