// The property protocol: standard hooks, chain walks, shared prototypes, native function objects
// and "Arguments" objects (see the header).
#include "value/property.h"

#include <cstring>

#include "value/conversions.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/object_container.h"
#include "value/struct_text.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/errors.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

namespace {

// Prototype chains are walked at most this deep. Scripts can link prototypes, so a chain may
// close on itself; a walk that would go on for ever stops as if the chain had ended.
constexpr int32_t kMaxPrototypeDepth = 1 << 16;

// Map id of an "Arguments" object's element object.
constexpr int32_t kArgumentsElementsId = 1;

QBObjectBase* g_structPrototype = nullptr;
bool g_makingFunctionPrototype = false;

// A value released when it goes out of scope, so a script exception unwinding through a walk
// drops what the walk copied.
struct TempValue {
  RValue v;
  TempValue() { SetUnset(); }
  ~TempValue() { RValue_Free(&v); }
  TempValue(const TempValue&) = delete;
  TempValue& operator=(const TempValue&) = delete;
  void SetUnset() {
    v.v64 = 0;
    v.flags = 0;
    v.kind = kKindUnset;
  }
  void Reset() {
    RValue_Free(&v);
    SetUnset();
  }
};

// Pushes a holder on the context stack and pops it on every way out.
class ContextScope {
 public:
  explicit ContextScope(QBObjectBase* holder) { PushContextStack(holder); }
  ~ContextScope() { PopContextStack(1); }
  ContextScope(const ContextScope&) = delete;
  ContextScope& operator=(const ContextScope&) = delete;
};

void SetUnset(RValue* v) {
  v->v64 = 0;
  v->flags = 0;
  v->kind = kKindUnset;
}

bool IsUnsetOrUndefined(const RValue& v) {
  const uint32_t k = v.Kind();
  return k == kKindUnset || k == kKindUndefined;
}

// An object value holding an accessor object (object kind 2).
bool IsAccessor(const RValue& v) {
  return v.Kind() == kKindObject && v.pObj != nullptr && v.pObj->objectKind == kObjectKindAccessor;
}

// Whether the accessor's cell 'id' (0 getter, 1 setter) holds something callable.
bool AccessorHasCell(const RValue& accessor, int32_t id) {
  QBObjectBase* a = accessor.pObj;
  const RValue* cell = a->varMap.HasBlock() ? a->varMap.Find(id) : nullptr;
  return cell != nullptr && !IsUnsetOrUndefined(*cell);
}

bool HasClassName(const QBObjectBase* object, const char* name) {
  return object->ClassName() != nullptr && std::strcmp(object->ClassName(), name) == 0;
}

bool Unwinding() {
  return g_ScriptFunctionHooks.unwinding != nullptr && g_ScriptFunctionHooks.unwinding();
}

// A name made only of decimal digits (at least one) whose value fits an int32: its value in
// *index. Longer digit strings are plain names.
bool ParseIndexName(const char* name, int32_t* index) {
  if (name == nullptr || *name == '\0') return false;
  int64_t value = 0;
  for (const char* p = name; *p != '\0'; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + (*p - '0');
    if (value > INT32_MAX) return false;
  }
  *index = static_cast<int32_t>(value);
  return true;
}

GetOwnHook FindGetOwnHook(const QBObjectBase* object) {
  int32_t depth = 0;
  for (const QBObjectBase* o = object; o != nullptr && depth < kMaxPrototypeDepth;
       o = o->prototype, ++depth) {
    if (o->HookGetOwn() != nullptr) return o->HookGetOwn();
  }
  return nullptr;
}

DefineHook FindDefineHook(const QBObjectBase* object) {
  int32_t depth = 0;
  for (const QBObjectBase* o = object; o != nullptr && depth < kMaxPrototypeDepth;
       o = o->prototype, ++depth) {
    if (o->HookDefine() != nullptr) return o->HookDefine();
  }
  return nullptr;
}

// 'out' (unset) becomes 'object's own member through its hook; an object without a hook
// anywhere on its chain answers with its own members.
void GetOwn(QBObjectBase* object, RValue* out, const char* name) {
  GetOwnHook hook = FindGetOwnHook(object);
  (hook != nullptr ? hook : &JS_GetOwnProperty)(object, out, name);
}


int32_t CallDefine(QBObjectBase* object, const char* name, RValue* descriptor, bool throwOnFailure) {
  DefineHook hook = FindDefineHook(object);
  return (hook != nullptr ? hook : &JS_DefineOwnProperty)(object, name, descriptor, throwOnFailure);
}

void InstallStandardHooks(QBObjectBase* object) {
  object->SetGetOwnHook(&JS_GetOwnProperty);
  object->SetDefineHook(&JS_DefineOwnProperty);
  object->SetDeleteHook(&JS_DeleteProperty);
}

// Sets 'object's prototype with the write barrier.
void LinkPrototype(QBObjectBase* object, QBObjectBase* prototype) {
  object->prototype = prototype;
  GCWriteBarrier(object, prototype);
}

// Stores a function object running 'native' as 'object's member "toString" (flags 6).
void AddToStringMember(QBObjectBase* object, ScriptRefNativeFn native) {
  object->AddObjectMember("toString", JS_NewFunctionObject(native, 0, false),
                          kFlagConfigurable | kFlagWritable);
}

// The construct routine of constructible native function objects: an empty "Object" struct with
// no prototype.
void NativeConstruct(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  QBObjectBase* object = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  object->SetClassName("Object");
  InstallStandardHooks(object);
  RValue_Free(&result);
  result.pObj = object;
  result.flags = 0;
  result.kind = kKindObject;
  GCWriteBarrier(ContextStackTop(), object);
}

// A number read as an element count: 0 unless a finite value in 1..kMaxPaddedArguments.
int32_t CountOf(const RValue& v) {
  double d = 0.0;
  switch (v.Kind()) {
    case kKindReal:
    case kKindBool: d = v.val; break;
    case kKindInt32: d = v.v32; break;
    case kKindInt64: d = static_cast<double>(v.v64); break;
    default: return 0;
  }
  if (!(d > 0.0) || d > kMaxPaddedArguments) return 0;  // NaN fails the first test
  return static_cast<int32_t>(d);
}

// The element object of an "Arguments" object, or null.
QBObjectBase* ArgumentsElements(QBObjectBase* arguments) {
  const RValue* cell = arguments->varMap.HasBlock() ? arguments->varMap.Find(kArgumentsElementsId)
                                                    : nullptr;
  if (cell == nullptr || cell->Kind() != kKindObject) return nullptr;
  return cell->pObj;
}

// The element cell 'index' of 'elements' when it lies below the slot count, else null.
RValue* ElementCell(QBObjectBase* elements, int32_t index) {
  if (elements == nullptr || index < 0 || static_cast<uint32_t>(index) >= elements->SlotCount()) {
    return nullptr;
  }
  return elements->GetSlot(index);
}

}  // namespace

