// Scripts: the game's named top-level functions. The script list holds one CScript per slot of
// the SCPT chunk (empty slots stay null); function id 100000 + index names slot 'index'
// everywhere. Preparation binds every script to its compiled code and runs the global
// initialisation code listed by the GLOB chunk.
// Invariant: a script's 'name' points into the data file image, which outlives the list; every
// lookup by name compares the list's own heap copies. Main thread only.
#pragma once

#include <cstdint>
#include <string>

#include "value/rvalue.h"
#include "value/script_ref.h"

class CCode;
class CInstance;
class QBObjectBase;

class CScript {
 public:
  CScript(const char* scriptName, int32_t indexWithFlag) : codeIndex(indexWithFlag), name(scriptName) {}
  // Destroys the script's code entry.
  virtual ~CScript();
  CScript(const CScript&) = delete;
  CScript& operator=(const CScript&) = delete;

  CCode* code = nullptr;                  // made by preparation; owned
  ScriptRefNativeFn nativeRecord = nullptr;  // null for bytecode scripts
  QBObjectBase* methodObject = nullptr;   // the script's "[[Method]]" static struct, on first use
  int32_t codeIndex = 0;                  // CODE entry index; bit 31 marks a constructor
  const char* name = nullptr;             // inside the data file image (or a caller's text)
  int32_t reserved = 0;
  int32_t constructorMemberId = -1;       // id of the global member naming it for 'new', once seen
  uint32_t constructorMemberTables = 0;   // VariableTables_Generation the id above was found under
  // 'new' of this script's id as the last look-up in the global object found it (see
  // NewKXLObject_KeepConstructor): the function object, its entry in the global object's map,
  // its script's code, the code generation (0: nothing kept) and the name tables' stamp
  // (VariableTables_NamesStamp) then, and whether no name "length" was known then.
  CScriptRef* keptConstructor = nullptr;
  CCode* keptConstructorCode = nullptr;
  uint32_t keptConstructorEntry = 0;
  bool keptConstructorLengthless = false;
  uint64_t keptConstructorGeneration = 0;
  uint64_t keptConstructorNames = 0;
};

// The argument record Script_Execute consumes: 'count' consecutive values at 'values'.
struct ScriptArguments {
  int32_t count = 0;
  RValue* values = nullptr;
};

// ---- The list ----
// Logs "Script_Init called with Script_Main_number %d\n", then destroys every script.
void Script_Init();
// Reads the SCPT chunk at 'payloadOffset' (of 'payloadSize' bytes) of an image of 'imageSize'
// bytes: u32 slot count, then one u32 record offset per slot (0 empty); a record holds the
// name offset and the code index. Every offset is checked; false with 'error' naming what was
// wrong leaves the list as it was. The image must outlive the list.
bool SCPT_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
               uint64_t payloadSize, std::string* error);
// Reads the GLOB chunk: u32 count, then that many u32 code indices run by Script_Prepare.
bool GLOB_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
               uint64_t payloadSize, std::string* error);
// Appends a slot (null 'name': an empty slot) whose code is entry 'indexWithFlag'; returns its
// index. The name is not copied for the script record: it must outlive the list.
int32_t Script_Add(const char* name, int32_t indexWithFlag = 0);
// Makes the method prototype, binds each script to its code entry, runs the GLOB code with the
// global object. Always true.
bool Script_Prepare();
// Logs "Script_Free called with %d and global %d\n" and destroys the list and the GLOB code.
void Script_Free();

// ---- Lookups ----
// The script list as the call path reads it: items[i] is script id 100000 + i (null for an empty
// slot); kept up to date by every change of the list.
struct ScriptListView {
  CScript* const* items = nullptr;
  int32_t count = 0;
};
extern ScriptListView g_ScriptList;
// Null outside the list or for an empty slot.
inline CScript* Script_Get(int32_t index) {
  return static_cast<uint32_t>(index) < static_cast<uint32_t>(g_ScriptList.count)
             ? g_ScriptList.items[index]
             : nullptr;
}
bool Script_Exists(int32_t id);                     // id or index of a non-empty slot
int32_t Script_FindByName(const char* name);        // last slot of exactly that name, or -1
int32_t Script_FindByKXLName(const char* name);     // id of "kxl_Script_<name>" or <name>, or -1
CScript* Script_FindByCodeIndex(int32_t codeIndex);  // first script whose code has that index
CScript* Script_FindByNativeFunction(ScriptRefNativeFn function);
const char* Script_GetName(int32_t id);             // without "kxl_Script_"; "<undefined>" for none
int32_t Script_Count();

// ---- Running ----
// Runs script 'id' (or index) with self, other and the argument record, whose values are released
// and set undefined afterwards, also when the run raises. False for a missing script.
bool Script_Execute(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    ScriptArguments* arguments);

// ---- Method prototype ----
// The shared prototype of method objects ("[[Method]]", whose "toString" gives "function" and
// the method's name); made on first use and kept for the process.
QBObjectBase* Script_MethodPrototype();
// Forgets the method prototype (shut-down, once every object has been freed).
void Script_ForgetMethodPrototype();

// ---- Built-ins ----
// Registers script_execute, script_execute_ext, script_exists and script_get_name.
void Script_RegisterBuiltins();
