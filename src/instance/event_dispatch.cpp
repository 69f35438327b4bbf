// Event dispatch and event display names. Dispatch saves the current-event values and the error
// context around each run so that nested events (event_perform, a Destroy inside a Step) restore
// what the outer event saw. The nesting counter stops runaway recursion at 32 levels.
#include "instance/event_dispatch.h"

#include <cstdio>

#include "instance/instance_list.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "instance/timelines.h"
#include "platform/chunk_reader.h"
#include "value/instance.h"
#include "vm/errors.h"
#include "vm/exceptions.h"
#include "vm/scripts.h"

// Runs event handlers on instances and words events for error messages. A request passes the room
// and game-state gate, then the handler is looked up by object type, event type and subtype, and
// RunHandler executes it with the globals below describing it. The unchecked entry skips the gate,
// and a prepared event skips the lookup while it is still valid. Timeline moments take their own
// path, which saves and restores the same globals. The nesting depth also picks the name buffer of
// a running event, so it must rise before the buffer is chosen and fall after the handler ends.
int32_t g_CurrentEventType = 0;
int32_t g_CurrentEventNumber = 0;
int32_t g_CurrentEventObject = 0;
// Zero outside RunHandler and 1 inside the outermost handler. It indexes g_ContextNames and
// g_ContextNameEvents, so those arrays are used from entry 1 to entry kMaxEventNesting.
int32_t g_EventNestingDepth = 0;
bool g_ArgumentRelative = false;

