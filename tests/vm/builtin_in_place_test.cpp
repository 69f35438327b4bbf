// Built-in calls that the decoded code runs in place must behave as the general call: every
// program here runs through the decoded handlers and through the debug loop (which calls each
// built-in through the general call), and the result, the raised error's message, line and
// stack trace, and the arrays the program leaves behind must be the same both ways.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "support/assembler.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/array.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtin_in_place.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/exceptions.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"
#include "vm/register_code.h"
#include "vm/vm_buffer.h"

namespace builtin_in_place_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// What one run gave: the result as text (arrays item by item, with each array's count), and
// for a raised error its message, line and stack trace.
struct Outcome {
  std::string result;
  bool threw = false;
  std::string error;
  std::string line;
  std::string trace;
};

std::string Describe(const RValue& v);

std::string DescribeArray(const RefDynamicArrayOfRValue* array) {
  if (array == nullptr) return "array(null)";
  std::string out = "array(refs " + std::to_string(array->refs) + ")[";
  for (int32_t i = 0; i < array->length; ++i) {
    if (i > 0) out += ',';
    out += Describe(array->items[i]);
  }
  return out + "]";
}

std::string Describe(const RValue& v) {
  switch (v.Kind()) {
    case kKindReal: {
      char text[64];
      std::snprintf(text, sizeof text, "real %.17g", v.val);
      return text;
    }
    case kKindInt32: return "int32 " + std::to_string(v.v32);
    case kKindString:
      return "string " + std::string(v.pRefString != nullptr && v.pRefString->text != nullptr
                                         ? v.pRefString->text
                                         : "<null>");
    case kKindArray: return DescribeArray(v.pArray);
    case kKindUndefined: return "undefined";
    default: return "kind " + std::to_string(v.Kind());
  }
}

std::string MemberOf(const RValue& thrown, const char* name) {
  if (thrown.Kind() != kKindObject || thrown.pObj == nullptr) return "";
  bool found = false;
  RValue* member = Object_GetMemberIfExists(thrown.pObj, name, &found);
  return found && member != nullptr ? Describe(*member) : "";
}

Outcome RunOnce(CCode* code, bool general) {
  Outcome o;
  RValue result;
  RValue_SetUndefined(&result);
  g_VMDebuggerConnected = general;
  try {
    VM_RunCode(code, nullptr, nullptr, &result, nullptr, 0, nullptr);
  } catch (QBKXLException& e) {
    o.threw = true;
    o.error = test::ErrorMessage(e.value);
    o.line = MemberOf(e.value, "line");
    o.trace = MemberOf(e.value, "stacktrace");
    RValue_Free(&e.value);
  }
  g_VMDebuggerConnected = false;
  o.result = Describe(result);
  RValue_Free(&result);
  return o;
}

// Runs 'code' both ways and expects each to return the string 'text' held by the result alone
// (one reference: nothing the run lent or shared kept one).
void ExpectLoneString(CCode* code, const char* text) {
  for (const bool general : {false, true}) {
    SCOPED_TRACE(general ? "general" : "steps");
    RValue result;
    RValue_SetUndefined(&result);
    g_VMDebuggerConnected = general;
    VM_RunCode(code, nullptr, nullptr, &result, nullptr, 0, nullptr);
    g_VMDebuggerConnected = false;
    ASSERT_EQ(result.Kind(), kKindString);
    EXPECT_STREQ(result.pRefString->text, text);
    EXPECT_EQ(result.pRefString->refs, 1);
    RValue_Free(&result);
  }
}

class BuiltinInPlaceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartVMWorld();
    RegisterMathBuiltins();
  }
  void TearDown() override {
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    test::StopVMWorld();
  }

  // Runs 'text' both ways and expects the same outcome; returns it.
  Outcome Both(const std::string& text) {
    test::AsmCode code;
    if (!code.Load(text, 8, 0)) {
      ADD_FAILURE() << "assembly failed: " << code.error();
      return {};
    }
    const Outcome fast = RunOnce(code.code(), false);
    const Outcome general = RunOnce(code.code(), true);
    EXPECT_EQ(fast.result, general.result);
    EXPECT_EQ(fast.threw, general.threw);
    EXPECT_EQ(fast.error, general.error);
    EXPECT_EQ(fast.line, general.line);
    EXPECT_EQ(fast.trace, general.trace);
    return fast;
  }
};

int32_t IdOf(const char* name) {
  int32_t id = -1;
  CodeFindFunctionId(name, &id);
  return id;
}

TEST_F(BuiltinInPlaceTest, OnlyBuiltinsWithAnInPlaceBodyGetTheInPlaceCall) {
  for (const char* name : {"array_length", "array_length_1d", "array_push", "abs", "floor", "ceil",
                           "sqr", "sqrt"}) {
    SCOPED_TRACE(name);
    ASSERT_GE(IdOf(name), 0);
    EXPECT_NE(VM_BuiltinInPlaceHandler(IdOf(name)), nullptr);
  }
  for (const char* name : {"array_pop", "array_insert", "round", "string"}) {
    SCOPED_TRACE(name);
    ASSERT_GE(IdOf(name), 0);
    EXPECT_EQ(VM_BuiltinInPlaceHandler(IdOf(name)), nullptr);
  }
  EXPECT_EQ(VM_BuiltinInPlaceHandler(-1), nullptr);
  EXPECT_EQ(VM_BuiltinInPlaceHandler(g_BuiltinCount), nullptr);
}

