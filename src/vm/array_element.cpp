// Element access of script arrays (see the header). Copy on write is decided before an array
// grows, so that a shared array keeps its length and items for every other holder.
#include "vm/array_element.h"

#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/var_map.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/world_hooks.h"

bool g_ArrayCopyOnWrite = false;
ArrayIndexError g_ArrayIndexError;
QBObjectBase* g_ArrayElementHolder = nullptr;

namespace {

bool IsPropertyObject(const RValue* v) {
  return v->Kind() == kKindObject && v->pObj != nullptr &&
         v->pObj->objectKind == kObjectKindProperty;
}

void RecordIndexError(int64_t index, int32_t length) {
  g_ArrayIndexError.raised = true;
  g_ArrayIndexError.index = static_cast<int32_t>(index);
  g_ArrayIndexError.length = length;
}

// Slot 'i' of a property object (0 store, 1 getter, 2 setter), dense or in the map.
const RValue* PropertySlot(QBObjectBase* property, int32_t i) {
  if (property->slots != nullptr && static_cast<uint32_t>(i) < property->SlotCount()) {
    return &property->slots[i];
  }
  return property->varMap.HasBlock() ? property->varMap.Find(i) : nullptr;
}

void* PropertyPointer(QBObjectBase* property, int32_t i) {
  const RValue* cell = PropertySlot(property, i);
  return (cell != nullptr && cell->Kind() == kKindPtr) ? cell->ptr : nullptr;
}

// Calls the getter (slot 1) or setter (slot 2) of a property object with the arguments given;
// self is the property's store object, else the caller's self.
void CallProperty(QBObjectBase* property, int32_t which, QBObjectBase* self, RValue* out,
                  RValue* args, int32_t argc, const char* missing) {
  auto handler = reinterpret_cast<BuiltinHandler>(PropertyPointer(property, which));
  if (handler == nullptr) {
    ReportError("%s", missing);
    return;
  }
  auto* store = static_cast<QBObjectBase*>(PropertyPointer(property, 0));
  QBObjectBase* callSelf = store != nullptr ? store : self;
  if (callSelf == nullptr) {
    ReportError("Dynamically bound property called with NULL self");
    return;
  }
  auto* asInstance = reinterpret_cast<CInstance*>(callSelf);
  handler(*out, asInstance, asInstance, argc, args);
}

void PropertyGet(QBObjectBase* property, QBObjectBase* self, int64_t index, RValue* out) {
  RValue_SetUndefined(out);
  RValue arg{};
  arg.v64 = index;
  arg.kind = kKindInt64;
  CallProperty(property, 1, self, out, &arg, 1, "Unable to get property");
}

void PropertySet(QBObjectBase* property, QBObjectBase* self, const RValue* value, int64_t index) {
  RValue args[2];
  args[0] = *value;  // borrowed: the setter copies what it keeps
  args[1].v64 = index;
  args[1].flags = 0;
  args[1].kind = kKindInt64;
  RValue ignored;
  RValue_SetUndefined(&ignored);
  CallProperty(property, 2, self, &ignored, args, 1, "Unable to set property");
  RValue_Free(&ignored);
}

// The holder the barrier names for an array replaced inside a variable.
QBObjectBase* AccessHolder() { return g_ArrayElementHolder; }

// Replaces the array held by 'value' with its private copy when copy on write applies.
// False when the copy could not be made (no memory; reported).
bool CopyIfShared(RValue* value, QBObjectBase* barrierHolder) {
  RefDynamicArrayOfRValue* array = value->pArray;
  if (!ArrayNeedsCopyOnWrite(array, g_ArrayCopyOnWrite)) return true;
  RefDynamicArrayOfRValue* copy = ArrayCopyOnWrite(array, g_CurrentArrayOwner);
  if (copy == nullptr) {
    ReportError("Array: no memory to copy an array of %d items", array->length);
    return false;
  }
  value->pArray = copy;
  GCWriteBarrier(barrierHolder, copy);
  return true;
}

// Grows 'array' so that 'index' is inside it. False (reported) past kArrayMaxLength or when
// memory runs out.
bool GrowTo(RefDynamicArrayOfRValue* array, int64_t index) {
  if (index < array->length) return true;
  if (index >= kArrayMaxLength) {
    ReportError("Array: index %lld is beyond the largest array size (%d)",
                static_cast<long long>(index), kArrayMaxLength);
    return false;
  }
  if (!array->Resize(static_cast<int32_t>(index) + 1)) {
    ReportError("Array: no memory to grow an array to %lld items",
                static_cast<long long>(index) + 1);
    return false;
  }
  return true;
}

// A counted copy of 'cell', or its getter's value when it holds a property object.
void ReadCell(RValue* out, const RValue* cell, QBObjectBase* self, int64_t index) {
  if (IsPropertyObject(cell)) {
    PropertyGet(cell->pObj, self, index, out);
    return;
  }
  RValue_SetUndefined(out);
  RValue_Assign(out, cell);
}

// Step 1 of the element read for a value known to be an array, with an index.
bool GetArrayElement(RValue* out, RValue* value, QBObjectBase* self, int64_t index,
                     bool writeMode, bool grow) {
  RefDynamicArrayOfRValue* array = value->pArray;
  if (array != nullptr) RefArray_SetOwner(array);
  if (array != nullptr && index >= 0) {
    if (writeMode && grow) {
      // The private copy comes first: growing a shared array would change it for every holder.
      if (!CopyIfShared(value, AccessHolder())) return false;
      array = value->pArray;
      if (!GrowTo(array, index)) return false;
    }
    if (index < array->length) {
      RValue* element = array->Item(static_cast<int32_t>(index));
      if (!writeMode) {
        ReadCell(out, element, self, index);
        return true;
      }
      if (element->Kind() != kKindArray) ArrayPutEmpty(element, array);
      out->ptr = element;
      out->flags = 0;
      out->kind = kKindPtr;
      return true;
    }
  }
  RecordIndexError(index, array != nullptr ? array->length : 0);
  RValue_SetReal(out, 0.0);
  return false;
}

}  // namespace

