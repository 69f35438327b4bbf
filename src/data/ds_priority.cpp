// The priority queue container: pairs kept in addition order in two parallel arrays, linear
// searches for the best priority and for equal values, removal by moving the last pair in,
// and the copy between priority queues.
#include "data/ds_priority.h"

#include "data/ds_container_store.h"
#include "value/value_compare.h"

namespace {

// Both arrays grow this many slots past the count when full.
constexpr int32_t kGrowth = 16;

// Resizes '*block' to 'capacity' values (freed for 0); false, block kept, when that fails.
bool Reallocate(RValue** block, int32_t capacity) {
  // Capacity 0 is handled apart because a null block counts as failure below. Copying a source
  // that was cleared therefore ends with a null block and true.
  if (capacity <= 0) {
    DsFreeValues(*block);
    *block = nullptr;
    return true;
  }
  RValue* grown = DsReAllocValues(*block, capacity);
  if (grown == nullptr) return false;
  *block = grown;
  return true;
}

}  // namespace

CDS_Priority::~CDS_Priority() { Clear(); }

void CDS_Priority::Store(RValue* slot, const RValue* value) {
  DsProxy_Ensure(&m_pProxy, Ds_NeedsProxy(value->kind), kDsKindPriority, this, DsVisitValuesOf<CDS_Priority>);
  // The scope is opened after DsProxy_Ensure, so a proxy made for this very value is already the
  // holder when the assignment runs.
  DsProxyScope scope(m_pProxy);
  RValue_Assign(slot, value);
}

bool CDS_Priority::Add(const RValue* value, const RValue* priority) {
  // Each capacity is tested because they can differ. If at count 16 the values grow to 32 but the
  // priorities fail and stay at 16, the next Add comes here again and retries both.
  if (m_count >= m_valueCapacity || m_count >= m_priorityCapacity) {
    // Keeps m_count + kGrowth within int32_t.
    if (m_count > INT32_MAX - kGrowth) return false;
    const int32_t capacity = m_count + kGrowth;
    RValue* values = DsReAllocValues(m_pValues, capacity);
    if (values == nullptr) return false;
    // Kept at once, since the reallocation may have moved the block and the old pointer must not
    // be used even if the priorities then fail to grow.
    m_pValues = values;
    m_valueCapacity = capacity;
    RValue* priorities = DsReAllocValues(m_pPriorities, capacity);
    if (priorities == nullptr) return false;
    m_pPriorities = priorities;
    m_priorityCapacity = capacity;
  }
  Store(&m_pValues[m_count], value);
  Store(&m_pPriorities[m_count], priority);
  // Counted only after both stores, so searches see the pair only when it is complete.
  ++m_count;
  return true;
}

int32_t CDS_Priority::Find(const RValue* value) const {
  for (int32_t i = 0; i < m_count; ++i) {
    if (RValue_Compare(&m_pValues[i], value, g_DsPrecision, false) == 0) return i;
  }
  return -1;
}

int32_t CDS_Priority::Best(bool highest) const {
  if (m_count == 0) return -1;
  int32_t best = 0;
  for (int32_t i = 1; i < m_count; ++i) {
    const int32_t order = RValue_Compare(&m_pPriorities[i], &m_pPriorities[best], g_DsPrecision, false);
    // The comparison is strict, so a tie keeps the earlier position. With priorities 3, 7, 7 and
    // 'highest' set, best goes from 0 to 1 and stays there.
    if (highest ? order > 0 : order < 0) best = i;
  }
  return best;
}

void CDS_Priority::ChangePriority(const RValue* value, const RValue* priority) {
  const int32_t i = Find(value);
  if (i >= 0) Store(&m_pPriorities[i], priority);
}

// Removes the pair at 'position', handing its value to 'result' when given; the last pair
// moves into its place (same holder, so as it is).
void CDS_Priority::Take(int32_t position, RValue* result) {
  // The value must be copied out before its slot is freed on the next line.
  if (result != nullptr) RValue_Assign(result, &m_pValues[position]);
  RValue_Free(&m_pValues[position]);
  RValue_Free(&m_pPriorities[position]);
  const int32_t last = m_count - 1;
  // Taking position 1 of A, B, C, D leaves A, D, C, so storage order, which decides ties, is not
  // addition order after a removal.
  if (position != last) {
    m_pValues[position] = m_pValues[last];
    m_pPriorities[position] = m_pPriorities[last];
    // The reference now belongs to 'position'. Freeing the old slot instead of overwriting it
    // would release that reference a second time.
    RValue_SetUndefined(&m_pValues[last]);
    RValue_SetUndefined(&m_pPriorities[last]);
  }
  m_count = last;
}