// Every built-in of the numeric group runs direct unless it has an in-place body (which comes
// first); built-ins of other groups, which may hold strings, arrays or run code, do not.
// Numeric and string built-ins run direct; only the numeric ones try it on their stack items.
TEST_F(BuiltinInPlaceTest, NumericAndStringBuiltinsRunDirect) {
  for (const char* name : {"round", "max", "min", "sin", "power", "clamp", "lerp",
                           "point_distance", "dot_product", "math_get_epsilon", "arcsin", "choose",
                           "random_range", "abs"}) {
    SCOPED_TRACE(name);
    ASSERT_GE(IdOf(name), 0);
    EXPECT_TRUE(VM_BuiltinRunsDirect(IdOf(name)));
    EXPECT_TRUE(VM_BuiltinRunsDirectOnStack(IdOf(name)));
  }
  for (const char* name : {"string", "string_length", "ord", "string_pos", "string_char_at",
                           "string_count", "string_replace_all", "string_hash_to_newline"}) {
    SCOPED_TRACE(name);
    ASSERT_GE(IdOf(name), 0);
    EXPECT_TRUE(VM_BuiltinRunsDirect(IdOf(name)));
    EXPECT_FALSE(VM_BuiltinRunsDirectOnStack(IdOf(name)));
  }
  for (const char* name : {"array_length", "array_pop", "typeof", "is_real", "array_create",
                           "weak_ref_create"}) {
    SCOPED_TRACE(name);
    ASSERT_GE(IdOf(name), 0);
    EXPECT_FALSE(VM_BuiltinRunsDirect(IdOf(name)));
    EXPECT_FALSE(VM_BuiltinRunsDirectOnStack(IdOf(name)));
  }
  EXPECT_FALSE(VM_BuiltinRunsDirect(-1));
  EXPECT_FALSE(VM_BuiltinRunsDirect(g_BuiltinCount));
}

// Inside a chain of register steps, the call of a built-in with an in-place body, or of one that
// runs direct, is a step that runs the run behind its handler itself; other calls carry none.
// (Five arguments: more than a call step reads where they lie.)
TEST_F(BuiltinInPlaceTest, DecodedCallsCarryTheirInPlaceRun) {
  struct Case {
    const char* name;
    bool inPlace;
    bool direct = false;
  };
  for (const Case c : {Case{"array_push", true}, Case{"array_length", true}, Case{"abs", true},
                       Case{"sqrt", true}, Case{"round", true, true}, Case{"max", true},
                       Case{"array_pop", false}, Case{"string_length", false}}) {
    SCOPED_TRACE(c.name);
    test::AsmCode code;
    std::string pushes;
    for (int a = 0; a < 5; ++a) pushes += " pushlocal.v local.z\n";
    ASSERT_TRUE(code.Load("pushint.e 1\n pop.v.i local.z\n" + pushes + " call.i " +
                              std::string(c.name) + " 5\n ret.v\n",
                          8, 0))
        << code.error();
    VMBuffer* buffer = code.code()->code;
    ASSERT_TRUE(VM_PreDecode(buffer));
    ASSERT_NE(buffer->regSteps, nullptr);
    const VMRegStep* call = buffer->regSteps[7];
    ASSERT_NE(call, nullptr);
    EXPECT_EQ(call->kind, VMRegKind::kPlain);
    if (c.direct) {
      EXPECT_EQ(call->plain, DoCallBuiltinDirect);
      EXPECT_EQ(call->inPlace, VM_RunBuiltinDirect);
    } else if (c.inPlace) {
      EXPECT_EQ(call->plain, VM_BuiltinInPlaceHandler(IdOf(c.name)));
    }
    EXPECT_EQ(call->inPlace, VM_BuiltinInPlaceRunOf(call->plain));
    EXPECT_EQ(call->inPlace != nullptr, c.inPlace);
  }
  EXPECT_EQ(VM_BuiltinInPlaceRunOf(nullptr), nullptr);
}

