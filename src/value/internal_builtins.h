// Least forms of the accessor calls and error raising of the internal built-ins, as the
// conversions need them. The internal built-ins module replaces this file.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class QBObjectBase;

// Calls the getter of the accessor object 'accessor' holds, with 'self', into 'out'. Nothing
// unless 'accessor' is an object value holding an accessor object; an unset or undefined getter
// cell makes 'out' undefined. Returns 2 when a script exception is unwinding, else 0.
int32_t Accessor_CallGetter(QBObjectBase* self, RValue* out, const RValue* accessor);
// Raises a ReferenceError carrying 'message'. Least: the message is raised as a run-time error.
void ThrowReferenceError(const char* message);
