// The script list, the SCPT and GLOB chunks, preparation, running a script from native code, and
// the script built-ins. The list keeps its own heap copy of every name for lookups; the records
// point at the names inside the image.
#include "vm/scripts.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <vector>

#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/object.h"
#include "value/object_container.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/instructions.h"
#include "vm/interpreter.h"
#include "vm/method_calls.h"
#include "vm/vm_buffer.h"

namespace {

// The length is counted by hand: "kxl_" gives 4 characters, "Script" 6 and the last underscore 1,
// so 11 without the NUL. WithoutPrefix compares and skips exactly that many, so text and length
// must change together.
constexpr char kScriptPrefix[] = "kxl_Script_";
constexpr int kScriptPrefixLength = 11;
// Room for the 11-character prefix, a name of up to 1012 characters and the NUL.
constexpr int kNameBufferBytes = 1024;
constexpr int32_t kGameStateEnd = -100;  // the game-state request that ends the game

// The names come from StringDuplicate, so they go back through MemoryManager rather than delete. A
// null name of an empty slot never reaches the deleter, as unique_ptr skips it.
struct NameCopyDeleter {
  void operator()(char* p) const { MemoryManager::Free(p); }
};
using NameCopy = std::unique_ptr<char, NameCopyDeleter>;

// One slot is the same index in all three vectors, and an empty slot is null in each. 'scripts'
// and 'names' own what they hold; 'pointers' only borrows and is brought up to date by Publish.
struct ScriptList {
  std::vector<std::unique_ptr<CScript>> scripts;
  std::vector<NameCopy> names;
  std::vector<CScript*> pointers;  // what g_ScriptList shows: scripts[i].get()
};

// Built on the first call, so use of the list does not depend on the order in which static objects
// are initialised.
ScriptList& List() {
  static ScriptList list;
  return list;
}

// Makes g_ScriptList show the list as it now is.
void Publish(ScriptList& list) {
  // Scripts are added one at a time or all cleared: only the new tail is copied.
  if (list.pointers.size() > list.scripts.size()) list.pointers.clear();
  // With 3 pointers and 4 scripts only index 3 is appended. This relies on a Publish after every
  // clear: a list cleared and refilled to its old length in between would keep pointers to
  // destroyed scripts.
  for (size_t i = list.pointers.size(); i < list.scripts.size(); ++i) {
    list.pointers.push_back(list.scripts[i].get());
  }
  // Appending may have moved the vector's storage, so the view takes the address again each time,
  // not just the count.
  g_ScriptList.items = list.pointers.data();
  g_ScriptList.count = static_cast<int32_t>(list.pointers.size());
  VM_NoteCodeChanged();
}

// The GLOB chunk: code indices run after preparation, and the code entries made for them.
struct GlobalInitList {
  // Filled by GLOB_Load and kept after the run, so a second Script_Prepare runs the same entries
  // again.
  std::vector<int32_t> indices;
  // Made by Script_Prepare and kept after each has run, until the next load, preparation or
  // Script_Free.
  std::vector<std::unique_ptr<CCode>> codes;
};

GlobalInitList& GlobalInit() {
  static GlobalInitList list;
  return list;
}

// Null until first asked for. Nothing here frees the object, so the pointer has to be forgotten
// once the objects are gone.
QBObjectBase* g_methodPrototype = nullptr;

// Index of a script id or a plain index: ids from 100000 lose the base.
int32_t ScriptIndexOf(int32_t id) { return id >= kFunctionIdScriptBase ? id - kFunctionIdScriptBase : id; }

// Returns a pointer into the text it was given, not a copy, so the result lives only as long as
// 'name'. "kxl_Script_move" gives "move"; a name without the prefix comes back whole.
const char* WithoutPrefix(const char* name) {
  if (name == nullptr) return "<undefined>";
  return std::strncmp(name, kScriptPrefix, kScriptPrefixLength) == 0 ? name + kScriptPrefixLength
                                                                       : name;
}

// Copies the bytes because offsets in the image need not be aligned to 4.
uint32_t ReadU32(const uint8_t* p) {
  uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

// True when a NUL-terminated name starts at 'offset' inside the image.
bool NameFits(const uint8_t* image, uint64_t imageSize, uint64_t offset) {
  // The range test comes first so that 'imageSize - offset' cannot wrap, and the search for the
  // NUL stops at the image's end. Offset 0 counts as no name.
  return offset > 0 && offset < imageSize &&
         std::memchr(image + offset, 0, imageSize - offset) != nullptr;
}

// The method prototype's "toString": "function", then " " and the method's name when it has one.
void MethodToString(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  const char* name = nullptr;
  auto* object = reinterpret_cast<QBObjectBase*>(self);
  // 'self' may be an object of another kind, so the kind is checked before the downcast; anything
  // but a function gives plain "function".
  if (object != nullptr && object->objectKind == kObjectKindFunction) {
    auto* function = static_cast<CScriptRef*>(object);
    if (function->script != nullptr) {
      name = WithoutPrefix(function->script->name);
    } else if (function->nativeFunction != nullptr) {
      CScript* s = Script_FindByNativeFunction(function->nativeFunction);
      if (s != nullptr) name = WithoutPrefix(s->name);
    }
  }
  std::string text = "function";
  if (name != nullptr && name[0] != 0) text += std::string(" ") + name;
  RValue_Free(&result);
  RValueSetString(&result, text.c_str());
}

// The function values the script built-ins call with: a built-in handler, or a script.
bool CallBuiltinById(int32_t id, RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args) {
  // False means nothing ran and 'result' is untouched, which lets the callers go on to try the id
  // as a script.
  BuiltinFunctionEntry* entry = CodeBuiltinEntry(id);
  if (entry == nullptr || entry->handler == nullptr) return false;
  entry->handler(result, self, other, argc, args);
  return true;
}

// Releases every value of a block of copies, however the call that used them ends.
class CopiedValues {
 public:
  // Every value starts as undefined, so the destructor can free the whole block even if only part
  // of it was filled.
  explicit CopiedValues(size_t count) : values_(count) {
    for (RValue& v : values_) RValue_SetUndefined(&v);
  }
  ~CopiedValues() {
    for (RValue& v : values_) RValue_Free(&v);
  }
  // Two copies of the block would release the same values twice.
  CopiedValues(const CopiedValues&) = delete;
  CopiedValues& operator=(const CopiedValues&) = delete;
  RValue* data() { return values_.data(); }

 private:
  std::vector<RValue> values_;
};

}  // namespace

// Defined here because the header only forward-declares CCode, and delete needs the complete type
// to run its destructor.
CScript::~CScript() { delete code; }

// ======================================================================= the list

void Script_Init() {
  ScriptList& list = List();
  // An already empty list returns without logging or publishing.
  if (list.scripts.empty() && list.names.empty()) return;
  if (g_pOutputConsole != nullptr) {
    g_pOutputConsole->Output("Script_Init called with Script_Main_number %d\n", Script_Count());
  }
  list.scripts.clear();
  list.names.clear();
  // Until this call the view still holds pointers to the scripts just destroyed.
  Publish(list);
}

// Adds one entry to 'scripts' and one to 'names' even for an empty slot, so an index found in one
// is valid in the other. The CScript keeps the caller's pointer, while the lookup name is a heap
// copy.
int32_t Script_Add(const char* name, int32_t indexWithFlag) {
  ScriptList& list = List();
  if (name == nullptr) {
    list.scripts.emplace_back(nullptr);
    list.names.emplace_back(nullptr);
  } else {
    list.scripts.push_back(std::make_unique<CScript>(name, indexWithFlag));
    list.names.emplace_back(StringDuplicate(name));
  }
  Publish(list);
  return static_cast<int32_t>(list.scripts.size() - 1);
}

// Works in two passes: the first only checks the slot table and every record, the second replaces
// the list. A refusal in the first pass therefore leaves the old scripts alive.
bool SCPT_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
               uint64_t payloadSize, std::string* error) {
  // The offset is compared before it is subtracted, so 'imageSize - payloadOffset' cannot wrap
  // around. The last test makes sure the count itself can be read.
  if (image == nullptr || payloadOffset > imageSize || payloadSize > imageSize - payloadOffset ||
      payloadSize < 4) {
    return ChunkRefuse(error, "SCPT: chunk runs past the image");
  }
  const uint8_t* p = image + payloadOffset;
  const uint32_t count = ReadU32(p);
  // Dividing the space avoids the overflow that 'count * 4' could have. A payload of 20 bytes
  // leaves 16 after the count, so at most 4 slots.
  if (count > (payloadSize - 4) / 4) return ChunkRefuse(error, "SCPT: slot table runs past its chunk");
  // Every record is checked before the list changes.
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t record = ReadU32(p + 4 + 4 * i);
    if (record == 0) continue;
    // A record is two 4-byte words. Testing for fewer than 8 bytes first keeps 'imageSize - 8'
    // from wrapping.
    if (imageSize < 8 || record > imageSize - 8) return ChunkRefuse(error, "SCPT: record " + std::to_string(i) + " runs past the image");
    if (!NameFits(image, imageSize, ReadU32(image + record))) {
      return ChunkRefuse(error, "SCPT: name of record " + std::to_string(i) + " is outside the image");
    }
  }
  Script_Init();
  for (uint32_t i = 0; i < count; ++i) {
    const uint64_t record = ReadU32(p + 4 + 4 * i);
    if (record == 0) {
      // The empty slot must still be added, or every later script would get an id one too low.
      Script_Add(nullptr);
      continue;
    }
    const char* name = reinterpret_cast<const char*>(image + ReadU32(image + record));
    Script_Add(name, static_cast<int32_t>(ReadU32(image + record + 4)));
  }
  return true;
}

