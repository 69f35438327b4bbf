// Element reads and stores of a local's, an argument's or a member's array, by index class.
#pragma once

#include "vm/steps/bodies_arithmetic.h"

#include <emmintrin.h>

namespace vm_steps {

// Step forms: the general ones, then one per specialised (left source, right source, operation,
// tail) for add, sub, mul and div with a value result, then one per (left, right) for
// comparisons. Sources by class: 0 a constant, 1 a local, 2 an argument, 3 a value item.
// How an element step reads its index.
inline constexpr int kIndexGeneral = 0;        // through IndexOf

inline constexpr int kIndexValueOnStack = 1;   // a real value item on the stack, truncated

inline constexpr int kIndexValueInLocal = 2;   // a real local, truncated

inline constexpr int kIndexInt32OnStack = 3;   // an int32 item on the stack

inline constexpr int kIndexSaved = 4;          // the index of the element read the store repeats

inline int IndexClassOf(const VMRegStep& s) {
  if (s.right.source == VMRegSource::kSavedIndex) return kIndexSaved;
  if (s.indexFromValue && s.right.type == kTypeVariable) {
    if (s.right.source == VMRegSource::kTemp) return kIndexValueOnStack;
    if (s.right.source == VMRegSource::kLocal) return kIndexValueInLocal;
  }
  if (!s.indexFromValue && s.right.source == VMRegSource::kTemp && s.right.type == kTypeInt32) {
    return kIndexInt32OnStack;
  }
  return kIndexGeneral;
}

// The index of an element step of index class 'kIndex' when it lies in [0, limit), as IndexOf
// gives it; false for any other index (the general access decides). A real index in (-1, limit)
// is exactly one whose truncation lies in [0, limit): its 64-bit truncation is tested with one
// unsigned compare (NaN and reals beyond 2^63 truncate to the minimum, which fails it).
template <int kIndex>
KR_STEP_INLINE bool ElementIndexBelow(const VMRegStep* s, const uint8_t* sp, const RValue* slots,
                                      uint32_t limit, int32_t* index, int32_t saved = 0) {
  if constexpr (kIndex == kIndexSaved) {
    *index = saved;
  } else if constexpr (kIndex == kIndexGeneral) {
    Number n;
    if (!IndexOf(s, sp, slots, &n)) return false;
    *index = n.i;
  } else if constexpr (kIndex == kIndexInt32OnStack) {
    std::memcpy(index, sp + s->right.at, 4);
  } else {
    double d;
    uint32_t flags;
    constexpr VMRegSource kSource =
        kIndex == kIndexValueOnStack ? VMRegSource::kTemp : VMRegSource::kLocal;
    if (!RealOf<kSource>(s->right, sp, slots, &d, &flags)) return false;
    const int64_t whole = _mm_cvttsd_si64(_mm_set_sd(d));
    if (static_cast<uint64_t>(whole) >= limit) return false;
    *index = static_cast<int32_t>(whole);
    return true;
  }
  return static_cast<uint32_t>(*index) < limit;
}

// The cell of the member whose array a member element step reads or writes: self's, other's or
// the global object's own cell for the variable, found through the access instruction's cache;
// null when the general access must decide (no such object or cell, or a built-in instance
// variable, which its getter and setter serve).
KR_STEP_INLINE RValue* MemberHolder(const VMRegStep* s, const VMFrame* frame) {
  QBObjectBase* object = s->holderOwner == kInstGlobal ? g_pGlobalObject
                         : s->holderOwner == kInstSelf ? static_cast<QBObjectBase*>(frame->self)
                                                       : static_cast<QBObjectBase*>(frame->other);
  const uint32_t id = s->memberId;
  if (object == nullptr || VM_IsBuiltinMember(object, id)) return nullptr;
  return VM_CachedOwnCell<true>(object, id, s->cache);
}

// How an element read went.
enum class ElementRead : uint8_t {
  kGeneral,  // the general read must decide; nothing was changed
  kDone,
  kHeld,     // the element holds a string, an array or a struct: nothing was changed, and the
             // element and its array are handed back for the step to copy
};

// The copy of an element that holds a string, an array or a struct to 'to', as the general read
// makes it: a string or an array takes a reference (an array is stamped with the current owner);
// a struct is its 16 bytes, the read naming no holder to the write barrier. False for anything
// else (a property is read through its getter).
KR_STEP_INLINE bool CopyHeldElement(const RValue* element, uint8_t* to) {
  switch (element->Kind()) {
    case kKindString:
      if (element->pRefString != nullptr) ++element->pRefString->refs;
      break;
    case kKindArray:
      if (element->pArray != nullptr) {
        RefArray_AddRef(element->pArray);
        RefArray_SetOwner(element->pArray);
      }
      break;
    case kKindObject:
      if (element->pObj != nullptr && element->pObj->objectKind == kObjectKindProperty) {
        return false;
      }
      break;
    default:
      return false;
  }
  std::memcpy(to, element, 16);
  return true;
}

// An element read: a set element that needs no reference, at an index inside the array, is
// copied as it is; the read clears the index-error record and marks the array's owner as the
// general read does. An element that holds something is handed back to be copied.
template <int kIndex>
KR_STEP_INLINE ElementRead ElementReadFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                           const VMFrame* frame, const RValue** held,
                                           RefDynamicArrayOfRValue** heldIn, int32_t* indexRead) {
  const RValue* holder;
  if (s->left.source == VMRegSource::kLocal) [[likely]] {
    holder = &slots[static_cast<uint32_t>(s->left.at)];
  } else {
    holder = s->holderOwner != 0 ? MemberHolder(s, frame) : VM_ArgumentAt(s->left.i);
    if (holder == nullptr) return ElementRead::kGeneral;
  }
  if (holder->kind != kKindArray || holder->pArray == nullptr) return ElementRead::kGeneral;
  RefDynamicArrayOfRValue* array = holder->pArray;
  int32_t index;
  if (!ElementIndexBelow<kIndex>(s, sp, slots, static_cast<uint32_t>(array->length), &index)) {
    return ElementRead::kGeneral;
  }
  if (indexRead != nullptr) *indexRead = index;
  const RValue* element = &array->items[index];
  if (!IsSetPlainKind(element->kind)) [[unlikely]] {
    // A member's element is copied by the general read, whose holder passes the barrier.
    if ((element->kind & kKindMask) == kKindUnset || VM_IsPlainKind(element->kind) ||
        s->holderOwner != 0) {
      return ElementRead::kGeneral;
    }
    *held = element;
    *heldIn = array;
    return ElementRead::kHeld;
  }
  if (s->tail == VMRegTail::kLocal) {
    RValue* local = &slots[s->destination];
    if (!VM_IsPlainKind(local->kind)) return ElementRead::kGeneral;
    ClearIndexError();
    RefArray_SetOwner(array);
    *local = *element;
    return ElementRead::kDone;
  }
  ClearIndexError();
  RefArray_SetOwner(array);
  std::memcpy(sp + s->resultAt, element, 16);
  return ElementRead::kDone;
}

