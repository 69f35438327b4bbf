// The grid container: sizing and resizing, cell arithmetic, the region, disk and grid-region
// operations, statistics and searches with their scan-order tie rules, sorting rows, shuffling,
// copies, the collector proxy, and hostile sizes and areas.
#include "data/ds_grid.h"

#include <gtest/gtest.h>

#include <climits>
#include <cmath>
#include <set>
#include <string>
#include <vector>

#include "data/ds_container_store.h"
#include "ds_test_env.h"
#include "platform/random.h"
#include "support/capture_console.h"
#include "support/values.h"
#include "vm/errors.h"

namespace ds_grid_test {

namespace {

using test::Real;
using test::Str;

// Exercises CDS_Grid on grids built as local objects, so no handle table takes part and the handle
// number passed to OpCell is just a number. Most tests follow one path: Fill or SetSize builds the
// cells, one operation runs, and Rows, Touched or Text turns the cells back into plain values to
// compare with a table of cases. Reference counts on the test's own strings show whether cells
// take and release their share. The error flags are shared by the whole program, so the fixture
// resets them after each test. The proxy test needs the collector and uses another fixture.
// GoogleTest owns the environment registered here.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// Text of a cell, or "<kind n>" for a non-string.
std::string Text(const RValue* v) {
  if (v == nullptr) return "<none>";
  if (v->Kind() != kKindString) return "<kind " + std::to_string(v->Kind()) + ">";
  // A string value may lack its reference or its text; both read as empty, so std::string is never
  // built from a null pointer.
  return v->pRefString != nullptr && v->pRefString->text != nullptr ? v->pRefString->text : "";
}

// Fills a grid from rows of reals (rows[y][x]).
void Fill(CDS_Grid& grid, const std::vector<std::vector<double>>& rows) {
  // The first row sets the width, so there must be at least one row and no row may be longer than
  // the first. A failed ASSERT here leaves just this helper; the calling test carries on.
  ASSERT_TRUE(grid.SetSize(static_cast<int32_t>(rows[0].size()), static_cast<int32_t>(rows.size())));
  for (size_t y = 0; y < rows.size(); ++y) {
    for (size_t x = 0; x < rows[y].size(); ++x) {
      RValue v = Real(rows[y][x]);
      // A real owns no memory, so the operand needs no RValue_Free after the store.
      grid.CellOp(kDsGridOpSet, grid.Cell(static_cast<int32_t>(x), static_cast<int32_t>(y)), &v);
    }
  }
}

// The grid's cells as reals, rows[y][x]; NaN for non-real cells.
std::vector<std::vector<double>> Rows(const CDS_Grid& grid) {
  std::vector<std::vector<double>> rows;
  for (int32_t y = 0; y < grid.Height(); ++y) {
    rows.emplace_back();
    for (int32_t x = 0; x < grid.Width(); ++x) {
      const RValue* c = grid.Cell(x, y);
      // NaN equals nothing, not even itself, so a cell of an unexpected kind makes a comparison of
      // whole rows fail.
      rows.back().push_back(c->Kind() == kKindReal ? c->val : NAN);
    }
  }
  return rows;
}

// The set of cells of a w x h grid a region or disk operation touched (marked by adding 1).
using CellSet = std::set<std::pair<int32_t, int32_t>>;
CellSet Touched(const CDS_Grid& grid) {
  CellSet cells;
  for (int32_t x = 0; x < grid.Width(); ++x) {
    for (int32_t y = 0; y < grid.Height(); ++y) {
      // Reads val without looking at the kind, so this suits grids that began as zeros and hold
      // reals. A cell whose new value is 0 would count as untouched.
      if (grid.Cell(x, y)->val != 0.0) cells.insert({x, y});
    }
  }
  return cells;
}

// TearDown runs even when a fatal assertion cuts the test body short, so suppressed errors cannot
// leak into the next test.
class DsGridTest : public ::testing::Test {
 protected:
  void TearDown() override {
    g_SuppressErrors = false;
    g_ErrorRaised = false;
  }
};

// With the collector set up, for the proxy.
using DsGridProxyTest = dstest::DsTest;

// ---- Size ----

TEST_F(DsGridTest, NewGridHoldsRealZerosAndEmptySizesKeepNoBlock) {
  CDS_Grid grid;
  ASSERT_TRUE(grid.SetSize(3, 2));
  for (int32_t x = 0; x < 3; ++x) {
    for (int32_t y = 0; y < 2; ++y) {
      ASSERT_NE(grid.Cell(x, y), nullptr);
      EXPECT_EQ(grid.Cell(x, y)->kind, kKindReal);
      EXPECT_EQ(grid.Cell(x, y)->val, 0.0);
    }
  }
  // Indexes run from 0 to size - 1, so x = 3 in a grid 3 wide and y = 2 in a grid 2 high are the
  // first misses.
  EXPECT_EQ(grid.Cell(3, 0), nullptr);
  EXPECT_EQ(grid.Cell(0, 2), nullptr);
  // One zero side is enough to leave no cells, yet the other side is still remembered: height
  // stays 5 while Cell gives null.
  ASSERT_TRUE(grid.SetSize(0, 5));
  EXPECT_EQ(grid.Width(), 0);
  EXPECT_EQ(grid.Height(), 5);
  EXPECT_EQ(grid.Cell(0, 0), nullptr);
}

// Sizes whose product overflows or passes the block limit are refused before any allocation;
// negative sizes keep no block. Every operation on such a grid is harmless.
TEST_F(DsGridTest, HostileSizesAreRefusedOrEmptyAndEveryOperationCopes) {
  struct Case {
    int32_t w, h;
    bool accepted;
  };
  // Several products look harmless once wrapped to 32 bits: 65536 x 65536 becomes 0, and INT32_MAX
  // x INT32_MAX becomes 1, as if one cell were enough. Likewise -1 x -1 is a true 1, so the signs
  // must be judged before the product.
  const Case cases[] = {
      {65536, 65536, false},       {INT32_MAX, 2, false}, {2, INT32_MAX, false},  {100000, 100000, false},
      {INT32_MAX, INT32_MAX, false}, {-5, 3, true},       {3, -5, true},         {INT32_MIN, INT32_MIN, true},
      {-1, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.w) + " x " + std::to_string(c.h));
    CDS_Grid grid;
    EXPECT_EQ(grid.SetSize(c.w, c.h), c.accepted);
    // For accepted negative sizes the test does not fix what Width and Height report, just that no
    // cell exists.
    if (!c.accepted) {
      EXPECT_EQ(grid.Width(), 0);
      EXPECT_EQ(grid.Height(), 0);
    }
    EXPECT_EQ(grid.Cell(0, 0), nullptr);
    RValue one = Real(1);
    // The -7 is a marker: an extreme over no cells must leave it alone, while a sum over no cells
    // must overwrite it with 0.
    RValue result = Real(-7);
    // Takes in the out-of-bounds line that OpCell prints for a grid without cells.
    test::ConsoleCapture out(g_pOutputConsole);
    grid.OpRegion(kDsGridOpAdd, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, &one);
    grid.OpDisk(kDsGridOpAdd, 0, 0, INFINITY, &one);
    grid.OpCell(kDsGridOpAdd, 4, 0, 0, &one);
    grid.Clear(&one);
    grid.Shuffle();
    grid.SortByColumn(0, 1);
    grid.GetMax(&result, INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX);
    EXPECT_EQ(result.val, -7);
    grid.GetSum(&result, 0, 0, 10, 10);
    EXPECT_EQ(result.val, 0);
  }
}

TEST_F(DsGridTest, ResizeKeepsTheOverlapAndReleasesTheCutCells) {
  CDS_Grid grid;
  Fill(grid, {{1, 2, 3, 4, 5}, {6, 7, 8, 9, 10}});
  Str kept("kept");
  Str dropped("dropped");
  grid.CellOp(kDsGridOpSet, grid.Cell(1, 1), &kept.v);
  grid.CellOp(kDsGridOpSet, grid.Cell(4, 0), &dropped.v);
  // Two references: one held by the local Str, one by the cell. This is the baseline for the
  // counts after the resize.
  EXPECT_EQ(dropped.v.pRefString->refs, 2);

  ASSERT_TRUE(grid.Resize(3, 3));
  EXPECT_EQ(dropped.v.pRefString->refs, 1);  // the cut cell let go of it
  EXPECT_EQ(kept.v.pRefString->refs, 2);
  EXPECT_EQ(Text(grid.Cell(1, 1)), "kept");
  // Going from 5 x 2 to 3 x 3 cuts columns 3 and 4 and adds row 2, which must read as real zeros.
  // The NAN only fills the place of the text at (1, 1), which the loop skips.
  const double expected[3][3] = {{1, 2, 3}, {6, NAN, 8}, {0, 0, 0}};
  for (int32_t y = 0; y < 3; ++y) {
    for (int32_t x = 0; x < 3; ++x) {
      if (x == 1 && y == 1) continue;
      EXPECT_EQ(grid.Cell(x, y)->kind, kKindReal) << x << "," << y;
      EXPECT_EQ(grid.Cell(x, y)->val, expected[y][x]) << x << "," << y;
    }
  }

  // A refused size leaves the grid as it was; an empty size releases everything.
  EXPECT_FALSE(grid.Resize(70000, 70000));
  // 70000 x 70000 is 4,900,000,000 cells, more than 32 bits can count. The refusal must come
  // before the old block is touched, or the text at (1, 1) would be lost.
  EXPECT_EQ(grid.Width(), 3);
  EXPECT_EQ(Text(grid.Cell(1, 1)), "kept");
  ASSERT_TRUE(grid.Resize(0, 3));
  EXPECT_EQ(kept.v.pRefString->refs, 1);
  EXPECT_EQ(grid.Cell(0, 0), nullptr);
}

// ---- Cell arithmetic ----

TEST_F(DsGridTest, CellArithmeticAddsNumbersJoinsTextsAndOtherwiseSets) {
  // A null cellText or operandText means the RValue beside it is used. A null expectText means the
  // cell must end as a real equal to expectReal.
  struct Case {
    const char* name;
    int32_t op;
    RValue cell;        // strings given by 'cellText'
    const char* cellText;
    RValue operand;
    const char* operandText;
    const char* expectText;  // null: a real 'expectReal'
    double expectReal;
  };
  // Adding never leaves a mismatched pair alone: the operand replaces the cell, so "a" + 2 gives
  // 2. Multiplying does the opposite and keeps the cell unless both sides are numbers. Sums of
  // bools and integers are stored as reals, so int32 4 + int64 6 must come out with kind real.
  const Case cases[] = {
      {"3 + 2", kDsGridOpAdd, Real(3), nullptr, Real(2), nullptr, nullptr, 5},
      {"a + b", kDsGridOpAdd, {}, "a", {}, "b", "ab", 0},
      {"a + 2 sets", kDsGridOpAdd, {}, "a", Real(2), nullptr, nullptr, 2},
      {"2 + a sets", kDsGridOpAdd, Real(2), nullptr, {}, "a", "a", 0},
      {"bool + 2", kDsGridOpAdd, test::Bool(true), nullptr, Real(2), nullptr, nullptr, 3},
      {"int32 + int64", kDsGridOpAdd, test::Int32(4), nullptr, test::Int64(6), nullptr, nullptr, 10},
      {"a * 2 unchanged", kDsGridOpMultiply, {}, "a", Real(2), nullptr, "a", 0},
      {"3 * a unchanged", kDsGridOpMultiply, Real(3), nullptr, {}, "a", nullptr, 3},
      {"3 * 2", kDsGridOpMultiply, Real(3), nullptr, Real(2), nullptr, nullptr, 6},
      {"set text", kDsGridOpSet, Real(3), nullptr, {}, "x", "x", 0},
      {"unknown op", 9, Real(3), nullptr, Real(2), nullptr, nullptr, 3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDS_Grid grid;
    ASSERT_TRUE(grid.SetSize(1, 1));
    // Strings are made afresh for each case because the local copy is freed at the end of the
    // loop. The cell keeps its own reference, so it stays valid until the grid goes.
    RValue cell = c.cellText != nullptr ? test::StringValue(c.cellText) : c.cell;
    RValue operand = c.operandText != nullptr ? test::StringValue(c.operandText) : c.operand;
    grid.CellOp(kDsGridOpSet, grid.Cell(0, 0), &cell);
    grid.CellOp(c.op, grid.Cell(0, 0), &operand);
    if (c.expectText != nullptr) {
      EXPECT_EQ(Text(grid.Cell(0, 0)), c.expectText);
    } else {
      EXPECT_EQ(grid.Cell(0, 0)->kind, kKindReal);
      EXPECT_EQ(grid.Cell(0, 0)->val, c.expectReal);
    }
    RValue_Free(&cell);
    RValue_Free(&operand);
  }
}

// Joined texts stop at 1,023 bytes and never end inside a character.
TEST_F(DsGridTest, JoinedTextsAreCutAtTheLimitOnACharacterBoundary) {
  struct Case {
    std::string a, b;
    std::string expected;
  };
  const std::string e = "\xC3\xA9";  // two bytes
  // 1000 + 100 bytes leaves room for 23 of the second text. 1022 + 2 is 1024, one too many, so the
  // whole two-byte character goes and 1022 remain. 1021 + 2 + 1 loses just the "z" and ends at
  // exactly 1023. With 2000 bytes already in the cell, the join shortens the first text and drops
  // the second entirely.
  const Case cases[] = {
      {std::string(1000, 'a'), std::string(100, 'b'), std::string(1000, 'a') + std::string(23, 'b')},
      {std::string(1022, 'a'), e, std::string(1022, 'a')},  // the character would straddle the cut
      {std::string(1021, 'a'), e + "z", std::string(1021, 'a') + e},
      {std::string(2000, 'a'), "b", std::string(1023, 'a')},
      {"", "", ""},
  };
  for (const Case& c : cases) {
    CDS_Grid grid;
    ASSERT_TRUE(grid.SetSize(1, 1));
    Str a(c.a.c_str());
    Str b(c.b.c_str());
    grid.CellOp(kDsGridOpSet, grid.Cell(0, 0), &a.v);
    grid.CellOp(kDsGridOpAdd, grid.Cell(0, 0), &b.v);
    EXPECT_EQ(Text(grid.Cell(0, 0)), c.expected) << c.a.size() << " + " << c.b.size();
  }
}

TEST_F(DsGridTest, OneCellOutsideTheGridPrintsTheLineAndChangesNothing) {
  struct Case {
    int32_t x, y;
  };
  // x = 3 and y = 2 equal the width and height, the nearest misses on the high side; the last pair
  // checks that extreme values print in full.
  const Case cases[] = {{-1, 0}, {3, 0}, {0, 2}, {0, -1}, {INT32_MIN, INT32_MAX}};
  for (const Case& c : cases) {
    CDS_Grid grid;
    ASSERT_TRUE(grid.SetSize(3, 2));
    RValue two = Real(2);
    test::ConsoleCapture out(g_pOutputConsole);
    // The 7 names the grid in the message and is not looked up: the operation works on the object
    // it is called on.
    grid.OpCell(kDsGridOpAdd, 7, c.x, c.y, &two);
    EXPECT_EQ(out.text, "Grid 7, index out of bounds writing [" + std::to_string(c.x) + "," + std::to_string(c.y) +
                            "] - size is [3,2]\n");
    EXPECT_TRUE(Touched(grid).empty());
  }
  CDS_Grid grid;
  Fill(grid, {{1, 3}});
  RValue two = Real(2);
  grid.OpCell(kDsGridOpMultiply, 0, 1, 0, &two);
  EXPECT_EQ(grid.Cell(1, 0)->val, 6);
}

// ---- Areas ----

TEST_F(DsGridTest, RegionsTakeCornersInEitherOrderClippedToTheGrid) {
  struct Case {
    int32_t x1, y1, x2, y2;
    int32_t loX, hiX, loY, hiY;  // expected inclusive bounds; loX > hiX for none
  };
  // Clipping must not drag an outside region onto the edge. For (-5,-5) to (-1,-1), clamping every
  // corner to 0 would wrongly touch cell (0, 0); the expected result is no cell. A region that
  // crosses the edge keeps its inner part, so (6,7) to (100,100) becomes x 6 to 7 and y 7.
  const Case cases[] = {
      {5, 5, 2, 2, 2, 5, 2, 5},
      {-3, -3, 1, 1, 0, 1, 0, 1},
      {6, 7, 100, 100, 6, 7, 7, 7},
      {-5, -5, -1, -1, 1, 0, 1, 0},
      {8, 0, 9, 7, 1, 0, 1, 0},
      {INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX, 0, 7, 0, 7},
      {3, 4, 3, 4, 3, 3, 4, 4},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.x1) + "," + std::to_string(c.y1) + "," + std::to_string(c.x2) + "," +
                 std::to_string(c.y2));
    CDS_Grid grid;
    ASSERT_TRUE(grid.SetSize(8, 8));
    RValue one = Real(1);
    grid.OpRegion(kDsGridOpAdd, c.x1, c.y1, c.x2, c.y2, &one);
    CellSet expected;
    // With loX = 1 and hiX = 0 the loop body never runs, which leaves the expected set empty.
    for (int32_t x = c.loX; x <= c.hiX; ++x) {
      for (int32_t y = c.loY; y <= c.hiY; ++y) expected.insert({x, y});
    }
    EXPECT_EQ(Touched(grid), expected);
  }
}