// Only stores the indices; the code runs later in Script_Prepare. A refused chunk leaves the
// earlier list in place, because all checks come before the first change.
bool GLOB_Load(const uint8_t* image, uint64_t imageSize, uint64_t payloadOffset,
               uint64_t payloadSize, std::string* error) {
  if (image == nullptr || payloadOffset > imageSize || payloadSize > imageSize - payloadOffset ||
      payloadSize < 4) {
    return ChunkRefuse(error, "GLOB: chunk runs past the image");
  }
  const uint8_t* p = image + payloadOffset;
  const uint32_t count = ReadU32(p);
  if (count > (payloadSize - 4) / 4) return ChunkRefuse(error, "GLOB: index table runs past its chunk");
  GlobalInitList& glob = GlobalInit();
  // These entries were made for the indices about to be replaced.
  glob.codes.clear();
  glob.indices.resize(count);
  for (uint32_t i = 0; i < count; ++i) glob.indices[i] = static_cast<int32_t>(ReadU32(p + 4 + 4 * i));
  return true;
}

QBObjectBase* Script_MethodPrototype() {
  if (g_methodPrototype == nullptr) g_methodPrototype = MethodObjectCreateWith(MethodToString);
  return g_methodPrototype;
}

// Drops the pointer without freeing the object; a later Script_MethodPrototype call makes a new
// one.
void Script_ForgetMethodPrototype() { g_methodPrototype = nullptr; }

