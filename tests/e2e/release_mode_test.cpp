// kxl_release_mode end to end: a game reads and writes grid cells out of range and asks for the
// extremes of a grid that mixes texts and numbers, before and after the switch, from the same
// call sites, and logs what it sees. Checked (the start): the out-of-bounds line and the mixed
// warnings. Release mode (an argument of 0.5 or more): neither, and no report for a dead grid,
// while cells inside the grid still read and write. A false argument brings both back.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace release_mode_test {

namespace {

using namespace e2e;

std::string Ds(const std::string& name, const std::vector<std::string>& args) {
  return Call("ds_" + name, args);
}
std::string ReleaseMode(const std::string& on) { return Drop(Call("kxl_release_mode", {on})); }

const std::string kOut = "Grid 0, index out of bounds writing [-1,0] - size is [2,1]\n";
const std::string kMaxWarning =
    "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
const std::string kDiskMinWarning =
    "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n";

// Grid 0 is 2 x 1 and holds "a" and 5.
const std::string kSetup = Store("g", Ds("grid_create", {Real("2"), Real("1")})) +
                           Drop(Ds("grid_set", {Var("g"), Real("0"), Real("0"), Str("a")})) +
                           Drop(Ds("grid_set", {Var("g"), Real("1"), Real("0"), Real("5")}));

std::string OutOfRangeRead() { return Show(Ds("grid_get", {Var("g"), Real("-1"), Real("0")})); }
std::string Extremes() {
  return Show(Ds("grid_get_max", {Var("g"), Real("0"), Real("0"), Real("1"), Real("0")})) +
         Show(Ds("grid_get_disk_min", {Var("g"), Real("0"), Real("0"), Real("1")}));
}

// Two passes of 'body' through the same instructions, 'between' run after the first.
std::string TwoPasses(const std::string& body, const std::string& between) {
  return Store("k", Real("0")) + "rm_top:\n" + Var("k") + Real("2") + "set.v.v lt\nbf rm_done\n" +
         body + Var("k") + Real("0") + "set.v.v eq\nbf rm_next\n" + between + "rm_next:\n" +
         Store("k", Var("k") + Real("1") + "add.v.v\n") + "b rm_top\nrm_done:\n";
}

TEST(ReleaseModeE2E, SwitchesGridChecksAndWarningsTogether) {
  const std::vector<Case> cases = {
      {"checked at start, then release mode from the same call sites",
       TwoPasses(OutOfRangeRead() + Extremes(), ReleaseMode(Real("1"))),
       kOut + "undefined\n" + kMaxWarning + "a\n" + kDiskMinWarning + "5\n" +
           "undefined\na\n5\n"},
      {"release mode: stores outside the grid and a dead grid are passed over without a word",
       Drop(Ds("grid_set", {Var("g"), Real("5"), Real("5"), Real("1")})) +
           Caught(Show(Ds("grid_get", {Real("99"), Real("0"), Real("0")}))) +
           Caught(Drop(Ds("grid_set", {Real("99"), Real("0"), Real("0"), Real("1")}))) +
           Drop(Ds("grid_set", {Var("g"), Real("1"), Real("0"), Real("7")})) +
           Show(Ds("grid_get", {Var("g"), Real("1"), Real("0")})) +
           Show(Ds("grid_width", {Var("g")})),
       "undefined\nno error\nno error\n7\n2\n"},
      {"a false argument brings the checks and the warnings back",
       ReleaseMode(Bool(false)) + OutOfRangeRead() + Extremes() +
           Drop(Ds("grid_set", {Var("g"), Real("-1"), Real("0"), Real("1")})),
       kOut + "undefined\n" + kMaxWarning + "a\n" + kDiskMinWarning + "7\n" + kOut},
      {"the threshold: 0.5 and true select release mode, 0.49 and false the checks",
       ReleaseMode(Real("0.49")) + OutOfRangeRead() + ReleaseMode(Real("0.5")) + OutOfRangeRead() +
           ReleaseMode(Bool(false)) + OutOfRangeRead() + ReleaseMode(Bool(true)) +
           OutOfRangeRead() + ReleaseMode(Real("-3")) + OutOfRangeRead(),
       kOut + "undefined\nundefined\n" + kOut + "undefined\nundefined\n" + kOut + "undefined\n"},
  };
  ExpectCases(kSetup, cases);
}

}  // namespace

}  // namespace release_mode_test
