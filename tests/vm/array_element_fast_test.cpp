// The decoded element handlers (value-first stores, argument element reads and stores) against
// the general ones: every program runs through the decoded handlers and through the debug loop,
// which fetches the general handler of each opcode, with an array argument that a second holder
// (the test) also refers to. Results, error texts and what the second holder sees must agree; the
// answers the rules fix are pinned as well.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "support/assembler.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/internal_builtins.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "value/variable_names.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/code.h"
#include "vm/errors.h"
#include "vm/interpreter.h"
#include "vm/language_builtins.h"
#include "vm/vm_buffer.h"

namespace array_element_fast_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

struct Outcome {
  bool threw = false;
  std::string error;
  uint32_t kind = 0;
  double number = 0;             // a real result
  std::string text;              // a string result
  std::vector<double> held;      // the test's own holder of the argument array afterwards
  std::vector<double> result;    // an array result
};

std::vector<double> Reals(const RefDynamicArrayOfRValue* array) {
  std::vector<double> out;
  for (int32_t i = 0; i < array->length; ++i) {
    const RValue* item = &array->items[i];
    out.push_back(item->Kind() == kKindReal ? item->val : -1000.0 - item->Kind());
  }
  return out;
}

class ArrayElementFastTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_ArrayCopyOnWrite = false;
    test::StartVMWorld();
    RegisterMathBuiltins();
  }
  void TearDown() override {
    g_ArrayCopyOnWrite = false;
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    EXPECT_EQ(VMStackPool_CellsInUse(), 0);
    test::StopVMWorld();
  }

  // Runs 'code' with argument0 = an array of 'items' (owner 777, also held by the test; a NaN
  // item is an inner array [5] of owner 777) and argument1 = 2.
  static Outcome RunOnce(CCode* code, bool general, const std::vector<double>& items) {
    RefDynamicArrayOfRValue* array = ArrayCreate();
    EXPECT_TRUE(array->Resize(static_cast<int32_t>(items.size())));
    for (size_t i = 0; i < items.size(); ++i) {
      RValue* item = array->Item(static_cast<int32_t>(i));
      RValue_SetReal(item, items[i]);
      if (std::isnan(items[i])) {
        // An inner array [5] of another scope, held by this item alone.
        item->kind = kKindArray;
        item->pArray = ArrayCreate();
        EXPECT_TRUE(item->pArray->Resize(1));
        RValue_SetReal(item->pArray->Item(0), 5.0);
        item->pArray->owner = 777;
      }
    }
    array->owner = 777;
    RValue held{};
    held.kind = kKindArray;
    held.pArray = array;
    RValue args[2] = {held, {}};
    RValue_CopyRef(&args[0], &held);
    RValue_SetReal(&args[1], 2.0);
    RValue result;
    RValue_SetUndefined(&result);
    Outcome o;
    o.threw = test::RunCodeOneWay(code, general, nullptr, &result, 2, args, &o.error);
    o.kind = result.Kind();
    if (o.kind == kKindReal) o.number = result.val;
    if (o.kind == kKindString && result.pRefString != nullptr) o.text = result.pRefString->text;
    if (o.kind == kKindArray && result.pArray != nullptr) o.result = Reals(result.pArray);
    o.held = Reals(array);
    RValue_Free(&result);
    RValue_Free(&args[0]);
    RValue_Free(&args[1]);
    RValue_Free(&held);
    return o;
  }

  // Runs 'text' both ways and expects the same outcome; returns it.
  Outcome Both(const std::string& text, const std::vector<double>& items = {1, 2, 3}) {
    test::AsmCode code;
    if (!code.Load(text, 8, 2)) {
      ADD_FAILURE() << "assembly failed: " << code.error();
      return {};
    }
    const Outcome fast = RunOnce(code.code(), false, items);
    const Outcome slow = RunOnce(code.code(), true, items);
    EXPECT_EQ(fast.threw, slow.threw);
    EXPECT_EQ(fast.error, slow.error);
    EXPECT_EQ(fast.kind, slow.kind);
    EXPECT_EQ(fast.number, slow.number);
    EXPECT_EQ(fast.text, slow.text);
    EXPECT_EQ(fast.held, slow.held);
    EXPECT_EQ(fast.result, slow.result);
    return fast;
  }
};

