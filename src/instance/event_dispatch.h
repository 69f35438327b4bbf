// Event dispatch: the CEvent record (an event handler of an object type or a timeline moment),
// the dispatch that finds an instance type's handler and runs it under a nesting limit of 32 with
// the current-event values saved and restored, the dispatch of timeline moments, and the display
// names of events for run-time error messages. The current-event values are those of the
// innermost running event; outside any event they keep what the last restore left.
// Main thread only.
#pragma once

#include <cstdint>
#include <memory>

#include "vm/code.h"

class CInstance;
class ChunkReader;

// ---- Event numbering ----
constexpr int32_t kEventCreate = 0;
constexpr int32_t kEventDestroy = 1;
constexpr int32_t kEventAlarm = 2;
constexpr int32_t kEventStep = 3;
constexpr int32_t kEventCollision = 4;
constexpr int32_t kEventKeyboard = 5;
constexpr int32_t kEventMouse = 6;
constexpr int32_t kEventOther = 7;
constexpr int32_t kEventDraw = 8;
constexpr int32_t kEventKeyPress = 9;
constexpr int32_t kEventKeyRelease = 10;
constexpr int32_t kEventCleanUp = 12;
constexpr int32_t kEventGesture = 13;
constexpr int32_t kEventPreCreate = 14;
constexpr int32_t kEventTimelineMoment = 100000;

constexpr int32_t kMaxEventNesting = 32;

class CEvent {
 public:
  // Reads the action list at file offset 'actionList' (u32 action count, then the action
  // offsets): with a CODE chunk recorded, the code index at byte 32 of the first action becomes
  // the event's code. False only when the list or the action runs past the image.
  bool Load(ChunkReader& reader, uint64_t actionList);
  // Runs the code with self and other, argument_relative cleared around it; the result of
  // CodeExecuteOrReport.
  bool Execute(CInstance* self, CInstance* other);

  std::unique_ptr<CCode> code;  // null when the data file carries no bytecode
  int32_t ownerIndex = -1;      // the object type that defines the event
};

// ---- Current-event state (read through event_type, event_number, event_object) ----
extern int32_t g_CurrentEventType;
extern int32_t g_CurrentEventNumber;
extern int32_t g_CurrentEventObject;
extern int32_t g_EventNestingDepth;  // dispatches in progress
extern bool g_ArgumentRelative;      // the running action is relative

// ---- Dispatch ----
// The general dispatch of event (type, subtype) of object type 'objectIndex' on 'self'.
void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                  int32_t subtype);
// PerformEvent with the instance's own object; an escaping script exception goes to
// HandleUncaughtException. Nothing for a null instance.
void PerformEventSafe(CInstance* instance, CInstance* other, int32_t type, int32_t subtype);
// The event on every active instance of the current room that is neither destroyed, deactivated
// nor marked for deferred destruction; only while the game-state request is -1.
void PerformEventAll(int32_t type, int32_t subtype);
// PerformEvent without the instance test and the room and game-state gate (asynchronous events).
void PerformEventUnchecked(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                           int32_t subtype);
// The handler of one event of one object type, looked up once for a pass over the type's
// instances (each pass would otherwise find the handler, the type and its name per instance).
struct PreparedEvent {
  CEvent* event = nullptr;         // null when the type has no handler for the event
  const char* objectName = "";     // the name of the type that defines the handler
  int32_t objectIndex = -1;
  int32_t type = 0;
  int32_t subtype = 0;
  uint64_t objectsVersion = 0;     // Object_EventsVersion() when looked up
};
PreparedEvent PrepareEvent(int32_t objectIndex, int32_t type, int32_t subtype);
// PerformEventSafe(instance, instance, prepared type and subtype): the prepared handler runs when
// the instance is still of the prepared object and no type or event map changed since; otherwise
// the general dispatch looks the handler up.
void PerformPreparedEventSafe(CInstance* instance, const PreparedEvent& prepared);
// Runs moment 'moment' of timeline 'timeline' on 'instance'.
void TimeLine_PerformMoment(CInstance* instance, CInstance* other, int32_t timeline,
                            int32_t moment);

// ---- Names ----
// Display text of an event, in one shared buffer that the next call overwrites.
const char* GetEventName(int32_t type, int32_t subtype);
