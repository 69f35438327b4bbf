// The internal built-ins of compiled language constructs (see the header).
#include "value/internal_builtins.h"

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/conversions.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/fast_handlers.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/method_binding.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"
#include "vm/world_hooks.h"

namespace {

constexpr int32_t kAccessorGetterCell = 0;
constexpr int32_t kAccessorSetterCell = 1;
constexpr int32_t kErrorConstructorCell = 0;     // the error object's cell holding its constructor
constexpr int32_t kInlineCallArguments = 16;     // argument pointers kept on the machine stack

// The five error kinds; their prototype slots are never filled, so error objects have none.
enum ErrorKind { kRangeError, kReferenceError, kSyntaxError, kTypeError, kURIError, kErrorKinds };
const char* const kErrorKindNames[kErrorKinds] = {"RangeError", "ReferenceError", "SyntaxError",
                                                  "TypeError", "URIError"};
QBObjectBase* g_ErrorPrototypes[kErrorKinds] = {};

// Releases a value it owns when the scope ends (a plain value, the usual case, needs no call).
class OwnedValue {
 public:
  OwnedValue() { RValue_SetUndefined(&v); }
  ~OwnedValue() {
    if (!VM_IsPlainKind(v.kind)) RValue_Free(&v);
  }
  OwnedValue(const OwnedValue&) = delete;
  OwnedValue& operator=(const OwnedValue&) = delete;
  RValue v;
};

QBObjectBase* AsObject(CInstance* instance) { return reinterpret_cast<QBObjectBase*>(instance); }
CInstance* AsInstance(QBObjectBase* object) { return reinterpret_cast<CInstance*>(object); }

void SetObject(RValue* out, QBObjectBase* object) {
  out->pObj = object;
  out->flags = 0;
  out->kind = kKindObject;
}

bool Unwinding() { return g_VMUnwind.pending; }

// A new struct: class name "Object", no prototype, extensible, the standard hooks.
const ObjectClass* PlainStructClass() {
  return ObjectClass_Intern("Object", JS_GetOwnProperty, JS_DeleteProperty, JS_DefineOwnProperty);
}

QBObjectBase* NewPlainStruct() {
  QBObjectBase* o = QBObjectBase_AllocStruct();
  // Every plain struct has this class: it is looked up once.
  static const ObjectClass* const kPlainStructClass = PlainStructClass();
  o->SetObjectClass(kPlainStructClass);
  o->prototype = nullptr;
  o->flags |= kObjectFlagExtensible;
  return o;
}

// The class of a struct made by a constructor named 'name' (a script's name, or null): the plain
// struct's hooks under that name. A loop of 'new' names every object after one constructor, so
// the last answer is kept beside the rename cache (class entries are never freed).
const ObjectClass* NamedStructClass(const char* name) {
  static const ObjectClass* const kPlainStructClass = PlainStructClass();
  if (name == nullptr) return kPlainStructClass;
  thread_local const char* lastName = nullptr;
  thread_local const ObjectClass* lastClass = nullptr;
  if (name != lastName) {
    lastClass = ObjectClass_Renamed(kPlainStructClass, name);
    lastName = name;
  }
  return lastClass;
}

// The function object an accessor cell holds (kind 11, or an object value), or null.
CScriptRef* AccessorFunction(const RValue* cell) {
  if (cell == nullptr) return nullptr;
  const uint32_t kind = cell->Kind();
  if ((kind != kKindAccessor && kind != kKindObject) || !IsFunctionObject(cell->pObj)) return nullptr;
  return static_cast<CScriptRef*>(cell->pObj);
}

// Runs an accessor's function with 'self' as self and other; 'out' receives its result.
void RunAccessorFunction(CScriptRef* function, QBObjectBase* self, RValue* out, int32_t argc,
                         RValue* args) {
  if (function->script != nullptr) {
    if (g_ScriptFunctionHooks.runScript != nullptr) {
      g_ScriptFunctionHooks.runScript(function, self, self, out, argc, args);
    }
    return;
  }
  ContextStackScope holder(self);
  if (function->nativeFunction != nullptr) {
    function->nativeFunction(*out, AsInstance(self), AsInstance(self), argc, args);
    return;
  }
  bool found = false;
  RValue* cpp = Object_GetMemberIfExists(function, "[[Call_Cpp_Builtin]]", &found);
  if (found && cpp != nullptr && cpp->Kind() == kKindPtr && cpp->ptr != nullptr) {
    using CppBuiltin = void (*)(QBObjectBase* self, int32_t argc, RValue* out);
    reinterpret_cast<CppBuiltin>(cpp->ptr)(self, argc, out);
  }
}

// Makes an error object of 'kind' carrying 'message', then throws and dispatches it.
void ThrowError(ErrorKind kind, const char* message) {
  OwnedValue text;
  text.v.pRefString = RefString_Create(message != nullptr ? message : "",
                                       message != nullptr ? static_cast<int32_t>(std::strlen(message)) : 0);
  text.v.kind = kKindString;
  RValue error{};
  JS_NewErrorObject(kErrorKindNames[kind], g_ErrorPrototypes[kind], &error, 1, &text.v);
  RValue_Release(&g_ExceptionState.value);
  g_ExceptionState.value = error;  // objects hold no count: the state keeps the only value
  g_ExceptionState.pending = true;
  Exception_Dispatch();
}

// Whether 'position' is -1 or the offset of an instruction of the frame's code (or its end).
bool ValidHandlerPosition(const VMFrame* frame, int32_t position) {
  if (position == -1) return true;
  return position >= 0 && position <= frame->size && position % 4 == 0 &&
         frame->offsetIndex[position / 4] >= 0;
}

// Looks up the id of the global member named after 'script' ('name', its name without the
// prefix) and keeps it with the script, together with the name tables' generation: the tables are
// made anew when a game restarts, and a kept id might then name another variable. kNoVariableId
// while the name has none (nothing is kept then: the name may come later).
int32_t ConstructorMemberId(CScript* script, const char* name) {
  const int32_t id = VariableIdByName(name);
  script->constructorMemberId = id >= 0 ? id : kNoVariableId;
  script->constructorMemberTables = VariableTables_Generation();
  return id;
}

// The global object's own cell for the constructor member of script 'id', or null while it has
// none (or it is unset).
const RValue* KeptConstructor(int32_t id) {
  QBObjectBase* global = g_pGlobalObject;
  if (global == nullptr || !global->varMap.HasBlock()) return nullptr;
  CScript* script = Script_Get(id - kFunctionIdScriptBase);
  if (script == nullptr) return nullptr;
  int32_t member = script->constructorMemberId;
  if (member == kNoVariableId || script->constructorMemberTables != VariableTables_Generation()) {
    const char* name = Script_GetName(id);
    if (name == nullptr) return nullptr;
    member = ConstructorMemberId(script, name);
  }
  if (member < 0) return nullptr;
  const RValue* entry = global->varMap.FindHomeFirst(member);
  if (entry == nullptr || entry->Kind() == kKindUnset) return nullptr;
  // GetSlot's answer: a dense slot of that id comes first.
  if (global->slots != nullptr && static_cast<uint32_t>(member) < global->SlotCount()) {
    return &global->slots[member];
  }
  return entry;
}

// The constructor of a 'new' whose argument 0 is a script id: the global object's member named
// after the script, made (a method for the id) and kept there on first use. '*out' receives a
// copy only when the member is made; otherwise the global's own cell is answered.
const RValue* ScriptConstructor(RValue* out, int32_t id, CInstance* self, CInstance* other) {
  if (const RValue* kept = KeptConstructor(id)) return kept;
  const char* name = Script_GetName(id);
  Method_Bind(out, nullptr, id, self, other);
  if (g_pGlobalObject != nullptr) g_pGlobalObject->AddValueMember(name, out, 0);
  return out;
}

// Counted copies of the constructor's arguments, released however the call ends: the code may
// write its arguments, and the caller's cells stay as they were. Plain values are copied as they
// are, with no call.
class CopiedArguments {
 public:
  CopiedArguments(int32_t argc, const RValue* args) : count_(argc) {
    if (argc > kInlineCallArguments) {
      heap_.resize(static_cast<size_t>(argc));
      cells_ = heap_.data();
    }
    for (int32_t i = 0; i < argc; ++i) {
      if (RValue_IsHoldingKind(args[i].kind)) {
        RValue_SetUndefined(&cells_[i]);
        RValue_Assign(&cells_[i], &args[i]);
      } else {
        cells_[i] = args[i];
      }
    }
  }
  ~CopiedArguments() {
    for (int32_t i = 0; i < count_; ++i) {
      const uint32_t kind = cells_[i].Kind();
      if (kind == kKindString || kind == kKindArray || kind == kKindPtr) RValue_Free(&cells_[i]);
    }
  }
  CopiedArguments(const CopiedArguments&) = delete;
  CopiedArguments& operator=(const CopiedArguments&) = delete;
  RValue* Cells() { return cells_; }

