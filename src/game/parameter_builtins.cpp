// The command-line parameter built-ins, over the words the command-line parser kept.
#include "game/parameter_builtins.h"

#include <iterator>

#include "game/runner_command_line.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/method_calls.h"

namespace {

void F_ParameterCount(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, static_cast<double>(CommandLine_Arguments().size()));
}

// An index outside the words gives an empty string.
void F_ParameterString(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const auto& words = CommandLine_Arguments();
  const int64_t i = ArgGetInt64(argc, args, 0);
  const bool inside = i >= 0 && static_cast<uint64_t>(i) < words.size();
  RValueSetRefString(&result, inside ? words[static_cast<size_t>(i)].c_str() : "");
}

constexpr BuiltinDef kParameterBuiltins[] = {
    {"parameter_count", F_ParameterCount, 0},
    {"parameter_string", F_ParameterString, 1},
};

}  // namespace

void Parameter_RegisterBuiltins() {
  CodeRegisterBuiltins(kParameterBuiltins, std::size(kParameterBuiltins));
}
