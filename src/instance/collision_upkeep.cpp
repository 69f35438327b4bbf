// The moved list of the collision upkeep: a vector in mark order and a set of its members, so
// that marking is one hash step and an instance appears at most once.
#include "instance/collision_upkeep.h"

#include <algorithm>
#include <unordered_set>
#include <vector>

#include "instance/instance_list.h"
#include "instance/instance_state.h"

namespace {

std::vector<CInstance*>& Moved() {
  static std::vector<CInstance*> moved;
  return moved;
}

std::unordered_set<const CInstance*>& Members() {
  static std::unordered_set<const CInstance*> members;
  return members;
}

}  // namespace

void Collision_MarkInstanceMoved(CInstance* instance) {
  if (instance == nullptr) return;
  if (Members().insert(instance).second) Moved().push_back(instance);
}

void Collision_RemoveInstance(CInstance* instance) {
  if (Members().erase(instance) != 0) {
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
  Moved().clear();
  Members().clear();
}

void Collision_InsertInstance(CInstance* instance) { Collision_MarkInstanceMoved(instance); }

void Collision_DeleteTree() { Collision_ResetTree(); }

void Collision_RebuildTree(const ActiveInstanceList* active, bool clearObjectMarks) {
  if (active == nullptr) return;
  for (CInstance* i = active->tail; i != nullptr; i = i->listPrev) Collision_MarkInstanceMoved(i);
}
