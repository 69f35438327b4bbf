// Variable names and ids: the two-way mapping between variable names and the integer ids compiled
// code, structs and instances use.
//
// Id spaces (the instruction's scope says which one an id belongs to):
// - built-in variables: their table index, below 100000;
// - instance and struct variables: 100000 + slot in the instance-name array, given the first time
//   a name is seen and kept for the run; a member named like a built-in variable has the
//   built-in's index, at load and at run time alike, so a struct's member is one cell whichever
//   way it was named (built-in variables apply to instances only);
// - globals (scope -5): slots 0..G-1 in the global-name array, indexing the global object's dense
//   slots; a global's id is never confused with a built-in index because the scope differs, so
//   instance lookups never answer with a global slot;
// - locals: numbered within their own code entry by the loader; they are not kept here.
// The name map compares the names themselves, so two names with equal hashes keep two ids.
// Data files before bytecode 15 use one plain name array (id = 100000 + slot) and no map.
// Names are heap copies owned by the tables; they are never removed while the game runs.
#pragma once

#include <cstdint>

struct RefString;

// First id of instance and struct names.
constexpr int32_t kFirstInstanceVariableId = 100000;

// Resets the bytecode-15 tables: the global and instance arrays with the given capacities (count
// 0) and an empty name map of 128 slots.
void VariableTablesInit(int32_t globalCount, int32_t instanceCount);
// Selects the pre-15 layout (true) or the bytecode-15 tables (false, the default).
void VariableTables_UseLegacyLayout(bool legacy);
// Frees every table (shut-down, restart, tests).
void VariableTablesFree();
// A number that changes whenever the tables are made anew, freed or switch layout: an id kept
// with the number it was found under names the same variable while the number is unchanged.
uint32_t VariableTables_Generation();
// VariableTables_Generation (high half) and the instance names known (low half): a name without
// an id has none while this is unchanged, as names are only ever added.
uint64_t VariableTables_NamesStamp();
// Forgets what was found through the built-in variable table, which is about to be emptied.
void VariableTables_BuiltinsChanged();

// Load-time id of an instance-scope name: the map's id, else a built-in index, else a new
// instance id.
int32_t VariableFindOrAddId(const char* name);
// Load-time slot of a global name (scope -5): its slot in the global-name array, appended when new.
int32_t VariableFindOrAddGlobalId(const char* name);
// Run-time id of a member name: the map's id, else a built-in index, else a new instance id.
int32_t VariableIdByNameOrAdd(const char* name);
// VariableIdByNameOrAdd of a string record's text, remembering the answer by record address so
// that a constant name looked up again (a struct literal's member names) skips the hashing.
int32_t VariableIdByRecordOrAdd(const RefString* name);
// The map's id, else a built-in index, or -1.
int32_t VariableFindId(const char* name);
// The map's id, else a built-in index, or -1 (the name objects use for member lookups).
int32_t VariableIdByName(const char* name);
// A name's VariableIdByName answer kept between lookups of one fixed name: it holds while the
// tables stay the same ones and, for a name without an id, while no name has been added.
struct VariableIdMemo {
  uint32_t generation = 0;  // VariableTables_Generation when looked up (0: never)
  int32_t names = -1;       // instance names known then
  int32_t id = -1;
};
// VariableIdByName of 'name', answered from 'memo' while it holds, else looked up and kept.
int32_t VariableIdByNameMemo(const char* name, VariableIdMemo* memo);
// Debugger lookup: a built-in index, else for kinds 0, 1, 2 and 4 the map's id, else -1.
int32_t VariableFindForKind(const char* name, int32_t kind);
// Name of an id: a built-in's name below 100000, an instance name, or "<unknown variable>".
const char* VariableNameById(int32_t id);
// Name of global slot 'slot', or "<unknown variable>".
const char* VariableGlobalNameBySlot(int32_t slot);
// Global names known (one past the highest slot).
int32_t VariableGlobalCount();
// Pre-15 lookup: a built-in index, else 100000 + the slot of the equal name, appended when new.
int32_t VariableFindBuiltinOrSelfId(const char* name);
