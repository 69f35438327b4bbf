// Least instance bookkeeping and target iteration (see the header). The lists are plain vectors
// in add order; the id map is a hash map. Both are replaced when the instance subsystem exists.
#include "vm/instance_iterator.h"

#include <algorithm>
#include <string>
#include <unordered_map>
#include <vector>

#include "value/builtin_variables.h"
#include "value/instance.h"

namespace {

struct ObjectTypeRecord {
  std::string name;
  int32_t parent = -1;
};

// Holds raw pointers and deletes none of the instances, so each must be taken out with
// InstanceRegistry_Remove before its memory goes away.
struct Registry {
  bool roomCurrent = false;
  std::vector<CInstance*> active;
  std::vector<CInstance*> pendingChange;
  std::vector<CInstance*> pendingActivation;
  std::unordered_map<int32_t, CInstance*> byId;
  // A missing entry reads as 0, so only instances that were given flags take up room here.
  std::unordered_map<const CInstance*, uint32_t> flags;
  std::unordered_map<int32_t, ObjectTypeRecord> types;
};

// The registry is built on the first call, so it is ready even for code that runs during static
// initialisation.
Registry& R() {
  static Registry registry;
  return registry;
}

void Erase(std::vector<CInstance*>& list, CInstance* instance) {
  list.erase(std::remove(list.begin(), list.end(), instance), list.end());
}

bool Skipped(const CInstance* instance) {
  return (Instance_GetFlags(instance) & kInstanceFlagsSkipped) != 0;
}

}  // namespace

void InstanceRegistry_SetRoomCurrent(bool current) { R().roomCurrent = current; }
bool InstanceRegistry_RoomCurrent() { return R().roomCurrent; }

void InstanceRegistry_Add(CInstance* instance) {
  if (instance == nullptr) return;
  R().active.push_back(instance);
  R().byId[instance->id] = instance;
}

// The instance must not be null and must still carry the id it was added under, because that id is
// the key looked up here.
void InstanceRegistry_Remove(CInstance* instance) {
  Registry& r = R();
  Erase(r.active, instance);
  Erase(r.pendingChange, instance);
  Erase(r.pendingActivation, instance);
  auto it = r.byId.find(instance->id);
  // A later add with the same id takes over the map entry. If A and then B are added as 100005,
  // removing A must leave the entry, which now names B.
  if (it != r.byId.end() && it->second == instance) r.byId.erase(it);
  // The flags are keyed by address, so a leftover entry would pass to a new instance allocated at
  // the same place.
  r.flags.erase(instance);
}

// This also resets the room-current mark and frees the type names, so pointers from
// ObjectType_Name end here.
void InstanceRegistry_Clear() { R() = Registry{}; }

void InstanceRegistry_AddPendingChange(CInstance* instance) { R().pendingChange.push_back(instance); }
void InstanceRegistry_AddPendingActivation(CInstance* instance) {
  R().pendingActivation.push_back(instance);
}

bool InstanceRegistry_PendingHolds(int32_t objectIndex) {
  for (const auto* list : {&R().pendingChange, &R().pendingActivation}) {
    for (const CInstance* instance : *list) {
      if (ObjectType_IsA(instance->objectIndex, objectIndex)) return true;
    }
  }
  return false;
}

int32_t InstanceRegistry_Count() { return static_cast<int32_t>(R().active.size()); }

CInstance* InstanceRegistry_At(int32_t i) {
  const auto& active = R().active;
  return (i >= 0 && static_cast<size_t>(i) < active.size()) ? active[static_cast<size_t>(i)]
                                                             : nullptr;
}

void Instance_SetFlags(CInstance* instance, uint32_t flags) { R().flags[instance] = flags; }

uint32_t Instance_GetFlags(const CInstance* instance) {
  const auto& flags = R().flags;
  auto it = flags.find(instance);
  return it != flags.end() ? it->second : 0;
}

CInstance* Instance_FindById(int32_t id) {
  const auto& byId = R().byId;
  auto it = byId.find(id);
  return it != byId.end() ? it->second : nullptr;
}

void ObjectType_Set(int32_t objectIndex, const char* name, int32_t parentIndex) {
  // A null name is stored as an empty string, which keeps a null result of ObjectType_Name for
  // indexes with no record.
  R().types[objectIndex] = ObjectTypeRecord{name != nullptr ? name : "", parentIndex};
}

