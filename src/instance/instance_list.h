// A room's instance lists: instances doubly linked through the listPrev and listNext fields of
// the instance itself. The active list runs from the highest sorted depth at the head to the
// lowest at the tail; the deactivated list uses the same links in append order. An instance is in
// at most one list at a time and knows which (ownerList), so unlinking is one step and an
// instance released while still linked leaves no dangling entry behind. The room that is being
// played makes its active list current, so that depth changes re-sort the right list.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

struct ActiveInstanceList {
  CInstance* head = nullptr;
  CInstance* tail = nullptr;
  int32_t count = 0;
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
// The active list of the current room (null without one), and setting it.
ActiveInstanceList* ActiveList_Current();
void ActiveList_SetCurrent(ActiveInstanceList* list);
