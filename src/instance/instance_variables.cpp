// Getters and setters of the instance's built-in variables: position, id, object index, depth
// and the alarms, as one table of {name, getter, setter} rows handed to the variable table.
#include "instance/instance_variables.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "value/builtin_variables.h"
#include "value/instance.h"
#include "vm/arguments.h"

namespace {

constexpr int32_t kNoIndex = INT32_MIN;

bool GetX(CInstance* self, int32_t, RValue* r) { return RValue_SetReal(r, self->x), true; }
bool GetY(CInstance* self, int32_t, RValue* r) { return RValue_SetReal(r, self->y), true; }
bool GetId(CInstance* self, int32_t, RValue* r) { return RValue_SetReal(r, self->id), true; }
bool GetObjectIndex(CInstance* self, int32_t, RValue* r) {
  return RValue_SetReal(r, self->objectIndex), true;
}
bool GetDepth(CInstance* self, int32_t, RValue* r) { return RValue_SetReal(r, self->depth), true; }
bool SetX(CInstance* self, int32_t, RValue* v) {
  self->x = static_cast<float>(RValueToReal(v));
  return true;
}
bool SetY(CInstance* self, int32_t, RValue* v) {
  self->y = static_cast<float>(RValueToReal(v));
  return true;
}
bool SetDepth(CInstance* self, int32_t, RValue* v) {
  self->depth = static_cast<float>(RValueToReal(v));
  return true;
}
bool GetAlarm(CInstance* self, int32_t index, RValue* r) {
  RValue_SetReal(r, self->GetAlarm(index == kNoIndex ? 0 : index));
  return true;
}
bool SetAlarm(CInstance* self, int32_t index, RValue* v) {
  const int32_t n = index == kNoIndex ? 0 : index;
  if (n < 0 || n >= CInstance::kAlarmCount) return false;
  self->alarm[static_cast<size_t>(n)] = static_cast<int32_t>(std::nearbyint(RValueToReal(v)));
  return true;
}

constexpr BuiltinVariableDef kVariables[] = {
    {"x", GetX, SetX},
    {"y", GetY, SetY},
    {"id", GetId, nullptr},
    {"object_index", GetObjectIndex, nullptr},
    {"depth", GetDepth, SetDepth},
    {"alarm", GetAlarm, SetAlarm},
};

}  // namespace

void Instance_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
}
