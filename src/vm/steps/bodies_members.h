// Member reads and stores through the instructions' caches, held owners, copies into locals and
// the updates of a member or a global in place.
#pragma once

#include "vm/steps/step_cells.h"
#include "vm/steps/bodies_elements.h"
#include "vm/steps/bodies_strings.h"

namespace vm_steps {

// Whether a member step reads through HintedMemberCell: a struct member of what a local holds.
inline bool ReadsLocalMember(const VMRegStep& s) {
  return s.op == kVMRegMemberTarget && s.right.source == VMRegSource::kLocal &&
         s.memberId > kVMBuiltinIdLimit;
}

// A member read of owner 'kOp': a plain value where the instruction's cache points (refilled on
// a miss), or a built-in instance variable kept in a float field of the instance (self, other or
// the one a target names), as the cached handler reads it, written where the step's tail puts
// it. False when the general read must decide (nothing is changed then).
template <int kOp>
KR_STEP_INLINE bool MemberReadFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                   VMFrame* frame, RValue** cellRead) {
  if constexpr (kOp == kVMRegMemberGlobal) {
    // Straight from the cell to where the value goes.
    const RValue* cell = GlobalCell(s->memberId);
    if (cell == nullptr || !IsSetPlainKind(cell->kind)) return false;
    const bool cleared = VM_WordOpcode(s->word) == kOpPush;  // pushglobal leaves the record
    if (s->tail == VMRegTail::kLocal) {
      if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
      if (cleared) ClearIndexError();
      slots[s->destination] = *cell;
    } else {
      if (cleared) ClearIndexError();
      std::memcpy(sp + s->resultAt, static_cast<const void*>(cell), 16);
    }
    return true;
  }
  constexpr bool kOfSelf = kOp == kVMRegMemberSelf || kOp == kVMRegMemberOther;
  RValue value;
  if (s->tail == VMRegTail::kStack) [[likely]] {
    // The tail tested once: a struct or method value may go onto the stack.
    QBObjectBase* object = MemberOwner<kOp>(s->right, sp, slots, frame);
    if (object == nullptr) return false;
    VMAccessCache* cache = s->cache;
    const bool read =
        kOfSelf ? VM_CachedMemberRead<true, true>(object, s->memberId, cache, &value, cellRead)
                : VM_CachedMemberRead<true, true, true>(object, s->memberId, cache, &value,
                                                        cellRead);
    if (!read) return false;
    std::memcpy(sp + s->resultAt, &value, 16);
    return true;
  }
  if (!VM_IsPlainKind(slots[s->destination].kind)) return false;
  QBObjectBase* object = MemberOwner<kOp>(s->right, sp, slots, frame);
  if (object == nullptr) return false;
  VMAccessCache* cache = s->cache;
  const bool read =
      kOfSelf ? VM_CachedMemberRead<true, true>(object, s->memberId, cache, &value, cellRead)
              : VM_CachedMemberRead<true, true>(object, s->memberId, cache, &value, cellRead);
  if (!read) return false;
  slots[s->destination] = value;
  return true;
}

// Whether a local holding 'local' takes the held value 'value' in place: a string over a plain
// value or a string, an array or a struct over a plain value, an array or a struct.
inline bool LocalTakesHeld(const RValue& local, const RValue& value) {
  if (value.Kind() == kKindString) {
    return VM_IsPlainKind(local.kind) || local.Kind() == kKindString;
  }
  return VM_LocalTakesObject(local, value);
}

// A copy step's value that holds a string, or an array or a struct read from a local, over a
// local that takes it in place, copied as its push and the local store would leave it: the local
// takes a reference of its own and lets go of what it held. False where the instructions must
// run (nothing is changed then).
[[gnu::noinline]] bool CopyHeldToLocal(const VMRegStep* s, RValue* slots, VMFrame* frame);

// A copy step: a plain value over a local holding a plain value is its 16 bytes, as the push
// and the local store leave it; anything else out of line.
KR_STEP_INLINE bool CopyStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame) {
  RValue* local = &slots[s->destination];
  RValue v;
  if (VM_IsPlainKind(local->kind) && PlainValueOf(s->right, sp, slots, &v)) [[likely]] {
    ClearIndexError();
    std::memcpy(static_cast<void*>(local), &v, 16);
    return true;
  }
  return CopyHeldToLocal(s, slots, frame);
}

// Releases the value item at 'at' as the general pop releases it: false (nothing done) for an
// unset value, whose pop reports an error. Out of line: only items holding something come here.
[[gnu::noinline]] bool DropHeldItem(const uint8_t* at);

