// The R-tree of instance bounding boxes: Guttman's R-tree with the quadratic split, at most
// TMAXNODES and at least TMINNODES entries a node, float rectangles stored normalised (min <= max),
// nodes taken from a pool of fixed-size chunks that lives as long as the tree. Every leaf sits at
// level 0 and every inner node one level above its children, so a search descends Height() + 1
// nodes on any path. Rectangles that touch overlap. Main thread only; not safe for concurrent use.
#pragma once

#include <cassert>
#include <cstdint>
#include <type_traits>
#include <utility>

#include "platform/memory_manager.h"

class CInstance;

// ---- Rectangles ----

struct RTreeRect {
  float minX = 0.0f;
  float minY = 0.0f;
  float maxX = 0.0f;
  float maxY = 0.0f;
};

// The rectangle with min and max in order on each axis.
inline RTreeRect RTreeRect_Normalise(float x1, float y1, float x2, float y2) {
  return {x1 < x2 ? x1 : x2, y1 < y2 ? y1 : y2, x1 < x2 ? x2 : x1, y1 < y2 ? y2 : y1};
}
// Plain area: (max x - min x) * (max y - min y).
inline float RTreeRect_Area(const RTreeRect& r) { return (r.maxX - r.minX) * (r.maxY - r.minY); }
// The smallest rectangle holding both.
inline RTreeRect RTreeRect_Combine(const RTreeRect& a, const RTreeRect& b) {
  return {a.minX < b.minX ? a.minX : b.minX, a.minY < b.minY ? a.minY : b.minY,
          a.maxX > b.maxX ? a.maxX : b.maxX, a.maxY > b.maxY ? a.maxY : b.maxY};
}
// Whether the rectangles share a point (touching counts).
inline bool RTreeRect_Overlap(const RTreeRect& a, const RTreeRect& b) {
  return !(a.minX > b.maxX || b.minX > a.maxX || a.minY > b.maxY || b.minY > a.maxY);
}

// Whether the segment (x1, y1)-(x2, y2) touches the rectangle read as an inclusive whole-pixel
// box: its right and bottom edges reach one pixel further (r + 1, b + 1, exclusive). The line
// search of the collision tree descends by this test.
bool RTree_LineHitsRect(float x1, float y1, float x2, float y2, const RTreeRect& rect);

// ---- The tree ----

// DATATYPE is the item a leaf entry holds (trivially copyable, compared with ==); ELEMTYPE and
// ELEMTYPEREAL the coordinate and measure types (float only).
template <typename DATATYPE, typename ELEMTYPE, typename ELEMTYPEREAL, int TMAXNODES, int TMINNODES>
class RTree {
  static_assert(std::is_same_v<ELEMTYPE, float> && std::is_same_v<ELEMTYPEREAL, float>,
                "the tree stores float rectangles");
  static_assert(std::is_trivially_copyable_v<DATATYPE>, "leaf items are copied bitwise");
  static_assert(TMINNODES >= 1 && TMINNODES * 2 <= TMAXNODES, "a split must fill both halves");

 public:
  static constexpr int kMaxNodes = TMAXNODES;
  static constexpr int kMinNodes = TMINNODES;

  struct Node;
  // A rectangle and the child node below it (inner node) or the item (leaf).
  struct Branch {
    RTreeRect rect;
    union {
      Node* child;
      DATATYPE data;
    };
  };
  // 'level' is 0 for a leaf and the height above the leaves otherwise; -1 in a node fresh from
  // the pool until set. A released node links the free list through branch[0].child.
  struct Node {
    int32_t count;
    int32_t level;
    Branch branch[TMAXNODES];
    bool IsLeaf() const { return level == 0; }
  };

  // An empty tree: one leaf root. Nodes come in zero-filled chunks of 'chunkNodes'.
  explicit RTree(int32_t chunkNodes = 1024);
  // Frees every chunk and the chunk array.
  virtual ~RTree();
  RTree(const RTree&) = delete;
  RTree& operator=(const RTree&) = delete;

