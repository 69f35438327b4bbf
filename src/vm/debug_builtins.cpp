// debug_get_callstack and debug_event. The call stack comes from the same frame walk as the error
// reports; debug_event passes its text to the memory log and, for a handful of fixed command
// texts, switches a debugging option of the console, the collector or the interpreter.
#include "vm/debug_builtins.h"

#include <cstring>
#include <string>

#include "platform/console.h"
#include "platform/memory_log.h"
#include "platform/memory_manager.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/value_services.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/errors.h"
#include "vm/interpreter.h"

namespace {

constexpr int32_t kDefaultCallstackDepth = 100;

// A command text and the switch it sets to 'on'.
struct DebugCommand {
  const char* text;
  bool* flag;
  bool on;
};

// ReportTotals' receiver: keeps the "totalUsed" figure of the last report.
void StoreTotalUsed(void* user, const char* name, int64_t value) {
  if (name != nullptr && std::strcmp(name, "totalUsed") == 0) *static_cast<int64_t*>(user) = value;
}

}  // namespace

void F_DebugGetCallstack(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t limit = argc >= 1 ? ArgGetInt32(argc, args, 0) : kDefaultCallstackDepth;
  RValue_CreateRealArray(&result, 0);
  int32_t written = 0;
  if (VM_CurrentFrame != nullptr) {
    for (const ErrorStackEntry& e : ErrorFrameWalk()) {
      if (written >= limit) break;
      std::string text = e.name;
      if (e.hasLineTable) {
        text += ':';
        text += std::to_string(e.line);
      }
      RValue item{};
      RValueSetString(&item, text.c_str());
      RValue_ArrayPush(&result, &item);
      RValue_Free(&item);
      ++written;
    }
  }
  RValue zero{};
  RValue_SetReal(&zero, 0);
  RValue_ArrayPush(&result, &zero);
}

void F_DebugEvent(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* text = ArgGetString(argc, args, 0);
  if (text == nullptr) text = "";
  MemoryLog_Event("%s", text);
  int64_t totalUsed = 0;
  MemoryManager::ReportTotals(StoreTotalUsed, &totalUsed);
  const DebugCommand commands[] = {
      {"OutputDebugOn", &g_ConsoleOutput.outputDebugString, true},
      {"OutputDebugOff", &g_ConsoleOutput.outputDebugString, false},
      {"MultithreadGCOn", &g_GCCycle.multithreadedRequested, true},
      {"MultithreadGCOff", &g_GCCycle.multithreadedRequested, false},
      {"VMBadRefsIgnore", &g_VMBadRefsIgnore, true},
      {"VMBadRefsCrash", &g_VMBadRefsIgnore, false},
      {"BreakOnError", &g_BreakOnError, true},
  };
  for (const DebugCommand& c : commands) {
    if (std::strcmp(text, c.text) == 0) *c.flag = c.on;
  }
}