bool Script_Prepare() {
  Script_MethodPrototype();
  for (auto& script : List().scripts) {
    if (script == nullptr) continue;
    // Preparation may be repeated, so the entry of an earlier run is released before the new one
    // takes its place.
    delete script->code;
    script->code = new CCode(script->codeIndex);
    VM_NoteCodeChanged();
    // A missing code chunk is reported once for each script, and preparation still goes on to the
    // end.
    if (!Code_HasChunk()) {
      ReportError("COMPILATION ERROR in Script: %s\n%s", script->name, "");
    }
  }
  GlobalInitList& glob = GlobalInit();
  glob.codes.clear();
  glob.codes.reserve(glob.indices.size());
  for (int32_t index : glob.indices) {
    // Tested before each entry, so when one entry asks for the game to end, the following ones do
    // not run.
    if (GameStateRequest == kGameStateEnd) break;
    glob.codes.push_back(std::make_unique<CCode>(index));
    auto* global = reinterpret_cast<CInstance*>(g_pGlobalObject);
    RValue result;
    RValue_SetUndefined(&result);
    // The argument count and pointer are global state. They are cleared so that the global code
    // sees no arguments, and put back for whatever was running before.
    const int32_t savedArgc = VM_ArgCount;
    RValue* const savedArgs = VM_Args;
    VM_ArgCount = 0;
    VM_Args = nullptr;
    CodeExecute(global, global, glob.codes.back().get(), &result, false);
    VM_ArgCount = savedArgc;
    VM_Args = savedArgs;
    RValue_Free(&result);
  }
  return true;
}

