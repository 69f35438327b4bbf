// SLinkedList: a doubly linked list of items with head, tail and count. Nodes are zeroed
// memory-manager blocks; the list owns its nodes, never the items.
#pragma once

#include <cstdint>
#include <new>

#include "platform/memory_manager.h"

template <typename T>
class SLinkedList {
 public:
  struct Node {
    Node* next;
    Node* prev;
    T item;
  };

  SLinkedList() = default;
  ~SLinkedList() { Clear(); }
  SLinkedList(const SLinkedList&) = delete;
  SLinkedList& operator=(const SLinkedList&) = delete;

  // Adds a node holding 'item' after the tail. False when no memory.
  bool Append(const T& item) {
    void* mem = MemoryManager::Alloc(sizeof(Node), __FILE__, __LINE__, true);
    if (mem == nullptr) return false;
    Node* node = new (mem) Node{nullptr, tail, item};
    (tail != nullptr ? tail->next : head) = node;
    tail = node;
    ++count;
    return true;
  }

  // Unlinks and frees the first node holding 'item'. False when no node holds it.
  bool Remove(const T& item) {
    for (Node* node = head; node != nullptr; node = node->next) {
      if (node->item == item) {
        Unlink(node);
        return true;
      }
    }
    return false;
  }

  // Unlinks and frees 'node', which must belong to this list.
  void Unlink(Node* node) {
    (node->prev != nullptr ? node->prev->next : head) = node->next;
    (node->next != nullptr ? node->next->prev : tail) = node->prev;
    MemoryManager::Free(node);
    --count;
  }

  // Frees every node.
  void Clear() {
    for (Node* node = head; node != nullptr;) {
      Node* next = node->next;
      MemoryManager::Free(node);
      node = next;
    }
    head = tail = nullptr;
    count = 0;
  }

  Node* First() const { return head; }
  Node* Last() const { return tail; }
  uint32_t Count() const { return count; }

 private:
  // Field order as other modules expect to find it.
  Node* head = nullptr;
  Node* tail = nullptr;
  uint32_t count = 0;
};
