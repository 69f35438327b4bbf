// CallMethod, the function-related objects and the value setters.
#include "vm/method_calls.h"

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
  object->className = "[[Method]]";
  object->prototype = nullptr;
  object->flags |= kObjectFlagExtensible;
  object->getOwnHook = JS_GetOwnProperty;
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
  object->className = "Property";
  object->prototype = nullptr;
  object->flags |= kObjectFlagExtensible;
  object->getOwnHook = JS_GetOwnProperty;
  object->defineHook = JS_DefineOwnProperty;
  object->deleteHook = JS_DeleteProperty;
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

// Dense slot arrays of freed locals objects, kept for the next locals object of the same size,
// so that a script call whose code needs a locals object allocates nothing: the object comes
// from the object pool and its slots from here. Nested calls take one each; a few suffice.
// Locals objects are made and freed on the main thread only.
constexpr int32_t kSpareLocalsArrays = 16;
struct SpareLocalsArrays {
  RValue* arrays[kSpareLocalsArrays] = {};
  uint32_t slotCounts[kSpareLocalsArrays] = {};
  int32_t count = 0;
};

SpareLocalsArrays& Spares() {
  static SpareLocalsArrays spares;
  return spares;
}

// A kept array of exactly 'slotCount' slots, taken out of the spares; null when there is none.
RValue* TakeSpareLocals(uint32_t slotCount) {
  SpareLocalsArrays& spares = Spares();
  for (int32_t i = spares.count - 1; i >= 0; --i) {
    if (spares.slotCounts[i] != slotCount) continue;
    RValue* array = spares.arrays[i];
    --spares.count;
    spares.arrays[i] = spares.arrays[spares.count];
    spares.slotCounts[i] = spares.slotCounts[spares.count];
    return array;
  }
  return nullptr;
}

}  // namespace

QBObjectBase* LocalsObjectCreate(int32_t slotCount) {
  uint32_t slots = slotCount > 0 ? static_cast<uint32_t>(slotCount) : 0;
  RValue* spare = slots > 0 ? TakeSpareLocals(slots) : nullptr;
  QBObjectBase* locals = QBObjectBase_Alloc(spare != nullptr ? 0 : slots, kKindUnset,
                                            kObjectKindStruct, spare == nullptr && slots > 0);
  if (locals == nullptr) {
    MemoryManager::Free(spare);
    return nullptr;
  }
  if (spare != nullptr) {
    // As a fresh array reads: every slot unset, payload and flags zero.
    RValue unset{};
    unset.kind = kKindUnset;
    for (uint32_t i = 0; i < slots; ++i) std::memcpy(&spare[i], &unset, sizeof(RValue));
    locals->slots = spare;
    locals->slotCount = slots;
    locals->capacity = slots;
  }
  locals->className = "Locals";
  locals->scopeLink = nullptr;
  locals->prototype = nullptr;
  return locals;
}

void LocalsObjectFree(QBObjectBase* locals) {
  if (locals == nullptr) return;
  GC_RemoveFromRememberedSets(locals);
  SpareLocalsArrays& spares = Spares();
  if (locals->slots != nullptr && locals->slotCount == locals->capacity &&
      spares.count < kSpareLocalsArrays) {
    // The dense array is kept: its values are released as the object's free would, and the
    // object goes without it. A struct with a dense array runs no "dispose" method when freed;
    // the flag keeps it so now that the array has gone.
    RValue* array = locals->slots;
    const uint32_t slots = locals->slotCount;
    for (uint32_t i = 0; i < slots; ++i) {
      const uint32_t kind = array[i].Kind();
      if (kind == kKindString || kind == kKindArray || kind == kKindPtr) [[unlikely]] {
        RValue_Free(&array[i]);
      }
    }
    locals->slots = nullptr;
    locals->slotCount = 0;
    locals->capacity = 0;
    locals->flags |= kObjectFlagDisposed;
    spares.arrays[spares.count] = array;
    spares.slotCounts[spares.count] = slots;
    ++spares.count;
  }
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
