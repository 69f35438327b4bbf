// Frame locals objects.
#include "vm/method_calls.h"

#include "value/gc.h"
#include "value/object.h"
#include "value/rvalue.h"

QBObjectBase* LocalsObjectCreate(int32_t slotCount) {
  uint32_t slots = slotCount > 0 ? static_cast<uint32_t>(slotCount) : 0;
  QBObjectBase* locals = QBObjectBase_Alloc(slots, kKindUnset, kObjectKindStruct, slots > 0);
  if (locals == nullptr) return nullptr;
  locals->className = "Locals";
  locals->scopeLink = nullptr;
  return locals;
}

void LocalsObjectFree(QBObjectBase* locals) {
  if (locals == nullptr) return;
  GC_RemoveFromRememberedSets(locals);
  locals->Free(false);
}
