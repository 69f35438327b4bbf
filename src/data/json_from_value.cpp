// The JSON form of a value and of a struct's members as json-c nodes. Arrays, structs and the
// maps and lists of nesting marks share the recursion guard with the text forms, so a value that
// holds itself is written once; nesting deeper than the reader accepts gives no node, so the
// conversion never runs the stack out.
#include "data/json_from_value.h"

#include <cmath>
#include <cstdio>

#include <json-c/json.h>

#include "data/ds_handles.h"
#include "data/json_map.h"
#include "data/json_value.h"
#include "value/array.h"
#include "value/object.h"
#include "value/struct_text.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/value_text.h"

namespace {

// Only struct members are filtered by this; a function met as an array item or as the top value is
// still written as an object.
bool IsMethod(const RValue* v) {
  return v->Kind() == kKindObject && v->pObj != nullptr && v->pObj->objectKind == kObjectKindFunction;
}

// 'depth' is the nesting of 'object' itself, so its members convert at depth + 1. A null object
// gives an empty JSON object, not null. The guard entry is left to the caller.
json_object* StructToJsonAt(QBObjectBase* object, int32_t depth) {
  json_object* members = json_object_new_object();
  if (object == nullptr) return members;
  for (int32_t id : Struct_MemberIds(object)) {
    const RValue* cell = object->varMap.HasBlock() ? object->varMap.Find(id) : nullptr;
    if (cell == nullptr || cell->Kind() == kKindUnset || IsMethod(cell)) continue;
    const char* name = VariableNameById(id);
    // The add takes ownership of the new node, and a null node is stored as JSON null.
    json_object_object_add(members, name != nullptr ? name : "", Json_FromValueAt(cell, depth + 1));
  }
  return members;
}

json_object* Int64Node(int64_t v) {
  if (v >= -2147483647 && v <= 2147483646) return json_object_new_int(static_cast<int32_t>(v));
  const double d = static_cast<double>(v);
  // The range test comes before the cast back, which would overflow at 2^63: INT64_MAX rounds up
  // to that and is refused. 9007199254740993 rounds to 9007199254740992, fails the comparison and
  // becomes "@i64@20000000000001$i64$".
  if (d >= -9223372036854775808.0 && d < 9223372036854775808.0 && static_cast<int64_t>(d) == v) {
    return json_object_new_double(d);
  }
  char text[48];
  std::snprintf(text, sizeof text, "@i64@%llx$i64$", static_cast<unsigned long long>(v));
  return json_object_new_string(text);
}

}  // namespace

json_object* Json_FromValueAt(const RValue* value, int32_t depth) {
  // Tested on the raw kind, ahead of the switch: a marked handle is stored as a real and must not
  // be written as a plain number.
  if (value->kind > kDsMarkThreshold) return Json_MarkedToNodeAt(value, depth);
  switch (value->Kind()) {
    case kKindReal:
      return json_object_new_double(value->val);
    case kKindBool:
      return json_object_new_boolean(value->val != 0.0 || std::isnan(value->val));
    case kKindInt32:
    case kKindRef:
      return json_object_new_int(value->v32);
    case kKindInt64:
      return Int64Node(value->v64);
    case kKindString:
      return json_object_new_string(value->pRefString != nullptr && value->pRefString->text != nullptr
                                        ? value->pRefString->text : "");
    case kKindPtr: {
      if (value->ptr == nullptr) return nullptr;
      char text[32];
      std::snprintf(text, sizeof text, "%p", value->ptr);
      return json_object_new_string(text);
    }
    case kKindArray: {
      RefDynamicArrayOfRValue* array = value->pArray;
      if (array == nullptr || depth >= kJsonMaxDepth || RecursionGuardContains(array)) return nullptr;
      // The entry lasts only while the items are converted, so an array held twice side by side is
      // written twice; only one inside itself gives null.
      const int32_t position = RecursionGuardAdd(array);
      json_object* list = json_object_new_array_ext(array->length);
      for (int32_t i = 0; i < array->length; ++i) {
        json_object_array_add(list, Json_FromValueAt(array->Item(i), depth + 1));
      }
      RecursionGuardRemove(position, array);
      return list;
    }
    case kKindObject: {
      QBObjectBase* object = value->pObj;
      if (object == nullptr || depth >= kJsonMaxDepth || RecursionGuardContains(object)) return nullptr;
      const int32_t position = RecursionGuardAdd(object);
      // Passes 'depth' unchanged, since StructToJsonAt adds the one level for the members.
      json_object* members = StructToJsonAt(object, depth);
      RecursionGuardRemove(position, object);
      return members;
    }
    default:
      return nullptr;
  }
}

json_object* Json_FromValue(const RValue* value) {
  // Json_MarkedToNodeAt takes the same hold again further down, so holds must be able to nest on
  // one thread.
  DsMutexHold hold;
  return Json_FromValueAt(value, 0);
}

json_object* StructToJSON(QBObjectBase* object) { return StructToJsonAt(object, 0); }