TEST_F(DsGridTest, DisksTakeTheCellsWithinTheRadius) {
  struct Case {
    const char* name;
    double cx, cy, r;
    CellSet expected;
  };
  // Distance is measured to the cell's integer position and the edge counts as inside. With radius
  // 1 around (2, 2), cell (3, 2) at distance 1 is in and (3, 3) at about 1.414 is out; radius 1.5
  // lets that diagonal in. A centre off the grid still reaches cells: (-1, 2) with radius 1
  // touches (0, 2).
  const Case cases[] = {
      {"radius 1 plus sign", 2, 2, 1, {{2, 1}, {1, 2}, {2, 2}, {3, 2}, {2, 3}}},
      {"radius 1.5 at the corner", 0, 0, 1.5, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
      {"radius 0 one cell", 3, 4, 0, {{3, 4}}},
      {"radius 0 between cells", 3.5, 4, 0, {}},
      {"negative radius", 3, 3, -1, {}},
      {"NaN centre", NAN, 3, 2, {}},
      {"NaN radius", 3, 3, NAN, {}},
      {"far away", 1e300, -1e300, 5, {}},
      {"outside the edge", -2, 2, 1, {}},
      {"reaching in from outside", -1, 2, 1, {{0, 2}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDS_Grid grid;
    ASSERT_TRUE(grid.SetSize(6, 6));
    RValue one = Real(1);
    grid.OpDisk(kDsGridOpAdd, c.cx, c.cy, c.r, &one);
    EXPECT_EQ(Touched(grid), c.expected);
  }
  // An infinite radius takes the whole grid.
  CDS_Grid grid;
  ASSERT_TRUE(grid.SetSize(4, 3));
  RValue one = Real(1);
  grid.OpDisk(kDsGridOpSet, 1, 1, INFINITY, &one);
  // All 4 x 3 = 12 cells must change, so infinity must be cut to the grid before it is turned into
  // integer bounds.
  EXPECT_EQ(Touched(grid).size(), 12u);
}

TEST_F(DsGridTest, GridRegionCopiesWithinOneGridReadBeforeTheyWrite) {
  struct Case {
    const char* name;
    int32_t x1, y1, x2, y2, xpos, ypos;
    std::vector<double> expected;
  };
  // For "right by one", cells 0 to 3 land on 1 to 4 and give 0,0,1,2,3; a plain forward copy would
  // reread its own output and spread the first 0 everywhere. At position -2, source cells 2, 3 and
  // 4 land on 0, 1 and 2, and the rest of the row stays. The extreme positions would overflow if
  // an offset were added in 32 bits.
  const Case cases[] = {
      {"right by one", 0, 0, 3, 0, 1, 0, {0, 0, 1, 2, 3}},
      {"left by one", 1, 0, 4, 0, 0, 0, {1, 2, 3, 4, 4}},
      {"onto itself", 0, 0, 4, 0, 0, 0, {0, 1, 2, 3, 4}},
      {"clipped at the right edge", 0, 0, 4, 0, 3, 0, {0, 1, 2, 0, 1}},
      {"negative position", 0, 0, 4, 0, -2, 0, {2, 3, 4, 3, 4}},
      {"far off", 0, 0, 4, 0, INT32_MAX, 0, {0, 1, 2, 3, 4}},
      {"far off negative", 0, 0, 4, 0, INT32_MIN, INT32_MIN, {0, 1, 2, 3, 4}},
      {"source outside", 10, 0, 20, 0, 0, 0, {0, 1, 2, 3, 4}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDS_Grid grid;
    Fill(grid, {{0, 1, 2, 3, 4}});
    grid.OpGridRegion(kDsGridOpSet, &grid, c.x1, c.y1, c.x2, c.y2, c.xpos, c.ypos);
    EXPECT_EQ(Rows(grid)[0], c.expected);
  }
  // Two dimensions, moving down and right by one.
  CDS_Grid grid;
  Fill(grid, {{1, 2, 3}, {4, 5, 6}, {7, 8, 9}});
  // The source block 1,2,4,5 overlaps its target at (1, 1). If that cell were overwritten before
  // being read, (2, 2) would get 1 instead of 5.
  grid.OpGridRegion(kDsGridOpSet, &grid, 0, 0, 1, 1, 1, 1);
  EXPECT_EQ(Rows(grid), (std::vector<std::vector<double>>{{1, 2, 3}, {4, 1, 2}, {7, 4, 5}}));
}

TEST_F(DsGridTest, GridRegionAddsAndMultipliesFromAnotherGrid) {
  CDS_Grid source;
  Fill(source, {{1, 2}, {3, 4}});
  CDS_Grid target;
  Fill(target, {{10, 10, 10}, {10, 10, 10}});
  // The source corners come in mixed order, yet the position still belongs to the lowest corner:
  // source (0, 0) lands on target (1, 0), so 10 + 1 gives 11 there.
  target.OpGridRegion(kDsGridOpAdd, &source, 1, 0, 0, 1, 1, 0);
  EXPECT_EQ(Rows(target), (std::vector<std::vector<double>>{{10, 11, 12}, {10, 13, 14}}));
  // Source row 1 holds 3 and 4 and meets the 10 and 11 left by the step before, giving 30 and 44.
  target.OpGridRegion(kDsGridOpMultiply, &source, 0, 1, 1, 1, 0, 0);
  EXPECT_EQ(Rows(target), (std::vector<std::vector<double>>{{30, 44, 12}, {10, 13, 14}}));

  // A larger source is clipped to this grid; a negative position skips the source's first cells.
  CDS_Grid big;
  Fill(big, {{1, 2, 3, 4}, {5, 6, 7, 8}, {9, 10, 11, 12}, {13, 14, 15, 16}});
  CDS_Grid small;
  Fill(small, {{0, 0}, {0, 0}});
  // At position (1, 1) a 2 x 2 grid has room for a single source cell, (0, 0), so just the 1
  // arrives.
  small.OpGridRegion(kDsGridOpSet, &big, 0, 0, 3, 3, 1, 1);
  EXPECT_EQ(Rows(small), (std::vector<std::vector<double>>{{0, 0}, {0, 1}}));
  // Position (-1, -2) puts source (1, 2), a 10, on target (0, 0). The first column and first two
  // rows of the source fall off the grid.
  small.OpGridRegion(kDsGridOpSet, &big, 3, 3, 0, 0, -1, -2);
  EXPECT_EQ(Rows(small), (std::vector<std::vector<double>>{{10, 11}, {14, 15}}));

  CDS_Grid empty;
  // A source without cells and a null source must both leave the target alone; the 30 from the
  // multiplication is still there.
  target.OpGridRegion(kDsGridOpSet, &empty, 0, 0, 5, 5, 0, 0);
  target.OpGridRegion(kDsGridOpSet, nullptr, 0, 0, 5, 5, 0, 0);
  EXPECT_EQ(Rows(target)[0][0], 30);
}

// ---- Statistics ----

TEST_F(DsGridTest, SumsAndMeansCountTheCellsTheRulesSay) {
  CDS_Grid grid;
  Fill(grid, {{2, 4, 0}, {0, 0, 0}});
  Str x("x");
  grid.CellOp(kDsGridOpSet, grid.Cell(2, 0), &x.v);
  RValue result = Real(-1);
  // The text at (2, 0) is left out of both the total and the count: (2 + 4) / 2 is 3, whereas
  // dividing by all three cells would give 2.
  grid.GetMean(&result, 0, 0, 2, 0);
  EXPECT_EQ(result.val, 3);
  grid.GetMean(&result, 2, 0, 2, 0);  // no real cell
  // No real cells means a count of zero, so the result is 0 instead of a division by zero.
  EXPECT_EQ(result.val, 0);
  grid.GetSum(&result, 0, 0, 1, 1);
  EXPECT_EQ(result.val, 6);
  grid.GetSum(&result, 5, 5, 9, 9);
  EXPECT_EQ(result.val, 0);

  // The region sum reads every cell as a numeric argument: a text that is no number is reported.
  g_SuppressErrors = true;
  // Cleared just before the call so that the flag can only come from this sum. With errors
  // suppressed the test can go on and read the flag.
  g_ErrorRaised = false;
  grid.GetSum(&result, 0, 0, 2, 0);
  EXPECT_TRUE(g_ErrorRaised);

  // Disk sum and mean take real cells only.
  RValue flag = test::Bool(true);
  grid.CellOp(kDsGridOpSet, grid.Cell(0, 1), &flag);
  // The flag is still set from the region sum; without this reset the last check would fail
  // whatever the disk calls did.
  g_ErrorRaised = false;
  grid.GetDiskSum(&result, 1, 0, 1);  // (0,0) 2, (1,0) 4, (2,0) "x", (1,1) 0
  EXPECT_EQ(result.val, 6);
  grid.GetDiskMean(&result, 0, 0, 1);  // (0,0) 2, (1,0) 4, (0,1) bool
  // The bool is skipped, not read as 1: (2 + 4) / 2 is 3, while counting it would give 7 / 3.
  EXPECT_EQ(result.val, 3);
  EXPECT_FALSE(g_ErrorRaised);
}

// Among equal extremes the first cell in scan order (x outer, y inner) wins: 5 + 1e-9 at (0, 1)
// comes before 5 at (1, 0).
TEST_F(DsGridTest, ExtremesKeepTheFirstEqualCellInScanOrder) {
  CDS_Grid grid;
  Fill(grid, {{1, 5}, {5 + 1e-9, 0.5}});
  RValue result = Real(-1);
  grid.GetMax(&result, 0, 0, 1, 1);
  EXPECT_EQ(result.val, 5 + 1e-9);
  // From (0.5, 0.5) all four cells lie at about 0.707, so radius 1 covers the same cells as the
  // region before it.
  grid.GetDiskMax(&result, 0.5, 0.5, 1);
  EXPECT_EQ(result.val, 5 + 1e-9);
  grid.GetMin(&result, 0, 0, 1, 1);
  EXPECT_EQ(result.val, 0.5);
  grid.GetDiskMin(&result, 0, 0, 1);  // (0,0) 1, (0,1) 5+, (1,0) 5
  EXPECT_EQ(result.val, 1);

  // The scan meets 2, then 2 + 1e-9, then 2 - 1e-9, then 3. The third is smaller as a raw double
  // but equal within the container precision, so the first 2 must stand. Starting at column 1
  // leaves 2 - 1e-9 as the first candidate, which shows that the exact stored value is returned.
  Fill(grid, {{2, 2 - 1e-9}, {2 + 1e-9, 3}});
  grid.GetMin(&result, 0, 0, 1, 1);
  EXPECT_EQ(result.val, 2);
  grid.GetMin(&result, 1, 0, 1, 1);
  EXPECT_EQ(result.val, 2 - 1e-9);

  // An empty area leaves the result as the caller set it.
  result = Real(-42);
  grid.GetMax(&result, 5, 5, 6, 6);
  grid.GetDiskMin(&result, 10, 10, 1);
  EXPECT_EQ(result.val, -42);
}

TEST_F(DsGridTest, MixedStringAndNumberExtremesWarnOnceWhileChecksAreOn) {
  CDS_Grid grid;
  Fill(grid, {{1, 2, 3}});
  Str a("a");
  grid.CellOp(kDsGridOpSet, grid.Cell(0, 0), &a.v);  // cells "a", 2, 3
  using Region = void (CDS_Grid::*)(RValue*, int32_t, int32_t, int32_t, int32_t, bool);
  using Disk = void (CDS_Grid::*)(RValue*, double, double, double, bool);
  // One of region and disk is set in each row and the other is null, so the loop below makes a
  // single call per pass.
  struct Case {
    const char* name;
    Region region;
    Disk disk;
    const char* line;
    const char* extreme;  // a text that is no number compares above every number
  };
  // The region and disk maximum share this line, function name included, while the disk minimum
  // prints a name of its own.
  const char* maxLine = "Warning:: ds_grid_get_max called on grid with mix of strings and numerical values\n";
  const Case cases[] = {
      {"region max", &CDS_Grid::GetMax, nullptr, maxLine, "a"},
      {"disk max", nullptr, &CDS_Grid::GetDiskMax, maxLine, "a"},
      {"region min", &CDS_Grid::GetMin, nullptr,
       "Warning:: ds_grid_get_min called on grid with mix of strings and numerical values\n", "<kind 0>"},
      {"disk min", nullptr, &CDS_Grid::GetDiskMin,
       "Warning:: ds_grid_get_disk_min called on grid with mix of strings and numerical values\n", "<kind 0>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool checks : {true, false}) {
      RValue result = Real(-1);
      test::ConsoleCapture out(g_pOutputConsole);
      if (c.region != nullptr) (grid.*c.region)(&result, 0, 0, 2, 0, checks);
      // Radius 1 around (1, 0) covers all three cells, so region and disk see the same mix of text
      // and numbers.
      if (c.disk != nullptr) (grid.*c.disk)(&result, 1, 0, 1, checks);
      EXPECT_EQ(out.text, checks ? c.line : "");
      EXPECT_EQ(Text(&result), c.extreme);
      if (result.Kind() == kKindReal) {
        EXPECT_EQ(result.val, 2);
      }
      // The maximum is the text "a", so the result holds a reference that must be given back
      // before the next pass makes a new one.
      RValue_Free(&result);
    }
  }
  // All numbers: no warning.
  RValue result = Real(-1);
  test::ConsoleCapture out(g_pOutputConsole);
  // The area starts at x = 1 and leaves out the text at (0, 0): what counts is the mix inside the
  // area, not in the whole grid.
  grid.GetMax(&result, 1, 0, 2, 0);
  EXPECT_EQ(out.text, "");
  EXPECT_EQ(result.val, 3);
}

// ---- Searches ----

TEST_F(DsGridTest, SearchesFindTheFirstEqualCellInScanOrder) {
  struct Case {
    const char* name;
    std::vector<std::pair<int32_t, int32_t>> places;  // where 7 is put
    int32_t x, y;                                     // expected hit, -1 for none
  };
  // The scan runs down a column before moving to the next, so (1, 3) comes before (2, 1); a scan
  // by rows would find (2, 1) first. The cell (4, 4) lies outside region 0 to 3 and also outside
  // the disk, at about 3.54 from (1.5, 1.5) against a radius of 3.
  const Case cases[] = {
      {"smaller x wins", {{2, 1}, {1, 3}}, 1, 3},
      {"equal x: smaller y", {{1, 3}, {1, 1}}, 1, 1},
      {"absent", {}, -1, -1},
      {"outside the region", {{4, 4}}, -1, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDS_Grid grid;
    ASSERT_TRUE(grid.SetSize(5, 5));
    RValue seven = Real(7);
    for (const auto& [x, y] : c.places) grid.CellOp(kDsGridOpSet, grid.Cell(x, y), &seven);
    RValue probe = Real(7 + 1e-10);  // equal within the container precision
    RValue result = Real(-9);
    grid.ValueExists(&result, 0, 0, 3, 3, &probe);
    EXPECT_EQ(result.val, c.x >= 0 ? 1 : 0);
    // The corners are swapped here on purpose: the hit must still be the first in ascending scan
    // order, not the first seen from (3, 3).
    grid.ValueX(&result, 3, 3, 0, 0, &probe);
    EXPECT_EQ(result.val, c.x);
    grid.ValueY(&result, 0, 0, 3, 3, &probe);
    EXPECT_EQ(result.val, c.y);
    grid.ValueDiskExists(&result, 1.5, 1.5, 3, &probe);
    EXPECT_EQ(result.val, c.x >= 0 ? 1 : 0);
    grid.ValueDiskX(&result, 1.5, 1.5, 3, &probe);
    EXPECT_EQ(result.val, c.x);
    grid.ValueDiskY(&result, 1.5, 1.5, 3, &probe);
    EXPECT_EQ(result.val, c.y);
  }
  // Texts are found by their text; NaN matches nothing and crashes nothing.
  CDS_Grid grid;
  ASSERT_TRUE(grid.SetSize(3, 3));
  Str word("word");
  grid.CellOp(kDsGridOpSet, grid.Cell(2, 2), &word.v);
  // A second, separately made string, so a match must come from comparing the text, not from
  // sharing one reference.
  Str probe("word");
  RValue result = Real(0);
  grid.ValueX(&result, 0, 0, 2, 2, &probe.v);
  EXPECT_EQ(result.val, 2);
  RValue nan = Real(NAN);
  grid.ValueExists(&result, 0, 0, 2, 2, &nan);
  EXPECT_EQ(result.val, 0);
}

// Every area operation with hostile coordinates (extreme integers, NaN, infinities, huge reals)
// on grids of several shapes, and the grid copied onto itself from far-off places: the sanitizers
// see no access outside a block, and the cells stay reals and texts.
TEST_F(DsGridTest, HostileAreasNeverReachOutsideTheBlock) {
  const int32_t ints[] = {INT32_MIN, INT32_MIN + 1, -3, -1, 0, 1, 2, 4, INT32_MAX - 1, INT32_MAX};
  const double reals[] = {NAN, -INFINITY, INFINITY, -1e300, -2.5, 0, 0.5, 1.5, 3, 1e300};
  const int32_t shapes[][2] = {{1, 1}, {3, 2}, {2, 5}};
  Str text("t");
  RValue one = Real(1);
  // A fixed start value makes the draws repeatable, so a failure can be reproduced.
  uint32_t draw = 12345;
  auto next = [&draw](int32_t n) {
    // The arithmetic is unsigned because wrapping is defined there. The low bits of such a
    // generator repeat after short cycles, so they are shifted out before the remainder is taken.
    draw = draw * 1103515245u + 12345u;
    return static_cast<int32_t>((draw >> 8) % static_cast<uint32_t>(n));
  };
  for (const auto& shape : shapes) {
    CDS_Grid grid;
    ASSERT_TRUE(grid.SetSize(shape[0], shape[1]));
    grid.OpCell(kDsGridOpSet, 0, 0, 0, &text.v);
    RValue result = Real(0);
    test::ConsoleCapture out(g_pOutputConsole);
    for (int i = 0; i < 400; ++i) {
      const int32_t a = ints[next(10)], b = ints[next(10)], c = ints[next(10)], d = ints[next(10)];
      const double cx = reals[next(10)], cy = reals[next(10)], r = reals[next(10)];
      const RValue* operand = next(2) == 0 ? &one : &text.v;
      // 1 + next(3) yields operation codes 1 to 3, and the operand may be a number or a text, so
      // cells keep changing kind between rounds.
      grid.OpRegion(1 + next(3), a, b, c, d, operand);
      grid.OpDisk(1 + next(3), cx, cy, r, operand);
      grid.OpGridRegion(1 + next(3), &grid, a, b, c, d, ints[next(10)], ints[next(10)]);
      grid.GetMax(&result, a, b, c, d, false);
      grid.GetDiskMin(&result, cx, cy, r, false);
      grid.GetDiskSum(&result, cx, cy, r);
      grid.ValueDiskX(&result, cx, cy, r, &one);
      grid.ValueY(&result, a, b, c, d, &text.v);
    }
    // The last result may hold a reference to a text, which has to go before the count at the end
    // of the test is checked.
    RValue_Free(&result);
    for (int32_t x = 0; x < grid.Width(); ++x) {
      for (int32_t y = 0; y < grid.Height(); ++y) {
        const uint32_t kind = grid.Cell(x, y)->Kind();
        EXPECT_TRUE(kind == kKindReal || kind == kKindString) << kind;
      }
    }
  }
  // The grids died with their loop passes, so one reference, the test's own, must remain; a higher
  // count would mean that some overwrite or result kept its share.
  EXPECT_EQ(text.v.pRefString->refs, 1);
}

// ---- Reordering ----

TEST_F(DsGridTest, SortByColumnReordersWholeRows) {
  struct Case {
    const char* name;
    int32_t column, direction;
    std::vector<std::vector<double>> expected;
  };
  const std::vector<std::vector<double>> rows = {{1, 9}, {2, 3}, {3, 5}};
  // Column 1 holds 9, 3, 5, so ascending order is 3, 5, 9 and the rows follow as {2, 3}, {3, 5},
  // {1, 9}. Valid columns are 0 and 1; any other leaves the rows in place.
  const Case cases[] = {
      {"column 1 descending", 1, -1, {{1, 9}, {3, 5}, {2, 3}}},
      {"column 1 ascending", 1, 1, {{2, 3}, {3, 5}, {1, 9}}},
      {"column 0 descending", 0, -1, {{3, 5}, {2, 3}, {1, 9}}},
      {"column past the width", 2, 1, rows},
      {"negative column", -1, 1, rows},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDS_Grid grid;
    Fill(grid, rows);
    grid.SortByColumn(c.column, c.direction);
    EXPECT_EQ(Rows(grid), c.expected);
  }
}

// Keys of mixed kinds (texts, NaN, undefined) do not form an order; the sort still ends with
// every row present once.
TEST_F(DsGridTest, SortOfInconsistentKeysKeepsEveryRow) {
  // Column 0 carries the row number as an identity and column 1 the awkward key, so lost or
  // doubled rows can be seen afterwards. A sort such as std::sort has undefined behaviour when its
  // comparison is inconsistent and may leave its range.
  CDS_Grid grid;
  const int32_t h = 200;
  ASSERT_TRUE(grid.SetSize(2, h));
  Str text("zz");
  Str numeric("12");
  for (int32_t y = 0; y < h; ++y) {
    RValue id = Real(y);
    grid.CellOp(kDsGridOpSet, grid.Cell(0, y), &id);
    RValue key = Real(y % 7);
    // The five kinds take turns, 40 rows each: NaN, the text "zz", the text "12", undefined, and a
    // plain number from 0 to 6.
    switch (y % 5) {
      case 0: key = Real(NAN); break;
      // The text is stored right here, and continue moves on to the next row, past the shared
      // store below the switch.
      case 1: grid.CellOp(kDsGridOpSet, grid.Cell(1, y), &text.v); continue;
      case 2: grid.CellOp(kDsGridOpSet, grid.Cell(1, y), &numeric.v); continue;
      case 3: RValue_SetUndefined(&key); break;
      default: break;
    }
    grid.CellOp(kDsGridOpSet, grid.Cell(1, y), &key);
  }
  grid.SortByColumn(1, 1);
  // The second sort starts from whatever order the first one left, so the opposite direction meets
  // a different arrangement of the same keys.
  grid.SortByColumn(1, -1);
  std::set<double> ids;
  for (int32_t y = 0; y < h; ++y) ids.insert(grid.Cell(0, y)->val);
  // 200 rows with 200 different ids means that none was lost and none appears twice.
  EXPECT_EQ(ids.size(), static_cast<size_t>(h));
  // 200 / 5 = 40 cells share the text, plus the test's own reference: 41. Moving rows must neither
  // add nor drop a share.
  EXPECT_EQ(text.v.pRefString->refs, 1 + h / 5);
}

// The swaps follow the draws of the rule: x1, x2, y1, y2 per step, 8 x width x height steps.
TEST_F(DsGridTest, ShuffleSwapsCellsInTheOrderOfTheRandomDraws) {
  const int32_t w = 4, h = 3;
  CDS_Grid grid;
  ASSERT_TRUE(grid.SetSize(w, h));
  std::vector<double> expected(w * h);
  for (int32_t i = 0; i < w * h; ++i) {
    // Number i sits at x = i % 4, y = i / 4, so 7 is at (3, 1); the model array uses the same y *
    // w + x layout.
    expected[i] = i;
    RValue v = Real(i);
    grid.CellOp(kDsGridOpSet, grid.Cell(i % w, i / w), &v);
  }
  // The same seed is set again before Shuffle, so the model and the grid consume an identical
  // stream. A random draw added between seeding and use would break the match.
  Random_SetSeed(1234);
  for (int32_t i = 0; i < 8 * w * h; ++i) {
    // Initialisers in one declaration run from left to right, which fixes the draw order; as
    // arguments of one call their order would be unspecified. For 4 x 3 cells there are 96 steps
    // of four draws.
    const int32_t x1 = Random_Int(w), x2 = Random_Int(w), y1 = Random_Int(h), y2 = Random_Int(h);
    std::swap(expected[y1 * w + x1], expected[y2 * w + x2]);
  }
  Random_SetSeed(1234);
  grid.Shuffle();
  std::vector<double> actual;
  for (int32_t i = 0; i < w * h; ++i) actual.push_back(grid.Cell(i % w, i / w)->val);
  EXPECT_EQ(actual, expected);
  std::vector<double> identity(w * h);
  for (int32_t i = 0; i < w * h; ++i) identity[i] = i;
  // Makes sure this seed really moves cells, since otherwise a Shuffle that did nothing would pass
  // the comparison above.
  EXPECT_NE(actual, identity);
}

// ---- Copy, clear, proxy ----

TEST_F(DsGridTest, CopyAndClearStoreCopiesThatOwnTheirTexts) {
  CDS_Grid source;
  Fill(source, {{1, 2}, {3, 4}, {5, 6}});
  Str a("a");
  source.CellOp(kDsGridOpSet, source.Cell(1, 2), &a.v);
  CDS_Grid copy;
  // The copy begins with a cell of its own to show that Copy replaces both the old size and the
  // old contents.
  Fill(copy, {{9}});
  ASSERT_TRUE(copy.Copy(&source));
  EXPECT_EQ(copy.Width(), 2);
  EXPECT_EQ(copy.Height(), 3);
  EXPECT_EQ(Text(copy.Cell(1, 2)), "a");
  // Three holders: the test's string, the source cell and the copied cell. The text is shared by
  // count, while the numbers changed below are separate.
  EXPECT_EQ(a.v.pRefString->refs, 3);
  RValue one = Real(1);
  copy.CellOp(kDsGridOpAdd, copy.Cell(0, 0), &one);
  EXPECT_EQ(source.Cell(0, 0)->val, 1);
  EXPECT_EQ(copy.Cell(0, 0)->val, 2);
  // Copying a grid onto itself must not release its cells before reading them; the 2 has to
  // survive.
  EXPECT_TRUE(copy.Copy(&copy));
  EXPECT_EQ(copy.Cell(0, 0)->val, 2);

  copy.Clear(&a.v);
  // The test's string and the source cell make 2, and the 6 cells of the copy add one each. The
  // copy's earlier share at (1, 2) is released as it is overwritten, so the total is 8, not 9.
  EXPECT_EQ(a.v.pRefString->refs, 2 + 6);
  copy.Free();
  source.Free();
  EXPECT_EQ(a.v.pRefString->refs, 1);
  EXPECT_EQ(source.Width(), 0);
}

// A fake of the handle tables' proxy hooks: counts proxies made and detached.
// A grid gets its proxy with its first collectable value (not with reals, texts or arithmetic on
// them), a copy of such a grid gets one too, and freeing the grid detaches it.
TEST_F(DsGridProxyTest, AGridGetsItsProxyWithItsFirstStructAndLosesItWhenFreed) {
  CDS_Grid grid;
  ASSERT_TRUE(grid.SetSize(2, 2));
  Str text("t");
  grid.Clear(&text.v);
  RValue two = Real(2);
  grid.OpRegion(kDsGridOpAdd, 0, 0, 1, 1, &two);
  // Adding 2 to a text replaces it with the number, so the cells have been texts and then reals,
  // and neither needs the collector.
  EXPECT_EQ(grid.Proxy(), nullptr);
  const RValue object = test::Object(gctest::Make(601));
  grid.OpCell(kDsGridOpSet, 0, 1, 1, &object);
  ASSERT_NE(grid.Proxy(), nullptr);
  // Kept in a local because the grid forgets its proxy when freed, while the detached proxy is
  // still read afterwards.
  DS_GCProxy* proxy = grid.Proxy();
  EXPECT_EQ(proxy->containerKind, kDsKindGrid);
  EXPECT_TRUE(g_pGCObjectContainer->Contains(proxy));
  // A static can be used by a lambda without a capture. It outlives the test run, hence the
  // separate reset to 0.
  static int visited;
  visited = 0;
  grid.VisitValues([](const RValue*) { ++visited; });
  // All four cells are visited, the three reals as well as the struct.
  EXPECT_EQ(visited, 4);

  CDS_Grid copy;
  ASSERT_TRUE(copy.Copy(&grid));
  ASSERT_NE(copy.Proxy(), nullptr);
  // The proxies must differ, as freeing the first grid would otherwise detach the copy and leave
  // its struct unprotected.
  EXPECT_NE(copy.Proxy(), proxy);
  EXPECT_EQ(copy.Proxy()->containerKind, kDsKindGrid);
  grid.Free();
  EXPECT_EQ(grid.Proxy(), nullptr);
  // These reads have to come before GC_Collect, because a detached proxy is no longer kept alive
  // and a collection may free it.
  EXPECT_EQ(proxy->containerKind, kDsKindDetached);
  EXPECT_FALSE(g_pGCObjectContainer->Contains(proxy));
  GC_Collect();
  EXPECT_FALSE(gctest::Freed(601));  // the copy still holds it
  // With the last holder gone, the next collection must free object 601.
  copy.Free();
  GC_Collect();
  EXPECT_TRUE(gctest::Freed(601));
}

}  // namespace

}  // namespace ds_grid_test
