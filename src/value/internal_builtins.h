// The internal built-ins: the targets the compiler gives language constructs whose names begin
// and end with "@@" (struct and array literals, new, delete, self, other, global, accessor
// objects, try/catch/finally/throw), the test-harness outputs "$PRINT" and "$FAIL", the
// unhandled-exception handler's setter, the calls of accessor getters and setters, and the
// error objects of the five error kinds.
// Main thread only: the exception state they use is process-wide.
#pragma once

#include <cstdint>

#include "value/builtin_variables.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/script_ref.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/scripts.h"
#include "vm/vm_buffer.h"

class CInstance;

// Registers every internal built-in with the built-in registrar.
void RegisterVMInternalBuiltins();

// ---- Accessor objects ----
// Calls the getter of the accessor object 'accessor' holds with 'self' (as self and other) into
// 'out'. Nothing unless 'accessor' is an object value holding an accessor object; an unset
// getter cell makes 'out' undefined. Returns 2 when a script exception is unwinding, else 0.
int32_t Accessor_CallGetter(QBObjectBase* self, RValue* out, const RValue* accessor);
// Calls the setter with 'newValue' as its one argument; the result is dropped. An unset setter
// cell makes 'accessor' undefined and calls nothing. Returns 2 when unwinding, else 0.
int32_t Accessor_CallSetter(QBObjectBase* self, const RValue* newValue, RValue* accessor);

// ---- Error objects ----
// 'out' (holding nothing) becomes a new error object of kind 'kindName' ("RangeError", ...):
// class "Error", members "message" (the text of argument 0, or ""), "name" and "callstack", and
// a cell with id 0 holding a struct whose "constructor" is the error object. Returns that cell.
RValue* JS_NewErrorObject(const char* kindName, QBObjectBase* prototype, RValue* out,
                          int32_t argc, RValue* args);
// Make an error object of that kind carrying 'message', throw it and dispatch it to the
// innermost try. With no try anywhere the error object travels on as a QBKXLException.
void ThrowRangeError(const char* message);
void ThrowReferenceError(const char* message);
void ThrowSyntaxError(const char* message);

// ---- 'new' of a constructor script without a run of its own ----
// The interpreter runs the constructor of a common 'new' in a frame of the caller's run; these
// give it what F_NewKXLObject decides and makes before it runs the constructor.
// The function object 'new' of script 'id' calls, when it is kept in the global object already
// and is a script's constructor that F_NewKXLObject calls through the script hooks with the
// arguments (padded to ScriptRef_DeclaredLength); null for any other id.
CScriptRef* NewKXLObject_KeptScriptConstructor(int32_t id);
// Keeps with 'script' the answer 'function' NewKXLObject_KeptScriptConstructor has just given for
// its id, when the global object's map entry holds it (not a dense slot), for
// NewKXLObject_KeptAgain; the caller has found the function's code fit to run (the answer then
// holds while the code generation does). Anything else keeps nothing.
void NewKXLObject_KeepConstructor(CScript* script, CScriptRef* function);
// The function object kept with 'script' (NewKXLObject_KeepConstructor), when it is still what
// NewKXLObject_KeptScriptConstructor would answer: the global object's entry kept holds the
// member's id and that very object, no dense slot answers first, the code generation and the
// name tables' stamp are those it was found under, and the object is a constructor function of
// the same code. Every write of the member (a store by any path, its removal, the map's growth
// or a removal moving entries, another global object), code made anew and a name added fail one
// of these tests. While it holds, script->keptConstructorLengthless says that no object has a
// member "length" (the name has no id), so the function's "length" is 0. Null when the look-up
// must be made.
[[gnu::always_inline]] inline CScriptRef* NewKXLObject_KeptAgain(const CScript* script) {
  CScriptRef* const function = script->keptConstructor;
  const QBObjectBase* const global = g_pGlobalObject;
  if (function == nullptr || global == nullptr ||
      script->keptConstructorGeneration != g_VMCodeGeneration) {
    return nullptr;
  }
  const CObjectVarMap::Entry* e = global->varMap.EntryAt(script->keptConstructorEntry);
  if (e == nullptr || e->id != script->constructorMemberId || e->value.Kind() != kKindObject ||
      e->value.pObj != function ||
      (global->slots != nullptr && static_cast<uint32_t>(e->id) < global->SlotCount())) {
    return nullptr;
  }
  // The global object holds it, so it is alive, but it may be another object made where the
  // one kept was freed: what the look-up tests of it is tested again.
  if (function->objectKind != kObjectKindFunction || function->nativeVectorFunction != nullptr ||
      (function->flags & kObjectFlagConstructor) == 0 || function->script == nullptr ||
      function->script->code != script->keptConstructorCode ||
      script->keptConstructorNames != VariableTables_NamesStamp()) {
    return nullptr;
  }
  return function;
}
// The struct 'new' makes for 'function' (one NewKXLObject_KeptScriptConstructor answered): its
// class name, prototype and the function's bound self set as F_NewKXLObject sets them.
QBObjectBase* NewKXLObject_Begin(CScriptRef* function);

// ---- The handlers (built-in signature) ----
void F_NewKXLObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_NewKXLArray(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_This(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Global(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TryHook(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_TryUnhook(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Throw(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_FinishCatch(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_FinishFinally(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Print(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Fail(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_New(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Delete(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_ExceptionUnhandledHandler(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                 RValue* args);
void F_Null(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_NullObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_Other(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GetInstance(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GlobalScope(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_NewObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_NewProperty(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_CopyStatic(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// The variable id that marks a method object's statics as initialised; never copied as a static.
constexpr int32_t kStaticsInitialisedId = 99999;
