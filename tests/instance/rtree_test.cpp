// The R-tree's shapes after inserts and removals, its searches, and the line test, on small
// trees of numbered boxes whose expected layout is worked out by hand from the quadratic split.
#include "instance/rtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace rtree_test {

namespace {

using Tree = RTree<int32_t, float, float, 6, 2>;

RTreeRect Box(float x, float y, float w = 1.0f, float h = 1.0f) { return {x, y, x + w, y + h}; }

// The items of one node in branch order.
std::vector<int32_t> Items(const Tree::Node* node) {
  std::vector<int32_t> items;
  for (int32_t i = 0; i < node->count; ++i) items.push_back(node->branch[i].data);
  return items;
}

std::vector<int32_t> Found(const Tree& tree, const RTreeRect& rect) {
  std::vector<int32_t> found;
  tree.Search(rect, [&](int32_t item) {
    found.push_back(item);
    return true;
  });
  std::sort(found.begin(), found.end());
  return found;
}

TEST(RTreeTest, SixInsertsKeepOneLeafAndTheSeventhSplitsByTheQuadraticRule) {
  struct Case {
    const char* name;
    std::vector<float> xs;  // unit boxes at (x, 0), inserted in order as items 0, 1, ...
    std::vector<int32_t> first;  // the old leaf after the split
    std::vector<int32_t> second; // the new leaf
  };
  const Case cases[] = {
      // Seeds 0 and 6; then 1 (strongest, first of a tie), 5 (tie, its group smaller), 2, 4
      // (tie, its group smaller), 3 (no preference: group 0).
      {"evenly spaced", {0, 10, 20, 30, 40, 50, 60}, {0, 1, 2, 3}, {4, 5, 6}},
      // Seeds 0 and the far box; the near boxes fill group 0 to 5, the last goes to group 1.
      {"one far box", {0, 1, 2, 3, 4, 5, 100}, {0, 1, 2, 3, 4}, {5, 6}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Tree tree;
    for (int32_t i = 0; i < 6; ++i) tree.Insert(Box(c.xs[i], 0), i);
    EXPECT_EQ(tree.Height(), 0);
    EXPECT_EQ(tree.Root()->count, 6);
    tree.Insert(Box(c.xs[6], 0), 6);
    ASSERT_EQ(tree.Height(), 1);
    ASSERT_EQ(tree.Root()->count, 2);
    EXPECT_EQ(Items(tree.Root()->branch[0].child), c.first);
    EXPECT_EQ(Items(tree.Root()->branch[1].child), c.second);
    EXPECT_EQ(tree.Validate(), 7);
    EXPECT_EQ(tree.NodesInUse(), 3);
  }
}

TEST(RTreeTest, DescentPicksLeastGrowthThenSmallerArea) {
  Tree tree;
  for (int32_t i = 0; i < 7; ++i) tree.Insert(Box(10.0f * static_cast<float>(i), 0), i);
  // Leaves {0..3} cover x 0..31, {4..6} cover x 40..61. A box at 34 grows the first by 4 and the
  // second by 6. Then the first covers 0..35, and a line at 37.5 grows both by 2.5: the second
  // wins as the smaller (21 < 35).
  tree.Insert(Box(34, 0), 7);
  tree.Insert(Box(37.5f, 0, 0, 1), 8);
  EXPECT_EQ(Items(tree.Root()->branch[0].child), (std::vector<int32_t>{0, 1, 2, 3, 7}));
  EXPECT_EQ(Items(tree.Root()->branch[1].child), (std::vector<int32_t>{4, 5, 6, 8}));
  EXPECT_EQ(tree.Validate(), 9);
}

TEST(RTreeTest, RemovalCondensesAnUnderfullLeafAndCollapsesTheRoot) {
  Tree tree;
  for (int32_t i = 0; i < 7; ++i) tree.Insert(Box(10.0f * static_cast<float>(i), 0), i);
  // The second leaf holds 4, 5, 6: removing 4 leaves two (the last fills its slot).
  EXPECT_FALSE(tree.Remove(Box(40, 0), 4));
  EXPECT_EQ(Items(tree.Root()->branch[1].child), (std::vector<int32_t>{6, 5}));
  EXPECT_EQ(tree.Root()->branch[1].rect.minX, 50.0f);  // the branch shrank to its child's cover
  // Removing 5 leaves one: the leaf dissolves, 6 is inserted again into the other leaf, and the
  // root, left with that one child, is replaced by it.
  EXPECT_FALSE(tree.Remove(Box(50, 0), 5));
  EXPECT_EQ(tree.Height(), 0);
  EXPECT_EQ(Items(tree.Root()), (std::vector<int32_t>{0, 1, 2, 3, 6}));
  EXPECT_EQ(tree.Validate(), 5);
  EXPECT_EQ(tree.NodesInUse(), 1);
  // The released nodes are handed out again before the chunk's next one.
  for (int32_t i = 7; i < 9; ++i) tree.Insert(Box(100.0f * static_cast<float>(i), 0), i);
  EXPECT_EQ(tree.NodesInUse(), 3);
  EXPECT_EQ(tree.Validate(), 7);
}

TEST(RTreeTest, InnerNodesDissolveAndReturnTheirSubtreesAtTheirOwnLevel) {
  // Enough boxes for three levels, then remove most of them: every state stays valid and
  // finds exactly what is left.
  Tree tree;
  std::vector<int32_t> left;
  for (int32_t i = 0; i < 200; ++i) {
    tree.Insert(Box(static_cast<float>(i % 20) * 7.0f, static_cast<float>(i / 20) * 7.0f), i);
    left.push_back(i);
  }
  ASSERT_GE(tree.Height(), 2);
  for (int32_t i = 0; i < 195; ++i) {
    const int32_t item = (i * 37) % 200;
    ASSERT_FALSE(tree.Remove(Box(static_cast<float>(item % 20) * 7.0f, static_cast<float>(item / 20) * 7.0f), item));
    left.erase(std::find(left.begin(), left.end(), item));
    ASSERT_EQ(tree.Validate(), static_cast<int32_t>(left.size())) << "after removing " << item;
  }
  std::sort(left.begin(), left.end());
  EXPECT_EQ(Found(tree, tree.Cover()), left);
}

// The tree's shape as text: each node's level and items (leaves) or children, depth first.
void Shape(const Tree::Node* node, std::string* out) {
  *out += "(" + std::to_string(node->level);
  for (int32_t i = 0; i < node->count; ++i) {
    if (node->IsLeaf()) {
      *out += " " + std::to_string(node->branch[i].data);
    } else {
      Shape(node->branch[i].child, out);
    }
  }
  *out += ")";
}

const Tree::Node* g_leafOf[300];
void NoteLeaf(const int32_t& item, Tree::Node* leaf) { g_leafOf[item] = leaf; }

TEST(RTreeTest, RemovalFromTheLeafLeavesTheTreeAsASearchFromTheRootDoes) {
  Tree searched;
  Tree direct(1024, &NoteLeaf);
  auto box = [](int32_t i) { return Box(static_cast<float>((i * 37) % 101), static_cast<float>((i * 53) % 89), 3, 2); };
  for (int32_t i = 0; i < 300; ++i) {
    searched.Insert(box(i), i);
    direct.Insert(box(i), i);
  }
  for (int32_t i = 0; i < 290; ++i) {
    const int32_t item = (i * 7) % 300;
    ASSERT_FALSE(searched.Remove(box(item), item));
    ASSERT_FALSE(direct.RemoveFromLeaf(g_leafOf[item], {}, item));
    std::string a, b;
    Shape(searched.Root(), &a);
    Shape(direct.Root(), &b);
    ASSERT_EQ(a, b) << "after removing " << item;
    ASSERT_EQ(direct.Validate(), 299 - i);
  }
  // A leaf that does not hold the item: the removal searches from the root instead.
  const int32_t left = (290 * 7) % 300;
  EXPECT_FALSE(direct.RemoveFromLeaf(nullptr, box(left), left));
  EXPECT_TRUE(direct.RemoveFromLeaf(direct.Root(), box(left), left));
}

TEST(RTreeTest, RemoveReportsNotFoundOutsideTheStoredBoxAndAnywhereFindsIt) {
  Tree tree;
  for (int32_t i = 0; i < 7; ++i) tree.Insert(Box(10.0f * static_cast<float>(i), 0), i);
  EXPECT_TRUE(tree.Remove(Box(200, 200), 2));   // no branch overlaps: not found, nothing changes
  EXPECT_TRUE(tree.Remove(Box(0, 0), 99));      // no such item
  EXPECT_EQ(tree.Validate(), 7);
  EXPECT_FALSE(tree.RemoveAnywhere(2));
  EXPECT_TRUE(tree.RemoveAnywhere(2));
  EXPECT_EQ(Found(tree, tree.Cover()), (std::vector<int32_t>{0, 1, 3, 4, 5, 6}));
}

TEST(RTreeTest, EqualBoxesAreBothFoundAndRemovedOneByOne) {
  Tree tree;
  tree.Insert(Box(5, 5, 10, 10), 1);
  tree.Insert(Box(5, 5, 10, 10), 2);
  EXPECT_EQ(Found(tree, Box(7, 7)), (std::vector<int32_t>{1, 2}));
  EXPECT_FALSE(tree.Remove(Box(5, 5, 10, 10), 1));
  EXPECT_EQ(Found(tree, Box(7, 7)), (std::vector<int32_t>{2}));
}

TEST(RTreeTest, SearchCountsUpToTheHitThatStopsIt) {
  Tree tree;
  for (int32_t i = 0; i < 20; ++i) tree.Insert(Box(static_cast<float>(i), 0), i);
  int32_t calls = 0;
  EXPECT_EQ(tree.Search(Box(0, 0, 30, 1), [&](int32_t) { return ++calls < 1; }), 1);
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(tree.Search(Box(0, 0, 30, 1), [&](int32_t) { return ++calls < 4; }), 3);
  EXPECT_EQ(tree.Search(Box(0, 0, 30, 1), [](int32_t) { return true; }), 20);
}

TEST(RTreeTest, PointBoxesAreFoundByRectanglesThatContainOrTouchThem) {
  Tree tree;
  tree.Insert(RTreeRect{10, 10, 10, 10}, 1);
  struct Case {
    RTreeRect query;
    bool found;
  };
  const Case cases[] = {
      {{5, 5, 15, 15}, true},    // contains
      {{10, 0, 20, 10}, true},   // touches with its bottom edge
      {{0, 10, 10, 20}, true},   // touches with its right edge
      {{10, 10, 10, 10}, true},  // the same point
      {{10.01f, 0, 20, 20}, false},
      {{0, 0, 9.99f, 20}, false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Found(tree, c.query).size(), c.found ? 1u : 0u)
        << c.query.minX << "," << c.query.minY << " " << c.query.maxX << "," << c.query.maxY;
  }
}

TEST(RTreeTest, LinesTouchBoxesAsInclusiveWholePixels) {
  const RTreeRect box{10, 10, 20, 20};
  struct Case {
    const char* name;
    float x1, y1, x2, y2;
    bool hit;
  };
  const Case cases[] = {
      {"through the middle", 0, 15, 30, 15, true},
      {"less than a pixel past the right edge", 20.5f, 15, 20.8f, 15, true},
      {"a whole pixel past the right edge", 21, 15, 30, 15, false},
      {"ends before the left edge", 0, 15, 9.9f, 15, false},
      {"ends on the left edge", 0, 15, 10, 15, true},
      {"less than a pixel below", 0, 20.5f, 30, 20.5f, true},
      {"a whole pixel below", 0, 21, 30, 21, false},
      {"just above", 0, 9.9f, 30, 9.9f, false},
      {"diagonal through", 0, 0, 30, 30, true},
      {"diagonal above the box", 0, 0, 30, 5, false},
      {"diagonal past the bottom-right pixel", 41.5f, 0, 0, 41.5f, false},
      {"diagonal through the bottom-right pixel", 40.5f, 0, 0, 40.5f, true},
      {"vertical inside the last column", 20.5f, 0, 20.5f, 30, true},
      {"vertical a pixel right", 21, 0, 21, 30, false},
      {"vertical above", 15, 0, 15, 9, false},
      {"a point inside", 15, 15, 15, 15, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(RTree_LineHitsRect(c.x1, c.y1, c.x2, c.y2, box), c.hit);
    EXPECT_EQ(RTree_LineHitsRect(c.x2, c.y2, c.x1, c.y1, box), c.hit);  // either end first
  }
}

TEST(RTreeTest, LineSearchDescendsByTheSameTest) {
  Tree tree;
  for (int32_t i = 0; i < 50; ++i) tree.Insert(Box(static_cast<float>(i) * 10.0f, 0, 5, 5), i);
  std::vector<int32_t> found;
  const int32_t hits = tree.SearchLine(95.5f, 2, 5.5f, 2, [&](int32_t item, const RTreeRect& rect) {
    EXPECT_EQ(rect.minX, static_cast<float>(item) * 10.0f);
    found.push_back(item);
    return true;
  });
  std::sort(found.begin(), found.end());
  // Boxes at 0, 10, ..., 90 span [x, x + 5]: 5.5 still touches box 0 (inclusive pixel), 95.5 is
  // past box 90's last pixel.
  EXPECT_EQ(found, (std::vector<int32_t>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  EXPECT_EQ(hits, 10);
  EXPECT_EQ(tree.SearchLine(0, 2, 500, 2, [](int32_t, const RTreeRect&) { return false; }), 1);
}

TEST(RTreeTest, ManyNodesSpanSeveralChunks) {
  Tree tree(16);  // small chunks, so that the pool grows its chunk array several times
  for (int32_t i = 0; i < 1000; ++i) tree.Insert(Box(static_cast<float>(i % 40), static_cast<float>(i / 40)), i);
  EXPECT_GT(tree.NodesInUse(), 16 * 4);
  EXPECT_EQ(tree.Validate(), 1000);
  for (int32_t i = 0; i < 1000; ++i) ASSERT_FALSE(tree.RemoveAnywhere(i));
  EXPECT_EQ(tree.Validate(), 0);
  EXPECT_EQ(tree.NodesInUse(), 1);
}

}  // namespace

}  // namespace rtree_test