// local.a = argument0; then a[<index>] += 5 as dup.i of the index and pop.i.v (the value lies
// below the index); returns a.
std::string AddFiveAt(const std::string& index, const std::string& scope = "local") {
  return "push.v argument.argument0\npop.v.v " + scope + ".a\n" + index + "dup.i 0\npush.v " +
         scope + ".a[]\npush.d 5\nconv.d.v\nadd.v.v\npop.i.v " + scope + ".a[]\npush.v " +
         scope + ".a\nret.v\n";
}

// Value-first element stores: in range, at the length with and without room, past it, at a
// negative index, over a string element, into a global, and into a shared array under copy on
// write (the second holder keeps its items).
TEST_F(ArrayElementFastTest, ValueFirstStoresMatchTheGeneralStore) {
  struct Case {
    const char* name;
    std::string text;
    bool copyOnWrite;
    std::vector<double> result;
    std::vector<double> held;
  };
  const std::string overString =
      "push.v argument.argument0\npop.v.v local.a\npush.s \"s\"\nconv.s.v\npushint.e 1\n"
      "pop.v.v local.a[]\npushint.e 1\ndup.i 0\npush.d 5\nconv.d.v\npop.i.v local.a[]\n"
      "push.v local.a\nret.v\n";
  const Case cases[] = {
      {"in range", AddFiveAt("pushint.e 1\n"), false, {1, 7, 3}, {1, 7, 3}},
      {"copy on write, in range", AddFiveAt("pushint.e 1\n"), true, {1, 7, 3}, {1, 2, 3}},
      {"global, in range", AddFiveAt("pushint.e 2\n", "global"), false, {1, 2, 8}, {1, 2, 8}},
      {"global, copy on write", AddFiveAt("pushint.e 2\n", "global"), true, {1, 2, 8},
       {1, 2, 3}},
      {"string element replaced", overString, false, {1, 5, 3}, {1, 5, 3}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ArrayCopyOnWrite = c.copyOnWrite;
    const Outcome o = Both(c.text);
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.result, c.result);
    EXPECT_EQ(o.held, c.held);
  }
  g_ArrayCopyOnWrite = false;
  // Growing stores: the read of the missing element would fail, so they store a value pushed
  // above the index. Resize(3) leaves room for a fourth item; four items fill the block.
  struct Grow {
    const char* name;
    std::vector<double> items;
    int32_t index;
    bool copyOnWrite;
    std::vector<double> result;
    std::vector<double> held;
  } grows[] = {
      {"at the length, with room", {1, 2, 3}, 3, false, {1, 2, 3, 9}, {1, 2, 3, 9}},
      {"at the length, without room", {1, 2, 3, 4}, 4, false, {1, 2, 3, 4, 9}, {1, 2, 3, 4, 9}},
      {"past the length: the gap holds 0", {1, 2, 3}, 5, false, {1, 2, 3, 0, 0, 9},
       {1, 2, 3, 0, 0, 9}},
      {"copy on write, at the length with room", {1, 2, 3}, 3, true, {1, 2, 3, 9}, {1, 2, 3}},
  };
  for (const Grow& g : grows) {
    SCOPED_TRACE(g.name);
    g_ArrayCopyOnWrite = g.copyOnWrite;
    const std::string text = "push.v argument.argument0\npop.v.v local.a\npushint.e " +
                             std::to_string(g.index) +
                             "\npush.d 9\nconv.d.v\npop.i.v local.a[]\npush.v local.a\nret.v\n";
    const Outcome o = Both(text, g.items);
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.result, g.result);
    EXPECT_EQ(o.held, g.held);
  }
  g_ArrayCopyOnWrite = false;
  const Outcome negative = Both("push.v argument.argument0\npop.v.v local.a\npushint.e -1\n"
                                "push.d 9\nconv.d.v\npop.i.v local.a[]\npush.v local.a\nret.v\n");
  EXPECT_TRUE(negative.threw);
  EXPECT_NE(negative.error.find("Variable Index [-1] out of range [3]"), std::string::npos)
      << negative.error;
  EXPECT_EQ(negative.held, (std::vector<double>{1, 2, 3}));
}

