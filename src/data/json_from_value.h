// The JSON form of script values: one value, or a struct's members, as a new json-c value.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class QBObjectBase;
struct json_object;

// A new json-c value for 'value' (null for JSON null): numbers, strings, bools, arrays, structs
// and the maps and lists that nesting marks name (under DsMutex); int64 beyond what an integer or a double holds becomes the tagged hex string; arrays
// and containers already being written (the shared recursion guard), dead container handles and
// nesting deeper than the JSON reader's limit give null.
json_object* Json_FromValue(const RValue* value);
// Json_FromValue of a value at nesting 'depth' (containers at kJsonMaxDepth give null).
json_object* Json_FromValueAt(const RValue* value, int32_t depth);
// A new json-c object holding 'object's members (methods and unset members left out); the caller
// owns it (json_object_put).
json_object* StructToJSON(QBObjectBase* object);
