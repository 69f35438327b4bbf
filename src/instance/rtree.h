// The R-tree of instance bounding boxes: Guttman's R-tree with the quadratic split, at most
// TMAXNODES and at least TMINNODES entries a node, float rectangles stored normalised (min <= max),
// nodes taken from a pool of fixed-size chunks that lives as long as the tree. Every leaf sits at
// level 0 and every inner node one level above its children, so a search descends Height() + 1
// nodes on any path. Rectangles that touch overlap. Main thread only; not safe for concurrent use.
#pragma once

#include <cassert>
#include <cstdint>
#include <cstdlib>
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
  static_assert(TMINNODES < TMAXNODES, "a dissolving node keeps its last slot free");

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
  // the pool until set. 'parent' is the node whose branch holds it (null for the root). A
  // released node links the free list through branch[0].child.
  struct Node {
    int32_t count;
    int32_t level;
    Node* parent;
    Branch branch[TMAXNODES];
    bool IsLeaf() const { return level == 0; }
  };

  // Told the leaf that holds an item each time the item is placed in one, so that the owner of
  // the items can remove one from its leaf directly (RemoveFromLeaf).
  using LeafNote = void (*)(const DATATYPE& data, Node* leaf);

  // An empty tree: one leaf root. Nodes come in zero-filled chunks of 'chunkNodes'.
  explicit RTree(int32_t chunkNodes = 1024, LeafNote leafNote = nullptr);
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
  // The same removal for an item the tree holds once, starting from the leaf the leaf note named
  // for it: the path from that leaf up is the one Remove would descend, so the tree ends the
  // same, without the search. When 'leaf' does not hold the item, Remove(rect, data).
  bool RemoveFromLeaf(const Node* leaf, const RTreeRect& rect, const DATATYPE& data);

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
  void Place(Node* node, const Branch& branch);
  void Condense(Node* reinsert);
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
  LeafNote leafNote_ = nullptr;
};

// ---- Implementation ----

