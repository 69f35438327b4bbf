// The script face of the instance lifecycle and activation commands: instance creation (by depth
// and by layer), copy, change and destruction, position_change and position_destroy, and the
// instance_activate_* and instance_deactivate_* built-ins.
#pragma once

// Registers the names above under their fixed argument counts.
void Instance_RegisterBuiltins();
