// dup of one item after an instruction that ran as itself, end to end: an int32 or a real item,
// a number value, a string value (the copy takes its own reference), a struct and an array, each
// used twice afterwards.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace dup_items_test {

namespace {

using namespace e2e;

// squared(v): w = v + 1, then w * w through dup.v of the sum.
const std::string kSquared =
    "push.v argument.argument0\npushint.e 1\nadd.i.v\ndup.v 0\nmul.v.v\nret.v\n";
// doubled(v): string(v) + string(v) through dup.v of the call's result, looped three times
// into t; returns t.
const std::string kDoubled =
    "push.s \"\"\nconv.s.v\npop.v.v local.t\npushint.e 0\npop.v.i local.k\n"
    "top:\npushlocal.v local.k\npushint.e 3\nset.i.v lt\nbf done\n"
    "pushlocal.v local.t\npush.v argument.argument0\ncall.i string 1\ndup.v 0\nadd.v.v\n"
    "add.v.v\npop.v.v local.t\n"
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
    "done:\npushlocal.v local.t\nret.v\n";
// items(): 6 * 6 as int32 items and 1.5 * 1.5 as double items, through dup.i and dup.d.
const std::string kItems =
    "push.i 6\ndup.i 0\nmul.i.i\nconv.i.v\npush.d 1.5\ndup.d 0\nmul.d.d\nconv.d.v\nadd.v.v\n"
    "ret.v\n";
// same(a): q and r both take a through dup.v of the array value; returns the two lengths summed.
const std::string kSame =
    "push.v argument.argument0\ndup.v 0\npop.v.v local.q\npop.v.v local.r\n"
    "pushlocal.v local.q\ncall.i array_length 1\npushlocal.v local.r\ncall.i array_length 1\n"
    "add.v.v\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_squared", kSquared, false, 1},
                                         {"kxl_Script_doubled", kDoubled, false, 1},
                                         {"kxl_Script_items", kItems, false, 0},
                                         {"kxl_Script_same", kSame, false, 1}};

TEST(DupItemsE2E, CopiesOfOneItemAreUsedTwice) {
  const std::vector<Case> cases = {
      {"number values", Show(Call("kxl_Script_squared", {I32(4)})) +
                            Show(Call("kxl_Script_squared", {Real("0.5")})),
       "25\n2.25\n"},
      {"string values keep their own references",
       Show(Call("kxl_Script_doubled", {I32(12)})) + Show(Call("kxl_Script_doubled", {Str("ab")})),
       "121212121212\nabababababab\n"},
      {"int32 and double items", Show(Call("kxl_Script_items")), "38.25\n"},
      {"an array value", Show(Call("kxl_Script_same", {Array({I32(1), I32(2), I32(3)})})),
       "6\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace dup_items_test
