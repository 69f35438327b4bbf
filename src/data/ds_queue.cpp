// The queue container: enqueue at the tail, dequeue at the head with lazy compaction, and the
// copy between queues. Slots outside head..tail-1 hold no reference.
#include "data/ds_queue.h"

#include <cstring>

#include "data/ds_container_store.h"

CDS_Queue::~CDS_Queue() { Clear(); }

void CDS_Queue::ReleaseSlots() {
  for (int32_t i = 0; i < m_capacity; ++i) RValue_Free(&m_pItems[i]);
}

void CDS_Queue::Store(RValue* slot, const RValue* value) {
  DsProxy_Ensure(&m_pProxy, Ds_NeedsProxy(value->kind), kDsKindQueue, this, DsVisitValuesOf<CDS_Queue>);
  DsProxyScope scope(m_pProxy);
  RValue_Assign(slot, value);
}

bool CDS_Queue::Enqueue(const RValue* value) {
  if (!DsGrowValues(&m_pItems, &m_capacity, m_tail)) return false;
  Store(&m_pItems[m_tail], value);
  ++m_tail;
  return true;
}

bool CDS_Queue::Dequeue(RValue* result) {
  if (m_head == m_tail) return false;
  RValue_Assign(result, &m_pItems[m_head]);
  RValue_Free(&m_pItems[m_head]);
  ++m_head;
  if (m_head > kDsValueGrowth && m_head > m_tail / 2) {  // compaction waits for 16 used slots
    // Same holder, so the elements move as they are; their old slots are left empty.
    const int32_t size = m_tail - m_head;
    std::memmove(static_cast<void*>(m_pItems), &m_pItems[m_head], sizeof(RValue) * static_cast<size_t>(size));
    for (int32_t i = size; i < m_tail; ++i) RValue_SetUndefined(&m_pItems[i]);
    m_tail = size;
    m_head = 0;
  }
  return true;
}

const RValue* CDS_Queue::Head() const { return m_head == m_tail ? nullptr : &m_pItems[m_head]; }

const RValue* CDS_Queue::Tail() const { return m_head == m_tail ? nullptr : &m_pItems[m_tail - 1]; }

void CDS_Queue::Clear() {
  ReleaseSlots();
  DsFreeValues(m_pItems);
  m_pItems = nullptr;
  m_head = 0;
  m_tail = 0;
  m_capacity = 0;
  DsProxy_Detach(&m_pProxy);
}

bool CDS_Queue::Copy(const CDS_Queue* source) {
  if (source == this) return true;
  if (source == nullptr || source->m_capacity == 0) {
    Clear();
    return true;
  }
  DsProxy_Ensure(&m_pProxy, source->m_pProxy != nullptr, kDsKindQueue, this, DsVisitValuesOf<CDS_Queue>);
  m_head = 0;
  m_tail = 0;
  if (!DsCopyValues(&m_pItems, &m_capacity, source->m_pItems, source->m_capacity, m_pProxy)) {
    Clear();
    return false;
  }
  m_head = source->m_head;
  m_tail = source->m_tail;
  return true;
}

void CDS_Queue::VisitValues(DsValueVisitor visit) const {
  for (int32_t i = 0; i < m_capacity; ++i) visit(&m_pItems[i]);
}
