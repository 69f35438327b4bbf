// The moved list of the collision upkeep: a vector in mark order, whose end is the list's head,
// with members that know their slot (CInstance::movedSlot), so that an instance appears at most
// once. An instance taken off, or marked again (which moves it to the head), leaves its slot
// empty, so either costs the same however long the list is; the slots are closed up, in order,
// when the list is read or when they make up half of it.
#include "instance/collision_upkeep.h"

#include <vector>

#include "instance/instance_list.h"
#include "instance/instance_state.h"

bool Collision_KeepAllInTree = false;

namespace {

struct MovedList {
  std::vector<CInstance*> slots;  // null where an instance was taken off
  size_t empty = 0;
};

MovedList& Moved() {
  static MovedList moved;
  return moved;
}

// Closes up the empty slots, keeping the order of the rest.
void Compact(MovedList& moved) {
  if (moved.empty == 0) return;
  size_t kept = 0;
  for (CInstance* instance : moved.slots) {
    if (instance == nullptr) continue;
    instance->movedSlot = static_cast<int32_t>(kept);
    moved.slots[kept++] = instance;
  }
  moved.slots.resize(kept);
  moved.empty = 0;
}

// Empties the instance's slot (it must be listed) and forgets it.
void Unlist(MovedList& moved, CInstance* instance) {
  const auto slot = static_cast<size_t>(instance->movedSlot);
  if (slot < moved.slots.size() && moved.slots[slot] == instance) {
    moved.slots[slot] = nullptr;
    ++moved.empty;
    if (moved.empty > 64 && moved.empty * 2 > moved.slots.size()) Compact(moved);
  }
  instance->movedSlot = -1;
}

}  // namespace

void Collision_ListMovedInstance(CInstance* instance) {
  MovedList& moved = Moved();
  if (instance->OnMovedList()) {
    if (static_cast<size_t>(instance->movedSlot) + 1 == moved.slots.size()) return;  // at the head
    Unlist(moved, instance);
  }
  instance->movedSlot = static_cast<int32_t>(moved.slots.size());
  moved.slots.push_back(instance);
}

void Collision_RemoveInstance(CInstance* instance) {
  if (instance->OnMovedList()) Unlist(Moved(), instance);
  instance->instanceFlags &= ~kInstanceFlagInTree;
}

int32_t Collision_MovedCount() {
  MovedList& moved = Moved();
  Compact(moved);
  return static_cast<int32_t>(moved.slots.size());
}

CInstance* Collision_MovedAt(int32_t i) {
  MovedList& moved = Moved();
  Compact(moved);
  const size_t n = moved.slots.size();
  return i >= 0 && static_cast<size_t>(i) < n ? moved.slots[n - 1 - static_cast<size_t>(i)] : nullptr;
}

void Collision_ResetTree() {
  MovedList& moved = Moved();
  for (CInstance* instance : moved.slots) {
    if (instance != nullptr) instance->movedSlot = -1;
  }
  moved.slots.clear();
  moved.empty = 0;
}

void Collision_InsertInstance(CInstance* instance) { Collision_MarkInstanceMoved(instance); }

void Collision_DeleteTree() { Collision_ResetTree(); }

void Collision_RebuildTree(const ActiveInstanceList* active, bool clearObjectMarks) {
  if (active == nullptr) return;
  for (CInstance* i = active->tail; i != nullptr; i = i->listPrev) {
    i->instanceFlags = (i->instanceFlags & ~kInstanceFlagInTree) | kInstanceFlagBBoxDirty;
    Collision_MarkInstanceMoved(i);
  }
}