namespace {

// A GameStateRequest of any other value counts as a pending change.
constexpr int32_t kGameStateRunning = -1;

// Event names for the error context, one buffer per nesting level so that an inner event does
// not overwrite the name an outer event's error would show. Beside each, the event it names
// (type and subtype, plus one; 0 for none, or a name not kept): a pass that runs one event for
// every instance formats its name once, not once per instance.
char g_ContextNames[kMaxEventNesting + 2][512];
// The zeros mark each level's buffer as holding no kept name, so the first event at a level
// formats its text.
uint64_t g_ContextNameEvents[kMaxEventNesting + 2] = {};

// Packs the event into one comparable number: type 3 with subtype 1 gives 0x300000001, plus one is
// 0x300000002. The added one keeps type 0 with subtype 0 from giving 0, which stands for "not
// kept".
uint64_t ContextNameKey(int32_t type, int32_t subtype) {
  // Both halves go through uint32_t first, since a negative subtype would otherwise sign-extend
  // over the type half.
  return ((static_cast<uint64_t>(static_cast<uint32_t>(type)) << 32) |
          static_cast<uint32_t>(subtype)) + 1;
}

// The member initialisers take the snapshot, so an object of this type must be constructed before
// the globals are changed. The destructor puts the values back on a normal return and also when an
// exception unwinds, which lets nested handlers restore in reverse order.
struct SavedEvent {
  int32_t type = g_CurrentEventType;
  int32_t number = g_CurrentEventNumber;
  int32_t object = g_CurrentEventObject;
  ErrorEventContext context = g_ErrorEventContext;
  ~SavedEvent() {
    g_CurrentEventType = type;
    g_CurrentEventNumber = number;
    g_CurrentEventObject = object;
    g_ErrorEventContext = context;
  }
};

// Keeps the nesting counter balanced also when a script exception unwinds through the dispatch.
struct NestingGuard {
  NestingGuard() { ++g_EventNestingDepth; }
  ~NestingGuard() { --g_EventNestingDepth; }
};

// While a game-state change is pending only these events run, and only for persistent
// instances or in a persistent room.
bool RunsWhileRequestPending(int32_t type) {
  return type == kEventCreate || type == kEventDestroy || type == kEventAlarm ||
         type == kEventOther || type == kEventPreCreate;
}

// Decides whether an event may run now. For example, with a change pending a Step event is refused
// for every instance, while an Alarm event runs if the instance or the current room is persistent.
bool PassesGate(CInstance* self, int32_t type) {
  // Clean Up is settled before the game-state test, so a pending room change does not hold it
  // back; only a raised error does.
  if (type == kEventCleanUp) return !g_ErrorRaised;
  if (GameStateRequest == kGameStateRunning) return true;
  if (!RunsWhileRequestPending(type)) return false;
  return (self->instanceFlags & kInstanceFlagPersistent) != 0 ||
         ActiveList_CurrentRoomPersistent();
}

// Steps 5-6 of the dispatch: run the handler under the nesting limit, with the current-event
// values and the error context set for it and restored after it.
void RunHandler(CInstance* self, CInstance* other, CEvent* event, const char* objectName,
                int32_t type, int32_t subtype) {
  // The guard comes before the limit test so that the early return also lowers the counter. The
  // 32nd nested handler still runs; the 33rd raises the depth to 33 and is refused before any
  // buffer is indexed.
  NestingGuard nesting;
  if (g_EventNestingDepth > kMaxEventNesting) {
    ReportError("PerformEvent recursion depth failure - check for infinite loops, check objects "
                "for parenting");
    return;
  }
  SavedEvent saved;
  // This is the type that defines the handler, not the objectIndex the caller asked for. The
  // callers take objectName from the same ownerIndex, so the index and the name agree.
  g_CurrentEventObject = event->ownerIndex;
  g_CurrentEventType = type;
  g_CurrentEventNumber = subtype;
  char* name = g_ContextNames[g_EventNestingDepth];
  // A collision event's name holds the other object's name, which the object table decides:
  // it is formatted every time.
  const uint64_t key = type == kEventCollision ? 0 : ContextNameKey(type, subtype);
  // Two Step events in a row at one level share the text already in the buffer. A collision stores
  // key 0 after writing its own name, so the next event at that level sees a mismatch and formats
  // again.
  if (key == 0 || g_ContextNameEvents[g_EventNestingDepth] != key) {
    // GetEventName may return its shared static buffer, so the text is copied to this level's own
    // buffer, which the error context then points to while the handler runs.
    std::snprintf(name, sizeof g_ContextNames[0], "%s", GetEventName(type, subtype));
    g_ContextNameEvents[g_EventNestingDepth] = key;
  }
  g_ErrorEventContext.eventKind = type;
  g_ErrorEventContext.subtype = subtype;
  g_ErrorEventContext.eventName = name;
  g_ErrorEventContext.objectName = objectName;
  event->Execute(self, other);
}

// Gives an empty string in place of null, so the error context's objectName can be read as text.
// The pointer is passed on without copying the characters.
const char* OwnerName(const CEvent* event) {
  const char* objectName = Object_GetName(event->ownerIndex);
  return objectName != nullptr ? objectName : "";
}

// Steps 4-6 of the dispatch: find the handler and run it.
void Dispatch(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
              int32_t subtype) {
  const CObjectType* objectType = Object_Get(objectIndex);
  // An index without a type, or a type without a handler for the event, is an ordinary case and
  // ends the dispatch silently.
  if (objectType == nullptr) return;
  CEvent* event = Object_FindEvent(objectType, type, subtype);
  if (event == nullptr) return;
  RunHandler(self, other, event, OwnerName(event), type, subtype);
}

// The dispatch's checks before the handler is found (steps 1-3).
bool DispatchAllowed(CInstance* self, int32_t type) {
  if (self == nullptr || self->objectKind != kObjectKindInstance) {
    ReportError("Attempt to dispatch event on non-instance object");
  }
  if (ActiveList_Current() == nullptr) return false;  // no room is current
  return PassesGate(self, type);
}

}  // namespace

// ---- CEvent ----

bool CEvent::Load(ChunkReader& reader, uint64_t actionList) {
  // With a list at offset 1000, the count is read at 1000 and the first action's offset at 1004;
  // if that offset is 2000, the code index comes from 2032. Only the first action supplies code,
  // whatever the count. The list is checked before the early return, so a truncated list fails
  // even when there is no code to load.
  uint32_t actionCount = 0;
  if (!reader.U32At(actionList, &actionCount, "event action list") ||
      !reader.TableAt(actionList + 4, actionCount, "event action list")) {
    return false;
  }
  if (!Code_HasChunk() || actionCount == 0) return true;
  uint32_t action = 0;
  int32_t codeIndex = 0;
  // The action offset is widened to 64 bits before 32 is added, so an offset near the 32-bit limit
  // cannot wrap round to a small one.
  if (!reader.U32At(actionList + 4, &action, "event action list") ||
      !reader.I32At(uint64_t{action} + 32, &codeIndex, "event action")) {
    return false;
  }
  code = std::make_unique<CCode>(codeIndex);
  return true;
}