bool ArrayCopyIfShared(RValue* value, QBObjectBase* holder) { return CopyIfShared(value, holder); }

bool ArrayGrowTo(RefDynamicArrayOfRValue* array, int64_t index) { return GrowTo(array, index); }

void ArrayOwnerSet(const RValue* value) { g_CurrentArrayOwner = value->v64; }

void ArrayFreeItems(RefDynamicArrayOfRValue* array) {
  if (array == nullptr) return;
  MemoryManager::Free(array->items);
  array->items = nullptr;
  array->length = 0;
  array->capacity = 0;
}

RValue* ArrayItemPointer(const RValue* value, int64_t index) {
  if (value->Kind() == kKindUnset) {
    ReportError("ARRAY argument is unset");
    return nullptr;
  }
  if (value->Kind() != kKindArray || value->pArray == nullptr) return nullptr;
  RefDynamicArrayOfRValue* array = value->pArray;
  if (index < 0 || index >= array->length) return nullptr;
  return array->Item(static_cast<int32_t>(index));
}

bool ArrayGetElement(RValue* out, RValue* value, QBObjectBase* self, int64_t index,
                     bool writeMode, bool grow) {
  if (value->Kind() == kKindArray) {
    if (index == kNoArrayIndex) {
      if (value->pArray != nullptr) RefArray_SetOwner(value->pArray);
      RValue_SetUndefined(out);
      RValue_Assign(out, value);
      return true;
    }
    return GetArrayElement(out, value, self, index, writeMode, grow);
  }
  if (index != kNoArrayIndex && !IsPropertyObject(value)) {
    if (writeMode) {
      ArrayPutEmpty(value, AccessHolder());
      return GetArrayElement(out, value, self, index, writeMode, grow);
    }
    RValue_SetReal(out, 0.0);
    ReportError("trying to index a variable which is not an array");
    return false;
  }
  ReadCell(out, value, self, index);
  return true;
}