// Element reads and stores through argument0[]: plain elements, an index past the end or below
// 0 (the general error text), a string element, an element stored into the caller's array (which
// the caller sees unless copy on write copies it first), and the "argument" form, whose index is
// the argument number.
TEST_F(ArrayElementFastTest, ArgumentElementsMatchTheGeneralAccess) {
  const Outcome read = Both("pushint.e 2\npush.v argument.argument0[]\nret.v\n");
  EXPECT_FALSE(read.threw) << read.error;
  EXPECT_EQ(read.number, 3.0);
  const Outcome byNumber = Both("pushint.e 1\npush.v argument.argument[]\nret.v\n");
  EXPECT_FALSE(byNumber.threw) << byNumber.error;
  EXPECT_EQ(byNumber.number, 2.0);  // argument1, not an element of argument0
  for (const char* index : {"pushint.e 3\n", "pushint.e -1\n"}) {
    SCOPED_TRACE(index);
    const Outcome o = Both(std::string(index) + "push.v argument.argument0[]\nret.v\n");
    EXPECT_TRUE(o.threw);
    EXPECT_NE(o.error.find("Push :: Execution Error - Variable Index ["), std::string::npos)
        << o.error;
    EXPECT_NE(o.error.find("out of range [3]"), std::string::npos) << o.error;
  }
  const Outcome notArray = Both("pushint.e 0\npush.v argument.argument1[]\nret.v\n");
  EXPECT_TRUE(notArray.threw);
  const Outcome text = Both("push.s \"el\"\nconv.s.v\npushint.e 0\npop.v.v argument.argument0[]\n"
                            "pushint.e 0\npush.v argument.argument0[]\nret.v\n");
  EXPECT_EQ(text.text, "el");
  struct Store {
    const char* name;
    std::vector<double> items;
    int32_t index;
    bool copyOnWrite;
    std::vector<double> result;
    std::vector<double> held;
  } stores[] = {
      {"in range", {1, 2, 3}, 1, false, {1, 9, 3}, {1, 9, 3}},
      {"at the length, with room", {1, 2, 3}, 3, false, {1, 2, 3, 9}, {1, 2, 3, 9}},
      {"at the length, without room", {1, 2, 3, 4}, 4, false, {1, 2, 3, 4, 9}, {1, 2, 3, 4, 9}},
      {"past the length", {1, 2, 3}, 4, false, {1, 2, 3, 0, 9}, {1, 2, 3, 0, 9}},
      {"copy on write, in range", {1, 2, 3}, 1, true, {1, 9, 3}, {1, 2, 3}},
      {"copy on write, at the length with room", {1, 2, 3}, 3, true, {1, 2, 3, 9}, {1, 2, 3}},
  };
  for (const Store& s : stores) {
    SCOPED_TRACE(s.name);
    g_ArrayCopyOnWrite = s.copyOnWrite;
    const Outcome o = Both("push.d 9\nconv.d.v\npushint.e " + std::to_string(s.index) +
                               "\npop.v.v argument.argument0[]\npush.v argument.argument0\nret.v\n",
                           s.items);
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.result, s.result);
    EXPECT_EQ(o.held, s.held);
  }
  g_ArrayCopyOnWrite = false;
  const Outcome negative = Both("push.d 9\nconv.d.v\npushint.e -2\npop.v.v argument.argument0[]\n"
                                "push.v argument.argument0\nret.v\n");
  EXPECT_TRUE(negative.threw);
  EXPECT_NE(negative.error.find("Variable Index [-2] out of range [3]"), std::string::npos)
      << negative.error;
}