 private:
  int32_t count_;
  RValue inline_[kInlineCallArguments];
  RValue* cells_ = inline_;
  std::vector<RValue> heap_;
};

// Calls 'function' with 'self' and 'other' and the arguments at 'args'; the result is dropped.
// A function object is called as CallMethod calls it, less the checks 'new' has already made
// and the pointer list; native vector functions, which take argument pointers, go through
// CallMethod itself.
void CallConstructor(CScriptRef* function, QBObjectBase* self, CInstance* other, int32_t argc,
                     RValue* args) {
  OwnedValue result;
  if (function->nativeVectorFunction == nullptr) {
    CopiedArguments copies(argc, args);
    Script_CallFunctionObject(self, AsObject(other), &result.v, function, argc, copies.Cells());
    return;
  }
  RValue* inlinePointers[kInlineCallArguments];
  std::vector<RValue*> heapPointers;
  RValue** pointers = inlinePointers;
  if (argc > kInlineCallArguments) {
    heapPointers.resize(static_cast<size_t>(argc));
    pointers = heapPointers.data();
  }
  for (int32_t i = 0; i < argc; ++i) pointers[i] = &args[i];
  RValue method{};
  SetObject(&method, function);
  CallMethod(AsInstance(self), other, &result.v, argc, &method, pointers);
}

}  // namespace

