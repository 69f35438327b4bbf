// kxl_release_mode(on): a true argument (0.5 or more) selects release mode, with the fast
// handlers and no run-time checks; a false one goes back to the checked handlers and the checks.
// The run-time checks always follow the handlers, so the grid extreme warnings are printed
// exactly while the checked accessors are in, never in release mode.
#include "game/release_mode.h"

#include <iterator>

#include "data/ds_builtins.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/release_mode.h"

namespace {

void F_KxlReleaseMode(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Runner_SetReleaseMode(ArgGetReal(argc, args, 0) < 0.5 ? 1 : 0);
}

constexpr BuiltinDef kReleaseModeBuiltins[] = {
    {"kxl_release_mode", F_KxlReleaseMode, 1},
};

}  // namespace

void Runner_SetReleaseMode(int32_t flag) {
  const bool checked = flag != 0;
  g_ReleaseMode.checkedFlag = checked ? 1 : 0;
  g_ReleaseMode.runTimeChecks = checked ? 1 : 0;
  DsGrid_RegisterAccessors(checked);
  if (g_ReleaseMode.installVertexWriters != nullptr) g_ReleaseMode.installVertexWriters(checked);
}

void ReleaseMode_RegisterBuiltins() {
  ReleaseMode_Reset();
  CodeRegisterBuiltins(kReleaseModeBuiltins, std::size(kReleaseModeBuiltins));
}
