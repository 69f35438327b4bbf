// Choosing instances to activate and deactivate: by target, for all instances, or by a
// rectangular region. The requests themselves (CInstance_Activate, CInstance_Deactivate) are
// carried out by the room at the next flush. Invariant: the two cached lists are rebuilt only
// when marked stale (destroys, activations, deactivations, room changes) or when a per-instance
// callback is given, so instances created since the last rebuild are not seen until then.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

// ---- The cached lists ----
// The current room's not-gone active instances and, while the frame's activation-change list is
// not empty, the not-gone instances still on its deactivated list.
const std::vector<CInstance*>& Instance_GetActiveList(void (*callback)(CInstance*) = nullptr);
// The instances that are only deactivated (not destroyed or deferred): from the active list
// while the activation-change list is not empty, then from the deactivated list. A callback is
// called for each one as the list is rebuilt.
const std::vector<CInstance*>& Instance_GetDeactivatedList(void (*callback)(CInstance*) = nullptr);
// Marks the deactivated list (when 'deactivated') or the active list stale.
void Activation_MarkListStale(bool deactivated);
// Marks both lists stale (room changes).
void Activation_MarkListsStale();

// ---- The commands behind the built-ins ----
void Command_ActivateAll();
void Command_ActivateObject(CInstance* self, CInstance* other, int32_t target);
void Command_ActivateRegion(float left, float top, float width, float height, bool inside);
void Command_DeactivateAll(CInstance* self, bool notme);
void Command_DeactivateObject(CInstance* self, CInstance* other, int32_t target);
void Command_DeactivateRegion(CInstance* self, float left, float top, float width, float height,
                              bool inside, bool notme);
