// CallMethod, the function-related objects and the value setters.
#include "vm/method_calls.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "platform/memory_manager.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "value/struct_text.h"
#include "vm/arguments.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/scripts.h"

int32_t g_NewStructSlotCount = 0;

namespace {

// Arguments up to this many are copied into a block on the machine stack.
constexpr int32_t kInlineArguments = 16;

uint32_t NewStructSlots() { return g_NewStructSlotCount > 0 ? static_cast<uint32_t>(g_NewStructSlotCount) : 2; }

bool IsNumberKind(uint32_t kind) {
  return kind == kKindReal || kind == kKindInt32 || kind == kKindInt64 || kind == kKindBool;
}

// Copies of the arguments with their references, released however the call ends.
class ArgumentCopies {
 public:
  ArgumentCopies(int32_t argc, RValue** args) : count_(argc) {
    if (argc > kInlineArguments) {
      heap_.resize(static_cast<size_t>(argc));
      cells_ = heap_.data();
    }
    for (int32_t i = 0; i < argc; ++i) {
      RValue_SetUndefined(&cells_[i]);
      if (args != nullptr && args[i] != nullptr) RValue_Assign(&cells_[i], args[i]);
    }
  }
  ~ArgumentCopies() {
    for (int32_t i = 0; i < count_; ++i) RValue_Free(&cells_[i]);
  }
  ArgumentCopies(const ArgumentCopies&) = delete;
  ArgumentCopies& operator=(const ArgumentCopies&) = delete;
  RValue* Cells() { return cells_; }

 private:
  int32_t count_;
  RValue inline_[kInlineArguments];
  RValue* cells_ = inline_;
  std::vector<RValue> heap_;
};

}  // namespace

// ======================================================================= CallMethod

RValue* CallMethod(CInstance* self, CInstance* other, RValue* result, int32_t argc,
                   const RValue* method, RValue** args) {
  if (result == nullptr || method == nullptr) return result;
  if (argc < 0) argc = 0;
  RValue made;
  RValue_SetUndefined(&made);
  struct DropMade {
    RValue* v;
    ~DropMade() { RValue_Free(v); }
  } dropMade{&made};
  const RValue* function = method;
  if (IsNumberKind(method->Kind())) {
    const int32_t id = RValueToInt32(method);
    const bool callable = (id >= 0 && CodeBuiltinEntry(id) != nullptr) ||
                          (id >= kFunctionIdScriptBase && Script_Exists(id));
    if (callable) {
      Method_Bind(&made, nullptr, id, self, other);
      function = &made;
    } else {
      ReportError("attempting to call invalid function with script index %d", id);
    }
  }
  if (function->Kind() != kKindObject || function->pObj == nullptr ||
      function->pObj->objectKind != kObjectKindFunction) {
    ReportError("argument is not a method, unable to call");
    return result;
  }
  auto* scriptRef = static_cast<CScriptRef*>(function->pObj);
  RValue_Free(result);
  if (scriptRef->nativeVectorFunction != nullptr) {
    CInstance* callSelf = self;
    if (scriptRef->boundSelf.Kind() == kKindObject && scriptRef->boundSelf.pObj != nullptr) {
      callSelf = reinterpret_cast<CInstance*>(scriptRef->boundSelf.pObj);
    }
    scriptRef->nativeVectorFunction(callSelf, other, *result, argc, args);
    return result;
  }
  ArgumentCopies copies(argc, args);
  Script_CallFunctionObject(reinterpret_cast<QBObjectBase*>(self),
                            reinterpret_cast<QBObjectBase*>(other), result, scriptRef, argc,
                            copies.Cells());
  return result;
}

// ======================================================================= objects

QBObjectBase* MethodObjectCreate() { return MethodObjectCreateWith(StructToString); }

QBObjectBase* MethodObjectCreateWith(ScriptRefNativeFn toStringFn) {
  QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  if (object == nullptr) return nullptr;
  object->SetClassName("[[Method]]");
  object->prototype = nullptr;
  object->flags |= kObjectFlagExtensible;
  object->SetGetOwnHook(JS_GetOwnProperty);
  GCGlobalContainer_Add(object);
  RValue toString;
  RValueSetNewScriptRef(&toString);
  if (toString.pObj == nullptr) return object;
  static_cast<CScriptRef*>(toString.pObj)->nativeFunction = toStringFn;
  PushContextStack(object);
  object->AddValueMember("toString", &toString, 0);
  PopContextStack(1);
  return object;
}