// ---- Construction and literals ----

void F_NewKXLObject(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                    RValue* args) {
  QBObjectBase* created = NewPlainStruct();
  SetObject(&result, created);

  OwnedValue constructorHolder;
  const RValue* constructor = argc > 0 ? &args[0] : nullptr;
  if (argc > 0 && args[0].Kind() == kKindUnset) {
    ThrowReferenceError("Trying to find a constructor which does not exist");
    if (Unwinding()) return;
  } else if (argc > 0 && args[0].Kind() != kKindObject) {
    const int32_t id = ArgGetInt32(argc, args, 0);
    if (id >= kFunctionIdScriptBase) {
      // A constructor kept in the global object is of a script that exists.
      if (const RValue* kept = KeptConstructor(id)) {
        constructor = kept;
      } else if (Script_Exists(id)) {
        constructor = ScriptConstructor(&constructorHolder.v, id, self, other);
      }
    }
  }

  if (constructor == nullptr || constructor->Kind() != kKindObject ||
      constructor->pObj == nullptr || constructor->pObj->objectKind != kObjectKindFunction) {
    ReportError("Trying to construct something that isn't a function");
    return;
  }
  auto* function = static_cast<CScriptRef*>(constructor->pObj);
  created->prototype = function->methodObject;
  GCWriteBarrier(created, function->methodObject);
  ContextStackScope holder(created);
  function->boundSelf.pObj = created;
  if (function->boundSelf.Kind() == kKindObject) GCWriteBarrier(function, created);
  if (function->script != nullptr && function->script->name != nullptr) {
    created->SetClassName(function->script->name);
  }
  if ((function->flags & kObjectFlagConstructor) == 0) {
    ReportError("target function for 'new' must be a constructor");
  }
  CallConstructor(function, created, self, argc > 0 ? argc - 1 : 0, argc > 0 ? args + 1 : args);
}

