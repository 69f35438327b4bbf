// font_add: a font from a TrueType file (the sandboxes, then the system font folders), appended
// to the font table. The answer is the new index, or -1 with FreeType's reason on the console.
#include "draw/truetype_builtins.h"

#include <iterator>

#include "draw/truetype_font.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

void F_FontAdd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = ArgGetString(argc, args, 0);
  const int32_t index =
      Font_AddFromFile(name, ArgGetFloat(argc, args, 1), ArgGetBool(argc, args, 2),
                       ArgGetBool(argc, args, 3), ArgGetInt32(argc, args, 4), ArgGetInt32(argc, args, 5));
  RValue_SetReal(&result, index);
}

constexpr BuiltinDef kTrueTypeBuiltins[] = {
    {"font_add", F_FontAdd, 6},
};

}  // namespace

void TrueType_RegisterBuiltins() {
  CodeRegisterBuiltins(kTrueTypeBuiltins, std::size(kTrueTypeBuiltins));
}
