// Gesture events over the recogniser's queue: instance lists under a window point, maps for
// event_data, and the instance and global passes of each event.
#include "game/gesture_dispatch.h"

#include <algorithm>
#include <vector>

#include "data/ds_handles.h"
#include "game/data_file.h"
#include "game/game_variables.h"
#include "game/run_flow.h"
#include "input/gesture.h"
#include "instance/collision_tests.h"
#include "instance/event_dispatch.h"
#include "instance/event_lists.h"
#include "instance/instance_id_map.h"
#include "instance/object_types.h"
#include "platform/timing.h"
#include "room/window_views.h"
#include "value/instance.h"

namespace {

int32_t g_useCount = -1;             // objects handling any gesture subtype; -1 not yet counted
std::vector<int32_t> g_maps;         // the maps of the last step's events
std::vector<CInstance*> g_walk;      // one object's instances, copied before their events run

void ToRoom(int32_t view, int32_t x, int32_t y, int32_t* rx, int32_t* ry) {
  if (view >= 0) Window_ViewMouseToRoom(view, x, y, rx, ry);
  else Window_MouseToRoom(x, y, rx, ry);
}

void Collect(int32_t subtype, int32_t x, int32_t y, std::vector<int32_t>* list, bool append) {
  const size_t before = list->size();
  int32_t rx = 0, ry = 0;
  Window_MouseToRoom(x, y, &rx, &ry);
  const int64_t pass = Run_NewEventPass();
  for (int32_t k = 0; k < g_EventListCounts[kEventGesture][subtype]; ++k) {
    const CObjectType* object = Object_Get(g_EventLists[kEventGesture][subtype].elements[k]);
    if (object == nullptr) continue;
    g_walk.clear();
    object->ownInstances.CopyTo(&g_walk);
    for (CInstance* i : g_walk) {
      if (!Run_InstanceTakesPass(i, pass)) continue;
      if (!CInstance_CollidePoint(i, static_cast<float>(rx), static_cast<float>(ry), true)) continue;
      if (append && std::find(list->begin(), list->begin() + static_cast<std::ptrdiff_t>(before),
                              i->id) != list->begin() + static_cast<std::ptrdiff_t>(before)) {
        continue;
      }
      list->push_back(i->id);
    }
  }
}

int32_t CountUsers() {
  int32_t n = 0;
  for (int32_t kind = 0; kind <= kGestureRotateEnd; ++kind) {
    n += g_EventListCounts[kEventGesture][kind];
    n += g_EventListCounts[kEventGesture][kGestureGlobalBase + kind];
  }
  return n;
}

void FreeMaps() {
  for (int32_t map : g_maps) DsMap_Destroy(map);
  g_maps.clear();
}

void Dispatch(const GestureEvent& e) {
  const int32_t map = DsMap_CreateWithPairs(0);
  for (int32_t k = 0; k < e.keyCount; ++k) DsMap_AddReal(map, e.keys[k], e.values[k]);
  g_maps.push_back(map);
  const int64_t pass = Run_NewEventPass();
  g_AsyncEventDataMap = map;
  for (int32_t id : e.instances) {
    CInstance* i = Instance_FindById(id);
    if (i == nullptr || !Run_InstanceTakesPass(i, pass)) continue;
    if (!Object_HasEvent(Object_Get(i->objectIndex), kEventGesture, e.kind)) continue;
    PerformEventSafe(i, i, kEventGesture, e.kind);
  }
  const int32_t global = Gesture_EventSubtype(e.kind, true);
  for (int32_t k = 0; k < g_EventListCounts[kEventGesture][global]; ++k) {
    const CObjectType* object = Object_Get(g_EventLists[kEventGesture][global].elements[k]);
    if (object == nullptr) continue;
    // No instance list is collected while events run, so the walk buffer is free here.
    g_walk.clear();
    object->ownInstances.CopyTo(&g_walk);
    for (CInstance* i : g_walk) {
      if (Run_InstanceTakesPass(i, pass)) PerformEventSafe(i, i, kEventGesture, global);
    }
  }
  g_AsyncEventDataMap = -1;
}

}  // namespace

void Gesture_Step() {
  if (!g_GameFile.header.newBehaviour) return;
  if (g_useCount < 0) g_useCount = CountUsers();
  if (g_useCount == 0) return;
  FreeMaps();
  g_GestureHooks.toRoom = &ToRoom;
  g_GestureHooks.viewAtPoint = &Window_ViewAtPoint;
  g_GestureHooks.collect = &Collect;
  Gesture_Process(Timing_Time());
  // The queue changes only in Gesture_Process, which no event can reach.
  for (const GestureEvent& e : Gesture_Events()) Dispatch(e);
}

void Gesture_Reset() {
  FreeMaps();
  Gesture_Free();
  g_useCount = -1;
}
