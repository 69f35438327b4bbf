// The script's own built-in variables: the argument variables of the running call, the
// constants undefined, NaN, infinity, pointer_null, pointer_invalid and webgl_enabled, and
// error_occurred and error_last over the error state of vm/errors.h. The argument setters write
// only inside the running call's argument area: a write to an argument the call did not provide
// is reported as an error instead of overwriting the caller's stack.
#include "value/builtin_variables.h"

#include <array>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>
#include <utility>

#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/array_element.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/method_calls.h"

namespace {

constexpr int32_t kNoIndex = INT32_MIN;

// ---- Arguments of the running call ----

constexpr const char* kArgumentNotProvided =
    "illegal access of argument, argument is not provided to script";

bool ArgumentProvided(int32_t n) { return n >= 0 && n < VM_ArgCount && VM_Args != nullptr; }

// argumentK reads undefined for an argument the call did not provide.
bool ReadArgument(int32_t n, int32_t index, RValue* r) {
  RValue_SetUndefined(r);
  if (!ArgumentProvided(n)) return true;
  return ArrayGetElement(r, static_cast<const RValue*>(&VM_Args[n]), nullptr, index, false, false);
}

bool WriteArgument(int32_t n, int32_t index, const RValue* v) {
  if (!ArgumentProvided(n)) {
    ReportError("%s", kArgumentNotProvided);
    return false;
  }
  return ArraySetValue(&VM_Args[n], v, nullptr, index);
}

template <int N>
bool GetArgumentN(CInstance*, int32_t index, RValue* r) { return ReadArgument(N, index, r); }
template <int N>
bool SetArgumentN(CInstance*, int32_t index, RValue* v) { return WriteArgument(N, index, v); }

// argument[n]: reading an argument the call did not provide is an error.
bool GetArgument(CInstance*, int32_t index, RValue* r) {
  RValue_SetUndefined(r);
  const int32_t n = index == kNoIndex ? 0 : index;
  if (!ArgumentProvided(n)) {
    ReportError("%s", kArgumentNotProvided);
    return false;
  }
  return ArrayGetElement(r, static_cast<const RValue*>(&VM_Args[n]), nullptr, kNoIndex, false,
                         false);
}
// argument[n] = v with n outside 0..15 writes argument 0.
bool SetArgument(CInstance*, int32_t index, RValue* v) {
  const int32_t n = index >= 0 && index <= 15 ? index : 0;
  return WriteArgument(n, kNoIndex, v);
}
bool GetArgumentCount(CInstance*, int32_t, RValue* r) { return RValue_SetReal(r, VM_ArgCount), true; }

// ---- The error state ----

bool GetErrorOccurred(CInstance*, int32_t, RValue* r) {
  return RValue_SetReal(r, g_ErrorOccurred ? 1.0 : 0.0), true;
}
bool SetErrorOccurred(CInstance*, int32_t, RValue* v) {
  g_ErrorOccurred = RValueToReal(v) >= 0.5;
  return true;
}
// The kept record is shared (one more reference); before any error the text is empty.
bool GetErrorLast(CInstance*, int32_t, RValue* r) {
  RValue_SetUndefined(r);
  if (g_ErrorLast == nullptr) {
    RValueSetString(r, "");
    r->flags = 0;
    return true;
  }
  RValueSetSharedString(r, g_ErrorLast);
  return true;
}
// A string keeps a new reference to its record and the old one is released; any other value
// leaves the kept text as it is.
bool SetErrorLast(CInstance*, int32_t, RValue* v) {
  if (v->Kind() != kKindString || v->pRefString == nullptr) return true;
  RefString* next = v->pRefString;
  MemoryManagerLock();
  ++next->refs;
  MemoryManagerUnlock();
  RefString* previous = g_ErrorLast;
  g_ErrorLast = next;
  if (previous != nullptr) RefString_Release(previous);
  return true;
}

// ---- Constants ----
bool GetUndefined(CInstance*, int32_t, RValue* r) { return RValue_SetUndefined(r), true; }
bool GetNaN(CInstance*, int32_t, RValue* r) {
  return RValue_SetReal(r, std::numeric_limits<double>::quiet_NaN()), true;
}
bool GetInfinity(CInstance*, int32_t, RValue* r) {
  return RValue_SetReal(r, std::numeric_limits<double>::infinity()), true;
}
bool GetPointer(RValue* r, intptr_t p) {
  r->ptr = reinterpret_cast<void*>(p);
  r->flags = 0;
  r->kind = kKindPtr;
  return true;
}
bool GetPointerNull(CInstance*, int32_t, RValue* r) { return GetPointer(r, 0); }
bool GetPointerInvalid(CInstance*, int32_t, RValue* r) { return GetPointer(r, -1); }
bool GetOne(CInstance*, int32_t, RValue* r) { return RValue_SetReal(r, 1.0), true; }

template <int... N>
constexpr auto ArgumentDefs(std::integer_sequence<int, N...>) {
  constexpr const char* kNames[] = {"argument0",  "argument1",  "argument2",  "argument3",
                                    "argument4",  "argument5",  "argument6",  "argument7",
                                    "argument8",  "argument9",  "argument10", "argument11",
                                    "argument12", "argument13", "argument14", "argument15"};
  return std::array<BuiltinVariableDef, sizeof...(N)>{
      BuiltinVariableDef{kNames[N], &GetArgumentN<N>, &SetArgumentN<N>}...};
}

constexpr BuiltinVariableDef kVariables[] = {
    {"argument", GetArgument, SetArgument},
    {"argument_count", GetArgumentCount, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"NaN", GetNaN, nullptr},
    {"infinity", GetInfinity, nullptr},
    {"webgl_enabled", GetOne, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
};

constexpr auto kArguments = ArgumentDefs(std::make_integer_sequence<int, 16>{});

}  // namespace

void Script_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
  BuiltinVariables_AddAccessors(kArguments.data(), static_cast<int32_t>(kArguments.size()));
}