// A comparison with undefined (one operand VMRegSource::kUndefined, the payload-0 value the
// push makes), as the instruction compares: undefined against undefined by their payloads,
// anything else (a number item, a real, a string, a struct, ...) unequal to it and neither
// below nor above it. 1 true, 0 false, and a stack item it reads consumed (a string's or an
// array's reference released); -1 with nothing consumed for an unset or malformed value or an
// array ordered against undefined, whose errors are the instruction's.
[[gnu::noinline]] int CompareUndefinedStep(const VMRegStep* s, const uint8_t* sp,
                                          const RValue* slots);

// A member store into 'object' (self or other) of a struct or method value (not a property)
// that a stack item (not a waiting dup's copy) is or a script argument holds: over a cell of the
// object's own holding a plain value or another such value, or a new cell of a plain struct,
// the 16 bytes with the write barrier of 'object', as the general store assigns it (a push of
// an argument reads it with no holder, so it passes no barrier of its own). False when the
// general store must decide (nothing is changed then).
[[gnu::noinline]] bool MemberStoreObject(const VMRegStep* s, uint8_t* sp, QBObjectBase* object);

// A member store of owner 'kOp': a plain value over a plain cell where the cache points (a
// global's cell keeps its flags, as the global store keeps them), or for self and other a struct
// value (MemberStoreObject). False when the general store must decide (nothing is changed then).
template <int kOp>
KR_STEP_INLINE bool MemberStoreFast(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                    VMFrame* frame) {
  constexpr bool kValueFirst = kOp != kVMRegMemberTarget;
  RValue value;
  if (!PlainValueOf(kValueFirst ? s->right : s->left, sp, slots, &value)) {
    if constexpr (kOp == kVMRegMemberSelf || kOp == kVMRegMemberOther) {
      QBObjectBase* object = MemberOwner<kOp>(s->left, sp, slots, frame);
      return object != nullptr && MemberStoreObject(s, sp, object);
    }
    return false;
  }
  if constexpr (kOp == kVMRegMemberGlobal) {
    RValue* cell = GlobalCell(s->memberId);
    if (cell == nullptr || !IsSetPlainKind(cell->kind)) return false;
    ClearIndexError();
    cell->v64 = value.v64;
    cell->kind = value.kind;
    return true;
  } else {
    QBObjectBase* object = MemberOwner<kOp>(kValueFirst ? s->left : s->right, sp, slots, frame);
    if (object == nullptr) return false;
    VMAccessCache* cache = s->cache;
    constexpr bool kOfSelf = kOp == kVMRegMemberSelf || kOp == kVMRegMemberOther;
    return VM_CachedMemberWrite<true, kOfSelf>(object, s->memberId, cache, value) ==
           VMMemberWrite::kDone;
  }
}

// Moves 'self' to x, y as its x and y setters do; true (the built-in update's answer, so that
// it ends in this call).
[[gnu::noinline]] bool MoveInstance(CInstance* self, float x, float y);

// Whether the mark a built-in variable's store found in its cache is one of a setter that only
// stores a float field or moves the instance.
inline bool IsPlainSetterMark(int32_t mark) {
  return mark == kCacheBuiltinField || mark == kCacheBuiltinPositionX ||
         mark == kCacheBuiltinPositionY;
}

// Stores 'value' as the setter of 'mark' (IsPlainSetterMark) does on 'self': in single precision
// into the field at 'offset', or by moving the instance; clears the index-error record as the
// store does. True, so that a built-in step's helper ends in this (a tail call to the move).
[[gnu::always_inline]] inline bool StoreByPlainSetter(CInstance* self, int32_t mark,
                                                      int32_t offset, double value) {
  ClearIndexError();
  const auto f = static_cast<float>(value);
  if (mark == kCacheBuiltinField) {
    std::memcpy(reinterpret_cast<uint8_t*>(self) + offset, &f, 4);
    return true;
  }
  const bool isX = mark == kCacheBuiltinPositionX;
  return MoveInstance(self, isX ? f : self->x, isX ? self->y : f);
}

// The object whose member a member update 's' (see ChooseMemberUpdate) updates: self, other or
// what the target local holds or names by its id; null when that is neither.
KR_STEP_INLINE QBObjectBase* UpdatedObject(const VMRegStep* s, const RValue* slots,
                                           const VMFrame* frame) {
  if (s->op != kVMRegMemberTarget) return s->op == kVMRegMemberSelf ? frame->self : frame->other;
  return VMWorld_ObjectOfValue(slots[s->right.at]);
}

