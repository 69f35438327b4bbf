// json_stringify and json_parse end to end: games build nested arrays and structs, write them as
// JSON, read the text back and log both, judged by the whole output log of the real runner;
// tables of reader cases run in one game each, errors caught in the game and their messages
// logged.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace {

using e2e::Builtin;
using e2e::Call;
using e2e::Case;
using e2e::Caught;
using e2e::ExpectCases;
using e2e::I32;
using e2e::Real;
using e2e::Show;
using e2e::Store;
using e2e::Var;

std::string I64(int64_t v) { return "push.l " + std::to_string(v) + "\nconv.l.v\n"; }
std::string Array(const std::vector<std::string>& items) { return Call("@@NewKXLArray@@", items); }
std::string Stringify(const std::string& expr) { return Call("json_stringify", {expr}); }
std::string Parse(const std::string& expr) { return Call("json_parse", {expr}); }
// A string constant holding 'text' exactly (quotes, backslashes and control bytes escaped for
// the assembler).
std::string Text(const std::string& text) {
  std::string quoted;
  for (char c : text) {
    switch (c) {
      case '"': quoted += "\\\""; break;
      case '\\': quoted += "\\\\"; break;
      case '\n': quoted += "\\n"; break;
      case '\t': quoted += "\\t"; break;
      case '\r': quoted += "\\r"; break;
      default: quoted += c;
    }
  }
  return "push.s \"" + quoted + "\"\nconv.s.v\n";
}
std::string SetMember(const std::string& var, const std::string& name, const std::string& expr) {
  return e2e::Drop(Call("variable_struct_set", {Var(var), Text(name), expr}));
}

TEST(JsonE2E, StringifyFollowsTheTextStyle) {
  ExpectCases("", {
      {"reals", Show(Stringify(Real("3"))) + Show(Stringify(Real("0.1"))) +
                    Show(Stringify(Real("-2.5"))) + Show(Stringify(Real("1e22"))),
       "3.0\n0.10000000000000000555111512312578\n-2.5\n10000000000000000000000.0\n"},
      {"non-finite reals are quoted", Show(Stringify(Builtin("infinity"))) +
                                          Show(Stringify(Builtin("NaN"))),
       "\"infinity\"\n\"nan\"\n"},
      {"int64 by range", Show(Stringify(I64(5))) + Show(Stringify(I64(1099511627776))) +
                             Show(Stringify(I64(9007199254740993))) +
                             Show(Stringify(I64(2147483647))),
       "5\n1099511627776.0\n\"@i64@20000000000001$i64$\"\n2147483647.0\n"},
      {"bool, undefined, null pointer",
       Show(Stringify(e2e::Bool(true))) + Show(Stringify(Builtin("undefined"))) +
           Show(Stringify(Builtin("pointer_null"))),
       "true\nnull\nnull\n"},
      {"string escapes: tab and solidus, quote, backslash, newline, UTF-8",
       Show(Stringify(Text("\t/"))) + Show(Stringify(Text("a\"b\\c\nd"))) +
           Show(Stringify(Text("caf\xc3\xa9"))),
       "\"\\t\\/\"\n\"a\\\"b\\\\c\\nd\"\n\"caf\xc3\xa9\"\n"},
      {"arrays", Show(Stringify(Array({}))) +
                     Show(Stringify(Array({Real("1"), Text("x"), Array({e2e::Bool(false)})}))),
       "[ ]\n[ 1.0, \"x\", [ false ] ]\n"},
      {"an array holding itself writes null inside",
       Store("loop", Array({Real("1")})) + e2e::Drop(Call("array_push", {Var("loop"), Var("loop")})) +
           Show(Stringify(Var("loop"))),
       "[ 1.0, null ]\n"},
      {"structs leave out methods",
       Store("s", e2e::NewStruct()) + SetMember("s", "x", Real("1")) +
           SetMember("s", "m", Call("method", {Builtin("undefined"), I32(e2e::kStructScript)})) +
           Show(Stringify(Var("s"))) + Show(Stringify(e2e::NewStruct())),
       "{ \"x\": 1.0 }\n{ }\n"},
      {"no argument", Caught(e2e::Drop(Call("json_stringify"))),
       "json_stringify expects a parameter\n"},
  });
}

