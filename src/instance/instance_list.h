// A room's depth-ordered active list: instances doubly linked through the activePrev and
// activeNext fields of their state records, from the highest sorted depth at the head to the
// lowest at the tail. An instance is in at most one list at a time. The room that is being
// played makes its list current, so that depth changes re-sort the right list.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;

struct ActiveInstanceList {
  CInstance* head = nullptr;
  CInstance* tail = nullptr;
  int32_t count = 0;
};

// Appends the instance at the tail.
void ActiveList_Append(ActiveInstanceList* list, CInstance* instance);
// Unlinks the instance, fixing head and tail (nothing when it is not in the list).
void ActiveList_Unlink(ActiveInstanceList* list, CInstance* instance);
// Whether the instance is linked into the list.
bool ActiveList_Contains(const ActiveInstanceList* list, const CInstance* instance);
// Unlinks the instance and inserts it again before the first instance whose sorted depth is less
// than or equal to its depth (so in front of equal depths), or at the tail; its sorted depth
// becomes its depth.
void ActiveList_ResortByDepth(ActiveInstanceList* list, CInstance* instance);
// The active list of the current room (null without one), and setting it.
ActiveInstanceList* ActiveList_Current();
void ActiveList_SetCurrent(ActiveInstanceList* list);