bool CEvent::Execute(CInstance* self, CInstance* other) {
  // Saves the flag at construction, which must therefore come before it is cleared. A handler run
  // from inside a relative action thus starts non-relative, and the outer action gets its flag
  // back even after an exception.
  struct RelativeGuard {
    bool saved = g_ArgumentRelative;
    ~RelativeGuard() { g_ArgumentRelative = saved; }
  } relative;
  g_ArgumentRelative = false;
  RValue result{{0}, 0, kKindUndefined};
  const bool ok = CodeExecuteOrReport(self, other, code.get(), &result, false);
  // The handler's return value is not passed on; callers learn only whether the code ran.
  RValue_Release(&result);
  return ok;
}

// ---- Dispatch ----

void PerformEvent(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                  int32_t subtype) {
  if (DispatchAllowed(self, type)) Dispatch(self, other, objectIndex, type, subtype);
}

// Unwinding destroys the guards inside RunHandler before the catch body starts, so
// HandleUncaughtException already sees the outer event's values and depth. Exceptions of other
// types pass through to the caller.
void PerformEventSafe(CInstance* instance, CInstance* other, int32_t type, int32_t subtype) {
  if (instance == nullptr) return;
  try {
    PerformEvent(instance, other, instance->objectIndex, type, subtype);
  } catch (QBKXLException& e) {
    HandleUncaughtException(&e.value);
  }
}

PreparedEvent PrepareEvent(int32_t objectIndex, int32_t type, int32_t subtype) {
  PreparedEvent p;
  p.objectIndex = objectIndex;
  p.type = type;
  p.subtype = subtype;
  // The version ties the stored handler and name pointers to the event tables as they are now; a
  // later mismatch makes PerformPreparedEventSafe ignore them.
  p.objectsVersion = Object_EventsVersion();
  p.event = Object_FindEvent(Object_Get(objectIndex), type, subtype);
  if (p.event != nullptr) p.objectName = OwnerName(p.event);
  return p;
}

void PerformPreparedEventSafe(CInstance* instance, const PreparedEvent& prepared) {
  if (instance == nullptr) return;
  // An earlier handler in the same pass can invalidate the lookup. If the event was prepared for
  // object 5 and this instance has since become object 7, the general path finds object 7's
  // handler instead.
  if (prepared.event == nullptr || instance->objectIndex != prepared.objectIndex ||
      Object_EventsVersion() != prepared.objectsVersion) {
    PerformEventSafe(instance, instance, prepared.type, prepared.subtype);
    return;
  }
  try {
    // The gate is asked again for each instance, because a handler run earlier in the pass may
    // have requested a game-state change.
    if (DispatchAllowed(instance, prepared.type)) {
      RunHandler(instance, instance, prepared.event, prepared.objectName, prepared.type,
                 prepared.subtype);
    }
  } catch (QBKXLException& e) {
    HandleUncaughtException(&e.value);
  }
}

// The request is tested once here and again by PerformEvent for each instance, so a change
// requested halfway holds back the events the gate refuses. A script exception is not caught here
// and ends the walk.
void PerformEventAll(int32_t type, int32_t subtype) {
  const ActiveInstanceList* active = ActiveList_Current();
  if (GameStateRequest != kGameStateRunning || active == nullptr) return;
  // The next instance is taken before each call, so an instance removed by its own event does
  // not end the walk. The walk runs from the tail (lowest depth) toward the head.
  for (CInstance* instance = active->tail; instance != nullptr;) {
    CInstance* next = instance->listPrev;
    // The flags are read when the walk arrives, so an instance that an earlier handler marked is
    // skipped.
    if ((instance->instanceFlags & kInstanceFlagsSkipped) == 0) {
      PerformEvent(instance, instance, instance->objectIndex, type, subtype);
    }
    instance = next;
  }
}

void PerformEventUnchecked(CInstance* self, CInstance* other, int32_t objectIndex, int32_t type,
                           int32_t subtype) {
  // Nesting limit, saved event values and error context still apply, as they belong to RunHandler
  // further down.
  Dispatch(self, other, objectIndex, type, subtype);
}

