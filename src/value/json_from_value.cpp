// Least form of the JSON form of a value (see the header).
#include "value/json_from_value.h"

#include <json-c/json.h>

#include "value/array.h"
#include "value/struct_text.h"
#include "vm/value_text.h"

// Turns a script value into a json-c tree, calling itself for array items and leaving structs to
// StructToJSON; the caller owns the returned reference.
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
      // json-c copies the text, so the node does not depend on the script string's lifetime.
      return json_object_new_string(value->pRefString != nullptr && value->pRefString->text != nullptr
                                        ? value->pRefString->text : "");
    case kKindArray: {
      RefDynamicArrayOfRValue* array = value->pArray;
      if (array == nullptr || RecursionGuardContains(array)) return nullptr;
      const int32_t position = RecursionGuardAdd(array);
      json_object* list = json_object_new_array();
      for (int32_t i = 0; i < array->length; ++i) {
        // The list takes over each item's reference and keeps a null as JSON null, so [1,
        // undefined, 3] still has three entries.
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
      // Taken off once written, so a struct met twice side by side is written twice.
      RecursionGuardRemove(position, object);
      return members;
    }
    default:
      return nullptr;
  }
}