// Unlike Script_Init it logs even for an empty list, and it also drops the GLOB indices, so a
// later Script_Prepare has no global code to run until GLOB_Load is called again.
void Script_Free() {
  GlobalInitList& glob = GlobalInit();
  if (g_pOutputConsole != nullptr) {
    g_pOutputConsole->Output("Script_Free called with %d and global %d\n", Script_Count(),
                             static_cast<int32_t>(glob.indices.size()));
  }
  List().scripts.clear();
  List().names.clear();
  Publish(List());
  glob.codes.clear();
  glob.indices.clear();
}

// ======================================================================= lookups

ScriptListView g_ScriptList;

// Takes an id or an index: 100003 and 3 both ask for slot 3. Negative values fail the unsigned
// range test in Script_Get.
bool Script_Exists(int32_t id) { return Script_Get(ScriptIndexOf(id)) != nullptr; }

// Returns a plain index, unlike Script_FindByKXLName, which returns an id. Names must match whole,
// prefix included.
int32_t Script_FindByName(const char* name) {
  if (name == nullptr) return -1;
  const auto& names = List().names;
  // Compares before decrementing, so an empty list ends at once and the unsigned index never wraps
  // inside the body. For the names a, b, a a search for "a" gives 2.
  for (size_t i = names.size(); i-- > 0;) {
    if (names[i] != nullptr && std::strcmp(names[i].get(), name) == 0) return static_cast<int32_t>(i);
  }
  return -1;
}

int32_t Script_FindByKXLName(const char* name) {
  if (name == nullptr) return -1;
  char prefixed[kNameBufferBytes];
  std::snprintf(prefixed, sizeof(prefixed), "%s%s", kScriptPrefix, name);
  const auto& names = List().names;
  for (size_t i = names.size(); i-- > 0;) {
    if (names[i] == nullptr) continue;
    // Both spellings are tested in the same slot, so the later slot wins whichever form it uses:
    // with "kxl_Script_move" in slot 1 and "move" in slot 4, "move" gives 100004.
    if (std::strcmp(names[i].get(), prefixed) == 0 || std::strcmp(names[i].get(), name) == 0) {
      return kFunctionIdScriptBase + static_cast<int32_t>(i);
    }
  }
  return -1;
}

// Matches the bound code entry and not the script's own 'codeIndex', so it finds nothing until
// Script_Prepare has made the entries.
CScript* Script_FindByCodeIndex(int32_t codeIndex) {
  for (const auto& s : List().scripts) {
    if (s != nullptr && s->code != nullptr && s->code->index == codeIndex) return s.get();
  }
  return nullptr;
}

CScript* Script_FindByNativeFunction(ScriptRefNativeFn function) {
  // Bytecode scripts have a null 'nativeRecord', so a null argument would otherwise match the
  // first of them.
  if (function == nullptr) return nullptr;
  for (const auto& s : List().scripts) {
    if (s != nullptr && s->nativeRecord == function) return s.get();
  }
  return nullptr;
}

