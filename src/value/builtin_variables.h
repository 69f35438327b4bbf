// The built-in variable table and variable access by id. A built-in variable's id is its index
// in a fixed table of 500 entries (name, getter, setter); the first kInstanceBuiltinCount
// entries are instance variables and apply to instances only, the rest are global built-ins.
// Every other variable lives in an object (instance, struct, the global object, a locals
// object) and is read and written here by id, through the element access of arrays.
// Invariants: entries are only appended, so ids stay stable; the name map compares names, so
// two names with the same hash keep two entries.
#pragma once

#include <cstdint>
#include <vector>

#include "value/rvalue.h"

class CInstance;
class QBObjectBase;

// ---- The table ----
// A getter fills 'result' for (self, array index); a setter stores 'value'. Both return
// whether they succeeded. 'arrayIndex' is INT32_MIN when the access names no element.
using BuiltinVariableGetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* result);
using BuiltinVariableSetter = bool (*)(CInstance* self, int32_t arrayIndex, RValue* value);

struct BuiltinVariableEntry {
  char* name;                    // heap copy (memory manager)
  BuiltinVariableGetter getter;  // null: the variable reads as undefined
  BuiltinVariableSetter setter;  // null: read-only
  uint8_t settable;              // setter != null
  // An instance-group variable whose value is the same through every instance (the map of the
  // asynchronous event being run, the frame's delta time, ...): its getter needs no instance.
  uint8_t instanceFree;
};

constexpr int32_t kBuiltinVariableCapacity = 500;
// The instance group registers this many entries; the global group starts here.
constexpr int32_t kInstanceBuiltinCount = 90;
constexpr int32_t kPerGlobalFlagCount = 10000;  // flag bytes made at start-up

extern BuiltinVariableEntry g_BuiltinVariables[kBuiltinVariableCapacity];
extern int32_t g_BuiltinVariableCount;
// Entries registered before the global group (0 until RegisterGlobalBuiltinVariables runs).
extern int32_t g_InstanceBuiltinVariableCount;

// ---- Registry ----
// Makes the name map, clears the table, registers both groups with the accessors the owners
// gave (the script's own are given here; the world, room and game give theirs at start-up).
void InitBuiltinVariables();
void RegisterInstanceBuiltinVariables();
void RegisterGlobalBuiltinVariables();
// Getters' common ending: 'result' becomes the real 'value'; true.
inline bool BuiltinVariable_PutReal(RValue* result, double value) {
  RValue_SetReal(result, value);
  return true;
}

// One owner's row: a variable name and its accessors.
struct BuiltinVariableDef {
  const char* name;
  BuiltinVariableGetter getter;
  BuiltinVariableSetter setter;
};
// Hands an owner's rows (kept by pointer: a constant table that outlives the program's use) to
// the table. Entries already registered under a row's name take its accessors at once; entries
// registered later find them by name. Giving the same rows twice changes nothing. The rows stay
// through BuiltinVariables_Free, so that a new InitBuiltinVariables keeps every owner's accessors.
void BuiltinVariables_AddAccessors(const BuiltinVariableDef* defs, int32_t count);
// The accessors the owners gave for 'name' (both null when none).
void BuiltinVariables_FindAccessors(const char* name, BuiltinVariableGetter* getter,
                                    BuiltinVariableSetter* setter);
// Appends an entry; a 501st is refused with "INTERNAL ERROR: Adding too many variables".
void AddBuiltinVariable(const char* name, BuiltinVariableGetter getter,
                        BuiltinVariableSetter setter);
// Index of 'name', or -1.
int32_t BuiltinVariable_FindIndex(const char* name);
// Name of entry 'index', or "<unknown built-in variable>".
const char* BuiltinVariable_Name(int32_t index);
// Frees the names and the per-global flag bytes and empties the table.
void BuiltinVariables_Free();

// Ids of the argument variables ("argument", "argument0"), -1 before registration.
int32_t BuiltinVariable_ArgumentId();
// Read on every argument access of the interpreter's fast paths, so kept inline.
extern int32_t g_BuiltinArgument0Id;
inline int32_t BuiltinVariable_Argument0Id() { return g_BuiltinArgument0Id; }

// ---- The global object ----
// Holds the globals in a dense slot array indexed by global id; the head of the global scope
// chain. Made by the loader (or a test) with the number of globals; null before.
extern QBObjectBase* g_pGlobalObject;
// Makes the global object with 'slotCount' dense slots (replacing the pointer; the previous
// object is left to the collector) and returns it.
QBObjectBase* Global_Create(int32_t slotCount);
// Forgets the global object (shut-down).
void Global_Forget();

// ---- Per-global flag bytes (ids from 100000) ----
void GlobalFlags_Init();
uint8_t GlobalFlag_Get(int32_t id);
// Number of flag bytes (kPerGlobalFlagCount after GlobalFlags_Init, 0 before).
int32_t GlobalFlags_Count();
// Takes 'flags' as the flag bytes (a saved game's block).
void GlobalFlags_Replace(std::vector<uint8_t> flags);

// ---- Access ----
// Set when a target read found no instance (cleared at the start of each target read).
extern bool g_VariableTargetNotFound;
// The bad-references switch ("VMBadRefsIgnore" on, "VMBadRefsCrash" off): while on, a target
// value that names nothing reads as undefined instead of raising an error.
extern bool g_VMBadRefsIgnore;

// Reads variable 'id' of 'object' (element 'arrayIndex', or INT32_MIN for the whole value) into
// 'result' (holding nothing). 'createArray' makes a missing variable an empty array.
bool Variable_GetOnObject(QBObjectBase* object, int32_t id, int32_t arrayIndex, RValue* result,
                          bool createArray, bool secondFlag);
// Writes variable 'id' of 'object'; false when nothing was written.
bool Variable_SetOnObject(QBObjectBase* object, int32_t id, int32_t arrayIndex,
                          const RValue* value);
// Target ids: -3 all instances, 0..99999 an object index, 100000+ an instance id.
bool Variable_GetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, RValue* result,
                          bool createArray, bool secondFlag);
bool Variable_SetOnTarget(int32_t target, int32_t id, int32_t arrayIndex, const RValue* value);
// The first instance of object index 'objectIndex' (own list, then the frame's pending lists).
bool Variable_GetOnObjectIndex(int32_t objectIndex, int32_t id, int32_t arrayIndex,
                               RValue* result, bool createArray, bool secondFlag);

// Globals by global id.
bool Global_GetVariable(int32_t id, int32_t arrayIndex, RValue* result, bool createArray,
                        bool secondFlag);
bool Global_SetVariable(int32_t id, int32_t arrayIndex, const RValue* value);

// The global scope chain (the global object and the objects linked from it).
bool ScopeChain_GetVariable(int32_t id, int32_t arrayIndex, RValue* result);
bool ScopeChain_SetVariable(int32_t id, int32_t arrayIndex, const RValue* value);
bool ScopeChain_UnsetVariable(int32_t id, int32_t arrayIndex);

// A name for what target id 'target' denotes, for error texts; *notFound set when nothing.
const char* Script_DescribeObject(int32_t target, CInstance* self, CInstance* other,
                                  bool* notFound);