// ======================================================================= prototypes

QBObjectBase* Object_StructPrototype() {
  if (g_structPrototype == nullptr) {
    QBObjectBase* prototype = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
    g_structPrototype = prototype;  // before its members, so nothing below makes a second one
    prototype->SetClassName("[[Object]]");
    InstallStandardHooks(prototype);
    AddToStringMember(prototype, &StructToString);
    GCGlobalContainer_Add(prototype);
  }
  return g_structPrototype;
}

void Object_ForgetPrototypes() {
  g_structPrototype = nullptr;
  Script_ForgetMethodPrototype();
}

void Object_SetupPrototype(QBObjectBase* object) {
  if (object == nullptr) return;
  object->flags |= kObjectFlagExtensible;
  object->SetClassName("Object");
  InstallStandardHooks(object);
  LinkPrototype(object, Object_StructPrototype());
}

void QBObjectBase_SetupBuiltinClass(QBObjectBase* object, QBObjectBase** prototypeSlot,
                                    const char* className, const char* prototypeClassName,
                                    const BuiltinClassMember* members, int32_t memberCount) {
  if (object == nullptr) return;
  object->flags |= kObjectFlagExtensible;
  InstallStandardHooks(object);
  object->SetClassName(className);
  if (prototypeSlot == nullptr) return;
  if (*prototypeSlot == nullptr) {
    QBObjectBase* prototype = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
    prototype->SetClassName(prototypeClassName);
    prototype->SetGetOwnHook(&JS_GetOwnProperty);
    AddToStringMember(prototype, &BuiltinClassToString);
    for (int32_t i = 0; i < memberCount && members != nullptr; ++i) {
      const BuiltinClassMember& m = members[i];
      if (m.name == nullptr) continue;
      const int32_t id = VariableIdByNameOrAdd(m.name);
      QBObjectBase* property = PropertyObjectCreate(nullptr, m.getter, m.setter);
      RValue* cell = prototype->GetSlot(id);
      if (cell == nullptr || property == nullptr) continue;
      RValue_Free(cell);
      cell->pObj = property;
      cell->flags = 0;
      cell->kind = kKindObject;
      GCWriteBarrier(prototype, property);
    }
    GCGlobalContainer_Add(prototype);
    *prototypeSlot = prototype;
  }
  LinkPrototype(object, *prototypeSlot);
}

