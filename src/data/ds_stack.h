// The script's ds_stack: values last in, first out. Slots 0..count-1 hold the elements (the top
// at count-1); slots from count to the capacity hold nothing, so releasing every slot is safe.
// Storage grows by 16 slots at a time. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "data/ds_handles.h"
#include "value/rvalue.h"

class CDS_Stack {
 public:
  CDS_Stack() = default;
  // Clears (releasing every element) and detaches the proxy.
  virtual ~CDS_Stack();
  CDS_Stack(const CDS_Stack&) = delete;
  CDS_Stack& operator=(const CDS_Stack&) = delete;

  // Copies the value onto the top; false (nothing stored) when the storage cannot grow.
  bool Push(const RValue* value);
  // Moves the top value into 'result' (its old value released); false and 'result' untouched
  // when the stack is empty.
  bool Pop(RValue* result);
  // The top element, or null when empty.
  const RValue* Top() const;
  // Item 'i' from the bottom (0 .. Size() - 1), else null.
  const RValue* At(int32_t i) const { return i >= 0 && i < m_count ? &m_pItems[i] : nullptr; }
  int32_t Size() const { return m_count; }
  bool Empty() const { return m_count == 0; }
  // Releases every element and frees the storage; detaches the proxy.
  void Clear();
  // Becomes a copy of 'source' (same count and capacity); null clears. False (cleared) when
  // the storage cannot be had.
  bool Copy(const CDS_Stack* source);

  int32_t Capacity() const { return m_capacity; }
  DS_GCProxy* Proxy() const { return m_pProxy; }
  // Calls 'visit' on every element, bottom first.
  void VisitValues(DsValueVisitor visit) const;
  std::string WriteToString() const;  // the hexadecimal text form (data/ds_text.h)
  bool ReadFromString(const char* text, bool legacy);  // false: refused, contents kept

 private:
  void ReleaseSlots();
  // Releases what 'slot' holds and stores a copy of 'value' (the proxy as its holder).
  void Store(RValue* slot, const RValue* value);

  int32_t m_count = 0;
  int32_t m_capacity = 0;
  RValue* m_pItems = nullptr;
  DS_GCProxy* m_pProxy = nullptr;
};
