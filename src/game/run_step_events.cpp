// The update stages that act on instances one by one: animation, the Step events of one kind,
// the twelve alarms, timeline moments, the time-source feed, and the room and view boundary
// events. Every event stage is one event pass: it takes a new pass stamp and skips instances
// made after the pass began, and destroyed, deactivated or destroy-deferred ones.
#include <cmath>
#include <cstdint>
#include <deque>
#include <vector>

#include "game/data_file.h"
#include "instance/event_dispatch.h"
#include "instance/event_lists.h"
#include "instance/object_types.h"
#include "game/run_flow.h"
#include "instance/timelines.h"
#include "instance/instance_state.h"
#include "instance/instance_walk.h"
#include "platform/dense_list.h"
#include "room/camera.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"
#include "vm/time_source.h"

namespace {

constexpr uint32_t kInstanceFlagOutsideRoom = 0x2000;
constexpr int32_t kOtherOutsideRoom = 0;
constexpr int32_t kOtherIntersectBoundary = 1;
constexpr int32_t kOtherAnimationEnd = 7;
constexpr int32_t kOtherOutsideView = 40;
constexpr int32_t kOtherBoundaryView = 50;
constexpr int32_t kAlarmCount = 12;
constexpr float kDegreesToRadians = 0.017453292f;

// ---- Pass walks ----

// Instances of one object are copied out before its events run, so an event that takes another
// instance off the object's list (or adds one) never leaves the walk on a freed node. One buffer
// per nesting level, kept between frames, so a pass allocates nothing once warm.
std::deque<std::vector<CInstance*>> g_WalkBuffers;
size_t g_WalkDepth = 0;

class WalkBuffer {
 public:
  WalkBuffer() {
    if (g_WalkBuffers.size() <= g_WalkDepth) g_WalkBuffers.emplace_back();
    list_ = &g_WalkBuffers[g_WalkDepth++];
    list_->clear();
  }
  ~WalkBuffer() { --g_WalkDepth; }
  WalkBuffer(const WalkBuffer&) = delete;
  WalkBuffer& operator=(const WalkBuffer&) = delete;
  std::vector<CInstance*>& list() { return *list_; }