QBObjectBase* PropertyObjectCreate(void* store, BuiltinHandler getter, BuiltinHandler setter) {
  QBObjectBase* object = QBObjectBase_Alloc(3, kKindUnset, kObjectKindProperty, false);
  if (object == nullptr) return nullptr;
  object->SetClassName("Property");
  object->prototype = nullptr;
  object->flags |= kObjectFlagExtensible;
  object->SetGetOwnHook(JS_GetOwnProperty);
  object->SetDefineHook(JS_DefineOwnProperty);
  object->SetDeleteHook(JS_DeleteProperty);
  void* const pointers[3] = {store, reinterpret_cast<void*>(getter), reinterpret_cast<void*>(setter)};
  for (int32_t i = 0; i < 3; ++i) {
    RValue* cell = object->GetSlotRef(i);
    if (cell == nullptr) continue;
    cell->ptr = pointers[i];
    cell->flags = 0;
    cell->kind = kKindPtr;
  }
  return object;
}

namespace {

// Locals objects of finished calls, kept whole for the next call that needs one, so that such a
// call makes no object and frees none. A kept object is exactly what a new one reads as: the
// slots it hands out unset (payload and flags zero), no variable map, no scope link, no
// prototype, the "Locals" class name and the plain flags. As many are kept as a recursion of
// ordinary depth holds at once. Made and freed on the main thread only.
//
// These objects stay out of the collector's object table and in the youngest generation. No
// value ever refers to a locals object, and the collector runs only between frames, when no
// call is in progress, so it never has to reach one: what matters is the write barrier with the
// locals object as the holder, which treats an object outside the cycle's range as a marked
// holder (what it stores is queued) and, a holder being no older than anything it stores,
// records nothing in the remembered sets; so a kept object is in no set and no sweep frees it.
constexpr int32_t kSpareLocalsObjects = 64;
struct SpareLocalsObjects {
  QBObjectBase* objects[kSpareLocalsObjects] = {};
  int32_t count = 0;
};

SpareLocalsObjects& Spares() {
  static SpareLocalsObjects spares;
  return spares;
}

// A kept object with room for 'slotCount' dense slots, taken out of the spares; null when none
// of the most recently kept ones has (nested calls free in the reverse order, and every object is
// made with room for the data file's largest locals count, so the last one nearly always fits).
QBObjectBase* TakeSpareLocals(uint32_t slotCount) {
  constexpr int32_t kTried = 4;
  SpareLocalsObjects& spares = Spares();
  for (int32_t i = spares.count - 1; i >= 0 && i >= spares.count - kTried; --i) {
    QBObjectBase* locals = spares.objects[i];
    if (locals->DenseCapacity() < slotCount) continue;
    --spares.count;
    spares.objects[i] = spares.objects[spares.count];
    locals->SetSlotCount(slotCount);
    return locals;
  }
  return nullptr;
}

// Whether 'locals' is still in the shape a kept object must have, so that emptying its slots
// makes it read as new: a dense array, no variable map, nothing else changed.
bool KeepableLocals(const QBObjectBase* locals) {
  return locals->tableIndex == -1 && locals->DenseCapacity() > 0 && !locals->varMap.HasBlock() &&
         locals->prototype == nullptr && locals->flags == kObjectFlagExtensible &&
         locals->generation == 0 && locals->objectKind == kObjectKindStruct;
}

}  // namespace

QBObjectBase* LocalsObjectCreateLasting(int32_t slotCount) {
  const uint32_t slots = slotCount > 0 ? static_cast<uint32_t>(slotCount) : 0;
  QBObjectBase* locals = QBObjectBase_Alloc(slots, kKindUnset, kObjectKindStruct, slots > 0);
  if (locals == nullptr) return nullptr;
  locals->SetClassName("Locals");
  locals->SetScopeLink(nullptr);
  locals->prototype = nullptr;
  return locals;
}