// A one-argument call of a built-in whose in-place body only reads its argument, the argument a
// local or a script argument pushed just before, is one step reading it in its cell. A call of
// up to four arguments of a built-in that runs direct is a step reading its arguments where they
// lie (locals, constants, string constants read in the string table, items computed before it),
// with no body of its own. A body that changes its arguments, two arguments of a built-in that
// does not run direct or five arguments keep the pushes and the call.
TEST_F(BuiltinInPlaceTest, OneArgumentReadingCallsReadTheirArgumentInPlace) {
  enum Reads { kNone, kBody, kDirect };
  struct Case {
    std::string code;  // pushes the argument(s), then the call
    Reads reads;
  };
  const std::vector<Case> cases = {
      {" pushlocal.v local.z\n call.i array_length 1\n", kBody},
      {" push.v local.z\n call.i abs 1\n", kBody},
      {" push.v argument.argument0\n call.i floor 1\n", kBody},
      {" pushlocal.v local.z\n call.i sqrt 1\n", kBody},
      {" pushlocal.v local.z\n call.i array_push 1\n", kNone},
      {" pushlocal.v local.z\n call.i round 1\n", kDirect},
      {" pushlocal.v local.z\n pushlocal.v local.z\n call.i array_length 2\n", kNone},
      {" pushlocal.v local.z\n pushint.e 1\n add.i.v\n call.i abs 1\n", kDirect},
      {" call.i math_get_epsilon 0\n", kDirect},
      {" pushint.e 3\n conv.i.v\n pushlocal.v local.z\n call.i max 2\n", kDirect},
      {" pushlocal.v local.z\n push.d 1\n conv.d.v\n push.v argument.argument0\n"
       " pushlocal.v local.z\n call.i dot_product 4\n",
       kDirect},
      {" pushlocal.v local.z\n pushlocal.v local.z\n pushlocal.v local.z\n"
       " pushlocal.v local.z\n pushlocal.v local.z\n call.i choose 5\n",
       kNone},
      {" push.s \"2\"\n conv.s.v\n pushlocal.v local.z\n call.i power 2\n", kDirect},
      {" push.s \"ab\"\n conv.s.v\n pushlocal.v local.z\n pushlocal.v local.z\n"
       " call.i array_push 3\n",
       kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    test::AsmCode code;
    ASSERT_TRUE(code.Load("pushint.e 1\n pop.v.i local.z\n" + c.code + " ret.v\n", 8, 1))
        << code.error();
    VMBuffer* buffer = code.code()->code;
    ASSERT_TRUE(VM_PreDecode(buffer));
    ASSERT_NE(buffer->regSteps, nullptr);
    Reads reads = kNone;
    for (int32_t k = 0; k < buffer->instructionCount; ++k) {
      const VMRegStep* step = buffer->regSteps[k];
      if (step != nullptr && step->kind == VMRegKind::kCallRead) {
        reads = step->readBody != nullptr ? kBody : kDirect;
      }
    }
    EXPECT_EQ(reads, c.reads);
  }
}

// Calls that read their argument in its cell give what the push and the call give: into the
// stack, into a local (the argument's own among them, and one holding an array the general store
// releases), from a local never set, a string, a number the body declines, and the argument
// array's count given back.
TEST_F(BuiltinInPlaceTest, ArgumentsReadInPlaceMatchTheGeneralCall) {
  const std::string three =
      "pushint.e 3\n conv.i.v\n pushint.e 2\n pop.v.v local.a[]\n";  // a = [0, 0, 3]
  struct Case {
    const char* what;
    std::string code;
    std::string expected;  // empty: raises
  };
  const std::vector<Case> cases = {
      {"into the stack",
       " push.d -2.5\n pop.v.d local.x\n pushlocal.v local.x\n call.i abs 1\n ret.v\n",
       "real 2.5"},
      {"into another local",
       " push.d -2.5\n pop.v.d local.x\n push.v local.x\n call.i floor 1\n pop.v.v local.y\n"
       " pushlocal.v local.y\n ret.v\n",
       "real -3"},
      {"into the argument's own local",
       " push.d 7.5\n pop.v.d local.x\n pushlocal.v local.x\n call.i ceil 1\n pop.v.v local.x\n"
       " pushlocal.v local.x\n ret.v\n",
       "real 8"},
      // The store lets go of the array: only the other local's copy, then the result, holds it.
      {"into a local holding an array",
       three + " pushlocal.v local.a\n pop.v.v local.b\n push.d 6.25\n pop.v.d local.x\n"
               " pushlocal.v local.x\n call.i sqrt 1\n pop.v.v local.a\n pushlocal.v local.b\n"
               " ret.v\n",
       "array(refs 1)[real 0,real 0,real 3]"},
      {"an array's length, its count given back",
       three + " pushlocal.v local.a\n call.i array_length 1\n pop.v.v local.n\n"
               " pushlocal.v local.n\n pushlocal.v local.a\n call.i array_push 2\n popz.v\n"
               " pushlocal.v local.a\n ret.v\n",
       "array(refs 1)[real 0,real 0,real 3,real 3]"},
      {"an array's length into its own local",
       three + " pushlocal.v local.a\n call.i array_length 1\n pop.v.v local.a\n"
               " pushlocal.v local.a\n ret.v\n",
       "real 3"},
      {"a string local", " push.s \"12.5\"\n conv.s.v\n pop.v.v local.x\n pushlocal.v local.x\n"
                         " call.i floor 1\n ret.v\n",
       "real 12"},
      {"a number the body declines",
       " push.d -4\n pop.v.d local.x\n pushlocal.v local.x\n call.i sqrt 1\n ret.v\n", ""},
      {"a local never set",
       " pushint.e 1\n pop.v.i local.z\n pushlocal.v local.q\n call.i abs 1\n ret.v\n", ""},
      {"a local never set, to a body that takes anything",
       " pushint.e 1\n pop.v.i local.z\n pushlocal.v local.q\n call.i array_length 1\n ret.v\n",
       ""},
      {"an argument never passed", " push.v argument.argument0\n call.i abs 1\n ret.v\n", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Both(c.code);
    EXPECT_EQ(o.threw, c.expected.empty()) << o.error;
    if (!c.expected.empty()) {
      EXPECT_EQ(o.result, c.expected);
    }
  }
}

// In-place calls made over and over by one step inside a loop, then one the body leaves to the
// general call on a late pass: the results, the raised error with its line and stack trace, and
// the counts of the arrays passed must be those of the general call.
TEST_F(BuiltinInPlaceTest, InPlaceCallsInALoopMatchTheGeneralCall) {
  // for k < 6: s += floor(sqrt(d - k)) + array_length(a, "x"), d held in a local.
  const auto loop = [](int d) {
    return "pushint.e 3\n conv.i.v\n pushint.e 2\n pop.v.v local.a[]\n push.d 0\n"
           " pop.v.d local.s\n pushint.e " + std::to_string(d) + "\n pop.v.i local.d\n"
           " pushint.e 0\n pop.v.i local.k\n"
           "top:\n pushlocal.v local.k\n pushint.e 6\n set.i.v lt\n bf done\n"
           " pushlocal.v local.s\n pushlocal.v local.d\n pushlocal.v local.k\n sub.v.v\n"
           " call.i sqrt 1\n call.i floor 1\n push.s \"x\"\n conv.s.v\n pushlocal.v local.a\n"
           " call.i array_length 2\n add.v.v\n add.v.v\n pop.v.v local.s\n"
           " pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\n"
           "done:\n pushlocal.v local.s\n pushlocal.v local.a\n call.i array_push 2\n popz.v\n"
           " pushlocal.v local.a\n ret.v\n";
  };
  // floor(sqrt(9 - k)) for k < 6 is 3, 2, 2, 2, 2, 2: 13, and 3 from each array_length.
  const Outcome fine = Both(loop(9));
  EXPECT_FALSE(fine.threw) << fine.error;
  EXPECT_EQ(fine.result, "array(refs 1)[real 0,real 0,real 3,real 31]");
  // sqrt(2 - 3) on the fourth pass raises.
  const Outcome raised = Both(loop(2));
  EXPECT_TRUE(raised.threw);
  EXPECT_NE(raised.error.find("sqrt"), std::string::npos) << raised.error;
}

// Numeric built-ins run direct, over and over inside a loop, with arguments of one to three
// values, a string (which the call releases) and an array (whose count the call gives back),
// then a string where a number is read on a late pass: the results, the raised error with its
// line and stack trace, and the array's count must be those of the general call.
TEST_F(BuiltinInPlaceTest, DirectCallsInALoopMatchTheGeneralCall) {
  // for k < 6: s += max(k, d) + clamp(k, 1, 4) + power(k, "2"); choose(a); d = "ab" at k == turn.
  const auto loop = [](int turn) {
    return "pushint.e 3\n conv.i.v\n pushint.e 2\n pop.v.v local.a[]\n push.d 0\n"
           " pop.v.d local.s\n pushint.e 2\n pop.v.i local.d\n pushint.e 0\n pop.v.i local.k\n"
           "top:\n pushlocal.v local.k\n pushint.e 6\n set.i.v lt\n bf done\n"
           " pushlocal.v local.s\n pushlocal.v local.d\n pushlocal.v local.k\n call.i max 2\n"
           " pushint.e 4\n conv.i.v\n pushint.e 1\n conv.i.v\n pushlocal.v local.k\n"
           " call.i clamp 3\n add.v.v\n push.s \"2\"\n conv.s.v\n pushlocal.v local.k\n"
           " call.i power 2\n add.v.v\n add.v.v\n pop.v.v local.s\n"
           " pushlocal.v local.a\n call.i choose 1\n popz.v\n"
           " pushlocal.v local.k\n pushint.e " + std::to_string(turn) + "\n set.i.v eq\n bf next\n"
           " push.s \"ab\"\n conv.s.v\n pop.v.v local.d\n"
           "next:\n pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\n"
           "done:\n pushlocal.v local.s\n pushlocal.v local.a\n call.i array_push 2\n popz.v\n"
           " pushlocal.v local.a\n ret.v\n";
  };
  // max(k, 2): 18; clamp(k, 1, 4): 15; k squared: 55.
  const Outcome fine = Both(loop(9));
  EXPECT_FALSE(fine.threw) << fine.error;
  EXPECT_EQ(fine.result, "array(refs 1)[real 0,real 0,real 3,real 88]");
  // d is a string from the fifth pass on.
  const Outcome raised = Both(loop(3));
  EXPECT_TRUE(raised.threw);
  EXPECT_NE(raised.error.find("max argument 2 incorrect type (string)"), std::string::npos)
      << raised.error;
}

// Calls of built-ins run direct reading up to four arguments where they lie (locals read by
// push.v or pushlocal.v, constants, items computed before the call, arguments whose pushes an
// earlier step left waiting, a nested call's result) while an accumulator below them waits, the
// result added to it or stored into a local first (one that holds a string on the first pass):
// over a loop they give what the general call gives. A local argument that turns into another
// number, a string, an array or undefined on a late pass, and an error the built-in reports on
// plain numbers, give the general call's result or error, with its line and stack trace.
TEST_F(BuiltinInPlaceTest, DirectCallsReadTheirArgumentsWhereTheyLie) {
  // s = 0; m = "x"; d = 2; e = 0.5; for k < 6: s += <call>, or m = <call>; s += m; and at
  // k == 3, d = <value>; returns s.
  const auto loop = [](const std::string& call, bool intoLocal, const std::string& value) {
    const std::string add = intoLocal ? " pop.v.v local.m\n pushlocal.v local.s\n"
                                        " pushlocal.v local.m\n add.v.v\n pop.v.v local.s\n"
                                      : " add.v.v\n pop.v.v local.s\n";
    return " push.d 0\n pop.v.d local.s\n push.s \"x\"\n conv.s.v\n pop.v.v local.m\n"
           " pushint.e 2\n pop.v.i local.d\n push.d 0.5\n pop.v.d local.e\n pushint.e 0\n"
           " pop.v.i local.k\n"
           "top:\n pushlocal.v local.k\n pushint.e 6\n set.i.v lt\n bf done\n" +
           std::string(intoLocal ? "" : " pushlocal.v local.s\n") + call + add +
           " pushlocal.v local.k\n pushint.e 3\n set.i.v eq\n bf next\n" + value +
           " pop.v.v local.d\n"
           "next:\n pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\n"
           "done:\n pushlocal.v local.s\n ret.v\n";
  };
  const std::vector<std::string> calls = {
      " call.i math_get_epsilon 0\n",
      " pushlocal.v local.d\n call.i sin 1\n",
      " push.d 0.25\n conv.d.v\n call.i sin 1\n",
      // max(k, d), min(k, d) by push.v, clamp(k, 1, d)
      " pushlocal.v local.d\n pushlocal.v local.k\n call.i max 2\n",
      " push.v local.d\n push.v local.k\n call.i min 2\n",
      " pushlocal.v local.d\n pushint.e 1\n conv.i.v\n pushlocal.v local.k\n call.i clamp 3\n",
      // dot_product(k, e, 1, d)
      " pushlocal.v local.d\n push.d 1\n conv.d.v\n pushlocal.v local.e\n pushlocal.v local.k\n"
      " call.i dot_product 4\n",
      // max(d + 1, k): k's push waits through the addition's step.
      " pushlocal.v local.k\n pushlocal.v local.d\n pushint.e 1\n add.i.v\n call.i max 2\n",
      // dot_product(d * 2, k, e, k): the last three wait through the multiplication's step.
      " pushlocal.v local.k\n pushlocal.v local.e\n pushlocal.v local.k\n pushlocal.v local.d\n"
      " pushint.e 2\n mul.i.v\n call.i dot_product 4\n",
      // max(min(k, 5), d)
      " pushlocal.v local.d\n pushint.e 5\n conv.i.v\n pushlocal.v local.k\n call.i min 2\n"
      " call.i max 2\n",
      // arcsin(d): out of its range from the first pass.
      " pushlocal.v local.d\n call.i arcsin 1\n",
      // max(k, q), q never set: its push raises on the first pass.
      " pushlocal.v local.q\n pushlocal.v local.k\n call.i max 2\n",
  };
  const std::vector<std::string> values = {
      " push.d 7.5\n conv.d.v\n",
      " push.s \"ab\"\n conv.s.v\n",
      " pushint.e 3\n conv.i.v\n pushint.e 0\n pop.v.v local.a[]\n pushlocal.v local.a\n",
      " call.i array_length 0\n",  // undefined
  };
  int raised = 0;
  for (const std::string& call : calls) {
    for (const bool intoLocal : {false, true}) {
      for (const std::string& value : values) {
        SCOPED_TRACE(call + (intoLocal ? "into m, d = " : "d = ") + value);
        const Outcome o = Both(loop(call, intoLocal, value));
        if (o.threw) ++raised;
      }
    }
  }
  // Those reading d raise on a string, an array or undefined (arcsin and max(k, q) on anything).
  EXPECT_EQ(raised, 2 * (8 * 3 + 4 + 4));
  // max(k, d) with d = 7.5 from the fifth pass: 2 + 2 + 2 + 3 + 7.5 + 7.5.
  EXPECT_EQ(Both(loop(calls[3], false, values[0])).result, "real 24");
  EXPECT_EQ(Both(loop(calls[3], true, values[0])).result, "real 24");
}

// A local's string read where it lies by a call run direct is lent, not copied: six passes of
// real(u) or choose(u) (its result kept in a local, dropped, or read by real from the stack)
// leave u's record with the one reference u's return holds, both ways.
TEST_F(BuiltinInPlaceTest, DirectCallsLeaveALentStringsCountAsItWas) {
  const std::vector<std::string> bodies = {
      " pushlocal.v local.s\n pushlocal.v local.u\n call.i real 1\n add.v.v\n pop.v.v local.s\n",
      " pushlocal.v local.s\n pushlocal.v local.u\n call.i choose 1\n call.i real 1\n add.v.v\n"
      " pop.v.v local.s\n",
      " pushlocal.v local.u\n call.i choose 1\n pop.v.v local.t\n",
      " pushlocal.v local.u\n call.i choose 1\n popz.v\n",
      " pushlocal.v local.s\n pushlocal.v local.u\n call.i string_length 1\n add.v.v\n"
      " pop.v.v local.s\n",
      // t holds a string from the second pass on: the store releases it.
      " pushint.e 1\n conv.i.v\n pushlocal.v local.u\n call.i string_char_at 2\n"
      " pop.v.v local.t\n",
      " pushlocal.v local.u\n pushlocal.v local.u\n call.i string_count 2\n popz.v\n",
      // t shares u's string, then takes a number over it.
      " pushlocal.v local.u\n pop.v.v local.t\n pushlocal.v local.u\n"
      " call.i string_length 1\n pop.v.v local.t\n",
  };
  for (const std::string& body : bodies) {
    SCOPED_TRACE(body);
    test::AsmCode code;
    ASSERT_TRUE(code.Load(" push.s \"1\"\n conv.s.v\n push.s \"2\"\n add.s.v\n pop.v.v local.u\n"
                          " push.d 0\n pop.v.d local.s\n pushint.e 0\n pop.v.i local.k\n"
                          "top:\n pushlocal.v local.k\n pushint.e 6\n set.i.v lt\n bf done\n" +
                              body +
                              " pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n"
                              " b top\ndone:\n pushlocal.v local.u\n ret.v\n",
                          8, 0))
        << code.error();
    ExpectLoneString(code.code(), "12");
  }
}

// String built-ins run direct over a loop, their result added to an accumulator or stored into
// a local that holds a string: a local text (non-ASCII, so that code points and bytes differ),
// a script argument, numbers read as text, and the text turning on a late pass into a number,
// an empty text, undefined or an array give the general call's results, errors, lines and
// stack traces.
TEST_F(BuiltinInPlaceTest, StringBuiltinsRunDirectAsTheGeneralCall) {
  // r = ""; m = "x"; u = "l"; t = "h\u00e9llo w\u00f6rld"; for k < 6: r = string(<call>) + ","
  // + r, or m = <call>; r = string(m) + "," + r; and at k == 3, t = <value>; returns r. (Nothing
  // waits below the call: a raise leaves no item holding a string on the stack.)
  const auto loop = [](const std::string& call, bool intoLocal, const std::string& value) {
    const std::string shown = intoLocal ? call + " pop.v.v local.m\n pushlocal.v local.m\n" : call;
    return " push.s \"\"\n conv.s.v\n pop.v.v local.r\n push.s \"x\"\n conv.s.v\n"
           " pop.v.v local.m\n push.s \"l\"\n conv.s.v\n pop.v.v local.u\n"
           " push.s \"h\u00e9llo w\u00f6rld\"\n conv.s.v\n pop.v.v local.t\n pushint.e 0\n"
           " pop.v.i local.k\n"
           "top:\n pushlocal.v local.k\n pushint.e 6\n set.i.v lt\n bf done\n" +
           shown + " call.i string 1\n push.s \",\"\n add.s.v\n pushlocal.v local.r\n add.v.v\n"
           " pop.v.v local.r\n"
           " pushlocal.v local.k\n pushint.e 3\n set.i.v eq\n bf next\n" + value +
           " pop.v.v local.t\n"
           "next:\n pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\n"
           "done:\n pushlocal.v local.r\n ret.v\n";
  };
  const std::vector<std::string> calls = {
      " pushlocal.v local.t\n call.i string_length 1\n",
      " push.v local.t\n call.i string_byte_length 1\n",
      " pushlocal.v local.t\n call.i ord 1\n",
      // string_length(k * 1.5): a number's text, in the scratch text.
      " pushlocal.v local.k\n push.d 1.5\n mul.d.v\n call.i string_length 1\n",
      // string_pos(u, t), string_count(u, t), string_pos("l", t)
      " pushlocal.v local.t\n pushlocal.v local.u\n call.i string_pos 2\n",
      " pushlocal.v local.t\n pushlocal.v local.u\n call.i string_count 2\n",
      " pushlocal.v local.t\n push.s \"l\"\n conv.s.v\n call.i string_pos 2\n",
      // string_char_at(t, k), string_ord_at(t, 2), string_copy(t, 2, k), string_upper(t)
      " pushlocal.v local.k\n pushlocal.v local.t\n call.i string_char_at 2\n",
      " pushint.e 2\n conv.i.v\n pushlocal.v local.t\n call.i string_ord_at 2\n",
      " pushlocal.v local.k\n pushint.e 2\n conv.i.v\n pushlocal.v local.t\n"
      " call.i string_copy 3\n",
      " pushlocal.v local.t\n call.i string_upper 1\n",
  };
  const std::vector<std::string> values = {
      " push.d 12.5\n conv.d.v\n",
      " push.s \"\"\n conv.s.v\n",
      " call.i array_length 0\n",  // undefined
      " pushint.e 3\n conv.i.v\n pushint.e 0\n pop.v.v local.a[]\n pushlocal.v local.a\n",
  };
  int raised = 0;
  for (const std::string& call : calls) {
    for (const bool intoLocal : {false, true}) {
      for (const std::string& value : values) {
        SCOPED_TRACE(call + (intoLocal ? "into m, t = " : "t = ") + value);
        if (Both(loop(call, intoLocal, value)).threw) ++raised;
      }
    }
  }
  // All but string_length(k * 1.5) read t, and raise on undefined and on an array.
  EXPECT_EQ(raised, 2 * 10 * 2);
  // Code points, not bytes: 11 on four passes, then "12.50" twice (the last pass first).
  EXPECT_EQ(Both(loop(calls[0], false, values[0])).result, "string 5,5,11,11,11,11,");
  EXPECT_EQ(Both(loop(calls[7], true, values[1])).result, "string ,,l,\u00e9,h,h,");
  const Outcome undefined = Both(loop(calls[0], true, values[2]));
  EXPECT_NE(undefined.error.find("string_length argument 1 incorrect type (undefined)"),
            std::string::npos)
      << undefined.error;
}

// A call's string result stored straight into a local: over a number, undefined, an array, its
// own text and a text another local shares (which keeps its text and its one reference), on
// ASCII and non-ASCII texts, for four passes of m = string_char_at(t, k); returns
// string(w) + "|" + m with w what m held first.
TEST_F(BuiltinInPlaceTest, StringResultsMoveIntoALocal) {
  const auto loop = [](const std::string& text, const std::string& first) {
    return " push.s \"" + text + "\"\n conv.s.v\n pop.v.v local.t\n" + first +
           " pop.v.v local.m\n pushlocal.v local.m\n pop.v.v local.w\n pushint.e 0\n"
           " pop.v.i local.k\n"
           "top:\n pushlocal.v local.k\n pushint.e 4\n set.i.v lt\n bf done\n"
           " pushlocal.v local.k\n pushlocal.v local.t\n call.i string_char_at 2\n"
           " pop.v.v local.m\n"
           " pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n b top\n"
           "done:\n pushlocal.v local.w\n call.i string 1\n push.s \"|\"\n add.s.v\n"
           " pushlocal.v local.m\n add.v.v\n ret.v\n";
  };
  struct Case {
    const char* what;
    std::string text, first;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"over a number", "hello", " push.d 2.5\n conv.d.v\n", "string 2.50|l"},
      {"over undefined", "hello", " call.i array_length 0\n", "string undefined|l"},
      {"over an array", "hello",
       " pushint.e 3\n conv.i.v\n pushint.e 0\n pop.v.v local.a[]\n pushlocal.v local.a\n",
       "string [ 3 ]|l"},
      {"over a shared ASCII text", "hello", " push.s \"abc\"\n conv.s.v\n", "string abc|l"},
      {"over a shared text of several-byte characters", "\u00e9t\u00e9",
       " push.s \"\u00e0\u00e0\"\n conv.s.v\n", "string \u00e0\u00e0|\u00e9"},
      {"past the end", "h\u00e9", " push.s \"\"\n conv.s.v\n", "string |"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Both(loop(c.text, c.first));
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.result, c.expected);
  }
  // The text w shares with m keeps one reference once m has let it go.
  std::string text = loop("hello", " push.s \"ab\"\n push.s \"c\"\n add.s.s\n conv.s.v\n");
  text.replace(text.find("done:"), std::string::npos, "done:\n pushlocal.v local.w\n ret.v\n");
  test::AsmCode code;
  ASSERT_TRUE(code.Load(text, 8, 0)) << code.error();
  ExpectLoneString(code.code(), "abc");
}

// String built-ins on texts known ASCII (constants, and texts whose code points were counted),
// where a code point is a byte, with string constants read in the string table as any argument:
// positions and counts (matches overlapping), characters before and past either end, and a text
// that stops being ASCII when characters of several bytes are joined to it in place.
TEST_F(BuiltinInPlaceTest, StringBuiltinsOnAsciiTextsAndConstants) {
  const std::string hello = " push.s \"hello\"\n conv.s.v\n pop.v.v local.t\n";
  const auto charAt = [&hello](const std::string& index, const std::string& name) {
    std::string code = hello;
    code.append(" pushint.e ").append(index).append("\n conv.i.v\n pushlocal.v local.t\n");
    return code.append(" call.i ").append(name).append(" 2\n ret.v\n");
  };
  // t = "ab" + "c", counted by string_length, then t = t + "\u00e9x" in place.
  const std::string joined =
      " push.s \"ab\"\n push.s \"c\"\n add.s.s\n conv.s.v\n pop.v.v local.t\n"
      " pushlocal.v local.t\n call.i string_length 1\n popz.v\n"
      " push.v local.t\n push.s \"\u00e9x\"\n add.s.v\n pop.v.v local.t\n";
  struct Case {
    const char* what;
    std::string code;
    const char* expected;
  };
  const std::vector<Case> cases = {
      {"string_pos of a constant of two bytes",
       hello + " pushlocal.v local.t\n push.s \"lo\"\n conv.s.v\n call.i string_pos 2\n ret.v\n",
       "real 4"},
      {"string_pos of a constant not there",
       hello + " pushlocal.v local.t\n push.s \"lx\"\n conv.s.v\n call.i string_pos 2\n ret.v\n",
       "real 0"},
      {"string_count of overlapping matches",
       " push.s \"aaaa\"\n conv.s.v\n push.s \"aa\"\n conv.s.v\n call.i string_count 2\n ret.v\n",
       "real 3"},
      {"string_count of one byte",
       hello + " pushlocal.v local.t\n push.s \"l\"\n conv.s.v\n call.i string_count 2\n ret.v\n",
       "real 2"},
      {"string_count of one byte at both ends",
       " push.s \"abca\"\n conv.s.v\n push.s \"a\"\n conv.s.v\n call.i string_count 2\n ret.v\n",
       "real 2"},
      {"string_count of one byte in an empty text",
       " push.s \"\"\n conv.s.v\n push.s \"a\"\n conv.s.v\n call.i string_count 2\n ret.v\n",
       "real 0"},
      {"string_char_at before the start", charAt("0", "string_char_at"), "string h"},
      {"string_char_at of the last", charAt("5", "string_char_at"), "string o"},
      {"string_char_at past the end", charAt("6", "string_char_at"), "string "},
      {"string_ord_at", charAt("2", "string_ord_at"), "real 101"},
      {"string_ord_at past the end", charAt("9", "string_ord_at"), "real -1"},
      {"string_copy of a constant",
       " pushint.e 2\n conv.i.v\n pushint.e 3\n conv.i.v\n push.s \"abcdef\"\n conv.s.v\n"
       " call.i string_copy 3\n ret.v\n",
       "string cd"},
      {"string_pos in a text joined with other characters",
       joined + " pushlocal.v local.t\n push.s \"x\"\n conv.s.v\n call.i string_pos 2\n ret.v\n",
       "real 5"},
      {"string_char_at in a text joined with other characters",
       joined + " pushint.e 5\n conv.i.v\n pushlocal.v local.t\n call.i string_char_at 2\n"
                " ret.v\n",
       "string x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Both(c.code);
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.result, c.expected);
  }
}

// A direct call that reads a number as text resets the scratch text as the general call does,
// so a long loop does not grow it.
TEST_F(BuiltinInPlaceTest, DirectCallsResetTheScratchText) {
  const int64_t before = g_ScratchText.Capacity();
  const Outcome o = Both(
      " push.d 0\n pop.v.d local.s\n pushint.e 0\n pop.v.i local.k\n"
      "top:\n pushlocal.v local.k\n push.i 5000\n set.i.v lt\n bf done\n"
      " pushlocal.v local.s\n pushlocal.v local.k\n call.i string_length 1\n add.v.v\n"
      " pop.v.v local.s\n pushlocal.v local.k\n pushint.e 1\n add.i.v\n pop.v.v local.k\n"
      " b top\ndone:\n pushlocal.v local.s\n ret.v\n");
  // Digits of 0 .. 4999: 10 + 90 * 2 + 900 * 3 + 4000 * 4.
  EXPECT_EQ(o.result, "real 18890");
  EXPECT_LE(g_ScratchText.Capacity(), std::max<int64_t>(before, 1024));
}

// A built-in of one number: every operand kind the in-place body takes or leaves to the general
// call, and the values where the body must step aside (sqrt of a negative number or NaN).
TEST_F(BuiltinInPlaceTest, NumberBuiltinsMatchTheGeneralCall) {
  struct Case {
    const char* name;
    std::string argument;  // pushes one value item
    double expected;       // the answer by the built-in's rule, NaN when it raises
  };
  const double x = -2.75;
  const std::vector<Case> cases = {
      {"abs", "push.d -2.75\n conv.d.v\n", std::fabs(x)},
      {"abs", "push.i -7\n conv.i.v\n", 7},
      {"abs", "push.l -9\n conv.l.v\n", 9},
      {"floor", "push.d -2.75\n conv.d.v\n", std::floor(x)},
      {"floor", "push.s \"12.5\"\n conv.s.v\n", 12},
      {"ceil", "push.d -2.75\n conv.d.v\n", std::ceil(x)},
      {"ceil", "push.i 3\n conv.i.v\n", 3},
      {"sqr", "push.d -2.75\n conv.d.v\n", x * x},
      {"sqrt", "push.d 6.25\n conv.d.v\n", 2.5},
      {"sqrt", "push.i 49\n conv.i.v\n", 7},
      {"sqrt", "push.d -0.0\n conv.d.v\n", std::sqrt(-0.0)},
      {"sqrt", "push.d -4\n conv.d.v\n", NAN},
      {"sqrt", "push.d 0\n push.d 0\n div.d.d\n conv.d.v\n", NAN},
      {"sqrt", "push.s \"abc\"\n conv.s.v\n", NAN},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " of " + c.argument);
    const Outcome o = Both("pushint.e 1\n pop.v.i local.z\n" + c.argument + " call.i " + c.name +
                           " 1\n ret.v\n");
    if (std::isnan(c.expected)) {
      EXPECT_TRUE(o.threw);
      EXPECT_FALSE(o.error.empty());
    } else {
      EXPECT_FALSE(o.threw) << o.error;
      char text[64];
      std::snprintf(text, sizeof text, "real %.17g", c.expected);
      EXPECT_EQ(o.result, text);
    }
  }
}

