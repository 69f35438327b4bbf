// The in-process interpreter of the script benchmarks: set up once as the runner would (memory
// manager, collector without its thread, variable tables, the global object), with the built-in
// groups a benchmark names and one assembled program whose labels start the scripts. Entry 0 is
// the whole program; entry i + 1 is script i, sharing the program's bytecode from its label.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "support/assembler.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/scripts.h"

namespace bench {

// A script of the program: its label and its argument count.
struct BenchScript {
  const char* name;
  uint16_t argc = 0;
};

// The message a raised error carries.
inline std::string ErrorText(const RValue& v) {
  const RValue* text = &v;
  if (v.Kind() == kKindObject && v.pObj != nullptr) {
    bool found = false;
    text = Object_GetMemberIfExists(v.pObj, "message", &found);
    if (!found || text == nullptr) return "<no message>";
  }
  if (text->Kind() == kKindString && text->pRefString != nullptr &&
      text->pRefString->text != nullptr) {
    return text->pRefString->text;
  }
  return "<not a string>";
}

// The memory manager, the collector (without its thread) and the variable tables, once per
// process: what benchmarks of values and containers need without the interpreter.
inline void InitValuesOnce() {
  static const bool done = [] {
    Thread_MarkMainThread();
    MemoryManager::Init();
    GC_Init();
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    VariableTablesInit(64, 64);
    return true;
  }();
  (void)done;
}

class ScriptGame {
 public:
  // 'registerBuiltins' registers the groups the program calls (after the interpreter's own);
  // 'program' gives the program text once they are registered (it may look up function ids).
  ScriptGame(std::vector<BenchScript> scripts, const std::function<void()>& registerBuiltins,
             const std::function<std::string()>& program)
      : scripts_(std::move(scripts)) {
    Thread_MarkMainThread();
    MemoryManager::Init();  // as the runner starts: the manager's pools serve small blocks
    GC_Init();
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    g_VMMaxLocals = 16;
    // What a data file's loading makes lives in the oldest generation, out of young collections.
    GC_SetBirthGeneration(4);
    VariableTablesInit(8, 8);
    InitBuiltinVariables();
    GlobalFlags_Init();
    Global_Create(8);
    CodeClearBuiltins();
    RegisterVMInternalBuiltins();
    registerBuiltins();
    Load(program());
    GC_SetBirthGeneration(0);
  }
  ScriptGame(const ScriptGame&) = delete;
  ScriptGame& operator=(const ScriptGame&) = delete;

  // Empty, or what went wrong: in the set-up, or in the last run that raised.
  const std::string& error() const { return error_; }

  // Runs script 'name' with 'argc' arguments; false with the error text when it raised.
  bool Run(const char* name, RValue* result, int32_t argc = 0, RValue* args = nullptr) {
    CScript* script = Script_Get(Script_FindByName(name));
    if (script == nullptr) {
      error_ = std::string("no script ") + name;
      return false;
    }
    RValue_Free(result);
    RValue_SetUndefined(result);
    try {
      VM_RunCode(script->code, nullptr, nullptr, result, nullptr, argc, args);
    } catch (QBKXLException& e) {
      error_ = ErrorText(e.value);
      RValue_Free(&e.value);
      return false;
    }
    return true;
  }

 private:
  void Load(const std::string& text) {
    Script_Init();
    for (size_t i = 0; i < scripts_.size(); ++i) {
      Script_Add(scripts_[i].name, static_cast<int32_t>(i + 1));
    }
    program_ = test::Assemble(text);
    if (!program_.ok()) {
      error_ = program_.error;
      return;
    }
    std::vector<test::CodeEntryDef> entries(1);
    entries[0].name = "main";
    entries[0].bytecode = program_.bytes;
    entries[0].locals = 16;
    for (const BenchScript& s : scripts_) {
      auto label = program_.labels.find(s.name);
      if (label == program_.labels.end()) {
        error_ = std::string("no label ") + s.name;
        return;
      }
      test::CodeEntryDef e;
      e.name = s.name;
      e.parent = 0;
      e.argWord = s.argc;
      e.locals = 16;
      e.startOffset = label->second;
      entries.push_back(e);
    }
    chunk_ = test::BuildCodeChunk(entries, true);
    if (!Code_Load(chunk_.image.data(), chunk_.image.size(), chunk_.payloadOffset,
                   chunk_.payloadSize, true, &error_)) {
      return;
    }
    strings_ = std::make_unique<test::StringTableImage>(program_.strings);
    strings_->Install();
    Script_Prepare();
  }

  std::vector<BenchScript> scripts_;
  test::AsmProgram program_;
  test::CodeChunkImage chunk_;
  std::unique_ptr<test::StringTableImage> strings_;
  std::string error_;
};

}  // namespace bench
