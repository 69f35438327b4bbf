// Struct text forms. StructToString is the native "toString" of
// the plain-struct prototype, BuiltinClassToString that of every built-in class prototype; both
// print "{ name : value, ... }" with each value's text form, and mark a struct already being
// printed as "Warning: recursive struct found".
#pragma once

#include <cstdint>
#include <vector>

#include "value/rvalue.h"

class CInstance;
class QBObjectBase;

// Native "toString" of plain structs: 'result' becomes the text of self's own members.
void StructToString(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                    RValue* args);
// Native "toString" of built-in classes: self's members, then those of each prototype in turn,
// every value read for the original self.
void BuiltinClassToString(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args);
// The ids of 'object's map entries in map order. Taken before any value is read, because a
// getter may add or remove members while a text is made.
std::vector<int32_t> Struct_MemberIds(QBObjectBase* object);
