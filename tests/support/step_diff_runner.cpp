// The runner of the register-step differential check. Each run gets a fresh locals object
// (passed in, so its slots can be read afterwards), fresh arguments (a real, a text and an
// array), and the globals and members the programs name emptied; an outcome is written as text,
// one line per thing compared, so two outcomes compare as strings and a report shows both.
// No address is ever written: two runs make their objects at different places.
#include "support/step_diff_runner.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <vector>

#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "platform/console.h"
#include "support/assembler.h"
#include "support/object_cleanup.h"
#include "support/object_types.h"
#include "support/step_program_generator.h"
#include "support/test_room.h"
#include "support/vm_world.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/value_services.h"
#include "value/variable_names.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define KR_STEP_DIFF_LSAN 1
#endif
#endif

namespace test {
namespace {

constexpr int32_t kLocalSlots = 16;

// The cell of 'id' in 'o' when it has one; nothing is made.
const RValue* PeekCell(QBObjectBase* o, int32_t id) {
  if (o == nullptr || id < 0) return nullptr;
  if (o->slots != nullptr && static_cast<uint32_t>(id) < o->SlotCount()) return &o->slots[id];
  return o->FindMapCell(id);
}

std::string Hex(const void* bytes) {
  uint64_t bits;
  std::memcpy(&bits, bytes, 8);
  char buf[24];
  std::snprintf(buf, sizeof(buf), "%016" PRIx64, bits);
  return buf;
}

std::string Describe(const RValue* v, int depth);

// A struct's members by the names the programs use (an object's identity is never written).
std::string DescribeMembers(QBObjectBase* o, int depth) {
  std::string s = "{";
  for (const char* name : kStepMembers) {
    const RValue* cell = PeekCell(o, VariableFindOrAddId(name));
    if (cell == nullptr) continue;
    s += std::string(name) + ": " + Describe(cell, depth - 1) + "; ";
  }
  return s + "}";
}

std::string Describe(const RValue* v, int depth) {
  if (v == nullptr) return "none";
  const std::string flags = " /" + std::to_string(v->flags);
  switch (v->Kind()) {
    case kKindReal: return "real " + Hex(&v->val) + flags;
    case kKindBool: return "bool " + Hex(&v->val) + flags;
    case kKindInt32: return "int32 " + std::to_string(v->v32) + flags;
    case kKindInt64: return "int64 " + std::to_string(v->v64) + flags;
    case kKindString:
      return std::string("string \"") +
             (v->pRefString != nullptr && v->pRefString->text != nullptr ? v->pRefString->text : "<null>") +
             "\"" + flags;
    case kKindUndefined: return "undefined" + flags;
    case kKindUnset: return "unset" + flags;
    case kKindArray: {
      if (v->pArray == nullptr) return "array null" + flags;
      std::string s = "array[" + std::to_string(v->pArray->length) + "]" + flags;
      if (depth <= 0) return s;
      s += " (";
      for (int32_t i = 0; i < v->pArray->length && i < 16; ++i) {
        s += Describe(&v->pArray->items[i], depth - 1) + ", ";
      }
      return s + ")";
    }
    case kKindObject:
      if (v->pObj == nullptr) return "object null" + flags;
      return "object" + flags + (depth > 0 ? " " + DescribeMembers(v->pObj, depth) : "");
    default: return "kind " + std::to_string(v->Kind()) + flags;
  }
}

// Variable ids: the programs' locals in their fixed slots, every other name as the assembler's
// default resolver gives it.
AsmOptions ProgramOptions() {
  AsmOptions o;
  o.variableId = [](int32_t scope, const std::string& name) -> int32_t {
    if (scope == kInstLocal) return StepProgramLocalSlot(name);
    if (scope == kInstGlobal) return VariableFindOrAddGlobalId(name.c_str());
    if (scope == kInstBuiltin) return BuiltinVariableFind(name.c_str());
    return VariableFindOrAddId(name.c_str());
  };
  return o;
}

// A program's text with the bodies of the scripts it may call (kStepScripts) after it, each from
// a label of its own, assembled (the scripts' names registered).
AsmProgram AssembleProgram(const std::string& text) {
  std::string whole = text;
  for (const StepScript& script : kStepScripts) {
    whole += std::string(script.name) + "_start:\n" + script.body;
  }
  return Assemble(whole, ProgramOptions());
}

// A program's code with the scripts it may call: they share its bytecode, as a game's scripts
// do.
class ProgramCode {
 public:
  ProgramCode() = default;
  ProgramCode(const ProgramCode&) = delete;
  ProgramCode& operator=(const ProgramCode&) = delete;
  ~ProgramCode() {
    code_.reset();
    // Without the note Script_Free writes on the output console, which would repeat per program.
    tagIConsole* const console = g_pOutputConsole;
    g_pOutputConsole = nullptr;
    Script_Free();
    g_pOutputConsole = console;
    Script_ForgetMethodPrototype();
    if (strings_ != nullptr) StringTableImage::Clear();
    if (!chunk_.image.empty()) Code_Unload();
  }

