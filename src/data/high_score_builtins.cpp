// The high-score built-ins. An index outside 0 to 9 reads as an entry without a name or score,
// so a script's number never reaches the table unchecked.
#include "data/high_score_builtins.h"

#include <iterator>
#include <string>

#include "platform/high_score_table.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/method_calls.h"

namespace {

// Checks a script's index before the shared high-score table is read, and passes clearing and
// adding straight on to that table. The table itself lives in the platform layer, so these
// handlers keep no state of their own. HighScore_RegisterBuiltins has to run before scripts can
// reach them by name.
bool InTable(int32_t index) { return index >= 0 && index < kHighScoreEntries; }

void F_HighscoreClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) { HighScore_Clear(); }

void F_HighscoreAdd(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const std::string name = ArgGetString(argc, args, 0);
  HighScore_Add(name.c_str(), ArgGetInt32(argc, args, 1));
}

void F_HighscoreName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  // The look-up runs only for an index that passed the test; -1 or 10 gives "".
  RValueSetRefString(&result, InTable(index) ? HighScore_Name(index) : "");
}

void F_HighscoreValue(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  // An index outside the table gives 0, the same answer as a stored score of 0.
  RValue_SetReal(&result, InTable(index) ? HighScore_Value(index) : 0);
}

constexpr BuiltinDef kHighScoreBuiltins[] = {
    {"highscore_clear", F_HighscoreClear, 0},
    {"highscore_add", F_HighscoreAdd, 2},
    {"highscore_value", F_HighscoreValue, 1},
    {"highscore_name", F_HighscoreName, 1},
};

}  // namespace

void HighScore_RegisterBuiltins() {
  CodeRegisterBuiltins(kHighScoreBuiltins, std::size(kHighScoreBuiltins));
}
