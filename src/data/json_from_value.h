// The JSON form of script values: one value, or a struct's members, as a new json-c value.
#pragma once

#include "value/rvalue.h"

class QBObjectBase;
struct json_object;

// A new json-c value for 'value' (null for JSON null): numbers, strings, bools, arrays and
// structs; int64 beyond what an integer or a double holds becomes the tagged hex string; arrays
// and structs already being written (the shared recursion guard) or nested deeper than the JSON
// reader's limit give null.
json_object* Json_FromValue(const RValue* value);
// A new json-c object holding 'object's members (methods and unset members left out); the caller
// owns it (json_object_put).
json_object* StructToJSON(QBObjectBase* object);
