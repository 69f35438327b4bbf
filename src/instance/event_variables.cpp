// Read-only built-in variables over the dispatch's current-event state: the running event's
// type, number and object, the running action and whether that action is relative. An event
// runs only the code of its first action, so the running action is always action 0.
#include "instance/event_variables.h"

#include <cstdint>
#include <iterator>

#include "instance/event_dispatch.h"
#include "value/builtin_variables.h"

namespace {

constexpr auto Put = &BuiltinVariable_PutReal;

bool GetEventType(CInstance*, int32_t, RValue* r) { return Put(r, g_CurrentEventType); }
bool GetEventNumber(CInstance*, int32_t, RValue* r) { return Put(r, g_CurrentEventNumber); }
bool GetEventObject(CInstance*, int32_t, RValue* r) { return Put(r, g_CurrentEventObject); }
bool GetEventAction(CInstance*, int32_t, RValue* r) { return Put(r, 0.0); }
bool GetArgumentRelative(CInstance*, int32_t, RValue* r) {
  return Put(r, g_ArgumentRelative ? 1.0 : 0.0);
}

constexpr BuiltinVariableDef kVariables[] = {
    {"argument_relative", GetArgumentRelative, nullptr},
    {"event_type", GetEventType, nullptr},
    {"event_number", GetEventNumber, nullptr},
    {"event_object", GetEventObject, nullptr},
    {"event_action", GetEventAction, nullptr},
};

}  // namespace

void Event_RegisterVariables() {
  BuiltinVariables_AddAccessors(kVariables, static_cast<int32_t>(std::size(kVariables)));
}