 private:
  std::vector<CInstance*>* list_;
};

// Calls fn(instance, handler) for every instance of every object in the event list of (type,
// subtype) that takes part in 'pass', with the object's handler of the event looked up once for
// its instances. The list is read afresh for each object, since an event may rebuild the event
// lists.
template <typename Fn>
void ForEachListedInstance(int32_t type, int32_t subtype, int64_t pass, Fn fn) {
  for (int32_t k = 0; k < g_EventListCounts[type][subtype]; ++k) {
    const int32_t objectIndex = g_EventLists[type][subtype].elements[k];
    const CObjectType* object = Object_Get(objectIndex);
    if (object == nullptr) continue;
    WalkBuffer buffer;
    std::vector<CInstance*>& instances = buffer.list();
    object->ownInstances.CopyTo(&instances);
    const PreparedEvent handler = PrepareEvent(objectIndex, type, subtype);
    for (size_t n = 0; n < instances.size(); ++n) {
      Instance_PrefetchEventTargets(instances, n);
      CInstance* instance = instances[n];
      if (Run_InstanceTakesPass(instance, pass)) fn(instance, handler);
    }
  }
}

// The same over the current room's active list, in list order.
template <typename Fn>
void ForEachActiveInstance(CRoom* room, int64_t pass, Fn fn) {
  WalkBuffer buffer;
  std::vector<CInstance*>& instances = buffer.list();
  ActiveList_Walk(room->ActiveList(), [&](CInstance* i) { instances.push_back(i); });
  for (size_t n = 0; n < instances.size(); ++n) {
    Instance_PrefetchEventTargets(instances, n);
    CInstance* instance = instances[n];
    if (Run_InstanceTakesPass(instance, pass)) fn(instance);
  }
}

// ---- Alarms ----

// The alarms (bit n for alarm n) that at least one of an object's own instances has set.
struct AlarmSummary {
  const CObjectType* object;
  uint32_t setAlarms;
};
std::vector<AlarmSummary> g_AlarmSummaries;  // one pass's summaries, kept between frames

uint32_t SetAlarmsOf(const CObjectType* object) {
  uint32_t set = 0;
  for (const CInstance* i : object->ownInstances) {
    for (int32_t n = 0; n < kAlarmCount; ++n) {
      set |= static_cast<uint32_t>(i->alarm[static_cast<size_t>(n)] >= 0) << n;
    }
  }
  return set;
}

uint32_t SummaryOf(std::vector<AlarmSummary>& summaries, const CObjectType* object) {
  for (const AlarmSummary& s : summaries) {
    if (s.object == object) return s.setAlarms;
  }
  summaries.push_back({object, SetAlarmsOf(object)});
  return summaries.back().setAlarms;
}

// Counts down alarm n of the object's eligible instances in list order and runs the Alarm n
// event of each that reaches 0. The live list is walked while only counters change; before the
// first event runs, the rest of the list is copied, so the walk sees the list as it was when it
// began whatever the event does. True when an event ran.
bool CountDownAlarm(const CObjectType* object, int32_t objectIndex, int32_t n, int64_t pass) {
  const auto slot = static_cast<size_t>(n);
  const DenseList<CInstance>& list = object->ownInstances;
  for (size_t k = list.FirstSlot(); k < list.SlotCount(); ++k) {
    CInstance* i = list.Slot(k);
    if (i == nullptr || i->alarm[slot] < 0 || !Run_InstanceTakesPass(i, pass)) continue;
    if (--i->alarm[slot] != 0) continue;
    WalkBuffer buffer;
    std::vector<CInstance*>& rest = buffer.list();
    list.CopyTo(&rest, k + 1);
    const PreparedEvent handler = PrepareEvent(objectIndex, kEventAlarm, n);
    PerformPreparedEventSafe(i, handler);
    for (CInstance* later : rest) {
      if (!Run_InstanceTakesPass(later, pass)) continue;
      int32_t& counter = later->alarm[slot];
      if (counter >= 0 && --counter == 0) PerformPreparedEventSafe(later, handler);
    }
    return true;
  }
  return false;
}

bool ValidEvent(int32_t type, int32_t subtype) {
  return type >= 0 && type < kEventListTypes && subtype >= 0 && subtype < kEventListSubtypes;
}

// What the animation step and the boundary events read of sprite 'index'; false when there is
// no such sprite.
bool SpriteInfo(int32_t index, RunSpriteInfo* out) {
  const CSprite* s = Sprite_Get(index);
  if (s == nullptr) return false;
  out->frameCount = s->num_subimages;
  out->playbackSpeed = s->playback_speed;
  out->speedType = s->playback_speed_type;
  return true;
}

// ---- Timelines ----

// Runs the moments of 'timeline' on 'instance' whose steps lie in [from, to) going forward or
// in (to, from] going backward, each step at most once even when a moment edits the timeline.
void RunMomentsForward(CInstance* instance, int32_t timeline, double from, double to) {
  double next = from;
  for (;;) {
    CTimeLine* line = TimeLine_Get(timeline);
    if (line == nullptr) return;
    const int32_t m = line->FirstMomentAtOrAfter(next);
    if (m >= line->MomentCount() || line->MomentStep(m) >= to) return;
    next = static_cast<double>(line->MomentStep(m)) + 1.0;
    TimeLine_PerformMoment(instance, instance, timeline, m);
  }
}

void RunMomentsBackward(CInstance* instance, int32_t timeline, double from, double to) {
  double next = from;
  for (;;) {
    CTimeLine* line = TimeLine_Get(timeline);
    if (line == nullptr) return;
    const int32_t m = line->LastMomentAtOrBefore(next);
    if (m < 0 || line->MomentStep(m) <= to) return;
    next = static_cast<double>(line->MomentStep(m)) - 1.0;
    TimeLine_PerformMoment(instance, instance, timeline, m);
  }
}

void StepTimeline(CInstance* instance) {
  const CPathTimelineState* t = instance->pathTimeline.get();
  if (t == nullptr || t->timelineIndex < 0) return;
  const int32_t timeline = t->timelineIndex;
  const CTimeLine* line = TimeLine_Get(timeline);
  if (line == nullptr || line->MomentCount() == 0) return;
  const float p = t->timelinePosition;
  const float s = t->timelineSpeed;
  if (s == 0.0f) {
    // The moments from the previous position up to the current one (a script moved it).
    RunMomentsForward(instance, timeline, t->timelinePositionPrevious, p);
  } else if (s > 0.0f) {
    RunMomentsForward(instance, timeline, p, static_cast<double>(p) + s);
  } else {
    RunMomentsBackward(instance, timeline, p, static_cast<double>(p) + s);
  }
  // A moment may have ended the instance's timeline or moved its position.
  t = instance->pathTimeline.get();
  if (t == nullptr) return;
  if (t->timelinePosition == p) CInstance_SetTimelinePosition(instance, p + s);
  CInstance_SetTimelinePositionPrevious(instance, p);
  if ((instance->instanceFlags & kInstanceFlagTimelineLoop) == 0) return;
  line = TimeLine_Get(t->timelineIndex);
  if (line == nullptr || line->MomentCount() == 0) return;
  const float last = static_cast<float>(line->MomentStep(line->MomentCount() - 1));
  if (s >= 0.0f && t->timelinePosition > last) {
    CInstance_SetTimelinePosition(instance, 0.0f);
  } else if (s < 0.0f && t->timelinePosition < 0.0f) {
    CInstance_SetTimelinePosition(instance, last);
  }
}

// ---- Boundaries ----

struct Box {
  float left, top, right, bottom;
};

// The instance's bounding box as it stands; false without sprite or mask.
bool InstanceBox(CInstance* instance, Box* box) {
  if (!Sprite_Exists(instance->spriteIndex) && !Sprite_Exists(instance->maskIndex)) return false;
  *box = {instance->bboxLeft, instance->bboxTop, instance->bboxRight, instance->bboxBottom};
  return true;
}

// A view's area: its bounding rectangle and, for a rotated view, its four corners in order
// around the area.
struct ViewArea {
  Box rect{0, 0, 0, 0};
  bool rotated = false;
  float cx[4] = {}, cy[4] = {};
  float centreX = 0.0f, centreY = 0.0f;
};

// The bounding rectangle of the area's four corners.
Box BoundsOf(const ViewArea& a) {
  Box r{a.cx[0], a.cy[0], a.cx[0], a.cy[0]};
  for (int k = 1; k < 4; ++k) {
    r.left = std::fmin(r.left, a.cx[k]);
    r.right = std::fmax(r.right, a.cx[k]);
    r.top = std::fmin(r.top, a.cy[k]);
    r.bottom = std::fmax(r.bottom, a.cy[k]);
  }
  return r;
}

ViewArea MakeViewArea(const CView& view) {
  ViewArea a;
  if (g_GameFile.header.newBehaviour) {
    // Views look through cameras in this behaviour: the area is the camera's view in the room,
    // taken as rotated. Without a camera the area is empty.
    a.rotated = true;
    if (!Camera_ViewCorners(view.cameraId, a.cx, a.cy)) return a;
    for (int k = 0; k < 4; ++k) {
      a.centreX += a.cx[k] / 4.0f;
      a.centreY += a.cy[k] / 4.0f;
    }
    a.rect = BoundsOf(a);
    return a;
  }
  if (std::fabs(view.angle) <= 0.0001f) {
    a.rect = {std::round(view.viewX), std::round(view.viewY), std::round(view.viewX + view.viewWidth),
              std::round(view.viewY + view.viewHeight)};
    return a;
  }
  a.rotated = true;
  a.centreX = view.viewX + view.viewWidth / 2.0f;
  a.centreY = view.viewY + view.viewHeight / 2.0f;
  const float angle = -view.angle * kDegreesToRadians;
  const float c = std::cos(angle), sn = std::sin(angle);
  const float hx[4] = {-view.viewWidth / 2, view.viewWidth / 2, view.viewWidth / 2, -view.viewWidth / 2};
  const float hy[4] = {-view.viewHeight / 2, -view.viewHeight / 2, view.viewHeight / 2, view.viewHeight / 2};
  for (int k = 0; k < 4; ++k) {
    a.cx[k] = a.centreX + hx[k] * c - hy[k] * sn;
    a.cy[k] = a.centreY + hx[k] * sn + hy[k] * c;
  }
  a.rect = BoundsOf(a);
  return a;
}

// Which side of edge k the point lies on, as the sign of the cross product (0 on the line).
float EdgeSide(const ViewArea& a, int k, float x, float y) {
  const int n = (k + 1) % 4;
  return (a.cx[n] - a.cx[k]) * (y - a.cy[k]) - (a.cy[n] - a.cy[k]) * (x - a.cx[k]);
}

// Whether the point lies strictly on the outer side of edge k (the side away from the centre).
bool OutsideEdge(const ViewArea& a, int k, float x, float y) {
  const float inner = EdgeSide(a, k, a.centreX, a.centreY);
  const float side = EdgeSide(a, k, x, y);
  return (inner > 0.0f && side < 0.0f) || (inner < 0.0f && side > 0.0f);
}

bool InsideEdge(const ViewArea& a, int k, float x, float y) {
  const float inner = EdgeSide(a, k, a.centreX, a.centreY);
  const float side = EdgeSide(a, k, x, y);
  return (inner > 0.0f && side > 0.0f) || (inner < 0.0f && side < 0.0f);
}

bool BoxOutsideEdge(const ViewArea& a, int k, const Box& b) {
  return OutsideEdge(a, k, b.left, b.top) && OutsideEdge(a, k, b.right, b.top) &&
         OutsideEdge(a, k, b.right, b.bottom) && OutsideEdge(a, k, b.left, b.bottom);
}

bool BoxInsideAllEdges(const ViewArea& a, const Box& b) {
  for (int k = 0; k < 4; ++k) {
    if (!InsideEdge(a, k, b.left, b.top) || !InsideEdge(a, k, b.right, b.top) ||
        !InsideEdge(a, k, b.right, b.bottom) || !InsideEdge(a, k, b.left, b.bottom)) {
      return false;
    }
  }
  return true;
}

bool BoxMissesRect(const Box& b, const Box& r) {
  return b.right < r.left || b.left > r.right || b.bottom < r.top || b.top > r.bottom;
}

bool OutsideView(CInstance* instance, const ViewArea& a) {
  Box b;
  if (InstanceBox(instance, &b)) {
    if (BoxMissesRect(b, a.rect)) return true;
    if (!a.rotated) return false;
    for (int k = 0; k < 4; ++k) {
      if (BoxOutsideEdge(a, k, b)) return true;
    }
    return false;
  }
  const float x = instance->x, y = instance->y;
  if (x < a.rect.left || x > a.rect.right || y < a.rect.top || y > a.rect.bottom) return true;
  if (!a.rotated) return false;
  for (int k = 0; k < 4; ++k) {
    if (OutsideEdge(a, k, x, y)) return true;
  }
  return false;
}

bool OnViewBoundary(CInstance* instance, const ViewArea& a) {
  Box b;
  if (!InstanceBox(instance, &b) || BoxMissesRect(b, a.rect)) return false;
  if (!a.rotated) {
    return !(a.rect.left < b.left && b.right < a.rect.right && a.rect.top < b.top &&
             b.bottom < a.rect.bottom);
  }
  for (int k = 0; k < 4; ++k) {
    if (BoxOutsideEdge(a, k, b)) return false;
  }
  return !BoxInsideAllEdges(a, b);
}

void ViewEvents(CRoom* room) {
  if (!room->viewsEnabled) return;
  for (int32_t v = 0; v < kRoomSlotCount; ++v) {
    if (!room->views[v].visible) continue;
    const ViewArea area = MakeViewArea(room->views[v]);
    ForEachListedInstance(kEventOther, kOtherOutsideView + v, Run_NewEventPass(),
                          [&](CInstance* i, const PreparedEvent& handler) {
                            if (OutsideView(i, area)) PerformPreparedEventSafe(i, handler);
                          });
    ForEachListedInstance(kEventOther, kOtherBoundaryView + v, Run_NewEventPass(),
                          [&](CInstance* i, const PreparedEvent& handler) {
                            if (OnViewBoundary(i, area)) PerformPreparedEventSafe(i, handler);
                          });
  }
}

}  // namespace