QBObjectBase* LocalsObjectCreate(int32_t slotCount) {
  const uint32_t slots = slotCount > 0 ? static_cast<uint32_t>(slotCount) : 0;
  if (slots > 0) {
    if (QBObjectBase* kept = TakeSpareLocals(slots)) return kept;
  }
  // Room for the largest count, so that the object can be kept for any later call; the slots
  // past its own count are unset and out of its reach.
  const uint32_t room =
      std::max(slots, g_VMMaxLocals > 0 ? static_cast<uint32_t>(g_VMMaxLocals) : 0u);
  QBObjectBase* locals =
      QBObjectBase_Alloc(slots > 0 ? room : 0, kKindUnset, kObjectKindStruct, slots > 0);
  if (locals == nullptr) return nullptr;
  locals->SetClassName("Locals");
  locals->SetScopeLink(nullptr);
  locals->prototype = nullptr;
  if (locals->slots != nullptr) {
    locals->SetSlotCount(slots);
    // Out of the table and young for good (see SpareLocalsObjects), so that it can be kept.
    GC_RemoveFromRememberedSets(locals);
    GCSlotTable_Remove(locals);
    locals->generation = 0;
  }
  return locals;
}

void LocalsObjectFree(QBObjectBase* locals) {
  if (locals == nullptr) return;
  SpareLocalsObjects& spares = Spares();
  if (spares.count < kSpareLocalsObjects && KeepableLocals(locals)) {
    // Its values are released as the object's free would, and every slot it may hand out again
    // reads as a new object's.
    RValue unset{};
    unset.kind = kKindUnset;
    RValue* const array = locals->slots;
    const uint32_t count = locals->SlotCount();
    for (uint32_t i = 0; i < count; ++i) {
      RValue* slot = &array[i];
      // A slot never written reads as a new one's already.
      if (slot->kind == kKindUnset && slot->flags == 0 && slot->v64 == 0) continue;
      const uint32_t kind = slot->Kind();
      if (kind == kKindString || kind == kKindArray || kind == kKindPtr) [[unlikely]] {
        RValue_Free(slot);
      }
      std::memcpy(slot, &unset, sizeof(RValue));
    }
    locals->SetScopeLink(nullptr);
    spares.objects[spares.count++] = locals;
    return;
  }
  GC_RemoveFromRememberedSets(locals);
  locals->Free(false);
}

// ======================================================================= value setters

QBObjectBase* RValueSetNewStruct(RValue* value) {
  QBObjectBase* object = QBObjectBase_Alloc(NewStructSlots(), kKindUnset, kObjectKindStruct, false);
  value->pObj = object;
  value->flags = 0;
  value->kind = object != nullptr ? kKindObject : kKindUndefined;
  return object;
}

void RValueSetNewScriptRef(RValue* value) {
  QBObjectBase* object = QBObjectBase_Alloc(NewStructSlots(), kKindUnset, kObjectKindFunction, false);
  value->pObj = object;
  value->flags = 0;
  value->kind = object != nullptr ? kKindObject : kKindUndefined;
}

void RValueSetRefString(RValue* value, const char* text) {
  RValue_Release(value);
  RValueSetString(value, text);
}

void RValueSetString(RValue* value, const char* text) {
  // The flags word is left alone: member setters have already written the member's attributes.
  value->kind = kKindString;
  value->pRefString = text != nullptr
                          ? RefString_Create(text, static_cast<int32_t>(std::strlen(text)))
                          : RefString_Create(nullptr, 0);
}

void RValueSetSharedString(RValue* value, RefString* record) {
  RValue_Release(value);
  if (record != nullptr) {
    MemoryManagerLock();
    ++record->refs;
    MemoryManagerUnlock();
  }
  value->pRefString = record;
  value->flags = 0;
  value->kind = kKindString;
}

// ======================================================================= memory

char* StringDuplicate(const char* text) {
  if (text == nullptr) return nullptr;
  const size_t n = std::strlen(text) + 1;
  auto* copy = static_cast<char*>(MemoryManager::Alloc(n, __FILE__, __LINE__, false));
  if (copy != nullptr) std::memcpy(copy, text, n);
  return copy;
}

void* MemAllocBlock(size_t size) { return MemoryManager::Alloc(size, __FILE__, __LINE__, true); }

void MemFreeBlock(void* block) {
  if (block != nullptr) MemoryManager::Free(block);
}

void* MemReallocBlock(void* block, size_t size) {
  return MemoryManager::ReAlloc(block, size, __FILE__, __LINE__);
}
