// The script's ds_priority: (value, priority) pairs, priorities being script values of any kind
// ordered by RValue_Compare with the container precision. Taking the highest or lowest picks
// the lowest position among equal priorities; removing a pair moves the last pair into its
// place. Value and priority storage grow together by 16 slots. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "data/ds_handles.h"
#include "value/rvalue.h"

class CDS_Priority {
 public:
  CDS_Priority() = default;
  // Clears (releasing every pair) and detaches the proxy.
  virtual ~CDS_Priority();
  CDS_Priority(const CDS_Priority&) = delete;
  CDS_Priority& operator=(const CDS_Priority&) = delete;

  // Appends the pair; false (nothing stored) when the storage cannot grow.
  bool Add(const RValue* value, const RValue* priority);
  // New priority for the first pair whose value equals 'value'; nothing when none does.
  void ChangePriority(const RValue* value, const RValue* priority);
  // Removes the first pair whose value equals 'value'; nothing when none does.
  void DeleteValue(const RValue* value);
  // 'result' becomes real 0, then takes the value of the highest / lowest pair, which is
  // removed; an empty queue leaves real 0.
  void DeleteMax(RValue* result);
  void DeleteMin(RValue* result);
  // The value of the highest / lowest pair, or null when empty.
  const RValue* FindMax() const;
  const RValue* FindMin() const;
  // The priority of the first pair whose value equals 'value', or null.
  const RValue* FindPriority(const RValue* value) const;
  int32_t Size() const { return m_count; }
  // Value and priority 'i' in storage order (0 .. Size() - 1), else null.
  const RValue* ValueAt(int32_t i) const { return i >= 0 && i < m_count ? &m_pValues[i] : nullptr; }
  const RValue* PriorityAt(int32_t i) const {
    return i >= 0 && i < m_count ? &m_pPriorities[i] : nullptr;
  }
  bool Empty() const { return m_count == 0; }
  // Releases every slot and frees both arrays; detaches the proxy.
  void Clear();
  // Becomes a copy of 'source'; null clears. False (cleared) when the storage cannot be had.
  bool Copy(const CDS_Priority* source);

  int32_t Capacity() const { return m_valueCapacity; }
  DS_GCProxy* Proxy() const { return m_pProxy; }
  // Calls 'visit' on every value slot, then on every priority slot.
  void VisitValues(DsValueVisitor visit) const;
  std::string WriteToString() const;  // the hexadecimal text form (data/ds_text.h)
  bool ReadFromString(const char* text, bool legacy);  // false: refused, contents kept

 private:
  int32_t Find(const RValue* value) const;
  int32_t Best(bool highest) const;
  void Take(int32_t position, RValue* result);
  void ReleaseSlots();
  void Store(RValue* slot, const RValue* value);

  int32_t m_count = 0;
  int32_t m_valueCapacity = 0;
  RValue* m_pValues = nullptr;
  int32_t m_priorityCapacity = 0;
  RValue* m_pPriorities = nullptr;
  DS_GCProxy* m_pProxy = nullptr;
};