// ---- Event passes ----

int64_t Run_NewEventPass() { return g_EventPassCounter++; }

bool Run_InstanceTakesPass(const CInstance* instance, int64_t pass) {
  return instance != nullptr && (instance->instanceFlags & kInstanceFlagsSkipped) == 0 &&
         instance->createdPass <= pass;
}

void Run_EventPass(int32_t type, int32_t subtype) {
  if (!ValidEvent(type, subtype)) return;
  ForEachListedInstance(type, subtype, Run_NewEventPass(),
                        [](CInstance* i, const PreparedEvent& handler) {
                          PerformPreparedEventSafe(i, handler);
                        });
}

// ---- Stages ----

void CInstance_AdvanceAnimation(CInstance* instance) {
  AnimationFacts facts;
  CInstance_AdvanceAnimation(instance, &facts);
}

void CInstance_AdvanceAnimation(CInstance* instance, AnimationFacts* facts) {
  if (!facts->known || facts->sprite != instance->spriteIndex) {
    facts->sprite = instance->spriteIndex;
    facts->hasSprite = SpriteInfo(facts->sprite, &facts->info);
    facts->known = true;
  }
  const bool hasSprite = facts->hasSprite;
  const RunSpriteInfo& sprite = facts->info;
  if (g_GameFile.header.newBehaviour && hasSprite) {
    if (sprite.speedType == 1) {
      instance->imageIndex += instance->imageSpeed * sprite.playbackSpeed;
    } else {
      if (!facts->fpsKnown) {
        facts->fps = g_GameFile.header.gameSpeed;
        facts->fpsKnown = true;
      }
      if (facts->fps != 0.0) {
        instance->imageIndex +=
            static_cast<float>(sprite.playbackSpeed / facts->fps) * instance->imageSpeed;
      }
    }
  } else {
    instance->imageIndex += instance->imageSpeed;
  }
  // Without a sprite there are no frames to wrap over: taken literally, every index would be
  // "past the last frame" and Animation End would fire every step.
  if (!hasSprite || sprite.frameCount <= 0) return;
  const float frames = static_cast<float>(sprite.frameCount);
  if (instance->imageIndex >= frames) {
    instance->imageIndex -= frames;
  } else if (instance->imageIndex < 0.0f) {
    instance->imageIndex += frames;
  } else {
    return;
  }
  if (CInstance_IsGone(instance)) return;
  // Most objects have no Animation End event, and a one-frame sprite wraps every step: without a
  // handler the dispatch would find nothing, so it is skipped and the facts stay valid.
  if (!Object_HasEvent(Object_Get(instance->objectIndex), kEventOther, kOtherAnimationEnd)) return;
  *facts = AnimationFacts{};
  PerformEventSafe(instance, instance, kEventOther, kOtherAnimationEnd);
}

