// Value copy, assignment and release (the string record itself lives in ref_string.cpp).
#include "value/rvalue.h"

#include "value/array.h"
#include "value/gc.h"
#include "value/object.h"

void RValue_CopyRef(RValue* dst, const RValue* src) {
  // The kind is read from 'src' and the old payload of 'dst' is overwritten unseen, so a reference
  // still held there must be released first. Kinds outside these three leave 'dst' untouched.
  switch (src->Kind()) {
    case kKindString:
      dst->pRefString = src->pRefString;
      // The count is what stops RefString_Append from extending a shared text in place: at refs 2
      // it makes a new record instead.
      if (dst->pRefString != nullptr) ++dst->pRefString->refs;
      break;
    case kKindArray:
      dst->pArray = src->pArray;
      if (dst->pArray != nullptr) {
        RefArray_AddRef(dst->pArray);
        RefArray_SetOwner(dst->pArray);
        GCWriteBarrier(ContextStackTop(), dst->pArray);
      }
      break;
    case kKindObject:
      dst->pObj = src->pObj;
      if (dst->pObj != nullptr) GCWriteBarrier(ContextStackTop(), dst->pObj);
      break;
    default:
      break;
  }
}

void RValue_AssignHolding(RValue* dst, const RValue* src) {
  // Without this test, a string cell assigned to itself would be released and nulled before its
  // payload was copied.
  if (dst == src) return;
  if (RValue_IsHoldingKind(dst->kind)) RValue_Release(dst);
  dst->kind = src->kind;
  dst->flags = src->flags;
  if (RValue_IsHoldingKind(src->kind)) {
    RValue_CopyRef(dst, src);
  } else {
    dst->v64 = src->v64;
  }
}

void RValue_Release(RValue* value) {
  switch (value->Kind()) {
    case kKindString:
      if (value->pRefString != nullptr) RefString_Release(value->pRefString);
      // Nulling makes a second release harmless; an array keeps its pointer and would be counted
      // down again.
      value->pRefString = nullptr;
      break;
    case kKindArray:
      if (value->pArray != nullptr) {
        RefArray_DecRef(value->pArray);
        RefArray_SetOwner(value->pArray);
      }
      break;
    case kKindPtr:
      // The owning value deletes its pointee through the virtual destructor; the payload is
      // left for the caller to clear.
      if ((value->flags & kFlagOwnsPointer) != 0 && value->ptr != nullptr) {
        delete static_cast<CInstanceBase*>(value->ptr);
      }
      break;
    // Objects land here, since they carry no count to drop.
    default:
      break;
  }
}

void RValue_Free(RValue* value) {
  // Release must come first, because it needs the kind, flags and payload that the reset wipes.
  RValue_Release(value);
  RValue_SetUndefined(value);
}
