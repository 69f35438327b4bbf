// Touch tracking, the gesture recognisers and the threshold built-ins.
#include "input/gesture.h"

#include <algorithm>
#include <cmath>
#include <iterator>

#include "host/io_state.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

// Turns the held state and pointer position of each device into gesture events, one batch for each
// Gesture_Process call. A step first samples the held devices into touches, then runs every
// recogniser as a small state machine, drops the finished ones, and last starts new ones for
// unclaimed devices and finger pairs. A single press begins as kUnknown and becomes a tap or a
// drag; pinch and rotate read the touch samples instead. Everything lives in g_gesture, and
// recognisers hand over to each other by appending to its list. Times are in microseconds and
// distances are compared in inches.
GestureThresholds g_GestureThresholds;
// The three hooks used here may be null: ToRoom then passes window coordinates through,
// ViewAtPoint answers -1 and Collect adds no instances.
GestureHooks g_GestureHooks;

namespace {

constexpr float kDegToRad = 0.017453292f;
constexpr float kRadToDeg = 57.295776f;
constexpr float kPi = 3.14159265358979f;
constexpr float kTwoPi = 2.0f * kPi;

// The order matters: kPinch and everything after it count as two-finger kinds, because TouchCount,
// UsesTouch and UsesDevice test kind against kPinch. A new single-finger kind has to go before it.
enum Kind : int32_t { kUnknown = 0, kTap, kDoubleTap, kDrag, kPinch, kRotate };
// Marks a recogniser as done. It stays in the list until Gesture_Process has finished its walk,
// since erasing earlier would shift the indices that the walk and the Process functions rely on.
constexpr int32_t kFinished = -1;

// One recogniser. The single-finger kinds use device and the positions, pinch and rotate the two
// touch ids and their centre.
struct CGesture {
  int32_t id = 0;
  int32_t kind = kUnknown;
  std::vector<int32_t> instances;
  // Zero means the recogniser has not had its first run. Drag, pinch and rotate use that run to
  // gather instances and emit their start event; what positive values mean depends on the kind.
  int32_t state = 0;
  int64_t startTime = -1;
  // Time of the previous step that ran this recogniser, written after its Process function
  // returns. During a run it is therefore still the older time, which ProcessDrag needs for the
  // flick speed.
  int64_t lastTime = 0;
  int32_t device = 0;
  // For a single finger this is looked up on the first held update and then kept, so a drag that
  // crosses into another view still reports room positions through the first one. An answer of -1
  // is asked for again on the next update.
  int32_t view = -1;
  // The prev pair is the position one held step earlier and the move pair is the difference
  // between the two, not the travel since the start.
  int32_t x = 0, y = 0, prevX = 0, prevY = 0, startX = 0, startY = 0, moveX = 0, moveY = 0;
  int32_t tapCount = 0;
  int32_t touch1 = -1, touch2 = -1;
  float midX = 0.0f, midY = 0.0f;  // the pinch midpoint or the rotation pivot
  float initialDistance = 0.0f, lastDistance = 0.0f;
  float lastAngle = 0.0f, totalAngle = 0.0f;
  int32_t TouchCount() const { return kind >= kPinch ? 2 : 1; }
  bool UsesTouch(int32_t touch) const {
    return kind >= kPinch && (touch1 == touch || touch2 == touch);
  }
};

struct GestureState {
  std::vector<GestureTouch> touches;
  std::vector<CGesture> recognisers;
  std::vector<GestureEvent> events;
  std::vector<size_t> finished;
  int32_t nextTouchId = 0;
  int32_t nextGestureId = 0;
};
GestureState g_gesture;

bool Held(int32_t device) { return IO_MouseButtonDown(1, device) != 0; }
int32_t PointerX(int32_t device) {
  return device >= 0 && device < kMouseDeviceCount ? g_InputState.deviceX[static_cast<size_t>(device)]
                                                    : 0;
}
int32_t PointerY(int32_t device) {
  return device >= 0 && device < kMouseDeviceCount ? g_InputState.deviceY[static_cast<size_t>(device)]
                                                    : 0;
}

// Takes pixels and answers inches, so thresholds do not depend on pixel counts. Given pixels per
// second it answers inches per second, which is how the flick test uses it.
float InchDistance(float dx, float dy) {
  const float ix = dx / static_cast<float>(kGestureDpi);
  const float iy = dy / static_cast<float>(kGestureDpi);
  return std::sqrt(ix * ix + iy * iy);
}

void ToRoom(int32_t view, float x, float y, int32_t* rx, int32_t* ry) {
  const auto wx = static_cast<int32_t>(x);
  const auto wy = static_cast<int32_t>(y);
  if (g_GestureHooks.toRoom != nullptr) {
    g_GestureHooks.toRoom(view, wx, wy, rx, ry);
  } else {
    *rx = wx;
    *ry = wy;
  }
}
// The GUI is the window's client area here: the window-to-GUI transform is the identity.
float GuiX(float x) { return x; }
float GuiY(float y) { return y; }

int32_t ViewAtPoint(float x, float y) {
  return g_GestureHooks.viewAtPoint != nullptr
             ? g_GestureHooks.viewAtPoint(static_cast<int32_t>(x), static_cast<int32_t>(y))
             : -1;
}

void Collect(int32_t subtype, int32_t x, int32_t y, std::vector<int32_t>* list, bool append) {
  if (!append) list->clear();
  if (g_GestureHooks.collect != nullptr) g_GestureHooks.collect(subtype, x, y, list, append);
}

// The pointer goes into the touch vector and is good only until UpdateTouches next adds or removes
// entries, so recognisers store touch ids and look them up again each step.
GestureTouch* FindTouch(int32_t id) {
  for (GestureTouch& touch : g_gesture.touches) {
    if (touch.id == id) return &touch;
  }
  return nullptr;
}

// A pair recogniser has device -1 and claims its devices through its two touches. While it runs,
// Gesture_Process therefore starts no kUnknown recogniser for either finger.
bool UsesDevice(const CGesture& g, int32_t device) {
  if (g.kind < kPinch) return g.device == device;
  const GestureTouch* a = FindTouch(g.touch1);
  const GestureTouch* b = FindTouch(g.touch2);
  return (a != nullptr && a->device == device) || (b != nullptr && b->device == device);
}

// The returned reference points into the event vector, and the next Queue call may move it. Add
// extra keys before emitting another event.
GestureEvent& Queue(int32_t kind, const CGesture& g) {
  g_gesture.events.emplace_back();
  GestureEvent& e = g_gesture.events.back();
  e.kind = kind;
  e.instances = g.instances;
  return e;
}

void Key(GestureEvent& e, const char* key, double value) {
  // Keys past the limit are dropped without notice. The limit has to leave room for what callers
  // add after a full map, such as "tapcount" or "isflick" after the 20 single-finger keys.
  if (e.keyCount >= kGestureMaxKeys + 1) return;
  e.keys[e.keyCount] = key;
  e.values[e.keyCount] = value;
  ++e.keyCount;
}

// The single-finger map: 20 keys in this order.
GestureEvent& EmitSingle(int32_t kind, const CGesture& g, int32_t x, int32_t y, int32_t px,
                         int32_t py) {
  GestureEvent& e = Queue(kind, g);
  int32_t rx = 0, ry = 0, rpx = 0, rpy = 0, rsx = 0, rsy = 0;
  ToRoom(g.view, static_cast<float>(x), static_cast<float>(y), &rx, &ry);
  ToRoom(g.view, static_cast<float>(px), static_cast<float>(py), &rpx, &rpy);
  ToRoom(g.view, static_cast<float>(g.startX), static_cast<float>(g.startY), &rsx, &rsy);
  const auto fx = static_cast<float>(x), fy = static_cast<float>(y);
  const auto fpx = static_cast<float>(px), fpy = static_cast<float>(py);
  const auto fsx = static_cast<float>(g.startX), fsy = static_cast<float>(g.startY);
  Key(e, "gesture", g.id);
  Key(e, "touch", g.device);
  Key(e, "posX", rx);
  Key(e, "posY", ry);
  Key(e, "rawposX", x);
  Key(e, "rawposY", y);
  Key(e, "guiposX", GuiX(fx));
  Key(e, "guiposY", GuiY(fy));
  // Both points are converted before subtracting, so the difference is in room units. With a hook
  // that halves coordinates, a move from 100 to 110 gives diffX 55 - 50 = 5 while rawdiffX is 10.
  Key(e, "diffX", rx - rpx);
  Key(e, "diffY", ry - rpy);
  Key(e, "rawdiffX", x - px);
  Key(e, "rawdiffY", y - py);
  Key(e, "guidiffX", GuiX(fx) - GuiX(fpx));
  Key(e, "guidiffY", GuiY(fy) - GuiY(fpy));
  Key(e, "rawstartposX", g.startX);
  Key(e, "rawstartposY", g.startY);
  Key(e, "guistartposX", GuiX(fsx));
  Key(e, "guistartposY", GuiY(fsy));
  Key(e, "viewstartposX", rsx);
  Key(e, "viewstartposY", rsy);
  return e;
}

// Window position of a touch's latest sample; (0, 0) when the touch or its samples are gone.
void LatestPosition(int32_t touchId, float* x, float* y, int32_t* device) {
  *x = *y = 0.0f;
  *device = -1;
  // A lifted finger stays in the touch list, flagged as released, for the step that notices the
  // lift. End events sent in that step can still report its last position.
  const GestureTouch* touch = FindTouch(touchId);
  if (touch == nullptr) return;
  *device = touch->device;
  if (const TouchSample* s = touch->Sample(0)) {
    *x = static_cast<float>(s->x);
    *y = static_cast<float>(s->y);
  }
}

// The two-finger map: 23 keys; 'centre' is "midpoint" or "pivot".
void EmitDouble(int32_t kind, const CGesture& g, bool pinch, double relative, double absolute) {
  GestureEvent& e = Queue(kind, g);
  float x[2], y[2];
  int32_t device[2];
  LatestPosition(g.touch1, &x[0], &y[0], &device[0]);
  LatestPosition(g.touch2, &x[1], &y[1], &device[1]);
  static const char* const kPoint[2][6] = {
      {"posX1", "posY1", "rawposX1", "rawposY1", "guiposX1", "guiposY1"},
      {"posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2"}};
  static const char* const kCentre[2][6] = {
      {"pivotX", "pivotY", "rawpivotX", "rawpivotY", "guipivotX", "guipivotY"},
      {"midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY"}};
  Key(e, "gesture", g.id);
  Key(e, "touch1", device[0]);
  Key(e, "touch2", device[1]);
  for (int32_t i = 0; i < 2; ++i) {
    int32_t rx = 0, ry = 0;
    ToRoom(g.view, x[i], y[i], &rx, &ry);
    Key(e, kPoint[i][0], rx);
    Key(e, kPoint[i][1], ry);
    Key(e, kPoint[i][2], x[i]);
    Key(e, kPoint[i][3], y[i]);
    Key(e, kPoint[i][4], GuiX(x[i]));
    Key(e, kPoint[i][5], GuiY(y[i]));
  }
  const char* const* centre = kCentre[pinch ? 1 : 0];
  int32_t rx = 0, ry = 0;
  ToRoom(g.view, g.midX, g.midY, &rx, &ry);
  Key(e, centre[0], rx);
  Key(e, centre[1], ry);
  Key(e, centre[2], g.midX);
  Key(e, centre[3], g.midY);
  Key(e, centre[4], GuiX(g.midX));
  Key(e, centre[5], GuiY(g.midY));
  Key(e, pinch ? "relativescale" : "relativeangle", relative);
  Key(e, pinch ? "absolutescale" : "absoluteangle", absolute);
}

CGesture& Append(int32_t kind, int32_t device, int64_t t) {
  g_gesture.recognisers.emplace_back();
  CGesture& g = g_gesture.recognisers.back();
  // Ids come from a counter that Gesture_Free leaves alone, so a new gesture does not repeat the
  // id of one cleared earlier.
  g.id = g_gesture.nextGestureId++;
  g.kind = kind;
  g.device = device;
  g.state = 0;
  g.startTime = g.lastTime = t;
  return g;
}

// A new drag or double tap from a point. References into the list are invalidated by appending,
// so callers take what they need first.
void AppendAt(int32_t kind, int32_t device, int64_t t, int32_t x, int32_t y) {
  CGesture& g = Append(kind, device, t);
  g.x = g.startX = x;
  g.y = g.startY = y;
}

void UpdatePosition(CGesture& g) {
  // After a lift the position, previous position and movement keep the values of the last held
  // step. Tap, double tap and drag end all report from these.
  if (!Held(g.device)) return;
  g.prevX = g.x;
  g.prevY = g.y;
  g.x = PointerX(g.device);
  g.y = PointerY(g.device);
  g.moveX = g.x - g.prevX;
  g.moveY = g.y - g.prevY;
  if (g.view == -1) g.view = ViewAtPoint(static_cast<float>(g.x), static_cast<float>(g.y));
}

bool DragBegins(const CGesture& g, int64_t t) {
  const GestureThresholds& th = g_GestureThresholds;
  // Either condition is enough, so a finger held still for longer than dragTime also starts a
  // drag. The distance looks at the movement of a single step.
  return t - g.startTime > th.dragTime ||
         InchDistance(static_cast<float>(g.moveX), static_cast<float>(g.moveY)) > th.dragDistance;
}

void EmitTap(CGesture& g, int32_t x, int32_t y, int32_t count) {
  Collect(kGestureTap, x, y, &g.instances, false);
  GestureEvent& e = EmitSingle(kGestureTap, g, x, y, g.prevX, g.prevY);
  Key(e, "tapcount", count);
}

// Each Process works on a copy index: appending may move the list.
void ProcessUnknown(size_t i, int64_t t) {
  CGesture& g = g_gesture.recognisers[i];
  UpdatePosition(g);
  if (Held(g.device)) {
    if (!DragBegins(g, t)) return;
    // The state is written before appending because g may dangle afterwards. Passing g's fields to
    // AppendAt is fine, as they are copied into the parameters before the list grows.
    g.state = kFinished;
    AppendAt(kDrag, g.device, t, g.startX, g.startY);
    return;
  }
  g.state = kFinished;
  // The copy is needed because Append may move the list, and the tap's fields are filled in after
  // that. The tap recogniser lands behind this one and so runs in the same step as the lift.
  const CGesture from = g;
  CGesture& tap = Append(kTap, from.device, t);
  tap.x = from.x;
  tap.y = from.y;
  tap.startX = from.startX;
  tap.startY = from.startY;
}

void ProcessTap(size_t i, int64_t t) {
  CGesture& g = g_gesture.recognisers[i];
  UpdatePosition(g);
  const GestureThresholds& th = g_GestureThresholds;
  const bool held = Held(g.device);
  const float away = InchDistance(static_cast<float>(g.x - g.startX),
                                  static_cast<float>(g.y - g.startY));
  // Without tap counting the tap is held back until it cannot become a double tap. With
  // doubleTapTime at 200000, a lift at 1000000 is reported in the first step later than 1200000,
  // unless a new press comes first.
  if (!th.tapCount) {
    if (t - g.startTime > th.doubleTapTime) {
      EmitTap(g, g.x, g.y, 1);
      g.state = kFinished;
    } else if (held) {
      g.state = kFinished;
      // UpdatePosition has already moved x and y to the new press, so this compares the second
      // press with the point where the first one started. A press that is too far away ends this
      // recogniser, which frees the device for a new kUnknown one.
      if (away < th.doubleTapDistance) {
        AppendAt(kDoubleTap, g.device, t, g.x, g.y);
      } else {
        EmitTap(g, g.x, g.y, 1);
      }
    }
    return;
  }
  // With tap counting each tap is reported at once. State 1 waits for the next press and state 2
  // for its lift, so three quick taps go 0, 1, 2, 1, 2, 1 and emit tapcount 1, 2 and 3. A long
  // pause, a distant press or a drag ends the run.
  switch (g.state) {
    case 0:
      g.tapCount = 1;
      EmitTap(g, g.x, g.y, g.tapCount);
      g.startTime = t;
      g.state = 1;
      return;
    case 1:
      if (t - g.startTime > th.doubleTapTime) {
        g.state = kFinished;
      } else if (held) {
        if (away < th.doubleTapDistance) {
          g.state = 2;
          g.startTime = t;
          // Only the second press of a run starts a double tap; later presses just raise the
          // count. This is the last use of g, because appending may move the list.
          if (g.tapCount == 1) AppendAt(kDoubleTap, g.device, t, g.x, g.y);
        } else {
          g.state = kFinished;
        }
      }
      return;
    case 2:
      if (held) {
        if (DragBegins(g, t)) {
          g.state = kFinished;
          AppendAt(kDrag, g.device, t, g.startX, g.startY);
        }
        return;
      }
      ++g.tapCount;
      EmitTap(g, g.x, g.y, g.tapCount);
      g.startTime = t;
      g.state = 1;
      return;
    default: return;
  }
}

void ProcessDoubleTap(size_t i, int64_t t) {
  CGesture& g = g_gesture.recognisers[i];
  UpdatePosition(g);
  if (Held(g.device)) {
    if (!DragBegins(g, t)) return;
    g.state = kFinished;
    // Without tap counting the first tap is still unreported and this recogniser is the only one
    // watching the press, so it emits that tap and starts the drag. With counting, the tap
    // recogniser in state 2 has done the former and does the latter; repeating them here would
    // give two drags.
    if (!g_GestureThresholds.tapCount) {
      EmitTap(g, g.startX, g.startY, 1);
      AppendAt(kDrag, g.device, t, g.startX, g.startY);
    }
    return;
  }
  Collect(kGestureDoubleTap, g.x, g.y, &g.instances, false);
  EmitSingle(kGestureDoubleTap, g, g.x, g.y, g.prevX, g.prevY);
  g.state = kFinished;
}

void ProcessDrag(size_t i, int64_t t) {
  CGesture& g = g_gesture.recognisers[i];
  UpdatePosition(g);
  if (g.state == 0) {
    Collect(kGestureDragStart, g.startX, g.startY, &g.instances, false);
    // The list ends up holding the instances found at the start point for all four subtypes. Later
    // dragging and end events reuse it, so the set does not follow the finger as it moves.
    for (int32_t sub : {kGestureDragging, kGestureDragEnd, kGestureFlick}) {
      Collect(sub, g.startX, g.startY, &g.instances, true);
    }
    EmitSingle(kGestureDragStart, g, g.startX, g.startY, g.startX, g.startY);
    g.state = 1;
    return;
  }
  if (Held(g.device)) {
    if (g.x != g.prevX || g.y != g.prevY) EmitSingle(kGestureDragging, g, g.x, g.y, g.prevX, g.prevY);
    return;
  }
  // The speed is the last held movement over the time since the previous step. Eight pixels over
  // 16000 microseconds give 8 / 0.016 = 500 pixels per second, which InchDistance turns into
  // inches per second. A zero interval counts as no speed.
  const double dt = static_cast<double>(t - g.lastTime) / 1000000.0;
  const double vx = dt != 0.0 ? (g.x - g.prevX) / dt : 0.0;
  const double vy = dt != 0.0 ? (g.y - g.prevY) / dt : 0.0;
  const bool flick =
      InchDistance(static_cast<float>(vx), static_cast<float>(vy)) > g_GestureThresholds.flickSpeed;
  GestureEvent& end = EmitSingle(kGestureDragEnd, g, g.x, g.y, g.prevX, g.prevY);
  // This has to come before the flick event is emitted, since that may move the event vector and
  // leave end dangling.
  Key(end, "isflick", flick ? 1.0 : 0.0);
  if (flick) {
    Collect(kGestureFlick, g.x, g.y, &g.instances, true);
    EmitSingle(kGestureFlick, g, g.x, g.y, g.prevX, g.prevY);
  }
  g.state = kFinished;
}

struct PairPoints {
  float x1 = 0, y1 = 0, x2 = 0, y2 = 0;
  bool ended = false;
  bool moved = false;
};
PairPoints Pair(const CGesture& g) {
  PairPoints p;
  const GestureTouch* a = FindTouch(g.touch1);
  const GestureTouch* b = FindTouch(g.touch2);
  // Both tests are needed. A lift usually shows as the released flag, but one that falls in the
  // step emitting the start event is seen only in the next step, when the touch has been removed
  // and FindTouch gives null.
  p.ended = a == nullptr || b == nullptr || a->released || b->released;
  int32_t d = 0;
  LatestPosition(g.touch1, &p.x1, &p.y1, &d);
  LatestPosition(g.touch2, &p.x2, &p.y2, &d);
  for (const GestureTouch* touch : {a, b}) {
    if (touch == nullptr) continue;
    const TouchSample* now = touch->Sample(0);
    const TouchSample* before = touch->Sample(1);
    if (now != nullptr && before != nullptr && (now->x != before->x || now->y != before->y)) {
      p.moved = true;
    }
  }
  return p;
}

void ProcessPinch(size_t i) {
  CGesture& g = g_gesture.recognisers[i];
  const PairPoints p = Pair(g);
  if (g.state == 0) {
    // The centre is set once and not updated, so every event of the gesture reports the midpoint
    // where it started, even if both fingers wander.
    g.midX = (p.x1 + p.x2) / 2.0f;
    g.midY = (p.y1 + p.y2) / 2.0f;
    const auto mx = static_cast<int32_t>(g.midX), my = static_cast<int32_t>(g.midY);
    Collect(kGesturePinchIn, mx, my, &g.instances, false);
    for (int32_t sub : {kGesturePinchOut, kGesturePinchStart, kGesturePinchEnd}) {
      Collect(sub, mx, my, &g.instances, true);
    }
    g.initialDistance = g.lastDistance = InchDistance(p.x2 - p.x1, p.y2 - p.y1);
    g.view = ViewAtPoint(g.midX, g.midY);
    EmitDouble(kGesturePinchStart, g, true, 1.0, 1.0);
    g.state = 1;
    return;
  }
  if (p.ended) {
    EmitDouble(kGesturePinchEnd, g, true, 1.0, 1.0);
    g.state = kFinished;
    return;
  }
  if (!p.moved || !(g.lastDistance > 0.0f)) return;
  const float d = InchDistance(p.x2 - p.x1, p.y2 - p.y1);
  // Relative compares with the last measured distance and absolute with the first. Starting 2
  // inches apart and moving to 2.5 and then 3 gives relative 1.25 and 1.2, absolute 1.25 and 1.5.
  // The check above keeps the divisor positive.
  const float relative = d / g.lastDistance;
  const float absolute = g.initialDistance > 0.0f ? d / g.initialDistance : 1.0f;
  g.lastDistance = d;
  if (relative > 1.0f) EmitDouble(kGesturePinchOut, g, true, relative, absolute);
  else if (relative < 1.0f) EmitDouble(kGesturePinchIn, g, true, relative, absolute);
}

// The angle of (vx, vy) from the y axis, 0 to 2 pi; false for a zero vector.
bool Angle(float vx, float vy, float* angle) {
  const float len = std::sqrt(vx * vx + vy * vy);
  if (!(len > 0.0f)) return false;
  // Rounding can push the quotient just past 1, for which acos gives NaN, hence the clamp. acos
  // covers only half a turn, so a negative vx is mirrored into the other half: (1, 0) gives pi / 2
  // and (-1, 0) gives 3 pi / 2.
  float a = std::acos(std::clamp(vy / len, -1.0f, 1.0f));
  if (vx < 0.0f) a = kTwoPi - a;
  *angle = a;
  return true;
}

bool PairAngle(const CGesture& g, float* angle) {
  const GestureTouch* a = FindTouch(g.touch1);
  const GestureTouch* b = FindTouch(g.touch2);
  const TouchSample* sa = a != nullptr ? a->Sample(0) : nullptr;
  const TouchSample* sb = b != nullptr ? b->Sample(0) : nullptr;
  const float ax = sa != nullptr ? sa->xInches : 0.0f, ay = sa != nullptr ? sa->yInches : 0.0f;
  const float bx = sb != nullptr ? sb->xInches : 0.0f, by = sb != nullptr ? sb->yInches : 0.0f;
  return Angle(bx - ax, by - ay, angle);
}

void ProcessRotate(size_t i) {
  CGesture& g = g_gesture.recognisers[i];
  const PairPoints p = Pair(g);
  if (g.state == 0) {
    g.midX = (p.x1 + p.x2) / 2.0f;
    g.midY = (p.y1 + p.y2) / 2.0f;
    const auto mx = static_cast<int32_t>(g.midX), my = static_cast<int32_t>(g.midY);
    Collect(kGestureRotating, mx, my, &g.instances, false);
    for (int32_t sub : {kGestureRotateStart, kGestureRotateEnd}) {
      Collect(sub, mx, my, &g.instances, true);
    }
    float angle = 0.0f;
    // Stored so that the first rotating event measures from the start. Beginning at 1.0 radian and
    // reading 1.1 and then 1.3 gives steps of about 5.73 and 11.46 degrees and a total of 17.19.
    // If the fingers coincide there is no angle and lastAngle stays 0.
    if (PairAngle(g, &angle)) g.lastAngle = angle;
    g.view = ViewAtPoint(g.midX, g.midY);
    EmitDouble(kGestureRotateStart, g, false, 0.0, 0.0);
    g.state = 1;
    return;
  }
  if (p.ended) {
    EmitDouble(kGestureRotateEnd, g, false, 0.0, g.totalAngle * kRadToDeg);
    g.state = kFinished;
    return;
  }
  float angle = 0.0f;
  if (!PairAngle(g, &angle) || angle == g.lastAngle) return;
  float step = angle - g.lastAngle;
  if (step > kPi) step -= kTwoPi;
  g.totalAngle += step;
  EmitDouble(kGestureRotating, g, false, step * kRadToDeg, g.totalAngle * kRadToDeg);
  g.lastAngle = angle;
}

void Process(size_t i, int64_t t) {
  switch (g_gesture.recognisers[i].kind) {
    case kUnknown: ProcessUnknown(i, t); break;
    case kTap: ProcessTap(i, t); break;
    case kDoubleTap: ProcessDoubleTap(i, t); break;
    case kDrag: ProcessDrag(i, t); break;
    case kPinch: ProcessPinch(i); break;
    case kRotate: ProcessRotate(i); break;
    default: break;
  }
}

void UpdateTouches(int64_t t) {
  std::vector<GestureTouch>& touches = g_gesture.touches;
  // Removes the touches flagged in the previous step. This comes before the search for new
  // presses, so that a device pressed again straight after a lift gets a new touch with a new id
  // and start sample.
  touches.erase(std::remove_if(touches.begin(), touches.end(),
                               [](const GestureTouch& touch) { return touch.released; }),
                touches.end());
  for (GestureTouch& touch : touches) {
    if (Held(touch.device)) touch.Add(t, PointerX(touch.device), PointerY(touch.device));
    else touch.released = true;
  }
  for (int32_t device = 0; device < kGestureDevices; ++device) {
    if (!Held(device)) continue;
    const bool known = std::any_of(touches.begin(), touches.end(),
                                   [device](const GestureTouch& touch) {
                                     return touch.device == device;
                                   });
    if (known) continue;
    touches.emplace_back();
    GestureTouch& touch = touches.back();
    touch.device = device;
    touch.id = g_gesture.nextTouchId++;
    touch.Add(t, PointerX(device), PointerY(device));
    // Kept apart from the ring, which overwrites its oldest samples. Travel measures from here
    // however long the finger stays down.
    touch.first = touch.samples[0];
  }
}

// Skips a pair already in a recogniser of 'kind', or one whose touch is in another two-finger
// recogniser with a different partner.
bool PairTaken(int32_t kind, int32_t a, int32_t b) {
  for (const CGesture& g : g_gesture.recognisers) {
    if (g.TouchCount() < 2) continue;
    const bool ua = g.UsesTouch(a), ub = g.UsesTouch(b);
    if (g.kind == kind && ua && ub) return true;
    // One shared finger blocks the pair, so a third finger cannot join a running gesture. Two
    // shared fingers under the other kind do not, which lets a pinch and a rotation run together
    // on the same pair.
    if (ua != ub) return true;
  }
  return false;
}

struct Vec {
  float x = 0.0f, y = 0.0f;
  float Length() const { return std::sqrt(x * x + y * y); }
  Vec Unit() const {
    const float l = Length();
    return l > 0.0f ? Vec{x / l, y / l} : Vec{};
  }
};
float Dot(Vec a, Vec b) { return a.x * b.x + a.y * b.y; }

Vec Travel(const GestureTouch& touch) {
  const TouchSample* s = touch.Sample(0);
  if (s == nullptr) return {};
  return {s->xInches - touch.first.xInches, s->yInches - touch.first.yInches};
}
Vec InchesOf(const GestureTouch& touch) {
  const TouchSample* s = touch.Sample(0);
  return s != nullptr ? Vec{s->xInches, s->yInches} : Vec{};
}

bool IsPinch(const GestureTouch& a, const GestureTouch& b) {
  const GestureThresholds& th = g_GestureThresholds;
  const float cT = std::cos(th.pinchAngleTowards * kDegToRad);
  const float cA = std::cos(th.pinchAngleAway * kDegToRad);
  const float cO = std::cos(th.pinchOppositionAngle * kDegToRad);
  const Vec da = Travel(a), db = Travel(b);
  const float la = da.Length(), lb = db.Length();
  // At least one finger must have travelled far enough since its press; the other may rest.
  if (!(la > th.pinchDistance || lb > th.pinchDistance)) return false;
  const Vec pa = InchesOf(a), pb = InchesOf(b);
  const Vec u = Vec{pb.x - pa.x, pb.y - pa.y}.Unit();
  // This is the cosine between a finger's travel and the direction to its partner, negated for b
  // so that positive means towards the partner for both. With both angles at 45 degrees the limits
  // are about 0.707 and -0.707: moving straight in gives 1 and passes, moving sideways gives 0 and
  // fails.
  const float ka = Dot(da.Unit(), u);
  const float kb = -Dot(db.Unit(), u);
  auto qualifies = [cT, cA](float k) { return k > cT || k < -cA; };
  if (la < 0.001f) return lb < 0.001f ? qualifies(ka) : qualifies(kb);
  if (lb < 0.001f) return qualifies(ka);
  // When both fingers moved, their directions must be roughly opposite. At an opposition angle of
  // 45 degrees the dot product must be below -0.707, so two fingers swiping the same way, near 1,
  // are no pinch.
  if (!(Dot(da.Unit(), db.Unit()) < -cO)) return false;
  return qualifies(ka) || qualifies(kb);
}

bool IsRotation(const GestureTouch& a, const GestureTouch& b, int64_t t) {
  const GestureThresholds& th = g_GestureThresholds;
  const float threshold = th.rotateAngle * kDegToRad;
  // Start of the time window. The loop walks back from the newest samples of both touches and sums
  // the angle steps until both samples are older than this or one history runs out.
  const int64_t w = t - th.rotateTime;
  int32_t backA = 0, backB = 0;
  float total = 0.0f, previous = 0.0f;
  bool first = true;
  int64_t oldest = t;
  for (;;) {
    const TouchSample* sa = a.Sample(backA);
    const TouchSample* sb = b.Sample(backB);
    if (sa == nullptr || sb == nullptr) break;
    oldest = std::min(sa->time, sb->time);
    if (sa->time < w && sb->time < w) break;
    float angle = 0.0f;
    if (Angle(sb->xInches - sa->xInches, sb->yInches - sa->yInches, &angle)) {
      if (first) {
        total = 0.0f;
        first = false;
      } else {
        float step = angle - previous;
        if (step > kPi) step -= kTwoPi;
        // Stops once the sum would change sign. With a total of 0.3, a step of -0.1 is accepted
        // and leaves 0.2, but a step of -0.4 ends the walk.
        if ((total + step) * total < 0.0f) break;
        total += step;
      }
      previous = angle;
    }
    // The finger with the newer sample steps back alone, which keeps the compared samples close in
    // time when the two histories do not line up.
    if (sa->time == sb->time) {
      ++backA;
      ++backB;
    } else if (sa->time > sb->time) {
      ++backA;
    } else {
      ++backB;
    }
  }
  // The walk must have reached the start of the window. Fingers down for less than rotateTime fail
  // here, and so does a turn that reversed inside the window. The steps were summed backwards in
  // time, so only the size of the total is used.
  return oldest <= w && std::fabs(total) > threshold;
}

void DetectPairs(int64_t t, int32_t kind) {
  // Indices, not references: appending a recogniser never touches the touch list.
  const std::vector<GestureTouch>& touches = g_gesture.touches;
  for (size_t ia = 0; ia < touches.size(); ++ia) {
    if (touches[ia].released) continue;
    for (size_t ib = ia + 1; ib < touches.size(); ++ib) {
      if (touches[ib].released) continue;
      const GestureTouch& a = touches[ia];
      const GestureTouch& b = touches[ib];
      if (PairTaken(kind, a.id, b.id)) continue;
      if (kind == kPinch ? !IsPinch(a, b) : !IsRotation(a, b, t)) continue;
      const int32_t idA = a.id, idB = b.id;
      // The pair takes its first run in the next step, since detection comes after the recogniser
      // walk. Single-finger recognisers on the same devices are left running.
      CGesture& g = Append(kind, -1, t);
      g.touch1 = idA;
      g.touch2 = idB;
    }
  }
}

}  // namespace