void TimeLine_PerformMoment(CInstance* instance, CInstance* other, int32_t timeline,
                            int32_t moment) {
  if (GameStateRequest != kGameStateRunning) return;
  CTimeLine* line = TimeLine_Get(timeline);
  if (line == nullptr) return;
  // The word is a tagged value: 0 means no event, an odd value holds a script index above bit 0,
  // and an even one is a CEvent pointer, whose alignment leaves bit 0 clear. Script 21 is stored
  // as 43, and 43 >> 1 gives 21; script 0 is stored as 1, distinct from no event.
  const uintptr_t value = line->MomentEvent(moment);
  if (value == 0) return;
  SavedEvent saved;
  g_CurrentEventType = kEventTimelineMoment;
  g_CurrentEventObject = timeline;
  // The event number is the moment's step from MomentStep, not the moment index passed in.
  g_CurrentEventNumber = line->MomentStep(moment);
  g_ErrorEventContext.eventKind = kErrorEventTimeline;
  g_ErrorEventContext.subtype = g_CurrentEventNumber;
  g_ErrorEventContext.timelineName = TimeLine_Name(timeline);
  if ((value & 1u) != 0) {
    RValue result{{0}, 0, kKindUndefined};
    ScriptArguments none;
    Script_Execute(static_cast<int32_t>(value >> 1), instance, other, 0, &result, &none);
    RValue_Release(&result);
  } else {
    reinterpret_cast<CEvent*>(value)->Execute(instance, other);
  }
}

// ---- Names ----

namespace {

// Returns either a literal or 'buffer', so the result must be used while the caller's buffer is
// still intact.
const char* KeyName(int32_t key, char* buffer, size_t size) {
  switch (key) {
    case 0: return "<no key>";
    case 1: return "<any key>";
    case 8: return "<Backspace>";
    case 9: return "<Tab>";
    case 13: return "<Enter>";
    case 16: return "<Shift>";
    case 17: return "<Ctrl>";
    case 18: return "<Alt>";
    case 27: return "<Escape>";
    case 32: return "<Space>";
    case 33: return "<Page Up>";
    case 34: return "<Page Down>";
    case 35: return "<End>";
    case 36: return "<Home>";
    case 37: return "<Left>";
    case 38: return "<Up>";
    case 39: return "<Right>";
    case 40: return "<Down>";
    case 45: return "<Insert>";
    case 46: return "<Delete>";
    case 106: return "Keypad *";
    case 107: return "Keypad +";
    case 109: return "Keypad -";
    case 110: return "Keypad .";
    case 111: return "Keypad /";
    default: break;
  }
  // These codes equal the ASCII digits and capitals, so 65 gives "A-key". In the ranges below, 101
  // gives "Keypad-5" and 116 gives "F5".
  if ((key >= 48 && key <= 57) || (key >= 65 && key <= 90)) {
    std::snprintf(buffer, size, "%c-key", static_cast<char>(key));
  } else if (key >= 96 && key <= 105) {
    std::snprintf(buffer, size, "Keypad-%d", key - 96);
  } else if (key >= 112 && key <= 123) {
    std::snprintf(buffer, size, "F%d", key - 111);
  } else {
    return "<unknown>";
  }
  return buffer;
}

const char* MouseName(int32_t subtype) {
  static constexpr const char* kLow[] = {
      "Left Button",   "Right Button",   "Middle Button",   "No Button",
      "Left Pressed",  "Right Pressed",  "Middle Pressed",  "Left Released",
      "Right Released", "Middle Released", "Mouse Enter",   "Mouse Leave"};
  static constexpr const char* kJoy1[] = {"Joystick 1 Left", "Joystick 1 Right", "Joystick 1 Up",
                                          "Joystick 1 Down"};
  static constexpr const char* kJoy2[] = {"Joystick 2 Left", "Joystick 2 Right", "Joystick 2 Up",
                                          "Joystick 2 Down"};
  static constexpr const char* kButtons1[] = {
      "Joystick 1 Button 1", "Joystick 1 Button 2", "Joystick 1 Button 3", "Joystick 1 Button 4",
      "Joystick 1 Button 5", "Joystick 1 Button 6", "Joystick 1 Button 7", "Joystick 1 Button 8"};
  static constexpr const char* kButtons2[] = {
      "Joystick 2 Button 1", "Joystick 2 Button 2", "Joystick 2 Button 3", "Joystick 2 Button 4",
      "Joystick 2 Button 5", "Joystick 2 Button 6", "Joystick 2 Button 7", "Joystick 2 Button 8"};
  static constexpr const char* kGlob[] = {
      "Glob Left Button",   "Glob Right Button",   "Glob Middle Button",
      "Glob Left Pressed",  "Glob Right Pressed",  "Glob Middle Pressed",
      "Glob Left Released", "Glob Right Released", "Glob Middle Released"};
  // The subtypes have gaps, so each range is tested before its table is indexed from the range's
  // start: 23 reads kButtons1[2], "Joystick 1 Button 3". Codes in a gap, such as 20 or 35, fall
  // through to "<unknown>".
  if (subtype >= 0 && subtype <= 11) return kLow[subtype];
  if (subtype >= 16 && subtype <= 19) return kJoy1[subtype - 16];
  if (subtype >= 21 && subtype <= 28) return kButtons1[subtype - 21];
  if (subtype >= 31 && subtype <= 34) return kJoy2[subtype - 31];
  if (subtype >= 36 && subtype <= 43) return kButtons2[subtype - 36];
  if (subtype >= 50 && subtype <= 58) return kGlob[subtype - 50];
  if (subtype == 60) return "Mouse Wheel Up";
  if (subtype == 61) return "Mouse Wheel Down";
  return "<unknown>";
}

const char* OtherName(int32_t subtype, char* buffer, size_t size) {
  static constexpr const char* kLow[] = {
      "Outside Room", "Intersect Boundary", "Game Start",    "Game End",    "Room Start",
      "Room End",     "No More Lives",      "Animation End", "End Of Path", "No More Health"};
  if (subtype >= 0 && subtype <= 9) return kLow[subtype];
  // The number shown counts from the start of the range: 12 gives "User Defined 2" and 43 gives
  // "Outside View 3".
  if (subtype >= 10 && subtype <= 25) {
    std::snprintf(buffer, size, "User Defined %d", subtype - 10);
  } else if (subtype == 30) {
    return "Close Button";
  } else if (subtype >= 40 && subtype <= 47) {
    std::snprintf(buffer, size, "Outside View %d", subtype - 40);
  } else if (subtype >= 50 && subtype <= 57) {
    std::snprintf(buffer, size, "Boundary View %d", subtype - 50);
  } else if (subtype == 58) {
    return "Animation Update";
  } else {
    return "<unknown>";
  }
  return buffer;
}

const char* AsyncName(int32_t subtype) {
  switch (subtype) {
    case 60: return "Image Loaded";
    case 61: return "Sound Loaded";
    case 62: return "HTTP";
    case 63: return "Dialog";
    case 66: return "IAP";
    case 67: return "Cloud";
    case 68: return "Networking";
    case 69: return "Steam";
    case 70: return "Social";
    case 71: return "Push";
    case 72: return "Save-Load";
    case 73: return "Audio Recording";
    case 74: return "Audio Playback";
    case 75: return "System Event";
    default: return "<unknown>";
  }
}

}  // namespace

