// The out-of-line member steps: held owners by holder, held values copied or dropped, and
// built-in instance variables updated through their plain setters.
#include "vm/steps/bodies_members.h"

namespace vm_steps {

[[gnu::noinline]] RValue* RefillMemberEntry(uint32_t* hint, uint32_t memberId,
                                            const CObjectVarMap* map, RValue* none) {
  const auto id = static_cast<int32_t>(memberId);
  const int32_t entry = map->EntryOf(id);
  if (entry < 0) return none;
  *hint = static_cast<uint32_t>(entry);
  return map->FindAtEntry(*hint, id);
}

// A member read step of owner 'kOp' whose member holds a string, an array or a struct (not a
// property, which is read through its getter), run whole: the value is copied as the general
// read copies it (a reference taken, the holder on top of the context stack named to the
// barrier) where the step's tail puts it. The stack pointer after the step, or null where the
// general read must decide (nothing is changed then).
template <int kOp>
uint8_t* HeldMemberRead(const VMRegStep* s, uint8_t* sp, RValue* slots, uint32_t slotCount,
                        VMFrame* frame) {
  const RValue* cell;
  if constexpr (kOp == kVMRegMemberGlobal) {
    cell = GlobalCell(s->memberId);
  } else {
    if (s->right.source == VMRegSource::kLocal &&
        static_cast<uint32_t>(s->right.at) >= slotCount) {
      return nullptr;
    }
    QBObjectBase* object = MemberOwner<kOp>(s->right, sp, slots, frame);
    if (object == nullptr || VM_IsBuiltinMember(object, s->memberId)) return nullptr;
    cell = VM_CachedOwnCell<true>(object, s->memberId, s->cache);
  }
  if (cell == nullptr) return nullptr;
  const uint32_t kind = cell->Kind();
  if (kind != kKindString && kind != kKindArray &&
      (kind != kKindObject ||
       (cell->pObj != nullptr && cell->pObj->objectKind == kObjectKindProperty))) {
    return nullptr;
  }
  uint8_t* at = sp + s->resultAt;
  RValue* local = nullptr;
  if (s->tail == VMRegTail::kLocal) {
    if (static_cast<uint32_t>(s->destination) >= slotCount) return nullptr;
    local = &slots[s->destination];
    if (!LocalTakesHeld(*local, *cell)) return nullptr;
  }
  if (at < frame->stack + kVMStackReserve) return nullptr;
  VM_PushHeldLocal(cell, at + 16);
  if (VM_WordOpcode(s->word) == kOpPush) ClearIndexError();  // pushglobal leaves the record
  if (local == nullptr) return sp + s->exitDelta;
  // The local takes the copy's reference, as the store after the read does.
  if (!VM_StoreLocalInPlace(local, at, frame->locals)) VM_StoreStringLocal(local, at);
  return at + 16;
}

[[gnu::noinline]] bool CopyHeldToLocal(const VMRegStep* s, RValue* slots, VMFrame* frame) {
  const RValue* from = s->right.source == VMRegSource::kLocal    ? &slots[s->right.at]
                       : s->right.source == VMRegSource::kArgument ? VM_ArgumentAt(s->right.i)
                                                                   : nullptr;
  if (from == nullptr) return false;
  RValue* local = &slots[s->destination];
  if (from->kind == kKindString) {
    if (!VM_IsPlainKind(local->kind) && local->kind != kKindString) return false;
    if (local->kind == kKindString && local->pRefString == from->pRefString) {
      // The local holds the value's own record: the reference the push would take, the store
      // lets go of again.
      ClearIndexError();
      std::memcpy(static_cast<void*>(local), from, 16);
      return true;
    }
    if (from->pRefString != nullptr) ++from->pRefString->refs;
    return VM_MoveStringToLocal(local, *from);
  }
  if (!VM_LocalTakesObject(*local, *from)) return false;
  // The push's copy, made where the store takes it from.
  alignas(RValue) uint8_t item[16];
  if (s->op == kCopyOfPushL) {
    VM_PushHeldLocal(from, item + 16);
  } else if (s->right.source == VMRegSource::kLocal) {
    // push.v's general read of a local without index: a counted copy that stamps an array's
    // owner; it names no holder to the barrier (a property object never comes here).
    std::memcpy(item, from, 16);
    if (from->Kind() == kKindArray && from->pArray != nullptr) {
      RefArray_AddRef(from->pArray);
      RefArray_SetOwner(from->pArray);
    }
  } else {
    return false;
  }
  VM_StoreObjectLocal(local, item, frame->locals);
  return true;
}

[[gnu::noinline]] bool MemberStoreObject(const VMRegStep* s, uint8_t* sp, QBObjectBase* object) {
  const VMRegOperand& o = s->right;
  RValue value;
  // A waiting dup's copy would pass the barrier of the dup: it takes the general store.
  if (o.source == VMRegSource::kTemp && o.type == kTypeVariable && !o.copy) {
    std::memcpy(static_cast<void*>(&value), sp + o.at, 16);
  } else if (o.source == VMRegSource::kArgument) {
    const RValue* argument = VM_ArgumentAt(o.i);
    if (argument == nullptr) return false;
    value = *argument;
  } else {
    return false;
  }
  const uint32_t id = s->memberId;
  if (!VM_IsStructValue(value) || VM_IsBuiltinMember(object, id)) return false;
  RValue* cell = VM_CachedOwnCell<false>(object, id, s->cache);
  if (cell == nullptr) cell = VM_MemberCellForStore(object, id, s->cache);
  if (cell == nullptr || !(VM_IsPlainKind(cell->kind) || VM_IsStructValue(*cell))) return false;
  ClearIndexError();  // as the argument's push and the store do
  std::memcpy(static_cast<void*>(cell), &value, 16);
  if (value.pObj != nullptr) GCWriteBarrier(object, value.pObj);
  return true;
}

[[gnu::noinline]] bool DropHeldItem(const uint8_t* at) {
  RValue v = VM_LoadItem(at);
  if ((v.kind & kKindMask) == kKindUnset) return false;
  if ((v.kind & kKindMask) == kKindString) {  // the common case, without the kind's switch
    if (v.pRefString != nullptr) RefString_Release(v.pRefString);
    return true;
  }
  RValue_Release(&v);
  return true;
}

[[gnu::noinline]] bool MoveInstance(CInstance* self, float x, float y) {
  g_VMWorldHooks.setPosition(self, x, y);
  return true;
}

[[gnu::noinline]] int BuiltinUpdate(const VMRegStep* s, const RValue* slots, VMFrame* frame) {
  QBObjectBase* object = UpdatedObject(s, slots, frame);
  const uint32_t id = s->memberId;
  if (object == nullptr) return 0;
  if (object->objectKind != kObjectKindInstance) return -1;  // a struct's own member
  if (!VM_IsBuiltinMember(object, id)) return 0;
  auto* self = static_cast<CInstance*>(object);
  const BuiltinVariableEntry& e = g_BuiltinVariables[id];
  VMAccessCache* caches = frame->buffer->accessCaches;
  VMAccessCache* readCache = &caches[s->access];
  VMAccessCache* storeCache = &caches[s[2].access];
  if (VM_BuiltinAccessMark<false>(self, e.getter, nullptr, readCache) != kCacheBuiltinField ||
      e.setter == nullptr) {
    return 0;
  }
  const int32_t mark = VM_BuiltinAccessMark<false>(self, nullptr, e.setter, storeCache);
  if (!IsPlainSetterMark(mark)) return 0;
  float read;
  std::memcpy(&read, reinterpret_cast<const uint8_t*>(self) + readCache->a, 4);
  double updated;
  uint32_t flags;
  if (!UpdateOfRead(s + 1, slots, read, &updated, &flags)) return 0;
  // Clears as the read does too.
  return StoreByPlainSetter(self, mark, storeCache->a, updated) ? 1 : 0;
}

[[gnu::noinline]] int BuiltinMemberCompareTaken(const VMRegStep* r, const RValue* slots,
                                                const VMFrame* frame) {
  if (r->op == kVMRegMemberGlobal) return -1;
  QBObjectBase* object = UpdatedObject(r, slots, frame);
  if (object == nullptr || !VM_IsBuiltinMember(object, r->memberId)) return -1;
  auto* self = static_cast<CInstance*>(object);
  const BuiltinVariableGetter getter = g_BuiltinVariables[r->memberId].getter;
  if (getter == nullptr ||
      VM_BuiltinAccessMark<false>(self, getter, nullptr, r->cache) != kCacheBuiltinField) {
    return -1;
  }
  float f;
  std::memcpy(&f, reinterpret_cast<const uint8_t*>(self) + r->cache->a, 4);
  switch (r->inner - kFormMemberCompare) {
    case 0: return MemberCompareOf<kFastSources[0]>(r, slots, f);
    case 1: return MemberCompareOf<kFastSources[1]>(r, slots, f);
    default: return MemberCompareOf<kFastSources[2]>(r, slots, f);
  }
}

[[gnu::noinline]] int CompareUndefinedStep(const VMRegStep* s, const uint8_t* sp,
                                          const RValue* slots) {
  const bool undefinedRight = s->right.source == VMRegSource::kUndefined;
  const VMRegOperand& o = undefinedRight ? s->left : s->right;
  RValue v;
  switch (o.source) {
    case VMRegSource::kTemp:
      if (o.type != kTypeVariable) return s->op == kCmpNotEqual ? 1 : 0;
      std::memcpy(static_cast<void*>(&v), sp + o.at, 16);
      break;
    case VMRegSource::kLocal: std::memcpy(static_cast<void*>(&v), &slots[o.at], 16); break;
    case VMRegSource::kArgument: {
      const RValue* a = VM_ArgumentAt(o.i);
      if (a == nullptr) return -1;
      std::memcpy(static_cast<void*>(&v), a, 16);
      break;
    }
    case VMRegSource::kInt32: case VMRegSource::kReal: return s->op == kCmpNotEqual ? 1 : 0;
    default: return -1;
  }
  int truth;
  switch (v.kind) {
    case kKindUndefined: {
      // The push's payload is 0: the other operand's payload orders the two.
      const int32_t payload = v.v32;
      const int sign = payload < 0 ? -1 : payload > 0 ? 1 : 0;
      truth = (s->truthMask >> ((undefinedRight ? sign : -sign) + 1)) & 1;
      break;
    }
    case kKindArray:
      if (s->op != kCmpEqual && s->op != kCmpNotEqual) return -1;
      [[fallthrough]];
    case kKindReal: case kKindBool: case kKindString: case kKindInt32: case kKindRef:
    case kKindInt64: case kKindPtr: case kKindObject:
      truth = s->op == kCmpNotEqual ? 1 : 0;
      break;
    default: return -1;
  }
  if (o.source == VMRegSource::kArgument) ClearIndexError();  // as the argument's push does
  // A struct or method item is the collector's: dropping it releases nothing.
  if (o.source == VMRegSource::kTemp && !o.copy && !VM_IsSetPlainKind(v.kind) &&
      (v.kind & kKindMask) != kKindObject) {
    DropHeldItem(sp + o.at);
  }
  return truth;
}

[[gnu::noinline]] bool BuiltinStoreOfBinary(const VMRegStep* b, const uint8_t* sp,
                                            VMFrame* frame) {
  const VMRegStep* store = b + 1;
  QBObjectBase* object = store->op == kVMRegMemberSelf ? frame->self : frame->other;
  const uint32_t id = store->memberId;
  if (object == nullptr || !VM_IsBuiltinMember(object, id)) return false;
  auto* self = static_cast<CInstance*>(object);
  const BuiltinVariableSetter setter = g_BuiltinVariables[id].setter;
  if (setter == nullptr) return false;
  VMAccessCache* cache = store->cache;
  const int32_t mark = VM_BuiltinAccessMark<false>(self, nullptr, setter, cache);
  if (!IsPlainSetterMark(mark)) return false;
  uint32_t leftKind, rightKind;
  std::memcpy(&leftKind, sp + b->left.at + offsetof(RValue, kind), 4);
  std::memcpy(&rightKind, sp + b->right.at + offsetof(RValue, kind), 4);
  if (leftKind != kKindReal || rightKind != kKindReal) return false;
  double l, r;
  std::memcpy(&l, sp + b->left.at, 8);
  std::memcpy(&r, sp + b->right.at, 8);
  return StoreByPlainSetter(self, mark, cache->a, UpdateArithmetic(b->op, l, r));
}

uint8_t* HeldMemberStep(const VMRegStep* s, uint8_t* sp, VMFrame* frame) {
  if (s->form != kFormMemberRead + s->op && s->form != kFormMemberReadKeep + s->op &&
      s->form != kFormMemberReadLocal && s->form != kFormMemberReadKeepLocal) {
    return nullptr;
  }
  QBObjectBase* locals = frame->locals;
  RValue* slots = locals != nullptr ? locals->slots : nullptr;
  const uint32_t slotCount = slots != nullptr ? locals->SlotCount() : 0;
  switch (s->op) {
    case kVMRegMemberTarget:
      return HeldMemberRead<kVMRegMemberTarget>(s, sp, slots, slotCount, frame);
    case kVMRegMemberSelf:
      return HeldMemberRead<kVMRegMemberSelf>(s, sp, slots, slotCount, frame);
    case kVMRegMemberOther:
      return HeldMemberRead<kVMRegMemberOther>(s, sp, slots, slotCount, frame);
    case kVMRegMemberGlobal:
      return HeldMemberRead<kVMRegMemberGlobal>(s, sp, slots, slotCount, frame);
    default:
      return nullptr;
  }
}

// The struct or instance the held owner 'o' of holder 'kHolder' names (VMRegSource::kHeld): the
// value of self's or other's member found through its read's cache, of the global object's
// dense slot, or of the element inside its bounds of a local's array or of one a member of self,
// other or the global object holds (through the element push's cache), that is an object or names
// one by its id (a property, which its getter reads, is not). 'array' gets the element's array,
// which the element's push would stamp with the current owner. Null where the owner's push must
// run as itself (nothing is changed then).
template <int kHolder>
[[gnu::always_inline]] inline QBObjectBase* HeldObject(const VMRegOperand& o, const RValue* slots,
                                                       VMFrame* frame,
                                                       RefDynamicArrayOfRValue** array) {
  const RValue* cell;
  *array = nullptr;
  if constexpr (kHolder == kVMRegHeldSelf || kHolder == kVMRegHeldOther) {
    QBObjectBase* object = kHolder == kVMRegHeldSelf ? frame->self : frame->other;
    const auto id = static_cast<uint32_t>(o.at);
    if (object == nullptr || VM_IsBuiltinMember(object, id)) return nullptr;
    cell = VM_CachedOwnCell<true>(object, id, &frame->buffer->accessCaches[o.i]);
    if (cell == nullptr) return nullptr;
  } else if constexpr (kHolder == kVMRegHeldGlobal) {
    cell = GlobalCell(static_cast<uint32_t>(o.at));
    if (cell == nullptr) return nullptr;
  } else {
    const RValue* holder;
    if constexpr (kHolder >= kVMRegHeldMemberElement) {
      QBObjectBase* owner = o.holderOwner == kInstGlobal ? g_pGlobalObject
                            : o.holderOwner == kInstSelf ? static_cast<QBObjectBase*>(frame->self)
                                                         : static_cast<QBObjectBase*>(frame->other);
      const auto id = static_cast<uint32_t>(o.at);
      if (owner == nullptr || VM_IsBuiltinMember(owner, id)) return nullptr;
      holder = VM_CachedOwnCell<true>(owner, id, &frame->buffer->accessCaches[o.access]);
      if (holder == nullptr) return nullptr;
    } else {
      holder = &slots[o.at];
    }
    if (holder->kind != kKindArray || holder->pArray == nullptr) return nullptr;
    RefDynamicArrayOfRValue* elements = holder->pArray;
    const auto length = static_cast<uint32_t>(elements->length);
    int32_t index = o.i;
    if constexpr (kHolder == kVMRegHeldElementLocal || kHolder == kVMRegHeldMemberElementLocal) {
      // As conv.v.i truncates a real: one in (-1, length) truncates into the range.
      const RValue& v = slots[o.i];
      if (v.kind != kKindReal || !(v.val > -1.0 && v.val < static_cast<double>(length))) {
        return nullptr;
      }
      index = static_cast<int32_t>(v.val);
    }
    if (static_cast<uint32_t>(index) >= length) return nullptr;
    cell = &elements->items[index];
    *array = elements;
  }
  if (cell->kind == kKindObject) [[likely]] {
    QBObjectBase* object = cell->pObj;
    return object != nullptr && object->objectKind != kObjectKindProperty ? object : nullptr;
  }
  if ((cell->kind & kKindMask) == kKindUnset || cell->Kind() == kKindObject) return nullptr;
  return VMWorld_ObjectOfValue(*cell);
}

// A member read or store of owner kVMRegMemberTarget whose target is a held owner ('right') of
// holder 'kHolder', run as the owner's push and the access would run it, without the owner's
// copy on the stack: the access's fast case as the target's own form has it, on the object
// HeldObject finds. A held update in a whole run updates a real member in its cell with the
// arithmetic after it and goes on as the store after that; elsewhere it is the read. The owner's
// push and the access clear the index-error record; an element's push stamps its array's owner.
template <int kHolder, int kDoes>
[[gnu::noinline]] VMRegHeldNext HeldOwnerStep(const VMRegStep* s, uint8_t* sp, RValue* slots,
                                              VMFrame* frame, bool whole) {
  RefDynamicArrayOfRValue* array;
  QBObjectBase* object = HeldObject<kHolder>(s->right, slots, frame, &array);
  if (object == nullptr) return {sp, nullptr};
  VMAccessCache* cache = s->cache;
  if constexpr (kDoes == kHeldStore) {
    RValue value;
    if (!PlainValueOf(s->left, sp, slots, &value) ||
        VM_CachedMemberWrite<true, false>(object, s->memberId, cache, value) !=
            VMMemberWrite::kDone) {
      return {sp, nullptr};
    }
    if (array != nullptr) RefArray_SetOwner(array);
    return {sp + s->exitDelta, s};
  } else {
    if (kDoes == kHeldUpdate && whole && !VM_IsBuiltinMember(object, s->memberId)) {
      // As a member update (see ChooseMemberUpdate): the store after the arithmetic writes the
      // cell the read finds.
      RValue* cell = VM_CachedOwnCell<true>(object, s->memberId, cache);
      const VMRegStep* b = s + 1;
      double updated;
      uint32_t flags;
      if (cell != nullptr && cell->kind == kKindReal &&
          UpdateOfRead(b, slots, cell->val, &updated, &flags)) {
        cell->val = updated;
        if (b->left.source != VMRegSource::kTemp) cell->flags = flags;
        ClearIndexError();
        if (array != nullptr) RefArray_SetOwner(array);
        return {sp + s->exitDelta + b->exitDelta + b[1].exitDelta, b + 1};
      }
    }
    RValue value;
    if (s->tail == VMRegTail::kLocal) {
      if (!VM_IsPlainKind(slots[s->destination].kind) ||
          !VM_CachedMemberRead<true, false>(object, s->memberId, cache, &value)) {
        return {sp, nullptr};
      }
      slots[s->destination] = value;
    } else {
      if (!VM_CachedMemberRead<true, false, true>(object, s->memberId, cache, &value)) {
        return {sp, nullptr};
      }
      std::memcpy(sp + s->resultAt, &value, 16);
    }
    if (array != nullptr) RefArray_SetOwner(array);
    return {sp + s->exitDelta, s};
  }
}

// The held owner steps by holder (VMRegHolder, from 1) and what they do.
#define KR_HELD_STEPS(H) \
  {HeldOwnerStep<H, kHeldRead>, HeldOwnerStep<H, kHeldStore>, HeldOwnerStep<H, kHeldUpdate>}

constexpr VMRegHeldStep kHeldSteps[7][3] = {
    KR_HELD_STEPS(kVMRegHeldSelf), KR_HELD_STEPS(kVMRegHeldOther), KR_HELD_STEPS(kVMRegHeldGlobal),
    KR_HELD_STEPS(kVMRegHeldElement), KR_HELD_STEPS(kVMRegHeldElementLocal),
    KR_HELD_STEPS(kVMRegHeldMemberElement), KR_HELD_STEPS(kVMRegHeldMemberElementLocal)};

#undef KR_HELD_STEPS

}  // namespace vm_steps
