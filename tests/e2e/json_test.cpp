// json_stringify, json_parse, json_encode and json_decode end to end: games build nested arrays,
// structs, maps and lists, write them as JSON, read the text back and log both, judged by the
// whole output log of the real runner; tables of reader cases run in one game each, errors caught
// in the game and their messages logged. The games that build maps and lists themselves need the
// ds_* built-ins and are skipped while the runner has none.
#include <gtest/gtest.h>

#include <iterator>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"

namespace json_test {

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

// Builds the code that pushes a 64-bit literal and converts it to a variant. Each expression
// helper here returns code that leaves exactly one variant on the stack, which is why their
// results can be nested as arguments of Call or joined in front of a compare.
std::string I64(int64_t v) { return "push.l " + std::to_string(v) + "\nconv.l.v\n"; }
// The items become the elements in order. No items gives an empty array, which json_stringify
// writes as "[ ]" with a single space.
std::string Array(const std::vector<std::string>& items) { return Call("@@NewKXLArray@@", items); }
// Takes code for an expression, not a value: the JSON text is made when the game runs and is left
// on the stack for Show, Store or another call.
std::string Stringify(const std::string& expr) { return Call("json_stringify", {expr}); }
// Text that is not valid JSON raises a script error instead of returning a value, so the cases
// that expect a refusal put this inside Caught.
std::string Parse(const std::string& expr) { return Call("json_parse", {expr}); }
// A string constant holding 'text' exactly (quotes, backslashes and control bytes escaped for
// the assembler).
std::string Text(const std::string& text) {
  std::string quoted;
  // Works byte by byte, so the bytes of a UTF-8 sequence match no case and go through the default
  // unchanged. For example a"b becomes a\"b in the assembler source, and the game's string is a"b
  // again.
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
  // The literal is pushed as a string and then converted to a variant, so it can stand wherever
  // the helpers expect one variant.
  return "push.s \"" + quoted + "\"\nconv.s.v\n";
}
// 'var' is the name of a game variable that already holds a struct, while 'expr' is code. The
// member is set by a text name through the built-in, so a name such as "x" reaches the struct and
// not the instance's own x. Drop discards the call's result and keeps the stack level.
std::string SetMember(const std::string& var, const std::string& name, const std::string& expr) {
  return e2e::Drop(Call("variable_struct_set", {Var(var), Text(name), expr}));
}

// Fixes the exact text form. A whole real gains ".0", and other reals carry up to 32 significant
// digits with trailing zeros dropped: 0.1 shows the digits of its nearest double, while -2.5 stays
// short. Brackets and braces have a space inside them, and the solidus is escaped. An array that
// contains itself must end in null rather than recurse without end.
TEST(JsonE2E, StringifyFollowsTheTextStyle) {
  // The int64 row has three forms. 5 is written as a plain integer; 2147483647 and 2^40 are
  // written like reals, with ".0"; 2^53 + 1, which a double cannot hold, becomes a quoted text
  // with the value in hexadecimal, 20000000000001.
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

// The setup runs ahead of the cases and leaves its variables for them: "inner" is filled before
// "outer" takes it in, and "back" is parsed from the stored "text". The data has no bool on
// purpose of the comparison: true would read back as the real 1, and the second text would then
// differ from the first.
TEST(JsonE2E, NestedValuesGoOutAndComeBack) {
  // { "list": [ 1, "two", { "deep": [ [ ], [ 3.5 ] ] } ] } built in the game, written, read
  // back and written again: the two texts agree and the read value has the right parts.
  const std::string setup =
      Store("inner", e2e::NewStruct()) +
      SetMember("inner", "deep", Array({Array({}), Array({Real("3.5")})})) +
      Store("outer", e2e::NewStruct()) +
      SetMember("outer", "list", Array({Real("1"), Text("two"), Var("inner")})) +
      Store("text", Stringify(Var("outer"))) + Store("back", Parse(Var("text")));
  // Whole numbers appear with ".0" even though they were given as 1, and the empty array keeps its
  // one space. Each struct has a single member, so this text does not depend on member order.
  const std::string text = "{ \"list\": [ 1.0, \"two\", { \"deep\": [ [ ], [ 3.5 ] ] } ] }";
  // The int64 case uses 2^53 + 1 because a detour through a double would give 9007199254740992:
  // the logged digits prove the value, and typeof proves the type. The null case looks inside an
  // array because json_parse refuses a bare null.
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

// One reader case. 'logged' has two roles: it is the expected line, and the exact text "JSON parse
// error" also marks the row as one that must fail. A value read successfully cannot be mistaken
// for that mark, since json_stringify puts quotes round a string.
struct ReadRow {
  const char* text;
  const char* logged;  // json_stringify of the value read, or the error message
};

// Logs json_stringify(json_parse(text)) for every row inside a try.
void ExpectReads(const std::vector<ReadRow>& rows) {
  // Labels for the failure output, held as literals with static storage so that they outlive the
  // cases built below. A table longer than this list needs more names added here.
  static const char* const kRowNames[] = {"row 1", "row 2", "row 3", "row 4", "row 5",
                                           "row 6", "row 7", "row 8", "row 9", "row 10",
                                           "row 11", "row 12", "row 13", "row 14", "row 15",
                                           "row 16"};
  // Guards the lookup by row number in the loop: with 16 rows the last index used is 15. On
  // failure ASSERT_LE returns from this helper only, so the calling test goes on with its next
  // statement.
  ASSERT_LE(rows.size(), std::size(kRowNames));
  std::vector<Case> cases;
  for (const ReadRow& row : rows) {
    // The name is chosen before the new case is added, so cases.size() is the zero-based row: the
    // first row gets "row 1". Caught logs either the error message or, after a clean run, "no
    // error". So the row "42" expects "42.0" and then "no error", while a refused row expects the
    // message alone.
    cases.push_back({kRowNames[cases.size()], Caught(Show(Stringify(Parse(Text(row.text))))),
                     std::string(row.logged) + "\n" +
                         (std::string(row.logged) == "JSON parse error" ? "" : "no error\n")});
  }
  // All rows go into one game with no shared setup, so a refused text must leave the game able to
  // run the rows after it.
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

// Covers near misses of valid JSON: trailing commas, a leading zero, a point without digits, names
// for non-finite numbers, single quotes, bare keys, comments, text after the value and input that
// ends too early. Null is refused only as the whole text; inside an array it is accepted.
TEST(JsonE2E, ParseRefusesWhatJsonForbids) {
  // In the row with a tab the C++ literal holds a real tab byte. Text escapes it for the assembler
  // alone, so the parser meets a raw control character inside a string, which JSON forbids, and
  // not the permitted escape \t.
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
  // Kept out of ExpectReads because that helper turns each row into a string constant and takes
  // any message other than "JSON parse error" for a successful read. A real argument has its own
  // message.
  ExpectCases("", {
      {"a non-string argument", Caught(e2e::Drop(Parse(Real("5")))),
       "json_parse : expects a string argument\n"},
  });
}


// ---- Maps and lists ----

std::string Encode(const std::string& expr) { return Call("json_encode", {expr}); }
// Leaves the index of the new map, or -1 when the text cannot be decoded; unlike json_parse it
// raises no script error. The game has to destroy the map, so the cases that care about slots
// store the index first.
std::string Decode(const std::string& expr) { return Call("json_decode", {expr}); }
// Here 'map' is code that yields an index, so lookups can be nested; MapAdd and Destroy take the
// name of a variable instead. The key is turned into a string constant, so entries under a real
// key cannot be reached through this helper.
std::string Find(const std::string& map, const std::string& key) {
  return Call("ds_map_find_value", {map, Text(key)});
}
// 'list' is code for an index, as in Find, and 'at' counts from 0.
std::string Item(const std::string& list, int32_t at) { return Call("ds_list_find_value", {list, I32(at)}); }
// Needed beside Same and Show where a value's look does not settle its type: json_decode of 5 logs
// 5.00, and only typeof tells that it is a string.
std::string TypeOf(const std::string& expr) { return Call("typeof", {expr}); }
// 'map' is a variable name, but 'key' and 'value' are code. The key is left as code so that a case
// can use a real key as well as a text one.
std::string MapAdd(const std::string& map, const std::string& key, const std::string& value) {
  return e2e::Drop(Call("ds_map_add", {Var(map), key, value}));
}
// Takes the name of the variable. Containers that the map holds under a map or list mark go with
// it: the cases below check through ds_exists that a nested map and a nested list are gone after
// this call.
std::string Destroy(const std::string& map) { return e2e::Drop(Call("ds_map_destroy", {Var(map)})); }

// Logs "same" when the two expressions compare equal, else "differs".
std::string Same(const std::string& a, const std::string& b) {
  // The code of many calls is pasted into one game, so each needs its own labels; the first call
  // makes same0_no and same0_end. The counter is never reset. C++ may evaluate the operands of a
  // long + chain in another order, which is harmless because only uniqueness matters.
  static int next = 0;
  const std::string label = "same" + std::to_string(next++);
  // The two operands are pushed, the compare replaces them with its result and the branch consumes
  // that, so both paths reach the end label with the stack as it was. Equality here ignores some
  // differences of type: a real 1 read back from JSON counts as the same as true, so cases that
  // care about type also log typeof.
  return a + b + "set.v.v eq\nbf " + label + "_no\n" + e2e::Log("same") + "b " + label + "_end\n" + label +
         "_no:\n" + e2e::Log("differs") + label + "_end:\n";
}

// json_decode and json_encode alone: maps made from text, written back.
TEST(JsonE2E, DecodeWrapsAndEncodeWritesBack) {
  // This is code, not text: the game itself builds 100,000 opening brackets followed by as many
  // closing ones and joins them. The brackets balance, so it is the depth and not the syntax that
  // makes the readers refuse it.
  const std::string deep = Call("string_repeat", {Text("["), I32(100000)}) +
                           Call("string_repeat", {Text("]"), I32(100000)}) + "add.v.v\n";
  // Input that is not an object is stored under the key "default": 5 becomes the text "5.00", and
  // -0.125, halfway between two results, becomes "-0.12". Members are written in the map's bucket
  // order, so "b" may come before "a" although it was read later. These cases do not destroy their
  // maps, so only the first can rely on particular indices.
  ExpectCases("", {
      // First, so the slots are the first two: the nested map completes first.
      {"an object member gives two maps, the nested one in the lower slot",
       Show(Decode(Text("{\"o\":{}}"))) + Show(Encode(I32(0))) + Show(Encode(I32(1))),
       "1\n{ }\n{ \"o\": { } }\n"},
      {"an object", Show(Encode(Decode(Text(" {\"a\":1,\"b\":\"x\"} ")))), "{ \"b\": \"x\", \"a\": 1.0 }\n"},
      {"a list under default", Show(Encode(Decode(Text("[1,2]")))), "{ \"default\": [ 1.0, 2.0 ] }\n"},
      {"a plain text under default", Show(Encode(Decode(Text("hello")))), "{ \"default\": \"hello\" }\n"},
      {"a number as a text with two decimals", Show(Encode(Decode(Real("5")))) + Show(Encode(Decode(Real("-0.125")))),
       "{ \"default\": \"5.00\" }\n{ \"default\": \"-0.12\" }\n"},
      {"a byte-order mark is skipped by json_decode only",
       Show(Encode(Decode(Text("\xef\xbb\xbf{\"a\":1}")))) + Caught(Show(Parse(Text("\xef\xbb\xbf{\"a\":1}")))),
       "{ \"a\": 1.0 }\nJSON parse error\n"},
      {"null members and null items", Show(Encode(Decode(Text("{\"a\":null,\"b\":[null]}")))),
       "{ \"b\": [ null ], \"a\": null }\n"},
      // Buckets: "i" 142, "c" 144.
      {"int64 round trip",
       Show(Encode(Decode(Text("{\"i\":\"@i64@20000000000001$i64$\",\"c\":\"@i64@$i64$\"}")))),
       "{ \"i\": \"@i64@20000000000001$i64$\", \"c\": \"@i64@$i64$\" }\n"},
      {"a text with quotes and a backslash", Show(Encode(Decode(Text("say \"hi\" \\o/")))),
       "{ \"default\": \"say \\\"hi\\\" \\\\o\\/\" }\n"},
      {"a broken object without quotes is taken as text", Show(Encode(Decode(Text("{a:1}")))),
       "{ \"default\": \"{a:1}\" }\n"},
      {"broken JSON with quotes fails", Show(Decode(Text("{\"a\":1,}"))) + Show(Decode(Text("[1,]"))), "-1\n-1\n"},
      {"100,000 levels fail cleanly", Show(Decode(deep)) + Caught(Show(Parse(deep))),
       "-1\nJSON parse error\n"},
      {"json_encode of a bad index", Show(Encode(I32(-1))) + Show(Encode(I32(9999))) + Show(Encode(Text("0"))),
       "\n\n\n"},
      {"json_decode never reports", Caught(Show(Decode(Text("{\"x\":}")))), "-1\nno error\n"},
  });
}

// Maps and lists built in the game: keys, marks and the int64 forms, and what json_decode makes.
TEST(JsonE2E, EncodeAndDecodeContainers) {
  // Code that creates a map, placed at the start of a case; every use makes a fresh map when the
  // game reaches it. The case has to destroy it again.
  const std::string m = Store("m", Call("ds_map_create"));
  // Every case must free what it makes, because later ones depend on the slots. The marked map
  // logs its index as 1.0 when unmarked, which needs "m" in slot 0 and "c" in slot 1, and the
  // nested decode at the end expects its three maps in slots 0 to 2, innermost first. Note also
  // that a null reads as a pointer when it is a map member but as undefined when it is a list
  // item.
  ExpectCases("", {
      {"real key 1, value 2.5", m + MapAdd("m", Real("1"), Real("2.5")) + Show(Encode(Var("m"))) + Destroy("m"),
       "{ \"1\": 2.5 }\n"},
      {"real key 1, value 2", m + MapAdd("m", Real("1"), Real("2")) + Show(Encode(Var("m"))) + Destroy("m"),
       "{ \"1\": 2.0 }\n"},
      {"real key 1.5", m + MapAdd("m", Real("1.5"), Text("x")) + Show(Encode(Var("m"))) + Destroy("m"),
       "{ \"1.50\": \"x\" }\n"},
      // Buckets: real 1 22, "inner" 54, "1" 72: the later "1" wins in the first one's place.
      {"real 1 and text 1 give one member",
       m + MapAdd("m", Text("1"), Real("30")) + MapAdd("m", Text("inner"), Real("20")) +
           MapAdd("m", Real("1"), Real("10")) + Show(Encode(Var("m"))) + Destroy("m"),
       "{ \"1\": 30.0, \"inner\": 20.0 }\n"},
      {"a marked map is an object, the same index unmarked a number",
       m + Store("c", Call("ds_map_create")) + MapAdd("c", Text("x"), Real("1")) +
           e2e::Drop(Call("ds_map_add_map", {Var("m"), Text("inner"), Var("c")})) +
           MapAdd("m", Text("b"), Var("c")) + Show(Encode(Var("m"))) + Destroy("m") +
           Show(Call("ds_exists", {Var("c"), I32(1)})),
       "{ \"b\": 1.0, \"inner\": { \"x\": 1.0 } }\n0\n"},
      {"marked lists and maps inside lists",
       m + Store("l", Call("ds_list_create")) + Store("c", Call("ds_map_create")) +
           e2e::Drop(Call("ds_list_add", {Var("l"), Real("1"), Var("c"), Builtin("undefined")})) +
           e2e::Drop(Call("ds_list_mark_as_map", {Var("l"), I32(1)})) +
           e2e::Drop(Call("ds_map_add_list", {Var("m"), Text("b"), Var("l")})) + Show(Encode(Var("m"))) +
           Destroy("m"),
       "{ \"b\": [ 1.0, { }, null ] }\n"},
      // Buckets: "b" 6, "c" 144, "a" 188.
      {"int64 values", m + MapAdd("m", Text("b"), I64(5)) + MapAdd("m", Text("c"), I64(1099511627776)) +
                           MapAdd("m", Text("a"), I64(9007199254740993)) + Store("t", Encode(Var("m"))) +
                           Show(Var("t")) + Store("d", Decode(Var("t"))) + Show(TypeOf(Find(Var("d"), "a"))) +
                           Same(Find(Var("d"), "a"), I64(9007199254740993)) + Destroy("m") + Destroy("d"),
       "{ \"b\": 5, \"c\": 1099511627776.0, \"a\": \"@i64@20000000000001$i64$\" }\nint64\nsame\n"},
      {"json_decode of [1,2]: a marked list under default",
       Store("d", Decode(Text("[1,2]"))) + Same(Call("ds_map_is_list", {Var("d"), Text("default")}), e2e::Bool(true)) +
           Store("l", Find(Var("d"), "default")) + Show(Call("ds_list_size", {Var("l")})) + Show(Item(Var("l"), 0)) +
           Show(Item(Var("l"), 1)) + Destroy("d") + Show(Call("ds_exists", {Var("l"), I32(2)})),
       "same\n2\n1\n2\n0\n"},
      {"json_decode of hello and of 5",
       Store("d", Decode(Text("hello"))) + Show(Find(Var("d"), "default")) + Destroy("d") +
           Store("d", Decode(Real("5"))) + Show(Find(Var("d"), "default")) + Show(TypeOf(Find(Var("d"), "default"))) +
           Destroy("d"),
       "hello\n5.00\nstring\n"},
      {"null member and null item",
       Store("d", Decode(Text("{\"a\":null,\"b\":[null]}"))) + Show(TypeOf(Find(Var("d"), "a"))) +
           Show(TypeOf(Item(Find(Var("d"), "b"), 0))) + Destroy("d"),
       "ptr\nundefined\n"},
      {"nested maps take lower slots",
       Store("d", Decode(Text("{\"o\":{\"p\":{}}}"))) + Show(Var("d")) + Show(Find(Var("d"), "o")) +
           Same(Call("ds_map_is_map", {Var("d"), Text("o")}), e2e::Bool(true)) + Destroy("d"),
       "2\n1\nsame\n"},
  });
}

// Nested maps, lists and structs built in the game go out through both writers and come back
// through both readers; the game walks the rebuilt data and compares every part with the
// original.
TEST(JsonE2E, NestedContainersGoOutAndComeBack) {
  // top = { "inner": map { "x": 1.5, "s": "q\"/" }, "items": list [ 1, "two", list [ true ], map { } ],
  //         "big": int64 2^53 + 1, "n": -2.25 }
  const std::string setup =
      Store("inner", Call("ds_map_create")) + MapAdd("inner", Text("x"), Real("1.5")) +
      MapAdd("inner", Text("s"), Text("q\"/")) + Store("sub", Call("ds_list_create")) +
      e2e::Drop(Call("ds_list_add", {Var("sub"), e2e::Bool(true)})) + Store("leaf", Call("ds_map_create")) +
      Store("items", Call("ds_list_create")) +
      e2e::Drop(Call("ds_list_add", {Var("items"), Real("1"), Text("two"), Var("sub"), Var("leaf")})) +
      e2e::Drop(Call("ds_list_mark_as_list", {Var("items"), I32(2)})) +
      e2e::Drop(Call("ds_list_mark_as_map", {Var("items"), I32(3)})) + Store("top", Call("ds_map_create")) +
      e2e::Drop(Call("ds_map_add_map", {Var("top"), Text("inner"), Var("inner")})) +
      e2e::Drop(Call("ds_map_add_list", {Var("top"), Text("items"), Var("items")})) +
      MapAdd("top", Text("big"), I64(9007199254740993)) + MapAdd("top", Text("n"), Real("-2.25")) +
      Store("encoded", Encode(Var("top"))) + Store("back", Decode(Var("encoded"))) +
      Store("parsed", Parse(Var("encoded"))) +
      // The struct family: { "list": [ 1, "k", { "deep": [ true ] } ] }
      Store("deepest", e2e::NewStruct()) + SetMember("deepest", "deep", Array({e2e::Bool(true)})) +
      Store("st", e2e::NewStruct()) + SetMember("st", "list", Array({Real("1"), Text("k"), Var("deepest")})) +
      Store("stText", Stringify(Var("st"))) +
      Store("stBack", Parse(Var("stText"))) + Store("stMap", Decode(Var("stText")));
  // Members in bucket order: top "n" 45, "inner" 54, "items" 178, "big" 182; inner "x" 124,
  // "s" 244.
  const std::string encoded =
      "{ \"n\": -2.25, \"inner\": { \"x\": 1.5, \"s\": \"q\\\"\\/\" }, \"items\": [ 1.0, \"two\", [ true ], { } ], "
      "\"big\": \"@i64@20000000000001$i64$\" }";
  // Read back, true is the real 1.
  const std::string reread =
      "{ \"n\": -2.25, \"inner\": { \"x\": 1.5, \"s\": \"q\\\"\\/\" }, \"items\": [ 1.0, \"two\", [ 1.0 ], { } ], "
      "\"big\": \"@i64@20000000000001$i64$\" }";
  // Holds the code that reads the game variable, not its value, so it can be used many times and
  // each use pushes the map's index again.
  const std::string back = Var("back");
  // The two readers are given the same stored text, so differences in the results come from the
  // readers and not from the input; the struct text is crossed over to json_decode in the same
  // way. Each comparison logs its own line, so a "differs" shows by its position which part went
  // wrong. Same accepts 1 for true, so the change from bool to real is visible only in the texts
  // written again at the end.
  ExpectCases(setup, {
      {"json_encode", Show(Var("encoded")), encoded + "\n"},
      {"json_decode rebuilds the same maps and lists",
       Same(Call("ds_map_size", {back}), Call("ds_map_size", {Var("top")})) +
           Same(Call("ds_map_is_map", {back, Text("inner")}), e2e::Bool(true)) +
           Store("bi", Find(back, "inner")) + Same(Find(Var("bi"), "x"), Find(Var("inner"), "x")) +
           Same(Find(Var("bi"), "s"), Find(Var("inner"), "s")) +
           Same(Call("ds_map_is_list", {back, Text("items")}), e2e::Bool(true)) + Store("bl", Find(back, "items")) +
           Same(Call("ds_list_size", {Var("bl")}), Call("ds_list_size", {Var("items")})) +
           Same(Item(Var("bl"), 0), Item(Var("items"), 0)) + Same(Item(Var("bl"), 1), Item(Var("items"), 1)) +
           Same(Call("ds_list_is_list", {Var("bl"), I32(2)}), e2e::Bool(true)) +
           Same(Item(Item(Var("bl"), 2), 0), e2e::Bool(true)) +
           Same(Call("ds_list_is_map", {Var("bl"), I32(3)}), e2e::Bool(true)) +
           Same(Call("ds_map_size", {Item(Var("bl"), 3)}), I32(0)) +
           Same(Find(back, "big"), Find(Var("top"), "big")) + Show(TypeOf(Find(back, "big"))) +
           Same(Find(back, "n"), Real("-2.25")) + Show(Encode(back)),
       "same\nsame\nsame\nsame\nsame\nsame\nsame\nsame\nsame\nsame\nsame\nsame\nsame\nint64\nsame\n" + reread +
           "\n"},
      {"json_parse of the map text gives structs and arrays",
       // "x" read by name: as a member access it would be the instance's built-in x.
       Store("pi", e2e::Member(Var("parsed"), "inner")) +
           Same(Call("variable_struct_get", {Var("pi"), Text("x")}), Real("1.5")) +
           Same(e2e::Member(Var("pi"), "s"), Text("q\"/")) +
           Same(Call("array_get", {e2e::Member(Var("parsed"), "items"), I32(1)}), Text("two")) +
           Same(Call("array_get", {Call("array_get", {e2e::Member(Var("parsed"), "items"), I32(2)}), I32(0)}),
                Real("1")) +
           Same(e2e::Member(Var("parsed"), "n"), Real("-2.25")) + Show(TypeOf(e2e::Member(Var("parsed"), "big"))) +
           Same(e2e::Member(Var("parsed"), "big"), I64(9007199254740993)),
       "same\nsame\nsame\nsame\nsame\nint64\nsame\n"},
      {"json_stringify and json_parse of structs",
       Show(Var("stText")) + Store("sl", e2e::Member(Var("stBack"), "list")) +
           Same(Call("array_length", {Var("sl")}), I32(3)) + Same(Call("array_get", {Var("sl"), I32(0)}), Real("1")) +
           Same(Call("array_get", {Var("sl"), I32(1)}), Text("k")) +
           Same(Call("array_get", {e2e::Member(Call("array_get", {Var("sl"), I32(2)}), "deep"), I32(0)}), Real("1")) +
           Show(Stringify(Var("stBack"))),
       "{ \"list\": [ 1.0, \"k\", { \"deep\": [ true ] } ] }\nsame\nsame\nsame\nsame\n"
       "{ \"list\": [ 1.0, \"k\", { \"deep\": [ 1.0 ] } ] }\n"},
      {"json_decode of the struct text gives maps and lists",
       Store("ml", Find(Var("stMap"), "list")) +
           Same(Call("ds_map_is_list", {Var("stMap"), Text("list")}), e2e::Bool(true)) +
           Same(Item(Var("ml"), 0), Real("1")) + Same(Item(Var("ml"), 1), Text("k")) +
           Same(Call("ds_list_is_map", {Var("ml"), I32(2)}), e2e::Bool(true)) +
           Same(Item(Find(Item(Var("ml"), 2), "deep"), 0), Real("1")) + Show(Encode(Var("stMap"))),
       "same\nsame\nsame\nsame\nsame\n{ \"list\": [ 1.0, \"k\", { \"deep\": [ 1.0 ] } ] }\n"},
  });
}
}  // namespace

}  // namespace json_test
