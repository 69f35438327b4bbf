// The script face of the six container kinds: the "ds_" built-ins, registered as one group, and
// the services other subsystems call without the interpreter (the list of a checked handle, the
// string-keyed map adders, the switch between checked and unchecked grid accessors).
#pragma once

#include <cstdint>

#include "vm/builtins.h"

class CDS_List;

// ---- Registration ----
// Registers every container built-in in its fixed order (the checked grid accessors in force).
void RegisterDataStructureBuiltins();

// ---- Grid accessors ----
// Checked: a bad handle is reported, a cell outside the grid prints the out-of-bounds line.
void F_DsGridGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DsGridSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
// Unchecked: no report and no message; a dead grid or a cell outside it is simply skipped.
void F_DsGridGetUnchecked(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args);
void F_DsGridSetUnchecked(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                          RValue* args);
// Installs the checked (true) or unchecked pair under "ds_grid_get" and "ds_grid_set" together.
void DsGrid_RegisterAccessors(bool checked);

// ---- Services ----
// The list of a handle, or null after reporting "Data structure with index does not exist.".
CDS_List* DsList_GetChecked(int32_t index);
// String-keyed map adders for asynchronous event builders and extensions: under DsMutex, add the
// pair when the key is absent (an existing key is left as it is); true when added. A null key,
// a bad map handle or a free slot adds nothing and gives false.
bool DsMapAddString(int32_t map, const char* key, const char* value);  // null value: ""
bool DsMapAddDouble(int32_t map, const char* key, double value);
bool DsMapAddInt64(int32_t map, const char* key, int64_t value);  // stored as int64