TEST(JsonE2E, NestedValuesGoOutAndComeBack) {
  // { "list": [ 1, "two", { "deep": [ [ ], [ 3.5 ] ] } ] } built in the game, written, read
  // back and written again: the two texts agree and the read value has the right parts.
  const std::string setup =
      Store("inner", e2e::NewStruct()) +
      SetMember("inner", "deep", Array({Array({}), Array({Real("3.5")})})) +
      Store("outer", e2e::NewStruct()) +
      SetMember("outer", "list", Array({Real("1"), Text("two"), Var("inner")})) +
      Store("text", Stringify(Var("outer"))) + Store("back", Parse(Var("text")));
  const std::string text = "{ \"list\": [ 1.0, \"two\", { \"deep\": [ [ ], [ 3.5 ] ] } ] }";
  ExpectCases(setup, {
      {"written", Show(Var("text")), text + "\n"},
      {"read back and written again", Show(Stringify(Var("back"))), text + "\n"},
      {"the read value is an anonymous struct",
       Show(Call("instanceof", {Var("back")})) + Show(Call("typeof", {Var("back")})),
       "struct\nstruct\n"},
      {"its parts", Store("list", e2e::Member(Var("back"), "list")) +
                        Show(Call("array_length", {Var("list")})) +
                        Show(Call("typeof", {Call("array_get", {Var("list"), I32(0)})})) +
                        Show(Call("array_get", {Var("list"), I32(1)})),
       "3\nnumber\ntwo\n"},
      {"an int64 comes back as int64",
       Store("big", Parse(Stringify(I64(9007199254740993)))) + Show(Call("typeof", {Var("big")})) +
           Show(e2e::Drop(Real("0")) + Call("string", {Var("big")})),
       "int64\n9007199254740993\n"},
      {"null reads as a null pointer inside a container",
       Show(Call("typeof", {Call("array_get", {Parse(Text("[null]")), I32(0)})})),
       "ptr\n"},
  });
}

struct ReadRow {
  const char* text;
  const char* logged;  // json_stringify of the value read, or the error message
};

// Logs json_stringify(json_parse(text)) for every row inside a try.
void ExpectReads(const std::vector<ReadRow>& rows) {
  static const char* const kRowNames[] = {"row 1", "row 2", "row 3", "row 4", "row 5",
                                           "row 6", "row 7", "row 8", "row 9", "row 10",
                                           "row 11", "row 12", "row 13", "row 14", "row 15",
                                           "row 16"};
  ASSERT_LE(rows.size(), std::size(kRowNames));
  std::vector<Case> cases;
  for (const ReadRow& row : rows) {
    cases.push_back({kRowNames[cases.size()], Caught(Show(Stringify(Parse(Text(row.text))))),
                     std::string(row.logged) + "\n" +
                         (std::string(row.logged) == "JSON parse error" ? "" : "no error\n")});
  }
  ExpectCases("", cases);
}

TEST(JsonE2E, ParseAcceptsWhatJsonAllows) {
  ExpectReads({
      {"[1,2,3]", "[ 1.0, 2.0, 3.0 ]"},
      {"{\"x\":1}", "{ \"x\": 1.0 }"},
      {" [ true , false , null ] ", "[ 1.0, 0.0, null ]"},
      {"\"text\"", "\"text\""},
      {"42", "42.0"},
      {"[1e2, -0.5, 1E-2]", "[ 100.0, -0.5, 0.010000000000000000208166817117217 ]"},
      {"[\"\\u0041\\u00e9\\ud834\\udd1e\"]", "[ \"A\xc3\xa9\xf0\x9d\x84\x9e\" ]"},
      {"[\"a\\/b\\\\c\\\"d\\n\"]", "[ \"a\\/b\\\\c\\\"d\\n\" ]"},
      {"{\"a\":[{\"b\":[]}]}", "{ \"a\": [ { \"b\": [ ] } ] }"},
      {"[100000000000000000000000]", "[ 99999999999999991611392.0 ]"},
  });
}

TEST(JsonE2E, ParseRefusesWhatJsonForbids) {
  ExpectReads({
      {"null", "JSON parse error"},
      {"", "JSON parse error"},
      {"[1,]", "JSON parse error"},
      {"{\"a\":1,}", "JSON parse error"},
      {"[01]", "JSON parse error"},
      {"[1.]", "JSON parse error"},
      {"[NaN]", "JSON parse error"},
      {"[Infinity]", "JSON parse error"},
      {"['a']", "JSON parse error"},
      {"{a:1}", "JSON parse error"},
      {"[1] x", "JSON parse error"},
      {"[\"a\tb\"]", "JSON parse error"},
      {"/*c*/[1]", "JSON parse error"},
      {"\xef\xbb\xbf{}", "JSON parse error"},  // the reader skips no byte-order mark
      {"[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[[", "JSON parse error"},
  });
  ExpectCases("", {
      {"a non-string argument", Caught(e2e::Drop(Parse(Real("5")))),
       "json_parse : expects a string argument\n"},
  });
}

}  // namespace
