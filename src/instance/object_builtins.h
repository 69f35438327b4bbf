// Built-ins that inspect and change object types, run events by hand and read or set an
// instance's alarms. The event and alarm handlers are registered with the miscellaneous group,
// the object handlers with the resource group.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

// ---- Events ----
void F_EventInherited(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_EventPerform(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_EventUser(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_EventPerformObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// ---- Alarms ----
void F_AlarmSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_AlarmGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);

// ---- Object types ----
// Registers object_add ... object_event_add in their fixed order.
void Object_RegisterBuiltins();
