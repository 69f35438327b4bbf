// The room instance lists. Links live in the instances; the owner pointer says which list holds
// an instance, so membership tests and unlinking need no walk.
#include "instance/instance_list.h"

#include "instance/instance_state.h"
#include "value/instance.h"

namespace {

// This is a copy of the published struct, but its pointers still lead to the room's own lists. A
// new set must therefore be published before those lists go away.
CurrentRoomLists g_current;

}  // namespace

bool ActiveList_Contains(const ActiveInstanceList* list, const CInstance* instance) {
  return list != nullptr && instance != nullptr && instance->ownerList == list;
}

void ActiveList_Append(ActiveInstanceList* list, CInstance* instance) {
  if (list == nullptr || instance == nullptr) return;
  // Unlinking first also covers an instance already in this list: it moves to the tail, the count
  // ends up unchanged and 'changes' rises by two.
  ActiveList_UnlinkFromOwner(instance);
  instance->listPrev = list->tail;
  instance->listNext = nullptr;
  if (list->tail != nullptr) {
    list->tail->listNext = instance;
  } else {
    list->head = instance;
  }
  list->tail = instance;
  instance->ownerList = list;
  ++list->count;
  ++list->changes;
}

void ActiveList_Unlink(ActiveInstanceList* list, CInstance* instance) {
  // A null link below is taken to mean the end of this list, so an instance held by another list
  // would overwrite this head or tail.
  if (!ActiveList_Contains(list, instance)) return;
  if (instance->listPrev != nullptr) {
    instance->listPrev->listNext = instance->listNext;
  } else {
    list->head = instance->listNext;
  }
  if (instance->listNext != nullptr) {
    instance->listNext->listPrev = instance->listPrev;
  } else {
    list->tail = instance->listPrev;
  }
  instance->listPrev = instance->listNext = nullptr;
  instance->ownerList = nullptr;
  --list->count;
  ++list->changes;
}

void ActiveList_UnlinkFromOwner(CInstance* instance) {
  if (instance != nullptr && instance->ownerList != nullptr) {
    ActiveList_Unlink(instance->ownerList, instance);
  }
}

void ActiveList_ResortByDepth(ActiveInstanceList* list, CInstance* instance) {
  if (list == nullptr || instance == nullptr) return;
  ActiveList_UnlinkFromOwner(instance);
  // The head is read after the unlink, since the instance may have been the head itself.
  // Neighbours are compared by sortedDepth, the key they were placed by, because their depth may
  // have changed since. With sorted depths 300, 100, 0 and a depth of 100, the walk stops at the
  // 100 and the instance goes between 300 and 100.
  CInstance* before = list->head;
  while (before != nullptr && before->sortedDepth > instance->depth) before = before->listNext;
  if (before == nullptr) {
    // Reached for an empty list or when every sorted depth is greater. The instance has no owner
    // by now, so Append only links it.
    ActiveList_Append(list, instance);
  } else {
    instance->listPrev = before->listPrev;
    instance->listNext = before;
    if (before->listPrev != nullptr) {
      before->listPrev->listNext = instance;
    } else {
      list->head = instance;
    }
    before->listPrev = instance;
    instance->ownerList = list;
    ++list->count;
    ++list->changes;
  }
  instance->sortedDepth = instance->depth;
}

const CurrentRoomLists& ActiveList_CurrentLists() { return g_current; }
void ActiveList_SetCurrentLists(const CurrentRoomLists& lists) { g_current = lists; }