template <typename D, typename E, typename R, int MAXN, int MINN>
RTree<D, E, R, MAXN, MINN>::RTree(int32_t chunkNodes, LeafNote leafNote)
    : chunkNodes_(chunkNodes > 0 ? chunkNodes : 1), leafNote_(leafNote) {
  root_ = AllocNode();
  root_->level = 0;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
RTree<D, E, R, MAXN, MINN>::~RTree() {
  FreeChunks();
}

template <typename D, typename E, typename R, int MAXN, int MINN>
void RTree<D, E, R, MAXN, MINN>::FreeChunks() {
  for (int32_t i = 0; i < chunkCount_; ++i) MemoryManager::Free(chunks_[i]);
  MemoryManager::Free(chunks_);
  chunks_ = nullptr;
  chunkCount_ = 0;
}

// The free list first; then the newest chunk; a new chunk (zero-filled) only when both are used up.
template <typename D, typename E, typename R, int MAXN, int MINN>
typename RTree<D, E, R, MAXN, MINN>::Node* RTree<D, E, R, MAXN, MINN>::AllocNode() {
  Node* node = freeList_;
  if (node != nullptr) {
    freeList_ = node->branch[0].child;
  } else {
    if (chunkCount_ == 0 || usedInNewest_ == chunkNodes_) {
      const uint64_t arrayBytes = sizeof(Node*) * static_cast<uint64_t>(chunkCount_ + 1);
      void* grown = MemoryManager::ReAlloc(chunks_, arrayBytes, __FILE__, __LINE__);
      void* chunk = MemoryManager::Alloc(sizeof(Node) * static_cast<uint64_t>(chunkNodes_), __FILE__,
                                         __LINE__, true);
      if (grown == nullptr || chunk == nullptr) std::abort();  // no node, no tree: nothing to fall back on
      chunks_ = static_cast<Node**>(grown);
      chunks_[chunkCount_++] = static_cast<Node*>(chunk);
      usedInNewest_ = 0;
    }
    node = &chunks_[chunkCount_ - 1][usedInNewest_++];
  }
  node->count = 0;
  node->level = -1;
  node->parent = nullptr;
  ++nodesInUse_;
  return node;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
void RTree<D, E, R, MAXN, MINN>::FreeNode(Node* node) {
  node->branch[0].child = freeList_;
  freeList_ = node;
  --nodesInUse_;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
RTreeRect RTree<D, E, R, MAXN, MINN>::NodeCover(const Node* node) {
  if (node->count == 0) return {};
  RTreeRect cover = node->branch[0].rect;
  for (int32_t i = 1; i < node->count; ++i) cover = RTreeRect_Combine(cover, node->branch[i].rect);
  return cover;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
RTreeRect RTree<D, E, R, MAXN, MINN>::Cover() const {
  return NodeCover(root_);
}

// Puts the branch in the node's next slot and links what it holds back to the node.
template <typename D, typename E, typename R, int MAXN, int MINN>
void RTree<D, E, R, MAXN, MINN>::Place(Node* node, const Branch& branch) {
  node->branch[node->count++] = branch;
  if (!node->IsLeaf()) {
    branch.child->parent = node;
  } else if (leafNote_ != nullptr) {
    leafNote_(branch.data, node);
  }
}

// Appends the branch, or splits a full node with it; true (and '*newNode') on a split.
template <typename D, typename E, typename R, int MAXN, int MINN>
bool RTree<D, E, R, MAXN, MINN>::AddBranch(const Branch& branch, Node* node, Node** newNode) {
  if (node->count < MAXN) {
    Place(node, branch);
    return false;
  }
  SplitNode(node, branch, newNode);
  return true;
}

// The branch that grows least to take 'rect'; the smaller one on equal growth, else the first.
template <typename D, typename E, typename R, int MAXN, int MINN>
int32_t RTree<D, E, R, MAXN, MINN>::PickBranch(const RTreeRect& rect, const Node* node) {
  int32_t best = 0;
  float bestGrowth = 0.0f;
  float bestArea = 0.0f;
  for (int32_t i = 0; i < node->count; ++i) {
    const RTreeRect& r = node->branch[i].rect;
    const float area = RTreeRect_Area(r);
    const float growth = RTreeRect_Area(RTreeRect_Combine(rect, r)) - area;
    if (i == 0 || growth < bestGrowth || (growth == bestGrowth && area < bestArea)) {
      best = i;
      bestGrowth = growth;
      bestArea = area;
    }
  }
  return best;
}

// Descends to 'level' and adds the branch there; true (and '*newNode') when 'node' split.
template <typename D, typename E, typename R, int MAXN, int MINN>
bool RTree<D, E, R, MAXN, MINN>::InsertRect(const Branch& branch, Node* node, Node** newNode, int32_t level) {
  assert(node->level >= level);
  if (node->level == level) return AddBranch(branch, node, newNode);
  const int32_t i = PickBranch(branch.rect, node);
  Node* other = nullptr;
  if (!InsertRect(branch, node->branch[i].child, &other, level)) {
    node->branch[i].rect = RTreeRect_Combine(branch.rect, node->branch[i].rect);
    return false;
  }
  node->branch[i].rect = NodeCover(node->branch[i].child);
  Branch added;
  added.rect = NodeCover(other);
  added.child = other;
  return AddBranch(added, node, newNode);
}

// A split root gets a new root one level up over the two halves.
template <typename D, typename E, typename R, int MAXN, int MINN>
void RTree<D, E, R, MAXN, MINN>::InsertAtLevel(const Branch& branch, int32_t level) {
  Node* other = nullptr;
  if (!InsertRect(branch, root_, &other, level)) return;
  Node* top = AllocNode();
  top->level = root_->level + 1;
  Branch half;
  half.rect = NodeCover(root_);
  half.child = root_;
  AddBranch(half, top, nullptr);
  half.rect = NodeCover(other);
  half.child = other;
  AddBranch(half, top, nullptr);
  root_ = top;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
void RTree<D, E, R, MAXN, MINN>::Insert(const RTreeRect& rect, const D& data) {
  Branch branch;
  branch.rect = rect;
  branch.data = data;
  InsertAtLevel(branch, 0);
}

template <typename D, typename E, typename R, int MAXN, int MINN>
void RTree<D, E, R, MAXN, MINN>::Insert(const E min[2], const E max[2], const D& data) {
  Insert(RTreeRect{min[0], min[1], max[0], max[1]}, data);
}

// Quadratic split of a full node and one more branch into 'node' and a new node of its level:
// the pair that wastes most area seeds the two groups, then the branch with the strongest
// preference joins its group, until one group is so full that the rest must go to the other.
template <typename D, typename E, typename R, int MAXN, int MINN>
void RTree<D, E, R, MAXN, MINN>::SplitNode(Node* node, const Branch& branch, Node** newNode) {
  constexpr int32_t kTotal = MAXN + 1;
  RTreePartition p;
  for (int32_t i = 0; i < MAXN; ++i) p.branches[i] = node->branch[i];
  p.branches[MAXN] = branch;
  RTreeRect all = p.branches[0].rect;
  for (int32_t i = 1; i < kTotal; ++i) all = RTreeRect_Combine(all, p.branches[i].rect);
  node->count = 0;

  float areas[kTotal];
  for (int32_t i = 0; i < kTotal; ++i) {
    areas[i] = RTreeRect_Area(p.branches[i].rect);
    p.group[i] = -1;
  }
  p.count[0] = p.count[1] = 0;
  p.area[0] = p.area[1] = 0.0f;
  auto classify = [&p](int32_t i, int32_t g) {
    p.group[i] = g;
    p.cover[g] = p.count[g] == 0 ? p.branches[i].rect : RTreeRect_Combine(p.branches[i].rect, p.cover[g]);
    ++p.count[g];
    p.area[g] = RTreeRect_Area(p.cover[g]);
  };

  float worst = -RTreeRect_Area(all) - 1.0f;
  int32_t seed0 = 0;
  int32_t seed1 = 1;
  bool first = true;
  for (int32_t i = 0; i < kTotal - 1; ++i) {
    for (int32_t j = i + 1; j < kTotal; ++j) {
      const float waste = RTreeRect_Area(RTreeRect_Combine(p.branches[i].rect, p.branches[j].rect)) -
                          areas[i] - areas[j];
      if (first || waste > worst) {
        worst = waste;
        seed0 = i;
        seed1 = j;
        first = false;
      }
    }
  }
  classify(seed0, 0);
  classify(seed1, 1);

  while (p.count[0] + p.count[1] < kTotal && p.count[0] < kTotal - MINN && p.count[1] < kTotal - MINN) {
    float best = -1.0f;
    int32_t chosen = -1;
    int32_t chosenGroup = 0;
    for (int32_t i = 0; i < kTotal; ++i) {
      if (p.group[i] != -1) continue;
      const RTreeRect& r = p.branches[i].rect;
      const float growth0 = RTreeRect_Area(RTreeRect_Combine(r, p.cover[0])) - p.area[0];
      const float growth1 = RTreeRect_Area(RTreeRect_Combine(r, p.cover[1])) - p.area[1];
      const float diff = growth1 - growth0;
      const int32_t group = diff >= 0.0f ? 0 : 1;
      const float strength = diff >= 0.0f ? diff : -diff;
      if (strength > best || (strength == best && p.count[group] < p.count[chosenGroup])) {
        best = strength;
        chosen = i;
        chosenGroup = group;
      }
    }
    classify(chosen, chosenGroup);
  }
  if (p.count[0] + p.count[1] < kTotal) {
    const int32_t rest = p.count[0] < kTotal - MINN ? 0 : 1;
    for (int32_t i = 0; i < kTotal; ++i) {
      if (p.group[i] == -1) classify(i, rest);
    }
  }

  Node* other = AllocNode();
  other->level = node->level;
  for (int32_t i = 0; i < kTotal; ++i) {
    Place(p.group[i] == 0 ? node : other, p.branches[i]);
  }
  *newNode = other;
}

// Finds the entry below 'node'; on the way back up, each child left with too few branches is
// cut out and queued at 'reinsert' (the newest first), the others get their cover again.
template <typename D, typename E, typename R, int MAXN, int MINN>
bool RTree<D, E, R, MAXN, MINN>::RemoveRect(const RTreeRect& rect, const D& data, Node* node, Node** reinsert) {
  auto disconnect = [node](int32_t i) { node->branch[i] = node->branch[--node->count]; };
  if (node->IsLeaf()) {
    for (int32_t i = 0; i < node->count; ++i) {
      if (node->branch[i].data == data) {
        disconnect(i);
        return true;
      }
    }
    return false;
  }
  for (int32_t i = 0; i < node->count; ++i) {
    if (!RTreeRect_Overlap(rect, node->branch[i].rect)) continue;
    Node* child = node->branch[i].child;
    if (!RemoveRect(rect, data, child, reinsert)) continue;
    if (child->count >= MINN) {
      node->branch[i].rect = NodeCover(child);
    } else {
      child->branch[MAXN - 1].child = *reinsert;  // a free slot (count < MINN < MAXN) links the queue
      *reinsert = child;
      disconnect(i);
    }
    return true;
  }
  return false;
}

// Inserts the branches of the queued nodes again at their levels (the newest first), then
// replaces a root left with one child by that child.
template <typename D, typename E, typename R, int MAXN, int MINN>
void RTree<D, E, R, MAXN, MINN>::Condense(Node* reinsert) {
  while (reinsert != nullptr) {
    Node* node = reinsert;
    reinsert = node->branch[MAXN - 1].child;
    for (int32_t i = 0; i < node->count; ++i) InsertAtLevel(node->branch[i], node->level);
    FreeNode(node);
  }
  if (root_->count == 1 && !root_->IsLeaf()) {
    Node* child = root_->branch[0].child;
    FreeNode(root_);
    root_ = child;
    root_->parent = nullptr;
  }
}

template <typename D, typename E, typename R, int MAXN, int MINN>
bool RTree<D, E, R, MAXN, MINN>::Remove(const RTreeRect& rect, const D& data) {
  Node* reinsert = nullptr;
  if (!RemoveRect(rect, data, root_, &reinsert)) return true;
  Condense(reinsert);
  return false;
}

// The unwinding of RemoveRect, from the leaf up its parent links.
template <typename D, typename E, typename R, int MAXN, int MINN>
bool RTree<D, E, R, MAXN, MINN>::RemoveFromLeaf(const Node* leaf, const RTreeRect& rect, const D& data) {
  Node* node = const_cast<Node*>(leaf);
  int32_t slot = -1;
  if (node != nullptr && node->IsLeaf()) {
    for (int32_t i = 0; i < node->count; ++i) {
      if (node->branch[i].data == data) {
        slot = i;
        break;
      }
    }
  }
  if (slot < 0) return Remove(rect, data);
  node->branch[slot] = node->branch[--node->count];
  Node* reinsert = nullptr;
  for (Node* child = node; child->parent != nullptr; child = child->parent) {
    Node* parent = child->parent;
    int32_t i = 0;
    while (parent->branch[i].child != child) ++i;
    if (child->count >= MINN) {
      parent->branch[i].rect = NodeCover(child);
    } else {
      child->branch[MAXN - 1].child = reinsert;
      reinsert = child;
      parent->branch[i] = parent->branch[--parent->count];
    }
  }
  Condense(reinsert);
  return false;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
bool RTree<D, E, R, MAXN, MINN>::RemoveAnywhere(const D& data) {
  return Remove(Cover(), data);
}

template <typename D, typename E, typename R, int MAXN, int MINN>
template <typename Callback>
int32_t RTree<D, E, R, MAXN, MINN>::Search(const RTreeRect& rect, Callback&& callback) const {
  int32_t hits = 0;
  // Depth first, in branch order; false from the callback unwinds at once.
  auto visit = [&](auto&& self, const Node* node) -> bool {
    if (node->IsLeaf()) {
      for (int32_t i = 0; i < node->count; ++i) {
        if (!RTreeRect_Overlap(rect, node->branch[i].rect)) continue;
        ++hits;
        if (!callback(node->branch[i].data)) return false;
      }
      return true;
    }
    for (int32_t i = 0; i < node->count; ++i) {
      if (RTreeRect_Overlap(rect, node->branch[i].rect) && !self(self, node->branch[i].child)) return false;
    }
    return true;
  };
  visit(visit, root_);
  return hits;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
template <typename Callback>
int32_t RTree<D, E, R, MAXN, MINN>::SearchLine(float x1, float y1, float x2, float y2, Callback&& callback) const {
  if (x2 < x1) {
    std::swap(x1, x2);
    std::swap(y1, y2);
  }
  int32_t hits = 0;
  auto visit = [&](auto&& self, const Node* node) -> bool {
    for (int32_t i = 0; i < node->count; ++i) {
      const Branch& b = node->branch[i];
      if (!RTree_LineHitsRect(x1, y1, x2, y2, b.rect)) continue;
      if (!node->IsLeaf()) {
        if (!self(self, b.child)) return false;
        continue;
      }
      ++hits;
      if (!callback(b.data, b.rect)) return false;
    }
    return true;
  };
  visit(visit, root_);
  return hits;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
int32_t RTree<D, E, R, MAXN, MINN>::ValidateNode(const Node* node, bool isRoot) const {
  if (node->count < 0 || node->count > MAXN || node->level < 0) return -1;
  if (!isRoot && node->count < MINN) return -1;
  if (node->IsLeaf()) return node->count;
  if (isRoot && node->count < 2) return -1;
  int32_t entries = 0;
  for (int32_t i = 0; i < node->count; ++i) {
    const Node* child = node->branch[i].child;
    if (child == nullptr || child->level != node->level - 1 || child->parent != node) return -1;
    const RTreeRect cover = NodeCover(child);
    const RTreeRect& r = node->branch[i].rect;
    if (r.minX != cover.minX || r.minY != cover.minY || r.maxX != cover.maxX || r.maxY != cover.maxY) return -1;
    const int32_t below = ValidateNode(child, false);
    if (below < 0) return -1;
    entries += below;
  }
  return entries;
}

template <typename D, typename E, typename R, int MAXN, int MINN>
int32_t RTree<D, E, R, MAXN, MINN>::Validate() const {
  if (root_->parent != nullptr) return -1;
  return ValidateNode(root_, true);
}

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
