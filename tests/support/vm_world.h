// The interpreter's world as the in-process interpreter tests make it and take it down: the
// collector, the variable tables and built-in variables, the global object and the internal
// built-ins. Test fixtures add what else they need around these two calls.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

#include "platform/thread.h"
#include "support/assembler.h"
#include "support/values.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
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

// Takes the world down again (the global object, the built-in variables, the variable tables and
// the value-stack pool's memory, so the next test's runs start from fresh cells).
inline void StopVMWorld() {
  Global_Forget();
  BuiltinVariables_Free();
  VariableTablesFree();
  g_VMMaxLocals = 0;
  VMStackPool_Release();
}

// The checks an interpreter test makes after its runs: no frame left current, no value-stack
// cell in use, no unwind pending; then forgets the script exception the runs left recorded.
inline void ExpectRunsLeftNothing() {
  EXPECT_EQ(VM_CurrentFrame, nullptr);
  EXPECT_EQ(VMStackPool_CellsInUse(), 0);
  EXPECT_FALSE(g_VMUnwind.pending);
  Exception_Reset();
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

// What one run of a code gave: whether it raised and its text, the result's kind and flags, and
// the payload of a number-like result.
struct WayOutcome {
  bool threw = false;
  std::string error;
  uint32_t kind = 0;
  uint32_t flags = 0;
  int64_t bits = 0;
  double Real() const {
    double d;
    std::memcpy(&d, &bits, 8);
    return d;
  }
};

// Runs 'code' once from 'self', decoded or through the general handlers, and records the outcome.
inline WayOutcome RunAndRecord(CCode* code, bool general, CInstance* self) {
  WayOutcome o;
  RValue result;
  RValue_SetUndefined(&result);
  o.threw = RunCodeOneWay(code, general, self, &result, 0, nullptr, &o.error);
  o.kind = result.Kind();
  o.flags = result.flags;
  if (o.kind != kKindArray && o.kind != kKindObject && o.kind != kKindString) o.bits = result.v64;
  RValue_Free(&result);
  return o;
}

// Assembles 'text' (8 locals) and runs it both ways from 'self', 'prepare' putting the world in
// the same state before each run; expects the same outcome and returns it.
template <class Prepare>
WayOutcome RunBothWays(const std::string& text, CInstance* self, Prepare prepare) {
  AsmCode code;
  if (!code.Load(text, 8, 0)) {
    ADD_FAILURE() << "assembly failed: " << code.error();
    return {};
  }
  prepare();
  const WayOutcome fast = RunAndRecord(code.code(), false, self);
  prepare();
  const WayOutcome general = RunAndRecord(code.code(), true, self);
  EXPECT_EQ(fast.threw, general.threw);
  EXPECT_EQ(fast.error, general.error);
  EXPECT_EQ(fast.kind, general.kind);
  EXPECT_EQ(fast.flags, general.flags);
  EXPECT_EQ(fast.bits, general.bits);
  return fast;
}

}  // namespace test
