// The list container: growth steps, positional insert / replace / set / delete and their
// ignored or reported out-of-range positions, search across kinds, sort, shuffle replayed from
// the script random generator, and copy.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "data/ds_list.h"
#include "ds_test_env.h"
#include "platform/random.h"

namespace ds_list_test {

namespace {

using dstest::DsTest;
using test::Int64;
using test::Real;
using test::Str;

using DsListTest = DsTest;

// Reads val without checking the kind, so it suits lists that hold only reals. The loop stops at
// Size(), which leaves spare capacity out of the result.
std::vector<double> Reals(const CDS_List& list) {
  std::vector<double> out;
  for (int32_t i = 0; i < list.Size(); ++i) out.push_back(list.GetItem(i)->val);
  return out;
}

// Appends behind whatever the list already holds, so a test can call it again after adding other
// kinds.
void Fill(CDS_List* list, std::initializer_list<double> values) {
  for (double d : values) {
    // The value lives for one pass only, so the list has to keep its own copy rather than the
    // pointer.
    const RValue v = Real(d);
    list->Add(&v);
  }
}

TEST_F(DsListTest, AddGrowsBySixteenThenByAnEighth) {
  CDS_List list;
  EXPECT_EQ(list.Capacity(), 0);
  std::vector<int32_t> capacities;
  // 183 adds is the smallest number that needs the last step, since the 183rd element no longer
  // fits in 182.
  for (int i = 0; i < 183; ++i) {
    const RValue v = Real(i);
    list.Add(&v);
    // Records a capacity only when it changes, so the vector holds the growth steps and not one
    // entry per add.
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Steps of 16 last up to 144, where an eighth becomes larger: 144 + 18 = 162, then 162 + 20 =
  // 182 and 182 + 22 = 204, with the eighth rounded down.
  EXPECT_EQ(capacities, (std::vector<int32_t>{16, 32, 48, 64, 80, 96, 112, 128, 144, 162, 182, 204}));
  EXPECT_EQ(list.Size(), 183);
  EXPECT_EQ(list.GetItem(182)->val, 182);
}

TEST_F(DsListTest, PositionalOperationsFollowTheirRanges) {
  struct Case {
    const char* name;
    // The lambdas capture nothing, which lets them convert to a plain function pointer. Each one
    // runs on a fresh list of 1, 2, 3.
    void (*op)(CDS_List*);
    std::vector<double> expected;
  } cases[] = {
      {"insert at 0", [](CDS_List* l) { const RValue v = Real(9); l->Insert(0, &v); }, {9, 1, 2, 3}},
      {"insert in the middle", [](CDS_List* l) { const RValue v = Real(9); l->Insert(2, &v); }, {1, 2, 9, 3}},
      {"insert at count", [](CDS_List* l) { const RValue v = Real(9); l->Insert(3, &v); }, {1, 2, 3, 9}},
      {"insert past count", [](CDS_List* l) { const RValue v = Real(9); l->Insert(4, &v); }, {1, 2, 3}},
      {"insert negative", [](CDS_List* l) { const RValue v = Real(9); l->Insert(-1, &v); }, {1, 2, 3}},
      {"insert huge", [](CDS_List* l) { const RValue v = Real(9); l->Insert(2147483647, &v); }, {1, 2, 3}},
      {"replace", [](CDS_List* l) { const RValue v = Real(9); l->Replace(1, &v); }, {1, 9, 3}},
      {"replace at count", [](CDS_List* l) { const RValue v = Real(9); l->Replace(3, &v); }, {1, 2, 3}},
      {"replace negative", [](CDS_List* l) { const RValue v = Real(9); l->Replace(-1, &v); }, {1, 2, 3}},
      {"delete first", [](CDS_List* l) { l->Delete(0); }, {2, 3}},
      {"delete last", [](CDS_List* l) { l->Delete(2); }, {1, 2}},
      {"delete at count", [](CDS_List* l) { l->Delete(3); }, {1, 2, 3}},
      {"delete negative", [](CDS_List* l) { l->Delete(-2147483647 - 1); }, {1, 2, 3}},
      {"set inside", [](CDS_List* l) { const RValue v = Real(9); l->Set(0, &v); }, {9, 2, 3}},
      {"set past the end", [](CDS_List* l) { const RValue v = Real(9); l->Set(5, &v); }, {1, 2, 3, 0, 0, 9}},
      // The slot a delete vacates reads real 0 when a set brings it back.
      {"delete then set", [](CDS_List* l) { l->Delete(0); const RValue v = Real(9); l->Set(3, &v); }, {2, 3, 0, 9}},
  };
  for (const Case& c : cases) {
    CDS_List list;
    Fill(&list, {1, 2, 3});
    c.op(&list);
    EXPECT_EQ(Reals(list), c.expected) << c.name;
    // The first add already reserved 16 slots, so the slot at Size() exists in storage in these
    // cases. The null result shows that the bound is the count and not the capacity.
    EXPECT_EQ(list.GetItem(list.Size()), nullptr) << c.name;
    EXPECT_EQ(list.GetItem(-1), nullptr) << c.name;
  }
}

TEST_F(DsListTest, SetReportsNegativeAndOversizedPositionsAndGivesThePreviousValue) {
  CDS_List list;
  Fill(&list, {1, 2});
  const RValue v = Real(9);
  EXPECT_EQ(test::ErrorOf([&] { list.Set(-1, &v); }), "DS_LIST index is negative (-1)\n");
  // Only the start of this message is checked, while the negative case above is compared in full,
  // position and newline included.
  EXPECT_NE(test::ErrorOf([&] { list.Set(2147483647, &v); }).find("DS_LIST index is too large"),
            std::string::npos);
  // Both reported sets must leave the values and the count untouched.
  EXPECT_EQ(Reals(list), (std::vector<double>{1, 2}));
  RValue out = test::Undefined();
  // The third argument receives what the slot held before the write, here the 2 at position 1.
  list.Set(1, &v, &out);
  EXPECT_EQ(out.val, 2);
  // The count goes from 2 to 5 here, so positions 2 and 3 are filled in as well as the one
  // written.
  list.Set(4, &v, &out);
  EXPECT_EQ(out.Kind(), kKindReal);  // a slot never used reads real 0
  EXPECT_EQ(out.val, 0);
  // After a clear, slots brought back by a set read undefined.
  list.Clear();
  // Writing position 2 of the emptied list brings back slots 0 to 2, which gives the size of 3
  // checked below.
  list.Set(2, &v, &out);
  EXPECT_EQ(out.Kind(), kKindUndefined);
  EXPECT_EQ(list.GetItem(0)->Kind(), kKindUndefined);
  EXPECT_EQ(list.Size(), 3);
}

TEST_F(DsListTest, FindIndexComparesAcrossKinds) {
  CDS_List list;
  Str a("a");
  Str two("2");
  list.Add(&a.v);
  const RValue i64 = Int64(1);
  list.Add(&i64);
  list.Add(&two.v);
  // Placed after the text "2", so a search for real 2 must stop at the text, the lower index.
  const RValue nearTwo = Real(2 + 1e-9);
  list.Add(&nearTwo);
  struct Case {
    const char* name;
    RValue value;
    int32_t index;
  } cases[] = {
      {"real 1 finds int64 1", Real(1), 1},
      {"real 2 finds the text 2", Real(2), 2},
      {"real 2.5 not found", Real(2.5), -1},
      {"text a", a.v, 0},
      {"undefined", test::Undefined(), -1},
  };
  for (const Case& c : cases) EXPECT_EQ(list.FindIndex(&c.value), c.index) << c.name;
  // With a tolerance of 0.5, 1.4 matches int64 1 at a distance of 0.4, but not the 2s, which are
  // about 0.6 away.
  Ds_SetPrecision(0.5);
  const RValue near = Real(1.4);
  EXPECT_EQ(list.FindIndex(&near), 1);
}

TEST_F(DsListTest, SortOrdersBothWays) {
  struct Case {
    std::vector<double> in;
    bool ascending;
    std::vector<double> out;
  } cases[] = {
      {{3, 1, 2}, true, {1, 2, 3}},
      {{3, 1, 2}, false, {3, 2, 1}},
      {{}, true, {}},
      {{5}, false, {5}},
      {{-1, 1e300, -1e300, 0, 7, 7, 2}, true, {-1e300, -1, 0, 2, 7, 7, 1e300}},
  };
  for (const Case& c : cases) {
    CDS_List list;
    // The empty row adds nothing, so the sort also runs on a list that never allocated a slot.
    for (double d : c.in) {
      const RValue v = Real(d);
      list.Add(&v);
    }
    list.Sort(c.ascending);
    EXPECT_EQ(Reals(list), c.out);
  }
  CDS_List texts;
  Str b("b");
  Str a("a");
  Str upperB("B");
  texts.Add(&b.v);
  texts.Add(&a.v);
  texts.Add(&upperB.v);
  texts.Sort(true);
  // Text is ordered by character code, not alphabetically: "B" is 66, "a" is 97 and "b" is 98.
  EXPECT_STREQ(texts.GetItem(0)->pRefString->text, "B");
  EXPECT_STREQ(texts.GetItem(1)->pRefString->text, "a");
  EXPECT_STREQ(texts.GetItem(2)->pRefString->text, "b");
}

// Kinds the ordering does not rank consistently: the sort ends, keeps every element and stays
// inside the list.
TEST_F(DsListTest, SortOfInconsistentKindsKeepsEveryElement) {
  CDS_List list;
  Str abc("abc");
  Str ten("10");
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // 300 elements over five kinds give 60 of each, and the case number is also the index into
  // counts below.
  for (int i = 0; i < 300; ++i) {
    switch (i % 5) {
      case 0: { const RValue v = Real(nan); list.Add(&v); break; }
      case 1: list.Add(&abc.v); break;
      case 2: { const RValue v = test::Undefined(); list.Add(&v); break; }
      case 3: list.Add(&ten.v); break;
      default: { const RValue v = Real(i); list.Add(&v); break; }
    }
  }
  list.Sort(true);
  // The second sort starts from the order the first one left, so the elements must survive both
  // directions.
  list.Sort(false);
  int counts[5] = {};
  for (int32_t i = 0; i < list.Size(); ++i) {
    const RValue* v = list.GetItem(i);
    // The kind is tested before val is read, because val is meaningful only for the numbers. NaN
    // is then split from the ordinary reals.
    if (v->Kind() == kKindUndefined) ++counts[2];
    else if (v->Kind() == kKindString) ++counts[std::string(v->pRefString->text) == "abc" ? 1 : 3];
    else if (std::isnan(v->val)) ++counts[0];
    else ++counts[4];
  }
  for (int c : counts) EXPECT_EQ(c, 60);
}

// The expected permutation replays the same draws from the same seed on a plain vector.
TEST_F(DsListTest, ShuffleFollowsTheScriptRandomSeed) {
  for (int32_t n : {0, 1, 2, 7, 50}) {
    CDS_List list;
    std::vector<double> expected;
    for (int i = 0; i < n; ++i) {
      const RValue v = Real(i);
      list.Add(&v);
      expected.push_back(i);
    }
    Random_SetSeed(4242);
    // An empty list must draw nothing, and Random_Int is not called with a range of 0.
    if (n > 0) {
      // Eight swaps per element with two draws each: a list of 7 makes 56 swaps from 112 calls.
      for (int64_t i = 1; i <= 8 * n; ++i) {
        // The two draws are separate statements because C++ does not fix the order in which
        // function arguments are evaluated, and swapped draws would no longer follow the sequence.
        const int32_t p = Random_Int(n);
        const int32_t q = Random_Int(n);
        std::swap(expected[p], expected[q]);
      }
    }
    // Taken after the replayed draws, this value marks how far the generator has moved. The seed
    // is then set again so that Shuffle starts from the same point.
    const uint32_t afterDraws = Random_Next();
    Random_SetSeed(4242);
    list.Shuffle();
    EXPECT_EQ(Reals(list), expected) << n;
    EXPECT_EQ(Random_Next(), afterDraws) << n;  // the same number of draws
  }
}

TEST_F(DsListTest, CopyTakesTheSourceSlotsAndNullClears) {
  CDS_List source;
  Str text("kept");
  Fill(&source, {1, 2, 3});
  source.Add(&text.v);
  // Leaves 2, 3 and the text, so the copy has to follow the shifted elements.
  source.Delete(0);
  CDS_List target;
  // Forty adds grow the target to 48 slots against the source's 16, and each one holds a reference
  // to the text that the copy must release.
  for (int i = 0; i < 40; ++i) target.Add(&text.v);  // more slots than the source has
  target.Copy(&source);
  EXPECT_EQ(target.Size(), 3);
  EXPECT_EQ(target.Capacity(), source.Capacity());
  EXPECT_EQ(target.GetItem(0)->val, 2);
  EXPECT_STREQ(target.GetItem(2)->pRefString->text, "kept");
  EXPECT_EQ(text.v.pRefString->refs, 3);  // the test's, the source's and the copy's
  // Clearing the target before reading the source would empty the list here.
  target.Copy(&target);
  EXPECT_EQ(target.Size(), 3);
  target.Copy(nullptr);
  EXPECT_EQ(target.Size(), 0);
  // Clearing gave up the copy's reference, which leaves those of the test and the source.
  EXPECT_EQ(text.v.pRefString->refs, 2);
}

// A comparison that reports (an unset element) stops the sort with the script error and leaves
// every element in the list exactly once.
TEST_F(DsListTest, SortStoppedByAReportKeepsTheElements) {
  CDS_List list;
  Str text("t");
  Fill(&list, {3, 1, 2});
  list.Add(&text.v);
  const RValue unset = test::Unset();
  list.Add(&unset);
  // Puts a real behind the unset element, so the list is 3, 1, 2, the text, unset, 0.
  Fill(&list, {0});
  EXPECT_EQ(test::ErrorOf([&] { list.Sort(true); }), "Cannot compare unset variables");
  EXPECT_EQ(list.Size(), 6);
  EXPECT_EQ(list.GetItem(3)->pRefString, text.v.pRefString);
  // One reference for the test and one for the list: the interrupted sort neither leaked nor
  // dropped a copy of the text.
  EXPECT_EQ(text.v.pRefString->refs, 2);
  // Positions 0, 3 and 4 still hold what was added there, so the stopped sort leaves no partial
  // order at these places.
  EXPECT_EQ(list.GetItem(0)->val, 3);
  EXPECT_EQ(list.GetItem(4)->Kind(), kKindUnset);
}

}  // namespace

}  // namespace ds_list_test
