// Start-up switches and the built-in registration of the loader.
#include "game/runner_startup.h"

#include "value/builtin_variables.h"
#include "value/internal_builtins.h"
#include "vm/builtins.h"
#include "vm/scripts.h"

RunnerStartupFlags g_RunnerFlags;

void RegisterAllBuiltins() {
  InitBuiltinVariables();
  CodeClearBuiltins();
  RegisterVMInternalBuiltins();
  Script_RegisterBuiltins();
}
