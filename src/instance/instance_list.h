// A room's instance lists: instances doubly linked through the listPrev and listNext fields of
// the instance itself. The active list runs from the highest sorted depth at the head to the
// lowest at the tail; the deactivated list uses the same links in append order. An instance is in
// at most one list at a time and knows which (ownerList), so unlinking is one step and an
// instance released while still linked leaves no dangling entry behind. The room that is being
// played publishes its lists here when it becomes current, so that depth changes re-sort the
// right list and the world's walks and event passes reach the room's instances without knowing
// rooms. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

class CInstance;

struct ActiveInstanceList {
  CInstance* head = nullptr;
  CInstance* tail = nullptr;
  int32_t count = 0;
  // Raised by every link change. The walk hint below is exact while 'hintChanges' equals it.
  uint64_t changes = 0;
  // The list in walk order (tail to head) as the last complete walk met it. Walks read it only
  // to prefetch the instances ahead of the one they are on: a linked walk otherwise waits on
  // each instance's memory in turn. See instance/instance_walk.h.
  std::vector<CInstance*> walkHint;
  uint64_t hintChanges = ~uint64_t{0};
};

// Appends the instance at the tail (it leaves any list it was in first).
void ActiveList_Append(ActiveInstanceList* list, CInstance* instance);
// Unlinks the instance, fixing head and tail (nothing when it is not in the list).
void ActiveList_Unlink(ActiveInstanceList* list, CInstance* instance);
// Unlinks the instance from whichever list holds it (nothing when none does).
void ActiveList_UnlinkFromOwner(CInstance* instance);
// Whether the instance is linked into the list.
bool ActiveList_Contains(const ActiveInstanceList* list, const CInstance* instance);
// Unlinks the instance and inserts it again: walking from the head, before the first instance
// whose sorted depth is less than or equal to its depth (so in front of equal depths seen from
// the head), or at the tail; its sorted depth becomes its depth.
void ActiveList_ResortByDepth(ActiveInstanceList* list, CInstance* instance);
// ---- The current room's lists ----
// What the current room publishes (all null without one). A room is current exactly when
// 'active' is set.
struct CurrentRoomLists {
  ActiveInstanceList* active = nullptr;
  ActiveInstanceList* deactivated = nullptr;
  const bool* roomPersistent = nullptr;  // the room's own setting, so later changes show
};
// The published lists; read once at the start of a walk.
const CurrentRoomLists& ActiveList_CurrentLists();
// Publishes the current room's lists (the room layer when the current room changes; tests).
void ActiveList_SetCurrentLists(const CurrentRoomLists& lists);
// The active list of the current room (null without one).
inline ActiveInstanceList* ActiveList_Current() { return ActiveList_CurrentLists().active; }
// Publishes an active list alone: no deactivated list, not persistent (tests).
inline void ActiveList_SetCurrent(ActiveInstanceList* list) {
  ActiveList_SetCurrentLists({.active = list});
}
// Whether the current room is persistent (false without a current room).
inline bool ActiveList_CurrentRoomPersistent() {
  const bool* persistent = ActiveList_CurrentLists().roomPersistent;
  return persistent != nullptr && *persistent;
}
