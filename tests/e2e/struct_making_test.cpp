// Making structs by the thousand, end to end: a chain of structs, each made by a constructor that
// stores one member twice and another after removing it, kept alive while the collector runs
// between passes and garbage structs of the same shape are freed and made again from its pools
// and the value pools' cells; every member of every kept struct is read back at the end. A cell
// handed out twice, or a member cell lost when a record or a map block is reused, changes the
// sums; judged by the output log of the real runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace struct_making_test {

namespace {

using namespace e2e;

constexpr int32_t kLink = kScriptBase + 1;  // the first script the game adds

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// new <id>(<argument expressions>).
std::string New(int32_t id, const std::vector<std::string>& args) {
  std::vector<std::string> all = {I32(id)};
  all.insert(all.end(), args.begin(), args.end());
  return Call("@@NewKXLObject@@", all);
}

// Link(k, next): v = k, then v = v + k (a member stored twice); w = 1, removed, then w = k + 3
// (stored again after its entry emptied); next = next.
const std::string kLinkCode =
    Arg(0) + "pop.v.v self.v\npush.v self.v\n" + Arg(0) + "add.v.v\npop.v.v self.v\n" +
    "pushint.e 1\nconv.i.v\npop.v.v self.w\n" + Str("w") +
    "call.i @@This@@ 0\ncall.i variable_struct_remove 2\npopz.v\n" + Arg(0) +
    "pushint.e 3\nadd.i.v\npop.v.v self.w\n" + Arg(1) + "pop.v.v self.next\nexit.i\n";

// chain(n, every): head = undefined; for k < n: head = new Link(k, head), then a garbage
// new Link(k, undefined) dropped; the collector runs whenever k % every == every - 1. Then
// walks the chain from head: count, s += v, t += w. Logs count, s and t.
const std::string kChain =
    Builtin("undefined") + "pop.v.v local.head\npushint.e 0\npop.v.i local.k\ntop:\n"
    "pushlocal.v local.k\n" + Arg(0) + "set.v.v lt\nbf walk\n" +
    New(kLink, {"pushlocal.v local.k\n", "pushlocal.v local.head\n"}) + "pop.v.v local.head\n" +
    Drop(New(kLink, {"pushlocal.v local.k\n", Builtin("undefined")})) +
    "pushlocal.v local.k\n" + Arg(1) + "mod.v.v\n" + Arg(1) +
    "pushint.e 1\nsub.i.v\nset.v.v eq\nbf nogc\ncall.i gc_collect 0\npopz.v\nnogc:\n"
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\nwalk:\n"
    "pushint.e 0\npop.v.i local.count\npush.d 0\npop.v.d local.s\npush.d 0\npop.v.d local.t\n"
    "step:\npushlocal.v local.head\n" + Builtin("undefined") + "set.v.v eq\nbt done\n"
    "pushlocal.v local.s\npushlocal.v local.head\npush.v stacktop.v\nadd.v.v\npop.v.v local.s\n"
    "pushlocal.v local.t\npushlocal.v local.head\npush.v stacktop.w\nadd.v.v\npop.v.v local.t\n"
    "pushlocal.v local.count\npushint.e 1\nadd.i.v\npop.v.v local.count\n"
    "pushlocal.v local.head\npush.v stacktop.next\npop.v.v local.head\nb step\ndone:\n" +
    Show("pushlocal.v local.count\n") + Show("pushlocal.v local.s\n") +
    Show("pushlocal.v local.t\n") + "exit.i\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_Link", kLinkCode, true, 2},
                                         {"kxl_Script_chain", kChain, false, 2}};

// What chain(n, _) logs: n links, s = sum of 2k, t = sum of k + 3.
std::string ChainLog(int64_t n) {
  const int64_t s = n * (n - 1);
  const int64_t t = n * (n - 1) / 2 + 3 * n;
  return std::to_string(n) + "\n" + std::to_string(s) + "\n" + std::to_string(t) + "\n";
}

TEST(StructMakingE2E, KeptStructsKeepEveryMemberWhileOthersAreFreedAndMadeAgain) {
  const std::vector<Case> cases = {
      {"one struct: a member stored twice, another removed and stored again",
       Store("a", New(kLink, {I32(4), Builtin("undefined")})) + Show(Member(Var("a"), "v")) +
           Show(Member(Var("a"), "w")) + Show(Call("variable_struct_names_count", {Var("a")})),
       "8\n7\n3\n"},
      {"3,000 kept and 3,000 dropped, the collector every 97 passes",
       Drop(Call("kxl_Script_chain", {I32(3000), I32(97)})), ChainLog(3000)},
      {"20,000 kept and 20,000 dropped, the collector every 1,000 passes",
       Drop(Call("kxl_Script_chain", {I32(20000), I32(1000)})), ChainLog(20000)},
      {"500 with the collector at every pass", Drop(Call("kxl_Script_chain", {I32(500), I32(1)})),
       ChainLog(500)},
  };
  ExpectCases("", cases, kScripts, 0);
}

}  // namespace

}  // namespace struct_making_test