  // False with error() set when the text does not assemble or load. 'assembled' keeps the
  // assembly for another copy of the same code in the same world: made by the first load only.
  bool Load(const std::string& text, std::optional<AsmProgram>* assembled) {
    Script_Init();
    for (size_t i = 0; i < std::size(kStepScripts); ++i) {
      Script_Add(kStepScripts[i].name, static_cast<int32_t>(i + 1));
    }
    if (!assembled->has_value()) *assembled = AssembleProgram(text);
    const AsmProgram& program = **assembled;
    if (!program.ok()) return Fail(program.error);
    std::vector<CodeEntryDef> entries(1);
    entries[0].name = "test_code";
    entries[0].bytecode = program.bytes;
    entries[0].locals = kLocalSlots;
    entries[0].argWord = kStepArgumentCount;
    for (const StepScript& script : kStepScripts) {
      CodeEntryDef e;
      e.name = script.name;
      e.parent = 0;
      e.locals = kLocalSlots;
      e.argWord = static_cast<uint16_t>(script.argc);
      e.startOffset = program.labels.at(std::string(script.name) + "_start");
      entries.push_back(e);
    }
    chunk_ = BuildCodeChunk(entries, true);
    if (!Code_Load(chunk_.image.data(), chunk_.image.size(), chunk_.payloadOffset,
                   chunk_.payloadSize, true, &error_)) {
      return false;
    }
    strings_ = std::make_unique<StringTableImage>(program.strings);
    strings_->Install();
    Script_Prepare();
    code_ = std::make_unique<CCode>(0);
    return true;
  }
  CCode* code() const { return code_.get(); }
  const std::string& error() const { return error_; }

 private:
  bool Fail(const std::string& e) {
    error_ = e;
    return false;
  }

  CodeChunkImage chunk_;
  std::unique_ptr<StringTableImage> strings_;
  std::unique_ptr<CCode> code_;
  std::string error_;
};

// Empties a cell the programs may have written (kept as unset, not removed, so every run finds
// the same cells).
void EmptyCell(QBObjectBase* o, int32_t id) {
  if (o == nullptr) return;
  RValue* cell = o->GetSlot(id);
  if (cell == nullptr) return;
  RValue_Free(cell);
  cell->kind = kKindUnset;
}

// The three arguments: a real, a text and an array [1, "2", 3.5].
std::vector<RValue> MakeArguments() {
  std::vector<RValue> args(kStepArgumentCount);
  RValue_SetReal(&args[0], 2.5);
  args[0].flags = kFlagWritable;
  args[1].pRefString = RefString_Create("text", 4);
  args[1].flags = 0;
  args[1].kind = kKindString;
  RValue_SetUndefined(&args[2]);
  RefDynamicArrayOfRValue* array = ArrayCreate();
  array->Resize(3);
  RValue_SetReal(array->Item(0), 1);
  RValue two{};
  two.pRefString = RefString_Create("2", 1);
  two.kind = kKindString;
  *array->Item(1) = two;
  RValue_SetReal(array->Item(2), 3.5);
  args[2].pArray = array;
  args[2].kind = kKindArray;
  return args;
}

// The world of one program's runs.
class World {
 public:
  World() {
    StartVMWorld(kLocalSlots, Instance_RegisterVariables);
    RegisterMathBuiltins();
    InstanceRegistry_Clear();
    DefineObjectType(3, "obj_player", -1);
    room_ = std::make_unique<TestRoom>(true);
    self_ = new CInstance(0, 0, 100001, 3, false);
    room_->Add(self_);
  }
  ~World() {
    room_.reset();
    InstanceRegistry_Clear();
    StopVMWorld();
    FreeCollectableObjects();
    g_SuppressErrors = false;
    g_VMDebuggerConnected = false;
  }
  World(const World&) = delete;
  World& operator=(const World&) = delete;

  // Empties what an earlier run may have written.
  void Reset() {
    for (const char* g : kStepGlobals) EmptyCell(g_pGlobalObject, VariableFindOrAddGlobalId(g));
    for (const char* m : kStepMembers) EmptyCell(self_, VariableFindOrAddId(m));
  }

