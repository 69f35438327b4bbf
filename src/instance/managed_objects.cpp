/*
 * Formats the two refusal messages and passes them to ReportError; whether a change or destroy is
 * refused is decided before the call, not here.
 */
#include "instance/managed_objects.h"

#include "instance/object_types.h"
#include "value/instance.h"
#include "vm/errors.h"

void ManagedObject_ReportChangeRefused(const CInstance* instance) {
  // A null instance or missing type falls through to the placeholder name.
  const CObjectType* type = instance != nullptr ? Object_Get(instance->objectIndex) : nullptr;
  const char* name = type != nullptr && type->name != nullptr ? type->name : "<undefined>";
  ReportError("Unable to change managed object: %s", name);
}

void ManagedObject_ReportDestroyRefused() {
  ReportError(
      "Unable to destroy managed object during draw or destroy event and before the rollback "
      "start event.");
}
