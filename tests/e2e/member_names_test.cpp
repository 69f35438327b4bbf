// Struct members named like built-in variables (x, y, id, depth, speed, image_index, alarm,
// score) and ordinary names, end to end: a member made by compiled code, a struct literal, a
// constructor, json_parse, variable_struct_set or a store inside with is one member, found by
// its name by every read: compiled code straight and in a loop, an update in a loop,
// variable_struct_get and _exists, the names count, json_stringify, string(), a read inside with
// and variable_struct_remove. An instance's built-in variables stay its own.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace member_names_test {

namespace {

using namespace e2e;

const std::vector<std::string> kNames = {"x",     "y",           "id",    "depth", "speed",
                                         "image_index", "alarm", "score", "foo",   "px"};

// The ways a game makes a struct whose member 'name' holds 1, stored into self.s.
enum class Make { kCompiled, kLiteral, kNew, kJson, kSetter, kWith };
const std::vector<std::pair<Make, const char*>> kMakes = {
    {Make::kCompiled, "compiled store"}, {Make::kLiteral, "struct literal"},
    {Make::kNew, "constructor"},         {Make::kJson, "json_parse"},
    {Make::kSetter, "variable_struct_set"}, {Make::kWith, "store inside with"},
};

std::string Quoted(const std::string& name) { return "push.s \"" + name + "\"\nconv.s.v\n"; }

// Scripts per name: the constructor, a loop read and a loop update; their ids follow the order.
std::string Constructor(const std::string& n) { return "kxl_Script_make_" + n; }
std::string Reader(const std::string& n) { return "kxl_Script_read_" + n; }
std::string Bumper(const std::string& n) { return "kxl_Script_bump_" + n; }

std::vector<ScriptDef> Scripts() {
  std::vector<ScriptDef> scripts;
  for (const std::string& n : kNames) {
    scripts.push_back({Constructor(n), ArgumentPush(0) + "pop.v.v self." + n + "\nexit.i\n", true, 1});
    // read(s): three passes of t += s.<n>; returns t.
    scripts.push_back({Reader(n),
                       ThreePasses(ArgumentPush(0) + "pop.v.v local.p\npush.d 0\npop.v.d local.t\n",
                                   "pushlocal.v local.t\npushlocal.v local.p\npush.v stacktop." +
                                       n + "\nadd.v.v\npop.v.v local.t\n",
                                   "pushlocal.v local.t\n"),
                       false, 1});
    // bump(s): three passes of s.<n> += 1; returns s.<n>.
    scripts.push_back({Bumper(n),
                       ThreePasses(ArgumentPush(0) + "pop.v.v local.p\n",
                                   "pushlocal.v local.p\npush.v stacktop." + n +
                                       "\npushint.e 1\nadd.i.v\npushlocal.v local.p\npop.v.v "
                                       "stacktop." + n + "\n",
                                   "pushlocal.v local.p\npush.v stacktop." + n + "\n"),
                       false, 1});
  }
  return scripts;
}

int32_t ConstructorId(size_t nameIndex) {
  return kScriptBase + 1 + static_cast<int32_t>(nameIndex) * 3;
}

std::string Made(Make how, size_t nameIndex) {
  const std::string& n = kNames[nameIndex];
  switch (how) {
    case Make::kCompiled:
      return Store("s", NewStruct()) + Real("1") + Var("s") + "pop.v.v stacktop." + n + "\n";
    case Make::kLiteral:
      return Store("s", Call("@@NewObject@@", {Quoted(n), Real("1")}));
    case Make::kNew:
      return Store("s", Call("@@NewKXLObject@@", {I32(ConstructorId(nameIndex)), Real("1")}));
    case Make::kJson:
      return Store("s", Call("json_parse", {Quoted("{\\\"" + n + "\\\": 1}")}));
    case Make::kSetter:
      return Store("s", NewStruct()) +
             Drop(Call("variable_struct_set", {Var("s"), Quoted(n), Real("1")}));
    case Make::kWith: {
      static int next = 0;
      const std::string end = "wend" + std::to_string(next++);
      return Store("s", NewStruct()) + Var("s") + "push.i -9\npushenv " + end + "\n" + end + "body:\n" +
             Real("1") + "pop.v.v self." + n + "\n" + end + ":\npopenv " + end + "body\n";
    }
  }
  return "";
}

// Inside with over self.s: the member read as self's.
std::string ReadInsideWith(const std::string& n) {
  static int next = 0;
  const std::string end = "rend" + std::to_string(next++);
  return Var("s") + "push.i -9\npushenv " + end + "\n" + end + "body:\n" + Show("push.v self." + n + "\n") +
         end + ":\npopenv " + end + "body\n";
}

// Every read of the member, then an update in a loop (1 becomes 4), the reads that see it, a
// compiled store that must overwrite the same member, and its removal.
std::string Reads(const std::string& n) {
  const std::string member = Member(Var("s"), n);
  return Show(member) + Show(Call(Reader(n), {Var("s")})) +
         Show(Call("variable_struct_get", {Var("s"), Quoted(n)})) +
         Show(Call("variable_struct_exists", {Var("s"), Quoted(n)})) + ReadInsideWith(n) +
         Show(Call(Bumper(n), {Var("s")})) + Show(member) +
         Show(Call("variable_struct_get", {Var("s"), Quoted(n)})) +
         Show(Call("json_stringify", {Var("s")})) + Real("9") + Var("s") + "pop.v.v stacktop." +
         n + "\n" + Show(Call("variable_struct_names_count", {Var("s")})) +
         Show(Call("string", {Var("s")})) +
         Show(Call("variable_struct_get", {Var("s"), Quoted(n)})) +
         Drop(Call("variable_struct_remove", {Var("s"), Quoted(n)})) +
         Show(Call("variable_struct_exists", {Var("s"), Quoted(n)})) +
         Show(Call("variable_struct_names_count", {Var("s")}));
}

std::string ReadsExpected(const std::string& n) {
  return "1\n3\n1\n1\n1\n4\n4\n4\n{ \"" + n + "\": 4.0 }\n1\n{ " + n + " : 9 }\n9\n0\n0\n";
}

TEST(MemberNamesE2E, EveryWayOfMakingAMemberMeetsEveryWayOfReadingIt) {
  std::vector<Case> cases;
  std::vector<std::string> titles;
  titles.reserve(kNames.size() * kMakes.size());
  for (size_t i = 0; i < kNames.size(); ++i) {
    for (const auto& [how, what] : kMakes) {
      titles.push_back(kNames[i] + ", " + what);
      cases.push_back({titles.back().c_str(), Made(how, i) + Reads(kNames[i]),
                       ReadsExpected(kNames[i])});
    }
  }
  ExpectCases("", cases, Scripts());
}

// The probe instance's built-in x and y stay the variables, whatever a struct holds under
// those names; its own members keep their names.
TEST(MemberNamesE2E, InstancesKeepTheirBuiltInVariables) {
  const std::string self = "call.i @@This@@ 0\n";
  ExpectCases(
      Store("s", Call("json_parse", {Quoted("{\\\"x\\\": 1, \\\"y\\\": 2}")})),
      {{"built-in x and y", Show(Var("x")) + Show(Var("y")), "10\n20\n"},
       {"variable_instance_set writes the built-in",
        Drop(Call("variable_instance_set", {self, Quoted("x"), Real("42")})) + Show(Var("x")) +
            Show(Call("variable_instance_get", {self, Quoted("x")})) + Show(Member(Var("s"), "x")),
        "42\n42\n1\n"},
       {"a compiled store of x moves the instance",
        Real("7") + "pop.v.v self.x\n" + Show(Call("variable_instance_get", {self, Quoted("x")})) +
            Show(Call("variable_instance_exists", {self, Quoted("x")})),
        "7\n1\n"},
       {"ordinary instance members by name",
        Drop(Call("variable_instance_set", {self, Quoted("foo"), Real("5")})) +
            Show("push.v self.foo\n") + Show(Call("variable_instance_get", {self, Quoted("foo")})),
        "5\n5\n"}});
}

}  // namespace

}  // namespace member_names_test
