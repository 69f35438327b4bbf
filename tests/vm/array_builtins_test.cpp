// The array built-ins called directly: the current array owner restored on every path, writes in
// place under copy on write, references taken and dropped, immutable arrays, errors that leave
// arrays alone, sorting against an independent order, deep and self-containing arrays, and the
// routines other modules build arrays with.
#include "vm/array_builtins.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/thread.h"
#include "support/values.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "vm/array_element.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/language_builtins_internal.h"

namespace array_builtins_test {

namespace {

using test::ErrorOf;
using test::Int64;
using test::Real;
using test::StringValue;
using test::Undefined;
using test::Unset;

// Gives every test the same starting globals: copy on write off, errors not suppressed, no error
// flagged and 1 as the current owner. A test changes the globals it needs and may leave them
// changed, because TearDown resets them before it demands that FreeEverything return 0.
class ArrayBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    g_ArrayCopyOnWrite = false;
    g_CurrentArrayOwner = 1;
    ArrayIndexError_Clear();
  }
  void TearDown() override {
    g_ArrayCopyOnWrite = false;
    g_CurrentArrayOwner = 0;
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    EXPECT_EQ(gctest::FreeEverything(), 0);
  }
};

// An array value (refs 1) holding counted copies of 'items'.
RValue NewArray(const std::vector<RValue>& items) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  EXPECT_TRUE(array->Resize(static_cast<int32_t>(items.size())));
  for (size_t i = 0; i < items.size(); ++i) {
    // The slot gets a defined kind first, because RValue_Assign then treats it as an existing
    // destination.
    RValue_SetUndefined(array->Item(static_cast<int32_t>(i)));
    // The copy is counted: a string that had one reference has two afterwards, so the caller still
    // frees its own value.
    RValue_Assign(array->Item(static_cast<int32_t>(i)), &items[i]);
  }
  RValue v{};
  // The value takes over the reference ArrayCreate returned, so nothing is added here and one
  // RValue_Free gives it up.
  v.pArray = array;
  v.kind = kKindArray;
  return v;
}

// Calls 'handler' with 'args' (borrowed) and returns its result, which the caller frees.
RValue Call(BuiltinHandler handler, std::vector<RValue> args) {
  // Copying an RValue moves no reference count, so the vector only borrows the arguments and
  // nothing in it is freed here.
  RValue result = Undefined();
  handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
  return result;
}
void CallAndFree(BuiltinHandler handler, std::vector<RValue> args) {
  // A result may carry a reference, such as a removed string. Freeing it here keeps the counts the
  // tests compare afterwards exact.
  RValue result = Call(handler, std::move(args));
  RValue_Free(&result);
}

// Reads val without looking at the kind, so it suits only arrays whose items are all reals.
std::vector<double> Reals(const RValue& v) {
  std::vector<double> out;
  for (int32_t i = 0; i < v.pArray->length; ++i) out.push_back(v.pArray->Item(i)->val);
  return out;
}

// ---- The current array owner ----