void Run_ProcessStepEvents(int32_t kind) { Run_EventPass(kEventStep, kind); }

void Run_ProcessAlarms() {
  const int64_t pass = Run_NewEventPass();
  // Which alarms each listed object's instances have set, read once for the pass; valid until an
  // alarm event runs, since only a script can set a counter (the pass itself only counts down).
  std::vector<AlarmSummary>& summaries = g_AlarmSummaries;
  summaries.clear();
  bool eventRan = false;
  for (int32_t n = 0; n < kAlarmCount; ++n) {
    for (int32_t k = 0; k < g_EventListCounts[kEventAlarm][n]; ++k) {
      const int32_t objectIndex = g_EventLists[kEventAlarm][n].elements[k];
      const CObjectType* object = Object_Get(objectIndex);
      if (object == nullptr) continue;
      if (!eventRan && (SummaryOf(summaries, object) & (1u << n)) == 0) continue;
      eventRan |= CountDownAlarm(object, objectIndex, n, pass);
    }
  }
}

void Run_ProcessTimelines() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  ForEachActiveInstance(room, Run_NewEventPass(), [](CInstance* i) {
    if ((i->instanceFlags & kInstanceFlagTimelineRunning) != 0) StepTimeline(i);
  });
}

void Run_UpdateTimeSources() { TimeSource_Step(g_FrameDelta); }