bool ArrayGetElement(RValue* out, const RValue* value, QBObjectBase* self, int64_t index,
                     bool writeMode, bool grow) {
  // Read mode changes nothing in the value itself (only the array's owner stamp).
  return ArrayGetElement(out, const_cast<RValue*>(value), self, index, writeMode && false,
                         grow && false);
}

void ElementAssign(RValue* target, const RValue* newValue, QBObjectBase* self, int64_t index) {
  if (IsPropertyObject(target)) {
    PropertySet(target->pObj, self, newValue, index);
    return;
  }
  if (target == newValue) return;
  RValue_Assign(target, newValue);
}

bool ArraySetAtIndex(RValue* holder, const RValue* newValue, QBObjectBase* self, int64_t index) {
  RefDynamicArrayOfRValue* array = holder->pArray;
  if (array == nullptr) return false;
  RefArray_SetOwner(array);
  if ((array->arrayFlags & kArrayFlagImmutable) != 0) {
    ReportError("Unable to write to immutable array");
    return false;
  }
  if (index < 0) {
    RecordIndexError(index, array->length);
    return false;
  }
  // A value stored inside the item block moves with it when the block grows.
  const RValue* source = newValue;
  const bool inside = array->items != nullptr && newValue >= array->items &&
                      newValue < array->items + array->length;
  const ptrdiff_t offset = inside ? newValue - array->items : 0;
  if (!GrowTo(array, index)) return false;
  if (inside) source = array->items + offset;
  PushContextStack(array);
  ElementAssign(array->Item(static_cast<int32_t>(index)), source, self, index);
  PopContextStack(1);
  return true;
}

bool ArraySetValue(RValue* holder, const RValue* newValue, QBObjectBase* self, int64_t index) {
  const bool isArray = holder->Kind() == kKindArray;
  if ((!isArray && index == kNoArrayIndex) || IsPropertyObject(holder)) {
    ElementAssign(holder, newValue, self, index);
    return true;
  }
  if (!isArray) ArrayPutEmpty(holder, ContextStackTop());
  if (index == kNoArrayIndex) {
    if (newValue->Kind() == kKindArray && newValue->pArray != nullptr) {
      RefArray_SetOwner(newValue->pArray);
    }
    if (holder != newValue) RValue_Assign(holder, newValue);
    return true;
  }
  if (holder->pArray == nullptr) ArrayPutEmpty(holder, ContextStackTop());
  if (!CopyIfShared(holder, ContextStackTop())) return false;
  return ArraySetAtIndex(holder, newValue, self, index);
}

bool VariableGetOrReport(int32_t target, int32_t id, int32_t index, RValue* out) {
  ArrayIndexError_Clear();
  const VMFrame* frame = VM_CurrentFrame;
  CInstance* self = frame != nullptr ? frame->self : nullptr;
  CInstance* other = frame != nullptr ? frame->other : nullptr;
  bool ok;
  if (target == kTargetSelf || target == kTargetOther) {
    QBObjectBase* object = VMWorld_FirstObjectOfTarget(target, self, other);
    g_VariableTargetNotFound = object == nullptr;
    ok = Variable_GetOnObject(object, id, index, out, false, false);
  } else {
    ok = Variable_GetOnTarget(target, id, index, out, false, false);
  }
  if (ok) return true;
  if (g_ArrayIndexError.raised) {
    const ArrayIndexError e = g_ArrayIndexError;
    ArrayIndexError_Clear();
    ReportError("Variable Index [%d] out of range [%d] - %d.%d(%d,%d)", e.index, e.length, target,
                id, id, index);
  } else if (g_VariableTargetNotFound) {
    const char* name = VMWorld_ObjectName(target);
    ReportError("Unable to find any instance for object index '%d' name '%s'", target,
                name != nullptr ? name : "(null)");
  } else {
    const int32_t shown = (target == kTargetSelf && self != nullptr) ? self->id : target;
    ReportError("Variable Get %d (%d, %d)", shown, id, index);
  }
  return false;
}
