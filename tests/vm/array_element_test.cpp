// Element access of script arrays: conversion of a non-array on write, growth with real-0
// filling, copy on write before growth, immutable arrays, bounded growth, property elements and
// the index-error record.
#include "vm/array_element.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/thread.h"
#include "support/values.h"
#include "value/array.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/object.h"
#include "value/rvalue.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace array_element_test {

namespace {

using test::ErrorOf;
using test::Real;
using test::Undefined;

// Gives its tests array owner 1 with copy on write off, so an array a test creates is stamped with
// owner 1, and a test that wants private copies has to switch the option on itself. These settings
// are globals, which is why they are set again before each test instead of being left to the
// previous one.
class ArrayElementTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    g_SuppressErrors = false;
    g_ArrayCopyOnWrite = false;
    g_CurrentArrayOwner = 1;
    ArrayIndexError_Clear();
  }
  void TearDown() override {
    g_ArrayCopyOnWrite = false;
    g_CurrentArrayOwner = 0;
    // Needed even though SetUp clears it as well: the huge-index test ends with errors still
    // suppressed, and the check below should not run in that state.
    g_SuppressErrors = false;
    EXPECT_EQ(gctest::FreeEverything(), 0);
  }
};

// A write at index 5 turns the undefined holder into an array of length 6: slots 0 to 4 are filled
// with real zeros and slot 5 takes the 7.
TEST_F(ArrayElementTest, WritingAnElementOfUndefinedMakesAZeroFilledArray) {
  RValue holder = Undefined();
  RValue seven = Real(7);
  ASSERT_TRUE(ArraySetValue(&holder, &seven, nullptr, 5));
  ASSERT_EQ(holder.Kind(), kKindArray);
  RefDynamicArrayOfRValue* array = holder.pArray;
  ASSERT_EQ(array->length, 6);
  for (int32_t i = 0; i < 5; ++i) {
    SCOPED_TRACE(i);
    // The kind is checked as well as the number, because a slot left undefined could still hold
    // the bits of 0.0.
    EXPECT_EQ(array->Item(i)->Kind(), kKindReal);
    EXPECT_EQ(array->Item(i)->val, 0.0);
  }
  EXPECT_EQ(array->Item(5)->val, 7.0);
  EXPECT_EQ(array->owner, 1);
  RValue_Free(&holder);
}

// The array has length 3, so index 2 is the last hit and index 3 the first miss. The row for -1
// checks just the return value and the kind of the result; it makes no claim about the error
// record.
TEST_F(ArrayElementTest, ReadOutsideTheArrayRecordsTheIndexError) {
  RValue holder = Undefined();
  RValue one = Real(1);
  ASSERT_TRUE(ArraySetValue(&holder, &one, nullptr, 2));
  struct Row {
    int64_t index;
    bool found;
    bool raised;
  };
  const Row rows[] = {{0, true, false}, {2, true, false}, {3, false, true}, {10, false, true},
                      {-1, false, false}};
  for (const Row& row : rows) {
    SCOPED_TRACE(row.index);
    // The record is a global that outlives a call, so without this a row could pass on what an
    // earlier row left behind.
    ArrayIndexError_Clear();
    RValue out = Undefined();
    EXPECT_EQ(ArrayGetElement(&out, &holder, nullptr, row.index, false, false), row.found);
    // out starts undefined, so a real here shows that the read stored a result even when it
    // returned false. For the misses past the end that result is 0.
    EXPECT_EQ(out.Kind(), kKindReal);
    if (row.raised) {
      EXPECT_TRUE(g_ArrayIndexError.raised);
      EXPECT_EQ(g_ArrayIndexError.index, row.index);
      EXPECT_EQ(g_ArrayIndexError.length, 3);
      EXPECT_EQ(out.val, 0.0);
    }
    RValue_Free(&out);
  }
  RValue_Free(&holder);
}

