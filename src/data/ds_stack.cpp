// The stack container: push, pop and top over one growable block of values, and the copy
// between stacks. Popped slots are emptied, so only 0..count-1 ever hold a reference.
#include "data/ds_stack.h"

#include "data/ds_container_store.h"

CDS_Stack::~CDS_Stack() { Clear(); }

void CDS_Stack::ReleaseSlots() {
  for (int32_t i = 0; i < m_capacity; ++i) RValue_Free(&m_pItems[i]);
}

void CDS_Stack::Store(RValue* slot, const RValue* value) {
  DsProxy_Ensure(&m_pProxy, Ds_NeedsProxy(value->kind), kDsKindStack, this, DsVisitValuesOf<CDS_Stack>);
  DsProxyScope scope(m_pProxy);
  RValue_Assign(slot, value);
}

bool CDS_Stack::Push(const RValue* value) {
  if (!DsGrowValues(&m_pItems, &m_capacity, m_count)) return false;
  // The slot's address is taken only after growth, which may move the block.
  Store(&m_pItems[m_count], value);
  ++m_count;
  return true;
}

bool CDS_Stack::Pop(RValue* result) {
  if (m_count == 0) return false;
  // Lowered first, so m_count is the index of the top. With 3 elements it becomes 2, and slot 2 is
  // handed out and then emptied.
  --m_count;
  RValue_Assign(result, &m_pItems[m_count]);
  RValue_Free(&m_pItems[m_count]);
  return true;
}

const RValue* CDS_Stack::Top() const { return m_count == 0 ? nullptr : &m_pItems[m_count - 1]; }

void CDS_Stack::Clear() {
  ReleaseSlots();
  DsFreeValues(m_pItems);
  m_pItems = nullptr;
  m_count = 0;
  m_capacity = 0;
  DsProxy_Detach(&m_pProxy);
}

bool CDS_Stack::Copy(const CDS_Stack* source) {
  if (source == this) return true;
  // A source without storage has nothing to copy, and Clear also drops this stack's own block and
  // proxy.
  if (source == nullptr || source->m_capacity == 0) {
    Clear();
    return true;
  }
  DsProxy_Ensure(&m_pProxy, source->m_pProxy != nullptr, kDsKindStack, this, DsVisitValuesOf<CDS_Stack>);
  // While the slots are being replaced the count is 0, so VisitValues reaches none of them. The
  // real count is set only after the copy succeeds.
  m_count = 0;
  if (!DsCopyValues(&m_pItems, &m_capacity, source->m_pItems, source->m_capacity, m_pProxy)) {
    Clear();
    return false;
  }
  m_count = source->m_count;
  return true;
}

void CDS_Stack::VisitValues(DsValueVisitor visit) const {
  // Stopping at the count is enough because Pop empties each slot it gives up.
  for (int32_t i = 0; i < m_count; ++i) visit(&m_pItems[i]);
}
