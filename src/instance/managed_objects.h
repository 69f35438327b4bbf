// What the instance commands check of the rollback runtime before they change or destroy an
// instance of a rollback-managed object. Main thread only.
#pragma once

#include <cstdint>

class CInstance;

// Non-zero while the rollback runtime forbids changing or destroying managed instances (draw and
// destroy events, and before the rollback start event).
extern int32_t ManagedObjectLock;

// True when the instance's object is rollback-managed and the lock is held; the caller then
// leaves the instance as it is.
bool ManagedObject_IsLocked(const CInstance* instance);
// The refusal text of a change: "Unable to change managed object: " and the object's name
// ("<undefined>" for an object without one).
void ManagedObject_ReportChangeRefused(const CInstance* instance);
// The refusal text of a destroy.
void ManagedObject_ReportDestroyRefused();