// Read mode does not convert its holder, unlike a write to an undefined one: a number raises an
// error here instead of becoming an array.
TEST_F(ArrayElementTest, IndexingANumberInReadModeIsAnError) {
  RValue number = Real(3);
  RValue out = Undefined();
  EXPECT_EQ(ErrorOf([&] { ArrayGetElement(&out, &number, nullptr, 0, false, false); }),
            "trying to index a variable which is not an array");
}

TEST_F(ArrayElementTest, ImmutableArrayRefusesWrites) {
  RValue holder = Undefined();
  RValue one = Real(1);
  ASSERT_TRUE(ArraySetValue(&holder, &one, nullptr, 0));
  // The flag goes on after the first store, since that store is what creates the array and has to
  // succeed.
  holder.pArray->arrayFlags |= kArrayFlagImmutable;
  RValue two = Real(2);
  EXPECT_EQ(ErrorOf([&] { ArraySetValue(&holder, &two, nullptr, 0); }),
            "Unable to write to immutable array");
  // The old 1 is still there, so the refusal comes before the element is touched.
  EXPECT_EQ(holder.pArray->Item(0)->val, 1.0);
  RValue_Free(&holder);
}

// A negative write index is reported through the return value and the error record, not by
// raising. The index is recorded as given, -4, and the length stays at 2.
TEST_F(ArrayElementTest, NegativeWriteIndexRecordsAndWritesNothing) {
  RValue holder = Undefined();
  RValue one = Real(1);
  ASSERT_TRUE(ArraySetValue(&holder, &one, nullptr, 1));
  EXPECT_FALSE(ArraySetValue(&holder, &one, nullptr, -4));
  EXPECT_TRUE(g_ArrayIndexError.raised);
  EXPECT_EQ(g_ArrayIndexError.index, -4);
  EXPECT_EQ(holder.pArray->length, 2);
  RValue_Free(&holder);
}

// Two holders share one array made by another owner: with copy on write on, a write through
// one of them must leave the other's array exactly as it was, its length included.
TEST_F(ArrayElementTest, CopyOnWriteLeavesTheOtherHolderUntouched) {
  for (bool option : {true, false}) {
    SCOPED_TRACE(option);
    g_ArrayCopyOnWrite = option;
    // Put back for each pass, because the previous pass left the owner at 2 and 'a' must be
    // created by owner 1.
    g_CurrentArrayOwner = 1;
    RValue a = Undefined();
    RValue one = Real(1);
    ASSERT_TRUE(ArraySetValue(&a, &one, nullptr, 0));
    RValue b = Undefined();
    RValue_Assign(&b, &a);
    // Taken before the write so that it still names the original array if 'b' moves on to a
    // private copy.
    RefDynamicArrayOfRValue* shared = a.pArray;
    g_CurrentArrayOwner = 2;  // another scope writes through 'b'
    RValue nine = Real(9);
    // Index 4 lies past the single element, so this one write needs both a copy and growth. With
    // the option on, the copy grows to 5 and the original keeps length 1; with it off, the shared
    // array itself grows and 'a' sees length 5 too.
    ASSERT_TRUE(ArraySetValue(&b, &nine, nullptr, 4));
    if (option) {
      EXPECT_NE(b.pArray, shared);
      EXPECT_EQ(shared->length, 1);
      EXPECT_EQ(shared->Item(0)->val, 1.0);
      EXPECT_EQ(b.pArray->length, 5);
      EXPECT_EQ(b.pArray->Item(0)->val, 1.0);
    } else {
      EXPECT_EQ(b.pArray, shared);
      EXPECT_EQ(shared->length, 5);
    }
    EXPECT_EQ(b.pArray->Item(4)->val, 9.0);
    RValue_Free(&a);
    RValue_Free(&b);
  }
}

