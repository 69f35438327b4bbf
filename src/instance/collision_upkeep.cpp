// The collision tree's upkeep: the tree, its eligibility rule, the moved and collision-check
// lists, refresh and rebuild, and the choice between searching the tree and walking instances.
// Both lists are vectors in mark order whose end is the list's head, with members that know
// their slot (CInstance::movedSlot, checkSlot), so that an instance appears at most once. An
// instance taken off, or listed again (which moves it to the head), leaves its slot empty, so
// either costs the same however long the list is; the slots are closed up, in order, when the
// list is read or when they make up half of it.
// Each tree gets a new generation number. An instance's entry is the one its treeGeneration,
// treeBox and treeLeaf name: an entry is removed from its leaf at once, and destroying a tree
// forgets every entry without visiting the instances. Flag 0x8000 is kept in step with it for
// the game to read, but is never trusted to find the entry: code that copies or clears flags
// wholesale cannot leave an entry behind for a freed instance.
#include "instance/collision_upkeep.h"

#include <memory>

#include "instance/collision_upkeep_internal.h"
#include "instance/instance_list.h"
#include "instance/instance_sprite.h"
#include "instance/instance_state.h"

bool Collision_KeepAllInTree = false;
uint32_t Collision_ExclusionMask = kCollisionInitialExclusionMask;
bool Collision_RollbackGame = false;

namespace {

constexpr int32_t kTreeChunkNodes = 1024;

struct SlotList {
  explicit SlotList(int32_t CInstance::*member) : slot(member) {}
  int32_t CInstance::*slot;
  std::vector<CInstance*> slots;  // null where an instance was taken off
  size_t empty = 0;
};

struct MovedList : SlotList {
  MovedList() : SlotList(&CInstance::movedSlot) {}
};
struct CheckList : SlotList {
  CheckList() : SlotList(&CInstance::checkSlot) {}
};

SlotList& Moved() { return Collision_Lasting<MovedList>(); }
SlotList& Check() { return Collision_Lasting<CheckList>(); }

struct TreeState {
  std::unique_ptr<CollisionTree> tree;
  uint32_t generation = 0;  // of 'tree'; instances of older trees have no entry
};

TreeState& Tree() { return Collision_Lasting<TreeState>(); }

// Closes up the empty slots, keeping the order of the rest.
void Compact(SlotList& list) {
  if (list.empty == 0) return;
  size_t kept = 0;
  for (CInstance* instance : list.slots) {
    if (instance == nullptr) continue;
    instance->*list.slot = static_cast<int32_t>(kept);
    list.slots[kept++] = instance;
  }
  list.slots.resize(kept);
  list.empty = 0;
}

bool Listed(const SlotList& list, const CInstance* instance) { return instance->*list.slot >= 0; }

// Empties the instance's slot and forgets it.
void Unlist(SlotList& list, CInstance* instance) {
  const auto slot = static_cast<size_t>(instance->*list.slot);
  if (slot < list.slots.size() && list.slots[slot] == instance) {
    list.slots[slot] = nullptr;
    ++list.empty;
    if (list.empty > 64 && list.empty * 2 > list.slots.size()) Compact(list);
  }
  instance->*list.slot = -1;
}

// Puts the instance at the head, taking it off first when it is listed elsewhere.
void PushHead(SlotList& list, CInstance* instance) {
  if (Listed(list, instance)) {
    if (static_cast<size_t>(instance->*list.slot) + 1 == list.slots.size()) return;  // at the head
    Unlist(list, instance);
  }
  instance->*list.slot = static_cast<int32_t>(list.slots.size());
  list.slots.push_back(instance);
}

void Clear(SlotList& list) {
  for (CInstance* instance : list.slots) {
    if (instance != nullptr) instance->*list.slot = -1;
  }
  list.slots.clear();
  list.empty = 0;
}

int32_t Count(SlotList& list) {
  Compact(list);
  return static_cast<int32_t>(list.slots.size());
}

CInstance* At(SlotList& list, int32_t i) {
  Compact(list);
  const size_t n = list.slots.size();
  return i >= 0 && static_cast<size_t>(i) < n ? list.slots[n - 1 - static_cast<size_t>(i)] : nullptr;
}

void NoteLeaf(CInstance* const& instance, CollisionTree::Node* leaf) { instance->treeLeaf = leaf; }

CollisionTree* NewTree() {
  TreeState& state = Tree();
  state.tree = std::make_unique<CollisionTree>(kTreeChunkNodes, &NoteLeaf);
  if (++state.generation == 0) state.generation = 1;
  return state.tree.get();
}

CollisionTree* EnsureTree() {
  CollisionTree* tree = Tree().tree.get();
  return tree != nullptr ? tree : NewTree();
}

bool HasEntry(const CInstance* instance) {
  const TreeState& state = Tree();
  return state.tree != nullptr && instance->treeGeneration == state.generation;
}

RTreeRect StoredBox(const CInstance* instance) {
  return {instance->treeBox[0], instance->treeBox[1], instance->treeBox[2], instance->treeBox[3]};
}

// Takes the entry out from its leaf (the tree ends as a search from the root would leave it).
void RemoveEntry(CollisionTree* tree, CInstance* instance) {
  const auto* leaf = static_cast<const CollisionTree::Node*>(instance->treeLeaf);
  if (tree->RemoveFromLeaf(leaf, StoredBox(instance), instance)) tree->RemoveAnywhere(instance);
}

// Takes the instance's entry out, wherever the box has drifted since.
void TakeOut(CInstance* instance) {
  if (HasEntry(instance)) RemoveEntry(Tree().tree.get(), instance);
  instance->treeGeneration = 0;
  instance->instanceFlags &= ~kInstanceFlagInTree;
}

// The instance's current box enters the tree (its old entry, if any, leaves first).
void Enter(CInstance* instance) {
  CollisionTree* tree = EnsureTree();
  if (HasEntry(instance)) RemoveEntry(tree, instance);
  const RTreeRect box = Collision_InstanceRect(instance);
  tree->Insert(box, instance);
  instance->treeGeneration = Tree().generation;
  instance->treeBox[0] = box.minX;
  instance->treeBox[1] = box.minY;
  instance->treeBox[2] = box.maxX;
  instance->treeBox[3] = box.maxY;
  instance->instanceFlags |= kInstanceFlagInTree;
}

// The instance's box is up to date and a query may enter it.
void EnterForQuery(CInstance* instance) {
  if (CInstance_HasFlag(instance, kInstanceFlagBBoxDirty)) CInstance_ComputeBBox(instance);
  Enter(instance);
}

bool Excluded(const CInstance* instance) { return (instance->instanceFlags & Collision_ExclusionMask) != 0; }

}  // namespace