const char* GetEventName(int32_t type, int32_t subtype) {
  static char text[512];
  static char keyBuffer[64];
  // A local buffer is enough, because its text is copied into 'text' before the function returns.
  char other[64];
  switch (type) {
    case kEventCreate: return "Create Event";
    case kEventDestroy: return "Destroy Event";
    case kEventAlarm:
      std::snprintf(text, sizeof text, "Alarm Event for alarm %d", subtype);
      break;
    case kEventStep:
      std::snprintf(text, sizeof text, " Step Event%d", subtype);
      break;
    case kEventCollision: {
      const char* name = Object_GetName(subtype);
      // A collision's subtype is the other object's index. Passing null to %s is undefined, hence
      // the substitute text.
      std::snprintf(text, sizeof text, " Step Event%s", name != nullptr ? name : "(null)");
      break;
    }
    case kEventKeyboard:
      std::snprintf(text, sizeof text, "%s%s%s", "Keyboard Event for ",
                    KeyName(subtype, keyBuffer, sizeof keyBuffer), " Key");
      break;
    case kEventMouse:
      std::snprintf(text, sizeof text, "%s%s", "Mouse Event for ", MouseName(subtype));
      break;
    case kEventOther:
      // Asynchronous events share the type with the other events and start at subtype 60: 62 gives
      // "Async Event: HTTP".
      if (subtype >= 60) {
        std::snprintf(text, sizeof text, "Async Event: %s", AsyncName(subtype));
      } else {
        std::snprintf(text, sizeof text, "%s%s", "Other Event: ",
                      OtherName(subtype, other, sizeof other));
      }
      break;
    case kEventDraw: return "Draw Event";
    case kEventKeyPress:
      std::snprintf(text, sizeof text, "%s%s%s", "Key Press Event for ",
                    KeyName(subtype, keyBuffer, sizeof keyBuffer), " Key");
      break;
    case kEventKeyRelease:
      std::snprintf(text, sizeof text, "%s%s%s", "Key Release Event for ",
                    KeyName(subtype, keyBuffer, sizeof keyBuffer), " Key");
      break;
    case kEventPreCreate: return "PreCreate Event";
    default: return "<Unknown Event>";
  }
  return text;
}