// An array read out of an element is the same array, not a copy: a write through the variable
// that took it reaches the outer array's item unless copy on write copies it, and the decoded
// read stamps and counts it as the general read does. Strings read out of elements keep their
// counts (the sanitizer build checks that every record is freed once).
TEST_F(ArrayElementFastTest, ArraysAndStringsReadOutOfElementsAreShared) {
  const std::string text =
      "push.v argument.argument0\npop.v.v local.g\n"
      "push.d 7\nconv.d.v\npushint.e 0\npop.v.v local.row[]\n"
      "pushlocal.v local.row\npushint.e 1\npop.v.v local.g[]\n"
      "push.s \"el\"\nconv.s.v\npushint.e 2\npop.v.v local.g[]\n"
      "pushint.e 1\npush.v local.g[]\npop.v.v local.r\n"
      "pushint.e 2\npush.v local.g[]\npop.v.v local.t\n"
      "push.d 9\nconv.d.v\npushint.e 0\npop.v.v local.r[]\n"
      "pushint.e 1\npush.v local.g[]\npop.v.v local.q\npushint.e 0\npush.v local.q[]\n"
      "pushint.e 0\npush.v local.row[]\nadd.v.v\nret.v\n";
  const Outcome shared = Both(text);
  EXPECT_FALSE(shared.threw) << shared.error;
  EXPECT_EQ(shared.number, 18.0);  // g[1], r and row are one array
  g_ArrayCopyOnWrite = true;
  const Outcome copied = Both(text);
  EXPECT_FALSE(copied.threw) << copied.error;
  g_ArrayCopyOnWrite = false;
  const Outcome fromArgument = Both("push.s \"el\"\nconv.s.v\npushint.e 0\npop.v.v local.row[]\n"
                                    "pushlocal.v local.row\npushint.e 1\npop.v.v argument.argument0[]\n"
                                    "pushint.e 1\npush.v argument.argument0[]\npop.v.v local.r\n"
                                    "pushint.e 0\npush.v local.r[]\nret.v\n");
  EXPECT_EQ(fromArgument.text, "el");
  // The inner array of another scope, read into r, has two holders: a write through r copies it.
  const std::string writeThroughCopy =
      "pushint.e 1\npush.v argument.argument0[]\npop.v.v local.r\n"
      "push.d 9\nconv.d.v\npushint.e 0\npop.v.v local.r[]\n"
      "pushint.e 1\npush.v argument.argument0[]\npop.v.v local.q\npushint.e 0\npush.v local.q[]\n"
      "pushint.e 0\npush.v local.r[]\nadd.v.v\nret.v\n";
  g_ArrayCopyOnWrite = true;
  const Outcome inner = Both(writeThroughCopy, {1, std::nan(""), 3});
  EXPECT_FALSE(inner.threw) << inner.error;
  EXPECT_EQ(inner.number, 14.0);  // the item keeps 5, r's copy holds 9
  g_ArrayCopyOnWrite = false;
}

// array_push of one plain value fills the room the block has; the array the argument holds
// changes for every holder (never copied), and past the room or for several values the general
// store grows it.
TEST_F(ArrayElementFastTest, ArrayPushOfOneValueMatchesTheGeneralStore) {
  struct Case {
    const char* name;
    std::string pushes;
    std::vector<double> items;
    bool copyOnWrite;
    std::vector<double> held;
  } cases[] = {
      {"one value with room", "push.d 9\nconv.d.v\n", {1, 2, 3}, false, {1, 2, 3, 9}},
      {"one value without room", "push.d 9\nconv.d.v\n", {1, 2, 3, 4}, false, {1, 2, 3, 4, 9}},
      {"one value under copy on write", "push.d 9\nconv.d.v\n", {1, 2, 3}, true, {1, 2, 3, 9}},
      {"a string", "push.s \"s\"\nconv.s.v\n", {1, 2, 3}, false, {1, 2, 3, -1001}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_ArrayCopyOnWrite = c.copyOnWrite;
    const Outcome o = Both(c.pushes + "push.v argument.argument0\ncall.i array_push 2\npopz.v\n"
                                      "push.v argument.argument0\nret.v\n",
                           c.items);
    EXPECT_FALSE(o.threw) << o.error;
    EXPECT_EQ(o.held, c.held);
    EXPECT_EQ(o.result, c.held);
  }
  g_ArrayCopyOnWrite = false;
}

}  // namespace

}  // namespace array_element_fast_test
