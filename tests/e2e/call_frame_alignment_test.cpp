// Script calls made with a 4-byte item beneath their arguments on the typed stack (as in
// '1 + f(x)'), end to end: every kind of call and return, each checked by the arithmetic the
// caller goes on with on the items below the call (a 4-byte int, and a real under it), so a
// result slot or a caller's stack put back a few bytes off shows in the log. The sanitized build
// also checks that each frame's header and arguments lie on their alignment.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace call_frame_alignment_test {

namespace {

using namespace e2e;

constexpr int32_t kPt = kScriptBase + 2;  // the constructor Pt, the second script the game adds

std::string Arg(int n) { return "push.v argument.argument" + std::to_string(n) + "\n"; }

// id(x): x. two(a, b): a + argument_count (given one argument, padded to two). keep(x): x
// through a local. down(n): n + down(n - 1) down to 0, each level called over its own int item.
// end(x): runs off its end (0). len(s): string_length(s), a callee whose argument holds a
// reference. thrower(x): throws x. Pt(x): a constructor, self.a = x. bump(v): a method, self.a + v.
// outer(x): 0 + inner(x), inner(x) reads a variable never set.
const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_id", Arg(0) + "ret.v\n", false, 1},
    {"kxl_Script_Pt", Arg(0) + "pop.v.v self.a\nexit.i\n", true, 1},
    {"kxl_Script_two", Arg(0) + Builtin("argument_count") + "add.v.v\nret.v\n", false, 2},
    {"kxl_Script_keep", Arg(0) + "pop.v.v local.t\npush.v local.t\nret.v\n", false, 1},
    {"kxl_Script_down",
     Arg(0) + "pushint.e 0\nset.i.v le\nbf downmore\n" + Arg(0) + "ret.v\ndownmore:\n" +
         "pushint.e 0\n" + Arg(0) + "pushint.e 1\nsub.i.v\ncall.i kxl_Script_down 1\nadd.v.i\n" +
         Arg(0) + "add.v.v\nret.v\n",
     false, 1},
    {"kxl_Script_end", Arg(0) + "popz.v\n", false, 1},
    {"kxl_Script_len", Arg(0) + "call.i string_length 1\nret.v\n", false, 1},
    {"kxl_Script_thrower", Arg(0) + "call.i @@throw@@ 1\npopz.v\nexit.i\n", false, 1},
    {"kxl_Script_bump", "push.v self.a\n" + Arg(0) + "add.v.v\nret.v\n", false, 1},
    {"kxl_Script_outer", "pushint.e 0\n" + Arg(0) + "call.i kxl_Script_inner 1\nadd.v.i\nret.v\n",
     false, 1},
    {"kxl_Script_inner", Var("never_set") + "ret.v\n", false, 1},
};
constexpr int32_t kBump = kScriptBase + 9;

// 'call' (which leaves one value) made over an int 1, itself over the real 0.5: logs
// 0.5 + (1 + result).
std::string OverInt(const std::string& call) {
  return Show("push.d 0.5\nconv.d.v\npushint.e 1\n" + call + "add.v.i\nadd.v.v\n");
}

// new Pt(x) made over an int 1: logs 1 + the struct's a.
std::string NewOverInt(int x) {
  return Show("pushint.e 1\n" + I32(x) + I32(kPt) +
              "call.i @@NewKXLObject@@ 2\npush.v stacktop.a\nadd.v.i\n");
}

// new Pt(pt) made over an int 1, the argument a struct: logs 1 + the argument's own a.
std::string NewOfStructOverInt() {
  return Show("pushint.e 1\n" + Var("pt") + I32(kPt) +
              "call.i @@NewKXLObject@@ 2\npush.v stacktop.a\npush.v stacktop.a\nadd.v.i\n");
}

TEST(CallFrameAlignmentE2E, CallsOverAFourByteItemReturnIntoTheirSlot) {
  const std::string setup = Store("pt", Call("@@NewKXLObject@@", {I32(kScriptBase)})) + I32(10) +
                            "push.v self.pt\npop.v.v stacktop.a\n" + I32(kBump) + Var("pt") +
                            "call.i method 2\npush.v self.pt\npop.v.v stacktop.bump\n";
  const std::vector<Case> cases = {
      {"a plain call", OverInt(I32(2) + "call.i kxl_Script_id 1\n"), "3.50\n"},
      {"the same call again, through the call the first one settled",
       OverInt(I32(2) + "call.i kxl_Script_id 1\n") + OverInt(I32(5) + "call.i kxl_Script_id 1\n"),
       "3.50\n6.50\n"},
      {"two arguments, and one of two (the other padded)",
       OverInt(I32(3) + I32(2) + "call.i kxl_Script_two 2\n") +
           OverInt(I32(5) + "call.i kxl_Script_two 1\n"),
       "5.50\n8.50\n"},
      {"a callee with a locals object", OverInt(I32(7) + "call.i kxl_Script_keep 1\n"), "8.50\n"},
      {"calls nested over int items of their own at every level",
       OverInt(I32(20) + "call.i kxl_Script_down 1\n"), "211.50\n"},
      {"a callee that runs off its end", OverInt(I32(7) + "call.i kxl_Script_end 1\n"), "1.50\n"},
      {"an argument that holds a string", OverInt(Str("abc") + "call.i kxl_Script_len 1\n"),
       "4.50\n"},
      {"a constructor: its first 'new' through the built-in, the next in the running code",
       NewOverInt(3) + NewOverInt(5), "4\n6\n"},
      {"a constructor given a struct, through the built-in and then in the running code",
       NewOfStructOverInt() + NewOfStructOverInt(), "11\n11\n"},
      {"a method",
       OverInt(I32(5) + Var("pt") + "dup.v 0\npush.v stacktop.bump\ncallv.v 1\n"), "16.50\n"},
      {"a throw out of the callee, caught by the caller, and a call after it",
       Caught(OverInt(Str("thrown") + "call.i kxl_Script_thrower 1\n"), false) +
           OverInt(I32(2) + "call.i kxl_Script_id 1\n"),
       "thrown\n3.50\n"},
      {"an error two calls down names every frame",
       Caught(OverInt(I32(1) + "call.i kxl_Script_outer 1\n")) +
           Show(Var("err") + "push.v stacktop.stacktrace\n"),
       "Variable obj_probe.never_set(100001, -2147483648) not set before reading it.\n"
       "[ \"kxl_Script_inner (line -1)\",\"kxl_Script_outer\",\"gml_Object_obj_probe_Create_0\" ]\n"},
  };
  ExpectCases(setup, cases, kScripts);
}

}  // namespace

}  // namespace call_frame_alignment_test
