// The interpreter's world as the in-process interpreter tests make it and take it down: the
// collector, the variable tables and built-in variables, the global object and the internal
// built-ins. Test fixtures add what else they need around these two calls.
#pragma once

#include <cstdint>
#include <string>

#include "platform/thread.h"
#include "support/values.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/interpreter.h"

namespace test {

// Makes the world: locals objects and the global object of 'maxLocals' slots. 'moreVariables'
// (when given) registers further built-in variables (instance variables, say) before the global
// flags are set up.
inline void StartVMWorld(int32_t maxLocals = 8, void (*moreVariables)() = nullptr) {
  Thread_MarkMainThread();
  GC_Init();
  g_SuppressErrors = false;
  g_VMMaxLocals = maxLocals;
  VariableTablesInit(8, 8);
  InitBuiltinVariables();
  if (moreVariables != nullptr) moreVariables();
  GlobalFlags_Init();
  Global_Create(maxLocals);
  CodeClearBuiltins();
  RegisterVMInternalBuiltins();
}

// Takes the world down again (the global object, the built-in variables, the variable tables).
inline void StopVMWorld() {
  Global_Forget();
  BuiltinVariables_Free();
  VariableTablesFree();
  g_VMMaxLocals = 0;
}

// Runs 'code' with 'self' as self and other and the given arguments, through the decoded
// handlers or, with 'general', through the general ones (the debugger's loop). A script
// exception it raises is caught: true then, with its message in 'error' and the value freed.
inline bool RunCodeOneWay(CCode* code, bool general, CInstance* self, RValue* result,
                          int32_t argc, RValue* args, std::string* error) {
  bool threw = false;
  g_VMDebuggerConnected = general;
  try {
    VM_RunCode(code, self, self, result, nullptr, argc, args);
  } catch (QBKXLException& e) {
    threw = true;
    *error = ErrorMessage(e.value);
    RValue_Free(&e.value);
  }
  g_VMDebuggerConnected = false;
  return threw;
}

}  // namespace test