// An element store: a plain value over a plain element of an array the store may write as it is
// (not immutable, not one copy-on-write would copy first), or appended at its length where the
// block has room, as the general store does. False when the general store must decide.
template <int kIndex>
KR_STEP_INLINE bool ElementStoreFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                     VMFrame* frame, int32_t saved = 0) {
  // A member's array is stored into by the general and the saved index forms only (see
  // ChooseForm).
  const RValue* holder = &slots[static_cast<uint32_t>(s->destination)];
  if constexpr (kIndex == kIndexGeneral || kIndex == kIndexSaved) {
    if (s->holderOwner != 0) {
      holder = MemberHolder(s, frame);
      if (holder == nullptr) return false;
    }
  }
  if (holder->kind != kKindArray || holder->pArray == nullptr) return false;
  RefDynamicArrayOfRValue* array = holder->pArray;
  // Any index up to the length: the one at the length appends.
  const auto length = static_cast<uint32_t>(array->length);
  int32_t index;
  if (!ElementIndexBelow<kIndex>(s, sp, slots, length + 1, &index, saved)) return false;
  // One test for the common array: unshared and mutable; anything else as the general store
  // decides whether it writes it as it is.
  if (array->refs != 1 || array->arrayFlags != 0) [[unlikely]] {
    const bool writable = (array->arrayFlags & kArrayFlagImmutable) == 0 &&
                          !(g_ArrayCopyOnWrite && array->owner != g_CurrentArrayOwner &&
                            array->refs != 1);
    if (!writable) return false;
  }
  RValue value;
  if (!PlainValueOf(s->left, sp, slots, &value)) return false;
  if (static_cast<uint32_t>(index) < length) [[likely]] {
    if (!VM_IsPlainKind(array->items[index].kind)) return false;
  } else if (index >= array->capacity) {
    return false;
  } else {
    array->length = index + 1;
  }
  ClearIndexError();
  RefArray_SetOwner(array);
  std::memcpy(static_cast<void*>(&array->items[index]), &value, 16);
  return true;
}

}  // namespace vm_steps