const TouchSample* GestureTouch::Sample(int32_t back) const {
  if (back < 0 || back >= Count()) return nullptr;
  // Index 0 is the newest sample, in the slot before head. The added term keeps the dividend from
  // going negative: in a ring of 8 with head 2, back 3 gives (2 - 1 - 3 + 16) % 8 = 6.
  return &samples[static_cast<size_t>((head - 1 - back + 2 * kGestureRingSize) % kGestureRingSize)];
}

void GestureTouch::Add(int64_t t, int32_t x, int32_t y) {
  TouchSample& s = samples[static_cast<size_t>(head)];
  s.time = t;
  s.x = x;
  s.y = y;
  s.xInches = static_cast<float>(x) / static_cast<float>(kGestureDpi);
  s.yInches = static_cast<float>(y) / static_cast<float>(kGestureDpi);
  head = (head + 1) % kGestureRingSize;
  // When head catches up with tail the oldest sample is given up. One slot therefore stays unused,
  // and the ring holds at most kGestureRingSize - 1 samples.
  if (head == tail) tail = (tail + 1) % kGestureRingSize;
}

int32_t Gesture_EventSubtype(int32_t kind, bool global) {
  if (kind < 0 || kind > kGestureRotateEnd) return -1;
  return global ? kGestureGlobalBase + kind : kind;
}