const char* ObjectType_Name(int32_t objectIndex) {
  const auto& types = R().types;
  auto it = types.find(objectIndex);
  // The pointer lasts until this same type is set again or the registry is cleared.
  return it != types.end() ? it->second.name.c_str() : nullptr;
}

bool ObjectType_IsA(int32_t objectIndex, int32_t ancestor) {
  const auto& types = R().types;
  // The walk is bounded by the number of types, so a parent cycle in bad data cannot hang it.
  for (size_t steps = 0; objectIndex >= 0 && steps <= types.size(); ++steps) {
    // The comparison comes before the lookup, so an index with no record still counts as itself.
    // With parents 5 -> 3 -> 1, asking whether 5 is a 1 compares 5, 3 and 1; a parent of -1 ends
    // the walk.
    if (objectIndex == ancestor) return true;
    auto it = types.find(objectIndex);
    if (it == types.end()) return false;
    objectIndex = it->second.parent;
  }
  return false;
}

// ---- Iteration ----

CInstanceIterator::CInstanceIterator(int32_t target, CInstance* self, CInstance* other)
    : target_(target) {
  // Self, other and the global object are taken as given, with no flag test. A target that fits no
  // branch, such as -4, leaves the phase at kDone, so Next returns null at once.
  if (target == kTargetSelf || target == kTargetOther) {
    single_ = target == kTargetSelf ? self : other;
    phase_ = Phase::kSingle;
  } else if (target == kTargetGlobal) {
    single_ = g_pGlobalObject;
    phase_ = Phase::kSingle;
  } else if (target >= kFirstInstanceId) {
    CInstance* instance = Instance_FindById(target);
    // The mask here lacks the deactivated bit: flags of 0x2 give 0 against 0x100001, so the id
    // still finds the instance, while Skipped tests 0x100003 and passes over it.
    if (instance != nullptr && (Instance_GetFlags(instance) & kInstanceFlagsSkippedById) == 0) {
      single_ = instance;
    }
    phase_ = Phase::kSingle;
  } else if (target == kTargetAll || target >= 0) {
    phase_ = Phase::kActive;
  }
}

bool CInstanceIterator::Matches(const CInstance* instance) const {
  if (Skipped(instance)) return false;
  // kTargetAll needs its own test, since ObjectType_IsA never matches a negative ancestor.
  return target_ == kTargetAll || ObjectType_IsA(instance->objectIndex, target_);
}

QBObjectBase* CInstanceIterator::Next() {
  Registry& r = R();
  for (;;) {
    switch (phase_) {
      case Phase::kSingle: {
        // The phase moves on before the return, so the next call ends the walk instead of giving
        // the same object again.
        phase_ = Phase::kDone;
        if (single_ != nullptr) return single_;
        break;
      }
      case Phase::kActive:
      case Phase::kPendingChange:
      case Phase::kPendingActivation: {
        const auto& list = phase_ == Phase::kActive          ? r.active
                           : phase_ == Phase::kPendingChange ? r.pendingChange
                                                             : r.pendingActivation;
        // The list is reached by index and its size read afresh, so instances appended between
        // calls are safe for the walk and are met by it too.
        while (static_cast<size_t>(cursor_) < list.size()) {
          CInstance* instance = list[static_cast<size_t>(cursor_++)];
          if (Matches(instance)) return instance;
        }
        // The phase changes only on the call after a list's last match, so FromPendingList still
        // answers for the object just returned. The cursor restarts for the next list; kTargetAll
        // stops after the active one.
        cursor_ = 0;
        if (phase_ == Phase::kActive && target_ != kTargetAll) {
          phase_ = Phase::kPendingChange;
        } else if (phase_ == Phase::kPendingChange) {
          phase_ = Phase::kPendingActivation;
        } else {
          phase_ = Phase::kDone;
        }
        break;
      }
      case Phase::kDone:
        return nullptr;
    }
  }
}

QBObjectBase* FindFirstObjectOfTarget(int32_t target, CInstance* self, CInstance* other) {
  CInstanceIterator it(target, self, other);
  // A pending instance is returned only when no active one matches.
  return it.Next();
}