TEST_F(ArrayBuiltinsTest, OwnerIsRestoredOnSuccessAndOnError) {
  RValue a = NewArray({Real(1), Real(2)});
  RValue frozen = NewArray({Real(1)});
  frozen.pArray->arrayFlags |= kArrayFlagImmutable;
  a.pArray->owner = 5;
  // An empty error means the call must succeed. The rows run in order on the same array, so it
  // grows from row to row: the push makes [1, 2, 3], then the insert makes [9, 1, 2, 3].
  struct Row {
    const char* what;
    std::function<void()> call;
    std::string error;
  } rows[] = {
      {"push", [&] { CallAndFree(F_ArrayPush, {a, Real(3)}); }, ""},
      {"push onto an immutable array", [&] { CallAndFree(F_ArrayPush, {frozen, Real(3)}); },
       "Unable to write to immutable array"},
      {"insert", [&] { CallAndFree(F_ArrayInsert, {a, Real(0), Real(9)}); }, ""},
      {"2D store", [&] { CallAndFree(F_ArraySet2D, {a, Real(5), Real(0), Real(1)}); }, ""},
      {"2D store past the largest size",
       [&] { CallAndFree(F_ArraySet2D, {a, Real(kArrayMaxLength), Real(0), Real(1)}); },
       "Array: index 67108864 is beyond the largest array size (67108864)"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // 77 differs from both the 1 of SetUp and the 5 stored in the array, so an owner left over
    // from either would show. It is set again for each row so that one failing row does not affect
    // the next.
    g_CurrentArrayOwner = 77;
    EXPECT_EQ(ErrorOf(r.call), r.error);
    EXPECT_EQ(g_CurrentArrayOwner, 77);
  }
  RValue_Free(&a);
  RValue_Free(&frozen);
}

// Push, insert and the 2D stores write the array the argument holds, even where copy on write
// would copy it for a variable write: every holder sees the change.
TEST_F(ArrayBuiltinsTest, BuiltinsWriteInPlaceUnderCopyOnWrite) {
  g_ArrayCopyOnWrite = true;
  struct Row {
    const char* what;
    BuiltinHandler handler;
    std::vector<RValue> extra;
    std::vector<double> expected;
  } rows[] = {
      {"push", F_ArrayPush, {Real(3), Real(4)}, {1, 2, 3, 4}},
      {"insert", F_ArrayInsert, {Real(1), Real(9)}, {1, 9, 2}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    RValue a = NewArray({Real(1), Real(2)});
    RValue other = a;  // a second holder: refs 2, owner not the current one
    RefArray_AddRef(a.pArray);
    a.pArray->owner = 5;
    RefDynamicArrayOfRValue* before = a.pArray;
    std::vector<RValue> args = {a};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    CallAndFree(r.handler, args);
    EXPECT_EQ(args[0].pArray, before);
    // Read through the second holder: had the built-in copied the array first, this one would
    // still show 1, 2.
    EXPECT_EQ(Reals(other), r.expected);
    // The handler must neither keep a reference to the array nor drop one; the two holders made
    // above are all there are.
    EXPECT_EQ(before->refs, 2);
    RValue_Free(&a);
    RValue_Free(&other);
  }
  RValue g = NewArray({Real(0)});
  RValue other = g;
  RefArray_AddRef(g.pArray);
  g.pArray->owner = 5;
  // Row 0, column 1, value 7. Item 0 is the number 0, so the store replaces it with a new row, and
  // the skipped column 0 is filled with 0, which gives [0, 7].
  std::vector<RValue> args = {g, Real(0), Real(1), Real(7)};
  CallAndFree(F_ArraySet2D, args);
  EXPECT_EQ(args[0].pArray, other.pArray);
  ASSERT_EQ(other.pArray->Item(0)->Kind(), kKindArray);
  EXPECT_EQ(Reals(*other.pArray->Item(0)), (std::vector<double>{0, 7}));
  RValue_Free(&g);
  RValue_Free(&other);
}

TEST_F(ArrayBuiltinsTest, SetOwnerTakesTheArgumentAsAnInteger) {
  // This value does not fit in 32 bits, so it only comes back whole if the argument is read as a
  // 64-bit integer.
  CallAndFree(F_ArraySetOwner, {Int64(123456789012)});
  EXPECT_EQ(g_CurrentArrayOwner, 123456789012);
  // The fraction is dropped, not rounded: 5.7 gives 5, where rounding would give 6.
  CallAndFree(F_ArraySetOwner, {Real(5.7)});
  EXPECT_EQ(g_CurrentArrayOwner, 5);
}

// ---- References ----

TEST_F(ArrayBuiltinsTest, ItemsShareStringsAndRemovalsDropTheirReferences) {
  RValue s = StringValue("shared");
  RValue made = Call(F_ArrayCreate, {Real(3), s});
  ASSERT_EQ(made.Kind(), kKindArray);
  EXPECT_EQ(made.pArray->owner, 1);  // the current owner
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(made.pArray->Item(i)->pRefString, s.pRefString);
  // One reference for s and one for each of the three items.
  EXPECT_EQ(s.pRefString->refs, 4);
  CallAndFree(F_ArrayDelete, {made, Real(0), Real(1)});
  EXPECT_EQ(s.pRefString->refs, 3);
  RValue popped = Call(F_ArrayPop, {made});
  EXPECT_EQ(popped.pRefString, s.pRefString);
  // Popping hands the item's reference to the result, so the count stays at 3 until popped is
  // freed.
  EXPECT_EQ(s.pRefString->refs, 3);
  RValue_Free(&popped);
  EXPECT_EQ(s.pRefString->refs, 2);
  // Shrinking to 0 releases the last item and the item block too, so the insert below starts from
  // a null block.
  CallAndFree(F_ArrayResize, {made, Real(0)});
  EXPECT_EQ(s.pRefString->refs, 1);
  EXPECT_EQ(made.pArray->length, 0);
  EXPECT_EQ(made.pArray->items, nullptr);
  // Index 2 lies past the end of the empty array, so the insert first makes items 0 and 1 and the
  // length becomes 3.
  CallAndFree(F_ArrayInsert, {made, Real(2), s});
  EXPECT_EQ(s.pRefString->refs, 2);
  EXPECT_EQ(made.pArray->length, 3);
  // Source and destination are the same array: one item is copied from index 2 to index 0, which
  // adds one reference to the string.
  CallAndFree(F_ArrayCopy, {made, Real(0), made, Real(2), Real(1)});
  EXPECT_EQ(s.pRefString->refs, 3);
  RValue_Free(&made);  // the array keeps its items until collected
  RValue_Free(&s);
}

// ---- Failures leave arrays alone ----

TEST_F(ArrayBuiltinsTest, ImmutableArraysRefuseEveryChange) {
  RValue a = NewArray({Real(3), Real(1), Real(2)});
  a.pArray->arrayFlags |= kArrayFlagImmutable;
  // The text depends on which check the built-in makes, not on whether the length would change:
  // sort keeps the length but reports a resize, while push lengthens the array and reports a
  // write.
  struct Row {
    const char* what;
    BuiltinHandler handler;
    std::vector<RValue> extra;
    const char* error;
  } rows[] = {
      {"resize", F_ArrayResize, {Real(1)}, "Unable to resize an immutable array"},
      {"insert", F_ArrayInsert, {Real(0), Real(5)}, "Unable to resize an immutable array"},
      {"delete", F_ArrayDelete, {Real(0), Real(1)}, "Unable to resize an immutable array"},
      {"sort", F_ArraySort, {test::Bool(true)}, "Unable to resize an immutable array"},
      {"pop", F_ArrayPop, {}, "Unable to resize an immutable array"},
      {"push", F_ArrayPush, {Real(4)}, "Unable to write to immutable array"},
      {"set", F_ArraySet, {Real(0), Real(4)}, "Unable to write to immutable array"},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    std::vector<RValue> args = {a};
    args.insert(args.end(), r.extra.begin(), r.extra.end());
    EXPECT_EQ(ErrorOf([&] { CallAndFree(r.handler, args); }), r.error);
    // The rows share one array, so each refusal has to leave 3, 1, 2 behind for the next.
    EXPECT_EQ(Reals(a), (std::vector<double>{3, 1, 2}));
  }
  RValue dest = NewArray({Real(0)});
  dest.pArray->arrayFlags |= kArrayFlagImmutable;
  // Only the destination is immutable; the source stays writable, so the error can come only from
  // the array written to.
  RValue src = NewArray({Real(1), Real(2)});
  EXPECT_EQ(ErrorOf([&] { CallAndFree(F_ArrayCopy, {dest, Real(0), src, Real(0), Real(2)}); }),
            "Unable to write to immutable array");
  EXPECT_EQ(Reals(dest), (std::vector<double>{0}));
  RValue_Free(&a);
  RValue_Free(&dest);
  RValue_Free(&src);
}

TEST_F(ArrayBuiltinsTest, WithErrorsSuppressedFailuresOnlyRaiseTheFlag) {
  g_SuppressErrors = true;
  RValue a = NewArray({Real(1), Real(2)});
  // The index rows use kArrayMaxLength itself, since the last valid index is one below it, while
  // the resize row needs one more than that to fail. For set_post, index 2 is already past the end
  // of the two items, as it does not grow the array.
  struct Row {
    const char* what;
    BuiltinHandler handler;
    std::vector<RValue> args;
  } rows[] = {
      {"set past the largest size", F_ArraySet, {a, Real(kArrayMaxLength), Real(1)}},
      {"set at a negative index", F_ArraySet, {a, Real(-1), Real(1)}},
      {"set_post past the end", F_ArraySetPost, {a, Real(2), Real(1)}},
      {"insert past the largest size", F_ArrayInsert, {a, Real(kArrayMaxLength), Real(1)}},
      {"resize to a negative size", F_ArrayResize, {a, Real(-1)}},
      {"resize past the largest size", F_ArrayResize, {a, Real(kArrayMaxLength + 1.0)}},
      {"delete past the end", F_ArrayDelete, {a, Real(3), Real(1)}},
      {"copy past the largest size", F_ArrayCopy, {a, Real(kArrayMaxLength), a, Real(0), Real(2)}},
      {"2D store past the largest size", F_ArraySet2D, {a, Real(0), Real(kArrayMaxLength), Real(1)}},
      {"get_2D of a number entry", F_ArrayGet2D, {a, Real(0), Real(0)}},
  };
  for (Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Cleared for each row, or the flag raised by an earlier row would satisfy the check.
    g_ErrorRaised = false;
    CallAndFree(r.handler, r.args);
    EXPECT_TRUE(g_ErrorRaised);
    EXPECT_EQ(Reals(a), (std::vector<double>{1, 2}));
    // The index error is recorded apart from g_ErrorRaised, and no failure may leave it raised for
    // a later call.
    EXPECT_FALSE(g_ArrayIndexError.raised);
  }
  RValue_Free(&a);
}

TEST_F(ArrayBuiltinsTest, TheLowestIndexIsOutOfRangeNotTheWholeArray) {
  RValue a = NewArray({Real(1), Real(2)});
  // The expected text names the index, which shows that INT32_MIN goes through the ordinary range
  // check instead of standing for the array as a whole.
  EXPECT_EQ(ErrorOf([&] { CallAndFree(F_ArrayGet, {a, Real(INT32_MIN)}); }),
            "array_get :: Index [-2147483648] out of range [2]");
  EXPECT_EQ(ErrorOf([&] { CallAndFree(F_ArraySetPost, {a, Real(INT32_MIN), Real(5)}); }),
            "array_set_post :: variable Index [-2147483648] out of range [2]");
  RValue null{};
  null.kind = kKindArray;  // an array value without an array
  // The kind alone says array while the pointer is null, so array_get has to reject the argument
  // before it reads a length.
  EXPECT_EQ(ErrorOf([&] { CallAndFree(F_ArrayGet, {null, Real(0)}); }),
            "array_get :: takes 2 arguments");
  RValue_Free(&a);
}

// ---- Sorting ----

TEST_F(ArrayBuiltinsTest, SortMatchesAnIndependentOrder) {
  // The fixed seed gives the same values on each run, so a failure can be repeated.
  std::mt19937 random(12345);
  std::uniform_int_distribution<int> pick(-500, 500);
  std::vector<double> values;
  // There are 1001 possible values, from -125 to 125 in steps of a quarter, so 2000 draws must
  // repeat some. Quarters are exact in a double, which lets the results be compared with plain
  // equality.
  for (int i = 0; i < 2000; ++i) values.push_back(pick(random) / 4.0);  // duplicates included
  std::vector<RValue> items;
  for (double d : values) items.push_back(Real(d));
  RValue a = NewArray(items);
  std::vector<double> expected = values;
  std::sort(expected.begin(), expected.end());
  CallAndFree(F_ArraySort, {a, test::Bool(true)});
  EXPECT_EQ(Reals(a), expected);
  // The input is now in ascending order, so the descending sort has to turn the whole array round.
  // Equal numbers look alike, so their order among themselves cannot matter.
  CallAndFree(F_ArraySort, {a, test::Bool(false)});
  std::reverse(expected.begin(), expected.end());
  EXPECT_EQ(Reals(a), expected);
  RValue_Free(&a);

  const std::vector<std::string> words = {"pear", "Apple", "apple", "fig", "", "figs", "Zed", "a"};
  std::vector<RValue> texts;
  for (const std::string& w : words) texts.push_back(StringValue(w.c_str()));
  RValue t = NewArray(texts);
  // The array holds its own references to the strings, so the ones made here are given up before
  // the sort.
  for (RValue& v : texts) RValue_Free(&v);
  CallAndFree(F_ArraySort, {t, test::Bool(true)});
  std::vector<std::string> sorted = words;
  // std::string compares by byte value: the empty string comes first, "Apple" and "Zed" precede
  // "a", and "fig" precedes the longer "figs".
  std::sort(sorted.begin(), sorted.end());
  std::vector<std::string> got;
  for (int32_t i = 0; i < t.pArray->length; ++i) got.push_back(t.pArray->Item(i)->pRefString->text);
  EXPECT_EQ(got, sorted);
  RValue_Free(&t);
}

TEST_F(ArrayBuiltinsTest, SortThatFailsHalfwayLeavesTheItemsInPlace) {
  RValue s = StringValue("s");
  // The unset item makes a comparison fail during the sort. Sorted values would start with 1 or 2,
  // so finding 3 still in front shows that no partial order was written back.
  RValue a = NewArray({Real(3), s, Real(2), Unset(), Real(1)});
  EXPECT_EQ(ErrorOf([&] { CallAndFree(F_ArraySort, {a, test::Bool(true)}); }),
            "Cannot compare unset variables");
  EXPECT_EQ(a.pArray->Item(0)->val, 3);
  EXPECT_EQ(a.pArray->Item(1)->pRefString, s.pRefString);
  EXPECT_EQ(a.pArray->Item(3)->Kind(), kKindUnset);
  EXPECT_EQ(a.pArray->Item(4)->val, 1);
  // One reference for s and one for the item: giving up the sort must neither leak a reference nor
  // drop one too many.
  EXPECT_EQ(s.pRefString->refs, 2);
  RValue_Free(&a);
  RValue_Free(&s);
}

// ---- Equality of nested arrays ----

TEST_F(ArrayBuiltinsTest, EqualsWalksDeepAndSelfContainingArrays) {
  // Two chains [[[...[1]...]]] deeper than a native recursion over them could go under the
  // sanitizers' frame sizes.
  constexpr int kDepth = 40000;
  // Builds from the inside out. Each new array takes its own reference to the previous one, whose
  // first reference is then freed, so every inner array ends with one holder. The two chains share
  // no array, so comparing pointers cannot settle the answer.
  auto chain = [] {
    RValue v = NewArray({Real(1)});
    for (int i = 0; i < kDepth; ++i) {
      RValue outer = NewArray({v});
      RValue_Free(&v);
      v = outer;
    }
    return v;
  };
  RValue a = chain();
  RValue b = chain();
  RValue same = Call(F_ArrayEquals, {a, b});
  EXPECT_EQ(same.kind, kKindBool);
  EXPECT_EQ(same.val, 1.0);
  RValue* bottom = &b;
  while (bottom->pArray->Item(0)->Kind() == kKindArray) bottom = bottom->pArray->Item(0);
  // Only the innermost number differs now, so the comparison must reach the bottom of both chains
  // to answer false.
  RValue_SetReal(bottom->pArray->Item(0), 2);
  EXPECT_EQ(Call(F_ArrayEquals, {a, b}).val, 0.0);

  RValue loop = NewArray({Real(1), Real(0)});
  RValue_Assign(loop.pArray->Item(1), &loop);  // loop[1] = loop
  RValue twin = NewArray({Real(1), Real(0)});
  RValue_Assign(twin.pArray->Item(1), &twin);
  // Following item 1 leads back to the pair loop and twin, so the walk has to notice a pair it has
  // already met and find no difference there.
  EXPECT_EQ(Call(F_ArrayEquals, {loop, twin}).val, 1.0);
  RValue_SetReal(twin.pArray->Item(0), 2);
  EXPECT_EQ(Call(F_ArrayEquals, {loop, twin}).val, 0.0);
  // loop and twin each still hold a reference to themselves, so this cannot bring their counts to
  // zero; they are left for FreeEverything in TearDown.
  for (RValue* v : {&a, &b, &loop, &twin}) RValue_Free(v);
}

// ---- Routines for other modules ----

TEST_F(ArrayBuiltinsTest, RoutinesBuildAndExtendArrays) {
  RValue v = Undefined();
  RValue_CreateRealArray(&v, 3, 1.0, 2.5, -3.0);
  ASSERT_EQ(v.Kind(), kKindArray);
  EXPECT_EQ(Reals(v), (std::vector<double>{1.0, 2.5, -3.0}));
  // Unlike array_create, which stamps the current owner, this routine leaves the owner at 0.
  EXPECT_EQ(v.pArray->owner, 0);
  EXPECT_EQ(v.pArray->refs, 1);

  RValue mixed = Undefined();
  // The count is in pairs of a number and a text. A text that is not null wins, so 7.0 with "x"
  // gives the string, and 2.0 with null gives the number.
  RValue_CreateMixedArray(&mixed, 2, 7.0, "x", 2.0, static_cast<const char*>(nullptr));
  ASSERT_EQ(mixed.pArray->length, 2);
  ASSERT_EQ(mixed.pArray->Item(0)->Kind(), kKindString);
  EXPECT_STREQ(mixed.pArray->Item(0)->pRefString->text, "x");
  EXPECT_EQ(mixed.pArray->Item(1)->Kind(), kKindReal);
  EXPECT_EQ(mixed.pArray->Item(1)->val, 2.0);

  // Pushing an item of the array itself while the block has to move.
  while (mixed.pArray->length < mixed.pArray->capacity) {
    const RValue zero = Real(0);
    RValue_ArrayPush(&mixed, &zero);
  }
  RefString* x = mixed.pArray->Item(0)->pRefString;
  RValue_ArrayPush(&mixed, mixed.pArray->Item(0));
  // Looked up only after the push, because a pointer into the old block would no longer be valid
  // once the block has moved.
  RValue* last = mixed.pArray->Item(mixed.pArray->length - 1);
  EXPECT_EQ(last->pRefString, x);
  EXPECT_EQ(x->refs, 2);

  RValue number = Real(4);
  const RValue one = Real(1);
  RValue_ArrayPush(&number, &one);  // not an array: nothing
  EXPECT_EQ(number.Kind(), kKindReal);
  // The new item shares mixed's array instead of copying it, so that array then has two holders.
  RefArray_PushValue(v.pArray, &mixed);
  EXPECT_EQ(v.pArray->length, 4);
  EXPECT_EQ(v.pArray->Item(3)->pArray, mixed.pArray);
  EXPECT_EQ(mixed.pArray->refs, 2);

  // Only mixed's own reference goes: item 3 of v still holds the old array, and mixed gets a new,
  // empty one.
  RValue_CreateRealArray(&mixed, 0);  // releases what it held
  EXPECT_EQ(mixed.pArray->length, 0);
  RValue_Free(&mixed);
  RValue_Free(&v);
}

}  // namespace

}  // namespace array_builtins_test