void Gesture_Process(int64_t t) {
  g_gesture.events.clear();
  // Has to run before the recognisers, because pinch and rotate read this step's samples and
  // released flags.
  UpdateTouches(t);
  g_gesture.finished.clear();
  // Recognisers appended during the walk run in this same step.
  for (size_t i = 0; i < g_gesture.recognisers.size(); ++i) {
    Process(i, t);
    // Fetched again by index, as Process may have appended and moved the list.
    CGesture& g = g_gesture.recognisers[i];
    g.lastTime = t;
    if (g.state == kFinished) g_gesture.finished.push_back(i);
  }
  std::vector<CGesture>& list = g_gesture.recognisers;
  list.erase(std::remove_if(list.begin(), list.end(),
                            [](const CGesture& g) { return g.state == kFinished; }),
             list.end());
  // Comes after the erase, so a device whose recogniser has just finished while still held gets a
  // new one in this step. Its first run is in the next step.
  for (int32_t device = 0; device < kGestureDevices; ++device) {
    if (!Held(device)) continue;
    const bool used = std::any_of(list.begin(), list.end(),
                                  [device](const CGesture& g) { return UsesDevice(g, device); });
    if (used) continue;
    CGesture& g = Append(kUnknown, device, t);
    g.x = g.startX = PointerX(device);
    g.y = g.startY = PointerY(device);
  }
  DetectPairs(t, kPinch);
  DetectPairs(t, kRotate);
}

