// The variable and struct built-ins end to end: one game per group of behaviour whose create
// event logs one line per case, judged by the whole output log of the real runner. Values are
// also read and written by compiled member and global access, so a built-in that only agrees
// with itself fails.
#include <gtest/gtest.h>

#include <string>

#include "e2e/builtin_game.h"

namespace variable_builtins_test {

namespace {

using namespace e2e;

// The setup of every game: a struct 's' with member a = 5, set by the built-in.
std::string StructSetup() {
  // Both pieces are script text joined in the order they will run, so the struct has to be stored
  // in 's' before the call that reads 's' back. The value 5 is what the first struct case expects
  // to read. The member is set through the built-in and not by compiled code, so a later compiled
  // read of 'a' checks that the two agree on where a member lives.
  return Store("s", NewStruct()) +
         Drop(Call("variable_struct_set", {Var("s"), Str("a"), Real("5")}));
}

// Gives the code that reads 's', not a value held on the C++ side. Each use adds another read to
// the script, so a case sees 's' as it stands when that point of the script is reached.
std::string S() { return Var("s"); }

// The cases share one game and depend on their order. Member 'a' goes from 5 to 7 to 9 to "text":
// set_post(7) returns the old 5, set_pre(9) returns the new 9, and plain set returns undefined. A
// set_post on the absent 'fresh' has no old value, so it shows undefined and then 1. Struct 't' is
// made in the names case and left with m1 and m3, which is why the next case expects a count of 2
// and the one after it 3. The names are sorted before being shown, so the expected text doesn't
// depend on the order they are listed in.
TEST(VariableBuiltinsE2E, StructMembersAreReadWrittenAndTested) {
  ExpectCases(
      StructSetup(),
      {
          {"get, exists and a compiled member read agree",
           Show(Call("variable_struct_get", {S(), Str("a")})) + Show(Member(S(), "a")) +
               Show(Call("variable_struct_exists", {S(), Str("a")})) +
               Show(Call("variable_struct_exists", {S(), Str("zz_never_named")})) +
               Show(Call("variable_struct_get", {S(), Str("zz_never_named")})),
           "5\n5\n1\n0\nundefined\n"},
          {"set_post gives the old value, set_pre the new one, set nothing",
           Show(Call("variable_struct_set_post", {S(), Str("a"), Real("7")})) +
               Show(Member(S(), "a")) +
               Show(Call("variable_struct_set_pre", {S(), Str("a"), Real("9")})) +
               Show(Member(S(), "a")) +
               Show(Call("variable_struct_set", {S(), Str("a"), Str("text")})) +
               Show(Member(S(), "a")) +
               Show(Call("variable_struct_set_post", {S(), Str("fresh"), Real("1")})) +
               Show(Member(S(), "fresh")),
           "5\n7\n9\n9\nundefined\ntext\nundefined\n1\n"},
          {"a member named like a built-in instance variable is a plain member of a struct",
           Drop(Call("variable_struct_set", {S(), Str("x"), Real("3")})) +
               Show(Call("variable_struct_get", {S(), Str("x")})) + Show(Member(S(), "x")) +
               Show(Call("variable_struct_exists", {S(), Str("x")})),
           "3\n3\n1\n"},
          {"names: every member once; count follows adds and removes",
           Store("t", NewStruct()) +
               Drop(Call("variable_struct_set", {Var("t"), Str("m1"), Real("1")})) +
               Drop(Call("variable_struct_set", {Var("t"), Str("m2"), Real("2")})) +
               Drop(Call("variable_struct_set", {Var("t"), Str("m3"), Real("3")})) +
               Show(Call("variable_struct_names_count", {Var("t")})) +
               Store("n", Call("variable_struct_get_names", {Var("t")})) +
               Drop(Call("array_sort", {Var("n"), Bool(true)})) +
               Show(Call("array_length", {Var("n")})) +
               Show(Call("array_get", {Var("n"), I32(0)})) +
               Show(Call("array_get", {Var("n"), I32(1)})) +
               Show(Call("array_get", {Var("n"), I32(2)})) +
               Drop(Call("variable_struct_remove", {Var("t"), Str("m2")})) +
               Show(Call("variable_struct_names_count", {Var("t")})) +
               Show(Call("variable_struct_exists", {Var("t"), Str("m2")})) +
               Show(Call("variable_struct_get", {Var("t"), Str("m2")})) +
               Show(Call("variable_struct_get", {Var("t"), Str("m1")})) +
               Show(Call("variable_struct_get", {Var("t"), Str("m3")})),
           "3\n3\nm1\nm2\nm3\n2\n0\nundefined\n1\n3\n"},
          {"remove of a missing member or name, or on no subject, changes nothing",
           Drop(Call("variable_struct_remove", {Var("t"), Str("m2")})) +
               Drop(Call("variable_struct_remove", {Var("t"), Str("zz_never_named")})) +
               Drop(Call("variable_struct_remove", {I32(-4), Str("m1")})) +
               Show(Call("variable_struct_names_count", {Var("t")})),
           "2\n"},
          {"a member removed and set again is back",
           Drop(Call("variable_struct_set", {Var("t"), Str("m2"), Real("22")})) +
               Show(Call("variable_struct_names_count", {Var("t")})) + Show(Member(Var("t"), "m2")),
           "3\n22\n"},
          {"many members added and removed keep every other member",
           [] {
             // A struct of its own, so the count shown below comes from these loops alone and not
             // from members that earlier cases left on 's' or 't'.
             std::string code = Store("u", NewStruct());
             // The loop runs while the test builds its script, so the game gets forty calls in a
             // row and no loop. Member k<i> holds the number i, so a value read back also tells
             // which member it came from: k21 must give 21, and a neighbour's value would show up
             // as a mismatch.
             for (int i = 0; i < 40; ++i) {
               // The index is turned into text twice: once to form the member's name and once as
               // the literal for its value, since Real takes its number as a string.
               code += Drop(Call("variable_struct_set", {Var("u"), Str("k" + std::to_string(i)),
                                                         Real(std::to_string(i))}));
             }
             // Removes k0, k2 and so on up to k38, twenty members in all. Taking every second one
             // leaves each survivor next to a removed name in the order of adding, which tests
             // removal in the middle and not just at the ends.
             for (int i = 0; i < 40; i += 2) {
               code +=
                   Drop(Call("variable_struct_remove", {Var("u"), Str("k" + std::to_string(i))}));
             }
             // Forty added less twenty removed gives the 20 on the first expected line. It is
             // taken before the reads, so it reflects only the adds and removes.
             code += Show(Call("variable_struct_names_count", {Var("u")}));
             // The step is odd, so the indexes 0, 7, 14, 21, 28 and 35 alternate between even and
             // odd, and the output alternates between a removed member and a kept one. An even
             // step starting from 0 would read removed members only.
             for (int i = 0; i < 40; i += 7) {
               // Reading a removed member gives undefined and raises no error, so the reads after
               // it still run and each index yields exactly one line.
               code += Show(Call("variable_struct_get", {Var("u"), Str("k" + std::to_string(i))}));
             }
             // The lambda is called on the spot because loops can't stand inside the braced list
             // of cases. Its finished string becomes the code of this case, and it needs no
             // captures since it uses only namespace-level helpers.
             return code;
           }(),
           // k0, k14, k28 were removed; k7, k21, k35 stay.
           "20\nundefined\n7\nundefined\n21\nundefined\n35\n"},
          {"an internal name is refused before anything is written",
           Caught(Drop(Call("variable_struct_set", {S(), Str("@@hidden"), Real("1")}))) +
               Show(Call("variable_struct_exists", {S(), Str("@@hidden")})),
           "illegal to use internal names (names that start with @@)\n0\n"},
          {"no subject: quiet results",
           Show(Call("variable_struct_get", {I32(-4), Str("a")})) +
               Show(Call("variable_struct_exists", {I32(-4), Str("a")})) +
               Show(Call("variable_struct_names_count", {I32(-4)})) +
               Show(Call("variable_struct_names_count", {I32(55)})) +
               Show(Call("array_length", {Call("variable_struct_get_names", {I32(55)})})) +
               Show(Call("variable_struct_set", {I32(55), Str("a"), Real("1")})),
           "undefined\n0\n-1\n-1\n0\nundefined\n"},
      });
}

// Later cases rely on the 'hp' that the first one sets. The instance id, object index 0, -1,
// @@This@@ and the struct form all have to reach that same variable, hence six lines of 3. Object
// 0 also reports 's' as existing, because the setup stores it as a variable of the instance. 'x'
// starts at 10, and the 42 written by name must show in the compiled read. The count checks print
// differences, 1 after adding one name and 0 between the list's length and the count, so they hold
// however many variables the instance already has.
TEST(VariableBuiltinsE2E, InstanceVariablesByIdObjectAndValue) {
  ExpectCases(
      StructSetup(),
      {
          {"set by instance id, read back by compiled code and by every form of subject",
           Drop(Call("variable_instance_set", {I32(kProbeId), Str("hp"), Real("3")})) +
               Show(Var("hp")) + Show(Call("variable_instance_get", {I32(kProbeId), Str("hp")})) +
               Show(Call("variable_instance_get", {I32(0), Str("hp")})) +
               Show(Call("variable_instance_get", {I32(-1), Str("hp")})) +
               Show(Call("variable_instance_get", {Call("@@This@@"), Str("hp")})) +
               Show(Call("variable_struct_get", {I32(kProbeId), Str("hp")})),
           "3\n3\n3\n3\n3\n3\n"},
          {"exists over an object index, an instance id and missing targets",
           Show(Call("variable_instance_exists", {I32(0), Str("hp")})) +
               Show(Call("variable_instance_exists", {I32(kProbeId), Str("hp")})) +
               Show(Call("variable_instance_exists", {I32(0), Str("zz_never_named")})) +
               Show(Call("variable_instance_exists", {I32(0), Str("s")})) +
               Show(Call("variable_instance_exists", {I32(9), Str("hp")})) +
               Show(Call("variable_instance_exists", {I32(kProbeId + 50), Str("hp")})) +
               Show(Call("variable_instance_exists", {I32(-4), Str("hp")})),
           "1\n1\n0\n1\n0\n0\n0\n"},
          {"built-in instance variables go through the instance",
           Show(Call("variable_instance_get", {I32(kProbeId), Str("x")})) +
               Drop(Call("variable_instance_set", {I32(kProbeId), Str("x"), Real("42")})) +
               Show(Var("x")) + Show(Call("variable_instance_exists", {I32(kProbeId), Str("x")})) +
               Show(Call("variable_instance_get", {I32(kProbeId), Str("id")})),
           "10\n42\n1\nref 100001\n"},
          {"the instance and struct forms accept either kind of subject",
           Drop(Call("variable_instance_set", {S(), Str("b"), Real("8")})) +
               Show(Call("variable_instance_get", {S(), Str("b")})) +
               Show(Call("variable_instance_exists", {S(), Str("b")})) +
               Show(Call("variable_struct_exists", {I32(kProbeId), Str("hp")})),
           "8\n1\n1\n"},
          {"names count grows by one for a new instance variable; names has as many",
           // 'before' and 'names' exist before the counts are taken.
           Store("before", Real("0")) + Store("names", Real("0")) +
               Store("before", Call("variable_instance_names_count", {I32(kProbeId)})) +
               Drop(Call("variable_instance_set", {I32(kProbeId), Str("zz_added"), Real("1")})) +
               Show(Call("variable_instance_names_count", {I32(kProbeId)}) + Var("before") +
                    "sub.v.v\n") +
               Store("names", Call("variable_instance_get_names", {I32(kProbeId)})) +
               Show(Call("array_length", {Var("names")}) +
                    Call("variable_instance_names_count", {I32(kProbeId)}) + "sub.v.v\n"),
           "1\n0\n"},
          {"wrong kinds of target give the quiet results",
           Show(Call("variable_instance_get", {I32(-4), Str("hp")})) +
               Show(Call("variable_instance_names_count", {I32(123)})) +
               Show(Call("array_length", {Call("variable_instance_get_names", {I32(-4)})})),
           "undefined\n-1\n0\n"},
      });
}

// The cases pass state along: 'gscore' starts at 10, becomes 11 by name in the first case, is read
// as 11 through the global object, and ends at 12. 'zz_runtime_global' is created in the second
// case and has to last until the final case removes it. Setting a global 'x' to 77 must leave the
// instance's own 'x' at 10. In the listing case 'before' is stored on the instance, so creating it
// doesn't alter the count of globals, and the difference of 1 comes from 'zz_listed' alone.
TEST(VariableBuiltinsE2E, GlobalsByNameMatchCompiledGlobals) {
  ExpectCases(
      StructSetup() + StoreGlobal("gscore", Real("10")),
      {
          {"a compiled global is seen by name and written back",
           Show(Call("variable_global_get", {Str("gscore")})) +
               Show(Call("variable_global_exists", {Str("gscore")})) +
               Drop(Call("variable_global_set", {Str("gscore"), Real("11")})) +
               Show(GlobalVar("gscore")),
           "10\n1\n11\n"},
          {"a global first named at run time",
           Show(Call("variable_global_exists", {Str("zz_runtime_global")})) +
               Show(Call("variable_global_get", {Str("zz_runtime_global")})) +
               Drop(Call("variable_global_set", {Str("zz_runtime_global"), Real("4")})) +
               Show(Call("variable_global_get", {Str("zz_runtime_global")})) +
               Show(Call("variable_global_exists", {Str("zz_runtime_global")})),
           "0\nundefined\n4\n1\n"},
          {"built-in instance variables are not globals",
           Show(Call("variable_global_get", {Str("x")})) +
               Show(Call("variable_global_exists", {Str("x")})) +
               Drop(Call("variable_global_set", {Str("x"), Real("77")})) + Show(Var("x")),
           "undefined\n0\n10\n"},
          {"global built-in variables are read and written through their accessors",
           Drop(Call("variable_global_set", {Str("score"), Real("25")})) + Show(Builtin("score")) +
               Show(Call("variable_global_get", {Str("score")})) +
               Show(Call("variable_global_exists", {Str("score")})),
           "25\n25\n1\n"},
          {"the global object as a subject of the struct and instance forms",
           Show(Call("variable_struct_get", {Call("@@Global@@"), Str("gscore")})) +
               Show(Call("variable_instance_get", {I32(-5), Str("gscore")})) +
               Show(Call("variable_struct_exists", {Call("@@Global@@"), Str("gscore")})) +
               Drop(Call("variable_struct_set", {Call("@@Global@@"), Str("gscore"), Real("12")})) +
               Show(GlobalVar("gscore")),
           "11\n11\n1\n12\n"},
          {"the global object lists a global set at run time",
           Store("before", Call("variable_struct_names_count", {Call("@@Global@@")})) +
               Drop(Call("variable_global_set", {Str("zz_listed"), Real("1")})) +
               Show(Call("variable_struct_names_count", {Call("@@Global@@")}) + Var("before") +
                    "sub.v.v\n") +
               Show(
                   Call("array_length", {Call("variable_struct_get_names", {Call("@@Global@@")})}) +
                   Call("variable_struct_names_count", {Call("@@Global@@")}) + "sub.v.v\n"),
           "1\n0\n"},
          {"a global removed by name no longer exists",
           Drop(Call("variable_struct_remove", {Call("@@Global@@"), Str("zz_runtime_global")})) +
               Show(Call("variable_global_exists", {Str("zz_runtime_global")})),
           "0\n"},
      });
}

}  // namespace

}  // namespace variable_builtins_test
