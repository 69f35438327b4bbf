// Function objects: CScriptRef (object kind 3) is a script function or method value. It runs
// either a script's compiled code or a native function, optionally bound to a self and to the
// struct of the function's static variables, and it may carry the method object that objects
// made with 'new' take as their prototype.
// Invariants:
// - the bound static, the bound self and the method object are references: stored only through
//   the setters (write barrier), marked with the function object;
// - function objects are never pooled: a dead one is freed on the main thread and deleted.
// Script code runs through g_ScriptFunctionHooks, which the interpreter fills in.
#pragma once

#include <cstdint>

#include "value/instance.h"
#include "value/object.h"
#include "value/rvalue.h"

class CScript;
class CScriptRef;

// A native function with the built-in signature (result, self, other, argc, arguments).
using ScriptRefNativeFn = void (*)(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                                   RValue* args);
// A native vector function: (self, other, result, argc, pointers to the arguments).
using ScriptRefVectorFn = void (*)(CInstance* self, CInstance* other, RValue& result, int32_t argc,
                                   RValue** args);
// instanceof's test: 0 false, 1 true, 2 the value is not an object.
using ScriptRefHasInstanceFn = int32_t (*)(CScriptRef* function, const RValue* value);

class CScriptRef : public QBObjectBase {
 public:
  // Object kind 3, no code, bound static and self unset (payload 0, flags 0). 'takeTableIndex'
  // false is for QBObjectBase_Alloc, which gives the table index itself.
  CScriptRef(uint32_t slotCount, uint32_t defaultKind, bool takeTableIndex = true);
  // Releases the bound values; the base part frees the variables.
  ~CScriptRef() override;

  // Base marking; a newly marked function object also marks its bound static and self values
  // and its method object.
  bool MarkForGC(uint32_t* markBits, int32_t bitCount) override;

  // Store a reference with this object as holder (write barrier); the old value is released.
  void SetBoundSelf(const RValue* value);
  void SetBoundStatic(const RValue* value);
  void SetMethodObject(QBObjectBase* object);

  CScript* script = nullptr;                       // compiled code to run; null for a native
  ScriptRefNativeFn nativeFunction = nullptr;
  ScriptRefVectorFn nativeVectorFunction = nullptr;
  RValue boundStatic;                              // the static struct when an object value
  RValue boundSelf;                                // every call's self when an object value
  QBObjectBase* methodObject = nullptr;            // prototype of objects made with 'new'
  ScriptRefHasInstanceFn hasInstance = nullptr;
  ScriptRefNativeFn construct = nullptr;           // the 'new' built-in's construction
};

// The interpreter's side of a call. Null entries: script code does not run, nothing unwinds.
struct ScriptFunctionHooks {
  // Runs 'function's script with its frame: a "Locals" object linked to the bound static struct
  // when that is an object, an "Arguments" object when the code wants one, the profiler node,
  // VM_RunCode, then the Locals object freed unless the code keeps it. 'args' holds 'argc' values,
  // already padded to the function's "length".
  void (*runScript)(CScriptRef* function, QBObjectBase* self, QBObjectBase* other, RValue* result,
                    int32_t argc, RValue* args) = nullptr;
  // True while a script exception is unwinding.
  bool (*unwinding)() = nullptr;
};
extern ScriptFunctionHooks g_ScriptFunctionHooks;

// The largest "length" a call pads its arguments to; a larger "length" pads nothing.
inline constexpr int32_t kMaxPaddedArguments = 65536;
// The function's "length" as the argument count its call pads to: its own member, else its
// prototype's; 0 when missing, not a number, not positive or above kMaxPaddedArguments.
// Creates no member cell.
int32_t ScriptRef_DeclaredLength(const CScriptRef* function);

// Calls 'function' with 'self' as self and other when it is an object value holding a function
// object; returns 1 and does nothing otherwise. The call's result is dropped.
int32_t Script_CallIfFunctionObject(QBObjectBase* self, QBObjectBase* other, RValue* function,
                                    int32_t argc, RValue* args);
// Calls a function object: self becomes the bound self when that is an object; a script gets
// its arguments padded with undefined up to its "length"; a native function runs with self on
// the context stack. Returns 2 when a script exception is unwinding after the call, else 0.
int32_t Script_CallFunctionObject(QBObjectBase* self, QBObjectBase* other, RValue* result,
                                  CScriptRef* function, int32_t argc, RValue* args);
// Forgets the cached id of "length" (shut-down, and whenever the variable names are reset).
void Script_ResetFunctionObjectCache();