void CDS_Priority::DeleteValue(const RValue* value) {
  const int32_t i = Find(value);
  if (i >= 0) Take(i, nullptr);
}

void CDS_Priority::DeleteMax(RValue* result) {
  RValue_Free(result);
  // Set before the search, so an empty queue leaves this 0 as the answer.
  RValue_SetReal(result, 0.0);
  const int32_t best = Best(true);
  if (best >= 0) Take(best, result);
}

void CDS_Priority::DeleteMin(RValue* result) {
  RValue_Free(result);
  RValue_SetReal(result, 0.0);
  const int32_t best = Best(false);
  if (best >= 0) Take(best, result);
}

const RValue* CDS_Priority::FindMax() const {
  const int32_t best = Best(true);
  // Points into the storage itself, so it holds only until the queue next changes. Add may move
  // the block and Take may refill the slot.
  return best < 0 ? nullptr : &m_pValues[best];
}

const RValue* CDS_Priority::FindMin() const {
  const int32_t best = Best(false);
  return best < 0 ? nullptr : &m_pValues[best];
}

const RValue* CDS_Priority::FindPriority(const RValue* value) const {
  const int32_t i = Find(value);
  return i < 0 ? nullptr : &m_pPriorities[i];
}

void CDS_Priority::ReleaseSlots() {
  // Each array is walked to its own capacity, not to m_count. Count and blocks are left for the
  // caller to reset.
  for (int32_t i = 0; i < m_valueCapacity; ++i) RValue_Free(&m_pValues[i]);
  for (int32_t i = 0; i < m_priorityCapacity; ++i) RValue_Free(&m_pPriorities[i]);
}

void CDS_Priority::Clear() {
  ReleaseSlots();
  DsFreeValues(m_pValues);
  DsFreeValues(m_pPriorities);
  m_pValues = nullptr;
  m_pPriorities = nullptr;
  m_valueCapacity = 0;
  m_priorityCapacity = 0;
  m_count = 0;
  DsProxy_Detach(&m_pProxy);
}

bool CDS_Priority::Copy(const CDS_Priority* source) {
  // Without this test, ReleaseSlots below would empty the source before it was read.
  if (source == this) return true;
  if (source == nullptr) {
    Clear();
    return true;
  }
  ReleaseSlots();
  m_count = 0;
  if (!Reallocate(&m_pValues, source->m_valueCapacity) || !Reallocate(&m_pPriorities, source->m_priorityCapacity)) {
    // Every slot was released already; drop both blocks whatever size each has now.
    m_valueCapacity = 0;
    m_priorityCapacity = 0;
    Clear();
    return false;
  }
  m_valueCapacity = source->m_valueCapacity;
  m_priorityCapacity = source->m_priorityCapacity;
  // Gives each slot a sound value first, because RValue_Assign below releases whatever the slot
  // held and a grown block has new slots.
  for (int32_t i = 0; i < m_valueCapacity; ++i) RValue_SetReal(&m_pValues[i], 0.0);
  for (int32_t i = 0; i < m_priorityCapacity; ++i) RValue_SetReal(&m_pPriorities[i], 0.0);
  DsProxy_Ensure(&m_pProxy, source->m_pProxy != nullptr, kDsKindPriority, this, DsVisitValuesOf<CDS_Priority>);
  DsProxyScope scope(m_pProxy);
  for (int32_t i = 0; i < m_valueCapacity; ++i) RValue_Assign(&m_pValues[i], &source->m_pValues[i]);
  for (int32_t i = 0; i < m_priorityCapacity; ++i) RValue_Assign(&m_pPriorities[i], &source->m_pPriorities[i]);
  m_count = source->m_count;
  return true;
}

void CDS_Priority::VisitValues(DsValueVisitor visit) const {
  // Runs to the capacity, so slots past m_count must also hold sound values.
  for (int32_t i = 0; i < m_valueCapacity; ++i) visit(&m_pValues[i]);
  for (int32_t i = 0; i < m_priorityCapacity; ++i) visit(&m_pPriorities[i]);
}
