// Prints the built-in table's state by group for a game of the newer format: how many names
// have a handler of their own and how many answer "not available" when called.
#include <cstdio>

#include "data/game_image.h"
#include "game/builtin_registry.h"
#include "game/runner_startup.h"
#include "vm/builtins.h"

int main() {
  Runner_InstallHooks();
  g_GameFile.header.newBehaviour = true;
  RegisterAllBuiltins();
  int32_t real = 0;
  int32_t missing = 0;
  std::printf("%-16s %6s %14s\n", "group", "real", "not available");
  for (const BuiltinGroupState& s : BuiltinLayout_State()) {
    std::printf("%-16s %6d %14d\n", s.label.empty() ? "(start-up)" : s.label.c_str(), s.real,
                s.notAvailable);
    real += s.real;
    missing += s.notAvailable;
  }
  std::printf("%-16s %6d %14d   of %d names\n", "all", real, missing, real + missing);
  for (const std::string& m : BuiltinLayout_Mismatches()) std::printf("mismatch: %s\n", m.c_str());
  return 0;
}
