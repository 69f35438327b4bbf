// Least-behaviour stand-ins for services of modules written later (see the header).
#include "value/value_services.h"

#include <cstring>
#include <string>
#include <vector>

#include "value/object.h"
#include "value/rvalue.h"

bool g_GameRunning = false;

void PropertyObject_Read(QBObjectBase* property, QBObjectBase* self, RValue* out) {
  RValue_SetUndefined(out);
}
