// The cloud save built-ins over an empty cloud service (see the header). The two save built-ins
// take exactly two arguments, at least one of them a string; anything else is a run-time error
// and nothing more happens.
#include "input/cloud_builtins.h"

#include <cstddef>

#include "input/input_hooks.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/errors.h"

namespace {

// Mapped paths fit the sandbox's 2048-byte buffers.
constexpr size_t kPathBytes = 2048;

// False after reporting arguments the save built-ins refuse.
bool CheckSaveArguments(int32_t argc, const RValue* args) {
  if (argc != 2) {
    ReportErrorText("Illegal argument count");
    return false;
  }
  if (args[0].Kind() != kKindString && args[1].Kind() != kKindString) {
    ReportErrorText("Illegal argument type");
    return false;
  }
  return true;
}

// The answer of a call that reached the service.
void PutNextRequestId(RValue& result) {
  const uint32_t id =
      g_InputHooks.nextAsyncRequestId != nullptr ? g_InputHooks.nextAsyncRequestId() : 0;
  RValue_SetReal(&result, id);
}

// The path of a game file by name: the save area's copy when there is one, else the game's own;
// false when it is in neither.
bool FindGameFile(const char* name, char (&path)[kPathBytes]) {
  if (FileExistsWrite(name)) return SandboxPathForWrite(path, sizeof(path), name) == 0;
  return SandboxPathForRead(path, sizeof(path), name) == 0 && FileExistsUtf8(path);
}

}  // namespace

void F_CloudFileSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (!CheckSaveArguments(argc, args)) return;
  const char* name = ArgGetString(argc, args, 0);
  char path[kPathBytes] = {};
  if (!FindGameFile(name, path)) {
    g_pDebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", name);
    RValue_SetReal(&result, 0.0);
    return;
  }
  size_t size = 0;
  uint8_t* text = LoadWholeFile(path, &size);
  if (text == nullptr) {
    g_pDebugConsole->Output("ERROR!!! :: Failed to open file: %s\n", path);
    RValue_SetReal(&result, 0.0);
    return;
  }
  // The text and the description would go to the cloud service here; there is none.
  MemoryManager::Free(text);
  PutNextRequestId(result);
}

void F_CloudStringSave(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (!CheckSaveArguments(argc, args)) return;
  PutNextRequestId(result);
}

void F_CloudSynchronise(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  PutNextRequestId(result);
}
