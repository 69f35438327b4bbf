// Struct text forms and the JSON form of a struct. StructToString is the native "toString" of
// the plain-struct prototype, BuiltinClassToString that of every built-in class prototype; both
// print "{ name : value, ... }" with each value's text form, and mark a struct already being
// printed as "Warning: recursive struct found".
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class QBObjectBase;
struct json_object;

// Native "toString" of plain structs: 'result' becomes the text of self's own members.
void StructToString(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                    RValue* args);
// Native "toString" of built-in classes: self's members, then those of each prototype in turn,
// every value read for the original self.
void BuiltinClassToString(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args);
// A new json-c object holding 'object's members (methods and unset members left out); the caller
// owns it (json_object_put).
json_object* StructToJSON(QBObjectBase* object);
