// CDS_List: growth, positional stores, search, clear with nested destroy, copy, sort and
// shuffle of the script's ds_list. Elements move between slots as raw 16-byte values (their
// references and marks move with them); every store goes through the proxy rule.
#include "data/ds_list.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/random.h"
#include "value/value_compare.h"
#include "vm/errors.h"

namespace {

// The largest element count a list may reach: a store past it is refused rather than sized by
// an unchecked script number (1 GiB of slots).
constexpr int64_t kDsListMaxCount = int64_t{1} << 26;

// Sorts 'n' raw values by 'less' with a bottom-up merge sort: whatever 'less' answers (the
// ordering is not total across kinds), every access stays inside the buffers. The merging runs
// on copies and the result is written back only at the end, so a comparison that raises a
// script error leaves the items as they were (never an element twice or lost).
template <class Less>
void MergeSort(RValue* items, int32_t n, Less less) {
  if (n < 2) return;
  std::vector<RValue> first(items, items + n);
  std::vector<RValue> second(static_cast<size_t>(n));
  RValue* from = first.data();
  RValue* to = second.data();
  for (int64_t width = 1; width < n; width *= 2) {
    for (int64_t lo = 0; lo < n; lo += 2 * width) {
      const int64_t mid = std::min<int64_t>(lo + width, n);
      const int64_t hi = std::min<int64_t>(lo + 2 * width, n);
      int64_t i = lo;
      int64_t j = mid;
      int64_t k = lo;
      while (i < mid && j < hi) to[k++] = less(from[j], from[i]) ? from[j++] : from[i++];
      while (i < mid) to[k++] = from[i++];
      while (j < hi) to[k++] = from[j++];
    }
    std::swap(from, to);
  }
  std::memcpy(items, from, sizeof(RValue) * static_cast<size_t>(n));
}

}  // namespace

CDS_List::~CDS_List() {
  Clear();
  MemoryManager::Free(items_);
  items_ = nullptr;
  capacity_ = 0;
  DsProxy_Detach(&proxy);
}

bool CDS_List::Reserve(int64_t newCapacity) {
  if (newCapacity <= capacity_) return true;
  if (newCapacity > kDsListMaxCount + 16) return false;
  void* grown = MemoryManager::ReAlloc(items_, sizeof(RValue) * static_cast<uint64_t>(newCapacity),
                                       __FILE__, __LINE__);
  if (grown == nullptr) return false;
  items_ = static_cast<RValue*>(grown);
  capacity_ = static_cast<int32_t>(newCapacity);
  return true;
}

void CDS_List::EnsureProxy(const RValue* value) {
  DsProxy_Ensure(&proxy, Ds_NeedsProxy(value->kind), kDsKindList, this, DsVisitValuesOf<CDS_List>);
}

void CDS_List::Store(RValue* slot, const RValue* value) { Ds_StoreValue(slot, value, proxy); }

void CDS_List::AddGrowing(const RValue* value) {
  if (count_ >= capacity_) {
    const int64_t growth = capacity_ < 128 ? 16 : capacity_ / 8;
    if (!Reserve(int64_t{capacity_} + growth)) return;
  }
  EnsureProxy(value);
  RValue* slot = &items_[count_];
  RValue_SetUndefined(slot);  // a vacated slot holds a plain number, never a reference
  Store(slot, value);
  ++count_;
}

void CDS_List::Insert(int32_t position, const RValue* value) {
  if (position < 0 || position > count_) return;
  if (count_ >= capacity_ && !Reserve(int64_t{count_} + 16)) return;
  EnsureProxy(value);
  std::memmove(&items_[position + 1], &items_[position],
               sizeof(RValue) * static_cast<size_t>(count_ - position));
  RValue* slot = &items_[position];
  slot->v64 = 0;
  slot->flags = 0;
  slot->kind = kKindUnset;
  ++count_;
  Store(slot, value);
}