CScriptRef* NewKXLObject_KeptScriptConstructor(int32_t id) {
  if (id < kFunctionIdScriptBase) return nullptr;
  const RValue* kept = KeptConstructor(id);
  if (kept == nullptr || kept->Kind() != kKindObject || kept->pObj == nullptr ||
      kept->pObj->objectKind != kObjectKindFunction) {
    return nullptr;
  }
  auto* function = static_cast<CScriptRef*>(kept->pObj);
  if (function->script == nullptr || function->nativeVectorFunction != nullptr ||
      (function->flags & kObjectFlagConstructor) == 0) {
    return nullptr;
  }
  return function;
}

void NewKXLObject_KeepConstructor(CScript* script, CScriptRef* function) {
  script->keptConstructor = nullptr;
  const QBObjectBase* global = g_pGlobalObject;
  const int32_t member = script->constructorMemberId;
  if (global == nullptr || member < 0 ||
      (global->slots != nullptr && static_cast<uint32_t>(member) < global->SlotCount())) {
    return;
  }
  const int32_t entry = global->varMap.EntryOf(member);
  if (entry < 0) return;
  script->keptConstructor = function;
  script->keptConstructorCode = function->script->code;
  script->keptConstructorEntry = static_cast<uint32_t>(entry);
  script->keptConstructorLengthless = VariableIdByName("length") < 0;
  script->keptConstructorGeneration = g_VMCodeGeneration;
  // The member's id was found under these tables (KeptConstructor), and a name without an id
  // stays without one while no name is added.
  script->keptConstructorNames = VariableTables_NamesStamp();
}

QBObjectBase* NewKXLObject_Begin(CScriptRef* function) {
  // The struct F_NewKXLObject makes, named at once: a new object's flags are a plain struct's.
  QBObjectBase* created = QBObjectBase_AllocStruct();
  created->SetObjectClass(NamedStructClass(function->script->name));
  created->prototype = function->methodObject;
  GCWriteBarrier(created, function->methodObject);
  function->boundSelf.pObj = created;
  if (function->boundSelf.Kind() == kKindObject) GCWriteBarrier(function, created);
  return created;
}

void F_NewKXLArray(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  if (argc <= 0 || !array->Resize(argc)) return;
  const int64_t savedOwner = g_CurrentArrayOwner;
  g_CurrentArrayOwner = 0;
  {
    ContextStackScope holder(array);
    for (int32_t i = argc - 1; i >= 0; --i) RValue_Assign(array->Item(i), &args[i]);
  }
  g_CurrentArrayOwner = savedOwner;
}

void F_NewObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  QBObjectBase* created = NewPlainStruct();
  SetObject(&result, created);
  if (argc >= 2) created->varMap.Reserve(argc / 2);  // the map's block sized to the members at once
  for (int32_t i = 0; i + 1 < argc; i += 2) {
    // Member names are string constants as a rule: their ids are remembered by record.
    const RValue& key = args[i];
    const int32_t id = key.Kind() == kKindString && key.pRefString != nullptr &&
                               key.pRefString->text != nullptr
                           ? VariableIdByRecordOrAdd(key.pRefString)
                           : VariableIdByNameOrAdd(ArgGetString(argc, args, i));
    RValue* cell = created->GetSlot(id);
    const RValue* value = &args[i + 1];
    if (VM_IsPlainKind(value->kind) && VM_IsPlainKind(cell->kind)) {
      std::memcpy(static_cast<void*>(cell), value, sizeof(RValue));  // no reference, no barrier
    } else if (RValue_IsHoldingKind(value->kind)) {
      ContextStackScope holder(created);  // the new struct is the holder the barrier sees
      RValue_Assign(cell, value);
    } else {
      RValue_Assign(cell, value);
    }
    cell->flags = kFlagsAllMember;
  }
}

void F_NewProperty(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  QBObjectBase* accessor = QBObjectBase_Alloc(2, kKindUnset, kObjectKindAccessor, false);
  SetObject(&result, accessor);
  // Cell 0 the getter (argument 1), cell 1 the setter (argument 0); a missing function leaves
  // its cell unset, which the accessor calls read as "no getter" or "no setter".
  const struct { int32_t cell; int32_t arg; } order[2] = {{kAccessorGetterCell, 1},
                                                          {kAccessorSetterCell, 0}};
  for (const auto& o : order) {
    const RValue* fn = ArgGet(argc, args, o.arg);
    if (fn->Kind() != kKindObject || !IsFunctionObject(fn->pObj)) continue;
    RValue* cell = accessor->GetSlotRef(o.cell);
    cell->pObj = fn->pObj;
    cell->flags = 0;
    cell->kind = kKindAccessor;
    GCWriteBarrier(accessor, fn->pObj);
  }
}