// The own cell of the member a member update 's' (see ChooseMemberUpdate) updates, found through
// the step's hint for a local's struct, else through the read's cache (no refill: a miss is the
// read's own form); null for a built-in instance variable or where there is none. The target of
// a member update, compare or latch bound is a local.
KR_STEP_INLINE RValue* UpdatedMemberCell(const VMRegStep* s, const RValue* slots,
                                         const VMFrame* frame) {
  QBObjectBase* object;
  if (s->op == kVMRegMemberTarget) {
    const RValue& owner = slots[s->right.at];
    if (owner.kind != kKindObject) {
      object = VMWorld_InstanceOfIdValue(owner);
    } else {
      object = owner.pObj;
      if (s->memberId > kVMBuiltinIdLimit) [[likely]] {
        if (RValue* cell = HintedMemberCell<false>(s, object)) return cell;
      }
    }
  } else {
    object = s->op == kVMRegMemberSelf ? frame->self : frame->other;
  }
  if (object == nullptr || VM_IsBuiltinMember(object, s->memberId)) return nullptr;
  return VM_CachedOwnCell<false>(object, s->memberId, s->cache);
}

// The cell whose value a latch's bound read 'r' (see ReadsLatchBound) would push when that is a
// real: the global's dense slot, or the object's own cell (UpdatedMemberCell; self's through
// the read's cache, no refill: a miss is the read's own form). Null when the read must run as its own form (nothing is
// changed then). The index-error record the read would clear is clear already: the latch's
// update cleared it just before.
KR_STEP_INLINE const RValue* LatchBoundCell(const VMRegStep* r, const RValue* slots,
                                            const VMFrame* frame) {
  const RValue* cell;
  if (r->op == kVMRegMemberSelf) {
    // The frequent owner, ahead of UpdatedMemberCell's tests.
    QBObjectBase* object = frame->self;
    if (object == nullptr || VM_IsBuiltinMember(object, r->memberId)) return nullptr;
    cell = VM_CachedOwnCell<false>(object, r->memberId, r->cache);
  } else if (r->op == kVMRegMemberGlobal) {
    cell = GlobalCell(r->memberId);
  } else {
    cell = UpdatedMemberCell(r, slots, frame);
  }
  return cell != nullptr && cell->kind == kKindReal ? cell : nullptr;
}

// The tail of MemberCompareTaken: the comparison after read 'r' of the real 'member' with the
// other operand where it lies.
template <VMRegSource kOther>
KR_STEP_INLINE int MemberCompareOf(const VMRegStep* r, const RValue* slots, double member) {
  const VMRegStep* c = r + 1;
  const bool memberLeft = c->left.source == VMRegSource::kTemp;
  double other;
  uint32_t unusedFlags;
  if (!RealOf<kOther>(memberLeft ? c->right : c->left, nullptr, slots, &other,
                                    &unusedFlags)) {
    return -1;
  }
  const double d = memberLeft ? member - other : other - member;
  if (std::isnan(d)) return -1;
  if (r->op != kVMRegMemberGlobal || VM_WordOpcode(r->word) == kOpPush) ClearIndexError();
  return (c->truthMask >> DifferenceBand(d, g_MathEpsilon)) & 1;
}

// A member compare 'r' (see ChooseMemberCompare): whether the comparison after the read takes
// its branch, the member's real read in its cell (LatchBoundCell) and the other operand where it
// lies; -1 where the read must run as its own form (nothing is changed then), or for a built-in
// instance variable, which BuiltinMemberCompareTaken serves. The read clears the index-error
// record, as a member's read does (a global's: but through pushglobal).
template <VMRegSource kOther>
KR_STEP_INLINE int MemberCompareTaken(const VMRegStep* r, const RValue* slots,
                                      const VMFrame* frame) {
  const RValue* cell = LatchBoundCell(r, slots, frame);
  if (cell == nullptr) return -1;
  return MemberCompareOf<kOther>(r, slots, cell->val);
}

// MemberCompareTaken for a read of a built-in instance variable of self, other or the instance
// a local holds or names, whose getter only reads a float field, read through the read's cache
// (no refill: a miss is the read's own form, which fills it); the other operand's source is
// the form's. -1 for anything else, with nothing changed.
[[gnu::noinline]] int BuiltinMemberCompareTaken(const VMRegStep* r, const RValue* slots,
                                                const VMFrame* frame);

