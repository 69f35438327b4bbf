// The runner's own built-ins: the scheduler resolution, sleep, and show_debug_message (registered
// with the miscellaneous group).
#include "game/runner_builtins.h"

#include <cstring>
#include <iterator>

#include "host/scheduler_resolution.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "platform/timing.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/value_text.h"

namespace {

// Longest piece show_debug_message writes at once.
constexpr int32_t kDebugMessagePiece = 1023;

void F_SchedulerResolutionGet(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  result.kind = kKindReal;
  result.val = GetSchedulerResolution();
}

void F_SchedulerResolutionSet(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetSchedulerResolution(ArgGetInt32(argc, args, 0));
}

// sleep(ms): a plain sleep, capped at three seconds by the sleep routine.
void F_Sleep(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Timing_Sleep(static_cast<int64_t>(ArgGetInt32(argc, args, 0)) * 1000, false);
}

}  // namespace

// show_debug_message(value): the value's text on the output console, a long text in pieces of
// 1,023 bytes with the line break after the last.
void F_ShowDebugMessage(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* value = ArgGet(argc, args, 0);
  const char* text = "";
  char* converted = nullptr;
  if (value != nullptr && value->Kind() == kKindString) {
    if (value->pRefString != nullptr && value->pRefString->text != nullptr) text = value->pRefString->text;
  } else if (value != nullptr) {
    int32_t capacity = 256;
    converted = static_cast<char*>(MemoryManager::Alloc(capacity, __FILE__, __LINE__, true));
    char* cursor = converted;
    RValueToString(&cursor, &converted, &capacity, value);
    if (converted != nullptr) text = converted;
  }
  const size_t length = std::strlen(text);
  if (length > 1024) {
    const size_t pieces = (length - 1) / kDebugMessagePiece;
    for (size_t i = 0; i < pieces; ++i) {
      g_pOutputConsole->Output("%.*s", kDebugMessagePiece, text + i * kDebugMessagePiece);
    }
    g_pOutputConsole->Output("%s\n", text + pieces * kDebugMessagePiece);
  } else {
    g_pOutputConsole->Output("%s\n", text);
  }
  MemoryManager::Free(converted);
}

namespace {

const BuiltinDef kGameBuiltins[] = {
    {"scheduler_resolution_get", F_SchedulerResolutionGet, 0},
    {"scheduler_resolution_set", F_SchedulerResolutionSet, 1},
    {"sleep", F_Sleep, 1},
};

}  // namespace

void RunnerBuiltins_RegisterGame() { CodeRegisterBuiltins(kGameBuiltins, std::size(kGameBuiltins)); }
