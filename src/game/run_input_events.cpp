// The keyboard, legacy joystick and mouse stages of the update: instance events raised from the
// step's input state. Every dispatch is one event pass (instances made during it are skipped);
// the mouse's per-instance events test the point at device 0's room position. Key codes 0 to 7
// raise no events of their own.
#include "game/run_input_events.h"

#include <cstdint>
#include <vector>

#include "game/data_file.h"
#include "game/gesture_dispatch.h"
#include "game/run_flow.h"
#include "game/runner_startup.h"
#include "host/io_state.h"
#include "host/joysticks.h"
#include "host/window.h"
#include "instance/collision_tests.h"
#include "instance/event_dispatch.h"
#include "instance/event_lists.h"
#include "instance/object_types.h"
#include "value/instance.h"

namespace {

constexpr int32_t kMouseEnter = 10;
constexpr int32_t kMouseLeave = 11;
constexpr int32_t kMouseNoButton = 3;
constexpr int32_t kMouseGlobalPressed = 12;
constexpr int32_t kMouseGlobalReleased = 13;
constexpr int32_t kMouseWheelUp = 60;
constexpr int32_t kMouseWheelDown = 61;
constexpr int32_t kJoystickBase[2] = {16, 31};

// Device 0 in the room, the current and the previous step's.
struct RoomMouse {
  int32_t x = 0;
  int32_t y = 0;
  int32_t previousX = 0;
  int32_t previousY = 0;
};
RoomMouse g_roomMouse;

// Legacy joysticks: presence bits 0 and 1, bit 16 detect before the next read (set at load).
// The gate is decided at the first joystick stage: on when any object handles a joystick event.
uint32_t g_joystickFlags = 0x10000;
int32_t g_joystickGate = -1;  // -1 undecided, 0 off, 1 on

// Instances of one object are copied out before its events run, so an event that destroys or
// makes instances never leaves the walk on a freed node. One buffer per nesting level (an event
// may run a dispatch of its own, through event_perform and the like), kept between frames.
std::vector<std::vector<CInstance*>> g_walkBuffers;
size_t g_walkDepth = 0;

class WalkBuffer {
 public:
  WalkBuffer() {
    if (g_walkBuffers.size() <= g_walkDepth) g_walkBuffers.resize(g_walkDepth + 1);
    index_ = g_walkDepth++;
    g_walkBuffers[index_].clear();
  }
  ~WalkBuffer() { --g_walkDepth; }
  WalkBuffer(const WalkBuffer&) = delete;
  WalkBuffer& operator=(const WalkBuffer&) = delete;
  // Re-read after every event: a nested dispatch may grow g_walkBuffers and move the vectors.
  std::vector<CInstance*>& list() { return g_walkBuffers[index_]; }

 private:
  size_t index_;
};

// fn(instance, handler) for every instance of the objects listed for (type, subtype) that takes
// part in 'pass'.
template <typename Fn>
void ForEachListed(int32_t type, int32_t subtype, int64_t pass, Fn fn) {
  for (int32_t k = 0; k < g_EventListCounts[type][subtype]; ++k) {
    const int32_t objectIndex = g_EventLists[type][subtype].elements[k];
    const CObjectType* object = Object_Get(objectIndex);
    if (object == nullptr) continue;
    WalkBuffer buffer;
    object->ownInstances.CopyTo(&buffer.list());
    const PreparedEvent handler = PrepareEvent(objectIndex, type, subtype);
    for (size_t n = 0; n < buffer.list().size(); ++n) {
      CInstance* instance = buffer.list()[n];
      if (Run_InstanceTakesPass(instance, pass)) fn(instance, handler);
    }
  }
}

// Every eligible instance of the listed objects.
void GlobalEvent(int32_t type, int32_t subtype) {
  if (g_EventListCounts[type][subtype] == 0) return;
  ForEachListed(type, subtype, Run_NewEventPass(),
                [](CInstance* i, const PreparedEvent& h) { PerformPreparedEventSafe(i, h); });
}

bool UnderMouse(CInstance* instance) {
  return CInstance_CollidePoint(instance, static_cast<float>(g_roomMouse.x),
                                static_cast<float>(g_roomMouse.y), true);
}

// The instances under the pointer.
void InstanceMouseEvent(int32_t subtype) {
  if (g_EventListCounts[kEventMouse][subtype] == 0) return;
  ForEachListed(kEventMouse, subtype, Run_NewEventPass(), [](CInstance* i, const PreparedEvent& h) {
    if (UnderMouse(i)) PerformPreparedEventSafe(i, h);
  });
}

void HeldPass() {
  bool any = false;
  for (int32_t button = 1; button <= 3; ++button) {
    if (IO_MouseButtonDown(button, 0) == 0 && IO_MouseButtonPressed(button, 0) == 0) continue;
    any = true;
    InstanceMouseEvent(button - 1);
    GlobalEvent(kEventMouse, button + 49);
  }
  if (!any) InstanceMouseEvent(kMouseNoButton);
}

void UpdateHover(CInstance* instance, int64_t pass) {
  instance->createdPass = pass;
  const uint16_t c = UnderMouse(instance) ? 1 : 2;
  instance->mouseHover = static_cast<uint16_t>((((instance->mouseHover & 3) ^ c) << 2) | c);
}

void EnterAndLeave() {
  if (g_EventListCounts[kEventMouse][kMouseEnter] == 0 &&
      g_EventListCounts[kEventMouse][kMouseLeave] == 0) {
    return;
  }
  // Each instance is tested once per step, however many of the two lists hold its object; the
  // test stamps it with this pass, which later passes (newer stamps) never skip for.
  const int64_t pass = Run_NewEventPass();
  for (int32_t subtype : {kMouseEnter, kMouseLeave}) {
    ForEachListed(kEventMouse, subtype, pass, [pass](CInstance* i, const PreparedEvent&) {
      if (i->createdPass < pass) UpdateHover(i, pass);
    });
  }
  ForEachListed(kEventMouse, kMouseEnter, Run_NewEventPass(),
                [](CInstance* i, const PreparedEvent& h) {
                  if ((i->mouseHover & 4) != 0 && (i->mouseHover & 1) != 0) {
                    PerformPreparedEventSafe(i, h);
                  }
                });
  ForEachListed(kEventMouse, kMouseLeave, Run_NewEventPass(),
                [](CInstance* i, const PreparedEvent& h) {
                  if ((i->mouseHover & 8) != 0 && (i->mouseHover & 2) != 0) {
                    PerformPreparedEventSafe(i, h);
                  }
                });
}

bool AnyJoystickHandler() {
  for (int32_t base : kJoystickBase) {
    for (int32_t s = base; s <= base + 12; ++s) {
      if (s == base + 4) continue;  // between the directions and the buttons
      if (g_EventListCounts[kEventMouse][s] > 0) return true;
    }
  }
  return false;
}

void DetectJoysticks() {
  g_joystickFlags &= ~0x3u;
  for (uint32_t j = 0; j < 2; ++j) {
    if (Joystick_IsPresent(static_cast<int32_t>(j))) g_joystickFlags |= 1u << j;
  }
}

}  // namespace

