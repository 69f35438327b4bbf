// Arrays inside arrays (a[i][j]) and the other sub-operations of the break instruction, end to
// end: element reads and stores through a reference to the outer element, stores that grow
// every level, updates that read and store the same element, copy on write of a row, the index
// checks and their texts, statics initialised once per function, the nullish test and a break
// word no breakpoint put there, judged by the output log of the real runner.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"

namespace two_dimensional_arrays_test {

namespace {

using namespace e2e;

// An index pushed as an int32 item and checked, as every dimension's index is.
std::string Ix(const std::string& push) { return push + "break.e chkindex\n"; }
// The whole-number form builds the push itself and hands it to the string overload, so a literal
// index gets the same chkindex as a computed one. Cases that need an index to skip the check write
// out their own pushint.e instead of calling this.
std::string Ix(int n) { return Ix("pushint.e " + std::to_string(n) + "\n"); }

// Reads of a[i][j] (and a[i][j][k]) of self's variable 'a': the outer element reached as a
// reference ('[w]'), or read as a value ('[]') when 'byValue'.
std::string Get2(const std::string& a, int i, int j, bool byValue = false) {
  // The outer index is used up by the push.v, which leaves the row's reference or value on the
  // stack, and the inner index then goes above it for pushaf. Reading works through either form,
  // so byValue changes only the push; a store does not have this freedom, as popaf through a plain
  // value raises "Array setup incorrect".
  return Ix(i) + "push.v self." + a + (byValue ? "[]" : "[w]") + "\n" + Ix(j) + "break.e pushaf\n";
}
// The row's element that Get2 leaves on the stack is itself an array here, so a second index and
// pushaf are enough to go one level deeper. No reference to the middle level is needed, because
// nothing is stored.
std::string Get3(const std::string& a, int i, int j, int k) {
  return Get2(a, i, j) + Ix(k) + "break.e pushaf\n";
}
// Stores a[i][j] = expr and a[i][j][k] = expr.
std::string Set2(const std::string& a, int i, int j, const std::string& expr) {
  // The value is pushed before anything else, because popaf expects it beneath the reference and
  // the inner index. Set2("a", 1, 2, I32(7)) therefore stacks 7, the reference to a[1], then 2.
  // The [wg] form lets the store create or lengthen the outer array.
  return expr + Ix(i) + "push.v self." + a + "[wg]\n" + Ix(j) + "break.e popaf\n";
}
// pushac takes a reference and an index and leaves a reference one level down, so the last index
// and popaf work just as in Set2. Using pushaf for the middle level would leave a value there,
// which popaf does not accept.
std::string Set3(const std::string& a, int i, int j, int k, const std::string& expr) {
  return expr + Ix(i) + "push.v self." + a + "[wg]\n" + Ix(j) + "break.e pushac\n" + Ix(k) +
         "break.e popaf\n";
}
// Each further level costs one more index and pushac pair before the closing popaf. The order of
// the indexes on the stack is the order of the dimensions, outermost first.
std::string Set4(const std::string& a, int i, int j, int k, int l, const std::string& expr) {
  return expr + Ix(i) + "push.v self." + a + "[wg]\n" + Ix(j) + "break.e pushac\n" + Ix(k) +
         "break.e pushac\n" + Ix(l) + "break.e popaf\n";
}
// a[i][j] += expr: the reference and the index kept for the store while the element is read.
std::string Update2(const std::string& a, int i, int j, const std::string& expr) {
  // popaf needs the value under the reference and index, but the sum ends up above them. The first
  // dup.i therefore makes a second copy of the pair for pushaf to use up, and the second dup.i,
  // after restorearef, brings the sum beneath the pair that was kept. savearef and restorearef
  // must stay paired around the read and the add. For an element 5 and expr 10, pushaf gives 5,
  // the add gives 15 and popaf writes 15 to the same place.
  return Ix(i) + "push.v self." + a + "[wg]\n" + Ix(j) +
         "dup.i 4\nbreak.e savearef\nbreak.e pushaf\n" + expr +
         "add.v.v\nbreak.e restorearef\ndup.i 0xA804\nbreak.e popaf\n";
}
// The argument is code that pushes an array, not a variable's name, so a row read with [] or the
// result of Get2 can be measured as well as a whole variable.
std::string Length(const std::string& expr) { return Call("array_length", {expr}); }

// counter(): static n = 100 (logging "init <name>" once); n += 1; returns n.
std::string Counter(const std::string& name) {
  // isstaticok leaves the truth that bt tests, and the jump passes over the log line, the first
  // store and setstatic. setstatic has to run before the ready label is reached, or the next call
  // would start from 100 again. The first call logs the init line and returns 101, the second
  // returns 102 without logging.
  return "break.e isstaticok\nbt ready\n" + Log("init " + name) +
         "push.i 100\nconv.i.v\npop.v.v static.n\nbreak.e setstatic\nready:\n"
         "push.v static.n\npushint.e 1\nadd.i.v\npop.v.v static.n\npush.v static.n\nret.v\n";
}

// for outer < argument 'ob': for inner < argument 'ib': body, in a script's locals (labels by
// 'tag').
std::string Nest(const std::string& tag, const std::string& outer, int ob, const std::string& inner,
                 int ib, const std::string& body) {
  // Adds 1 to a loop local. It runs at the end of the body for the inner variable and after the
  // inner loop's exit label for the outer one.
  auto bump = [](const std::string& v) {
    return "pushlocal.v local." + v + "\npushint.e 1\nadd.i.v\npop.v.v local." + v + "\n";
  };
  // The bounds ob and ib are argument numbers, not limits, and are read again before every pass.
  // The inner variable goes back to 0 on each outer pass. The four labels are the tag plus o, oe,
  // i and ie, so two nests in one script need different tags; the grid script uses f, u and s. A
  // bound of 0 runs no pass, since the test comes before the body.
  return "pushint.e 0\npop.v.i local." + outer + "\n" + tag + "o:\npushlocal.v local." + outer +
         "\n" + ArgumentPush(ob) + "set.v.v lt\nbf " + tag + "oe\npushint.e 0\npop.v.i local." +
         inner + "\n" + tag + "i:\npushlocal.v local." + inner + "\n" + ArgumentPush(ib) +
         "set.v.v lt\nbf " + tag + "ie\n" + body + bump(inner) + "b " + tag + "i\n" + tag +
         "ie:\n" + bump(outer) + "b " + tag + "o\n" + tag + "oe:\n";
}
// A loop local is pushed as a value, while the index operations take an int32 item, so the
// conversion must come before chkindex. Literal indexes go through Ix instead, which needs no
// conversion.
const std::string kLocalIx = "conv.v.i\nbreak.e chkindex\n";
// grid(rows, columns, extra): g[i][j] = i * 10 + j; g[i][j] += 1 column-major; then the sum of
// g[i][j] row-major over columns + extra columns; returns the sum.
const std::string kGridScript =
    "push.d 0\npop.v.d local.s\n" +
    Nest("f", "i", 0, "j", 1,
         "pushlocal.v local.i\npushint.e 10\nmul.i.v\npushlocal.v local.j\nadd.v.v\n"
         "pushlocal.v local.i\n" + kLocalIx + "push.v local.g[wg]\npushlocal.v local.j\n" +
             kLocalIx + "break.e popaf\n") +
    Nest("u", "j", 1, "i", 0,
         "pushlocal.v local.i\n" + kLocalIx + "push.v local.g[wg]\npushlocal.v local.j\n" +
             kLocalIx + "dup.i 4\nbreak.e savearef\nbreak.e pushaf\npushint.e 1\nadd.i.v\n"
             "break.e restorearef\ndup.i 0xA804\nbreak.e popaf\n") +
    ArgumentPush(2) + ArgumentPush(1) + "add.v.v\npop.v.v argument.argument1\n" +
    Nest("s", "i", 0, "j", 1,
         "pushlocal.v local.s\npushlocal.v local.i\n" + kLocalIx + "push.v local.g[w]\n"
         "pushlocal.v local.j\n" + kLocalIx + "break.e pushaf\nadd.v.v\npop.v.v local.s\n") +
    "pushlocal.v local.s\nret.v\n";

// The order of the entries matters: kBumpId is computed from the position of kxl_Script_bump, so
// new scripts belong after it. Where an entry ends in a number, it equals the count of arguments
// its body reads, for example 4 for put, which uses arguments 0 to 3.
const std::vector<ScriptDef> kScripts = {
    {"kxl_Script_counter_a", Counter("a")},
    {"kxl_Script_counter_b", Counter("b")},
    // bump(g): b = g; b[0][1] = 99; returns b (run as a struct's method: another owner)
    {"kxl_Script_bump",
     ArgumentPush(0) + "pop.v.v local.b\npush.i 99\nconv.i.v\npushint.e 0\nbreak.e chkindex\n"
                       "push.v local.b[wg]\npushint.e 1\nbreak.e chkindex\nbreak.e popaf\n"
                       "pushlocal.v local.b\nret.v\n",
     false, 1},
    {"kxl_Script_grid", kGridScript, false, 3},
    // at(g, i, j): b = g; returns b[i][j] through a local's outer element, the indexes unchecked
    {"kxl_Script_at",
     ArgumentPush(0) + "pop.v.v local.b\n" + ArgumentPush(1) + "conv.v.i\npush.v local.b[w]\n" +
         ArgumentPush(2) + "conv.v.i\nbreak.e pushaf\nret.v\n",
     false, 3},
    // put(g, i, j, v): b = g; b[i][j] = v; returns b
    {"kxl_Script_put",
     ArgumentPush(0) + "pop.v.v local.b\n" + ArgumentPush(3) + ArgumentPush(1) +
         "conv.v.i\npush.v local.b[wg]\n" + ArgumentPush(2) +
         "conv.v.i\nbreak.e popaf\npushlocal.v local.b\nret.v\n",
     false, 4},
};

// The 2 is the zero-based position of kxl_Script_bump in kScripts, after the two counters. If the
// list is reordered without changing it, the method is bound to a different script.
constexpr int32_t kBumpId = kScriptBase + 1 + 2;

// q = pt.bump(g), bump a method of the struct pt.
const std::string kBumpThroughAMethod =
    Store("pt", NewStruct()) + I32(kBumpId) + Var("pt") +
    "call.i method 2\npush.v self.pt\npop.v.v stacktop.bump\n" +
    Store("q", Var("g") + Var("pt") + "dup.v 0\npush.v stacktop.bump\ncallv.v 1\n");

// g = [[1, 2, 3], [4, 5, 6]]
const std::string kGrid = Store(
    "g", Array({Array({I32(1), I32(2), I32(3)}), Array({I32(4), I32(5), I32(6)})}));

// Each case pairs code with the exact lines it must log. Storing 7 at a[1][2] of an undefined
// variable gives an outer length of 2 and a row of 3; the skipped a[1][0] and a[0] both read as
// the number 0, so a skipped outer element is not made a row. In the update case 5 + 10 + 10 is 25
// and 3 - 3 is 0, while the neighbour stays 4. The grid script called with 3, 2 and 1 fills rows
// of two, then widens only the summing loop to three columns, so its first read at column 2
// raises.
std::vector<Case> ElementCases() {
  return {
      {"a store into an undefined variable makes both levels, then reads back",
       Set2("a", 1, 2, I32(7)) + Show(Get2("a", 1, 2)) + Show(Get2("a", 1, 2, true)) +
           Show(Length(Var("a"))) + Show(Length(Ix(1) + "push.v self.a[]\n")) +
           Show(Get2("a", 1, 0)) + Show(Ix(0) + "push.v self.a[]\n"),
       "7\n7\n2\n3\n0\n0\n"},
      {"stores over a grid's items leave the others",
       kGrid + Set2("g", 0, 1, Str("x")) + Set2("g", 1, 2, Real("2.5")) + Show(Get2("g", 0, 0)) +
           Show(Get2("g", 0, 1)) + Show(Get2("g", 1, 1)) + Show(Get2("g", 1, 2)),
       "1\nx\n5\n2.50\n"},
      {"three levels grow in one store",
       Set3("h", 1, 2, 3, I32(9)) + Show(Length(Var("h"))) +
           Show(Length(Ix(1) + "push.v self.h[]\n")) + Show(Length(Get2("h", 1, 2))) +
           Show(Get3("h", 1, 2, 3)) + Show(Get3("h", 1, 2, 0)) + Show(Get2("h", 1, 0)),
       "2\n3\n4\n9\n0\n0\n"},
      {"four levels grow in one store",
       Set4("d", 0, 1, 2, 1, Str("deep")) + Show(Get3("d", 0, 1, 2) + Ix(1) + "break.e pushaf\n") +
           Show(Length(Get3("d", 0, 1, 2))) + Show(Length(Get2("d", 0, 1))),
       "deep\n2\n3\n"},
      {"a store past a row of two makes items 2 to 4 the number 0 and item 5 an array",
       Store("s", Array({Array({I32(10), I32(20)})})) + Set3("s", 0, 5, 0, I32(1)) +
           Show(Length(Ix(0) + "push.v self.s[]\n")) + Show(Get2("s", 0, 1)) +
           Show(Get2("s", 0, 2)) + Show(Get2("s", 0, 4)) + Show(Length(Get2("s", 0, 5))) +
           Show(Get3("s", 0, 5, 0)),
       "6\n20\n0\n0\n1\n1\n"},
      {"updates read and store the same element",
       kGrid + Update2("g", 1, 1, I32(10)) + Update2("g", 1, 1, I32(10)) +
           Update2("g", 0, 2, I32(-3)) + Show(Get2("g", 1, 1)) +
           Show(Get2("g", 0, 2)) + Show(Get2("g", 1, 0)),
       "25\n0\n4\n"},
      {"an update of a string element",
       Store("t", Array({Array({Str("a")})})) + Update2("t", 0, 0, Str("b")) +
           Update2("t", 0, 0, Str("c")) + Show(Get2("t", 0, 0)),
       "abc\n"},
      // 4 x 5: the sum of i * 10 + j + 1 is 10 * 6 * 5 + 10 * 4 + 20.
      {"loops over a script's local grid store, update and sum its elements",
       Show(Call("kxl_Script_grid", {I32(4), I32(5), I32(0)})), "360\n"},
      {"a loop's read past a row's end names the script",
       Caught(Show(Call("kxl_Script_grid", {I32(3), I32(2), I32(1)}))) +
           Show(Member(Var("err"), "script")),
       "Variable Index [2] out of range [2]\nkxl_Script_grid\n"},
      {"a row read into a variable and then stored through the grid shares the row",
       kGrid + Store("row", Ix(1) + "push.v self.g[]\n") + Set2("g", 1, 0, I32(40)) +
           Show(Ix(0) + "push.v self.row[]\n"),
       "40\n"},
  };
}

// Two separate checks are told apart here. chkindex accepts 0 to 31999 and has its own two
// messages; it leaves the index on the stack, which is why the passing case pops it. The cases
// that push a negative index without Ix get past that check and reach the element operation's
// range check, which reports the index and the row's length. A negative store must also leave the
// row's length at 3.
std::vector<Case> ErrorCases() {
  return {
      {"an index of 31999 passes the check", Ix(31999) + "popz.i\n" + Log("passed"),
       "passed\n"},
      {"an index of 32000 fails it", Caught(Ix(32000) + "popz.i\n"),
       "Array index must be < 32000\n"},
      {"a negative index fails it", Caught(Ix(-1) + "popz.i\n"),
       "Array index must be positive\n"},
      {"a read past a row's end", kGrid + Caught(Show(Get2("g", 0, 3))),
       "Variable Index [3] out of range [3]\n"},
      {"a read at a negative index that was not checked",
       kGrid + Caught(Show("pushint.e 1\npush.v self.g[w]\npushint.e -2\nbreak.e pushaf\n")),
       "Variable Index [-2] out of range [3]\n"},
      {"a store at a negative index that was not checked",
       kGrid + Caught(I32(5) + "pushint.e 0\npush.v self.g[wg]\npushint.e -3\nbreak.e popaf\n") +
           Show(Length(Ix(0) + "push.v self.g[]\n")),
       "Variable Index [-3] out of range [3]\n3\n"},
      {"a store through a value instead of a reference",
       kGrid + Caught(I32(5) + Ix(0) + "push.v self.g[]\n" + Ix(1) + "break.e popaf\n"),
       "Array setup incorrect\n"},
      {"a middle level that is not an array",
       Caught(I32(1) + Real("5") + Ix(0) + "break.e pushac\n" + Ix(0) + "break.e popaf\n"),
       "variable is not an array\n"},
      {"a middle level at a negative index",
       kGrid + Caught(I32(1) + Ix(0) + "push.v self.g[wg]\npushint.e -4\nbreak.e pushac\n" +
                      Ix(0) + "break.e popaf\n"),
       "Variable Index [-4] out of range [3]\n"},
      {"an unknown sub-operation", Caught("break.e -11\n"),
       "Unhandled break instruction fffffff5\n"},
  };
}

// The counter calls are interleaved on purpose: a gives 101 and 102, b starts its own count at
// 101, then a goes on to 103 and b to 102. A static shared between the two functions, or made
// again on a call, would change these numbers.
std::vector<Case> OtherCases() {
  // The sub-operation puts its answer above the operand and leaves the operand in place. The first
  // message therefore shows the answer, and the second shows the operand, which proves it was not
  // consumed. The number 0 answers 0, so only the undefined operand counts as nullish here.
  const std::string nullish = "break.e -10\nconv.i.v\ncall.i show_debug_message 1\npopz.v\n"
                              "call.i show_debug_message 1\npopz.v\n";
  return {
      {"statics are made once per function and kept between calls",
       Show(Call("kxl_Script_counter_a")) + Show(Call("kxl_Script_counter_a")) +
           Show(Call("kxl_Script_counter_b")) + Show(Call("kxl_Script_counter_a")) +
           Show(Call("kxl_Script_counter_b")),
       "init a\n101\n102\ninit b\n101\n103\n102\n"},
      {"the nullish test of undefined keeps its operand", Undef() + nullish, "1\nundefined\n"},
      {"the nullish test of the number 0", I32(0) + nullish, "0\n0\n"},
      {"a break word no breakpoint put there is passed over",
       Log("before") + ".word 0xFFFF0000\n" + Log("after"), "before\nafter\n"},
  };
}

// The outer element reached for a read or a store when it is not simply an array inside the
// length: past the end, at a negative index, a number, a string or a struct; of self's variable
// and of a script's local (at, put).
std::vector<Case> OuterElementCases() {
  // Element 0 is a real row and serves as the control: it must still read 1 after its neighbours
  // are stored into or fail to be read. Elements 1 to 3 are the number, the string and the struct
  // that are not rows.
  const std::string mixed = Store("m", Array({Array({I32(1)}), I32(5), Str("s"), NewStruct()}));
  // The script copies its argument to a local before reading, so an outer range error names
  // <local> instead of the variable g, as the expected texts show.
  auto at = [](const std::string& g, int i, int j) {
    return Call("kxl_Script_at", {Var(g), I32(i), I32(j)});
  };
  // The script returns its local, so a case can look at the array that was stored into through the
  // result as well as through the variable passed in.
  auto put = [](const std::string& g, int i, int j, int v) {
    return Call("kxl_Script_put", {Var(g), I32(i), I32(j), I32(v)});
  };
  // Stores and reads treat an outer index past the end differently: a store at row 3 of a two-row
  // grid lengthens it to 4 and leaves row 2 as the number 0, while a read at row 2 raises. A
  // negative outer index raises for both, and the length stays 2. In the last case, storing 60 at
  // column 1 over the number 5 makes the row [0, 60].
  return {
      {"a read of a row past the end", kGrid + Caught(Show(Get2("g", 2, 0))),
       "Push :: Execution Error - Variable Index [2] out of range [2] - -1.g(100001,2)\n"},
      {"a read of a row at a negative index",
       kGrid + Caught(Show("pushint.e -1\npush.v self.g[w]\n" + Ix(0) + "break.e pushaf\n")),
       "Push :: Execution Error - Variable Index [-1] out of range [2] - -1.g(100001,-1)\n"},
      {"a store into a row past the end grows the grid by rows",
       kGrid + Set2("g", 3, 1, I32(7)) + Show(Length(Var("g"))) + Show(Get2("g", 3, 1)) +
           Show(Get2("g", 3, 0)) + Show(Ix(2) + "push.v self.g[]\n"),
       "4\n7\n0\n0\n"},
      {"a store at a negative row index",
       kGrid + Caught(I32(5) + "pushint.e -1\npush.v self.g[wg]\n" + Ix(0) + "break.e popaf\n") +
           Show(Length(Var("g"))),
       "Push :: Execution Error - Variable Index [-1] out of range [2] - -1.g(100001,-1)\n2\n"},
      {"stores into elements that are a number, a string and a struct make them rows",
       mixed + Set2("m", 1, 0, I32(8)) + Set2("m", 2, 1, I32(9)) + Set2("m", 3, 0, I32(10)) +
           Show(Get2("m", 1, 0)) + Show(Length(Ix(1) + "push.v self.m[]\n")) +
           Show(Get2("m", 2, 1)) + Show(Get2("m", 3, 0)) + Show(Get2("m", 0, 0)),
       "8\n1\n9\n10\n1\n"},
      // A read through the outer element makes it an empty row first, as a store would.
      {"reads of elements that are a number, a string and a struct",
       mixed + Caught(Show(Get2("m", 1, 0))) + Caught(Show(Get2("m", 2, 0))) +
           Caught(Show(Get2("m", 3, 0))) + Show(Get2("m", 0, 0)),
       "Variable Index [0] out of range [0]\nVariable Index [0] out of range [0]\n"
       "Variable Index [0] out of range [0]\n1\n"},
      {"a local's reads: in range, past the end, at a negative index",
       kGrid + Show(at("g", 1, 2)) + Caught(Show(at("g", 2, 0))) + Caught(Show(at("g", -1, 0))) +
           Caught(Show(at("g", 0, 3))),
       "6\nPush :: Execution Error - Variable Index [2] out of range [2] - -7.<local>(0,2)\n"
       "Push :: Execution Error - Variable Index [-1] out of range [2] - -7.<local>(0,-1)\n"
       "Variable Index [3] out of range [3]\n"},
      {"a local's stores: in range, past the end, into a number",
       kGrid + Store("h", put("g", 1, 0, 40)) + Show(Get2("g", 1, 0)) + Show(Get2("h", 1, 0)) +
           Store("h", put("g", 3, 0, 50)) + Show(Length(Var("h"))) + Show(Get2("h", 3, 0)) +
           mixed + Store("n", put("m", 1, 1, 60)) + Show(Get2("n", 1, 1)) +
           Show(Get2("n", 1, 0)),
       "40\n40\n4\n50\n60\n0\n"},
  };
}

TEST(TwoDimensionalArraysE2E, OuterElementsThatAreNotRowsInRange) {
  ExpectCases("", OuterElementCases(), kScripts);
}

// No option is passed, so arrays are shared here. The last element case depends on it: the store
// through the grid must show up in the variable that holds the same row.
TEST(TwoDimensionalArraysE2E, ElementsOfArraysInsideArraysReadStoreAndGrow) {
  ExpectCases("", ElementCases(), kScripts);
}

TEST(TwoDimensionalArraysE2E, IndexErrorsCarryTheirTexts) {
  ExpectCases("", ErrorCases(), kScripts);
}

TEST(TwoDimensionalArraysE2E, StaticsNullishTestAndStrayBreakWords) {
  ExpectCases("", OtherCases(), kScripts);
}

// Ownership decides when a store copies: with the option on, a store made under a different owner
// than the array's own copies the array first. The cases change owner in two ways, by running the
// store inside a struct's method and by an explicit setowner. The third case also checks an
// update: h[1][1] becomes 5 + 10 = 15 while g[1][1] stays 5.
TEST(TwoDimensionalArraysE2E, CopyOnWriteCopiesARowBeforeAStoreIntoIt) {
  const std::vector<Case> withCopy = {
      {"a method's store into a row leaves the caller's row",
       kGrid + kBumpThroughAMethod + Show(Get2("g", 0, 1)) + Show(Get2("q", 0, 1)),
       "2\n99\n"},
      {"a store after another owner is set copies a shared row",
       kGrid + Store("r", Ix(0) + "push.v self.g[]\n") + "pushint.e 12345\nbreak.e setowner\n" +
           Set2("g", 0, 0, I32(8)) + Show(Get2("g", 0, 0)) + Show(Ix(0) + "push.v self.r[]\n"),
       "8\n1\n"},
      {"a store through a copy of the grid after another owner is set leaves the grid",
       "pushint.e 111\nbreak.e setowner\n" + kGrid + Store("h", Var("g")) +
           Show(Get2("g", 0, 0)) + "pushint.e 12345\nbreak.e setowner\n" +
           Set2("h", 0, 0, I32(8)) + Update2("h", 1, 1, I32(10)) + Show(Get2("g", 0, 0)) +
           Show(Get2("h", 0, 0)) + Show(Get2("g", 1, 1)) + Show(Get2("h", 1, 1)),
       "1\n1\n8\n5\n15\n"},
      {"a script's store into its local copy after another owner is set leaves the grid",
       kGrid + "pushint.e 12345\nbreak.e setowner\n" +
           Store("h", Call("kxl_Script_put", {Var("g"), I32(0), I32(2), I32(30)})) +
           Show(Get2("g", 0, 2)) + Show(Get2("h", 0, 2)),
       "3\n30\n"},
  };
  // The option is passed only for this list; the same helpers and scripts are used with and
  // without it.
  ExpectCases("", withCopy, kScripts, kOptnArrayCopyOnWrite);
  // This repeats the first case above with identical code, so the option is the only difference:
  // g[0][1] now reads 99 instead of 2, because the method and the caller hold the same row.
  const std::vector<Case> without = {
      {"without copy on write the method's store reaches the caller's row",
       kGrid + kBumpThroughAMethod + Show(Get2("g", 0, 1)) + Show(Get2("q", 0, 1)),
       "99\n99\n"},
  };
  ExpectCases("", without, kScripts);
}

}  // namespace

}  // namespace two_dimensional_arrays_test
