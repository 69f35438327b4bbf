// Touch gestures over pointer devices 0 to 9: taps, double taps, drags and flicks of one finger,
// pinches and rotations of two. Gesture_Process runs once a step: it tracks the held devices
// as touches with a 64-slot sample ring, runs every recogniser, and queues the events they emit
// with their map's keys and values and the instance ids to receive them. The game layer turns
// the queue into maps and events (it fills GestureHooks for room coordinates, views and the
// instances under a point). Positions are window pixels; inches are pixels at 96 dots per inch.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

constexpr int32_t kGestureDevices = 10;
constexpr int32_t kGestureRingSize = 64;
constexpr int32_t kGestureDpi = 96;
// Event kinds 0 to 12 (the instance subtypes); the global subtype is 64 + kind.
enum GestureEventKind : int32_t {
  kGestureTap = 0,
  kGestureDoubleTap,
  kGestureDragStart,
  kGestureDragging,
  kGestureDragEnd,
  kGestureFlick,
  kGesturePinchStart,
  kGesturePinchIn,
  kGesturePinchOut,
  kGesturePinchEnd,
  kGestureRotateStart,
  kGestureRotating,
  kGestureRotateEnd,
};
constexpr int32_t kGestureGlobalBase = 64;
// Single-finger maps hold 20 keys (plus "tapcount" or "isflick"), two-finger maps 23.
constexpr int32_t kGestureMaxKeys = 23;

// kind or 64 + kind when global; -1 for a kind above 12.
int32_t Gesture_EventSubtype(int32_t kind, bool global);

struct GestureThresholds {
  int64_t dragTime = 160000;  // microseconds
  float dragDistance = 0.1f;  // inches
  float flickSpeed = 2.0f;    // inches per second
  int64_t doubleTapTime = 100000;
  float doubleTapDistance = 0.1f;
  float pinchDistance = 0.1f;
  float pinchAngleTowards = 45.0f;  // degrees
  float pinchAngleAway = 45.0f;
  float pinchOppositionAngle = 45.0f;
  int64_t rotateTime = 160000;
  float rotateAngle = 5.0f;
  bool tapCount = true;
};
extern GestureThresholds g_GestureThresholds;

struct TouchSample {
  int64_t time = 0;
  int32_t x = 0;
  int32_t y = 0;
  float xInches = 0.0f;
  float yInches = 0.0f;
};

struct GestureTouch {
  int32_t device = 0;
  int32_t id = 0;
  TouchSample first;
  TouchSample samples[kGestureRingSize];
  int32_t head = 0;
  int32_t tail = 0;
  bool released = false;
  // Samples held (at most 63).
  int32_t Count() const { return (head - tail + kGestureRingSize) % kGestureRingSize; }
  // back 0 is the latest sample; null beyond the filled range.
  const TouchSample* Sample(int32_t back) const;
  void Add(int64_t t, int32_t x, int32_t y);
};

// One queued event: its kind, the map's keys and values in order, and the receivers.
struct GestureEvent {
  int32_t kind = 0;
  int32_t keyCount = 0;
  const char* keys[kGestureMaxKeys + 1] = {};
  double values[kGestureMaxKeys + 1] = {};
  std::vector<int32_t> instances;
};

struct GestureHooks {
  // Room coordinates of a window point through view 'view' (the first view under it when -1).
  void (*toRoom)(int32_t view, int32_t x, int32_t y, int32_t* roomX, int32_t* roomY) = nullptr;
  int32_t (*viewAtPoint)(int32_t x, int32_t y) = nullptr;
  // The instances under a window point that handle 'subtype'; appended without duplicates when
  // 'append', else the list is refilled.
  void (*collect)(int32_t subtype, int32_t x, int32_t y, std::vector<int32_t>* list,
                  bool append) = nullptr;
};
extern GestureHooks g_GestureHooks;

// One step at time t (microseconds): touch tracking, recognition, the new queue.
void Gesture_Process(int64_t t);
// The events queued by the last Gesture_Process, in queue order.
const std::vector<GestureEvent>& Gesture_Events();
// Recognisers, touches and the queue emptied; the counters and thresholds stay.
void Gesture_Free();
// Touches being tracked (tests and diagnostics).
const std::vector<GestureTouch>& Gesture_Touches();
int32_t Gesture_RecogniserCount();

void Gesture_RegisterBuiltins();
