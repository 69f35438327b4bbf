// The R-tree against two independent answers: Boost.Geometry's R-tree (same fan-out, its own
// quadratic split) and a plain scan, over a long random run of inserts, moves and removes.
// Boxes sit on a quarter-pixel grid and query edges an eighth off it, so no query touches a box
// exactly: touching is where the rules of the three could differ.
#include "instance/rtree.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <boost/geometry.hpp>
#include <boost/geometry/index/rtree.hpp>
#include <random>
#include <unordered_map>
#include <vector>

namespace rtree_oracle_test {

namespace {

namespace bg = boost::geometry;
namespace bgi = boost::geometry::index;
using BoostPoint = bg::model::point<float, 2, bg::cs::cartesian>;
using BoostBox = bg::model::box<BoostPoint>;
using BoostValue = std::pair<BoostBox, int32_t>;
using Tree = RTree<int32_t, float, float, 6, 2>;

// The leaf of each item, as the tree's leaf note reports it.
std::unordered_map<int32_t, const Tree::Node*>& Leaves() {
  static std::unordered_map<int32_t, const Tree::Node*> leaves;
  return leaves;
}
void NoteLeaf(const int32_t& id, Tree::Node* leaf) { Leaves()[id] = leaf; }

constexpr float kWorld = 4096.0f;

struct RandomBoxes {
  std::mt19937 rng{20261219};
  float Grid(float lo, float hi) {  // a multiple of 1/4 in [lo, hi)
    std::uniform_int_distribution<int32_t> d(static_cast<int32_t>(lo * 4), static_cast<int32_t>(hi * 4) - 1);
    return static_cast<float>(d(rng)) / 4.0f;
  }
  RTreeRect Box() {
    const float x = Grid(0, kWorld);
    const float y = Grid(0, kWorld);
    return {x, y, x + Grid(0, 64), y + Grid(0, 64)};
  }
  RTreeRect Moved(const RTreeRect& r) {
    const float dx = Grid(-8, 8);
    const float dy = Grid(-8, 8);
    return {r.minX + dx, r.minY + dy, r.maxX + dx, r.maxY + dy};
  }
  float OffGrid(float lo, float hi) { return Grid(lo, hi) + 0.125f; }
  RTreeRect Query() {
    const float x = OffGrid(-64, kWorld);
    const float y = OffGrid(-64, kWorld);
    return {x, y, x + Grid(0, 300), y + Grid(0, 300)};
  }
};

BoostBox ToBoost(const RTreeRect& r) { return {{r.minX, r.minY}, {r.maxX, r.maxY}}; }

std::vector<int32_t> Sorted(std::vector<int32_t> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(RTreeOracleTest, RandomInsertsMovesAndRemovesFindWhatBoostAndAScanFind) {
  RandomBoxes random;
  Tree tree(1024, &NoteLeaf);
  bgi::rtree<BoostValue, bgi::quadratic<6, 2>> boost;
  std::unordered_map<int32_t, RTreeRect> live;
  std::vector<int32_t> ids;  // the live ids, for picking one at random
  int32_t nextId = 0;
  int32_t areaQueries = 0;
  int32_t lineQueries = 0;
  int64_t hitsSeen = 0;

  auto check = [&](int32_t op) {
    for (int32_t q = 0; q < 3; ++q) {
      const RTreeRect rect = random.Query();
      std::vector<int32_t> fromTree;
      tree.Search(rect, [&](int32_t id) {
        fromTree.push_back(id);
        return true;
      });
      std::vector<BoostValue> boostHits;
      boost.query(bgi::intersects(ToBoost(rect)), std::back_inserter(boostHits));
      std::vector<int32_t> fromBoost;
      for (const BoostValue& v : boostHits) fromBoost.push_back(v.second);
      std::vector<int32_t> fromScan;
      for (const auto& [id, box] : live) {
        if (RTreeRect_Overlap(rect, box)) fromScan.push_back(id);
      }
      ASSERT_EQ(fromTree.size(), Sorted(fromTree).size());
      const std::vector<int32_t> expected = Sorted(fromScan);
      ASSERT_EQ(Sorted(fromTree), expected) << "area query after op " << op;
      ASSERT_EQ(Sorted(fromBoost), expected) << "Boost after op " << op;
      hitsSeen += static_cast<int64_t>(expected.size());
      ++areaQueries;
    }
    for (int32_t q = 0; q < 2; ++q) {
      const float x1 = random.OffGrid(0, kWorld);
      const float y1 = random.OffGrid(0, kWorld);
      const float x2 = x1 + random.Grid(-400, 400);
      const float y2 = y1 + random.Grid(-400, 400);
      std::vector<int32_t> fromTree;
      tree.SearchLine(x1, y1, x2, y2, [&](int32_t id, const RTreeRect& box) {
        EXPECT_EQ(box.minX, live[id].minX);
        fromTree.push_back(id);
        return true;
      });
      std::vector<int32_t> fromScan;
      for (const auto& [id, box] : live) {
        if (RTree_LineHitsRect(x1, y1, x2, y2, box)) fromScan.push_back(id);
      }
      ASSERT_EQ(Sorted(fromTree), Sorted(fromScan)) << "line query after op " << op;
      hitsSeen += static_cast<int64_t>(fromScan.size());
      ++lineQueries;
    }
  };

  constexpr int32_t kOps = 100000;
  for (int32_t op = 0; op < kOps; ++op) {
    std::uniform_int_distribution<int32_t> kind(0, 9);
    const int32_t k = ids.size() < 50 ? 0 : kind(random.rng);
    if (k <= 3 && ids.size() < 8000) {  // insert
      const RTreeRect box = random.Box();
      tree.Insert(box, nextId);
      boost.insert({ToBoost(box), nextId});
      live[nextId] = box;
      ids.push_back(nextId++);
    } else {
      std::uniform_int_distribution<size_t> pick(0, ids.size() - 1);
      const size_t slot = pick(random.rng);
      const int32_t id = ids[slot];
      const RTreeRect old = live[id];
      // Half the removals search from the root, half start at the leaf the note named.
      if (op % 2 == 0) {
        ASSERT_FALSE(tree.Remove(old, id)) << "op " << op;
      } else {
        ASSERT_FALSE(tree.RemoveFromLeaf(Leaves()[id], {0, 0, 0, 0}, id)) << "op " << op;
      }
      ASSERT_EQ(boost.remove(BoostValue{ToBoost(old), id}), 1u);
      if (k <= 7) {  // move: out with the old box, in with the new
        const RTreeRect box = random.Moved(old);
        tree.Insert(box, id);
        boost.insert({ToBoost(box), id});
        live[id] = box;
      } else {
        live.erase(id);
        ids[slot] = ids.back();
        ids.pop_back();
      }
    }
    if (op % 151 == 0) check(op);
    if (HasFatalFailure()) return;
    if (op % 5000 == 0) ASSERT_EQ(tree.Validate(), static_cast<int32_t>(live.size())) << "op " << op;
  }
  ASSERT_EQ(tree.Validate(), static_cast<int32_t>(live.size()));
  // The run reached a tree of some height and the queries found things.
  EXPECT_GE(tree.Height(), 4);
  EXPECT_GT(areaQueries, 1900);
  EXPECT_GT(lineQueries, 1300);
  EXPECT_GT(hitsSeen, 10000);
  // Emptying the tree leaves its one leaf root.
  for (const int32_t id : ids) ASSERT_FALSE(tree.Remove(live[id], id));
  EXPECT_EQ(tree.Validate(), 0);
  EXPECT_EQ(tree.NodesInUse(), 1);
}

}  // namespace

}  // namespace rtree_oracle_test
