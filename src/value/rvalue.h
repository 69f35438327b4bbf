// Script values: the 16-byte RValue cell every variable, array item, stack slot, argument and
// result is made of, and the three operations through which a value is copied, assigned and
// dropped. The layout is a binary interface shared with native extensions: payload at byte 0,
// flags word at byte 8, kind word at byte 12. Only the low 24 bits of the kind word are the kind;
// every kind test masks the top 8 bits off.
// Invariant: a cell holding a string (1), array (2) or object (6) owns one reference of its
// payload's kind: strings and arrays are counted, objects pass the collector's write barrier.
// Objects and arrays are never freed by a release; the collector frees them.
#pragma once

#include <cstdint>

class CInstanceBase;
class QBObjectBase;
class RefDynamicArrayOfRValue;
struct RefString;

// ---- Kinds (low 24 bits of the kind word) ----
constexpr uint32_t kKindReal = 0;       // "number": IEEE 754 double
constexpr uint32_t kKindString = 1;     // "string": RefString*, may be null
constexpr uint32_t kKindArray = 2;      // "array": RefDynamicArrayOfRValue*
constexpr uint32_t kKindPtr = 3;        // "ptr": raw pointer; owned with kFlagOwnsPointer
constexpr uint32_t kKindVec3 = 4;       // "vec3"
constexpr uint32_t kKindUndefined = 5;  // "undefined": payload 0
constexpr uint32_t kKindObject = 6;     // "struct" or "method": QBObjectBase*
constexpr uint32_t kKindInt32 = 7;      // "int32": bytes 0-3
constexpr uint32_t kKindVec4 = 8;       // "vec4"
constexpr uint32_t kKindVec44 = 9;      // "vec44"
constexpr uint32_t kKindInt64 = 10;     // "int64"
constexpr uint32_t kKindAccessor = 11;  // "accessor": QBObjectBase* (no reference held)
constexpr uint32_t kKindNull = 12;      // "null"
constexpr uint32_t kKindBool = 13;      // "bool": a double, 0.0 false
constexpr uint32_t kKindIterator = 14;  // "iterator"
constexpr uint32_t kKindRef = 15;       // "ref": 32-bit reference number in bytes 0-3
constexpr uint32_t kKindUnset = 0xFFFFFF;  // never assigned, or deleted
constexpr uint32_t kKindMask = 0xFFFFFF;

// Kinds 1, 2 and 6 hold a reference: bit (kind mod 32) of this mask.
constexpr uint32_t kHoldingKindsMask = 0x46;

// ---- Flag bits ----
constexpr uint32_t kFlagEnumerable = 1;    // listed when the object is enumerated or described
constexpr uint32_t kFlagConfigurable = 2;  // may be deleted or redefined
constexpr uint32_t kFlagWritable = 4;      // a data member that may be assigned
constexpr uint32_t kFlagOwnsPointer = 8;   // kind 3: the pointee is deleted on release
constexpr uint32_t kFlagsAllMember = 7;    // enumerable, configurable and writable

struct RValue {
  union {
    double val;
    int32_t v32;
    int64_t v64;
    void* ptr;
    RefString* pRefString;
    RefDynamicArrayOfRValue* pArray;
    QBObjectBase* pObj;
  };
  uint32_t flags;
  uint32_t kind;  // low 24 bits: the kind; the top 8 bits are ignored

  uint32_t Kind() const { return kind & kKindMask; }
};
static_assert(sizeof(RValue) == 16, "RValue is a 16-byte binary interface");

// The reference-counted string record. 'refs' is 1 when made; the text is owned (memory manager).
struct RefString {
  char* text;    // NUL-terminated UTF-8, or null once freed
  int32_t refs;  // values referring to the record
  int32_t size;  // text bytes without the terminator; 0 once freed
};

// True for the holding kinds 1, 2 and 6 (kind word top bits ignored).
inline bool RValue_IsHoldingKind(uint32_t kindWord) {
  return ((1u << ((kindWord & kKindMask) & 31)) & kHoldingKindsMask) != 0;
}

// ---- Copy, assign, release ----

// Sets 'dst's payload from 'src' and takes the reference 'src's kind requires (string count up;
// array count up, owner stamp, write barrier; object write barrier), the holder being the top of
// the context stack. Writes neither kind nor flags and releases nothing.
void RValue_CopyRef(RValue* dst, const RValue* src);
// RValue_Assign where 'dst' or 'src' is of a holding kind.
void RValue_AssignHolding(RValue* dst, const RValue* src);
// The complete copy: releases a holding 'dst', copies kind and flags, then the payload with its
// reference. 'dst' == 'src' is a no-op. Between two values of kinds that hold nothing (numbers,
// bools, undefined: most copies) it is the three words' copy, inline.
inline void RValue_Assign(RValue* dst, const RValue* src) {
  if ((((1u << (dst->kind & 31)) | (1u << (src->kind & 31))) & kHoldingKindsMask) != 0) {
    RValue_AssignHolding(dst, src);
    return;
  }
  dst->v64 = src->v64;
  dst->flags = src->flags;
  dst->kind = src->kind;
}
// Drops the payload's reference; kind and flags stay. Strings: released and the payload nulled.
// Arrays: count down and owner stamp, never freed here. Kind 3 with kFlagOwnsPointer: the pointee
// (a CInstanceBase) is deleted; the payload is left as it was.
void RValue_Release(RValue* value);
// RValue_Release, then payload 0, flags 0, kind undefined: the standard way to empty a cell.
void RValue_Free(RValue* value);

// Sets 'value' to undefined without releasing (for cells that hold nothing).
inline void RValue_SetUndefined(RValue* value) {
  value->v64 = 0;
  value->flags = 0;
  value->kind = kKindUndefined;
}
// An undefined value released when the scope ends, so that a script exception unwinding through
// the scope drops what the value came to hold.
struct ScopedRValue {
  RValue v;
  ScopedRValue() { RValue_SetUndefined(&v); }
  ~ScopedRValue() { RValue_Free(&v); }
  ScopedRValue(const ScopedRValue&) = delete;
  ScopedRValue& operator=(const ScopedRValue&) = delete;
  RValue* operator->() { return &v; }
  RValue* get() { return &v; }
};

// Sets 'value' to the real 'd' without releasing (for cells that hold nothing).
inline void RValue_SetReal(RValue* value, double d) {
  value->val = d;
  value->flags = 0;
  value->kind = kKindReal;
}

// Sets 'value' to the bool 'b' (payload 1.0 or 0.0) without releasing.
inline void RValue_SetBool(RValue* value, bool b) {
  value->val = b ? 1.0 : 0.0;
  value->flags = 0;
  value->kind = kKindBool;
}

// ---- Strings ----

// A new record holding a copy of 'length' bytes of 'text' (null text with length 0 gives "");
// refs 1. Null when memory runs out.
RefString* RefString_Create(const char* text, int32_t length);
// A new record that takes over 'text' (a memory-manager block holding 'length' bytes and a
// terminator); refs 1. Null when memory runs out, and the block is then freed.
RefString* RefString_Adopt(char* text, int32_t length);
// A new record holding the text of 'a' followed by that of 'b' (each up to its terminator; a
// null record counts as ""), copied once; refs 1. Null when memory runs out or the joined text
// would pass the largest string length.
RefString* RefString_Concat(const RefString* a, const RefString* b);
// Count down under the string lock; the last release frees text and record.
void RefString_Release(RefString* string);

// The string lock "MemoryManagerMutex" (separate from the memory manager's own lock), made at
// start-up or on first use.
void MemoryManagerLock();
void MemoryManagerUnlock();