// array_length of every kind of argument and argument count; the argument array keeps its count.
TEST_F(BuiltinInPlaceTest, ArrayLengthMatchesTheGeneralCall) {
  const std::string three =
      "pushint.e 3\n conv.i.v\n pushint.e 2\n pop.v.v local.a[]\n";  // a = [0, 0, 3]
  struct Case {
    const char* what;
    std::string code;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {"an array's length", three + " pushlocal.v local.a\n call.i array_length 1\n ret.v\n",
       "real 3"},
      {"the other name", three + " pushlocal.v local.a\n call.i array_length_1d 1\n ret.v\n",
       "real 3"},
      {"a number has none", " push.d 5\n conv.d.v\n call.i array_length 1\n ret.v\n", "undefined"},
      {"a string has none", " push.s \"abc\"\n conv.s.v\n call.i array_length 1\n ret.v\n",
       "undefined"},
      {"no argument", " call.i array_length 0\n ret.v\n", "undefined"},
      {"an extra argument is released",
       three + " push.s \"x\"\n conv.s.v\n pushlocal.v local.a\n call.i array_length 2\n ret.v\n",
       "real 3"},
      // Only the result holds the array once the call has given back its argument's count.
      {"the argument's count is given back",
       three + " pushlocal.v local.a\n call.i array_length 1\n popz.v\n pushlocal.v local.a\n"
               " ret.v\n",
       "array(refs 1)[real 0,real 0,real 3]"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Both(c.code);
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.result, c.expected);
  }
}

