// with statements inside script loops, end to end: the body runs with the target as self on the
// passes that have one and is skipped on those that name nothing, self comes back after each, and
// an error inside the body names the script and leaves self restored.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"

namespace with_steps_test {

namespace {

using namespace e2e;

// withsum(t, n): for k < n: with (k % 2 == 0 ? t : 100099) total += k, an id no instance has on
// odd passes; then total += 1000 as self; returns total (self's).
const std::string kWithSum =
    "pushint.e 0\npop.v.i local.k\n"
    "top:\npushlocal.v local.k\npush.v argument.argument1\nset.v.v lt\nbf done\n"
    "pushlocal.v local.k\npushint.e 2\nmod.i.v\npushint.e 0\nset.i.v eq\nbf odd\n"
    "push.v argument.argument0\nb enter\n"
    "odd:\npush.i 100099\nconv.i.v\n"
    "enter:\npush.i -9\npushenv wend\n"
    "wbody:\npush.v self.total\npushlocal.v local.k\nadd.v.v\npop.v.v self.total\n"
    "wend:\npopenv wbody\n"
    "pushlocal.v local.k\npushint.e 1\nadd.i.v\npop.v.v local.k\nb top\n"
    "done:\npush.v self.total\npushint.e 1000\nadd.i.v\npop.v.v self.total\n"
    "push.v self.total\nret.v\n";

const std::vector<ScriptDef> kScripts = {{"kxl_Script_withsum", kWithSum, false, 2}};

// The caught error's message, the script and the line it names.
std::string CaughtWhere(const std::string& code) {
  return Caught(code) + Show(Member(Var("err"), "script")) + Show(Member(Var("err"), "line"));
}

// A struct in self.<name> whose member 'total' holds 'value'.
std::string StructWithTotal(const std::string& name, const std::string& value) {
  return Store(name, NewStruct()) + value + Var(name) + "pop.v.v stacktop.total\n";
}

TEST(WithStepsE2E, BodiesRunOnTheirTargetsAndSelfComesBack) {
  const std::vector<Case> cases = {
      // Even passes 0 + 2 + ... + 8 into the struct; self's total 1 + 1000.
      {"a struct as the target on even passes, nothing on odd ones",
       Store("total", I32(1)) + StructWithTotal("a", I32(7)) +
           Show(Call("kxl_Script_withsum", {Var("a"), I32(10)})) +
           Show(Member(Var("a"), "total")) + Show(Var("total")),
       "1001\n27\n1001\n"},
      // The probe itself by its id: 1 + (0 + 2 + 4) + 1000.
      {"self's own id as the target",
       Store("total", I32(1)) + Show(Call("kxl_Script_withsum", {Var("id"), I32(6)})),
       "1007\n"},
      {"an error inside the body names the script and self comes back",
       Store("total", I32(1)) + StructWithTotal("a", Str("x")) +
           CaughtWhere(Show(Call("kxl_Script_withsum", {Var("a"), I32(4)}))) +
           Show(Var("total")) + Show(Member(Var("a"), "total")),
       "DoAdd :: Execution Error\nkxl_Script_withsum\n-1\n1\nx\n"},
  };
  ExpectCases("", cases, kScripts, 0);
}

// ---- Games with several object types ----

// Object types beside the probe (object 0, id 100001), each with instances of ids base + 1 up,
// placed before the probe so that all exist when its step event runs; 'parent' the object
// index of the parent type (-1: none).
struct ItemType {
  const char* name;
  int32_t count;
  int32_t base;
  int32_t parent = -1;
};
const std::vector<ItemType> kItemTypes = {{"obj_one", 1, 100100}, {"obj_two", 2, 100200},
                                          {"obj_five", 5, 100300}, {"obj_none", 0, 100400}};
constexpr int32_t kOne = 1, kTwo = 2, kFive = 3, kNone = 4;  // their object indices

// Runs the cases in the probe's step event (its first), in a room with the item types'
// instances, and compares the log with the cases' expected lines.
void ExpectStepCases(const std::vector<Case>& cases, const std::vector<ScriptDef>& scripts,
                     const std::vector<ItemType>& types = kItemTypes) {
  const auto [code, expected] = ScriptOfCases("", cases);
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  for (const ScriptDef& s : scripts) {
    const int32_t entry = w.AddCode(s.name, Resolve(s.code), s.argWord);
    ASSERT_GE(entry, 0) << w.error();
    w.AddScript(s.name, entry, s.constructor);
  }
  test::ObjectDef probe;
  probe.name = "obj_probe";
  const int32_t step = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(code));
  ASSERT_GE(step, 0) << w.error();
  probe.events.push_back({kStep, 0, step});
  test::RoomDef room;
  room.name = "rm_main";
  test::RoomLayerDef layer;
  layer.name = "Instances";
  room.instances.push_back({.x = 10, .y = 20, .object = w.AddObject(probe), .id = kProbeId});
  for (const ItemType& type : types) {
    test::ObjectDef item;
    item.name = type.name;
    item.parent = type.parent;
    const int32_t index = w.AddObject(item);
    for (int32_t n = 1; n <= type.count; ++n) {
      room.instances.insert(room.instances.end() - 1,
                            {.x = n, .y = n, .object = index, .id = type.base + n});
    }
  }
  for (const test::RoomInstanceDef& i : room.instances) layer.instanceIds.push_back(i.id);
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  ASSERT_TRUE(h.Write(w)) << w.error();
  const test::GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// with (target) body: 'target' leaves the kind (and, for -9, the value below it) on the stack.
std::string With(const std::string& target, const std::string& body) {
  static int next = 0;
  const std::string n = std::to_string(next++);
  return target + "pushenv wend" + n + "\nwbody" + n + ":\n" + body + "wend" + n +
         ":\npopenv wbody" + n + "\n";
}
std::string Kind(int32_t kind) { return "push.i " + std::to_string(kind) + "\n"; }
std::string Value(const std::string& value) { return value + Kind(-9); }
std::string Id(const std::string& of) { return Member(of, "id"); }
std::string SelfId() { return Var("id"); }
std::string OtherId() { return "push.v other.id\n"; }
// g += 'by' (a real global).
std::string AddToG(const std::string& by) {
  return GlobalVar("g") + by + "add.v.v\npop.v.v global.g\n";
}

// exitin(): with (obj_five) return self.id: the return leaves the with's record behind.
const std::string kExitIn =
    "push.i 3\npushenv xend\nxbody:\npush.v self.id\nret.v\nxend:\npopenv xbody\n"
    "push.i 0\nconv.i.v\nret.v\n";
// failin(): with (obj_two) with (obj_one) "x" + 1: an error two withs deep.
const std::string kFailIn =
    "push.i 2\npushenv fend\nfbody:\npush.i 1\npushenv gend\ngbody:\n"
    "push.i 1\nconv.i.v\npush.s \"x\"\nconv.s.v\nadd.v.v\npopz.v\n"
    "gend:\npopenv gbody\nfend:\npopenv fbody\npush.i 0\nconv.i.v\nret.v\n";

TEST(WithStepsE2E, TargetsOfEveryKindAndHowABodyIsLeft) {
  const std::vector<Case> cases = {
      // In its step event the probe is its own other.
      {"object types of one, two and five instances: each visited once, other the probe",
       With(Kind(kOne), Show(SelfId()) + Show(OtherId())) + With(Kind(kTwo), Show(SelfId())) +
           With(Kind(kFive), Show(SelfId())) + Show(SelfId()) + Show(OtherId()),
       "ref 100101\nref 100001\nref 100201\nref 100202\nref 100305\nref 100304\nref 100303\n"
       "ref 100302\nref 100301\nref 100001\nref 100001\n"},
      {"a with per pass of a loop of 300 passes, over five and over two",
       StoreGlobal("g", I32(0)) + StoreGlobal("k", I32(0)) + "ltop:\n" + GlobalVar("k") +
           I32(300) + "set.v.v lt\nbf ldone\n" + With(Kind(kFive), AddToG(I32(1))) +
           With(Kind(kTwo), AddToG(I32(10))) + GlobalVar("k") + I32(1) +
           "add.v.v\npop.v.v global.k\nb ltop\nldone:\n" + Show(GlobalVar("g")) + Show(SelfId()),
       "7500\nref 100001\n"},
      {"one instance by its id as a number and as a reference; self and all",
       With(Value(I32(100202)), Show(SelfId()) + Show(OtherId())) +
           With(Value(Id(I32(100101))), Show(SelfId())) +
           With(Kind(-1), Show(SelfId()) + Show(OtherId())) +
           StoreGlobal("g", I32(0)) + With(Kind(-3), AddToG(I32(1))) + Show(GlobalVar("g")),
       "ref 100202\nref 100001\nref 100101\nref 100001\nref 100001\n9\n"},
      {"no target: noone, an id no instance has, an object index with none, undefined",
       With(Kind(-4), Log("ran")) + With(Kind(100999), Log("ran")) + With(Kind(77), Log("ran")) +
           With(Kind(kNone), Log("ran")) +
           With(Value(Undef()), Log("ran")) + With(Value(I32(100999)), Log("ran")) +
           Show(SelfId()),
       "ref 100001\n"},
      {"nested: other is the outer target, and with (other) goes back to it",
       With(Kind(kTwo), With(Kind(kOne), Show(OtherId()) +
                                             With(Kind(-2), Show(SelfId()) + Show(OtherId())))) +
           Show(SelfId()),
       "ref 100201\nref 100201\nref 100101\nref 100202\nref 100202\nref 100101\nref 100001\n"},
      {"a break out of a with over five, then self is the probe's again",
       Kind(kFive) + "pushenv bend\nbbody:\n" + Show(SelfId()) +
           "popenv breakout\nb bout\nbend:\npopenv bbody\nbout:\n" + Show(SelfId()) +
           Show(OtherId()),
       "ref 100305\nref 100001\nref 100001\n"},
      {"a break out of a with over two and over one, in a loop of three passes",
       StoreGlobal("k", I32(0)) + "btop:\n" + GlobalVar("k") + I32(3) + "set.v.v lt\nbf bdone\n" +
           Kind(kTwo) + "pushenv cend\ncbody:\n" + Show(SelfId()) +
           "popenv breakout\nb cout\ncend:\npopenv cbody\ncout:\n" + Kind(kOne) +
           "pushenv dend\ndbody:\n" + Show(OtherId()) +
           "popenv breakout\nb dout\ndend:\npopenv dbody\ndout:\n" + GlobalVar("k") + I32(1) +
           "add.v.v\npop.v.v global.k\nb btop\nbdone:\n" + Show(SelfId()) + Show(OtherId()),
       "ref 100201\nref 100001\nref 100201\nref 100001\nref 100201\nref 100001\n"
       "ref 100001\nref 100001\n"},
      {"a return from inside a with: the caller's self stays",
       Show(Call("kxl_Script_exitin")) + Show(SelfId()), "ref 100305\nref 100001\n"},
      {"an error two withs deep names the script and self comes back",
       CaughtWhere(Show(Call("kxl_Script_failin"))) + Show(SelfId()),
       "unable to convert string \"x\" to float\nkxl_Script_failin\n-1\nref 100001\n"},
  };
  ExpectStepCases(cases, {{"kxl_Script_exitin", kExitIn, false, 0},
                          {"kxl_Script_failin", kFailIn, false, 0}});
}

// with (target) body over the value form of pushenv (a struct on top, no kind).
std::string WithStruct(const std::string& target, const std::string& body) {
  static int next = 0;
  const std::string n = std::to_string(next++);
  return target + "pushenv send" + n + " struct\nsbody" + n + ":\n" + body + "send" + n +
         ":\npopenv sbody" + n + "\n";
}
// A local of the event's code: pushed by push.l and by push.v, and stored.
std::string Local(const std::string& name) { return "pushlocal.v local." + name + "\n"; }
std::string LocalV(const std::string& name) { return "push.v local." + name + "\n"; }
std::string StoreLocal(const std::string& name, const std::string& expr) {
  return expr + "pop.v.v local." + name + "\n";
}

// withargument(t): with (t) logs self's id; then logs self's.
const std::string kWithArgument =
    "push.v argument.argument0\npush.i -9\npushenv aend\nabody:\n" +
    Show("push.v self.id\n") + "aend:\npopenv abody\n" + Show("push.v self.id\n") +
    "push.i 0\nconv.i.v\nret.v\n";

// The target a with reads where it lies (a local, an argument) of every kind: the body's self
// and other, the skipped bodies, the value left where it was, the target changed inside the
// body, and the errors its push or the entry raise.
TEST(WithStepsE2E, TargetsReadWhereTheyLie) {
  const std::string total = Var("total") + I32(1) + "add.v.v\npop.v.v self.total\n";
  const std::vector<Case> cases = {
      {"an id in a local as a real, an int32 and a reference, by push.l and push.v",
       StoreLocal("o", Real("100202.75")) +
           With(Value(Local("o")), Show(SelfId()) + Show(OtherId())) +
           StoreLocal("o", I32(100101)) + With(Value(LocalV("o")), Show(SelfId())) +
           StoreLocal("o", Id(I32(100201))) + With(Value(Local("o")), Show(SelfId())) +
           With(Kind(kOne), With(Value(Local("o")), Show(OtherId()))) + Show(SelfId()) +
           Show(OtherId()),
       "ref 100202\nref 100001\nref 100101\nref 100201\nref 100101\nref 100001\nref 100001\n"},
      {"an object index, self, other, all and noone by number in a local",
       StoreLocal("o", I32(kTwo)) + With(Value(Local("o")), Show(SelfId())) +
           StoreLocal("o", I32(-1)) + With(Value(Local("o")), Show(SelfId())) +
           StoreLocal("o", I32(kOne)) +
           With(Value(Local("o")), StoreLocal("q", I32(-2)) +
                                       With(Value(Local("q")), Show(SelfId()))) +
           StoreGlobal("g", I32(0)) + StoreLocal("o", I32(-3)) +
           With(Value(Local("o")), AddToG(I32(1))) + Show(GlobalVar("g")) +
           StoreLocal("o", I32(-4)) + With(Value(Local("o")), Log("ran")),
       "ref 100201\nref 100202\nref 100001\nref 100001\n9\n"},
      {"nothing: undefined, an id no instance has, a real below the first id",
       StoreLocal("o", Undef()) + With(Value(Local("o")), Log("ran")) +
           StoreLocal("o", I32(100999)) + With(Value(Local("o")), Log("ran")) +
           StoreLocal("o", Real("99999.5")) + With(Value(Local("o")), Log("ran")) +
           Show(SelfId()),
       "ref 100001\n"},
      {"a struct in a local, by kind and by the value form: the local keeps it",
       StoreLocal("p", NewStruct()) + I32(5) + Local("p") + "pop.v.v stacktop.total\n" +
           With(Value(Local("p")), total) + WithStruct(Local("p"), total) +
           WithStruct(LocalV("p"), total) + Show(Member(Local("p"), "total")) + Show(SelfId()),
       "8\nref 100001\n"},
      {"the target changed inside the body: the body keeps its self, the next with takes it",
       StoreLocal("o", I32(100101)) +
           With(Value(Local("o")), StoreLocal("o", I32(100202)) + Show(SelfId())) +
           With(Value(Local("o")), Show(SelfId())) + StoreLocal("p", NewStruct()) +
           With(Value(Local("p")), StoreLocal("p", Undef()) + StoreLocal("o", I32(3)) +
                                       I32(3) + "pop.v.v self.total\n" + Show(Var("total"))) +
           Show(Local("p")) + Show(SelfId()),
       "ref 100101\nref 100202\n3\nundefined\nref 100001\n"},
      {"one with in a loop, its local an id, an object index, a reference, self, noone, a real",
       StoreLocal("q", Array({I32(100101), I32(kTwo), Id(I32(100202)), I32(-1), I32(-4),
                              Real("100101.5"), I32(kOne)})) +
           StoreLocal("s", I32(0)) + "ttop:\n" + Local("s") + I32(7) + "set.v.v lt\nbf tdone\n" +
           StoreLocal("o", Local("s") + "conv.v.i\npush.v local.q[]\n") +
           With(Value(Local("o")), Show(SelfId())) + Local("s") + I32(1) +
           "add.v.v\npop.v.v local.s\nb ttop\ntdone:\n" + Show(SelfId()),
       "ref 100101\nref 100201\nref 100202\nref 100202\nref 100001\nref 100101\nref 100101\n"
       "ref 100001\n"},
      {"an argument as the target: an id, then undefined",
       Drop(Call("kxl_Script_withargument", {I32(100202)})) +
           Drop(Call("kxl_Script_withargument", {Undef()})),
       "ref 100202\nref 100001\nref 100001\n"},
      {"errors: a string in a local, a local never set, global as the kind",
       StoreLocal("s", Str("x")) + CaughtWhere(With(Value(Local("s")), Log("ran"))) +
           CaughtWhere(With(Value(Local("never")), Log("ran"))) +
           CaughtWhere(With(Kind(-5), Log("ran"))) + Show(SelfId()),
       "invalid with reference\ngml_Object_obj_probe_Step_0\n-1\n"
       "local variable <local>(4) not set before reading it.\ngml_Object_obj_probe_Step_0\n-1\n"
       "Cannot use global in with statement\ngml_Object_obj_probe_Step_0\n-1\nref 100001\n"},
  };
  ExpectStepCases(cases, {{"kxl_Script_withargument", kWithArgument, false, 1}});
}

// failother(): with (obj_one) with (other) "x" + 1: an error in a body over other.
const std::string kFailOther =
    "push.i 1\npushenv oend\nobody:\npushint.e -2\npushenv pend\npbody:\n"
    "push.i 1\nconv.i.v\npush.s \"x\"\nconv.s.v\nadd.v.v\npopz.v\n"
    "pend:\npopenv pbody\noend:\npopenv obody\npush.i 0\nconv.i.v\nret.v\n";

// Entries run many times by the steps of a loop: the value form over structs in locals (the
// first local, slot 0, holding the other struct), with (self) and with (other) by kind.
TEST(WithStepsE2E, EntriesInLoops) {
  const auto add = [](int32_t n) { return Var("total") + I32(n) + "add.v.v\npop.v.v self.total\n"; };
  const auto loop = [](const std::string& name, int32_t passes, const std::string& body) {
    return StoreLocal(name, I32(0)) + name + "top:\n" + Local(name) + I32(passes) +
           "set.v.v lt\nbf " + name + "done\n" + body + Local(name) + I32(1) +
           "add.v.v\npop.v.v local." + name + "\nb " + name + "top\n" + name + "done:\n";
  };
  const std::string ids = Show(SelfId()) + Show(OtherId());
  const std::vector<Case> cases = {
      {"the value form over b, then a, three passes: each struct takes its own sums",
       StoreLocal("a", NewStruct()) + StoreLocal("b", NewStruct()) + I32(0) + Local("a") +
           "pop.v.v stacktop.total\n" + I32(0) + Local("b") + "pop.v.v stacktop.total\n" +
           loop("k", 3, WithStruct(Local("b"), add(1)) + WithStruct(Local("a"), add(10))) +
           Show(Member(Local("a"), "total")) + Show(Member(Local("b"), "total")) + ids,
       "30\n3\nref 100001\nref 100001\n"},
      {"with (other) and with (self) inside a with over two, two passes each",
       With(Kind(kTwo), loop("m", 2, With(Kind(-2), ids) + With(Kind(-1), ids) + ids)) + ids,
       "ref 100001\nref 100201\nref 100201\nref 100201\nref 100201\nref 100001\n"
       "ref 100001\nref 100201\nref 100201\nref 100201\nref 100201\nref 100001\n"
       "ref 100001\nref 100202\nref 100202\nref 100202\nref 100202\nref 100001\n"
       "ref 100001\nref 100202\nref 100202\nref 100202\nref 100202\nref 100001\n"
       "ref 100001\nref 100001\n"},
      {"bodies that open with a jump, over an id in a local and over other",
       StoreLocal("o", I32(100101)) +
           With(Value(Local("o")), "b j1\nj0:\n" + Show(OtherId()) + "b j2\nj1:\n" +
                                       Show(SelfId()) + "b j0\nj2:\n") +
           With(Kind(-2), "b j3\nj3:\n" + Show(SelfId())) + ids,
       "ref 100101\nref 100001\nref 100001\nref 100001\nref 100001\n"},
      {"an error inside with (other) names the script and self comes back",
       CaughtWhere(Show(Call("kxl_Script_failother"))) + ids,
       "unable to convert string \"x\" to float\nkxl_Script_failother\n-1\nref 100001\n"
       "ref 100001\n"},
  };
  ExpectStepCases(cases, {{"kxl_Script_failother", kFailOther, false, 0}});
}

// ---- with over an object's instances ----

// Item types of every count a with keeps apart: one, three, the eight the value stack keeps,
// nine (a heap array), none; a parent with one instance and a child type with two, and a
// parent with none whose child has three.
const std::vector<ItemType> kCountTypes = {
    {"obj_single", 1, 100500}, {"obj_three", 3, 100600}, {"obj_eight", 8, 100700},
    {"obj_nine", 9, 100800},   {"obj_empty", 0, 100900}, {"obj_base", 1, 101000},
    {"obj_kid", 2, 101100, 6}, {"obj_bare", 0, 101200},  {"obj_bare_kid", 3, 101300, 8}};
constexpr int32_t kSingle = 1, kThree = 2, kEight = 3, kNine = 4, kEmpty = 5, kBase = 6,
                  kBare = 8;

// The ids base + from, base + from - 1, ..., base + to as logged, one a line.
std::string IdsDown(int32_t base, int32_t from, int32_t to) {
  std::string lines;
  for (int32_t n = from; n >= to; --n) lines += "ref " + std::to_string(base + n) + "\n";
  return lines;
}

// exitat8(): with (obj_eight) return self.id, the other seven waiting on the stack.
const std::string kExitAt8 =
    "push.i 3\npushenv xend\nxbody:\npush.v self.id\nret.v\nxend:\npopenv xbody\n"
    "push.i 0\nconv.i.v\nret.v\n";
// failin3(): with (obj_three) with (obj_eight) with (other) "x" + 1: an error three withs
// deep, with targets of both outer withs waiting on the stack.
const std::string kFailIn3 =
    "push.i 2\npushenv fend\nfbody:\npush.i 3\npushenv gend\ngbody:\npushint.e -2\npushenv hend\nhbody:\n"
    "push.i 1\nconv.i.v\npush.s \"x\"\nconv.s.v\nadd.v.v\npopz.v\n"
    "hend:\npopenv hbody\ngend:\npopenv gbody\nfend:\npopenv fbody\npush.i 0\nconv.i.v\nret.v\n";

// with over an object index in the probe's step event: each of the object's instances (its
// children's among them) is self once, in the order the walk keeps, and self and other come
// back however the body is left, whether the targets wait on the stack or in an array.
TEST(WithStepsE2E, ObjectInstancesOfEveryCount) {
  const auto passes = [](const std::string& name, int32_t count, const std::string& body) {
    return StoreLocal(name, I32(0)) + name + "top:\n" + Local(name) + I32(count) +
           "set.v.v lt\nbf " + name + "done\n" + body + Local(name) + I32(1) +
           "add.v.v\npop.v.v local." + name + "\nb " + name + "top\n" + name + "done:\n";
  };
  // with (kind) { g += by; if (g == at) break }: the break leaves the targets still waiting.
  const auto withBreak = [](int32_t kind, int32_t at, const std::string& tag) {
    return Kind(kind) + "pushenv " + tag + "end\n" + tag + "body:\n" + Show(SelfId()) +
           AddToG(I32(1)) + GlobalVar("g") + I32(at) + "set.v.v eq\nbf " + tag +
           "stay\npopenv breakout\nb " + tag + "out\n" + tag + "stay:\n" + tag + "end:\npopenv " +
           tag + "body\n" + tag + "out:\n";
  };
  const std::string ids = Show(SelfId()) + Show(OtherId());
  const std::vector<Case> cases = {
      {"none, one, three, eight and nine instances: three and more run last first",
       With(Kind(kEmpty), Log("ran")) + With(Kind(kSingle), ids) + With(Kind(kThree), ids) +
           With(Kind(kEight), Show(SelfId())) + With(Kind(kNine), Show(SelfId())) + ids,
       "ref 100501\nref 100001\nref 100603\nref 100001\nref 100602\nref 100001\n"
       "ref 100601\nref 100001\n" + IdsDown(100700, 8, 1) + IdsDown(100800, 9, 1) +
           "ref 100001\nref 100001\n"},
      {"a parent's children are its targets too, with or without an instance of its own",
       With(Kind(kBase), Show(SelfId())) + With(Kind(kBare), Show(SelfId())) + ids,
       "ref 101102\nref 101101\nref 101001\n" + IdsDown(101300, 3, 1) +
           "ref 100001\nref 100001\n"},
      {"a loop of 40 passes over none, one, three, eight and nine: each target once a pass",
       StoreGlobal("g", I32(0)) +
           passes("k", 40, With(Kind(kEmpty), AddToG(I32(100000))) +
                               With(Kind(kSingle), AddToG(I32(1))) +
                               With(Kind(kThree), AddToG(I32(10))) +
                               With(Kind(kEight), AddToG(I32(100))) +
                               With(Kind(kNine), AddToG(I32(1000)))) +
           Show(GlobalVar("g")) + ids,
       "393240\nref 100001\nref 100001\n"},
      {"nested: the outer target is other, and with (other) goes back to it",
       With(Kind(kThree), With(Kind(kSingle), Show(OtherId())) +
                              With(Kind(kSingle), With(Kind(-2), Show(SelfId())))) +
           ids,
       "ref 100603\nref 100603\nref 100602\nref 100602\nref 100601\nref 100601\n"
       "ref 100001\nref 100001\n"},
      {"bodies that open with a jump, over one and over three",
       With(Kind(kSingle), "b o1\no0:\n" + Show(OtherId()) + "b o2\no1:\n" + Show(SelfId()) +
                               "b o0\no2:\n") +
           With(Kind(kThree), "b o3\no3:\n" + Show(SelfId())) + ids,
       "ref 100501\nref 100001\nref 100603\nref 100602\nref 100601\nref 100001\n"
       "ref 100001\n"},
      {"breaks out of eight, nine and three, in a loop of two passes",
       StoreGlobal("g", I32(0)) +
           passes("b", 2, withBreak(kEight, 2, "e") + StoreGlobal("g", I32(0)) +
                              withBreak(kNine, 1, "n") + StoreGlobal("g", I32(0)) +
                              withBreak(kThree, 3, "t") + StoreGlobal("g", I32(0))) +
           ids,
       "ref 100708\nref 100707\nref 100809\nref 100603\nref 100602\nref 100601\n"
       "ref 100708\nref 100707\nref 100809\nref 100603\nref 100602\nref 100601\n"
       "ref 100001\nref 100001\n"},
      {"a return from inside a with over eight: the caller's self stays",
       Show(Call("kxl_Script_exitat8")) + Show(Call("kxl_Script_exitat8")) + ids,
       "ref 100708\nref 100708\nref 100001\nref 100001\n"},
      {"an error three withs deep names the script and its line; self comes back",
       CaughtWhere(Show(Call("kxl_Script_failin3"))) +
           Show(Member(Var("err"), "stacktrace")) + ids,
       "unable to convert string \"x\" to float\nkxl_Script_failin3\n-1\n"
       "[ \"kxl_Script_failin3 (line -1)\",\"gml_Object_obj_probe_Step_0\" ]\n"
       "ref 100001\nref 100001\n"},
  };
  ExpectStepCases(cases,
                  {{"kxl_Script_exitat8", kExitAt8, false, 0},
                   {"kxl_Script_failin3", kFailIn3, false, 0}},
                  kCountTypes);
}

}  // namespace

}  // namespace with_steps_test
