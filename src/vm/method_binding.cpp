// Binding functions to a self and taking bound functions apart: the `method` operation, the
// bound self of a method and the function id a method stands for. Method objects share one
// prototype ("[[Method]]", made on first use) and their script's static struct.
#include "vm/method_binding.h"

#include "value/conversions.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/property.h"
#include "value/script_ref.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"
#include "vm/world_hooks.h"

namespace {

// The instance id -16 names nothing and is passed over without a report.
constexpr int32_t kSilentTarget = -16;
constexpr int32_t kBuiltinIndexMask = 0xFFFFFF;
constexpr int32_t kFunctionNumberBit24 = 0x1000000;

// The script's statics: its own static struct, else its code entry's, else a new one named
// after the script; kept in both.
QBObjectBase* ScriptStatics(CScript* script) {
  QBObjectBase* statics = script->methodObject;
  if (statics == nullptr && script->code != nullptr) statics = script->code->methodObject;
  if (statics == nullptr) {
    statics = MethodObjectCreate();
    if (statics == nullptr) return nullptr;
    statics->SetClassName(script->name);
  }
  script->methodObject = statics;
  if (script->code != nullptr) script->code->methodObject = statics;
  return statics;
}

// Whether 'script' was compiled as a constructor: bit 31 of its code index, which its code
// entry carries on as the constructor flag.
bool IsConstructorScript(const CScript* script) {
  if ((static_cast<uint32_t>(script->codeIndex) & 0x80000000u) != 0) return true;
  return script->code != nullptr && (script->code->flags & kCodeFlagConstructor) != 0;
}

// The script a function value or number names, or null. A built-in index makes 'out' a native
// function object instead and sets '*done'.
CScript* FunctionScript(RValue* out, const RValue& function, bool* done) {
  *done = false;
  if (function.Kind() == kKindObject) {
    QBObjectBase* object = function.pObj;
    if (object == nullptr || object->objectKind != kObjectKindFunction) return nullptr;
    auto* ref = static_cast<CScriptRef*>(object);
    if (ref->script != nullptr) return ref->script;
    return Script_FindByNativeFunction(ref->nativeFunction);
  }
  const int32_t n = RValueToInt32(&function);
  if (n == -1) return nullptr;
  if ((n & kBuiltinIndexMask) < g_BuiltinCount) {
    BuiltinFunctionEntry* entry = CodeBuiltinEntry(n & kBuiltinIndexMask);
    QBObjectBase* made = JS_NewFunctionObject(entry->handler, entry->argc, false);
    if (made != nullptr) {
      out->pObj = made;
      out->flags = 1;
      out->kind = kKindObject;
    }
    *done = true;
    return nullptr;
  }
  if ((n & kFunctionNumberBit24) != 0) return nullptr;
  return n >= kFunctionIdScriptBase ? Script_Get(n - kFunctionIdScriptBase)
                                    : Script_FindByCodeIndex(n);
}

// The object argument 0 binds: null for none; '*failed' when an instance target names nothing.
QBObjectBase* BoundObject(const RValue& target, CInstance* self, CInstance* other, bool* failed) {
  *failed = false;
  const uint32_t kind = target.Kind();
  if (kind == kKindUndefined) return nullptr;
  if (kind == kKindObject) return target.pObj;
  const int32_t id = RValueToInt32(&target);
  QBObjectBase* found = VMWorld_FirstObjectOfTarget(id, self, other);
  if (found == nullptr && id != kSilentTarget) {
    ReportError("Unable to find instance for id %d", id);
    *failed = true;
  }
  return found;
}

}  // namespace

void F_Method(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc < 2) return;
  bool failed = false;
  QBObjectBase* bound = BoundObject(args[0], self, other, &failed);
  if (failed) return;
  bool done = false;
  RValue made;
  RValue_SetUndefined(&made);
  CScript* script = FunctionScript(&made, args[1], &done);
  if (done) {
    RValue_Free(&result);
    result = made;
    return;
  }
  if (script == nullptr) return;
  QBObjectBase* statics = ScriptStatics(script);
  RValue value;
  RValueSetNewScriptRef(&value);
  auto* ref = static_cast<CScriptRef*>(value.pObj);
  if (ref == nullptr) return;
  ref->SetClassName("method");
  // A script without code runs its function record's native routine.
  if (script->code == nullptr && script->nativeRecord != nullptr) {
    ref->nativeFunction = script->nativeRecord;
  } else {
    ref->script = script;
  }
  if (IsConstructorScript(script)) ref->flags |= kObjectFlagConstructor;
  ref->prototype = Script_MethodPrototype();
  GCWriteBarrier(ref, ref->prototype);
  if (statics != nullptr) {
    RValue s{};
    s.pObj = statics;
    s.kind = kKindObject;
    ref->SetBoundStatic(&s);
    ref->SetMethodObject(statics);
  }
  if (bound != nullptr) {
    RValue b{};
    b.pObj = bound;
    b.kind = kKindObject;
    ref->SetBoundSelf(&b);
  }
  RValue_Free(&result);
  result = value;
}

void F_MethodGetSelf(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* m = ArgGet(argc, args, 0);
  if (!JS_IsCallable(m)) return;
  const RValue& bound = static_cast<CScriptRef*>(m->pObj)->boundSelf;
  if (bound.Kind() != kKindObject || bound.pObj == nullptr) return;
  if (bound.pObj->objectKind == kObjectKindInstance) {
    RValue_Free(&result);
    RValue_SetReal(&result, static_cast<CInstance*>(bound.pObj)->id);
    return;
  }
  RValue_Assign(&result, &bound);
}

int32_t Script_IndexOf(const RValue* method) {
  if (method->Kind() != kKindObject || !IsFunctionObject(method->pObj)) return -1;
  const auto* ref = static_cast<const CScriptRef*>(method->pObj);
  if (ref->script == nullptr && ref->nativeFunction == nullptr) return -1;
  for (int32_t i = Script_Count() - 1; i >= 0; --i) {
    const CScript* script = Script_Get(i);
    if (script == nullptr) continue;
    const bool same = script->code != nullptr
                          ? ref->script == script
                          : script->nativeRecord != nullptr &&
                                script->nativeRecord == ref->nativeFunction;
    if (same) return kFunctionIdScriptBase + i;
  }
  if (ref->nativeFunction == nullptr) return -1;
  for (int32_t i = g_BuiltinCount - 1; i >= 0; --i) {
    if (CodeBuiltinEntry(i)->handler == ref->nativeFunction) return i;
  }
  return -1;
}

void Method_Bind(RValue* out, const RValue* boundSelf, int32_t functionId, CInstance* self,
                 CInstance* other) {
  RValue args[2];
  RValue_SetUndefined(&args[0]);
  if (boundSelf != nullptr) args[0] = *boundSelf;
  args[1].val = functionId;
  args[1].flags = 0;
  args[1].kind = kKindReal;
  RValue_SetUndefined(out);
  F_Method(*out, self, other, 2, args);
}

QBObjectBase* CodeGetMethodObject(CCode* code) {
  if (code == nullptr) return nullptr;
  if (code->methodObject == nullptr) code->methodObject = MethodObjectCreate();
  return code->methodObject;
}