// ---- Internal ----

RTreeRect Collision_InstanceRect(const CInstance* instance) {
  return RTreeRect_Normalise(instance->bboxLeft, instance->bboxTop, instance->bboxRight, instance->bboxBottom);
}

bool Collision_HasTreeEntry(const CInstance* instance) { return HasEntry(instance); }

bool Collision_IsEligible(const CInstance* instance) {
  const CObjectType* type = instance->objectType;
  if (type == nullptr) return false;
  if (CInstance_IsGone(instance) && !HasEntry(instance)) return false;
  if (!Collision_InRoom(instance) && !HasEntry(instance)) return false;
  if ((type->flags & kObjectFlagConstructed) == 0) return false;
  if (!Collision_KeepAllInTree && (type->flags & (kObjectFlagCollision | kObjectFlagCollisionTree)) == 0 &&
      !CInstance_HasFlag(instance, kInstanceFlagSolid)) {
    return false;
  }
  return !(Collision_RollbackGame && CInstance_HasFlag(instance, kInstanceFlagManaged));
}

void Collision_ComputeBBoxAndUpdate(CInstance* instance) {
  const InstanceBox old{instance->bboxLeft, instance->bboxTop, instance->bboxRight, instance->bboxBottom};
  CInstance_ComputeBBox(instance);
  Collision_UpdateInstance(instance, old);
}

void Collision_ListForCheck(CInstance* instance) { PushHead(Check(), instance); }

void Collision_TakeCheckList(std::vector<CInstance*>* out) {
  SlotList& check = Check();
  out->clear();
  for (size_t k = check.slots.size(); k-- > 0;) {
    CInstance* instance = check.slots[k];
    if (instance == nullptr) continue;
    instance->checkSlot = -1;
    out->push_back(instance);
  }
  check.slots.clear();
  check.empty = 0;
}

// ---- Upkeep ----

CollisionTree* Collision_Tree() { return Tree().tree.get(); }

void Collision_ListMovedInstance(CInstance* instance) {
  PushHead(Moved(), instance);
  Collision_AddToCheckList(instance);
}

void Collision_AddToCheckList(CInstance* instance) {
  if (instance == nullptr || instance->objectType == nullptr) return;
  if ((instance->objectType->flags & kObjectFlagCollision) != 0) PushHead(Check(), instance);
}

// The entry is found by the box it was stored with, which is where 'oldBox' (or the root's
// cover) finds it: the same entry leaves, so the tree ends the same.
void Collision_UpdateInstance(CInstance* instance, const InstanceBox& /*oldBox*/) {
  if (instance == nullptr || !Collision_IsEligible(instance)) return;
  Enter(instance);
}

void Collision_InsertInstance(CInstance* instance) {
  if (instance == nullptr) return;
  EnsureTree();
  Collision_ComputeBBoxAndUpdate(instance);
  Collision_AddToCheckList(instance);
}