// array_push through many growths of the block, both into room the block has (in place) and past
// it (the general call), with the array shared by a second local: every holder sees each item.
TEST_F(BuiltinInPlaceTest, PushesKeepEveryItemThroughGrowth) {
  constexpr int kItems = 300;
  const std::string code =
      "call.i @@NewKXLArray@@ 0\n pop.v.v local.a\n pushlocal.v local.a\n pop.v.v local.b\n"
      " pushint.e 0\n pop.v.i local.i\n"
      "top:\n pushlocal.v local.i\n push.i " + std::to_string(kItems) + "\n set.i.v lt\n bf done\n"
      " pushlocal.v local.i\n pushlocal.v local.b\n call.i array_push 2\n popz.v\n"
      " pushlocal.v local.i\n pushint.e 1\n add.i.v\n pop.v.v local.i\n b top\n"
      "done:\n pushlocal.v local.a\n ret.v\n";
  const Outcome o = Both(code);
  EXPECT_FALSE(o.threw) << o.error;
  // Only the result holds the array once the locals are gone.
  std::string expected = "array(refs 1)[";
  for (int i = 0; i < kItems; ++i) expected += (i > 0 ? ",real " : "real ") + std::to_string(i);
  EXPECT_EQ(o.result, expected + "]");
}

// Pushes the in-place body leaves to the general call: several values, a value that holds a
// count, an array that is not one, too few arguments.
TEST_F(BuiltinInPlaceTest, OtherPushesMatchTheGeneralCall) {
  const std::string empty = "call.i @@NewKXLArray@@ 0\n pop.v.v local.a\n";
  struct Case {
    const char* what;
    std::string code;
    bool raises;
  };
  const std::vector<Case> cases = {
      {"two values",
       empty + " pushint.e 2\n conv.i.v\n pushint.e 1\n conv.i.v\n pushlocal.v local.a\n"
               " call.i array_push 3\n popz.v\n pushlocal.v local.a\n ret.v\n",
       false},
      {"a string value",
       empty + " push.s \"s\"\n conv.s.v\n pushlocal.v local.a\n call.i array_push 2\n popz.v\n"
               " push.s \"t\"\n conv.s.v\n pushlocal.v local.a\n call.i array_push 2\n popz.v\n"
               " pushlocal.v local.a\n ret.v\n",
       false},
      {"the result is undefined",
       empty + " pushint.e 4\n conv.i.v\n pushlocal.v local.a\n call.i array_push 2\n ret.v\n",
       false},
      {"onto a number",
       "pushint.e 1\n pop.v.i local.z\n pushint.e 4\n conv.i.v\n push.d 2\n conv.d.v\n"
       " call.i array_push 2\n ret.v\n",
       true},
      {"nothing to push onto", "pushint.e 1\n pop.v.i local.z\n call.i array_push 0\n ret.v\n",
       true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const Outcome o = Both(c.code);
    EXPECT_EQ(o.threw, c.raises) << o.error;
  }
}

}  // namespace

}  // namespace builtin_in_place_test