void Keyboard_ProcessEvents() {
  const InputState& s = g_InputState;
  bool held = s.anyKeyHeld != 0 || s.anyKeyPressed != 0;
  bool pressedAny = s.anyKeyPressed != 0;
  bool releasedAny = s.anyKeyReleased != 0;
  for (int32_t k = 8; k < kKeyCount; ++k) {
    if (s.keyDown[k] != 0 || s.keyPressed[k] != 0) {
      GlobalEvent(kEventKeyboard, k);
      held = true;
    }
    if (s.keyPressed[k] != 0) {
      GlobalEvent(kEventKeyPress, k);
      pressedAny = true;
    }
    if (s.keyReleased[k] != 0) {
      GlobalEvent(kEventKeyRelease, k);
      releasedAny = true;
    }
  }
  GlobalEvent(kEventKeyboard, held ? 1 : 0);
  GlobalEvent(kEventKeyPress, pressedAny ? 1 : 0);
  GlobalEvent(kEventKeyRelease, releasedAny ? 1 : 0);
}

void Joystick_ProcessEvents() {
  if (g_RunnerFlags.noDirectInput) return;
  if (g_joystickGate < 0) g_joystickGate = AnyJoystickHandler() ? 1 : 0;
  if (g_joystickGate == 0) return;
  if ((g_joystickFlags & 0x10000u) != 0) {
    g_joystickFlags &= ~0x10000u;
    DetectJoysticks();
  }
  for (int32_t j = 0; j < 2; ++j) {
    if ((g_joystickFlags & (1u << j)) == 0) continue;
    JoystickReading r;
    if (!Joystick_Read(j, &r)) continue;
    const int32_t b = kJoystickBase[j];
    if (r.x < 20000) GlobalEvent(kEventMouse, b);
    if (r.x > 44000) GlobalEvent(kEventMouse, b + 1);
    if (r.y < 20000) GlobalEvent(kEventMouse, b + 2);
    if (r.y > 44000) GlobalEvent(kEventMouse, b + 3);
    for (int32_t n = 1; n <= 8; ++n) {
      if ((r.buttons & (1u << (n - 1))) != 0) GlobalEvent(kEventMouse, b + 4 + n);
    }
  }
}

void Joystick_Poll() {
  if (g_joystickGate == 1) DetectJoysticks();
}

// The window counts as visible throughout (window_get_visible answers 1), so the stage always runs.
void Mouse_ProcessEvents() {
  Gesture_Step();
  g_roomMouse.previousX = g_roomMouse.x;
  g_roomMouse.previousY = g_roomMouse.y;
  g_roomMouse.x = Window_ViewsMouseGetX(0);
  g_roomMouse.y = Window_ViewsMouseGetY(0);
  const bool newer = g_GameFile.header.newBehaviour;
  if (!newer) HeldPass();
  for (int32_t button = 1; button <= 3; ++button) {
    if (IO_MouseButtonPressed(button, 0) == 0) continue;
    InstanceMouseEvent(button + 3);
    GlobalEvent(kEventMouse, kMouseGlobalPressed);
    GlobalEvent(kEventMouse, button + 52);
  }
  if (newer) HeldPass();
  for (int32_t button = 1; button <= 3; ++button) {
    if (IO_MouseButtonReleased(button, 0) == 0) continue;
    InstanceMouseEvent(button + 6);
    GlobalEvent(kEventMouse, kMouseGlobalReleased);
    GlobalEvent(kEventMouse, button + 55);
  }
  EnterAndLeave();
  if (IO_MouseWheelUp(0) != 0) GlobalEvent(kEventMouse, kMouseWheelUp);
  if (IO_MouseWheelDown(0) != 0) GlobalEvent(kEventMouse, kMouseWheelDown);
}

void InputEvents_Reset() {
  g_roomMouse = RoomMouse{};
  g_joystickFlags = 0x10000;
  g_joystickGate = -1;
  Gesture_Reset();
}