void Collision_RemoveInstance(CInstance* instance) {
  if (instance == nullptr) return;
  TakeOut(instance);
  if (Listed(Moved(), instance)) Unlist(Moved(), instance);
  if (Listed(Check(), instance)) Unlist(Check(), instance);
}

// Head first. The instances lie far apart in memory, so the walk asks for the fields it reads a
// few instances ahead. Nothing a refresh calls lists an instance again, so the walk reads the slots as
// they stand and empties the list at the end.
void Collision_UpdateMovedInstances() {
  SlotList& moved = Moved();
  for (size_t k = moved.slots.size(); k-- > 0;) {
    if (k >= kPrefetchAhead && moved.slots[k - kPrefetchAhead] != nullptr) Prefetch(moved.slots[k - kPrefetchAhead]);
    CInstance* instance = moved.slots[k];
    if (instance == nullptr) continue;
    instance->movedSlot = -1;
    if (!CInstance_IsGone(instance)) Collision_ComputeBBoxAndUpdate(instance);
  }
  moved.slots.clear();
  moved.empty = 0;
}

int32_t Collision_MovedCount() { return Count(Moved()); }
CInstance* Collision_MovedAt(int32_t i) { return At(Moved(), i); }
int32_t Collision_CheckCount() { return Count(Check()); }
CInstance* Collision_CheckAt(int32_t i) { return At(Check(), i); }

void Collision_ResetTree() {
  NewTree();
  Clear(Moved());
  Clear(Check());
}

void Collision_DeleteTree() { Tree().tree.reset(); }

void Collision_RebuildTree(const ActiveInstanceList* active, bool clearObjectMarks) {
  NewTree();
  if (active == nullptr) return;
  if (clearObjectMarks) {
    Object_ForEach([](CObjectType* type, void*) { type->flags &= ~kObjectFlagCollisionTree; }, nullptr);
  }
  for (CInstance* i = active->tail; i != nullptr; i = i->listPrev) {
    i->instanceFlags = (i->instanceFlags & ~kInstanceFlagInTree) | kInstanceFlagBBoxDirty;
    Collision_MarkInstanceMoved(i);
    if (!Excluded(i) && i->objectType != nullptr && (i->objectType->flags & kObjectFlagConstructed) != 0) {
      Collision_ComputeBBoxAndUpdate(i);
    }
  }
  const CurrentRoomLists& current = ActiveList_CurrentLists();
  if (current.active == active && current.deactivated != nullptr) {
    for (CInstance* i = current.deactivated->head; i != nullptr; i = i->listNext) {
      i->instanceFlags &= ~kInstanceFlagInTree;
    }
  }
}

void Collision_ExcludeFlaggedInstances() {
  Collision_ExclusionMask |= kInstanceFlagManaged;
  Collision_RebuildTree(ActiveList_Current(), true);
}

void Collision_IncludeFlaggedInstances() {
  Collision_ExclusionMask &= ~kInstanceFlagManaged;
  Collision_RebuildTree(ActiveList_Current(), true);
}

// ---- Queries ----

int32_t Collision_GetTreeForObject(int32_t target, CObjectType** object) {
  if (target > kMaxObjectIndex) return 2;
  if (target == -3) {
    if (Collision_KeepAllInTree) return 1;
    Collision_KeepAllInTree = true;
    EnsureTree();
    Object_ForEach(
        [](CObjectType* type, void*) {
          if ((type->flags & (kObjectFlagCollision | kObjectFlagCollisionTree)) != 0) return;
          type->flags |= kObjectFlagCollisionTree;
          for (CInstance* instance : type->ownInstances) {
            if (Excluded(instance)) continue;
            const int32_t sprite = instance->maskIndex >= 0 ? instance->maskIndex : instance->spriteIndex;
            InstanceSpriteInfo info;
            if (!Instance_LookUpSprite(sprite, &info)) continue;
            EnterForQuery(instance);
          }
        },
        nullptr);
    return 1;
  }
  CObjectType* type = Object_Get(target);
  if (object != nullptr) *object = type;
  if (type == nullptr || type->allInstances.Count() == 0) return -1;
  if (Collision_RollbackGame && (type->flags & kObjectFlagManaged) != 0) return 2;
  const CollisionTree* tree = Collision_Tree();
  if (tree != nullptr && static_cast<int32_t>(type->allInstances.Count()) < tree->Height()) return 2;
  if ((type->flags & (kObjectFlagCollision | kObjectFlagCollisionTree)) != 0 || Collision_KeepAllInTree) return 1;
  Object_MarkForCollisionTree(type);
  for (auto* node = type->allInstances.First(); node != nullptr; node = node->next) {
    CInstance* instance = node->item;
    if (instance != nullptr && !Excluded(instance)) EnterForQuery(instance);
  }
  return 1;
}