QBObjectBase* JS_NewFunctionObject(ScriptRefNativeFn native, int32_t length, bool constructible) {
  // The method prototype's own "toString" is made while that prototype is being made: it gets
  // no prototype rather than asking for the prototype again.
  QBObjectBase* prototype = nullptr;
  if (!g_makingFunctionPrototype) {
    g_makingFunctionPrototype = true;
    prototype = Script_MethodPrototype();
    g_makingFunctionPrototype = false;
  }
  auto* function = static_cast<CScriptRef*>(QBObjectBase_Alloc(0, kKindUnset, kObjectKindFunction, false));
  function->SetClassName("Function");
  function->flags |= kObjectFlagExtensible;
  InstallStandardHooks(function);
  if (prototype != nullptr) LinkPrototype(function, prototype);
  function->nativeFunction = native;
  function->hasInstance = &JS_DefaultHasInstance;
  function->construct = constructible ? &NativeConstruct : nullptr;
  function->AddRealMember("length", static_cast<double>(length), 0);
  return function;
}

// ======================================================================= standard hooks

void JS_GetOwnProperty(QBObjectBase* object, RValue* out, const char* name) {
  SetUnset(out);
  if (object == nullptr || !object->varMap.HasBlock()) return;
  // A name without an id is in no map: looking it up must not register it, or every dynamic
  // key a script ever tried would stay in the name table for the rest of the run.
  const int32_t id = VariableIdByName(name);
  if (id < 0) return;
  const RValue* cell = object->varMap.Find(id);
  if (cell != nullptr) RValue_Assign(out, cell);
}

void JS_ArgumentsGetOwnProperty(QBObjectBase* object, RValue* out, const char* name) {
  int32_t index = 0;
  if (ParseIndexName(name, &index)) {
    if (const RValue* element = ElementCell(ArgumentsElements(object), index)) {
      SetUnset(out);
      RValue_Assign(out, element);
      return;
    }
  }
  JS_GetOwnProperty(object, out, name);
}

int32_t JS_DefineOwnProperty(QBObjectBase* object, const char* name, RValue* descriptor,
                             bool throwOnFailure) {
  const int32_t rejected = throwOnFailure ? 2 : 0;
  if (object == nullptr || descriptor == nullptr) return rejected;
  ContextScope holder(object);
  TempValue current;
  GetOwn(object, &current.v, name);

  // A new member.
  if (IsUnsetOrUndefined(current.v)) {
    if ((object->flags & kObjectFlagExtensible) == 0) return rejected;
    RValue* cell = object->GetSlot(VariableIdByNameOrAdd(name));
    if (cell == nullptr) return rejected;
    RValue_Assign(cell, descriptor);
    return 1;
  }
  if (descriptor->Kind() == kKindUnset) return 1;
  if (descriptor->flags == current.v.flags && RValue_SameValue(descriptor, &current.v)) return 1;

  const uint32_t cur = current.v.flags;
  const uint32_t desc = descriptor->flags;
  const bool currentConfigurable = (cur & kFlagConfigurable) != 0;
  if (!currentConfigurable) {
    if ((desc & kFlagConfigurable) != 0) return rejected;
    if ((desc & kFlagEnumerable) != 0 && (cur & kFlagEnumerable) == 0) return rejected;
  }
  uint32_t newFlags = desc;
  const bool currentAccessor = IsAccessor(current.v);
  const bool descriptorAccessor = IsAccessor(*descriptor);
  if (currentAccessor != descriptorAccessor) {
    if (!currentConfigurable) return rejected;
    const uint32_t kept = kFlagEnumerable | kFlagConfigurable;
    newFlags = (desc & ~kept) | (desc & cur & kept);
  } else if (currentAccessor) {
    ReportError("these are both accessors i guess??");
  } else if (!currentConfigurable && (cur & kFlagWritable) == 0) {
    if ((desc & kFlagWritable) != 0 || !RValue_SameValue(descriptor, &current.v)) return rejected;
  }

  const int32_t id = VariableIdByName(name);
  if (id < 0) {
    object->AddValueMember(name, descriptor, newFlags);
    return 1;
  }
  RValue* cell = object->GetSlot(id);
  if (cell == nullptr) return rejected;
  RValue_Assign(cell, descriptor);
  cell->flags = newFlags;
  return 1;
}

