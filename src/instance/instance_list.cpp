// The depth-ordered active list. Links live in the instances' state records; an instance counts
// as linked when its predecessor points back at it (or it is the head), so unlinking an instance
// that is in no list changes nothing.
#include "instance/instance_list.h"

#include "instance/instance_state.h"

namespace {

ActiveInstanceList* g_current = nullptr;

}  // namespace

bool ActiveList_Contains(const ActiveInstanceList* list, const CInstance* instance) {
  if (list == nullptr || instance == nullptr) return false;
  const CInstanceState* s = CInstance_FindState(instance);
  if (s == nullptr) return false;
  if (s->activePrev == nullptr) return list->head == instance;
  const CInstanceState* p = CInstance_FindState(s->activePrev);
  return p != nullptr && p->activeNext == instance;
}

void ActiveList_Append(ActiveInstanceList* list, CInstance* instance) {
  CInstanceState* s = CInstance_State(instance);
  s->activePrev = list->tail;
  s->activeNext = nullptr;
  if (list->tail != nullptr) {
    CInstance_State(list->tail)->activeNext = instance;
  } else {
    list->head = instance;
  }
  list->tail = instance;
  ++list->count;
}

void ActiveList_Unlink(ActiveInstanceList* list, CInstance* instance) {
  if (!ActiveList_Contains(list, instance)) return;
  CInstanceState* s = CInstance_State(instance);
  if (s->activePrev != nullptr) {
    CInstance_State(s->activePrev)->activeNext = s->activeNext;
  } else {
    list->head = s->activeNext;
  }
  if (s->activeNext != nullptr) {
    CInstance_State(s->activeNext)->activePrev = s->activePrev;
  } else {
    list->tail = s->activePrev;
  }
  s->activePrev = s->activeNext = nullptr;
  --list->count;
}

void ActiveList_ResortByDepth(ActiveInstanceList* list, CInstance* instance) {
  ActiveList_Unlink(list, instance);
  CInstanceState* s = CInstance_State(instance);
  CInstance* before = list->head;
  while (before != nullptr && CInstance_State(before)->sortedDepth > instance->depth) {
    before = CInstance_State(before)->activeNext;
  }
  if (before == nullptr) {
    ActiveList_Append(list, instance);
  } else {
    CInstanceState* b = CInstance_State(before);
    s->activePrev = b->activePrev;
    s->activeNext = before;
    if (b->activePrev != nullptr) {
      CInstance_State(b->activePrev)->activeNext = instance;
    } else {
      list->head = instance;
    }
    b->activePrev = instance;
    ++list->count;
  }
  s->sortedDepth = instance->depth;
}

ActiveInstanceList* ActiveList_Current() { return g_current; }
void ActiveList_SetCurrent(ActiveInstanceList* list) { g_current = list; }
