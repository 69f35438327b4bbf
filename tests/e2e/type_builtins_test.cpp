// The type, method and weak-reference built-ins end to end: one game per group of behaviour,
// whose create event logs one line per case (each case headed by a "# what" line), judged by the
// whole output log of the real runner. Errors are caught in the game and their messages logged.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace type_builtins_test {

namespace {

using namespace e2e;

// Checks type tests, typeof and instanceof, method binding and weak references by composing small
// stack-code programs as strings and comparing the log they produce with expected text. Each test
// passes titled cases to the local ExpectCases, which puts one setup before them and adds the two
// scripts the cases call. The setup's variables (pt, anon, m, me, w, w2) are shared by name, so a
// case may read them but must not overwrite them. Helpers return code rather than values, so
// fragments are joined in the order their log lines should appear.
constexpr int32_t kInstanceId = kProbeId;
// Script ids follow the order of the script list passed in ExpectCases below: Point comes first,
// at +1, and helper second, at +2. Reordering that list without changing these would make New and
// method name the wrong script.
constexpr int32_t kPointScript = kScriptBase + 1;
// A case uses kScriptBase + 99 as an id that names no script, so the list must stay well short of
// that.
constexpr int32_t kHelperScript = kScriptBase + 2;

// Returns the constructing code, so each place the text is used makes another struct; a case that
// needs the same struct twice has to Store it first.
std::string New(int32_t scriptId) { return Call("@@NewKXLObject@@", {I32(scriptId)}); }

// Logs typeof of the value and the value itself on one line ("bool 1", "undefined undefined").
std::string ShowTyped(const std::string& expr) {
  // The value is stored first so that the expression runs once and both reads see the same result.
  // Each Show logs its own line, type before value: a live weak reference gives "bool" and then
  // "1". The variable is overwritten by the next use.
  return Store("shown", expr) + Show(Call("typeof", {Var("shown")})) + Show(Var("shown"));
}

// Runs the cases in a game with two constructors ("Point" and the anonymous struct) and a plain
// function "helper" returning 7, after a setup making a Point, an anonymous struct, a method and
// weak references.
void ExpectCases(const std::vector<Case>& cases) {
  // Order matters: w and w2 are made from pt and anon, which must already be stored. Those two
  // variables go on holding the structs, which keeps the weak references alive through the cases.
  // m is made with an undefined self, so it is unbound, while me is the running instance.
  const std::string setup =
      Store("pt", New(kPointScript)) + Store("anon", New(kStructScript)) +
      Store("m", Call("method", {Undef(), I32(kHelperScript)})) + Store("me", Call("@@This@@")) +
      Store("w", Call("weak_ref_create", {Var("pt")})) +
      Store("w2", Call("weak_ref_create", {Var("anon")}));
  // Point's body only exits, so its structs carry no fields of their own; helper pushes 7 and
  // returns it, which a case sees by calling m. The log shows these names without their prefix, as
  // "Point" and "function helper".
  e2e::ExpectCases(setup, cases,
                   {{"kxl_Script_Point", "exit.i\n", true},
                    {"kxl_Script_helper", I32(7) + "ret.v\n", false}});
}

// A 16-item array of the given item expression, with item 'odd' replaced by 'other'.
std::string Matrix(int32_t count, const std::string& item, int32_t odd = -1,
                   const std::string& other = "") {
  // Holds code fragments, one per array item, so an item of another kind can be mixed in simply by
  // giving different code.
  std::vector<std::string> items;
  // The default odd of -1 never equals an index, so all items stay alike; odd 3 replaces the
  // fourth. An odd at or beyond count is ignored without notice.
  for (int32_t i = 0; i < count; ++i) items.push_back(i == odd ? other : item);
  // The array has count items, not necessarily 16: is_matrix is also asked about 15 and 17 to test
  // both sides of the limit.
  return Array(items);
}

// The predicates draw different borders, and the cases pin them down: a bool counts as numeric but
// is refused as a matrix item, and is_struct accepts methods and weak references but not the
// instance me, although typeof calls that a struct too.
TEST(TypeBuiltinsE2E, TypeTestsFollowTheKindOfTheValue) {
  // Expected lines follow the order of the Show calls. For is_matrix, sixteen reals pass, also
  // with an int64 at index 3 or 15; a bool at 7, a string at 0, 15 or 17 items and a plain number
  // give 0. Where a call inside Caught raises nothing, its result is followed by "no error", so
  // is_nan of a string logs "0" and then "no error". Negative infinity is made by appending neg.v
  // to the pushed constant.
  ExpectCases({
      // Scripts make no int32 values (conversions to a variable give reals): the int32 kind is
      // tested in process.
      {"is_real: real only",
       Show(Call("is_real", {Real("1.5")})) + Show(Call("is_real", {I64(5)})) +
           Show(Call("is_real", {Bool(true)})),
       "1\n0\n0\n"},
      {"is_numeric: real, int64, bool; not string, undefined or struct",
       Show(Call("is_numeric", {Real("2")})) + Show(Call("is_numeric", {I64(5)})) +
           Show(Call("is_numeric", {Bool(false)})) + Show(Call("is_numeric", {Str("5")})) +
           Show(Call("is_numeric", {Undef()})) + Show(Call("is_numeric", {Var("pt")})),
       "1\n1\n1\n0\n0\n0\n"},
      {"is_int32, is_int64, is_bool",
       Show(Call("is_int32", {Real("5")})) + Show(Call("is_int32", {I64(5)})) +
           Show(Call("is_int64", {I64(5)})) + Show(Call("is_int64", {Real("5")})) +
           Show(Call("is_bool", {Bool(true)})) + Show(Call("is_bool", {Real("1")})),
       "0\n0\n1\n0\n1\n0\n"},
      {"is_string, is_array, is_undefined, is_ptr",
       Show(Call("is_string", {Str("a")})) + Show(Call("is_string", {Real("1")})) +
           Show(Call("is_array", {Array({I32(1)})})) + Show(Call("is_array", {Str("a")})) +
           Show(Call("is_undefined", {Undef()})) + Show(Call("is_undefined", {Real("0")})) +
           Show(Call("is_ptr", {Builtin("pointer_null")})) + Show(Call("is_ptr", {Real("0")})),
       "1\n0\n1\n0\n1\n0\n1\n0\n"},
      {"is_vec3 and is_vec4 of scalars",
       Show(Call("is_vec3", {Real("1")})) + Show(Call("is_vec4", {Array({I32(1)})})), "0\n0\n"},
      {"is_struct: structs, methods and weak references; not instances or numbers",
       Show(Call("is_struct", {Var("pt")})) + Show(Call("is_struct", {Var("anon")})) +
           Show(Call("is_struct", {Var("m")})) + Show(Call("is_struct", {Var("w")})) +
           Show(Call("is_struct", {Var("me")})) + Show(Call("is_struct", {Real("1")})),
       "1\n1\n1\n1\n0\n0\n"},
      {"is_method: methods only",
       Show(Call("is_method", {Var("m")})) + Show(Call("is_method", {Var("pt")})) +
           Show(Call("is_method", {I32(kScriptBase)})),
       "1\n0\n0\n"},
      {"is_matrix: 16 numbers of kinds real, int32, int64; vec44 is not made here",
       Show(Call("is_matrix", {Matrix(16, Real("0.5"))})) +
           Show(Call("is_matrix", {Matrix(16, Real("0.5"), 3, I64(-2))})) +
           Show(Call("is_matrix", {Matrix(16, Real("0.5"), 15, I64(2))})) +
           Show(Call("is_matrix", {Matrix(16, Real("0.5"), 7, Bool(true))})) +
           Show(Call("is_matrix", {Matrix(16, Real("0.5"), 0, Str("1"))})) +
           Show(Call("is_matrix", {Matrix(15, Real("0.5"))})) +
           Show(Call("is_matrix", {Matrix(17, Real("0.5"))})) +
           Show(Call("is_matrix", {Real("1")})),
       "1\n1\n1\n0\n0\n0\n0\n0\n"},
      {"is_nan and is_infinity read silently: an unconvertible value is neither",
       Show(Call("is_nan", {Builtin("NaN")})) + Show(Call("is_nan", {Real("1")})) +
           Caught(Show(Call("is_nan", {Str("not a number")}))) +
           Caught(Show(Call("is_nan", {Undef()}))) +
           Show(Call("is_infinity", {Builtin("infinity")})) +
           Show(Call("is_infinity", {Builtin("infinity") + "neg.v\n"})) +
           Show(Call("is_infinity", {Builtin("NaN")})) +
           Caught(Show(Call("is_infinity", {Str("x")}))),
       "1\n0\n0\nno error\n0\nno error\n1\n1\n0\n0\nno error\n"},
      {"qbAsm has no result", ShowTyped(Call("qbAsm", {Str("nop")})), "undefined\nundefined\n"},
  });
}

// instanceof is the finer of the two: typeof says "struct" for pt, me and w alike, while
// instanceof answers "Point", "instance" and "weakref". For a method, typeof gives "method" but
// instanceof gives "function".
TEST(TypeBuiltinsE2E, TypeofAndInstanceofNameTheValue) {
  // The alternating case makes Point, struct, Point, struct and only then asks for the names, with
  // the older pt last; a class name carried over from the previous construction would show up as a
  // wrong line. Calling instanceof with no argument logs the same "too many arguments" text as
  // calling it with two, so both expected lines are equal on purpose.
  ExpectCases({
      {"typeof of each kind a script makes",
       Show(Call("typeof", {Real("1")})) + Show(Call("typeof", {Str("a")})) +
           Show(Call("typeof", {Array({})})) + Show(Call("typeof", {Builtin("pointer_null")})) +
           Show(Call("typeof", {Undef()})) + Show(Call("typeof", {Var("m")})) +
           Show(Call("typeof", {Var("pt")})) + Show(Call("typeof", {I64(1)})) +
           Show(Call("typeof", {Call("@@Null@@")})) + Show(Call("typeof", {Bool(true)})) +
           Show(Call("typeof", {Var("me")})) + Show(Call("typeof", {Var("w")})),
       "number\nstring\narray\nptr\nundefined\nmethod\nstruct\nint64\nnull\nbool\nstruct\n"
       "struct\n"},
      {"instanceof by object kind and class name",
       Show(Call("instanceof", {Var("anon")})) + Show(Call("instanceof", {Var("pt")})) +
           Show(Call("instanceof", {Var("me")})) + Show(Call("instanceof", {Var("m")})) +
           Show(Call("instanceof", {Var("w")})),
       "struct\nPoint\ninstance\nfunction\nweakref\n"},
      {"each new struct is named after its own constructor, however they alternate",
       Store("p2", New(kPointScript)) + Store("a2", New(kStructScript)) +
           Store("p3", New(kPointScript)) + Store("a3", New(kStructScript)) +
           Show(Call("instanceof", {Var("p2")})) + Show(Call("instanceof", {Var("a2")})) +
           Show(Call("instanceof", {Var("p3")})) + Show(Call("instanceof", {Var("a3")})) +
           Show(Call("instanceof", {Var("pt")})),
       "Point\nstruct\nPoint\nstruct\nPoint\n"},
      {"instanceof of a value that is no object is undefined",
       ShowTyped(Call("instanceof", {Real("5")})) + ShowTyped(Call("instanceof", {Str("Point")})) +
           ShowTyped(Call("instanceof", {Array({})})),
       "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\n"},
      {"instanceof takes exactly one argument",
       Caught(Show(Call("instanceof", {Var("pt"), Var("pt")}))) + Caught(Show(Call("instanceof"))),
       "too many arguments to instanceof\ntoo many arguments to instanceof\n"},
  });
}

// Follows a round trip: method joins a self and a callable, then method_get_index and
// method_get_self take them apart. The first argument picks the self: undefined for none, -1 for
// the running instance, another number for an instance id, or a struct. A built-in keeps no self,
// so even method(pt, is_real) reports undefined.
TEST(TypeBuiltinsE2E, MethodBindsAndIsTakenApart) {
  // Looked up by name, and the expected text is built from the result, so the cases don't depend
  // on where the built-in stands in the table.
  const int32_t isReal = BuiltinId("is_real");
  const int32_t arrayLength = BuiltinId("array_length");
  // These two names share one handler, and mapping a function object back gives the last of them:
  // a method made from array_length reports the index of array_length_1d.
  const int32_t arrayLength1d = BuiltinId("array_length_1d");
  // Stops before the game runs. With -1, 0x1000000 + isReal would be 0xFFFFFF, whose low 24 bits
  // are no longer the index under test.
  ASSERT_GE(isReal, 0);
  // The shared-handler case relies on the two being neighbours. Two failed lookups returning the
  // same number can't pass here either.
  ASSERT_EQ(arrayLength1d, arrayLength + 1);
  const int32_t helper = kHelperScript;
  // Calling m pushes self -1, then the method, then runs callv.v with 0 arguments, which logs 7.
  // The 0x1000000 offset is dropped for a built-in index but not for a script id, where the sum
  // names nothing. A bad callable gives undefined, whereas a bad instance id raises an error
  // quoting the id. Rebinding m to anon keeps helper's index and changes only the self. The
  // callable error ends in a number that depends on the value's kind: 2 for the array, 3 for the
  // pointer.
  ExpectCases({
      {"a built-in index gives a function object that maps back to the index",
       Store("f", Call("method", {Undef(), I32(isReal)})) + Show(Call("typeof", {Var("f")})) +
           Show(Call("instanceof", {Var("f")})) + Show(Call("method_get_index", {Var("f")})) +
           ShowTyped(Call("method_get_self", {Var("f")})) +
           Show(Call("method_get_index", {Call("method", {Var("pt"), I32(isReal)})})) +
           ShowTyped(Call("method_get_self", {Call("method", {Var("pt"), I32(isReal)})})),
       "method\nfunction\n" + std::to_string(isReal) + "\nundefined\nundefined\n" +
           std::to_string(isReal) + "\nundefined\nundefined\n"},
      {"a built-in index is read from the low 24 bits; a shared handler maps to its last name",
       Show(Call("method_get_index", {Call("method", {Undef(), I32(0x1000000 + isReal)})})) +
           Show(Call("method_get_index", {Call("method", {Undef(), I32(arrayLength)})})),
       std::to_string(isReal) + "\n" + std::to_string(arrayLength1d) + "\n"},
      {"a script id gives a method that calls the script and maps back to the id",
       Show(Call("typeof", {Var("m")})) + Show(Call("method_get_index", {Var("m")})) +
           ShowTyped(Call("method_get_self", {Var("m")})) +
           Show(I32(-1) + Var("m") + "callv.v 0\n") + Show(Var("m")),
       "method\n" + std::to_string(helper) + "\nundefined\nundefined\n7\nfunction helper\n"},
      {"bound to an instance id, to self (-1) and to a struct",
       Show(Call("method_get_self", {Call("method", {I32(kInstanceId), I32(helper)})})) +
           Show(Call("method_get_self", {Call("method", {I32(-1), I32(helper)})})) +
           Show(Call("method_get_self", {Call("method", {Real("-1"), I32(helper)})})) +
           Show(Call("instanceof",
                     {Call("method_get_self", {Call("method", {Var("pt"), I32(helper)})})})) +
           Show(Call("is_struct",
                     {Call("method_get_self", {Call("method", {Var("me"), I32(helper)})})})),
       std::to_string(kInstanceId) + "\n" + std::to_string(kInstanceId) + "\n" +
           std::to_string(kInstanceId) + "\nPoint\n0\n"},
      {"a method rebinds: its script, the new self",
       Store("rebound", Call("method", {Var("anon"), Var("m")})) +
           Show(Call("method_get_index", {Var("rebound")})) +
           Show(Call("instanceof", {Call("method_get_self", {Var("rebound")})})),
       std::to_string(helper) + "\nstruct\n"},
      {"numbers that name nothing give undefined",
       ShowTyped(Call("method", {Undef(), I32(-1)})) +
           ShowTyped(Call("method", {Undef(), I32(kScriptBase + 99)})) +
           ShowTyped(Call("method", {Undef(), I32(0x1000000 + helper)})) +
           ShowTyped(Call("method", {Undef(), Var("pt")})),
       "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\n"},
      {"an instance id that names nothing is an error",
       Caught(Show(Call("method", {I32(123456), I32(helper)}))) +
           Caught(Show(Call("method", {I32(-4), I32(helper)}))),
       "Unable to find instance for id 123456\nUnable to find instance for id -4\n"},
      {"what is not callable has no index and no self",
       ShowTyped(Call("method_get_index", {Real("5")})) +
           ShowTyped(Call("method_get_self", {Var("pt")})) +
           ShowTyped(Call("method_get_index", {Undef()})),
       "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\n"},
      {"an array or a pointer cannot be asked whether it is callable",
       Caught(Show(Call("method_get_index", {Array({I32(1)})}))) +
           Caught(Show(Call("method_get_self", {Builtin("pointer_null")}))),
       "unhandled type for JS_IsCallable 2\nunhandled type for JS_IsCallable 3\n"},
  });
}

TEST(TypeBuiltinsE2E, WeakReferencesSeeTheirTargets) {
  // Both items are live weak references, so an undefined result can only come from the range
  // examined.
  const std::string ww = Array({Var("w"), Var("w2")});
  // w5 and fw mirror each other, with the item that is no weak reference last in one and first in
  // the other; the result therefore tells which positions were examined.
  const std::string w5 = Array({Var("w"), Real("5")});
  const std::string fw = Array({Real("5"), Var("w")});
  // Takes the extra arguments by value, so the insertion below changes only its own copy. With
  // none given, the call passes just the array.
  auto anyAlive = [](const std::string& array, std::vector<std::string> more = {}) {
    // The array has to be the first argument, ahead of the optional offset and length.
    more.insert(more.begin(), array);
    // Logs the type as well, since undefined (a bad item or an empty range) has to be told apart
    // from a bool answer.
    return ShowTyped(Call("weak_ref_any_alive", more));
  };
  // A negative offset is added to the length and then becomes 0. With offset -1 and length 2, one
  // item is left: fw gives 5, hence undefined, and w5 gives w, hence true. Without a length, w5 at
  // -1 starts from its size 2 and again examines one. Offset -5 with length 2 leaves -3, so
  // nothing. At the limits, -2147483648 with 2147483647 leaves -1, also nothing, while offset 1
  // with length 2147483647 must be cut to the array's end, although their sum exceeds int32, and
  // still finds w2 alive.
  ExpectCases({
      {"a weak reference to a live struct",
       ShowTyped(Call("weak_ref_alive", {Var("w")})) + Show(Call("instanceof", {Var("w")})) +
           Show(Call("instanceof", {Var("w") + "push.v stacktop.ref\n"})),
       "bool\n1\nweakref\nPoint\n"},
      {"weak_ref_alive of anything else is undefined",
       ShowTyped(Call("weak_ref_alive", {Var("pt")})) +
           ShowTyped(Call("weak_ref_alive", {Real("5")})),
       "undefined\nundefined\nundefined\nundefined\n"},
      {"a weak reference to an instance and to a method",
       ShowTyped(Call("weak_ref_alive", {Call("weak_ref_create", {Var("me")})})) +
           ShowTyped(Call("weak_ref_alive", {Call("weak_ref_create", {Var("m")})})),
       "bool\n1\nbool\n1\n"},
      {"weak_ref_any_alive: all weak references, at least one alive",
       anyAlive(ww) + anyAlive(Array({Var("w")})), "bool\n1\nbool\n1\n"},
      {"weak_ref_any_alive: any item not a weak reference makes it undefined",
       anyAlive(w5) + anyAlive(fw), "undefined\nundefined\nundefined\nundefined\n"},
      {"weak_ref_any_alive: offset and length pick the items examined",
       anyAlive(fw, {I32(1)}) + anyAlive(w5, {I32(0), I32(1)}) + anyAlive(w5, {I32(1), I32(1)}) +
           anyAlive(w5, {I32(0), I32(99)}),
       "bool\n1\nbool\n1\nundefined\nundefined\nundefined\nundefined\n"},
      {"weak_ref_any_alive: a negative offset starts at 0 and shortens the length",
       anyAlive(fw, {I32(-1), I32(2)}) + anyAlive(w5, {I32(-1), I32(2)}) + anyAlive(w5, {I32(-1)}) +
           anyAlive(w5, {I32(-5), I32(2)}),
       "undefined\nundefined\nbool\n1\nbool\n1\nundefined\nundefined\n"},
      {"weak_ref_any_alive: nothing to examine gives undefined",
       anyAlive(ww, {I32(2)}) + anyAlive(ww, {I32(0), I32(0)}) + anyAlive(ww, {I32(0), I32(-3)}) +
           anyAlive(Array({})),
       "undefined\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\nundefined\n"},
      {"weak_ref_any_alive: offsets and lengths at the int32 limits read nothing outside",
       anyAlive(ww, {I32(2147483647)}) + anyAlive(ww, {I32(-2147483648LL)}) +
           anyAlive(ww, {I32(0), I32(2147483647)}) + anyAlive(ww, {I32(1), I32(2147483647)}) +
           anyAlive(ww, {I32(-2147483648LL), I32(2147483647)}) +
           anyAlive(ww, {I32(2147483647), I32(2147483647)}),
       "undefined\nundefined\nundefined\nundefined\nbool\n1\nbool\n1\nundefined\nundefined\n"
       "undefined\nundefined\n"},
      {"argument counts and kinds are checked",
       Caught(Show(Call("weak_ref_create"))) +
           Caught(Show(Call("weak_ref_create", {Var("pt"), Var("pt")}))) +
           Caught(Show(Call("weak_ref_create", {Real("5")}))) +
           Caught(Show(Call("weak_ref_create", {Array({})}))) +
           Caught(Show(Call("weak_ref_alive"))) +
           Caught(Show(Call("weak_ref_alive", {Var("w"), Var("w")}))) +
           Caught(Show(Call("weak_ref_any_alive"))) +
           Caught(Show(Call("weak_ref_any_alive", {ww, I32(0), I32(1), I32(2)}))) +
           Caught(Show(Call("weak_ref_any_alive", {Var("w")}))),
       "incorrect number of arguments to weak_ref_create\n"
       "incorrect number of arguments to weak_ref_create\n"
       "invalid argument passed to weak_ref_create\n"
       "invalid argument passed to weak_ref_create\n"
       "incorrect number of arguments to weak_ref_alive\n"
       "incorrect number of arguments to weak_ref_alive\n"
       "incorrect number of arguments to weak_ref_any_alive\n"
       "incorrect number of arguments to weak_ref_any_alive\n"
       "first argument to weak_ref_any_alive is not an array\n"},
  });
}

}  // namespace

}  // namespace type_builtins_test