void JS_DeleteProperty(QBObjectBase* object, RValue* out, const char* name, bool strict) {
  RValue_SetBool(out, object != nullptr);
  if (object == nullptr) return;
  int32_t index = 0;
  if (HasClassName(object, "Arguments") && ParseIndexName(name, &index)) {
    RValue* element = ElementCell(ArgumentsElements(object), index);
    if (element == nullptr) {
      RValue_SetBool(out, false);
      return;
    }
    RValue_Free(element);
    return;
  }
  const int32_t id = VariableIdByName(name);
  RValue* cell = id < 0 ? nullptr : Object_FindOwnCell(object, id);
  if (cell == nullptr || cell->Kind() == kKindUnset) return;
  if ((cell->flags & kFlagConfigurable) == 0) {
    RValue_SetBool(out, false);
    if (strict) ReportError("Trying to delete a non-configurable variable in a strict mode script.");
    return;
  }
  RValue_Free(cell);
  cell->kind = kKindUnset;
}

// ======================================================================= chain walks

int32_t JS_GetPropertyFromPrototypes(QBObjectBase* object, RValue* out, const char* name) {
  SetUnset(out);
  int32_t depth = 0;
  for (QBObjectBase* o = object; o != nullptr && depth < kMaxPrototypeDepth; o = o->prototype, ++depth) {
    GetOwn(o, out, name);
    if (out->Kind() != kKindUnset) return kConvDone;
  }
  SetUnset(out);
  return kConvDone;
}

int32_t JS_GetProperty(QBObjectBase* object, RValue* out, const char* name) {
  JS_GetPropertyFromPrototypes(object, out, name);
  if (!IsAccessor(*out)) return kConvDone;
  // 'out' holds the accessor until the getter has run; the getter's result replaces it.
  TempValue accessor;
  accessor.v = *out;
  RValue_SetUndefined(out);
  if (!AccessorHasCell(accessor.v, 0)) return kConvDone;
  if (Accessor_CallGetter(object, out, &accessor.v) == kConvUnwinding || Unwinding()) {
    return kConvUnwinding;
  }
  return kConvDone;
}

bool JS_CanPut(QBObjectBase* object, const char* name) {
  if (object == nullptr) return false;
  TempValue own;
  GetOwn(object, &own.v, name);
  if (IsAccessor(own.v)) return AccessorHasCell(own.v, 1);
  if (!IsUnsetOrUndefined(own.v)) return (own.v.flags & kFlagWritable) != 0;
  // An own member holding undefined ends the search: the hook has answered.
  if (own.v.Kind() == kKindUnset && object->prototype != nullptr) {
    TempValue inherited;
    JS_GetPropertyFromPrototypes(object->prototype, &inherited.v, name);
    if (!IsUnsetOrUndefined(inherited.v) && !IsAccessor(inherited.v)) {
      return (inherited.v.flags & kFlagWritable) != 0;
    }
  }
  return (object->flags & kObjectFlagExtensible) != 0;
}