  // One run from a fresh state, written as text; 'threw' says whether it raised.
  std::string Run(CCode* code, bool general, bool* threw) {
    Reset();
    std::vector<RValue> args = MakeArguments();
    QBObjectBase* locals = LocalsObjectCreate(kLocalSlots);
    RValue result;
    RValue_SetUndefined(&result);
    std::string error;
    const uint64_t branchesBefore = VM_BranchesCounted();
    g_VMDebuggerConnected = general;
    *threw = false;
    try {
      VM_RunCode(code, self_, self_, &result, locals, kStepArgumentCount, args.data());
    } catch (QBKXLException& e) {
      *threw = true;
      error = ErrorMessage(e.value);
      RValue_Free(&e.value);
    }
    g_VMDebuggerConnected = false;
    const uint64_t branches = VM_BranchesCounted() - branchesBefore;

    std::string s;
    s += *threw ? "raised: " + error + "\n" : "result: " + Describe(&result, 2) + "\n";
    s += "branches: " + std::to_string(branches) + "\n";
    s += "stack cells in use: " + std::to_string(VMStackPool_CellsInUse()) + "\n";
    s += "current frame: " + std::string(VM_CurrentFrame == nullptr ? "none" : "left behind") + "\n";
    for (int k = 0; k < kStepLocalCount; ++k) {
      s += std::string("local ") + kStepLocals[k] + ": " + Describe(&locals->slots[k], 2) + "\n";
    }
    for (int k = 0; k < kStepArgumentCount; ++k) {
      s += "argument" + std::to_string(k) + ": " + Describe(&args[static_cast<size_t>(k)], 2) + "\n";
    }
    for (const char* g : kStepGlobals) {
      s += std::string("global ") + g + ": " +
           Describe(PeekCell(g_pGlobalObject, VariableFindOrAddGlobalId(g)), 2) + "\n";
    }
    for (const char* m : kStepMembers) {
      s += std::string("self.") + m + ": " + Describe(PeekCell(self_, VariableFindOrAddId(m)), 2) + "\n";
    }
    RValue_Free(&result);
    for (RValue& a : args) RValue_Free(&a);
    LocalsObjectFree(locals);
    return s;
  }

 private:
  std::unique_ptr<TestRoom> room_;
  CInstance* self_ = nullptr;
};

// The first line where two outcomes differ, for the report's head.
std::string FirstDifference(const std::string& a, const std::string& b) {
  size_t at = 0;
  while (at < a.size() && at < b.size()) {
    const size_t ea = a.find('\n', at);
    const size_t eb = b.find('\n', at);
    const std::string la = a.substr(at, ea - at);
    const std::string lb = b.substr(at, eb - at);
    if (la != lb) return "decoded: " + la + "\ngeneral: " + lb + "\n";
    if (ea == std::string::npos || eb == std::string::npos) break;
    at = ea + 1;
  }
  return "(lengths differ)\n";
}

// The runs of 'text' in 'world', from a fresh copy of its code, compared pair by pair; 'raised'
// (when given) says whether any of them raised.
StepDiffVerdict CheckInWorld(World& world, const std::string& text,
                             std::optional<AsmProgram>* assembled, int repeats,
                             std::string* report, bool* completed, bool* raised = nullptr) {
  ProgramCode code;
  if (!code.Load(text, assembled)) {
    if (report != nullptr) *report = code.error();
    return StepDiffVerdict::kSkipped;
  }
  for (int k = 0; k < repeats; ++k) {
    bool fastThrew = false;
    bool generalThrew = false;
    const std::string fast = world.Run(code.code(), false, &fastThrew);
    const std::string general = world.Run(code.code(), true, &generalThrew);
    if (raised != nullptr && (fastThrew || generalThrew)) *raised = true;
    if (fast != general) {
      if (report != nullptr) {
        *report = "run " + std::to_string(k + 1) + " of " + std::to_string(repeats) +
                  " differs\n" + FirstDifference(fast, general) + "---- program\n" + text +
                  "---- decoded handlers\n" + fast + "---- debug loop\n" + general;
      }
      return StepDiffVerdict::kDiffer;
    }
    if (completed != nullptr) *completed = !fastThrew;
  }
  return StepDiffVerdict::kSame;
}

}  // namespace

StepDiffVerdict CheckStepProgram(const std::string& text, int repeats, std::string* report,
                                 bool* completed, bool exemptRaisingRuns) {
  if (completed != nullptr) *completed = false;
  World world;
  // Assembled once: each check loads its own copy of the same bytecode.
  std::optional<AsmProgram> program;
#ifdef KR_STEP_DIFF_LSAN
  if (exemptRaisingRuns) {
    bool raised = false;
    StepDiffVerdict verdict;
    {
      __lsan::ScopedDisabler strandedByTheRaises;
      verdict = CheckInWorld(world, text, &program, repeats, report, completed, &raised);
    }
    // A program that raised nowhere runs again with the leak checker watching.
    if (verdict != StepDiffVerdict::kSame || raised) return verdict;
  }
#else
  (void)exemptRaisingRuns;
#endif
  return CheckInWorld(world, text, &program, repeats, report, completed);
}

}  // namespace test