// The same through the element read in write mode with growth (two-dimensional stores): the
// private copy is made before the array grows.
TEST_F(ArrayElementTest, WriteModeGrowthCopiesBeforeGrowing) {
  g_ArrayCopyOnWrite = true;
  RValue a = Undefined();
  RValue one = Real(1);
  ASSERT_TRUE(ArraySetValue(&a, &one, nullptr, 0));
  RValue b = Undefined();
  RValue_Assign(&b, &a);
  RefDynamicArrayOfRValue* shared = a.pArray;
  g_CurrentArrayOwner = 2;
  RValue out = Undefined();
  // With both flags true the call yields the address of the element instead of its value, and a
  // missing element is created: index 3 grows the private copy from length 1 to 4.
  ASSERT_TRUE(ArrayGetElement(&out, &b, nullptr, 3, true, true));
  EXPECT_EQ(out.Kind(), kKindPtr);
  EXPECT_EQ(shared->length, 1);
  ASSERT_NE(b.pArray, shared);
  EXPECT_EQ(b.pArray->length, 4);
  // The element became an array, and the pointer reaches it.
  auto* element = static_cast<RValue*>(out.ptr);
  // The address points into the item block of 'b', so it has to be used before 'b' is freed or
  // grows again.
  EXPECT_EQ(element, b.pArray->Item(3));
  EXPECT_EQ(element->Kind(), kKindArray);
  RValue_Free(&a);
  RValue_Free(&b);
}

TEST_F(ArrayElementTest, HugeIndexIsRefusedCleanly) {
  RValue holder = Undefined();
  RValue one = Real(1);
  ASSERT_TRUE(ArraySetValue(&holder, &one, nullptr, 0));
  // An index equal to kArrayMaxLength would need a length one above the limit. INT32_MAX would
  // need a length that no longer fits 32 bits, so the bound has to be checked before one is added.
  for (int64_t index : {int64_t{kArrayMaxLength}, int64_t{INT32_MAX}}) {
    SCOPED_TRACE(index);
    // Checks that some error is raised, not its wording. The length check after it shows that
    // nothing grew first.
    EXPECT_NE(ErrorOf([&] { ArraySetValue(&holder, &one, nullptr, index); }), "");
    EXPECT_EQ(holder.pArray->length, 1);
    RValue out = Undefined();
    EXPECT_NE(ErrorOf([&] { ArrayGetElement(&out, &holder, nullptr, index, true, true); }), "");
    EXPECT_EQ(holder.pArray->length, 1);
  }
  // With errors suppressed the write fails and the array is unchanged.
  g_SuppressErrors = true;
  EXPECT_FALSE(ArraySetValue(&holder, &one, nullptr, INT32_MAX));
  EXPECT_EQ(holder.pArray->length, 1);
  RValue_Free(&holder);
}

// Growing from 1 to 1001 items may move the item block, and a source pointer read after that would
// reach released memory. The 42 has to arrive at index 1000 all the same.
TEST_F(ArrayElementTest, StoringAnElementOfTheSameArrayFollowsTheGrownBlock) {
  RValue holder = Undefined();
  RValue fortyTwo = Real(42);
  ASSERT_TRUE(ArraySetValue(&holder, &fortyTwo, nullptr, 0));
  // The source lies inside the item block that the growth reallocates.
  ASSERT_TRUE(ArraySetAtIndex(&holder, holder.pArray->Item(0), nullptr, 1000));
  EXPECT_EQ(holder.pArray->Item(1000)->val, 42.0);
  RValue_Free(&holder);
}

// ---- Property elements ----

int g_getterCalls = 0;
// Holds the value last handed to the setter. The test passes a real, so there is nothing to
// release.
RValue g_lastSet;

// Packs its inputs into the result so that one number proves both: index times 10, plus 1 when a
// self was given. Index 2 with a self gives 21, without one 20.
void PropertyGetter(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  ++g_getterCalls;
  result.val = static_cast<double>(args[0].v64) * 10 + (self != nullptr ? 1 : 0);
  result.kind = kKindReal;
  EXPECT_EQ(argc, 1);
}