void CDS_List::Replace(int32_t position, const RValue* value) {
  if (position < 0 || position >= count_) return;
  EnsureProxy(value);
  Store(&items_[position], value);
}

void CDS_List::SetGrowing(int32_t position, const RValue* value, RValue* out) {
  if (position < 0) {
    ReportError("DS_LIST index is negative (%d)\n", position);
    return;
  }
  if (position >= kDsListMaxCount) {
    ReportError("DS_LIST index is too large (%d)\n", position);
    return;
  }
  const int32_t newCount = position >= count_ ? position + 1 : count_;
  if (newCount >= capacity_ && !Reserve(int64_t{newCount} + 16)) return;
  count_ = newCount;
  EnsureProxy(value);
  RValue* slot = &items_[position];
  if (out != nullptr) RValue_Assign(out, slot);
  Store(slot, value);
}

void CDS_List::Delete(int32_t position) {
  if (position < 0 || position >= count_) return;
  RValue_Free(&items_[position]);
  std::memmove(&items_[position], &items_[position + 1],
               sizeof(RValue) * static_cast<size_t>(count_ - position - 1));
  RValue_SetReal(&items_[count_ - 1], 0.0);
  --count_;
}

int32_t CDS_List::FindIndex(const RValue* value) const {
  for (int32_t i = 0; i < count_; ++i) {
    if (RValue_Compare(&items_[i], value, g_DsPrecision, false) == 0) return i;
  }
  return -1;
}

void CDS_List::Clear() {
  DsMutexHold hold;
  DsDestroyPass pass(&destroyStamp);
  for (int32_t i = 0; i < count_; ++i) {
    RValue* item = &items_[i];
    if (item->kind > kDsMarkThreshold) Ds_DestroyNested(item);
    item->kind &= ~kDsMarkBits;
    RValue_Free(item);
  }
  count_ = 0;
  DsProxy_Detach(&proxy);
}

void CDS_List::Copy(const CDS_List* source) {
  if (source == this) return;
  if (source == nullptr) {
    Clear();
    return;
  }
  // Slots past the source's capacity are released before the array shrinks to it.
  for (int32_t i = source->capacity_; i < capacity_; ++i) RValue_Free(&items_[i]);
  if (source->capacity_ != capacity_) {
    if (source->capacity_ == 0) {
      MemoryManager::Free(items_);
      items_ = nullptr;
      capacity_ = 0;
    } else {
      void* p = MemoryManager::ReAlloc(items_, sizeof(RValue) * static_cast<uint64_t>(source->capacity_),
                                       __FILE__, __LINE__);
      if (p == nullptr) return;
      items_ = static_cast<RValue*>(p);
      capacity_ = source->capacity_;
    }
  }
  count_ = source->count_;
  if (source->proxy != nullptr && proxy == nullptr) {
    DsProxy_Ensure(&proxy, true, kDsKindList, this, DsVisitValuesOf<CDS_List>);
  }
  DsProxyScope scope(proxy);
  for (int32_t i = 0; i < capacity_; ++i) RValue_Assign(&items_[i], &source->items_[i]);
}

void CDS_List::Sort(bool ascending) {
  const int32_t sign = ascending ? 1 : -1;
  MergeSort(items_, count_, [sign](const RValue& a, const RValue& b) {
    return RValue_Compare(&a, &b, g_DsPrecision, false) * sign < 0;
  });
}

void CDS_List::Shuffle() {
  if (count_ == 0) return;
  const int64_t swaps = int64_t{8} * count_;
  for (int64_t i = 1; i <= swaps; ++i) {
    const int32_t p = Random_Int(count_);
    const int32_t q = Random_Int(count_);
    std::swap(items_[p], items_[q]);
  }
}

void CDS_List::VisitValues(DsValueVisitor visit) const {
  for (int32_t i = 0; i < count_; ++i) visit(&items_[i]);
}
