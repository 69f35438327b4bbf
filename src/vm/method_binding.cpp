// The `method` binding operation.
#include "vm/method_binding.h"

#include "value/gc.h"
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
    statics->className = script->name;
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
  if ((n & kBuiltinIndexMask) < g_BuiltinCount && n >= 0) {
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
  ref->script = script;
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