int32_t JS_SetProperty(QBObjectBase* object, const RValue* value, const char* name,
                       bool throwOnFailure) {
  if (!JS_CanPut(object, name)) {
    if (throwOnFailure) ReportError("NoMessage");
    return kConvFailed;
  }
  TempValue own;
  GetOwn(object, &own.v, name);
  TempValue descriptor;
  if (own.v.Kind() == kKindUnset || IsAccessor(own.v)) {
    TempValue found;
    if (IsAccessor(own.v)) {
      found.v = own.v;
      own.SetUnset();
    } else if (object->prototype != nullptr) {
      JS_GetPropertyFromPrototypes(object->prototype, &found.v, name);
    }
    if (IsAccessor(found.v)) {
      if (Accessor_CallSetter(object, value, &found.v) == kConvUnwinding || Unwinding()) {
        return kConvUnwinding;
      }
      return kConvDone;
    }
    RValue_Assign(&descriptor.v, value);
    descriptor.v.flags = kFlagsAllMember;
    CallDefine(object, name, &descriptor.v, throwOnFailure);
    return kConvDone;
  }
  RValue_Assign(&descriptor.v, value);
  descriptor.v.flags = own.v.flags;
  int32_t index = 0;
  if (HasClassName(object, "Arguments") && ParseIndexName(name, &index)) {
    if (QBObjectBase* elements = ArgumentsElements(object)) {
      RValue* cell = elements->GetSlot(index);
      if (cell == nullptr) return kConvFailed;
      ContextScope holder(elements);
      RValue_Assign(cell, value);
      return kConvDone;
    }
  }
  CallDefine(object, name, &descriptor.v, throwOnFailure);
  return kConvDone;
}

// ======================================================================= Arguments object

void Script_MakeArgumentsObject(RValue* out, QBObjectBase* function, int32_t argc,
                                const RValue* args, bool strict) {
  if (argc < 0 || args == nullptr) argc = 0;
  QBObjectBase* arguments = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  arguments->flags |= kObjectFlagExtensible;
  arguments->SetClassName("Object");
  InstallStandardHooks(arguments);
  arguments->SetGetOwnHook(&JS_ArgumentsGetOwnProperty);
  arguments->SetClassName("Arguments");
  out->pObj = arguments;
  out->flags = 0;
  out->kind = kKindObject;
  GCWriteBarrier(ContextStackTop(), arguments);
  arguments->AddRealMember("length", static_cast<double>(argc), kFlagConfigurable | kFlagWritable);

  int32_t length = 0;
  if (function != nullptr) {
    TempValue declared;
    JS_GetPropertyFromPrototypes(function, &declared.v, "length");
    length = CountOf(declared.v);
  }
  const int32_t count = length > argc ? length : argc;
  QBObjectBase* elements =
      QBObjectBase_Alloc(static_cast<uint32_t>(count), kKindUndefined, kObjectKindStruct, true);
  const uint32_t made = elements->slots != nullptr ? elements->SlotCount() : 0;
  for (uint32_t i = 0; i < made; ++i) RValue_SetUndefined(&elements->slots[i]);
  elements->SetSlotCount(made);  // out of memory: no elements rather than cells that are not there
  if (RValue* cell = arguments->GetSlotRef(kArgumentsElementsId)) {
    RValue_Free(cell);
    cell->pObj = elements;
    cell->kind = kKindObject;
    GCWriteBarrier(arguments, elements);
  }
  {
    ContextScope holder(elements);
    for (int32_t i = argc - 1; i >= 0; --i) {
      if (static_cast<uint32_t>(i) >= made) continue;
      RValue* cell = &elements->slots[i];
      RValue_Assign(cell, &args[i]);
      cell->flags = kFlagsAllMember;
    }
  }
  if (!strict && function != nullptr) {
    RValue callee;
    callee.pObj = function;
    callee.flags = kFlagConfigurable | kFlagWritable;
    callee.kind = kKindObject;
    CallDefine(arguments, "callee", &callee, false);
  }
}

void QBObjectBase::SetupBuiltinClass(QBObjectBase* object, QBObjectBase** prototypeSlot,
                                     const char* className, const char* prototypeClassName,
                                     const BuiltinClassMember* members, int32_t memberCount) {
  QBObjectBase_SetupBuiltinClass(object, prototypeSlot, className, prototypeClassName, members,
                                 memberCount);
}
