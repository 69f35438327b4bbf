// The instance's built-in variables whose state the world holds (motion, flags, image transform,
// mask, path, timeline, alarms), handed to the built-in variable table.
#pragma once

// Gives the table this module's getters and setters; done at start-up.
void Instance_RegisterVariables();


#include <cstdint>

#include "value/builtin_variables.h"

#include "vm/world_hooks.h"

// What 'getter' (when 'setter' is null) or 'setter' of a built-in instance variable does that the
// interpreter may do itself on 'self': read a float field, store one in single precision, or move
// the instance by x or y; 'offset' receives the field's byte offset in the instance. The
// interpreter's member caches ask this through g_VMWorldHooks.directField, which
// Instance_RegisterVariables fills (with setPosition).
VMDirectAccess Instance_DirectField(const CInstance* self, BuiltinVariableGetter getter,
                                    BuiltinVariableSetter setter, int32_t* offset);