// The next Gesture_Process call clears this list, so events must be consumed between steps.
const std::vector<GestureEvent>& Gesture_Events() { return g_gesture.events; }
const std::vector<GestureTouch>& Gesture_Touches() { return g_gesture.touches; }
int32_t Gesture_RecogniserCount() { return static_cast<int32_t>(g_gesture.recognisers.size()); }

void Gesture_Free() {
  g_gesture.recognisers.clear();
  g_gesture.touches.clear();
  g_gesture.events.clear();
  g_gesture.finished.clear();
}

namespace {

// Scripts use seconds while the thresholds hold whole microseconds: 0.25 becomes 250000. Fractions
// of a microsecond are cut off.
int64_t Microseconds(double seconds) { return static_cast<int64_t>(seconds * 1000000.0); }
double Seconds(int64_t us) { return static_cast<double>(us) / 1000000.0; }

// The field is a template argument, so each threshold gets its own plain function that fits the
// built-in table.
template <int64_t GestureThresholds::*Field>
void F_SetTime(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_GestureThresholds.*Field = Microseconds(ArgGetReal(argc, args, 0));
}
template <int64_t GestureThresholds::*Field>
void F_GetTime(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, Seconds(g_GestureThresholds.*Field));
}
template <float GestureThresholds::*Field>
void F_SetFloat(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_GestureThresholds.*Field = ArgGetFloat(argc, args, 0);
}
template <float GestureThresholds::*Field>
void F_GetFloat(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, static_cast<double>(g_GestureThresholds.*Field));
}
void F_SetTapCount(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_GestureThresholds.tapCount = ArgGetBool(argc, args, 0);
}
void F_GetTapCount(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, g_GestureThresholds.tapCount ? 1.0 : 0.0);
}

