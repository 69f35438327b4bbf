// The JSON form of a value and of a struct's members. Arrays and structs share the
// recursion guard with the text forms, so a value that holds itself is written once.
#include "data/json_from_value.h"

#include <json-c/json.h>

#include "value/array.h"
#include "value/object.h"
#include "value/struct_text.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/value_text.h"

namespace {

bool IsMethod(const RValue* v) {
  return v->Kind() == kKindObject && v->pObj != nullptr && v->pObj->objectKind == kObjectKindFunction;
}

}  // namespace

json_object* Json_FromValue(const RValue* value) {
  switch (value->Kind()) {
    case kKindReal:
      return json_object_new_double(value->val);
    case kKindBool:
      return json_object_new_boolean(value->val != 0.0);
    case kKindInt32:
    case kKindRef:
      return json_object_new_int(value->v32);
    case kKindInt64:
      return json_object_new_int64(value->v64);
    case kKindString:
      return json_object_new_string(value->pRefString != nullptr && value->pRefString->text != nullptr
                                        ? value->pRefString->text : "");
    case kKindArray: {
      RefDynamicArrayOfRValue* array = value->pArray;
      if (array == nullptr || RecursionGuardContains(array)) return nullptr;
      const int32_t position = RecursionGuardAdd(array);
      json_object* list = json_object_new_array();
      for (int32_t i = 0; i < array->length; ++i) {
        json_object_array_add(list, Json_FromValue(array->Item(i)));
      }
      RecursionGuardRemove(position, array);
      return list;
    }
    case kKindObject: {
      QBObjectBase* object = value->pObj;
      if (object == nullptr || RecursionGuardContains(object)) return nullptr;
      const int32_t position = RecursionGuardAdd(object);
      json_object* members = StructToJSON(object);
      RecursionGuardRemove(position, object);
      return members;
    }
    default:
      return nullptr;
  }
}

json_object* StructToJSON(QBObjectBase* object) {
  json_object* members = json_object_new_object();
  if (object == nullptr) return members;
  for (int32_t id : Struct_MemberIds(object)) {
    const RValue* cell = object->varMap != nullptr ? object->varMap->Find(id) : nullptr;
    if (cell == nullptr || cell->Kind() == kKindUnset || IsMethod(cell)) continue;
    const char* name = VariableNameById(id);
    json_object_object_add(members, name != nullptr ? name : "", Json_FromValue(cell));
  }
  return members;
}
