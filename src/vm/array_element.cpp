// Least form of element reads (see the header).
#include "vm/array_element.h"

#include "value/array.h"
#include "value/object.h"
#include "value/value_services.h"
#include "vm/errors.h"

namespace {

bool IsPropertyObject(const RValue* v) {
  return v->Kind() == kKindObject && v->pObj != nullptr && v->pObj->objectKind == kObjectKindProperty;
}

// A counted copy of 'cell', or its getter's value when it holds a property object.
void ReadCell(RValue* out, const RValue* cell, QBObjectBase* self) {
  RValue_SetUndefined(out);
  if (IsPropertyObject(cell)) {
    PropertyObject_Read(cell->pObj, self, out);
  } else {
    RValue_Assign(out, cell);
  }
}

void SetZero(RValue* out) {
  out->val = 0.0;
  out->flags = 0;
  out->kind = kKindReal;
}

}  // namespace

bool ArrayGetElement(RValue* out, const RValue* value, QBObjectBase* self, int64_t index,
                     bool writeMode, bool grow) {
  if (value->Kind() == kKindArray && index != kNoArrayIndex) {
    RefDynamicArrayOfRValue* array = value->pArray;
    if (array != nullptr) RefArray_SetOwner(array);
    if (array != nullptr && index >= 0 && index < array->length) {
      ReadCell(out, array->Item(static_cast<int32_t>(index)), self);
      return true;
    }
    SetZero(out);
    return false;
  }
  if (index != kNoArrayIndex && !IsPropertyObject(value)) {
    SetZero(out);
    ReportError("trying to index a variable which is not an array");
    return false;
  }
  ReadCell(out, value, self);
  return true;
}