void Run_ProcessBoundaryEvents() {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  const auto w = static_cast<float>(room->width);
  const auto h = static_cast<float>(room->height);
  const auto outsideRoom = [&](CInstance* i, const PreparedEvent& handler) {
    Box b;
    const bool outside = InstanceBox(i, &b)
                             ? (b.right < 0 || b.left > w || b.bottom < 0 || b.top > h)
                             : (i->x < 0 || i->x > w || i->y < 0 || i->y > h);
    const uint32_t flags = i->instanceFlags;
    if (!outside) {
      i->instanceFlags = flags & ~kInstanceFlagOutsideRoom;
      return;
    }
    i->instanceFlags = flags | kInstanceFlagOutsideRoom;
    if ((flags & kInstanceFlagOutsideRoom) == 0) PerformPreparedEventSafe(i, handler);
  };
  ForEachListedInstance(kEventOther, kOtherOutsideRoom, Run_NewEventPass(), outsideRoom);
  const auto intersectBoundary = [&](CInstance* i, const PreparedEvent& handler) {
    Box b;
    const bool crosses = InstanceBox(i, &b)
                             ? (b.left < 0 || b.right > w || b.top < 0 || b.bottom > h)
                             : (i->x < 0 || i->x > w || i->y < 0 || i->y > h);
    if (crosses) PerformPreparedEventSafe(i, handler);
  };
  ForEachListedInstance(kEventOther, kOtherIntersectBoundary, Run_NewEventPass(),
                        intersectBoundary);
  ViewEvents(room);
}
