// Getters and setters of the built-in variables that the interpreter needs before the instance,
// game and environment variable modules exist: x, y, id, object_index, depth and alarm of an
// instance; the argument variables of the running call; the constants undefined, NaN, infinity,
// pointer_null, pointer_invalid and debug_mode; error_occurred and error_last over the error
// state of vm/errors.h; room (the current room index; writing it requests a room change). Every
// other registered name has no accessors yet: it reads as undefined and is read-only. Those
// modules replace this file.
#pragma once

#include "value/builtin_variables.h"

// The getter and setter known for 'name' (both null when none).
void BuiltinVariableAccessors_Find(const char* name, BuiltinVariableGetter* getter,
                                   BuiltinVariableSetter* setter);
