// Array reference counts, owner stamps and the copy-on-write contract.
#include "value/array.h"

#include <gtest/gtest.h>

#include <cstring>

#include "value/gc.h"
#include "value/rvalue.h"

namespace array_test {

namespace {

RValue ArrayValue(RefDynamicArrayOfRValue* array) {
  RValue v{};
  v.kind = kKindArray;
  v.pArray = array;
  return v;
}

// Frees an array as the collector's sweep does, out of the object table first: a stale table
// entry would trip the collector of the tests run after this one in the process.
void FreeArray(RefDynamicArrayOfRValue* array) {
  if (array->tableIndex != -1) GCSlotTable_Remove(array);
  array->FreeInternal(false);
}

class ArrayTest : public ::testing::Test {
 protected:
  void TearDown() override { g_CurrentArrayOwner = 0; }
};

TEST_F(ArrayTest, NewArrayIsStampedByTheFirstCopyNotByCreation) {
  g_CurrentArrayOwner = 77;
  RefDynamicArrayOfRValue* array = ArrayCreate();
  EXPECT_EQ(array->refs, 1);
  EXPECT_EQ(array->owner, 0);
  RValue a = ArrayValue(array);
  RValue b{};
  RValue_SetUndefined(&b);
  RValue_Assign(&b, &a);
  EXPECT_EQ(array->refs, 2);
  EXPECT_EQ(array->owner, 77);
  g_CurrentArrayOwner = 5;
  RValue_Free(&b);
  RValue_Free(&a);
  EXPECT_EQ(array->refs, 0);   // nothing freed: only the collector frees arrays
  EXPECT_EQ(array->owner, 77);
  FreeArray(array);
}

TEST_F(ArrayTest, CopyOnWriteNeedsAnotherOwnerAndASharedArray) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  array->owner = 1;
  struct Row {
    int64_t current;
    int32_t refs;
    bool option;
    bool copies;
  };
  const Row rows[] = {
      {1, 3, true, false},   // same owner: in place even when shared
      {2, 3, true, true},    // another owner, shared
      {2, 1, true, false},   // another owner, sole reference
      {2, 3, false, false},  // option off: never
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.current * 100 + r.refs);
    g_CurrentArrayOwner = r.current;
    array->refs = r.refs;
    EXPECT_EQ(ArrayNeedsCopyOnWrite(array, r.option), r.copies);
  }
  array->refs = 0;
  FreeArray(array);
}

TEST_F(ArrayTest, CopyOnWriteCopiesItemsWithTheirReferences) {
  RefDynamicArrayOfRValue* source = ArrayCreate();
  source->refs = 2;
  ASSERT_TRUE(source->Resize(2));
  source->Item(0)->kind = kKindString;
  source->Item(0)->pRefString = RefString_Create("x", 1);
  source->Item(1)->kind = kKindReal;
  source->Item(1)->val = 4.0;
  RefDynamicArrayOfRValue* copy = ArrayCopyOnWrite(source, 9);
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->refs, 1);
  EXPECT_EQ(copy->owner, 9);
  EXPECT_EQ(copy->length, 2);
  EXPECT_EQ(source->refs, 1);
  EXPECT_EQ(copy->Item(0)->pRefString, source->Item(0)->pRefString);
  EXPECT_EQ(source->Item(0)->pRefString->refs, 2);
  EXPECT_EQ(copy->Item(1)->val, 4.0);
  EXPECT_EQ(ArrayCopyOnWrite(nullptr, 9), nullptr);
  FreeArray(copy);
  EXPECT_EQ(source->Item(0)->pRefString->refs, 1);
  FreeArray(source);
}

// Growth: the block at least doubles, and every item up to the new length reads as the real 0,
// whatever the room past the old length held (the block's growth leaves that room unwritten).
TEST_F(ArrayTest, GrowingReadsNewItemsAsZeroAndDoublesTheBlock) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  int moves = 0;
  for (int32_t n = 1; n <= 5000; ++n) {
    const RValue* before = array->items;
    const int32_t capacity = array->capacity;
    ASSERT_TRUE(array->Resize(n));
    if (array->items != before || array->capacity != capacity) {
      ++moves;
      EXPECT_GE(array->capacity, 2 * capacity);
      // Stale bytes in the room past the length, as an earlier, longer use would leave them.
      std::memset(static_cast<void*>(array->Item(n)), 0xAB,
                  static_cast<size_t>(array->capacity - n) * sizeof(RValue));
    }
    ASSERT_EQ(array->length, n);
    EXPECT_EQ(array->Item(n - 1)->kind, kKindReal);
    EXPECT_EQ(array->Item(n - 1)->val, 0.0);
    array->Item(n - 1)->val = n;
  }
  EXPECT_LE(moves, 12);  // 4, 8, ..., 8192 items
  array->length = 100;   // cut back: the items past it are stale room again
  ASSERT_TRUE(array->Resize(3000));
  for (int32_t i = 0; i < 3000; ++i) {
    ASSERT_EQ(array->Item(i)->kind, kKindReal) << i;
    EXPECT_EQ(array->Item(i)->val, i < 100 ? i + 1.0 : 0.0) << i;
  }
  array->refs = 0;
  FreeArray(array);
}

}  // namespace

}  // namespace array_test
