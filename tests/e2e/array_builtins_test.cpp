// The array built-ins end to end: games whose create event runs tables of calls and logs each
// outcome (the value, or the message of the error a try block caught), judged by the output log
// of the real runner. Expected texts follow the built-ins' rules and error messages.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace array_builtins_test {

namespace {

using namespace e2e;

// A comparator's id is this base plus its position in the list given to RunCases: the first script
// is kScriptIdBase, the second kScriptIdBase + 1. Inserting or reordering scripts in a test's list
// therefore changes which comparator its sort cases call.
constexpr int32_t kScriptIdBase = kScriptBase + 1;  // the first script the game adds

// Runs all cases in one game; the scripts take two arguments.
void RunCases(const std::vector<Case>& cases, std::vector<ScriptDef> scripts = {}) {
  // The list is taken by value, so the change stays in this copy and tests can pass a const list.
  // It overwrites whatever argWord an entry came with, so a script that needs another argument
  // count cannot go through this helper.
  for (ScriptDef& s : scripts) s.argWord = 2;
  // The empty string is the setup code that runs ahead of the cases; there is none here. Because
  // the cases share one game, a variable such as self.a keeps its value from one case to the next,
  // so a case must store the variables it reads before it uses them.
  ExpectCases("", cases, scripts);
}

// These hold instructions that push a string, not the bare text, so they can be spliced into Array
// or Call as operands in the same way as I32(1).
const std::string kA = Str("a");
const std::string kB = Str("b");
const std::string kC = Str("c");

// ---- Creating and reshaping ----

TEST(ArrayBuiltinsE2E, CreatePushPopInsertDeleteResizeAndLengths) {
  // A case is a name, the code to run and the exact log expected from it, one piece per Show in
  // order. Results that are not shown go through Drop so that they do not stay on the stack. Sizes
  // lose their fraction: array_create(2.9, 1.5) gives two items, each printed as 1.50. Strings are
  // quoted inside an array but not alone, so array_pop logs a plain a. Inserting at 4 into two
  // items fills places 2 and 3 with zeros, giving length 5. Growing again after a resize to 0
  // gives fresh zeros, not the old items.
  const std::vector<Case> cases = {
      {"array_create with a size gives real zeros, with a value that value",
       Show(Call("array_create", {I32(3)})) + Show(Call("array_create", {I32(3), Str("s")})) +
           Show(Call("array_create", {Real("2.9"), Real("1.5")})),
       "[ 0,0,0 ]\n[ \"s\",\"s\",\"s\" ]\n[ 1.50,1.50 ]\n"},
      {"array_create with 0, -1 or nothing is empty",
       Show(Call("array_create", {I32(0)})) + Show(Call("array_create", {I32(-1)})) +
           Show(Call("array_create", {})),
       "[  ]\n[  ]\n[  ]\n"},
      {"array_push appends in order; array_pop takes the last",
       Store("a", Array({})) + Drop(Call("array_push", {Var("a"), I32(1), I32(2), I32(3)})) +
           Show(Var("a")) + Drop(Call("array_push", {Var("a"), kA})) + Show(Var("a")) +
           Show(Call("array_pop", {Var("a")})) + Show(Var("a")) +
           Show(Call("array_length", {Var("a")})),
       "[ 1,2,3 ]\n[ 1,2,3,\"a\" ]\na\n[ 1,2,3 ]\n3\n"},
      {"array_pop of an empty array is undefined",
       Show(Call("array_pop", {Array({})})), "undefined\n"},
      {"array_push writes the array every holder sees",
       Store("a", Array({I32(1)})) + Store("b", Var("a")) + Drop(Call("array_push", {Var("b"), I32(9)})) +
           Show(Var("a")),
       "[ 1,9 ]\n"},
      {"array_insert moves the rest up, or fills a gap with zeros",
       Store("a", Array({kA, kB})) + Drop(Call("array_insert", {Var("a"), I32(1), Str("x"), Str("y")})) +
           Show(Var("a")) + Store("a", Array({kA, kB})) +
           Drop(Call("array_insert", {Var("a"), I32(4), Str("x")})) + Show(Var("a")) +
           Store("a", Array({kA, kB})) + Drop(Call("array_insert", {Var("a"), I32(2), Str("x")})) +
           Show(Var("a")) + Store("a", Array({kA, kB})) +
           Drop(Call("array_insert", {Var("a"), I32(0), Str("x")})) + Show(Var("a")) +
           Drop(Call("array_insert", {Var("a"), I32(1)})) + Show(Var("a")),
       "[ \"a\",\"x\",\"y\",\"b\" ]\n[ \"a\",\"b\",0,0,\"x\" ]\n[ \"a\",\"b\",\"x\" ]\n"
       "[ \"x\",\"a\",\"b\" ]\n[ \"x\",\"a\",\"b\" ]\n"},
      {"array_delete clamps the count; at the end it deletes nothing",
       Store("a", Array({kA, kB, kC})) + Drop(Call("array_delete", {Var("a"), I32(1), I32(5)})) +
           Show(Var("a")) + Store("a", Array({kA, kB, kC})) +
           Drop(Call("array_delete", {Var("a"), I32(3), I32(1)})) + Show(Var("a")) +
           Drop(Call("array_delete", {Var("a"), I32(0), I32(2)})) + Show(Var("a")) +
           Drop(Call("array_delete", {Var("a"), I32(0), I32(0)})) + Show(Var("a")),
       "[ \"a\" ]\n[ \"a\",\"b\",\"c\" ]\n[ \"c\" ]\n[ \"c\" ]\n"},
      {"array_resize drops items or adds zeros",
       Store("a", Array({I32(1), kA, I32(3)})) + Drop(Call("array_resize", {Var("a"), I32(1)})) +
           Show(Var("a")) + Drop(Call("array_resize", {Var("a"), I32(4)})) + Show(Var("a")) +
           Drop(Call("array_resize", {Var("a"), I32(0)})) + Show(Var("a")) +
           Drop(Call("array_resize", {Var("a"), I32(2)})) + Show(Var("a")),
       "[ 1 ]\n[ 1,0,0,0 ]\n[  ]\n[ 0,0 ]\n"},
      {"array_length is undefined for anything but an array",
       Show(Call("array_length", {Array({I32(1), I32(2)})})) + Show(Call("array_length", {I32(5)})) +
           Show(Call("array_length_1d", {Array({I32(1)})})) + Show(Call("array_length_1d", {kA})),
       "2\nundefined\n1\nundefined\n"},
      {"array_length_2d and array_height_2d",
       Store("g", Array({Array({I32(1), I32(2)}), Array({I32(3)}), I32(4)})) +
           Show(Call("array_length_2d", {Var("g"), I32(0)})) +
           Show(Call("array_length_2d", {Var("g"), I32(1)})) +
           Show(Call("array_length_2d", {Var("g"), I32(2)})) +
           Show(Call("array_length_2d", {Var("g"), I32(3)})) +
           Show(Call("array_length_2d", {Var("g"), I32(-1)})) +
           Show(Call("array_length_2d", {Array({I32(1)}), I32(0)})) +
           Show(Call("array_length_2d", {I32(7), I32(0)})) +
           Show(Call("array_height_2d", {Var("g")})) + Show(Call("array_height_2d", {I32(7)})) +
           Show(Call("array_height_2d", {Var("g"), I32(0)})),
       "2\n1\n0\n0\n0\n0\n0\n3\n0\n0\n"},
  };
  // In the last case above, g has three rows: [1,2], [3] and the plain number 4. array_length_2d
  // gives 0 for row 2 because 4 is not an array, and also for rows 3 and -1, which do not exist,
  // without raising an error. array_height_2d counts the plain number as a row, hence 3, but gives
  // 0 when it gets a second argument.
  RunCases(cases);
}

// ---- Element reads and writes by call ----

TEST(ArrayBuiltinsE2E, ElementReadsAndWritesOneAndTwoDimensional) {
  // Indices lose their fraction, so array_get at 2.7 reads item 2, which is 30. In the pre and
  // post case both calls log 5 for different reasons: array_set_pre returns the 5 it has just
  // stored, then array_set_post returns that same 5 as the old value while storing 6. In the
  // writable case r stands for g[1], so array_set through r replaces the number 2 inside g with a
  // new array holding "z"; a plain read would have given r only the number.
  const std::vector<Case> cases = {
      {"array_get reads; array_set stores and grows with zeros",
       Store("a", Array({I32(10), I32(20), I32(30)})) + Show(Call("array_get", {Var("a"), I32(1)})) +
           Show(Call("array_get", {Var("a"), Real("2.7")})) +
           Drop(Call("array_set", {Var("a"), I32(4), I32(7)})) + Show(Var("a")),
       "20\n30\n[ 10,20,30,0,7 ]\n"},
      {"array_set_pre gives the new value, array_set_post the old one",
       Store("a", Array({I32(1), I32(2)})) + Show(Call("array_set_pre", {Var("a"), I32(0), I32(5)})) +
           Show(Call("array_set_post", {Var("a"), I32(0), I32(6)})) + Show(Var("a")),
       "5\n5\n[ 6,2 ]\n"},
      {"array_get with writable gives a reference that the element built-ins follow",
       Store("g", Array({I32(1), I32(2)})) + Store("r", Call("array_get", {Var("g"), I32(1), Bool(true)})) +
           Drop(Call("array_set", {Var("r"), I32(0), Str("z")})) + Show(Var("g")) +
           Show(Call("array_get", {Var("r"), I32(0)})),
       "[ 1,[ \"z\" ] ]\nz\n"},
      {"array_get_2D reads the inner element",
       Store("g", Array({Array({I32(1), I32(2)}), Array({I32(3)})})) +
           Show(Call("array_get_2D", {Var("g"), I32(0), I32(1)})) +
           Show(Call("array_get_2D", {Var("g"), I32(1), I32(0)})),
       "2\n3\n"},
      {"array_set_2D grows the inner array, and the outer one with an empty inner array",
       Store("g", Array({Array({I32(1), I32(2)}), Array({I32(3)})})) +
           Drop(Call("array_set_2D", {Var("g"), I32(1), I32(2), I32(9)})) + Show(Var("g")) +
           Drop(Call("array_set_2D", {Var("g"), I32(3), I32(0), I32(5)})) + Show(Var("g")) +
           Drop(Call("array_set_2D", {Var("g"), I32(2), I32(0), kA})) + Show(Var("g")),
       "[ [ 1,2 ],[ 3,0,9 ] ]\n[ [ 1,2 ],[ 3,0,9 ],0,[ 5 ] ]\n"
       "[ [ 1,2 ],[ 3,0,9 ],[ \"a\" ],[ 5 ] ]\n"},
      {"array_set_2D_pre gives the new value, array_set_2D_post the old one",
       Store("g", Array({Array({I32(1), I32(2)})})) +
           Show(Call("array_set_2D_pre", {Var("g"), I32(0), I32(0), I32(8)})) +
           Show(Call("array_set_2D_post", {Var("g"), I32(0), I32(0), I32(4)})) + Show(Var("g")),
       "8\n8\n[ [ 4,2 ] ]\n"},
  };
  // In the array_set_2D case g starts with two rows. Writing to row 3 makes an array only there
  // and leaves a plain 0 in the skipped row 2. The write to row 2 that follows then has to turn
  // this 0 into an array, which gives [ "a" ].
  RunCases(cases);
}

// ---- Copying, comparing and sorting ----

TEST(ArrayBuiltinsE2E, CopyInBothDirectionsEqualsAndSort) {
  // Overlapping copies must act as if the source were read in full first: copying [1,2,3] from 0
  // to 1 gives 1,1,2,3, where a plain front-to-back loop would spread the first 1 over everything.
  // A source position that does not exist still uses up its destination: from -1 with length 2,
  // position -1 is skipped and s[0] lands in d[1], giving [9,1]. With destination -1 the first
  // item falls off the front, so 2 and 3 land at 0 and 1. Arrays of different length are unequal
  // even when one begins with the other.
  const std::vector<Case> cases = {
      {"array_copy within one array to a later place",
       Store("a", Array({I32(1), I32(2), I32(3)})) +
           Drop(Call("array_copy", {Var("a"), I32(1), Var("a"), I32(0), I32(3)})) + Show(Var("a")),
       "[ 1,1,2,3 ]\n"},
      {"array_copy within one array to an earlier place",
       Store("a", Array({I32(1), I32(2), I32(3)})) +
           Drop(Call("array_copy", {Var("a"), I32(0), Var("a"), I32(1), I32(2)})) + Show(Var("a")) +
           Store("a", Array({I32(1), I32(2), I32(3), I32(4), I32(5)})) +
           Drop(Call("array_copy", {Var("a"), I32(0), Var("a"), I32(2), I32(9)})) + Show(Var("a")),
       "[ 2,3,3 ]\n[ 3,4,5,4,5 ]\n"},
      {"array_copy copies only the source items that exist; gaps are zeros",
       Store("s", Array({I32(1), I32(2), I32(3)})) + Store("d", Array({I32(9)})) +
           Drop(Call("array_copy", {Var("d"), I32(2), Var("s"), I32(1), I32(5)})) + Show(Var("d")) +
           Store("d", Array({I32(9), I32(8)})) +
           Drop(Call("array_copy", {Var("d"), I32(0), Var("s"), I32(-1), I32(2)})) + Show(Var("d")) +
           Store("d", Array({I32(7), I32(7)})) +
           Drop(Call("array_copy", {Var("d"), I32(-1), Var("s"), I32(0), I32(3)})) + Show(Var("d")),
       "[ 9,0,2,3 ]\n[ 9,1 ]\n[ 2,3 ]\n"},
      {"array_copy with a length below 1 copies nothing; a huge length only what exists",
       Store("s", Array({I32(1), I32(2), I32(3)})) + Store("d", Array({kA})) +
           Drop(Call("array_copy", {Var("d"), I32(0), Var("s"), I32(0), I32(0)})) +
           Drop(Call("array_copy", {Var("d"), I32(0), Var("s"), I32(0), I32(-3)})) + Show(Var("d")) +
           Drop(Call("array_copy", {Var("d"), I32(0), Var("s"), I32(0), I32(2000000000)})) +
           Show(Var("d")),
       "[ \"a\" ]\n[ 1,2,3 ]\n"},
      {"array_equals compares nested arrays by content, numbers within the epsilon",
       Show(Call("array_equals", {Array({I32(1), Array({I32(2), I32(3)})}),
                                  Array({I32(1), Array({I32(2), I32(3)})})})) +
           Show(Call("array_equals", {Array({I32(1)}), Array({Real("1.000001")})})) +
           Show(Call("array_equals", {Array({I32(1)}), Array({Real("1.001")})})) +
           Show(Call("array_equals", {Array({I32(1)}), Array({I32(1), I32(2)})})) +
           Show(Call("array_equals", {Array({I32(1), Array({I32(2), I32(3)})}),
                                      Array({I32(1), Array({I32(2), I32(4)})})})) +
           Show(Call("array_equals", {Array({kA, Real("2")}), Array({kA, I32(2)})})) +
           Show(Call("array_equals", {Array({kA}), Array({kB})})) +
           Show(Call("array_equals", {Array({}), Array({})})),
       "1\n1\n0\n0\n0\n1\n0\n1\n"},
      {"array_equals ends on arrays that contain themselves",
       Store("a", Array({I32(1)})) + Drop(Call("array_set", {Var("a"), I32(1), Var("a")})) +
           Store("b", Array({I32(1)})) + Drop(Call("array_set", {Var("b"), I32(1), Var("b")})) +
           Show(Call("array_equals", {Var("a"), Var("b")})) +
           Show(Call("array_equals", {Var("a"), Var("a")})),
       "1\n1\n"},
      {"array_sort ascending and descending",
       Store("a", Array({I32(3), Real("1.5"), I32(2), I32(-4)})) +
           Drop(Call("array_sort", {Var("a"), Bool(true)})) + Show(Var("a")) +
           Drop(Call("array_sort", {Var("a"), Bool(false)})) + Show(Var("a")) +
           Store("a", Array({kB, kC, kA, Str("B")})) + Drop(Call("array_sort", {Var("a"), Bool(true)})) +
           Show(Var("a")) + Store("e", Array({})) + Drop(Call("array_sort", {Var("e"), Bool(true)})) +
           Show(Var("e")),
       "[ -4,1.50,2,3 ]\n[ 3,2,1.50,-4 ]\n[ \"B\",\"a\",\"b\",\"c\" ]\n[  ]\n"},
      {"array_sort with a function id and with a method",
       Store("a", Array({I32(5), I32(1), I32(4), I32(2), I32(3)})) +
           Drop(Call("array_sort", {Var("a"), I32(kScriptIdBase)})) + Show(Var("a")) +
           Drop(Call("array_sort",
                   {Var("a"), Call("method", {"call.i @@This@@ 0\n", I32(kScriptIdBase + 1)})})) +
           Show(Var("a")),
       "[ 1,2,3,4,5 ]\n[ 5,4,3,2,1 ]\n"},
  };
  // The sign of the result orders the pair: cmp_up returns argument0 - argument1, so 1 against 4
  // gives -3 and 1 goes first. cmp_down subtracts the other way round and gives 3 for the same
  // pair. The order of the two entries matters, since the sort case calls them as kScriptIdBase
  // and kScriptIdBase + 1.
  const std::vector<ScriptDef> scripts = {
      {"cmp_up", "push.v argument.argument0\npush.v argument.argument1\nsub.v.v\nret.v\n"},
      {"cmp_down", "push.v argument.argument1\npush.v argument.argument0\nsub.v.v\nret.v\n"},
  };
  // The second argument of array_sort has two roles in the cases above: a boolean picks the
  // direction, while a number or a method names a comparator. String sorting is case-sensitive,
  // with capitals ahead of small letters, so "B" comes before "a".
  RunCases(cases, scripts);
}

// ---- Errors: every failure reaches the script's try block with its exact text ----

TEST(ArrayBuiltinsE2E, ErrorsCarryTheirTextsAndLeaveArraysAlone) {
  // The texts are compared letter for letter, including their uneven spelling: array_get_2D keeps
  // its capital D in the argument errors but says array_get_2d in the range errors. The checks
  // have an order, shown by calls that break several rules at once: array_delete(5, -1, -1)
  // reports the base index, array_delete(5, 0, -1) the count, and only array_delete(5, 0, 1) the
  // missing array. An array_delete index equal to the length is allowed, but 4 on three items is
  // an error. Caught logs "no error" when the code ends normally, as for array_set at the length.
  const std::vector<Case> cases = {
      {"array_get",
       Caught(Drop(Call("array_get", {Real("5"), I32(0)}))) +
           Caught(Drop(Call("array_get", {kA, I32(0)}))) +
           Caught(Drop(Call("array_get", {Array({I32(1)}), I32(3)}))) +
           Caught(Drop(Call("array_get", {Array({I32(1)}), I32(-1)}))),
       "array_get :: argument 0 is not an array 0(00000000)\n"
       "array_get :: argument 0 is not an array 1(00000001)\n"
       "array_get :: Index [3] out of range [1]\narray_get :: Index [-1] out of range [1]\n"},
      {"array_set and array_set_pre",
       Caught(Drop(Call("array_set", {Array({I32(1)}), I32(0)}))) +
           Caught(Drop(Call("array_set", {I32(5), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_set", {Array({I32(1)}), I32(-2), I32(1)}))) +
           Caught(Drop(Call("array_set_pre", {Array({I32(1)}), I32(0)}))) +
           Caught(Drop(Call("array_set_pre", {I32(5), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_set_pre", {Array({I32(1)}), I32(-1), I32(1)}))),
       "array_set :: takes 3 arguments\narray_set :: argument 0 is not an array\n"
       "array_set :: variable Index [-2] out of range [1]\n"
       "array_set_pre :: takes 3 arguments\narray_set_pre :: argument 0 is not an array\n"
       "array_set_pre :: variable Index [-1] out of range [1]\n"},
      {"array_set_post never grows the array; array_set at the same index does",
       Store("a", Array({I32(1)})) + Caught(Drop(Call("array_set_post", {Var("a"), I32(1), I32(5)}))) +
           Show(Var("a")) + Caught(Drop(Call("array_set_post", {I32(5), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_set", {Var("a"), I32(1), I32(5)}))) + Show(Var("a")),
       "array_set_post :: variable Index [1] out of range [1]\n[ 1 ]\n"
       "trying to index a variable which is not an array\nno error\n[ 1,5 ]\n"},
      {"array_get_2D",
       Caught(Drop(Call("array_get_2D", {Array({I32(1)}), I32(0)}))) +
           Caught(Drop(Call("array_get_2D", {I32(5), I32(0), I32(0)}))) +
           Caught(Drop(Call("array_get_2D", {Array({I32(1)}), I32(0), I32(0)}))) +
           Caught(Drop(Call("array_get_2D", {Array({Array({I32(1)})}), I32(1), I32(0)}))) +
           Caught(Drop(Call("array_get_2D", {Array({Array({I32(1)})}), I32(0), I32(2)}))),
       "array_get_2D :: takes 3 arguments\narray_get_2D :: argument 0 is not an array\n"
       "array_get_2D :: first referenced entry is not an array\n"
       "array_get_2d :: variable Index [1] out of range [1]\n"
       "array_get_2d :: variable Index [2] out of range [1]\n"},
      {"array_set_2D",
       Caught(Drop(Call("array_set_2D", {Array({I32(1)}), I32(0), I32(0)}))) +
           Caught(Drop(Call("array_set_2D", {I32(5), I32(0), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_set_2D", {Array({Array({I32(1)})}), I32(-1), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_set_2D", {Array({Array({I32(1)})}), I32(0), I32(-1), I32(1)}))),
       "array_set_2d :: takes 4 arguments\narray_set_2d :: argument 0 is not an array\n"
       "array_set_2d :: variable Index [-1] out of range [1]\n"
       "array_set_2d :: variable Index [-1] out of range [1]\n"},
      {"array_set_2D_pre and array_set_2D_post; _post stores past the end and still reports",
       Caught(Drop(Call("array_set_2D_pre", {Array({I32(1)}), I32(0), I32(0)}))) +
           Caught(Drop(Call("array_set_2D_pre", {I32(5), I32(0), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_set_2D_pre", {Array({Array({})}), I32(0), I32(-3), I32(1)}))) +
           Caught(Drop(Call("array_set_2D_post", {Array({I32(1)}), I32(0), I32(0)}))) +
           Caught(Drop(Call("array_set_2D_post", {I32(5), I32(0), I32(0), I32(1)}))) +
           Store("g", Array({Array({I32(1)})})) +
           Caught(Drop(Call("array_set_2D_post", {Var("g"), I32(0), I32(2), I32(7)}))) +
           Show(Var("g")),
       "array_set_2d_pre :: takes 4 arguments\narray_set_2d_pre :: argument 0 is not an array\n"
       "array_set_2d_pre :: variable Index [-3] out of range [0]\n"
       "array_set_2d_post :: takes 4 arguments\narray_set_2d_post :: argument 0 is not an array\n"
       "array_set_2d_post :: variable Index [2] out of range [1]\n[ [ 1,0,7 ] ]\n"},
      {"array_equals and array_copy",
       Caught(Drop(Call("array_equals", {Array({})}))) +
           Caught(Drop(Call("array_equals", {Array({}), I32(5)}))) +
           Caught(Drop(Call("array_equals", {I32(5), Array({})}))) +
           Caught(Drop(Call("array_copy", {Array({}), I32(0), Array({}), I32(0)}))) +
           Caught(Drop(Call("array_copy", {Array({}), I32(0), I32(5), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_copy", {I32(5), I32(0), Array({}), I32(0), I32(1)}))),
       "array_equals :: takes 2 arguments\narray_equals :: argument 1 is not an array\n"
       "array_equals :: argument 0 is not an array\narray_copy :: takes 5 arguments\n"
       "array_copy :: argument 2 is not an array\narray_copy :: argument 0 is not an array\n"},
      {"array_resize, array_push, array_pop, array_sort",
       Store("a", Array({I32(1)})) + Caught(Drop(Call("array_resize", {I32(5), I32(1)}))) +
           Caught(Drop(Call("array_resize", {Var("a"), I32(-1)}))) + Show(Var("a")) +
           Caught(Drop(Call("array_push", {I32(5), I32(1)}))) +
           Caught(Drop(Call("array_pop", {I32(5)}))) +
           Caught(Drop(Call("array_sort", {I32(5), Bool(true)}))),
       "array_resize :: argument 0 is not an array\narray_resize :: size cannot be negative\n"
       "[ 1 ]\narray_push :: argument 0 is not an array\narray_pop :: argument 0 is not an array\n"
       "array_sort :: argument 0 is not an array\n"},
      {"array_insert and array_delete, checked in order",
       Store("a", Array({kA, kB, kC})) +
           Caught(Drop(Call("array_insert", {I32(5), I32(-1), I32(0)}))) +
           Caught(Drop(Call("array_insert", {I32(5), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_delete", {I32(5), I32(-1), I32(-1)}))) +
           Caught(Drop(Call("array_delete", {I32(5), I32(0), I32(-1)}))) +
           Caught(Drop(Call("array_delete", {I32(5), I32(0), I32(1)}))) +
           Caught(Drop(Call("array_delete", {Var("a"), I32(4), I32(1)}))) + Show(Var("a")),
       "array_insert :: base index cannot be negative\narray_insert :: argument 0 is not an array\n"
       "array_delete :: base index cannot be negative\n"
       "array_delete :: count delete cannot be negative\n"
       "array_delete :: argument 0 is not an array\n"
       "array_delete :: index is not within the array bounds\n[ \"a\",\"b\",\"c\" ]\n"},
      {"huge sizes and indices are refused before anything is allocated or changed",
       Store("a", Array({I32(1)})) +
           Caught(Drop(Call("array_set", {Var("a"), Real("2000000000"), I32(1)}))) +
           Caught(Drop(Call("array_set", {Var("a"), I32(2147483647), I32(1)}))) +
           Caught(Drop(Call("array_create", {Real("2000000000")}))) +
           Caught(Drop(Call("array_resize", {Var("a"), Real("2000000000")}))) +
           Caught(Drop(Call("array_insert", {Var("a"), I32(2147483647), I32(1)}))) +
           Caught(Drop(Call("array_copy", {Var("a"), I32(2147483647), Array({I32(1), I32(2)}), I32(0),
                                         I32(2)}))) +
           Caught(Drop(Call("array_set_2D", {Var("a"), I32(0), I32(100000000), I32(1)}))) +
           Show(Var("a")),
       "Array: index 2000000000 is beyond the largest array size (67108864)\n"
       "Array: index 2147483647 is beyond the largest array size (67108864)\n"
       "Array: length 2000000000 is beyond the largest array size (67108864)\n"
       "Array: length 2000000000 is beyond the largest array size (67108864)\n"
       "Array: index 2147483647 is beyond the largest array size (67108864)\n"
       "Array: index 2147483648 is beyond the largest array size (67108864)\n"
       "Array: index 100000000 is beyond the largest array size (67108864)\n[ 1 ]\n"},
  };
  // In the huge-size case the limit 67108864 is 2 to the power 26. array_copy of two items to
  // 2147483647 reports 2147483648, the place of the second item; that number does not fit a signed
  // 32-bit integer, so the end of the range must be worked out in a wider type. The final [ 1 ]
  // also shows that the refused array_set_2D did not first turn the number in a[0] into an array.
  RunCases(cases);
}

// ---- Building arrays item by item ----

// Appends past several growths of the item block, by array_push and by a store at the length,
// with a second holder sharing the array; a push that cannot run reports and leaves the array.
TEST(ArrayBuiltinsE2E, ArraysBuiltItemByItemKeepEveryItem) {
  // The generated code and the expected texts both follow from this count, so it can be raised
  // without editing anything else. Lowering it too far would lose the point of the test, which
  // needs the array to outgrow its storage more than once.
  constexpr int kItems = 40;
  // b takes the array while it is still empty, so every growth happens with two holders. The
  // pushes go through b and the result is read through a: if a growth moved the items and told
  // only b, a would come up short.
  std::string pushes = Store("a", Array({})) + Store("b", Var("a"));
  // This is kept apart from the pushes because it becomes the code of a second case. Nothing runs
  // while these strings are built.
  std::string stores = Store("c", Array({}));
  std::string listed;
  // The loop runs here in the test, not in the game: the create event gets 40 pushes and 40 stores
  // written out one after another.
  for (int i = 0; i < kItems; ++i) {
    // Each call's result is dropped at once; otherwise every push would leave a value behind on
    // the stack.
    pushes += Drop(Call("array_push", {Var("b"), I32(i)}));
    // c[array_length(c)] = i * 2
    stores += I32(i * 2) + "push.v self.c\ncall.i array_length 1\nconv.v.i\npop.v.v self.c[]\n";
    // The comma goes before each item but the first and has no space after it, matching how the
    // runner prints arrays. The brackets and their inner spaces are added where the cases are
    // listed.
    listed += (i > 0 ? "," : "") + std::to_string(i);
  }
  std::string doubled;
  // Mirrors the stored values i * 2, so the text runs 0,2,4 up to 78. A store that landed on an
  // existing item instead of appending would shorten the printed list.
  for (int i = 0; i < kItems; ++i) doubled += (i > 0 ? "," : "") + std::to_string(i * 2);
  // The first case expects the items 0 to 39 and then the length 40, both read through a although
  // every push went through b.
  const std::vector<Case> cases = {
      {"pushes through a second holder reach the array both hold",
       pushes + Show(Var("a")) + Show(Call("array_length", {Var("a")})),
       "[ " + listed + " ]\n" + std::to_string(kItems) + "\n"},
      {"stores at the length append", stores + Show(Var("c")),
       "[ " + doubled + " ]\n"},
      {"a push onto a number reports and changes nothing",
       Store("d", Array({I32(1)})) + Caught(Drop(Call("array_push", {I32(5), I32(1)}))) +
           Show(Var("d")),
       "array_push :: argument 0 is not an array\n[ 1 ]\n"},
  };
  RunCases(cases);
}

// ---- Sorting with comparators that throw or change the array ----

TEST(ArrayBuiltinsE2E, SortComparatorThatThrowsReachesTheTryAndLeavesTheArray) {
  // The five offsets must match the positions in the script list below. Each string is the
  // instruction that pushes the id, ready to be an operand of array_sort.
  const std::string throwing = I32(kScriptIdBase);
  // Passed to array_sort as a method bound to the calling instance rather than as a bare id, so
  // the error has to travel out through a method call too.
  const std::string failing = I32(kScriptIdBase + 1);
  // This comparator and the next change the array by its name, a, not through their arguments, so
  // their cases must sort the array stored in a.
  const std::string shrinking = I32(kScriptIdBase + 2);
  const std::string growing = I32(kScriptIdBase + 3);
  // Answers 1 for a pair in either order, so no order can satisfy it. The sort must still end and
  // must neither lose nor double an item.
  const std::string inconsistent = I32(kScriptIdBase + 4);
  // The first case passes false to Caught because the script throws a bare string, which is logged
  // as it is instead of through an error struct's message. In the emptying case the sort must not
  // write its items back over the now empty array. The growing comparator adds four zeros on each
  // call, and the number of calls depends on the sorting method, so the case checks only the
  // original places 0, 3 and 4, not the length. For the inconsistent comparator the order is open,
  // so a second, ascending sort shows that all five items survived.
  const std::vector<Case> cases = {
      {"a thrown value reaches the catch; the array keeps its order and stays usable",
       Store("a", Array({I32(3), I32(1), I32(2), I32(4)})) +
           Caught(Drop(Call("array_sort", {Var("a"), throwing})), false) + Show(Var("a")) +
           Drop(Call("array_sort", {Var("a"), Bool(false)})) + Show(Var("a")),
       "cmp boom\n[ 3,1,2,4 ]\n[ 4,3,2,1 ]\n"},
      {"a run-time error inside a method comparator reaches the catch as an error struct",
       Store("a", Array({I32(2), I32(1)})) +
           Caught(Drop(Call("array_sort",
                             {Var("a"), Call("method", {"call.i @@This@@ 0\n", failing})}))) +
           Show(Var("a")),
       "array_get :: argument 0 is not an array 0(00000000)\n[ 2,1 ]\n"},
      {"a comparator that empties the array leaves it as the comparator made it",
       Store("a", Array({I32(3), I32(1), I32(2)})) +
           Drop(Call("array_sort", {Var("a"), shrinking})) + Show(Var("a")) +
           Drop(Call("array_push", {Var("a"), I32(4)})) + Show(Var("a")),
       "[  ]\n[ 4 ]\n"},
      {"a comparator that grows the array (moving its items) leaves the items unsorted",
       Store("a", Array({I32(3), I32(1), I32(2), kA, kB})) +
           Drop(Call("array_sort", {Var("a"), growing})) +
           Show(Call("array_get", {Var("a"), I32(0)})) + Show(Call("array_get", {Var("a"), I32(3)})) +
           Show(Call("array_get", {Var("a"), I32(4)})),
       "3\na\nb\n"},
      {"a comparator that always answers 'after' gives some order of the same items",
       Store("a", Array({I32(3), I32(5), I32(1), I32(4), I32(2)})) +
           Drop(Call("array_sort", {Var("a"), inconsistent})) +
           Drop(Call("array_sort", {Var("a"), Bool(true)})) + Show(Var("a")),
       "[ 1,2,3,4,5 ]\n"},
  };
  // None of these reads its arguments; they matter only for what they do or return. In cmp_throw
  // the throw leaves the script, so the popz and the return of 0 after it are not reached.
  // cmp_fail relies on array_get raising an error for a number. cmp_shrink can run again on the
  // already empty array, because resizing to 0 twice is harmless.
  const std::vector<ScriptDef> scripts = {
      {"cmp_throw", Str("cmp boom") + "call.i @@throw@@ 1\npopz.v\n" + I32(0) + "ret.v\n"},
      {"cmp_fail", Call("array_get", {Real("0"), I32(0)}) + "ret.v\n"},
      {"cmp_shrink", Drop(Call("array_resize", {Var("a"), I32(0)})) + I32(0) + "ret.v\n"},
      {"cmp_grow", Drop(Call("array_push", {Var("a"), I32(0), I32(0), I32(0), I32(0)})) + I32(-1) +
                       "ret.v\n"},
      {"cmp_after", I32(1) + "ret.v\n"},
  };
  RunCases(cases, scripts);
}

}  // namespace

}  // namespace array_builtins_test
