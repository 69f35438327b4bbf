// The window built-ins: the client size of the main window as the window system has it now,
// which follows a user's resize at once and a game's request once the resize has run.
#include "game/window_builtins.h"

#include <iterator>

#include "host/window.h"
#include "value/rvalue.h"
#include "vm/builtins.h"

namespace {

void F_WindowGetWidth(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetClientWidth());
}

void F_WindowGetHeight(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Window_GetClientHeight());
}

constexpr BuiltinDef kWindowBuiltins[] = {
    {"window_get_width", F_WindowGetWidth, 0},
    {"window_get_height", F_WindowGetHeight, 0},
};

}  // namespace

void Window_RegisterBuiltins() { CodeRegisterBuiltins(kWindowBuiltins, std::size(kWindowBuiltins)); }
