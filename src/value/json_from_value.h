// Least form of the JSON form of one script value, as the struct JSON writer needs it. The JSON
// module replaces this file.
#pragma once

#include "value/rvalue.h"

struct json_object;

// A new json-c value for 'value' (null for JSON null): numbers, strings, bools, arrays and
// structs; arrays and structs already being written (the shared recursion guard) give null.
json_object* Json_FromValue(const RValue* value);
