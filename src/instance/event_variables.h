// The built-in variables of the running event: event_type, event_number, event_object,
// event_action and argument_relative, read from the current-event state of the dispatch.
#pragma once

// Gives the built-in variable table this module's getters (all read-only).
void Event_RegisterVariables();
