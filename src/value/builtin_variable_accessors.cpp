// Least accessors of built-in variables (see the header). The argument setters write only
// inside the running call's argument area: a write past it fails instead of overwriting the
// caller's stack.
#include "value/builtin_variable_accessors.h"

#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <utility>

#include "game/game_commands.h"
#include "room/room_list.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/array_element.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/method_calls.h"

namespace {

// Maps names of built-in variables to small getter and setter functions.
// BuiltinVariableAccessors_Find scans kAccessors and then a generated table for argument0 to
// argument15, and the functions it returns are called with an instance, an array index and a value
// cell. The instance accessors work on self; the argument accessors share VM_Args and VM_ArgCount
// and so depend on the call that is running. The return value tells whether the access succeeded,
// and a null setter means the table offers no way to write that name.
constexpr int32_t kNoIndex = INT32_MIN;

// Overwrites the cell without releasing its old value, so the cell must not hold anything that
// needs a release.
void SetReal(RValue* out, double d) {
  out->val = d;
  out->flags = 0;
  out->kind = kKindReal;
}

// SetReal returns nothing, so the comma expression runs it first and then yields true as the
// getter's result.
bool GetX(CInstance* self, int32_t, RValue* r) { return SetReal(r, self->x), true; }
bool GetY(CInstance* self, int32_t, RValue* r) { return SetReal(r, self->y), true; }
bool GetId(CInstance* self, int32_t, RValue* r) { return SetReal(r, self->id), true; }
bool GetObjectIndex(CInstance* self, int32_t, RValue* r) {
  return SetReal(r, self->objectIndex), true;
}
bool GetDepth(CInstance* self, int32_t, RValue* r) { return SetReal(r, self->depth), true; }
bool SetX(CInstance* self, int32_t, RValue* v) {
  // The value is rounded to float on the way in, so writing 0.1 reads back as about 0.1000000015.
  self->x = static_cast<float>(RValueToReal(v));
  return true;
}
bool SetY(CInstance* self, int32_t, RValue* v) {
  self->y = static_cast<float>(RValueToReal(v));
  return true;
}
bool SetDepth(CInstance* self, int32_t, RValue* v) {
  self->depth = static_cast<float>(RValueToReal(v));
  return true;
}
bool GetAlarm(CInstance* self, int32_t index, RValue* r) {
  SetReal(r, self->GetAlarm(index == kNoIndex ? 0 : index));
  return true;
}
bool SetAlarm(CInstance* self, int32_t index, RValue* v) {
  // An access without an index means the first alarm, so a plain write to alarm sets alarm 0.
  const int32_t n = index == kNoIndex ? 0 : index;
  if (n < 0 || n >= CInstance::kAlarmCount) return false;
  // In the default rounding mode ties go to the even number: 2.5 is stored as 2 and 3.5 as 4.
  self->alarm[static_cast<size_t>(n)] = static_cast<int32_t>(std::nearbyint(RValueToReal(v)));
  return true;
}

// ---- Arguments of the running call ----

bool ReadArgument(int32_t n, int32_t index, RValue* r) {
  // The result is undefined before the range check, so with two arguments passed, reading
  // argument5 succeeds and gives undefined. WriteArgument treats the same case as a failure.
  RValue_SetUndefined(r);
  if (n < 0 || n >= VM_ArgCount || VM_Args == nullptr) return true;
  return ArrayGetElement(r, static_cast<const RValue*>(&VM_Args[n]), nullptr, index, false, false);
}

bool WriteArgument(int32_t n, int32_t index, const RValue* v) {
  if (n < 0 || n >= VM_ArgCount || VM_Args == nullptr) return false;
  return ArraySetValue(&VM_Args[n], v, nullptr, index);
}

// The accessor signature has no place for the argument's number, so the template fixes it at
// compile time. That leaves index free for an element of the argument, as in argument0[3].
template <int N>
bool GetArgumentN(CInstance*, int32_t index, RValue* r) { return ReadArgument(N, index, r); }
template <int N>
bool SetArgumentN(CInstance*, int32_t index, RValue* v) { return WriteArgument(N, index, v); }

// Here index selects the argument itself: argument[2] reads argument 2 and a plain argument reads
// argument 0. kNoIndex is passed on in its place, so no element inside the argument is selected.
bool GetArgument(CInstance*, int32_t index, RValue* r) {
  return ReadArgument(index == kNoIndex ? 0 : index, kNoIndex, r);
}
bool SetArgument(CInstance*, int32_t index, RValue* v) {
  return WriteArgument(index == kNoIndex ? 0 : index, kNoIndex, v);
}
bool GetArgumentCount(CInstance*, int32_t, RValue* r) { return SetReal(r, VM_ArgCount), true; }
bool GetZero(CInstance*, int32_t, RValue* r) { return SetReal(r, 0.0), true; }

// ---- The error state ----

bool GetErrorOccurred(CInstance*, int32_t, RValue* r) {
  return SetReal(r, g_ErrorOccurred ? 1.0 : 0.0), true;
}
bool SetErrorOccurred(CInstance*, int32_t, RValue* v) {
  // Values from 0.5 up set the flag, and lower ones clear it; NaN fails the comparison and clears
  // it too.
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
  // The new reference is taken before the old record is released, because both may be the same
  // record. When error_last is assigned to itself with a count of 1, the count goes to 2 and back
  // to 1; releasing first would drop the last reference to text that is still needed.
  ++next->refs;
  MemoryManagerUnlock();
  RefString* previous = g_ErrorLast;
  g_ErrorLast = next;
  if (previous != nullptr) RefString_Release(previous);
  return true;
}

// ---- The current room ----

bool GetRoom(CInstance*, int32_t, RValue* r) { return SetReal(r, Room_CurrentIndex()), true; }
// Writing asks for a room change like room_goto: applied after the frame, and a value that names
// no room is reported there. The value is rounded to the nearest integer, ties to even; one
// outside the int range (or NaN) names no room and becomes -1.
bool SetRoom(CInstance*, int32_t, RValue* v) {
  const double d = std::nearbyint(RValueToReal(v));
  // The range is tested on the double because converting an out-of-range double to an integer is
  // undefined behaviour in C++. NaN fails both comparisons.
  const bool inRange = d >= static_cast<double>(INT32_MIN) && d <= static_cast<double>(INT32_MAX);
  Command_RoomGoto(inRange ? static_cast<int32_t>(d) : -1);
  return true;
}

// ---- Constants ----
bool GetUndefined(CInstance*, int32_t, RValue* r) { return RValue_SetUndefined(r), true; }
bool GetNaN(CInstance*, int32_t, RValue* r) {
  return SetReal(r, std::numeric_limits<double>::quiet_NaN()), true;
}
bool GetInfinity(CInstance*, int32_t, RValue* r) {
  return SetReal(r, std::numeric_limits<double>::infinity()), true;
}
bool GetPointer(RValue* r, intptr_t p) {
  r->ptr = reinterpret_cast<void*>(p);
  r->flags = 0;
  r->kind = kKindPtr;
  return true;
}
bool GetPointerNull(CInstance*, int32_t, RValue* r) { return GetPointer(r, 0); }
bool GetPointerInvalid(CInstance*, int32_t, RValue* r) { return GetPointer(r, -1); }
bool GetFalse(CInstance*, int32_t, RValue* r) {
  r->val = 0.0;
  r->flags = 0;
  r->kind = kKindBool;
  return true;
}

struct AccessorDef {
  const char* name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;
};

// Expands the sequence into one row per N, pairing the name at position N with the two functions
// instantiated for that N. The sequence must not be longer than the sixteen names listed.
template <int... N>
constexpr auto ArgumentDefs(std::integer_sequence<int, N...>) {
  constexpr const char* kNames[] = {"argument0",  "argument1",  "argument2",  "argument3",
                                    "argument4",  "argument5",  "argument6",  "argument7",
                                    "argument8",  "argument9",  "argument10", "argument11",
                                    "argument12", "argument13", "argument14", "argument15"};
  return std::array<AccessorDef, sizeof...(N)>{
      AccessorDef{kNames[N], &GetArgumentN<N>, &SetArgumentN<N>}...};
}

constexpr AccessorDef kAccessors[] = {
    {"x", GetX, SetX},
    {"y", GetY, SetY},
    {"id", GetId, nullptr},
    {"object_index", GetObjectIndex, nullptr},
    {"depth", GetDepth, SetDepth},
    {"alarm", GetAlarm, SetAlarm},
    {"argument_relative", GetZero, nullptr},
    {"argument", GetArgument, SetArgument},
    {"argument_count", GetArgumentCount, nullptr},
    {"debug_mode", GetFalse, nullptr},
    {"pointer_invalid", GetPointerInvalid, nullptr},
    {"pointer_null", GetPointerNull, nullptr},
    {"undefined", GetUndefined, nullptr},
    {"NaN", GetNaN, nullptr},
    {"infinity", GetInfinity, nullptr},
    {"error_occurred", GetErrorOccurred, SetErrorOccurred},
    {"error_last", GetErrorLast, SetErrorLast},
    {"room", GetRoom, SetRoom},
};

}  // namespace

// Both outputs are cleared first, so an unknown name leaves them null. The name itself must not be
// null, since it goes straight to strcmp.
void BuiltinVariableAccessors_Find(const char* name, BuiltinVariableGetter* getter,
                                   BuiltinVariableSetter* setter) {
  *getter = nullptr;
  *setter = nullptr;
  for (const AccessorDef& d : kAccessors) {
    if (std::strcmp(d.name, name) == 0) {
      *getter = d.getter;
      *setter = d.setter;
      return;
    }
  }
  // Kept static so that the sixteen rows are not built again for each lookup.
  static const auto kArguments = ArgumentDefs(std::make_integer_sequence<int, 16>{});
  for (const AccessorDef& d : kArguments) {
    if (std::strcmp(d.name, name) == 0) {
      *getter = d.getter;
      *setter = d.setter;
      return;
    }
  }
}
