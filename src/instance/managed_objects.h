// The refusals the instance commands report when the rollback runtime forbids changing or
// destroying an instance of a rollback-managed object. Main thread only.
#pragma once

class CInstance;

// The refusal text of a change: "Unable to change managed object: " and the object's name
// ("<undefined>" for an object without one).
void ManagedObject_ReportChangeRefused(const CInstance* instance);
// The refusal text of a destroy.
void ManagedObject_ReportDestroyRefused();
