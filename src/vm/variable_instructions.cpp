// Variable access instructions and with scopes: push and pop of variables of every instance
// kind, the typed local, global and built-in pushes, the fast local store, the member accesses
// with an inline cache, and pushenv/popenv.
// Every read from the value stack is checked against the running frame's area first, so
// malformed code stops with an error instead of reading the caller's stack. Values taken off
// the stack are released on every path, an error raised half-way included.
#include <algorithm>
#include <cstddef>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/property.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/array_element.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/member_cache.h"
#include "vm/method_binding.h"
#include "vm/number_rules.h"
#include "vm/register_code.h"
#include "vm/vm_buffer.h"
#include "vm/with_record.h"
#include "vm/world_hooks.h"

namespace {

constexpr int32_t kNoIndex = INT32_MIN;

// ---- Stack access ----

uint8_t* StackTop(const VMFrame* frame) { return reinterpret_cast<uint8_t*>(frame->header); }
bool Fits(const uint8_t* p, int64_t bytes, const VMFrame* frame) {
  return p + bytes <= StackTop(frame);
}
void LoadValue(RValue* out, const uint8_t* p) { std::memcpy(out, p, sizeof(RValue)); }
void StoreValue(uint8_t* p, const RValue& v) { std::memcpy(p, &v, sizeof(RValue)); }
int32_t LoadInt32(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}
int64_t LoadWord(const uint8_t* p) {
  int64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
void StoreWord(uint8_t* p, int64_t v) { std::memcpy(p, &v, 8); }
void* LoadPointer(const uint8_t* p) {
  void* v;
  std::memcpy(&v, p, sizeof(v));
  return v;
}
void StorePointer(uint8_t* p, const void* v) { std::memcpy(p, &v, sizeof(v)); }

uint8_t* Underflow(uint8_t* sp, VMFrame* frame) {
  VM_Error(frame, "Interpreter: value stack underflow (offset %d)", VM_CurrentOffset(frame));
  return sp;
}

void SetUnset(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = kKindUnset;
}

// Releases a value taken off the stack when the scope ends, however it ends.
struct ValueGuard {
  RValue* v;
  ~ValueGuard() {
    // Only a string, array, pointer or object has anything to release.
    if (v != nullptr && ((1u << ((v->kind & kKindMask) & 31)) & kReleasingKindsMask) != 0) {
      RValue_Free(v);
    }
  }
  static constexpr uint32_t kReleasingKindsMask = 0x4E;
};

// A popped value leaves the stack: the cell that took its copy takes over an owned pointer, so
// releasing the popped value must not delete the pointee the cell now refers to.
void HandOverOwnedPointer(RValue* value) {
  if (value->Kind() == kKindPtr) value->flags &= ~kFlagOwnsPointer;
}

struct ContextScope {
  explicit ContextScope(QBObjectBase* object) { PushContextStack(object); }
  ~ContextScope() { PopContextStack(1); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

// ---- Decoded variable reference ----

struct VarRef {
  int32_t kind = 0;
  int32_t id = -1;
  int32_t index = kNoIndex;
  bool writeIntent = false;
  bool secondFlag = false;
};

// Reads the reference of a push or pop and pops its index and kind from 'p'. False when the
// stack does not hold them.
bool DecodeRef(uint32_t word, const uint8_t* operand, bool forPop, uint8_t** p,
               const VMFrame* frame, VarRef* ref) {
  ref->kind = VM_WordImmediate(word);
  ref->id = -1;
  ref->index = kNoIndex;
  if ((word & kWordHasOperand) == 0) return true;
  uint32_t r;
  std::memcpy(&r, operand, 4);
  ref->id = static_cast<int32_t>(r & kVarRefIdMask);
  ref->writeIntent = (r & kVarRefWriteIntent) != 0;
  const bool noIndex = (r & kVarRefNoIndex) != 0;
  ref->secondFlag = noIndex && ref->writeIntent;
  if (!noIndex || (!forPop && ref->secondFlag)) {
    if (!Fits(*p, 4, frame)) return false;
    ref->index = LoadInt32(*p);
    *p += 4;
  }
  if ((r & kVarRefKindImmediate) == 0) {
    if (!Fits(*p, 4, frame)) return false;
    ref->kind = LoadInt32(*p);
    *p += 4;
  }
  if ((r & kVarRefKindInstanceId) != 0) ref->kind += kFirstInstanceId;
  return true;
}

// ---- Names for error texts ----

const char* KindName(int32_t kind) {
  switch (kind) {
    case kInstGlobal: return "global";
    case kInstBuiltin: return "builtin";
    case kInstLocal: return "local";
    case kInstLocalOrSelf: return "self";
    case kInstStackTarget: return "stacktop";
    case kInstStackMember: return "stackmember";
    case kInstScopeChain: return "global";
    case kInstLocalsChain: return "local";
    case kInstCaptured: return "captured";
    case kInstUnset: return "unset";
    case kInstArgument: return "argument";
    case kInstStatic: return "static";
    default: return "<unknown_object>";
  }
}

const char* DescribeKind(int32_t kind, VMFrame* frame) {
  if (kind == kInstSelf || kind == kInstOther || kind == kInstAll || kind >= 0) {
    return Script_DescribeObject(kind, frame->self, frame->other, nullptr);
  }
  return KindName(kind);
}

// The name of variable 'id' as the scope of 'kind' numbers it. Locals are numbered per code
// entry and have no name table here.
const char* VarName(int32_t kind, int32_t id) {
  if (kind == kInstGlobal || kind == kInstScopeChain) return VariableGlobalNameBySlot(id);
  if (kind == kInstLocal) return "<local>";
  return VariableNameById(id);
}

// ---- Cells ----

bool IsLive(const RValue* cell) { return cell != nullptr && cell->Kind() != kKindUnset; }

bool IsGlobalBuiltinId(int32_t id) {
  return id >= g_InstanceBuiltinVariableCount && static_cast<uint32_t>(id) <= kVMBuiltinIdLimit &&
         id < g_BuiltinVariableCount;
}

QBObjectBase* AsObject(CInstance* instance) { return instance; }
CInstance* AsInstance(QBObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

// The code's static struct, made on first use and kept alive by the global container.
QBObjectBase* StaticStruct(VMFrame* frame, bool create) {
  CCode* code = frame->code;
  if (code == nullptr) return nullptr;
  return create ? CodeGetMethodObject(code) : code->methodObject;
}

// The argument number an argument-kind id names ('index' consumed for "argument"), or -1.
int32_t ArgumentNumber(int32_t id, int32_t* index) {
  const int32_t argument = BuiltinVariable_ArgumentId();
  const int32_t argument0 = BuiltinVariable_Argument0Id();
  if (argument >= 0 && id == argument) {
    const int32_t n = *index;
    *index = kNoIndex;
    return n == kNoIndex ? 0 : n;
  }
  if (argument0 >= 0 && id >= argument0 && id < argument0 + 16) return id - argument0;
  return -1;
}

// The captured cell of kind -13 (slot in the low byte, level in the next), or null.
RValue* CapturedCell(VMFrame* frame, int32_t id) {
  const int32_t slot = id & 0xFF;
  const int32_t level = (id >> 8) & 0xFF;
  if (level == 0) return (slot < VM_ArgCount && VM_Args != nullptr) ? &VM_Args[slot] : nullptr;
  QBObjectBase* scope = frame->locals;
  for (int32_t i = 0; i < level && scope != nullptr; ++i) scope = scope->ScopeLink();
  RValue* environment = Object_FindOwnCell(scope, 0);
  if (environment == nullptr || environment->Kind() != kKindObject) return nullptr;
  RValue* captured = Object_FindOwnCell(environment->pObj, 1);
  if (captured == nullptr || captured->Kind() != kKindObject) return nullptr;
  return Object_FindOwnCell(captured->pObj, slot);
}

// The first object of the locals scope chain with more than id - 100000 slots whose cell for
// that slot is set, with the cell.
QBObjectBase* LocalsChainHolder(VMFrame* frame, int32_t id, RValue** cell) {
  const int64_t slot = static_cast<int64_t>(id) - kFirstInstanceId;
  if (slot < 0) return nullptr;
  for (QBObjectBase* o = frame->locals; o != nullptr; o = o->ScopeLink()) {
    if (o->slots == nullptr || static_cast<int64_t>(o->SlotCount()) <= slot) continue;
    RValue* c = &o->slots[slot];
    if (IsLive(c)) {
      *cell = c;
      return o;
    }
  }
  return nullptr;
}

bool IsNumberLike(uint32_t kind) {
  return kind == kKindReal || kind == kKindInt32 || kind == kKindInt64 || kind == kKindBool ||
         kind == kKindRef;
}

}  // namespace

QBObjectBase* VMWorld_InstanceOfIdValue(const RValue& value) {
  const uint32_t kind = value.Kind();
  if (!IsNumberLike(kind)) return nullptr;
  const int32_t t = kind == kKindRef ? value.v32 : RValueToInt32(&value);
  if (t < kFirstInstanceId) return nullptr;
  CInstance* instance = VMWorld_FindInstanceById(t);
  if (instance == nullptr || (instance->instanceFlags & kInstanceFlagsSkippedById) != 0) {
    return nullptr;
  }
  return instance;
}

namespace {

// Reads element 'index' of 'cell' held by 'holder' into 'out'.
bool ReadCell(RValue* out, RValue* cell, QBObjectBase* holder, QBObjectBase* self,
              const VarRef& ref) {
  ArrayHolderScope scope(holder);
  return ArrayGetElement(out, cell, self, ref.index, ref.writeIntent, ref.secondFlag);
}

// Reads the member named by 'key' of 'object' (kind -10 on an object).
bool ReadMember(RValue* out, QBObjectBase* object, const RValue* key) {
  RValue name;
  RValue_SetUndefined(&name);
  ValueGuard nameGuard{&name};
  if (JS_ToString(&name, key) != kConvDone || name.Kind() != kKindString ||
      name.pRefString == nullptr) {
    return false;
  }
  SetUnset(out);
  JS_GetProperty(object, out, name.pRefString->text);
  if (out->Kind() == kKindUnset) RValue_SetUndefined(out);
  return true;
}

// ---- push of type 5: reads by kind ----

struct PushState {
  bool ok = false;
  bool noInstance = false;
};

void ReportUnresolved(const char* fmt, const RValue* target, int32_t kind, const VarRef& ref,
                      bool reference) {
  if (g_VMBadRefsIgnore) return;
  char text[512];
  std::snprintf(text, sizeof(text), fmt, RValueKindName(target), VarName(kind, ref.id), ref.id,
                ref.index);
  if (reference) {
    ThrowReferenceError(text);
  } else {
    ReportError("%s", text);
  }
}

// Kind -9: the instance or struct the value at the top of the stack names.
void ReadStackTarget(RValue* result, const RValue* target, VMFrame* frame, const VarRef& ref,
                     PushState* st) {
  const uint32_t kind = target->Kind();
  QBObjectBase* object = nullptr;
  if (kind == kKindObject) {
    object = target->pObj;
  } else if (IsNumberLike(kind)) {
    const int32_t t = kind == kKindRef ? target->v32 : RValueToInt32(target);
    object = VMWorld_FirstObjectOfTarget(t, frame->self, frame->other);
    if (object == nullptr) {
      ReportError("Unable to find instance for object index %d", t);
      return;
    }
  } else if (kind == kKindUndefined || kind == kKindUnset) {
    ReportUnresolved("Variable %s.%s(%d, %d) cannot be resolved.", target, kInstStackTarget, ref,
                     kind == kKindUnset);
    RValue_SetUndefined(result);
    st->ok = true;
    return;
  } else {
    const int32_t t = RValueToInt32(target);
    object = VMWorld_FirstObjectOfTarget(t, frame->self, frame->other);
    if (object == nullptr) {
      ReportError("Unable to get object for index %d\n", t);
      return;
    }
  }
  st->ok = Variable_GetOnObject(object, ref.id, ref.index, result, ref.writeIntent, ref.secondFlag);
}

// Kind -10: member 'key' of the value at the top of the stack.
void ReadStackMember(RValue* result, RValue* target, const RValue* key, VMFrame* frame,
                     const VarRef& ref, PushState* st) {
  const uint32_t kind = target->Kind();
  if (kind == kKindArray) {
    st->ok = ArrayGetElement(result, static_cast<const RValue*>(target), frame->self,
                             RValueToInt32(key), false, false);
    return;
  }
  QBObjectBase* object = nullptr;
  if (kind == kKindObject) {
    object = target->pObj;
  } else if (kind == kKindUndefined || kind == kKindUnset) {
    ReportUnresolved("Variable %s.%s(%d, %d) cannot be resolved.", target, kInstStackMember, ref,
                     kind == kKindUnset);
    RValue_SetUndefined(result);
    st->ok = true;
    return;
  } else {
    const int32_t t = RValueToInt32(target);
    object = VMWorld_FirstObjectOfTarget(t, frame->self, frame->other);
    if (object == nullptr) {
      ReportError("Unable to get object for index %d\n", t);
      return;
    }
  }
  st->ok = object != nullptr && ReadMember(result, object, key);
}

void ReadByKind(RValue* result, VMFrame* frame, const VarRef& ref, PushState* st) {
  const int32_t kind = ref.kind;
  switch (kind) {
    case kInstSelf:
    case kInstOther: {
      QBObjectBase* o = AsObject(kind == kInstSelf ? frame->self : frame->other);
      st->ok = Variable_GetOnObject(o, ref.id, ref.index, result, ref.writeIntent, ref.secondFlag);
      return;
    }
    case kInstNoone:
      st->noInstance = true;
      return;
    case kInstGlobal:
      st->ok = Global_GetVariable(ref.id, ref.index, result, ref.writeIntent, ref.secondFlag);
      return;
    case kInstScopeChain:
      st->ok = ScopeChain_GetVariable(ref.id, ref.index, result);
      return;
    case kInstBuiltin:
      if (GlobalFlag_Get(ref.id) == 1) {
        st->ok = Global_GetVariable(ref.id, ref.index, result, ref.writeIntent, ref.secondFlag);
      } else if (IsGlobalBuiltinId(ref.id)) {
        const BuiltinVariableEntry& e = g_BuiltinVariables[ref.id];
        if (e.getter == nullptr) {
          RValue_SetUndefined(result);
          st->ok = true;
        } else {
          st->ok = e.getter(frame->self, ref.index, result);
        }
      } else {
        st->ok = Variable_GetOnObject(AsObject(frame->self), ref.id, ref.index, result,
                                      ref.writeIntent, ref.secondFlag);
      }
      return;
    case kInstLocal: {
      QBObjectBase* locals = frame->locals;
      if (locals == nullptr || locals->slots == nullptr) return;
      RValue* cell;
      {
        ContextScope context(locals);
        cell = locals->GetSlot(ref.id);
        if (cell != nullptr && ref.writeIntent && cell->Kind() != kKindArray) {
          ArrayPutEmpty(cell, locals);
        }
      }
      if (cell != nullptr) st->ok = ReadCell(result, cell, locals, AsObject(frame->self), ref);
      return;
    }
    case kInstLocalOrSelf: {
      RValue* cell = ref.id >= kFirstInstanceId ? Object_FindOwnCell(frame->locals, ref.id) : nullptr;
      if (IsLive(cell)) {
        st->ok = ReadCell(result, cell, frame->locals, AsObject(frame->self), ref);
      } else {
        st->ok = Variable_GetOnObject(AsObject(frame->self), ref.id, ref.index, result,
                                      ref.writeIntent, ref.secondFlag);
      }
      return;
    }
    case kInstLocalsChain: {
      RValue* cell = nullptr;
      QBObjectBase* holder = LocalsChainHolder(frame, ref.id, &cell);
      if (holder != nullptr) st->ok = ReadCell(result, cell, holder, AsObject(frame->self), ref);
      return;
    }
    case kInstCaptured: {
      RValue* cell = CapturedCell(frame, ref.id);
      if (cell == nullptr) return;
      RValue_SetUndefined(result);
      RValue_Assign(result, cell);
      st->ok = true;
      return;
    }
    case kInstUnset:
      return;
    case kInstArgument: {
      int32_t index = ref.index;
      const int32_t n = ArgumentNumber(ref.id, &index);
      if (n < 0 || n >= VM_ArgCount || VM_Args == nullptr) {
        RValue_SetUndefined(result);
        st->ok = true;
        return;
      }
      st->ok = ArrayGetElement(result, &VM_Args[n], AsObject(frame->self), index, ref.writeIntent,
                               ref.secondFlag);
      return;
    }
    case kInstStatic: {
      QBObjectBase* statics = StaticStruct(frame, false);
      RValue* cell = IsLive(Object_FindOwnCell(statics, ref.id)) ? Object_FindOwnCell(statics, ref.id) : nullptr;
      if (cell != nullptr) {
        st->ok = ReadCell(result, cell, statics, AsObject(frame->self), ref);
      } else if (frame->self != nullptr) {
        st->ok = Variable_GetOnObject(frame->self->prototype, ref.id, ref.index, result,
                                      ref.writeIntent, ref.secondFlag);
      }
      return;
    }
    default:
      if (kind == kInstAll || kind >= 0) {
        st->ok = Variable_GetOnTarget(kind, ref.id, ref.index, result, ref.writeIntent,
                                      ref.secondFlag);
        st->noInstance = g_VariableTargetNotFound;
      }
      return;
  }
}

// Step 4 of push: the errors after the read.
void ReportPushFailure(const RValue* result, const PushState& st, VMFrame* frame,
                       const VarRef& ref) {
  const char* name = VarName(ref.kind, ref.id);
  if (result->Kind() == kKindUnset) {
    VM_Error(frame, "Variable %s.%s(%d, %d) not set before reading it.",
             DescribeKind(ref.kind, frame), name, ref.id, ref.index);
  } else if (g_ArrayIndexError.raised) {
    const ArrayIndexError e = g_ArrayIndexError;
    ArrayIndexError_Clear();
    VM_Error(frame, "Push :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
             e.index, e.length, ref.kind, name, ref.id, ref.index);
  } else if (st.noInstance) {
    const char* objectName = VMWorld_ObjectName(ref.kind);
    VM_Error(frame, "Unable to find any instance for object index '%d' name '%s'", ref.kind,
             objectName != nullptr ? objectName : "(null)");
  } else {
    const int32_t shown =
        (ref.kind == kInstSelf && frame->self != nullptr) ? frame->self->objectIndex : ref.kind;
    VM_Error(frame, "Push :: Execution Error - Variable Get %d.%s(%d, %d)", shown, name, ref.id,
             ref.index);
  }
}

uint8_t* PushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  ContextScope holder(nullptr);
  uint8_t* p = sp;
  VarRef ref;
  if (!DecodeRef(word, operand, false, &p, frame, &ref)) return Underflow(sp, frame);
  ArrayIndexError_Clear();
  RValue result;
  SetUnset(&result);
  ValueGuard resultGuard{&result};
  PushState st;
  uint8_t* out;
  if (ref.kind == kInstStackTarget || ref.kind == kInstStackMember) {
    const int64_t taken = ref.kind == kInstStackMember ? 32 : 16;
    if (!Fits(p, taken, frame)) return Underflow(sp, frame);
    RValue target;
    RValue key;
    LoadValue(&target, p);
    SetUnset(&key);
    if (taken == 32) LoadValue(&key, p + 16);
    ValueGuard targetGuard{&target};
    ValueGuard keyGuard{&key};
    if (ref.kind == kInstStackTarget) {
      ReadStackTarget(&result, &target, frame, ref, &st);
    } else {
      ReadStackMember(&result, &target, &key, frame, ref, &st);
    }
    out = p + taken - 16;
  } else {
    ReadByKind(&result, frame, ref, &st);
    out = p - 16;
  }
  if (result.Kind() == kKindUnset || !st.ok) {
    ReportPushFailure(&result, st, frame, ref);
    RValue_Free(&result);
    RValue_SetUndefined(&result);
  }
  StoreValue(out, result);
  resultGuard.v = nullptr;
  return out;
}

// A member access of self or other with the kind in the word, no index and no write intent:
// its reference, read from the operand alone.
VarRef MemberRef(uint32_t word, const uint8_t* operand) {
  VarRef ref;
  ref.kind = VM_WordImmediate(word);
  uint32_t r;
  std::memcpy(&r, operand, 4);
  ref.id = static_cast<int32_t>(r & kVarRefIdMask);
  return ref;
}

// ---- push.l, push.g, push.b ----

uint8_t* PushCell(uint8_t* sp, const RValue* cell) {
  RValue copy;
  RValue_SetUndefined(&copy);
  RValue_Assign(&copy, cell);
  sp -= 16;
  StoreValue(sp, copy);
  return sp;
}

uint8_t* PushLocal(uint8_t* sp, int32_t id, VMFrame* frame) {
  const RValue* cell = Object_FindOwnCell(frame->locals, id);
  if (!IsLive(cell)) {
    VM_Error(frame, "local variable %s(%d) not set before reading it.", VarName(kInstLocal, id), id);
    return sp;
  }
  return PushCell(sp, cell);
}

uint8_t* PushGlobal(uint8_t* sp, int32_t id, VMFrame* frame) {
  const RValue* cell = Object_FindOwnCell(g_pGlobalObject, id);
  if (!IsLive(cell)) {
    VM_Error(frame, "global variable name '%s' index (%d) not set before reading it.",
             VarName(kInstGlobal, id), id);
    return sp;
  }
  return PushCell(sp, cell);
}

uint8_t* PushBuiltin(uint8_t* sp, int32_t id, VMFrame* frame) {
  if (id < 0 || id >= g_BuiltinVariableCount) {
    VM_Error(frame, "DoPushBuiltin :: variable index is out of range %d max is %d", id,
             g_BuiltinVariableCount);
    return sp;
  }
  RValue value{};
  value.kind = kKindReal;
  ValueGuard guard{&value};
  const BuiltinVariableEntry& e = g_BuiltinVariables[id];
  // Instance variables need an instance: read without one they keep the number 0, but for those
  // that are the same through every instance (async_load and its kind).
  if (e.getter != nullptr && (id >= g_InstanceBuiltinVariableCount || e.instanceFree != 0)) {
    e.getter(nullptr, kNoIndex, &value);
  }
  guard.v = nullptr;
  sp -= 16;
  StoreValue(sp, value);
  return sp;
}

// ---- pop ----

// The value being stored, made from its stack form.
bool MakeStoredValue(int type, const uint8_t* p, bool referenceFirst, RValue* out) {
  out->flags = 0;
  switch (type) {
    case kTypeDouble: std::memcpy(&out->val, p, 8); out->kind = kKindReal; return true;
    case kTypeInt32: out->val = LoadInt32(p); out->kind = kKindReal; return true;
    case kTypeInt64: {
      const int64_t v = LoadWord(p);
      if (referenceFirst) {
        out->v64 = v;
        out->kind = kKindInt64;
      } else {
        out->val = static_cast<double>(v);
        out->kind = kKindReal;
      }
      return true;
    }
    case kTypeBool: out->val = LoadInt32(p) != 0 ? 1.0 : 0.0; out->kind = kKindBool; return true;
    case kTypeString: out->pRefString = static_cast<RefString*>(LoadPointer(p)); out->kind = kKindString; return true;
    case kTypeVariable: LoadValue(out, p); return true;
    case kTypeFloat: {
      float f;
      std::memcpy(&f, p, 4);
      out->val = f;
      out->kind = kKindReal;
      return true;
    }
    default: return false;
  }
}

struct PopResult {
  bool ok = true;
  bool stored = true;     // false when the write had no cell to go to
  bool pushBool = false;  // the delete form pushes a bool
  bool boolValue = false;
};

// Kind -9 store.
bool WriteStackTarget(const RValue* target, const RValue* value, VMFrame* frame, const VarRef& ref) {
  const uint32_t kind = target->Kind();
  if (IsNumberLike(kind)) {
    const int32_t t = kind == kKindRef ? target->v32 : RValueToInt32(target);
    if (t == kInstSelf || t == kInstOther) {
      return Variable_SetOnObject(AsObject(t == kInstSelf ? frame->self : frame->other), ref.id,
                                  ref.index, value);
    }
    return Variable_SetOnTarget(t, ref.id, ref.index, value);
  }
  if (kind == kKindObject) return Variable_SetOnObject(target->pObj, ref.id, ref.index, value);
  ReportUnresolved("Variable %s.%s(%d, %d) cannot be resolved.", target, kInstStackTarget, ref,
                   false);
  return true;
}

// Kind -10 store (and delete).
bool WriteStackMember(RValue* target, const RValue* key, const RValue* value, VMFrame* frame,
                      const VarRef& ref, bool deleteForm, PopResult* pr) {
  const uint32_t kind = target->Kind();
  if (kind == kKindArray && !deleteForm) {
    return ArraySetValue(target, value, AsObject(frame->self), RValueToInt32(key));
  }
  if (kind != kKindObject || target->pObj == nullptr) {
    if (g_VMBadRefsIgnore) return true;
    RValue keyText;
    RValue_SetUndefined(&keyText);
    ValueGuard guard{&keyText};
    JS_ToString(&keyText, key);
    const char* keyName = (keyText.Kind() == kKindString && keyText.pRefString != nullptr)
                              ? keyText.pRefString->text
                              : "";
    ReportError("Variable %s[%s](%d, %d) cannot be resolved.", RValueKindName(target), keyName,
                ref.id, ref.index);
    return true;
  }
  QBObjectBase* object = target->pObj;
  RValue name;
  RValue_SetUndefined(&name);
  ValueGuard guard{&name};
  if (JS_ToString(&name, key) != kConvDone || name.Kind() != kKindString ||
      name.pRefString == nullptr) {
    ReportError("could not convert array-style access key to a string");
    return false;
  }
  if (deleteForm) {
    RValue out;
    RValue_SetUndefined(&out);
    ValueGuard outGuard{&out};
    if (object->HookDelete() != nullptr) object->HookDelete()(object, &out, name.pRefString->text, false);
    pr->pushBool = true;
    pr->boolValue = JS_ToBoolean(&out);
    return true;
  }
  JS_SetProperty(object, value, name.pRefString->text, false);
  return true;
}

// Step 4 and 5 of pop: the store by kind.
void WriteByKind(const RValue* value, RValue* target, const RValue* key, VMFrame* frame,
                 const VarRef& ref, int storedType, PopResult* pr) {
  const bool deleteForm = storedType == kTypeDelete;
  const int32_t kind = ref.kind;
  QBObjectBase* self = AsObject(frame->self);
  switch (kind) {
    case kInstSelf:
    case kInstOther:
      pr->ok = Variable_SetOnObject(kind == kInstSelf ? self : AsObject(frame->other), ref.id,
                                    ref.index, value);
      break;
    case kInstGlobal:
      pr->ok = Global_SetVariable(ref.id, ref.index, value);
      break;
    case kInstScopeChain:
      if (deleteForm) {
        pr->pushBool = true;
        pr->boolValue = ScopeChain_UnsetVariable(ref.id, ref.index);
        return;
      }
      pr->ok = ScopeChain_SetVariable(ref.id, ref.index, value);
      break;
    case kInstBuiltin:
    case kInstLocalOrSelf:
      if (GlobalFlag_Get(ref.id) == 1) {
        pr->ok = Global_SetVariable(ref.id, ref.index, value);
      } else if (kind == kInstBuiltin && IsGlobalBuiltinId(ref.id)) {
        const BuiltinVariableEntry& e = g_BuiltinVariables[ref.id];
        if (!e.settable || e.setter == nullptr) {
          ReportError("unable to set built in variable %s\n", e.name);
          pr->ok = false;
        } else {
          pr->ok = e.setter(frame->self, ref.index, const_cast<RValue*>(value));
        }
      } else {
        pr->ok = Variable_SetOnObject(self, ref.id, ref.index, value);
      }
      break;
    case kInstLocal: {
      QBObjectBase* locals = frame->locals;
      if (deleteForm) {
        const RValue* cell = Object_FindOwnCell(locals, ref.id);
        pr->pushBool = true;
        pr->boolValue = cell != nullptr && cell->Kind() == kKindUndefined;
        return;
      }
      if (locals == nullptr || locals->slots == nullptr) {
        pr->stored = false;
        return;
      }
      ContextScope context(locals);
      ArrayHolderScope holder(locals);
      RValue* cell = locals->GetSlot(ref.id);
      pr->ok = cell != nullptr && ArraySetValue(cell, value, locals, ref.index);
      break;
    }
    case kInstLocalsChain: {
      RValue* cell = nullptr;
      QBObjectBase* holder = LocalsChainHolder(frame, ref.id, &cell);
      if (storedType == kTypeClear) {
        QBObjectBase* locals = frame->locals;
        if (locals == nullptr || ref.id == kFirstInstanceId) return;
        ContextScope context(locals);
        RValue* own = locals->GetSlot(ref.id);
        if (own != nullptr) {
          RValue_Free(own);
        }
        return;
      }
      if (deleteForm) {
        pr->pushBool = true;
        pr->boolValue = false;
        if (holder != nullptr && (cell->flags & kFlagConfigurable) != 0) {
          ContextScope context(holder);
          RValue_Free(cell);
          pr->boolValue = true;
        }
        return;
      }
      if (holder == nullptr) return;
      ContextScope context(holder);
      ArrayHolderScope arrayHolder(holder);
      pr->ok = ArraySetValue(cell, value, holder, ref.index);
      break;
    }
    case kInstCaptured: {
      if (deleteForm) {
        pr->pushBool = true;
        return;
      }
      RValue* cell = CapturedCell(frame, ref.id);
      if (cell == nullptr) {
        VM_Error(frame, "Unable to find any instance for argument scope '%d / %d'",
                 (ref.id >> 8) & 0xFF, ref.id & 0xFF);
        pr->ok = true;
        return;
      }
      RValue_Assign(cell, value);
      break;
    }
    case kInstArgument: {
      int32_t index = ref.index;
      const int32_t n = ArgumentNumber(ref.id, &index);
      // Only the call's own argument area is written: a higher argument number fails.
      if (n < 0 || n >= VM_ArgCount || VM_Args == nullptr) {
        pr->ok = false;
        break;
      }
      pr->ok = ArraySetValue(&VM_Args[n], value, self, index);
      break;
    }
    case kInstStatic: {
      QBObjectBase* statics = StaticStruct(frame, true);
      if (statics == nullptr) {
        pr->ok = false;
        break;
      }
      RValue* cell = Object_FindOwnCell(statics, ref.id);
      if (cell != nullptr) {
        ContextScope context(statics);
        ArrayHolderScope holder(statics);
        pr->ok = ArraySetValue(cell, value, statics, ref.index);
      } else {
        pr->ok = Variable_SetOnObject(statics, ref.id, ref.index, value);
      }
      break;
    }
    case kInstStackTarget:
      if (deleteForm && target->Kind() == kKindUnset) {
        ThrowReferenceError("Cannot find variable to delete");
        return;
      }
      pr->ok = WriteStackTarget(target, value, frame, ref);
      break;
    case kInstStackMember:
      if (deleteForm && target->Kind() == kKindUnset) {
        ThrowReferenceError("Cannot find variable to delete");
        return;
      }
      pr->ok = WriteStackMember(target, key, value, frame, ref, deleteForm, pr);
      return;
    case kInstAll:
    case kInstNoone:
    case kInstUnset:
      VM_Error(frame, "Pop :: Execution Error - Variable references invalid object (%d).%s", kind,
               VarName(kind, ref.id));
      return;
    default:
      if (kind >= 0) {
        pr->ok = Variable_SetOnTarget(kind, ref.id, ref.index, value);
      } else {
        pr->ok = false;
      }
      break;
  }
  if (deleteForm) {
    pr->pushBool = true;
    pr->boolValue = pr->ok;
    pr->ok = true;
  }
}

// pop's rotate form: exchanges stack bytes by the immediate's two signed byte counts.
// The errors of a store that failed.
void ReportPopFailure(VMFrame* frame, const VarRef& ref) {
  const char* name = VarName(ref.kind, ref.id);
  if (g_ArrayIndexError.raised) {
    const ArrayIndexError e = g_ArrayIndexError;
    ArrayIndexError_Clear();
    VM_Error(frame, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
             e.index, e.length, ref.kind, name, ref.id, ref.index);
  } else {
    VM_Error(frame, "Pop :: Execution Error - Variable set failed %s - read only variable?", name);
  }
}

uint8_t* PopRotate(uint32_t word, uint8_t* sp, VMFrame* frame) {
  const int type2 = VM_WordType2(word);
  const int c = (type2 == kTypeDouble || type2 == kTypeInt64 || type2 == kTypeString) ? 8
                : (type2 == kTypeFloat || type2 == kTypeInt32 || type2 == kTypeBool) ? 4
                : type2 == kTypeVariable ? 16 : 0;
  const int n = 4 * static_cast<int8_t>(word & 0xFF);
  const int m = 4 * static_cast<int8_t>((word >> 8) & 0xFF);
  if (n < c || !Fits(sp, 2 * static_cast<int64_t>(n), frame) || !Fits(sp, m, frame)) {
    VM_Error(frame, "Pop :: Execution Error - Instruction malformed");
    return sp;
  }
  uint8_t saved[16];
  std::memcpy(saved, sp, static_cast<size_t>(c));
  std::memmove(sp + n - c, sp + n, static_cast<size_t>(n));
  std::memcpy(sp + n, saved, static_cast<size_t>(c));
  return sp + m;
}

}  // namespace

// ---- Handlers ----

uint8_t* DoPushVariable(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const uint8_t opcode = VM_WordOpcode(word);
  if (opcode == kOpPush || opcode == kOpPushv) return PushVariable(word, sp, operand, frame);
  uint32_t r;
  std::memcpy(&r, operand, 4);
  const int32_t id = static_cast<int32_t>(r & kVarRefIdMask);
  switch (opcode) {
    case kOpPushL: return PushLocal(sp, id, frame);
    case kOpPushG: return PushGlobal(sp, id, frame);
    case kOpPushB: return PushBuiltin(sp, id, frame);
    default: return DoUnsupported(word, sp, operand, frame);
  }
}

uint8_t* DoPop(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  const int form = VM_WordType1(word);
  const int storedType = VM_WordType2(word);
  if (form == kTypeImmediate) return PopRotate(word, sp, frame);
  if (form != kTypeInt32 && form != kTypeVariable) {
    VM_Error(frame, "Pop :: Execution Error - Instruction malformed");
    return sp;
  }
  const bool referenceFirst = form == kTypeVariable;
  const bool noValue = storedType == kTypeDelete || storedType == kTypeClear;
  if (noValue && !referenceFirst) {
    VM_Error(frame, "Pop :: Execution Engine");
    return sp;
  }
  const int valueBytes = noValue ? 0 : VM_StackSizeOfType(storedType);
  RValue value;
  RValue_SetUndefined(&value);
  uint8_t* p = sp;
  if (!referenceFirst) {
    if (!Fits(p, valueBytes, frame)) return Underflow(sp, frame);
    if (!MakeStoredValue(storedType, p, false, &value)) {
      VM_Error(frame, "Pop :: Execution Engine");
      return sp;
    }
    p += valueBytes;
  }
  ValueGuard valueGuard{&value};
  VarRef ref;
  if (!DecodeRef(word, operand, true, &p, frame, &ref)) return Underflow(sp, frame);
  RValue target;
  RValue key;
  SetUnset(&target);
  SetUnset(&key);
  ValueGuard targetGuard{&target};
  ValueGuard keyGuard{&key};
  if (ref.kind == kInstStackTarget || ref.kind == kInstStackMember) {
    const int64_t taken = ref.kind == kInstStackMember ? 32 : 16;
    if (!Fits(p, taken, frame)) return Underflow(sp, frame);
    LoadValue(&target, p);
    if (taken == 32) LoadValue(&key, p + 16);
    p += taken;
  }
  if (referenceFirst && !noValue) {
    if (!Fits(p, valueBytes, frame)) return Underflow(sp, frame);
    if (!MakeStoredValue(storedType, p, true, &value)) {
      VM_Error(frame, "Pop :: Execution Engine");
      return sp;
    }
    p += valueBytes;
  }
  if (ref.writeIntent) value.flags &= ~kFlagConfigurable;
  ArrayIndexError_Clear();
  PopResult pr;
  WriteByKind(&value, &target, &key, frame, ref, storedType, &pr);
  if (pr.ok && pr.stored) HandOverOwnedPointer(&value);
  if (!pr.ok) ReportPopFailure(frame, ref);
  if (pr.pushBool) {
    RValue b{};
    b.val = pr.boolValue ? 1.0 : 0.0;
    b.kind = kKindBool;
    p -= 16;
    StoreValue(p, b);
  }
  return p;
}

uint8_t* DoPushObjectMember(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  // PushVariable's read of kind self or other, without the decoding the word already settles.
  ContextScope holder(nullptr);
  const VarRef ref = MemberRef(word, operand);
  ArrayIndexError_Clear();
  RValue result;
  SetUnset(&result);
  ValueGuard resultGuard{&result};
  PushState st;
  // ReadByKind's read of these two kinds.
  st.ok = Variable_GetOnObject(AsObject(ref.kind == kInstSelf ? frame->self : frame->other),
                               ref.id, ref.index, &result, false, false);
  if (result.Kind() == kKindUnset || !st.ok) {
    ReportPushFailure(&result, st, frame, ref);
    RValue_Free(&result);
    RValue_SetUndefined(&result);
  }
  sp -= 16;
  StoreValue(sp, result);
  resultGuard.v = nullptr;
  return sp;
}

uint8_t* DoPopObjectMember(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  // DoPop's store of a whole value to kind self or other, without the decoding the word
  // already settles.
  if (!Fits(sp, 16, frame)) return Underflow(sp, frame);
  const VarRef ref = MemberRef(word, operand);
  RValue value;
  LoadValue(&value, sp);
  ValueGuard valueGuard{&value};
  ArrayIndexError_Clear();
  QBObjectBase* object = AsObject(ref.kind == kInstSelf ? frame->self : frame->other);
  if (Variable_SetOnObject(object, ref.id, ref.index, &value)) {
    HandOverOwnedPointer(&value);
  } else {
    ReportPopFailure(frame, ref);
  }
  return sp + 16;
}

uint8_t* DoPopLocalFast(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  // Chosen only for an operand whose instance kind is the word's own (local): a kind taken from
  // the stack, or one offset to an instance id, goes through the general pop.
  uint32_t r;
  std::memcpy(&r, operand, 4);
  uint8_t* p = sp;
  int32_t index = kNoIndex;
  if ((r & kVarRefNoIndex) == 0) {
    if (!Fits(p, 4, frame)) return Underflow(sp, frame);
    index = LoadInt32(p);
    p += 4;
  }
  if (!Fits(p, 16, frame)) return Underflow(sp, frame);
  RValue value;
  LoadValue(&value, p);
  ValueGuard guard{&value};
  RValue undefined;
  RValue_SetUndefined(&undefined);
  StoreValue(p, undefined);
  if ((r & kVarRefWriteIntent) != 0) value.flags &= ~kFlagConfigurable;
  QBObjectBase* locals = frame->locals;
  bool ok = true;
  if (locals != nullptr && locals->slots != nullptr) {
    ContextScope context(locals);
    ArrayHolderScope holder(locals);
    ArrayIndexError_Clear();
    RValue* cell = locals->GetSlot(static_cast<int32_t>(r & kVarRefIdMask));
    ok = cell != nullptr && ArraySetValue(cell, &value, locals, index);
    if (ok) HandOverOwnedPointer(&value);
  }
  if (!ok && g_ArrayIndexError.raised) {
    const ArrayIndexError e = g_ArrayIndexError;
    ArrayIndexError_Clear();
    const int32_t id = static_cast<int32_t>(r & kVarRefIdMask);
    VM_Error(frame, "Pop :: Execution Error - Variable Index [%d] out of range [%d] - %d.%s(%d,%d)",
             e.index, e.length, kInstLocal, VarName(kInstLocal, id), id, index);
  }
  return p + 16;
}

// ---- Member access with an inline cache ----
//
// push.v and pop.v.v of self.x and other.x, and push.v, pop.v.v and pop.i.v of stacktop.x (no
// index, no write intent), keep in their instruction's cache where the member was found: the
// entry number of the object's variable map, whose id is checked before use (any object whose
// map has the id in that entry hits), or for a built-in instance variable
// the accessor it resolved (checked against the table's) and the float field that accessor only
// reads or writes. A plain value read or written where the cache points is one check and a copy;
// anything else goes to the general handler of the same instruction.

RValue* VM_RefillMapCache(const CObjectVarMap* map, int32_t id, VMAccessCache* cache) {
  const int32_t entry = map->EntryOf(id);
  if (entry < 0) return nullptr;
  cache->a = entry;
  cache->b = 0;  // no built-in's mark
  return map->FindAtEntry(static_cast<uint32_t>(entry), id);
}

RValue* VM_MemberCellForStore(QBObjectBase* object, uint32_t id, VMAccessCache* cache) {
  const int32_t sid = static_cast<int32_t>(id);
  const int32_t hash = CObjectVarMap::HashOf(sid);
  const CObjectVarMap* map = &object->varMap;
  if (!map->HomeEntryEmptyOfHash(hash)) {
    if (RValue* cell = VM_RefillMapCache(map, sid, cache)) return cell;
  }
  if (object->objectKind != kObjectKindStruct) return nullptr;
  // A property object of the prototype takes the write through its setter (none exists before
  // the first is made).
  if (g_PropertyObjectsMade && object->prototype != nullptr) {
    const RValue* inherited = Object_FindOwnCell(object->prototype, sid);
    if (inherited != nullptr && inherited->Kind() == kKindObject && inherited->pObj != nullptr &&
        inherited->pObj->objectKind == kObjectKindProperty) {
      return nullptr;
    }
  }
  return object->NewCell(sid, hash);  // the hash worked out above
}

int32_t VM_ResolveBuiltinAccess(CInstance* self, BuiltinVariableGetter getter,
                                BuiltinVariableSetter setter, VMAccessCache* cache) {
  int32_t offset = 0;
  const VMDirectAccess direct = g_VMWorldHooks.directField != nullptr
                                    ? g_VMWorldHooks.directField(self, getter, setter, &offset)
                                    : VMDirectAccess::kNone;
  int32_t mark = kCacheBuiltinGeneral;
  if (direct == VMDirectAccess::kField) {
    mark = kCacheBuiltinField;
  } else if (g_VMWorldHooks.setPosition != nullptr && direct == VMDirectAccess::kPositionX) {
    mark = kCacheBuiltinPositionX;
  } else if (g_VMWorldHooks.setPosition != nullptr && direct == VMDirectAccess::kPositionY) {
    mark = kCacheBuiltinPositionY;
  }
  cache->key = setter != nullptr ? reinterpret_cast<uintptr_t>(setter)
                                 : reinterpret_cast<uintptr_t>(getter);
  cache->a = offset;
  cache->b = mark;
  return mark;
}

namespace {

// The running instruction's cache: the run loop and the step chain set nextIndex past an
// instruction before they call its handler, and only the pre-decoder picks these handlers, for
// the buffer the frame runs, whose decoded record holds the caches.
inline VMAccessCache* RunningCache(const VMFrame* frame) {
  return &frame->buffer->accessCaches[frame->nextIndex - 1];
}

inline uint32_t OperandId(const uint8_t* operand) {
  uint32_t r;
  std::memcpy(&r, operand, 4);
  return r & kVarRefIdMask;
}

inline QBObjectBase* MemberObject(uint32_t word, const VMFrame* frame) {
  return AsObject(VM_WordImmediate(word) == kInstSelf ? frame->self : frame->other);
}

// The struct or instance of the object value at 'p', or null; with 'kIds' also the instance an
// instance id there names.
template <bool kIds>
inline QBObjectBase* TargetObject(const uint8_t* p) {
  RValue target;
  LoadValue(&target, p);
  if constexpr (kIds) return VMWorld_ObjectOfValue(target);
  return target.kind == kKindObject ? target.pObj : nullptr;
}

// push.v self.x / other.x: a set plain value of the member, or a built-in variable whose getter
// only reads a float field, is pushed; null when the general read must decide. 'kSlow' fills the
// cache on a miss.
template <bool kSlow>
[[gnu::always_inline]] inline uint8_t* PushSelfMember(uint32_t word, uint8_t* sp,
                                                      const uint8_t* operand, VMFrame* frame) {
  QBObjectBase* object = MemberObject(word, frame);
  RValue value;
  if (object == nullptr ||
      !VM_CachedMemberRead<kSlow, true>(object, OperandId(operand), RunningCache(frame), &value)) {
    return nullptr;
  }
  sp -= 16;
  std::memcpy(sp, &value, 16);
  return sp;
}

[[gnu::noinline]] uint8_t* PushSelfMemberSlow(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                              VMFrame* frame) {
  if (uint8_t* out = PushSelfMember<true>(word, sp, operand, frame)) return out;
  return DoPushObjectMember(word, sp, operand, frame);
}

// The general store's write of the plain value 'value' to a settable built-in variable of
// 'self': its setter, and the error when that fails.
[[gnu::noinline]] uint8_t* CallBuiltinSetter(CInstance* self, uint32_t word, uint8_t* sp,
                                             const uint8_t* operand, VMFrame* frame) {
  RValue value;
  LoadValue(&value, sp);
  ArrayIndexError_Clear();
  const uint32_t id = OperandId(operand);
  if (!g_BuiltinVariables[id].setter(self, kNoIndex, &value)) {
    ReportPopFailure(frame, MemberRef(word, operand));
  }
  return sp + 16;
}

// pop.v.v self.x / other.x: a plain value over a plain cell of the member is stored in place; a
// real into a built-in variable whose setter only stores a float field (or moves the instance)
// is stored there; another plain value into a settable built-in variable goes to its setter.
// Null when the general store must decide.
template <bool kSlow>
[[gnu::always_inline]] inline uint8_t* PopSelfMember(uint32_t word, uint8_t* sp,
                                                     const uint8_t* operand, VMFrame* frame) {
  QBObjectBase* object = MemberObject(word, frame);
  if (object == nullptr || !Fits(sp, 16, frame)) return nullptr;
  RValue value;
  LoadValue(&value, sp);
  if (!VM_IsPlainKind(value.kind)) return nullptr;
  switch (VM_CachedMemberWrite<kSlow, true>(object, OperandId(operand), RunningCache(frame), value)) {
    case VMMemberWrite::kDone: return sp + 16;
    case VMMemberWrite::kSetter:
      return CallBuiltinSetter(static_cast<CInstance*>(object), word, sp, operand, frame);
    case VMMemberWrite::kGeneral: break;
  }
  return nullptr;
}

[[gnu::noinline]] uint8_t* PopSelfMemberSlow(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                             VMFrame* frame) {
  if (uint8_t* out = PopSelfMember<true>(word, sp, operand, frame)) return out;
  return DoPopObjectMember(word, sp, operand, frame);
}

// push.v stacktop.x: the member's set plain value takes the target's place, as does a struct or
// method (not a property, which its getter reads), copied with the write barrier the general
// copy passes (an object value holds no count). False when the general read must decide.
template <bool kSlow>
[[gnu::always_inline]] inline bool PushTargetMember(uint8_t* sp, const uint8_t* operand,
                                                    VMFrame* frame) {
  VMAccessCache* cache = RunningCache(frame);
  if (!Fits(sp, 16, frame)) return false;
  QBObjectBase* object = TargetObject<kSlow>(sp);
  const uint32_t id = OperandId(operand);
  if (object == nullptr) return false;
  RValue value;
  if (!VM_CachedMemberRead<kSlow, false, kSlow>(object, id, cache, &value)) return false;
  std::memcpy(sp, &value, 16);
  return true;
}

[[gnu::noinline]] uint8_t* PushTargetMemberSlow(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                                VMFrame* frame) {
  if (PushTargetMember<true>(sp, operand, frame)) return sp;
  return DoPushVariable(word, sp, operand, frame);
}

// pop of stacktop.x with the target at 'target' and the value at 'value': a plain value over a
// plain cell the object has is stored in place. False when the general store must decide.
template <bool kSlow>
[[gnu::always_inline]] inline bool PopTargetMember(const uint8_t* target, const uint8_t* value,
                                                   const uint8_t* operand, VMFrame* frame) {
  QBObjectBase* object = TargetObject<kSlow>(target);
  if (object == nullptr) return false;
  RValue v;
  LoadValue(&v, value);
  return VM_IsPlainKind(v.kind) &&
         VM_CachedMemberWrite<kSlow, false>(object, OperandId(operand), RunningCache(frame), v) ==
             VMMemberWrite::kDone;
}

// The store with the target at 'sp' + 'targetAt' and the value at 'sp' + 'valueAt'.
[[gnu::noinline]] uint8_t* PopTargetMemberSlow(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                               VMFrame* frame, int32_t targetAt, int32_t valueAt) {
  if (Fits(sp, 32, frame) && PopTargetMember<true>(sp + targetAt, sp + valueAt, operand, frame)) {
    return sp + 32;
  }
  return DoPop(word, sp, operand, frame);
}

}  // namespace

uint8_t* DoPushSelfMemberCached(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame) {
  if (uint8_t* out = PushSelfMember<false>(word, sp, operand, frame)) [[likely]] return out;
  return PushSelfMemberSlow(word, sp, operand, frame);
}

uint8_t* DoPopSelfMemberCached(uint32_t word, uint8_t* sp, const uint8_t* operand,
                               VMFrame* frame) {
  if (uint8_t* out = PopSelfMember<false>(word, sp, operand, frame)) [[likely]] return out;
  return PopSelfMemberSlow(word, sp, operand, frame);
}

uint8_t* DoPushStackTargetCached(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                 VMFrame* frame) {
  if (PushTargetMember<false>(sp, operand, frame)) [[likely]] return sp;
  return PushTargetMemberSlow(word, sp, operand, frame);
}

uint8_t* DoPopStackTargetCached(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                VMFrame* frame) {
  // The target lies above the value stored.
  if (Fits(sp, 32, frame) && PopTargetMember<false>(sp, sp + 16, operand, frame)) [[likely]] {
    return sp + 32;
  }
  return PopTargetMemberSlow(word, sp, operand, frame, 0, 16);
}

uint8_t* DoPopStackTargetValueFirstCached(uint32_t word, uint8_t* sp, const uint8_t* operand,
                                          VMFrame* frame) {
  // The value lies above the target.
  if (Fits(sp, 32, frame) && PopTargetMember<false>(sp + 16, sp, operand, frame)) [[likely]] {
    return sp + 32;
  }
  return PopTargetMemberSlow(word, sp, operand, frame, 16, 0);
}

// ---- with ----

namespace {

// Targets of the with being set up; reused, so a with allocates only for its own array.
std::vector<QBObjectBase*>& WithTargets() {
  static std::vector<QBObjectBase*> targets;
  return targets;
}

// Pushes the one-target record 0, other, self below 'sp' (self and other as they are).
uint8_t* PushInlineRecord(uint8_t* sp, VMFrame* frame) {
  return VM_PushWithRecord(sp, frame->self, frame->other);
}

void JumpTo(uint32_t word, VMFrame* frame) {
  VM_SetPosition(frame, VM_CurrentOffset(frame) + 4 * VM_WordBranchOffset(word));
}

// The skip path: an empty record; the handler jumps to the closing popenv, which drops it (a
// step goes there itself).
template <bool kStep>
uint8_t* SkipBody(uint32_t word, uint8_t* sp, VMFrame* frame, bool* skips) {
  sp = PushInlineRecord(sp, frame);
  if constexpr (kStep) {
    *skips = true;
  } else {
    JumpTo(word, frame);
  }
  return sp;
}

// Adds a walked object to the with statement's targets; one from the pending lists only once.
void AddTarget(QBObjectBase* object, bool fromPendingList, void* context) {
  auto& targets = *static_cast<std::vector<QBObjectBase*>*>(context);
  if (fromPendingList && std::find(targets.begin(), targets.end(), object) != targets.end()) {
    return;
  }
  targets.push_back(object);
}

// The instance 'id' names as a with's target: null where there is none or walks skip it.
CInstance* WithInstanceOfId(int32_t id) {
  CInstance* instance = VMWorld_FindInstanceById(id);
  return instance != nullptr && (instance->instanceFlags & kInstanceFlagsSkipped) == 0 ? instance
                                                                                        : nullptr;
}

// Self and other back from the end of a with's record at 'p'; the stack pointer past it.
uint8_t* RestoreScope(uint8_t* p, VMFrame* frame) { return VM_RestoreWithRecord(p, frame); }

// Enters 'target' as a with's only target: the one-target record below 'sp', other the old self.
[[gnu::always_inline]] inline uint8_t* EnterOne(uint8_t* sp, VMFrame* frame,
                                                QBObjectBase* target) {
  return VM_EnterOneTarget(sp, frame, AsInstance(target));
}

// Enters two to kVMWithStackTargets targets: the one-target record below 'sp' with those still
// to run above it, the next on top. Two run in walk order; more run last first, as the heap
// array's form (EnterManyTargets) runs them.
uint8_t* EnterStackTargets(uint8_t* sp, VMFrame* frame, QBObjectBase* const* targets, size_t n) {
  sp = PushInlineRecord(sp, frame);
  QBObjectBase* first = targets[0];
  if (n == 2) {
    sp -= 8;
    StorePointer(sp, targets[1]);
  } else {
    for (size_t i = 0; i + 1 < n; ++i) {
      sp -= 8;
      StorePointer(sp, targets[i]);
    }
    first = targets[n - 1];
  }
  frame->other = frame->self;
  frame->self = AsInstance(first);
  return sp;
}

// Enters three or more targets: the record -1, cursor, array, other, self, the array holding 0,
// then every target but the last; the cursor starts past the end and the last target runs
// first. The closing popenv frees the array.
template <bool kStep>
[[gnu::noinline]] uint8_t* EnterManyTargets(uint8_t* sp, VMFrame* frame,
                                            QBObjectBase* const* targets, size_t n) {
  auto* array = static_cast<QBObjectBase**>(
      MemoryManager::Alloc(n * sizeof(QBObjectBase*), __FILE__, __LINE__, false));
  if (array == nullptr) {
    if constexpr (kStep) return nullptr;
    VM_Error(frame, "Interpreter: no memory for a with statement over %d instances",
             static_cast<int32_t>(n));
    return sp;
  }
  array[0] = nullptr;
  for (size_t i = 0; i + 1 < n; ++i) array[i + 1] = targets[i];
  CInstance* const savedSelf = frame->self;
  sp -= 40;
  StoreWord(sp, -1);
  StorePointer(sp + 8, array + n);
  StorePointer(sp + 16, array);
  StorePointer(sp + 24, frame->other);
  StorePointer(sp + 32, savedSelf);
  frame->other = savedSelf;
  frame->self = AsInstance(targets[n - 1]);
  return sp;
}

// Enters the 'n' targets at 'targets' (none: the body is skipped); up to kVMWithStackTargets
// wait their turn on the value stack, more in a heap array.
template <bool kStep>
[[gnu::always_inline]] inline uint8_t* EnterTargets(uint32_t word, uint8_t* sp, VMFrame* frame,
                                                    QBObjectBase* const* targets, size_t n,
                                                    bool* skips) {
  if (n == 1) [[likely]] return EnterOne(sp, frame, targets[0]);
  if (n == 0) return SkipBody<kStep>(word, sp, frame, skips);
  if (n <= kVMWithStackTargets) return EnterStackTargets(sp, frame, targets, n);
  return EnterManyTargets<kStep>(sp, frame, targets, n);
}

// Enters 'target' (null: none, the body is skipped).
template <bool kStep>
uint8_t* EnterTarget(uint32_t word, uint8_t* sp, VMFrame* frame, QBObjectBase* target,
                     bool* skips) {
  return target != nullptr ? EnterOne(sp, frame, target) : SkipBody<kStep>(word, sp, frame, skips);
}

// Enters what the world's general walk of 'kind' (all, or an object index) gives.
template <bool kStep>
[[gnu::noinline]] uint8_t* EnterWalkedAll(uint32_t word, uint8_t* sp, VMFrame* frame,
                                          int32_t kind, bool* skips) {
  std::vector<QBObjectBase*>& targets = WithTargets();
  targets.clear();
  VMWorld_WalkTarget(kind, frame->self, frame->other, &AddTarget, &targets);
  sp = EnterTargets<kStep>(word, sp, frame, targets.data(), targets.size(), skips);
  targets.clear();
  return sp;
}

// Enters what the walk of 'kind' (all, or an object index) gives, taken before the body runs:
// instances made, destroyed or deactivated by the body change nothing of it. A walk that is
// only an object's instance list and holds no more than the value stack keeps comes in a
// buffer here; any other is collected through the world's general walk.
template <bool kStep>
uint8_t* EnterWalked(uint32_t word, uint8_t* sp, VMFrame* frame, int32_t kind, bool* skips) {
  if (kind != kInstAll) {
    QBObjectBase* few[kVMWithStackTargets];
    const int32_t n = VMWorld_CollectObjectTargets(kind, few, kVMWithStackTargets);
    if (n >= 0) return EnterTargets<kStep>(word, sp, frame, few, static_cast<size_t>(n), skips);
  }
  return EnterWalkedAll<kStep>(word, sp, frame, kind, skips);
}

// pushenv of a target kind (self, other, all, an object index, an instance id, ...) with 'sp'
// past its operands: the with's record below it and the body's self and other.
template <bool kStep>
uint8_t* EnterKind(uint32_t word, uint8_t* sp, VMFrame* frame, int32_t kind, bool* skips) {
  // An object index, the most frequent kind, is tested first.
  if (kind >= 0 && kind < kFirstInstanceId) return EnterWalked<kStep>(word, sp, frame, kind, skips);
  switch (kind) {
    case kInstSelf:
    case kInstBuiltin:
      sp = PushInlineRecord(sp, frame);
      frame->other = frame->self;
      return sp;
    case kInstOther:
      sp = PushInlineRecord(sp, frame);
      std::swap(frame->self, frame->other);
      return sp;
    case kInstGlobal:
      if constexpr (kStep) return nullptr;
      ReportError("Cannot use global in with statement");
      return SkipBody<kStep>(word, sp, frame, skips);
    case kInstLocal:
      if constexpr (kStep) return nullptr;
      ReportError("Cannot use local in with statement");
      return SkipBody<kStep>(word, sp, frame, skips);
    default:
      break;
  }
  if (kind != kInstAll && kind < 0) return SkipBody<kStep>(word, sp, frame, skips);
  if (kind >= kFirstInstanceId) {
    return EnterTarget<kStep>(word, sp, frame, WithInstanceOfId(kind), skips);
  }
  return EnterWalked<kStep>(word, sp, frame, kind, skips);  // every instance
}

// pushenv of the target value 'v' (kind kInstStackTarget) with 'sp' past its operands; the
// caller releases 'v'. kStep: null, having changed nothing, for a value whose error the handler
// reports.
template <bool kStep>
uint8_t* EnterValue(uint32_t word, uint8_t* sp, VMFrame* frame, const RValue& v, bool* skips) {
  const uint32_t vk = v.Kind();
  if (vk == kKindObject && v.pObj != nullptr) {
    return EnterOne(sp, frame, v.pObj);
  }
  if (IsNumberLike(vk)) {
    return EnterKind<kStep>(word, sp, frame, vk == kKindRef ? v.v32 : RValueToInt32(&v), skips);
  }
  if (vk != kKindUndefined) {
    if constexpr (kStep) return nullptr;
    ReportError("invalid with reference");
  }
  return SkipBody<kStep>(word, sp, frame, skips);
}

// pushenv: the with's record below its operands and the body's self and other; the handler
// jumps to the closing popenv where nothing is a target. kStep: a step's run, which reports
// that skip in 'skips' instead and returns null, having changed nothing, for anything that
// reports an error or may lack stack room (the handler then runs the instruction).
template <bool kStep>
uint8_t* EnterWith(uint32_t word, uint8_t* sp, VMFrame* frame, bool* skips) {
  // The largest record fits below the operands: no step leaves the stack to grow.
  if constexpr (kStep) {
    if (sp - kVMWithMostRecordBytes < frame->stack + kVMStackReserve) return nullptr;
  }
  if ((word & 0x800000u) != 0) {
    if (!Fits(sp, 16, frame)) {
      if constexpr (kStep) return nullptr;
      return Underflow(sp, frame);
    }
    RValue v;
    LoadValue(&v, sp);
    if (v.Kind() != kKindObject || v.pObj == nullptr) {
      if constexpr (kStep) return nullptr;
      VM_Error(frame, "FOo");
      return sp;
    }
    return EnterOne(sp + 16, frame, v.pObj);
  }
  if (!Fits(sp, 4, frame)) {
    if constexpr (kStep) return nullptr;
    return Underflow(sp, frame);
  }
  const int32_t kind = LoadInt32(sp);
  sp += 4;
  if (kind != kInstStackTarget) return EnterKind<kStep>(word, sp, frame, kind, skips);
  if (!Fits(sp, 16, frame)) {
    if constexpr (kStep) return nullptr;
    return Underflow(sp, frame);
  }
  RValue v;
  LoadValue(&v, sp);
  // Taken off the stack: released however this ends (a step keeps only what has nothing to
  // release, a struct's or instance's pointer).
  if constexpr (kStep) {
    const uint32_t vk = v.Kind();
    const bool object = vk == kKindObject && v.pObj != nullptr;
    if (!object && !IsNumberLike(vk) && vk != kKindUndefined) return nullptr;
  }
  ValueGuard guard{&v};
  return EnterValue<kStep>(word, sp + 16, frame, v, skips);
}

// popenv: the next target's body again (the handler jumps back to it; a step reports that in
// 'again'), or the record dropped and self and other restored. kStep: null with nothing changed
// where the handler must report an error.
template <bool kStep>
uint8_t* LeaveWith(uint32_t word, uint8_t* sp, VMFrame* frame, bool* again) {
  const bool breakOut = ((word >> 16) & 0xFF) == kPopEnvBreakOut;
  if (!Fits(sp, 24, frame)) {
    if constexpr (kStep) return nullptr;
    return Underflow(sp, frame);
  }
  uint8_t* p = sp;
  if (LoadWord(p) == -1) {
    if (!Fits(p, 40, frame)) {
      if constexpr (kStep) return nullptr;
      return Underflow(sp, frame);
    }
    auto* base = static_cast<QBObjectBase**>(LoadPointer(p + 16));
    if (!breakOut) {
      auto* cursor = static_cast<QBObjectBase**>(LoadPointer(p + 8)) - 1;
      if (*cursor != nullptr) {
        StorePointer(p + 8, cursor);
        frame->self = AsInstance(*cursor);
        if constexpr (kStep) {
          *again = true;
        } else {
          JumpTo(word, frame);
        }
        return sp;
      }
    }
    MemoryManager::Free(base);
    p += 24;
  } else {
    const int64_t first = LoadWord(p);
    if (!breakOut && first != 0) {
      frame->self = AsInstance(static_cast<QBObjectBase*>(LoadPointer(p)));
      if constexpr (kStep) {
        *again = true;
      } else {
        JumpTo(word, frame);
      }
      return sp + 8;
    }
    // Up to and including the 0 (a break-out may leave the pending next instance above it).
    while (LoadWord(p) != 0) {
      p += 8;
      if (!Fits(p, 24, frame)) {
        if constexpr (kStep) return nullptr;
        return Underflow(sp, frame);
      }
    }
    p += 8;
  }
  return RestoreScope(p, frame);
}

// WithInstanceOfId, the instance found kept in 'cache' with the map's change count.
CInstance* WithInstanceOfIdFilling(int32_t id, VMAccessCache* cache) {
  CInstance* instance = VMWorld_FindInstanceById(id);
  if (instance == nullptr) return nullptr;
  if (const uint64_t* version = g_VMWorldHooks.idMapVersion; *version != kVMNoIdMapVersion) {
    cache->key = reinterpret_cast<uintptr_t>(instance);
    std::memcpy(reinterpret_cast<uint8_t*>(cache) + offsetof(VMAccessCache, a), version, 8);
  }
  return (instance->instanceFlags & kInstanceFlagsSkipped) == 0 ? instance : nullptr;
}

// A with's entry whose operands wait (VMRegKind::kEnterWith, see BlockBuilder::EnterWithRead)
// past its frequent case: the target value read where it lies, then the entry as the handler
// makes it. A value the entry declines (an unset local among them) leaves both to the
// instructions, so the push reports what it reports.
[[gnu::noinline]] uint8_t* EnterWithReadStepSlowly(const VMRegStep* s, uint8_t* sp,
                                                   RValue* slots, VMFrame* frame, bool* jumps) {
  const int form = s->op & 3;
  uint8_t* past = sp + s->resultAt;
  if (past - kVMWithMostRecordBytes < frame->stack + kVMStackReserve) return nullptr;
  RValue constant;
  const RValue* target = nullptr;
  if (form != 1) {
    const VMRegOperand& o = form == 0 ? s->left : s->right;
    if (o.source == VMRegSource::kLocal) {
      target = &slots[o.at];
    } else if (o.source == VMRegSource::kArgument) {
      target = VM_ArgumentAt(o.i);
      if (target == nullptr) return nullptr;
    } else {
      RValue_SetReal(&constant, o.d);
      target = &constant;
    }
  }
  uint8_t* entered = nullptr;
  if (form == 1) {
    entered = EnterKind<true>(s->word, past, frame, s->right.i, jumps);
  } else if (form == 2) {
    if (target->Kind() != kKindObject || target->pObj == nullptr) return nullptr;
    entered = EnterOne(past, frame, target->pObj);
  } else {
    const uint32_t vk = target->Kind();
    if (!(vk == kKindObject && target->pObj != nullptr) && !IsNumberLike(vk) &&
        vk != kKindUndefined) {
      return nullptr;
    }
    const int32_t id = VM_WithIdOfValue(*target);
    CInstance* instance =
        id >= kFirstInstanceId ? WithInstanceOfIdFilling(id, s->cache) : nullptr;
    entered = instance != nullptr ? EnterOne(past, frame, instance)
                                  : EnterValue<true>(s->word, past, frame, *target, jumps);
  }
  // As the value's push does.
  if (entered != nullptr && (s->op & 4) != 0) ArrayIndexError_Clear();
  return entered;
}

// The cases of a with's step past the frequent ones, kept out of their way.
[[gnu::noinline]] uint8_t* EnterWithStepSlowly(const VMRegStep* s, uint8_t* sp, VMFrame* frame,
                                               bool* jumps) {
  const uint32_t word = s->word;
  if ((word & 0x800000u) == 0 && Fits(sp, 20, frame) &&
      sp + 20 - 24 >= frame->stack + kVMStackReserve && LoadInt32(sp) == kInstStackTarget) {
    RValue v;
    LoadValue(&v, sp + 4);
    const int32_t id = VM_WithIdOfValue(v);
    if (id >= kFirstInstanceId) {
      if (CInstance* instance = WithInstanceOfIdFilling(id, s->cache)) {
        return EnterOne(sp + 20, frame, instance);
      }
    }
  }
  return EnterWith<true>(word, sp, frame, jumps);
}
[[gnu::noinline]] uint8_t* LeaveWithStepSlowly(uint32_t word, uint8_t* sp, VMFrame* frame,
                                               bool* jumps) {
  return LeaveWith<true>(word, sp, frame, jumps);
}

}  // namespace

uint8_t* DoPushEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  bool skips = false;
  return EnterWith<false>(word, sp, frame, &skips);
}

uint8_t* DoPopEnv(uint32_t word, uint8_t* sp, const uint8_t* operand, VMFrame* frame) {
  bool again = false;
  return LeaveWith<false>(word, sp, frame, &again);
}

uint8_t* VM_EnterWithStep(const VMRegStep* s, uint8_t* sp, RValue*, VMFrame* frame, bool* jumps) {
  // The frequent target first: one instance by its id as a reference or a number, found through
  // the step's cache (the slow run looks it up and fills the cache).
  if ((s->word & 0x800000u) == 0 && Fits(sp, 20, frame) &&
      sp + 20 - 24 >= frame->stack + kVMStackReserve && LoadInt32(sp) == kInstStackTarget) {
    RValue v;
    LoadValue(&v, sp + 4);
    const int32_t id = VM_WithIdOfValue(v);
    if (id >= kFirstInstanceId) {
      if (CInstance* instance = VM_CachedWithInstance(id, *s->cache)) {
        return EnterOne(sp + 20, frame, instance);
      }
    }
  }
  return EnterWithStepSlowly(s, sp, frame, jumps);
}

uint8_t* VM_EnterWithReadStep(const VMRegStep* s, uint8_t* sp, RValue* slots, VMFrame* frame,
                              bool* jumps) {
  // A kind alone (op 1: no value, so nothing to clear) goes straight to the kind's entry.
  uint8_t* past = sp + s->resultAt;
  if (s->op == 1 && past - kVMWithMostRecordBytes >= frame->stack + kVMStackReserve) {
    return EnterKind<true>(s->word, past, frame, s->right.i, jumps);
  }
  return EnterWithReadStepSlowly(s, sp, slots, frame, jumps);
}

uint8_t* VM_EnterWithObjectStep(const VMRegStep* s, uint8_t* sp, RValue*, VMFrame* frame,
                                bool* jumps) {
  uint8_t* past = sp + s->resultAt;
  if (past - kVMWithMostRecordBytes < frame->stack + kVMStackReserve) [[unlikely]] return nullptr;
  return EnterWalked<true>(s->word, past, frame, s->right.i, jumps);
}

uint8_t* VM_EnterWithTargets(uint32_t word, uint8_t* past, VMFrame* frame, int32_t kind,
                             QBObjectBase* const* targets, int32_t n, bool* skips) {
  if (n < 0) return EnterWalkedAll<true>(word, past, frame, kind, skips);
  return EnterTargets<true>(word, past, frame, targets, static_cast<size_t>(n), skips);
}

uint8_t* VM_LeaveWithStep(const VMRegStep* s, uint8_t* sp, RValue*, VMFrame* frame, bool* jumps) {
  // The one-target record: self and other back.
  if (Fits(sp, 24, frame) && LoadWord(sp) == 0) return RestoreScope(sp + 8, frame);
  return LeaveWithStepSlowly(s->word, sp, frame, jumps);
}