// A member update (see ChooseMemberUpdate) of a built-in instance variable, run as its three
// steps would run it: the read's getter only reads a float field, the store's setter only stores
// a float field or moves the instance, and the arithmetic's other operand is a constant or a real
// local. Then the result is stored in single precision, or the instance moved, as the store's
// setter does: 1. 0 when the steps must run one by one (nothing is changed then): among others
// before the read's and the store's caches hold their accessors' marks, which running the steps
// one by one puts there. The marks checked imply the accessors exist: a cache holds a mark for
// the accessor it names. -1 on an owner that is not an instance (a method's or a with's
// struct), whose member of that name is its own: the member update serves it.
[[gnu::noinline]] int BuiltinUpdate(const VMRegStep* s, const RValue* slots, VMFrame* frame);

// The store 'b' + 1 of the real result of binary step 'b' into a built-in instance variable of
// self or other whose setter only stores a float field or moves the instance, run as the two
// steps would run it: two real items added, subtracted, multiplied or divided, the result
// stored in single precision or the instance moved. False when the steps must run one by one
// (nothing is changed then), among others before the store's cache holds its setter's mark.
[[gnu::noinline]] bool BuiltinStoreOfBinary(const VMRegStep* b, const uint8_t* sp,
                                            VMFrame* frame);

// HeldMemberRead for the step's owner, for a step that is a member read and no more.
uint8_t* HeldMemberStep(const VMRegStep* s, uint8_t* sp, VMFrame* frame);

// What a held owner step does (the function kHeldSteps gives it).
inline constexpr int kHeldRead = 0;

inline constexpr int kHeldStore = 1;

inline constexpr int kHeldUpdate = 2;  // a read marked a held update (see ChooseHeldUpdate)

// The cell the member store 'store' writes (its operands read at the stack pointer 'sp' the
// store starts at), found through the store's cache: null for a built-in instance variable, a
// missing member or an owner that is not an object.
KR_STEP_INLINE RValue* StoredMemberCell(const VMRegStep* store, const uint8_t* sp,
                                        const RValue* slots, VMFrame* frame) {
  QBObjectBase* object;
  switch (store->op) {
    case kVMRegMemberSelf: object = frame->self; break;
    case kVMRegMemberOther: object = frame->other; break;
    case kVMRegMemberTarget:
      object = MemberOwner<kVMRegMemberTarget>(store->right, sp, slots, frame);
      break;
    default:
      object = MemberOwner<kVMRegMemberTarget>(store->left, sp, slots, frame);
      break;
  }
  if (object == nullptr || VM_IsBuiltinMember(object, store->memberId)) return nullptr;
  return VM_CachedOwnCell<true>(object, store->memberId,
                                store->cache);
}

// The arithmetic of an update by item 's' (its stack items at 'sp') done in the variable's
// 'cell': two real items, the variable's value among them still the bytes of its cell, so the
// answer computed from the cell is the binary's. The cell keeps its kind, and takes the flags
// the store would write: the left operand's ('kGlobal': a global's store keeps the cell's).
// False, with nothing changed, for anything else.
template <bool kGlobal>
KR_STEP_INLINE bool UpdateInCell(const VMRegStep* s, const uint8_t* sp, RValue* cell) {
  const uint8_t* other = sp + s->updateOtherAt;
  uint32_t otherKind;
  std::memcpy(&otherKind, other + offsetof(RValue, kind), 4);
  if (kGlobal && s->updateUnchecked) {
    if (cell->kind != kKindReal || otherKind != kKindReal) return false;
  } else {
    const uint8_t* item = sp + (s->updateReadsLeft ? s->left.at : s->right.at);
    uint64_t cellBits[2], itemBits[2];
    std::memcpy(cellBits, static_cast<const void*>(cell), 16);
    std::memcpy(itemBits, item, 16);
    if (cellBits[0] != itemBits[0] || cellBits[1] != itemBits[1] ||
        (cellBits[1] >> 32) != kKindReal || otherKind != kKindReal) {
      return false;
    }
  }
  double y;
  std::memcpy(&y, other, 8);
  const double c = cell->val;
  if (s->op == static_cast<uint8_t>(BinOp::kAdd)) {
    cell->val = c + y;  // either order: the sum is the same
  } else {
    const bool readsLeft = s->updateReadsLeft;
    cell->val = UpdateArithmetic(s->op, readsLeft ? c : y, readsLeft ? y : c);
  }
  if (!kGlobal && !s->updateReadsLeft) {
    std::memcpy(&cell->flags, other + offsetof(RValue, flags), 4);
  }
  return true;
}

// The held owner steps by holder (VMRegHolder, from 1) and what they do.
extern const VMRegHeldStep kHeldSteps[7][3];

}  // namespace vm_steps