void F_New(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc > 0 && args[0].Kind() == kKindObject && args[0].pObj != nullptr) {
    if (!IsFunctionObject(args[0].pObj)) {
      ReportError("Trying to construct something that isn't a function");
      return;
    }
    auto* function = static_cast<CScriptRef*>(args[0].pObj);
    if (function->construct == nullptr) {
      ReportError("Trying to construct something that does not have a constructor");
      return;
    }
    ContextStackScope holder(function);
    function->construct(result, AsInstance(function), other, argc - 1, args + 1);
    return;
  }
  if (argc > 0 && args[0].Kind() == kKindUnset) {
    ThrowReferenceError("Trying to find a constructor which does not exist");
    return;
  }
  ReportError("Trying to construct something which isn't an object");
}

void F_CopyStatic(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                  RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  CScript* script = Script_Get(id >= kFunctionIdScriptBase ? id - kFunctionIdScriptBase : id);
  if (script == nullptr || self == nullptr) return;
  QBObjectBase* statics = script->methodObject;
  if (statics == nullptr && script->code != nullptr) statics = script->code->methodObject;
  QBObjectBase* prototype = AsObject(self)->prototype;
  if (statics == nullptr || prototype == nullptr || prototype == statics) return;
  if (prototype->FindSlot(kStaticsInitialisedId) != nullptr) return;
  if (!statics->varMap.HasBlock()) return;
  std::vector<CObjectVarMap::Entry> members;
  statics->varMap.ForEach([&](CObjectVarMap::Entry& e) {
    if (e.id != kStaticsInitialisedId) members.push_back(e);
  });
  ContextStackScope holder(prototype);
  for (const CObjectVarMap::Entry& e : members) RValue_Assign(prototype->GetSlot(e.id), &e.value);
}

// ---- self, other, global, null ----

void F_This(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  SetObject(&result, AsObject(self));
}

void F_Other(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  SetObject(&result, AsObject(other));
}

void F_Global(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  SetObject(&result, g_pGlobalObject);
}

void F_GlobalScope(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  SetObject(&result, g_pGlobalObject);
}

void F_Null(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  result.v64 = 0;
  result.flags = 0;
  result.kind = kKindNull;
}

void F_NullObject(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                  RValue* args) {
  SetObject(&result, nullptr);
}

void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  SetObject(&result, VMWorld_FirstObjectOfTarget(ArgGetInt32(argc, args, 0), self, other));
}

void F_Delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc > 0) RValue_Free(&args[0]);
}

// ---- try, catch, finally, throw ----

void F_TryHook(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  VMFrame* frame = VM_CurrentFrame;
  if (frame == nullptr || frame->header == nullptr) return;
  uint8_t* blockEnd = frame->stack + frame->stackSize;
  auto* resume = reinterpret_cast<uint8_t*>(args + (argc > 0 ? argc : 0));
  // The hook's arguments lie on the frame's value stack: the handler resumes where they began.
  if (reinterpret_cast<uint8_t*>(args) < frame->stack || resume > blockEnd) return;
  const int32_t catchOffset = ArgGetInt32(argc, args, 0);
  const int32_t finallyOffset = argc > 1 ? ArgGetInt32(argc, args, 1) : -1;
  for (int32_t position : {catchOffset, finallyOffset}) {
    if (!ValidHandlerPosition(frame, position)) {
      ReportError("Exceptions: try handler offset %d is not an instruction of %s", position,
                  VM_FrameName(frame) != nullptr ? VM_FrameName(frame) : "");
      return;
    }
  }
  auto* record = static_cast<TryRecord*>(
      MemoryManager::Alloc(sizeof(TryRecord), __FILE__, __LINE__, true));
  if (record == nullptr) return;
  // Positions are kept as distances from the block's end, which stay right when the block grows.
  record->next = frame->header->tryRecord;
  record->self = frame->self;
  record->other = frame->other;
  record->resumeStack = static_cast<int32_t>(blockEnd - resume);
  record->catchOffset = catchOffset;
  record->finallyOffset = finallyOffset;
  record->argc = VM_ArgCount;  // the running frame's argument count
  record->args = static_cast<int32_t>(blockEnd - reinterpret_cast<uint8_t*>(VM_FrameArgs(frame)));
  frame->header->tryRecord = record;
}

