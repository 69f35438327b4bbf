// The script face of the instance lifecycle and activation commands: instance creation (by depth
// and by layer), copy, change and destruction, position_change and position_destroy, and the
// instance_activate_* and instance_deactivate_* built-ins.
#pragma once

#include <cstdint>

class CInstance;

// ---- Plain-argument forms (the handlers call these) ----
// Command_InstanceCreate by object and position: the new id, or -1 when nothing was made.
int32_t Instance_Create(int32_t object, float x, float y);
// instance_change: a rollback-managed self while managed objects are locked is reported, and
// the change goes on.
void Instance_Change(CInstance* self, int32_t object, bool perform);
// instance_destroy with its target (-1 self) and destroy-event switch given; never immediate.
void Instance_DestroyTarget(CInstance* self, CInstance* other, int32_t target,
                            bool runDestroyEvent);
// instance_activate_object with an unboxed target.
void Instance_ActivateObject(CInstance* self, CInstance* other, int32_t target);

// Registers the names above under their fixed argument counts.
void Instance_RegisterBuiltins();
