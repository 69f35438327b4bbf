// The script's ds_queue: values first in, first out. Slots head..tail-1 hold the elements in
// arrival order; dequeued slots are emptied and reused only when the queue compacts, which it
// does once more than half of the used slots, and more than 16, have been consumed. Storage
// grows by 16 slots at a time. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "data/ds_handles.h"
#include "value/rvalue.h"

class CDS_Queue {
 public:
  CDS_Queue() = default;
  // Clears, frees the storage and detaches the proxy.
  virtual ~CDS_Queue();
  CDS_Queue(const CDS_Queue&) = delete;
  CDS_Queue& operator=(const CDS_Queue&) = delete;

  // Copies the value in at the tail; false (nothing stored) when the storage cannot grow.
  bool Enqueue(const RValue* value);
  // Moves the head value into 'result' (its old value released); false and 'result' untouched
  // when the queue is empty.
  bool Dequeue(RValue* result);
  // The first / last element, or null when empty.
  const RValue* Head() const;
  const RValue* Tail() const;
  // Item 'i' of the item array (HeadIndex() .. TailIndex() - 1), else null.
  const RValue* At(int32_t i) const {
    return i >= m_head && i < m_tail ? &m_pItems[i] : nullptr;
  }
  int32_t Size() const { return m_tail - m_head; }
  bool Empty() const { return m_head == m_tail; }
  // Releases every slot, frees the storage; detaches the proxy.
  void Clear();
  // Becomes a copy of 'source' (same head, tail and capacity); null clears. False (cleared)
  // when the storage cannot be had.
  bool Copy(const CDS_Queue* source);

  int32_t HeadIndex() const { return m_head; }
  int32_t TailIndex() const { return m_tail; }
  int32_t Capacity() const { return m_capacity; }
  DS_GCProxy* Proxy() const { return m_pProxy; }
  // Calls 'visit' on every slot 0..capacity-1.
  void VisitValues(DsValueVisitor visit) const;
  std::string WriteToString() const;  // the hexadecimal text form (data/ds_text.h)
  bool ReadFromString(const char* text, bool legacy);  // false: refused, contents kept

 private:
  void ReleaseSlots();
  // Releases what 'slot' holds and stores a copy of 'value' (the proxy as its holder).
  void Store(RValue* slot, const RValue* value);

  int32_t m_tail = 0;
  int32_t m_head = 0;
  int32_t m_capacity = 0;
  RValue* m_pItems = nullptr;
  DS_GCProxy* m_pProxy = nullptr;
};