using T = GestureThresholds;
constexpr BuiltinDef kGestureBuiltins[] = {
    {"gesture_drag_time", F_SetTime<&T::dragTime>, 1},
    {"gesture_drag_distance", F_SetFloat<&T::dragDistance>, 1},
    {"gesture_flick_speed", F_SetFloat<&T::flickSpeed>, 1},
    {"gesture_double_tap_time", F_SetTime<&T::doubleTapTime>, 1},
    {"gesture_double_tap_distance", F_SetFloat<&T::doubleTapDistance>, 1},
    {"gesture_pinch_distance", F_SetFloat<&T::pinchDistance>, 1},
    {"gesture_pinch_angle_towards", F_SetFloat<&T::pinchAngleTowards>, 1},
    {"gesture_pinch_angle_away", F_SetFloat<&T::pinchAngleAway>, 1},
    {"gesture_rotate_time", F_SetTime<&T::rotateTime>, 1},
    {"gesture_rotate_angle", F_SetFloat<&T::rotateAngle>, 1},
    {"gesture_tap_count", F_SetTapCount, 1},
    {"gesture_get_drag_time", F_GetTime<&T::dragTime>, 0},
    {"gesture_get_double_tap_time", F_GetTime<&T::doubleTapTime>, 0},
    {"gesture_get_rotate_time", F_GetTime<&T::rotateTime>, 0},
    {"gesture_get_drag_distance", F_GetFloat<&T::dragDistance>, 0},
    {"gesture_get_flick_speed", F_GetFloat<&T::flickSpeed>, 0},
    {"gesture_get_double_tap_distance", F_GetFloat<&T::doubleTapDistance>, 0},
    {"gesture_get_pinch_distance", F_GetFloat<&T::pinchDistance>, 0},
    {"gesture_get_pinch_angle_towards", F_GetFloat<&T::pinchAngleTowards>, 0},
    {"gesture_get_pinch_angle_away", F_GetFloat<&T::pinchAngleAway>, 0},
    {"gesture_get_rotate_angle", F_GetFloat<&T::rotateAngle>, 0},
    {"gesture_get_tap_count", F_GetTapCount, 0},
};

}  // namespace

void Gesture_RegisterBuiltins() {
  CodeRegisterBuiltins(kGestureBuiltins, std::size(kGestureBuiltins));
}
