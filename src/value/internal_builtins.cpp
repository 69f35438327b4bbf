// Least forms of the accessor calls and error raising (see the header).
#include "value/internal_builtins.h"

#include "value/script_ref.h"
#include "value/object.h"
#include "vm/errors.h"

int32_t Accessor_CallGetter(QBObjectBase* self, RValue* out, const RValue* accessor) {
  if (accessor->Kind() != kKindObject || accessor->pObj == nullptr ||
      accessor->pObj->objectKind != kObjectKindAccessor) {
    return 0;
  }
  RValue* getter = accessor->pObj->FindSlot(0);
  if (getter == nullptr || getter->Kind() == kKindUnset || getter->Kind() == kKindUndefined ||
      dynamic_cast<CScriptRef*>(getter->pObj) == nullptr) {
    out->kind = kKindUndefined;
    return 0;
  }
  return Script_CallFunctionObject(self, self, out, static_cast<CScriptRef*>(getter->pObj), 0, nullptr);
}

void ThrowReferenceError(const char* message) { ReportErrorText(message); }