  // Inserts the rectangle (min[0], min[1])-(max[0], max[1]) with its item at the leaves.
  void Insert(const ELEMTYPE min[2], const ELEMTYPE max[2], const DATATYPE& data);
  void Insert(const RTreeRect& rect, const DATATYPE& data);
  // Removes the leaf entry holding 'data', descending only branches that overlap 'rect'; true
  // when no such entry was reached (the tree is then unchanged). Underfull nodes are dissolved
  // and their entries inserted again at their own level.
  bool Remove(const RTreeRect& rect, const DATATYPE& data);
  // Remove with the root's cover, which reaches every entry.
  bool RemoveAnywhere(const DATATYPE& data);

  // Visits every leaf entry whose rectangle overlaps 'rect', depth first in branch order:
  // callback(data) returns false to end the search at once. Returns the entries visited (the one
  // that ended the search included).
  template <typename Callback>
  int32_t Search(const RTreeRect& rect, Callback&& callback) const;
  // The same for the entries the segment touches (RTree_LineHitsRect):
  // callback(data, rect) returns false to end the search.
  template <typename Callback>
  int32_t SearchLine(float x1, float y1, float x2, float y2, Callback&& callback) const;

  // The root's level (0 for a tree of one leaf).
  int32_t Height() const { return root_->level; }
  // The cover of the root's branches (all zero for an empty tree).
  RTreeRect Cover() const;
  const Node* Root() const { return root_; }
  // Nodes handed out by the pool and not released.
  int32_t NodesInUse() const { return nodesInUse_; }
  // Checks the structure: levels, counts within bounds below the root, each inner branch's
  // rectangle equal to its child's cover. Returns the number of leaf entries, or -1 when broken.
  int32_t Validate() const;

 private:
  // Scratch of one quadratic split: the full node's branches and the new one.
  struct RTreePartition {
    Branch branches[TMAXNODES + 1];
    int32_t group[TMAXNODES + 1];  // -1 unassigned, else 0 or 1
    RTreeRect cover[2];
    float area[2];
    int32_t count[2];
  };

  Node* AllocNode();
  void FreeNode(Node* node);
  static RTreeRect NodeCover(const Node* node);
  bool AddBranch(const Branch& branch, Node* node, Node** newNode);
  static int32_t PickBranch(const RTreeRect& rect, const Node* node);
  bool InsertRect(const Branch& branch, Node* node, Node** newNode, int32_t level);
  void InsertAtLevel(const Branch& branch, int32_t level);
  void SplitNode(Node* node, const Branch& branch, Node** newNode);
  bool RemoveRect(const RTreeRect& rect, const DATATYPE& data, Node* node, Node** reinsert);
  void FreeChunks();
  int32_t ValidateNode(const Node* node, bool isRoot) const;

  Node* root_ = nullptr;
  int32_t chunkNodes_;
  Node** chunks_ = nullptr;  // the chunk array, one slot per chunk
  int32_t chunkCount_ = 0;
  int32_t usedInNewest_ = 0;  // nodes taken from the newest chunk
  Node* freeList_ = nullptr;
  int32_t nodesInUse_ = 0;
  float unitSphereVolume_ = 3.14159265f;  // kept for the layout; areas are plain rectangle areas
};

// The tree of the collision upkeep.
using CollisionTree = RTree<CInstance*, float, float, 6, 2>;

// ---- Queries of the collision tree ----
// Both search the upkeep's tree as it stands (callers refresh it first with
// Collision_UpdateMovedInstances); without a tree they find nothing. A null callback only counts.

// Every entry whose box overlaps 'rect'; callback(instance, userData) returns false to stop.
int32_t Collision_QueryArea(const RTreeRect& rect, bool (*callback)(CInstance*, void*), void* userData);
// Every entry whose box the segment touches (RTree_LineHitsRect); callback(instance, userData,
// box) returns false to stop.
int32_t Collision_QueryLine(float x1, float y1, float x2, float y2,
                            bool (*callback)(CInstance*, void*, const RTreeRect&), void* userData);
