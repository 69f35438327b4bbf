// The nine-slice properties: reads and writes by name, with and without an element index, the
// exact run-time errors for bad indices and arrays, the logged fallback for unknown tile modes,
// and which writes mark the drawing cache dirty.
#include "sprite/nine_slice.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sprite/sprite.h"
#include "support/capture_console.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "value/array.h"

namespace nine_slice_test {

namespace {

// Calls NineSlice_SetProperty and NineSlice_GetProperty directly on local CNineSliceData objects,
// with no prototype or interpreter between. This variable exists for its initialiser, which
// registers the clean-up environment before the tests run. Tests that watch cache_dirty clear it
// first, so that its later value shows what the write did. test::ErrorOf gives the text of the
// run-time error a call raised, or an empty string if there was none.
[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

using P = NineSliceProperty;
// Means the property as a whole. It is a different value from -1, which the tests below expect to
// be refused as a bad index.
constexpr int64_t kNone = kNineSliceNoIndex;

// An array value of 'items' reals ('length' items, the first 'items.size()' set).
RValue ArrayOf(const std::vector<double>& items) {
  RValue v{};
  v.pArray = ArrayCreate();
  v.kind = kKindArray;
  // An empty list skips Resize, so the array has no item block at all; the test for arrays without
  // storage relies on that. The caller releases the result with RValue_Free.
  if (!items.empty()) {
    EXPECT_TRUE(v.pArray->Resize(static_cast<int32_t>(items.size())));
  }
  for (size_t i = 0; i < items.size(); ++i) RValue_SetReal(v.pArray->Item(static_cast<int32_t>(i)), items[i]);
  return v;
}

std::vector<int32_t> Modes(const CNineSliceData& d) { return {d.tilemode, d.tilemode + 5}; }

TEST(NineSlice, NamesAreFoundExactly) {
  P p;
  EXPECT_TRUE(NineSlice_FindProperty("tilemode", &p));
  EXPECT_EQ(p, P::kTilemode);
  EXPECT_TRUE(NineSlice_FindProperty("bottom", &p));
  EXPECT_EQ(p, P::kBottom);
  // The comparison is case-sensitive, and a null name is simply not found.
  EXPECT_FALSE(NineSlice_FindProperty("Left", &p));
  EXPECT_FALSE(NineSlice_FindProperty(nullptr, &p));
}

TEST(NineSlice, ScalarPropertiesReadWriteAndMarkTheCache) {
  struct Case {
    P property;
    RValue value;
    double read;      // what reading it back gives
    bool marksDirty;
  };
  // 7.9 is cut to 7, and 1e12 doesn't fit 32 bits and reads back as INT32_MIN. For 'enabled' 0.7
  // counts as true, where cutting it to an integer would give false.
  const Case cases[] = {
      {P::kLeft, test::Real(7.9), 7.0, true},
      {P::kTop, test::Int32(-3), -3.0, true},
      {P::kRight, test::Real(12.0), 12.0, true},
      {P::kBottom, test::Real(1e12), static_cast<double>(INT32_MIN), true},
      {P::kEnabled, test::Real(0.7), 1.0, false},
      {P::kEnabled, test::Bool(false), 0.0, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.property));
    CNineSliceData d;
    d.cache_dirty = false;
    NineSlice_SetProperty(d, c.property, kNone, &c.value);
    EXPECT_EQ(d.cache_dirty, c.marksDirty);
    RValue out = test::Undefined();
    NineSlice_GetProperty(d, c.property, kNone, &out);
    EXPECT_EQ(out.Kind(), kKindReal);
    EXPECT_EQ(out.val, c.read);
  }
}

TEST(NineSlice, IndexingAScalarPropertyIsAnErrorAndChangesNothing) {
  // Even index 0 is refused, so a scalar is not treated as an array of one element.
  for (P p : {P::kLeft, P::kTop, P::kRight, P::kBottom, P::kEnabled}) {
    SCOPED_TRACE(static_cast<int>(p));
    CNineSliceData d;
    d.cache_dirty = false;
    const RValue five = test::Real(5);
    EXPECT_EQ(test::ErrorOf([&] { NineSlice_SetProperty(d, p, 0, &five); }),
              "trying to index a property which is not an array");
    EXPECT_EQ(d.left, 0);
    EXPECT_FALSE(d.enabled);
    EXPECT_FALSE(d.cache_dirty);
    // A recognisable starting value, so that a failed read which still wrote a result would be
    // noticed.
    RValue out = test::Real(-1);
    EXPECT_EQ(test::ErrorOf([&] { NineSlice_GetProperty(d, p, 2, &out); }),
              "trying to index a property which is not an array");
    EXPECT_EQ(out.val, -1.0) << "the result is left as it was";
  }
}

TEST(NineSlice, TileModeElements) {
  CNineSliceData d;
  d.cache_dirty = false;
  const RValue seven = test::Real(7);
  NineSlice_SetProperty(d, P::kTilemode, 2, &seven);
  EXPECT_EQ(Modes(d), (std::vector<int32_t>{0, 0, 7, 0, 0})) << "a single element is stored unchecked";
  EXPECT_TRUE(d.cache_dirty);
  RValue out = test::Undefined();
  NineSlice_GetProperty(d, P::kTilemode, 2, &out);
  EXPECT_EQ(out.val, 7.0);
  // 5 and -1 lie just outside the two ends of the valid range 0..4.
  for (int64_t bad : {int64_t{5}, int64_t{-1}, int64_t{100}}) {
    SCOPED_TRACE(bad);
    const std::string message = "trying to access index " + std::to_string(static_cast<int32_t>(bad)) +
                                " from an array with 5 elements";
    EXPECT_EQ(test::ErrorOf([&] { NineSlice_SetProperty(d, P::kTilemode, bad, &seven); }), message);
    RValue kept = test::Real(-9);
    EXPECT_EQ(test::ErrorOf([&] { NineSlice_GetProperty(d, P::kTilemode, bad, &kept); }), message);
    EXPECT_EQ(kept.val, -9.0);
  }
  // Only the earlier write to element 2 may be visible; the refused ones changed nothing.
  EXPECT_EQ(Modes(d), (std::vector<int32_t>{0, 0, 7, 0, 0}));
}

TEST(NineSlice, WholeTileModeArrays) {
  struct Case {
    const char* name;
    std::vector<double> items;
    std::string error;              // run-time error, "" for none
    std::vector<int32_t> modes;     // after the write (starting from 1, 1, 1, 1, 1)
    std::string console;
  };
  const std::vector<int32_t> ones = {1, 1, 1, 1, 1};
  // In {1, 2, 7, 3, -1} the 7 and the -1 are each stored as 0 with a console line of their own,
  // while the other three are kept. A short array is refused before anything is stored, so all
  // five elements stay at 1.
  const Case cases[] = {
      {"five good modes", {0, 4, 3, 2, 1}, "", {0, 4, 3, 2, 1}, ""},
      {"longer arrays use the first five", {2, 2, 2, 2, 2, 9}, "", {2, 2, 2, 2, 2}, ""},
      {"an unknown mode falls back to stretch", {1, 2, 7, 3, -1}, "", {1, 2, 0, 3, 0},
       "Invalid mode (7) passed to tilemode property in nineslice, defaulting to stretch mode\n"
       "Invalid mode (-1) passed to tilemode property in nineslice, defaulting to stretch mode\n"},
      {"four elements are too few", {0, 0, 0, 0},
       "Array passed to tilemode property is too small - should have 5 elements", ones, ""},
      {"an empty array is too small", {},
       "Array passed to tilemode property is too small - should have 5 elements", ones, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CNineSliceData d;
    // Starting from 1 makes a fallback to 0 distinguishable from an element that was never
    // written.
    for (int32_t& m : d.tilemode) m = 1;
    d.cache_dirty = false;
    RValue array = ArrayOf(c.items);
    test::ConsoleCapture console(g_pRuntimeConsole);
    EXPECT_EQ(test::ErrorOf([&] { NineSlice_SetProperty(d, P::kTilemode, kNone, &array); }), c.error);
    EXPECT_EQ(Modes(d), c.modes);
    // A write that needed the fallback still succeeds and marks the cache; only a refused array
    // leaves it clean.
    EXPECT_EQ(d.cache_dirty, c.error.empty());
    EXPECT_EQ(console.text, c.console);
    RValue_Free(&array);
  }
}

TEST(NineSlice, ArraysWithoutStorageAndNonArraysAreRefusedOrIgnored) {
  CNineSliceData d;
  d.cache_dirty = false;
  // A length without an item block.
  RValue broken = ArrayOf({});
  // The length alone would pass the five-element check, so it is the missing item block that gets
  // this array refused, with a message of its own.
  broken.pArray->length = 5;
  EXPECT_EQ(test::ErrorOf([&] { NineSlice_SetProperty(d, P::kTilemode, kNone, &broken); }),
            "Invalid array passed to tilemode property");
  // Put back before the release, so that the length again agrees with an array that has no items.
  broken.pArray->length = 0;
  RValue_Free(&broken);
  const RValue number = test::Real(3);
  // A plain number for the whole property is ignored: no error, no stored mode and no dirty cache.
  EXPECT_EQ(test::ErrorOf([&] { NineSlice_SetProperty(d, P::kTilemode, kNone, &number); }), "");
  EXPECT_EQ(Modes(d), (std::vector<int32_t>{0, 0, 0, 0, 0}));
  EXPECT_FALSE(d.cache_dirty);
}

TEST(NineSlice, ReadingTheWholeTileModeGivesANewArray) {
  CNineSliceData d;
  // Gives the elements 4, 3, 2, 1, 0, all different, so that a wrong order in the returned array
  // would show.
  for (int i = 0; i < 5; ++i) d.tilemode[i] = 4 - i;
  RValue out = test::Undefined();
  NineSlice_GetProperty(d, P::kTilemode, kNone, &out);
  ASSERT_EQ(out.Kind(), kKindArray);
  ASSERT_EQ(out.pArray->length, 5);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(out.pArray->Item(i)->val, 4.0 - i);
  d.tilemode[0] = 0;
  EXPECT_EQ(out.pArray->Item(0)->val, 4.0) << "a copy, not a view";
  RValue_Free(&out);
}

}  // namespace

}  // namespace nine_slice_test