// The new value comes first and the index second. The index is pinned to 2, the slot that the one
// test reaching this setter writes.
void PropertySetter(RValue&, CInstance*, CInstance*, int32_t, RValue* args) {
  g_lastSet = args[0];
  EXPECT_EQ(args[1].v64, 2);
}

// Slot 1 holds the getter and slot 2 the setter, stored as plain pointers. The loop nulls the
// three slots first, so a property made without a setter has a null pointer in slot 2.
QBObjectBase* MakeProperty(bool withSetter) {
  QBObjectBase* p = QBObjectBase_Alloc(3, kKindUnset, kObjectKindProperty, true);
  for (int i = 0; i < 3; ++i) {
    p->slots[i].kind = kKindPtr;
    p->slots[i].ptr = nullptr;
  }
  p->slots[1].ptr = reinterpret_cast<void*>(&PropertyGetter);
  if (withSetter) p->slots[2].ptr = reinterpret_cast<void*>(&PropertySetter);
  return p;
}

TEST_F(ArrayElementTest, PropertyElementsUseTheirGetterAndSetter) {
  QBObjectBase* property = MakeProperty(true);
  QBObjectBase* self = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  RValue holder = Undefined();
  RValue pv{};
  pv.kind = kKindObject;
  pv.pObj = property;
  // Slot 2 holds a plain zero or nothing at this point, so the property object itself is stored
  // there.
  ASSERT_TRUE(ArraySetValue(&holder, &pv, self, 2));
  RValue out = Undefined();
  g_getterCalls = 0;
  ASSERT_TRUE(ArrayGetElement(&out, &holder, self, 2, false, false));
  EXPECT_EQ(g_getterCalls, 1);
  EXPECT_EQ(out.val, 21.0);  // index 2, called with a self
  RValue five = Real(5);
  // The same call as the one that stored the property, but now the slot holds a property, so the 5
  // goes to its setter and the slot is not overwritten.
  ASSERT_TRUE(ArraySetValue(&holder, &five, self, 2));
  EXPECT_EQ(g_lastSet.val, 5.0);
  EXPECT_EQ(holder.pArray->Item(2)->pObj, property);  // the property stays in place

  // No self and no store object: the call cannot be made.
  EXPECT_EQ(ErrorOf([&] { ArrayGetElement(&out, &holder, nullptr, 2, false, false); }),
            "Dynamically bound property called with NULL self");
  RValue_Free(&holder);
}

TEST_F(ArrayElementTest, PropertyWithoutSetterIsReported) {
  QBObjectBase* property = MakeProperty(false);
  QBObjectBase* self = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  RValue cell{};
  cell.kind = kKindObject;
  cell.pObj = property;
  RValue five = Real(5);
  // Assigns to a loose cell without an array around it. The null setter slot must lead to the
  // error and not to a call through it.
  EXPECT_EQ(ErrorOf([&] { ElementAssign(&cell, &five, self, 0); }), "Unable to set property");
}

// A wrong kind or an index outside the array gives null without an error, so callers have to test
// the result. An unset argument is the exception and raises.
TEST_F(ArrayElementTest, ItemPointerChecksKindAndRange) {
  RValue holder = Undefined();
  RValue one = Real(1);
  ASSERT_TRUE(ArraySetValue(&holder, &one, nullptr, 1));
  EXPECT_EQ(ArrayItemPointer(&holder, 1), holder.pArray->Item(1));
  EXPECT_EQ(ArrayItemPointer(&holder, 2), nullptr);
  EXPECT_EQ(ArrayItemPointer(&holder, -1), nullptr);
  RValue number = Real(1);
  EXPECT_EQ(ArrayItemPointer(&number, 0), nullptr);
  RValue unset{};
  unset.kind = kKindUnset;
  EXPECT_EQ(ErrorOf([&] { ArrayItemPointer(&unset, 0); }), "ARRAY argument is unset");
  RValue_Free(&holder);
}

}  // namespace

}  // namespace array_element_test
