// The moved list of the collision upkeep: a vector in mark order whose members carry a mark of
// their own (CInstance::onMovedList), so that marking a moving instance every step is one field
// test and an instance appears at most once.
#include "instance/collision_upkeep.h"

#include <algorithm>
#include <vector>

#include "instance/instance_list.h"
#include "instance/instance_state.h"

bool Collision_KeepAllInTree = false;

namespace {

std::vector<CInstance*>& Moved() {
  static std::vector<CInstance*> moved;
  return moved;
}

}  // namespace

void Collision_MarkInstanceMoved(CInstance* instance) {
  if (instance == nullptr || instance->onMovedList) return;
  instance->onMovedList = true;
  Moved().push_back(instance);
}

void Collision_RemoveInstance(CInstance* instance) {
  if (instance->onMovedList) {
    instance->onMovedList = false;
    auto& moved = Moved();
    moved.erase(std::remove(moved.begin(), moved.end(), instance), moved.end());
  }
  instance->instanceFlags &= ~kInstanceFlagInTree;
}

int32_t Collision_MovedCount() { return static_cast<int32_t>(Moved().size()); }

CInstance* Collision_MovedAt(int32_t i) {
  const auto& moved = Moved();
  return i >= 0 && static_cast<size_t>(i) < moved.size() ? moved[static_cast<size_t>(i)] : nullptr;
}

void Collision_ResetTree() {
  for (CInstance* instance : Moved()) instance->onMovedList = false;
  Moved().clear();
}

void Collision_InsertInstance(CInstance* instance) { Collision_MarkInstanceMoved(instance); }

void Collision_DeleteTree() { Collision_ResetTree(); }

void Collision_RebuildTree(const ActiveInstanceList* active, bool clearObjectMarks) {
  if (active == nullptr) return;
  for (CInstance* i = active->tail; i != nullptr; i = i->listPrev) Collision_MarkInstanceMoved(i);
}