const char* Script_GetName(int32_t id) {
  const int32_t index = ScriptIndexOf(id);
  if (Script_Get(index) == nullptr) return "<undefined>";
  // Script_Get has proved the index in range, and 'names' is as long as the script list. The text
  // returned is the list's own copy, valid until the list is cleared.
  return WithoutPrefix(List().names[static_cast<size_t>(index)].get());
}

// Counts empty slots too.
int32_t Script_Count() { return static_cast<int32_t>(List().scripts.size()); }

// ======================================================================= running

bool Script_Execute(int32_t id, CInstance* self, CInstance* other, int32_t argc, RValue* result,
                    ScriptArguments* arguments) {
  CScript* script = Script_Get(ScriptIndexOf(id));
  // A missing script returns before the values are taken over, so in this case they stay with the
  // caller.
  if (script == nullptr) return false;
  RValue* values = arguments != nullptr ? arguments->values : nullptr;
  // 'argc' alone says how many values are passed and released; the record's own 'count' is not
  // read. Without values it becomes 0, so neither the run nor the clean-up touches a null pointer.
  if (values == nullptr) argc = 0;
  // The values are consumed on every path: the run hands them back (changed or not) and they
  // are released here, also when a script exception leaves the run.
  struct Consume {
    RValue* values;
    int32_t count;
    ~Consume() {
      for (int32_t i = 0; i < count; ++i) RValue_Free(&values[i]);
    }
  } consume{values, argc};
  // A script without code, or with code of size 0, counts as run: the answer is true, 'result' is
  // left as it was and the arguments are still released.
  if (script->code == nullptr || script->code->code == nullptr) return true;
  if (script->code->code->size == 0) return true;
  const int32_t savedArgc = VM_ArgCount;
  RValue* const savedArgs = VM_Args;
  // Declared after 'consume' and so destroyed before it: VM_Args already points back at the
  // caller's arguments when the values are freed.
  struct Restore {
    int32_t argc;
    RValue* args;
    ~Restore() {
      VM_ArgCount = argc;
      VM_Args = args;
    }
  } restore{savedArgc, savedArgs};
  VM_ArgCount = argc;
  VM_Args = values;
  CodeExecute(self, other, script->code, result, self != nullptr);
  return true;
}

// ======================================================================= built-ins

namespace {

void F_ScriptExecute(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc < 1) {
    ReportError("Trying to execute non-existing script.");
    return;
  }
  // The id is the first argument and the rest move down by one: script_execute(100002, 5, 7) runs
  // slot 2 with two arguments, 5 and 7.
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (CallBuiltinById(id, result, self, other, argc - 1, args + 1)) return;
  // Script_Execute would also take a plain index, but here a number below 100000 can only name a
  // built-in.
  if (id >= kFunctionIdScriptBase && Script_Get(id - kFunctionIdScriptBase) != nullptr) {
    // The run consumes the values after the id: they are left undefined for the caller to drop.
    ScriptArguments block{argc - 1, args + 1};
    // The run writes into a fresh value, and the old 'result' is released only afterwards. The
    // plain copy then hands over what 'out' holds, so 'out' must not be freed.
    RValue out;
    RValue_SetUndefined(&out);
    Script_Execute(id, self, other, argc - 1, &out, &block);
    RValue_Free(&result);
    result = out;
    return;
  }
  ReportError("Trying to execute non-existing script.");
}