void F_TryUnhook(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  VMFrame* frame = VM_CurrentFrame;
  if (frame == nullptr || frame->header == nullptr || frame->header->tryRecord == nullptr) return;
  TryRecord* record = frame->header->tryRecord;
  frame->self = record->self;
  frame->other = record->other;
  frame->header->tryRecord = record->next;
  MemoryManager::Free(record);
}

void F_Throw(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  // The argument's reference moves to the exception value: the call's arguments are not
  // released while the exception unwinds.
  RValue thrown;
  RValue_SetUndefined(&thrown);
  if (argc > 0) {
    thrown = args[0];
    RValue_SetUndefined(&args[0]);
  }
  RValue_Release(&g_ExceptionState.value);
  g_ExceptionState.value = thrown;
  g_ExceptionState.pending = true;
  Exception_Dispatch();
}

void F_FinishCatch(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                   RValue* args) {
  g_ExceptionState.pending = false;
  g_VMUnwind.catchFrame = nullptr;
}

void F_FinishFinally(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args) {
  if (!g_ExceptionState.pending) return;
  Exception_Dispatch();
  RValue_Assign(&result, &g_ExceptionState.value);
}

void F_ExceptionUnhandledHandler(RValue& result, CInstance* self, CInstance* other,
                                 int32_t argc, RValue* args) {
  const RValue* handler = ArgGet(argc, args, 0);
  OwnedValue method;
  const uint32_t kind = handler->Kind();
  if (kind == kKindReal || kind == kKindInt32 || kind == kKindInt64 || kind == kKindBool) {
    const int32_t id = ArgGetInt32(argc, args, 0);
    const bool builtin = id >= 0 && id < g_BuiltinCount;
    const bool script = id >= kFunctionIdScriptBase && Script_Exists(id);
    if (!builtin && !script) {
      ReportError("attempting to call invalid function with script index %d", id);
      return;
    }
    Method_Bind(&method.v, nullptr, id, self, other);
    handler = &method.v;
  } else if (kind != kKindUndefined && !JS_IsCallable(handler)) {
    ReportError("argument needs to be callable");
    return;
  }
  if (g_UnhandledExceptionHandler.Kind() == kKindObject) {
    GCGlobalContainer_Remove(g_UnhandledExceptionHandler.pObj);
  }
  if (handler->Kind() == kKindObject) GCGlobalContainer_Add(handler->pObj);
  result = g_UnhandledExceptionHandler;  // the previous handler's reference moves to the result
  RValue_SetUndefined(&g_UnhandledExceptionHandler);
  RValue_Assign(&g_UnhandledExceptionHandler, handler);
}

// ---- Test-harness output ----

void F_Print(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  const char* text = ArgGetString(argc, args, 0);
  if (g_pRuntimeConsole != nullptr) g_pRuntimeConsole->Output("%s", text);
}

void F_Fail(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  ReportError("%s", ArgGetString(argc, args, 0));
}

// ---- Accessor calls ----

int32_t Accessor_CallGetter(QBObjectBase* self, RValue* out, const RValue* accessor) {
  if (accessor == nullptr || accessor->Kind() != kKindObject || accessor->pObj == nullptr ||
      accessor->pObj->objectKind != kObjectKindAccessor) {
    return kConvDone;
  }
  RValue* cell = accessor->pObj->FindSlot(kAccessorGetterCell);
  CScriptRef* getter = AccessorFunction(cell);
  if (getter == nullptr) {
    out->kind = kKindUndefined;
    return kConvDone;
  }
  RunAccessorFunction(getter, self, out, 0, nullptr);
  return Unwinding() ? kConvUnwinding : kConvDone;
}

