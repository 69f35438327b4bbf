// Where a step finds the cell of a member or a global: the owner, the member map's entry hint,
// and arithmetic that reads such a cell in place.
#pragma once

#include "vm/steps/bodies_arithmetic.h"

namespace vm_steps {

// The object whose member a member step of owner 'kOp' accesses: self, other, or the struct or
// instance the target operand 'o' holds or names by its id. Null when the general access must
// decide.
template <int kOp>
KR_STEP_INLINE QBObjectBase* MemberOwner(const VMRegOperand& o, const uint8_t* sp,
                                         const RValue* slots, const VMFrame* frame) {
  if constexpr (kOp == kVMRegMemberSelf) return frame->self;
  if constexpr (kOp == kVMRegMemberOther) return frame->other;
  // The operand is read where it lies, but for a stack item.
  const RValue* target;
  RValue item;
  if (o.source == VMRegSource::kLocal) [[likely]] {
    target = &slots[o.at];
  } else if (o.source == VMRegSource::kTemp) {
    // A stack item may lie off a value's alignment: it is read through a copy.
    std::memcpy(static_cast<void*>(&item), sp + o.at, 16);
    target = &item;
  } else if (o.source == VMRegSource::kArgument) {
    target = VM_ArgumentAt(o.i);
    if (target == nullptr) return nullptr;
  } else {
    return nullptr;
  }
  return VMWorld_ObjectOfValue(*target);
}

// What HintedMemberCell answers, for a read, where the general access decides: an unset value,
// which no read's fast case takes, so a hit needs no null test.
inline constexpr RValue kNoOwnCell = {{0.0}, 0, kKindUnset};

// The entry of 'map' holding the step's member, kept as the step's hint: its cell, or 'none'.
[[gnu::noinline]] RValue* RefillMemberEntry(uint32_t* hint, uint32_t memberId,
                                            const CObjectVarMap* map, RValue* none);

// The own map cell of member 'id' of 'object' (an id above kVMBuiltinIdLimit: never a built-in
// variable, never 0, so an entry with that id is live and holds a cell): the entry 'hint' names
// when it still holds the id, else the one found now (kept as the hint). Null, or with
// 'kForRead' kNoOwnCell (never written), where the general access decides: no object, one
// keeping dense slots, or no such cell of its own. 'kRefill' false: a miss answers as no cell
// does, leaving the refill to a general path, so a caller whose fast case makes no call keeps
// no registers for one.
template <bool kForRead, bool kRefill = true>
KR_STEP_INLINE RValue* HintedCell(uint32_t* hint, uint32_t id, const QBObjectBase* object) {
  RValue* none = kForRead ? const_cast<RValue*>(&kNoOwnCell) : nullptr;
  if (object == nullptr || object->slots != nullptr) return none;
  const CObjectVarMap* map = &object->varMap;
  CObjectVarMap::Entry* entry = map->EntryAt(*hint);
  if (entry == nullptr || entry->id != static_cast<int32_t>(id)) [[unlikely]] {
    return kRefill ? RefillMemberEntry(hint, id, map, none) : none;
  }
  return &entry->value;
}

// HintedCell of a step's own hint, spelled out: the run loop's member forms inline it, and
// reading the hint through the step rather than a pointer keeps them cheaper (four instructions
// a pass of the probe's "members").
template <bool kForRead>
KR_STEP_INLINE RValue* HintedMemberCell(const VMRegStep* s, const QBObjectBase* object) {
  RValue* none = kForRead ? const_cast<RValue*>(&kNoOwnCell) : nullptr;
  if (object == nullptr || object->slots != nullptr) return none;
  const CObjectVarMap* map = &object->varMap;
  CObjectVarMap::Entry* entry = map->EntryAt(s->memberEntry);
  if (entry == nullptr || entry->id != static_cast<int32_t>(s->memberId)) [[unlikely]] {
    return RefillMemberEntry(&s->memberEntry, s->memberId, map, none);
  }
  return &entry->value;
}

// ---- Arithmetic reading a global or a member of a local's struct in its cell ----

// The number an operand holds: a global (VMRegSource::kGlobal) or a member of the struct a local
// holds (kMember) read in its cell as its push reads it, 'clears' set where that push clears the
// index-error record; any other source as Fetch reads it. False where the push must decide: an
// unset or non-number value, no such cell, a local holding neither a struct nor an instance's id.
KR_STEP_INLINE bool PlacedFetch(const VMRegOperand& o, const uint8_t* sp, const RValue* slots,
                                bool* clears, Number* n) {
  if (o.source == VMRegSource::kGlobal) {
    const RValue* cell = GlobalCell(static_cast<uint32_t>(o.at));
    *clears |= o.i != 0;
    return cell != nullptr && ValueNumber(cell, n);
  }
  if (o.source == VMRegSource::kMember) {
    const auto id = static_cast<uint32_t>(o.i);
    *clears = true;
    if (slots[o.at].kind == kKindObject) {
      return ValueNumber(HintedCell<true>(&o.hint, id, slots[o.at].pObj), n);
    }
    // An instance the local names by its id: its own cell, as the member read finds it.
    QBObjectBase* object = VMWorld_ObjectOfValue(slots[o.at]);
    if (object == nullptr || VM_IsBuiltinMember(object, id)) return false;
    const RValue* cell = object->slots != nullptr && id < object->SlotCount()
                             ? &object->slots[id]
                             : HintedCell<true>(&o.hint, id, object);
    return ValueNumber(cell, n);
  }
  return Fetch(o, sp, slots, n);
}

}  // namespace vm_steps