// Arguments are the id, an array, an optional start offset and an optional count; the chosen part
// of the array becomes the call's arguments.
void F_ScriptExecuteExt(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                        RValue* args) {
  const int32_t id = ArgGetInt32(argc, args, 0);
  if (argc < 2 || args[1].Kind() != kKindArray || args[1].pArray == nullptr) {
    ReportError("script_execute_ext : argument 2 is not an array");
    return;
  }
  const RefDynamicArrayOfRValue* array = args[1].pArray;
  const int32_t length = array->length;
  const int32_t offset = argc > 2 ? ArgGetInt32(argc, args, 2) : 0;
  // An offset equal to the length is allowed and gives a call without arguments.
  if (offset < 0 || offset > length) {
    ReportError("array base offset %d is out of range 0..%d", offset, length);
    return;
  }
  // Starts as everything after the offset, and a given count can only lower it. With length 5 and
  // offset 2 that is 3: a count of 10 leaves 3, 1 gives 1, and -4 gives 0.
  int32_t count = length - offset;
  if (argc > 3) {
    const int32_t wanted = ArgGetInt32(argc, args, 3);
    if (wanted < count) count = wanted < 0 ? 0 : wanted;
  }
  // Script_Execute releases the values it is given, so it must get copies, or the caller's array
  // would lose its elements.
  CopiedValues copies(static_cast<size_t>(count));
  for (int32_t i = 0; i < count; ++i) RValue_Assign(&copies.data()[i], &array->items[offset + i]);
  if (CallBuiltinById(id, result, self, other, count, copies.data())) return;
  if (id >= kFunctionIdScriptBase && Script_Get(id - kFunctionIdScriptBase) != nullptr) {
    ScriptArguments block{count, copies.data()};
    RValue out;
    RValue_SetUndefined(&out);
    Script_Execute(id, self, other, count, &out, &block);
    RValue_Free(&result);
    result = out;
    return;
  }
  ReportError("Trying to execute non-existing script.");
}

void F_ScriptExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  result.kind = kKindReal;
  result.flags = 0;
  result.val = Script_Exists(ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0;
}

// Accepts a method value or an id. An object that is not a function, or a function with no script
// to name it, leaves 'result' unchanged.
void F_ScriptGetName(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  if (argc < 1) return;
  const RValue& v = args[0];
  if (v.Kind() == kKindObject) {
    if (v.pObj == nullptr || v.pObj->objectKind != kObjectKindFunction) return;
    auto* function = static_cast<CScriptRef*>(v.pObj);
    const CScript* script = function->script;
    // A function without a script record can still be named through the script that registered the
    // same native function.
    if (script == nullptr && function->nativeFunction != nullptr) {
      script = Script_FindByNativeFunction(function->nativeFunction);
    }
    if (script != nullptr && script->name != nullptr) RValueSetString(&result, WithoutPrefix(script->name));
    return;
  }
  const int32_t id = ArgGetInt32(argc, args, 0);
  // Stays the answer for ids from g_BuiltinCount up to 99999, which name neither a built-in nor a
  // script.
  const char* name = "<unknown>";
  if (id < 0) {
    name = "<undefined>";
  } else if (id >= kFunctionIdScriptBase) {
    name = Script_GetName(id);
  } else if (id < g_BuiltinCount) {
    // Starts from the fallback text so that 'name' remains a valid string should the call leave it
    // unset.
    const char* builtinName = name;
    BuiltinHandler handler = nullptr;
    int32_t builtinArgc = 0;
    CodeGetBuiltinInfo(id, &builtinName, &handler, &builtinArgc);
    name = builtinName;
  }
  RValueSetString(&result, name);
}

// The first two take a varying number of arguments and test 'argc' themselves; script_exists reads
// its one argument without a test.
constexpr BuiltinDef kScriptBuiltins[] = {
    {"script_execute", F_ScriptExecute, -1},
    {"script_execute_ext", F_ScriptExecuteExt, -1},
    {"script_exists", F_ScriptExists, 1},
    {"script_get_name", F_ScriptGetName, 1},
};

}  // namespace

void Script_RegisterBuiltins() {
  // The count is taken from the table, so a new built-in needs only a new row.
  CodeRegisterBuiltins(kScriptBuiltins, sizeof(kScriptBuiltins) / sizeof(kScriptBuiltins[0]));
}