int32_t Accessor_CallSetter(QBObjectBase* self, const RValue* newValue, RValue* accessor) {
  if (accessor == nullptr || accessor->Kind() != kKindObject || accessor->pObj == nullptr ||
      accessor->pObj->objectKind != kObjectKindAccessor) {
    return kConvDone;
  }
  RValue* cell = accessor->pObj->FindSlot(kAccessorSetterCell);
  CScriptRef* setter = AccessorFunction(cell);
  if (setter == nullptr) {
    accessor->kind = kKindUndefined;
    return kConvDone;
  }
  OwnedValue argument;
  RValue_Assign(&argument.v, newValue);
  OwnedValue discarded;
  RunAccessorFunction(setter, self, &discarded.v, 1, &argument.v);
  return Unwinding() ? kConvUnwinding : kConvDone;
}

// ---- Error objects ----

RValue* JS_NewErrorObject(const char* kindName, QBObjectBase* prototype, RValue* out,
                          int32_t argc, RValue* args) {
  const std::string message = argc > 0 ? ArgGetString(argc, args, 0) : "";
  QBObjectBase* error = NewPlainStruct();
  error->SetClassName("Error");
  error->prototype = prototype;
  if (prototype != nullptr) GCWriteBarrier(error, prototype);
  error->AddStringMember("message", message.c_str(), 0);
  error->AddStringMember("name", kindName != nullptr ? kindName : "", 0);
  error->AddStringMember("callstack", CallstackText().c_str(), 0);

  QBObjectBase* constructorHolder = NewPlainStruct();
  constructorHolder->AddObjectMember("constructor", error, kFlagConfigurable | kFlagWritable);
  RValue* cell = error->GetSlot(kErrorConstructorCell);
  {
    ContextStackScope holder(error);
    RValue_Free(cell);
    SetObject(cell, constructorHolder);
    cell->flags = kFlagConfigurable | kFlagWritable;
    GCWriteBarrier(error, constructorHolder);
  }
  SetObject(out, error);
  return cell;
}

void ThrowRangeError(const char* message) { ThrowError(kRangeError, message); }
void ThrowReferenceError(const char* message) { ThrowError(kReferenceError, message); }
void ThrowSyntaxError(const char* message) { ThrowError(kSyntaxError, message); }

// ---- Registration ----

void RegisterVMInternalBuiltins() {
  static const BuiltinDef kDefs[] = {
      {"@@NewKXLObject@@", F_NewKXLObject, 0},
      {"@@NewKXLArray@@", F_NewKXLArray, 0},
      {"@@This@@", F_This, 0},
      {"@@Global@@", F_Global, 0},
      {"@@try_hook@@", F_TryHook, 2},
      {"@@try_unhook@@", F_TryUnhook, 0},
      {"@@throw@@", F_Throw, 1},
      {"@@finish_catch@@", F_FinishCatch, 0},
      {"@@finish_finally@@", F_FinishFinally, 0},
      {"$PRINT", F_Print, 1},
      {"$FAIL", F_Fail, 1},
      {"$ERROR", F_Fail, 1},
      {"ERROR", F_Fail, 1},
      {"testFailed", F_Fail, 1},
      {"@@typeof@@", F_JS_typeof, 1},
      {"@@new@@", F_New, 1},
      {"@@delete@@", F_Delete, 1},
      {"exception_unhandled_handler", F_ExceptionUnhandledHandler, 1},
      {"@@instanceof@@", F_JS_instanceof, 2},
      {"@@Null@@", F_Null, 0},
      {"@@NullObject@@", F_NullObject, 0},
      {"@@Other@@", F_Other, 0},
      {"@@GetInstance@@", F_GetInstance, 1},
      {"@@GlobalScope@@", F_GlobalScope, 0},
      {"@@NewObject@@", F_NewObject, 0},
      {"@@NewProperty@@", F_NewProperty, 0},
      {"@@CopyStatic@@", F_CopyStatic, 1},
  };
  CodeRegisterBuiltins(kDefs, sizeof(kDefs) / sizeof(kDefs[0]));
}
