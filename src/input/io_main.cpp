// The window-event handlers over the pending copy and the per-step copy into the current state.
// Handlers index the tables only with checked codes: keys 0 to 255, buttons 1 to 5, and a text
// length kept inside the text array whatever a setter or a replay left in it.
#include "input/io_main.h"

#include <algorithm>
#include <cstring>

#include "host/input_events.h"
#include "host/io_state.h"
#include "host/process_state.h"
#include "host/window_placement.h"
#include "input/gamepad.h"
#include "input/input_record.h"
#include "input/input_replay.h"
#include "input/virtual_key.h"

namespace {

constexpr int32_t kPointerPressedState = static_cast<int32_t>(0x80000003u);
// Typed text restarts from its last character once it holds this many.
constexpr int32_t kTypedTextRestart = 1023;

// Set at start-up: the first step makes the pending copy equal to the current state, so input
// that came before the first step is dropped (the mouse position aside).
bool g_firstUpdate = true;

bool ValidKey(int32_t k) { return k >= 0 && k < kKeyCount; }
bool ValidButton(int32_t b) { return b >= 1 && b <= kMouseButtonCount; }

// Record 0 of the window's pending pointer records.
void WritePendingPointer(const PointerEvent& record) {
  static_assert(sizeof(PointerEvent) * 128 == kInputBlockBytes);
  std::memcpy(g_PendingInputBlock, &record, sizeof record);
}
PointerEvent ReadPendingPointer() {
  PointerEvent record;
  std::memcpy(&record, g_PendingInputBlock, sizeof record);
  return record;
}

// The first step's copy of the current state into the pending one.
void SeedPendingFromCurrent() {
  const InputState& s = g_InputState;
  PendingInput& p = g_PendingInput;
  p.keyboardLastChar = s.keyboardLastChar;
  p.keyboardString = s.keyboardString;
  p.keyboardLastKey = s.keyboardLastKey;
  p.keyboardKey = s.keyboardKey;
  p.keyDown = s.keyDown;
  p.keyPressed = s.keyPressed;
  p.keyReleased = s.keyReleased;
  p.mouseLastButton = s.mouseLastButton[0];
  p.mouseButton = s.mouseButton[0];
  p.mouseDown = s.mouseDown[0];
  p.mousePressed = s.mousePressed[0];
  p.mouseReleased = s.mouseReleased[0];
  p.wheelUp = s.wheelUp[0];
  p.wheelDown = s.wheelDown[0];
}

// The sided Shift codes follow the keyboard itself, counted only while the generic Shift is
// pending down.
void DeriveShiftSides() {
  PendingInput& p = g_PendingInput;
  for (int32_t side : {160, 161}) {
    const bool physical = InputEvents_ShiftSideDown(side);
    const bool was = g_InputState.keyDown[side] != 0;
    if (physical && p.keyDown[16] != 0) {
      p.keyDown[side] = 1;
      p.keyReleased[side] = 0;
      p.keyPressed[side] = physical != was ? 1 : 0;
    } else {
      p.keyDown[side] = 0;
      p.keyPressed[side] = 0;
      p.keyReleased[side] = physical != was ? 1 : 0;
    }
  }
}

void CopyPendingInput() {
  InputState& s = g_InputState;
  PendingInput& p = g_PendingInput;
  if (g_firstUpdate) {
    SeedPendingFromCurrent();
    g_firstUpdate = false;
  }
  s.cursor.x = GR_Display_GetMouseX();
  s.cursor.y = GR_Display_GetMouseY();
  s.deviceX[0] = s.rawMouseX = p.mouseX;
  s.deviceY[0] = s.rawMouseY = p.mouseY;
  PointerEvent record = ReadPendingPointer();
  record.x = p.mouseX;
  record.y = p.mouseY;
  record.word = 0;
  WritePendingPointer(record);
  DeriveShiftSides();
  s.keyboardLastChar = p.keyboardLastChar;
  s.keyboardString = p.keyboardString;
  s.keyboardLastKey = p.keyboardLastKey;
  s.keyboardKey = p.keyboardKey;
  s.keyDown = p.keyDown;
  for (int32_t k = 0; k < kKeyCount; ++k) {
    s.keyPressed[k] |= p.keyPressed[k];
    s.keyReleased[k] |= p.keyReleased[k];
  }
  s.mouseLastButton[0] = p.mouseLastButton;
  s.mouseButton[0] = p.mouseButton;
  s.mouseDown[0] = p.mouseDown;
  s.wheelUp[0] = p.wheelUp;
  s.wheelDown[0] = p.wheelDown;
  for (int32_t b = 0; b < kMouseButtonCount; ++b) {
    s.mousePressed[0][b] |= p.mousePressed[b];
    s.mouseReleased[0][b] |= p.mouseReleased[b];
  }
  p.keyPressed.fill(0);
  p.keyReleased.fill(0);
  p.mousePressed.fill(0);
  p.mouseReleased.fill(0);
  p.wheelUp = p.wheelDown = 0;
}

void ClearStepFlags() {
  InputState& s = g_InputState;
  s.keyPressed.fill(0);
  s.keyReleased.fill(0);
  for (int32_t d = 0; d < kMouseDeviceCount; ++d) {
    s.mousePressed[d].fill(0);
    s.mouseReleased[d].fill(0);
  }
  s.wheelUp.fill(0);
  s.wheelDown.fill(0);
}

// Feeds one code point of typed text as the UTF-16 units typed-text messages carry.
void TypeCodePoint(uint32_t code) {
  if (code < 0x10000) {
    IO_OnChar(code);
    return;
  }
  IO_OnChar(0xD800 + ((code - 0x10000) >> 10));
  IO_OnChar(0xDC00 + ((code - 0x10000) & 0x3FF));
}

}  // namespace

// ---- Life cycle ----

void IO_Init() {
  std::memset(g_PendingInputBlock, 0, sizeof g_PendingInputBlock);
  std::memset(g_CurrentInputBlock, 0, sizeof g_CurrentInputBlock);
  IO_Clear();
  IO_ResetKeyboardMap();
  IO_InitVirtualKeys();
  g_firstUpdate = true;
  g_InputEventHook = &IO_HandleInputEvent;
  IO_SetRunning(true);
}

// Raw playback replaces the window's input (which then waits in the pending copy); otherwise the
// pending copy is taken and the input replay records or plays its frame over it. A raw recording
// takes the step's state last, with everything applied.
void IO_Update() {
  ++g_InputState.stepCounter;
  ClearStepFlags();
  if (InputRecord_IsPlaying()) {
    InputRecord_PlayFrame();
    // A frame holds device 0's position only as the raw words; the room position follows them,
    // so a played-back run moves the mouse as the recorded one did.
    g_InputState.deviceX[0] = g_InputState.rawMouseX;
    g_InputState.deviceY[0] = g_InputState.rawMouseY;
  } else {
    CopyPendingInput();
    IO_ProcessVirtualKeys();
    InputReplay_Update();
    Gamepad_Update();
  }
  InputRecord_WriteFrame();
}

void IO_Shutdown() {
  if (g_InputEventHook == &IO_HandleInputEvent) g_InputEventHook = nullptr;
  IO_SetRunning(false);
}

// ---- Window-event handlers ----

void IO_OnKeyDown(int32_t vk, bool repeat) {
  const int32_t k = IO_MapKey(vk);
  if (!ValidKey(k)) return;
  PendingInput& p = g_PendingInput;
  p.previousKey = static_cast<int32_t>(p.keyboardKey);
  p.keyboardKey = static_cast<uint32_t>(k);
  p.keyboardLastKey = k;
  if (p.keyDown[k] != 1 && !repeat) p.keyPressed[k] = 1;
  p.keyDown[k] = 1;
}

void IO_OnKeyUp(int32_t vk) {
  const int32_t k = IO_MapKey(vk);
  if (!ValidKey(k)) return;
  PendingInput& p = g_PendingInput;
  if (static_cast<uint32_t>(k) == p.keyboardKey) {
    const int32_t previous = p.previousKey;
    const bool previousHeld = ValidKey(previous) && p.keyDown[previous] == 1;
    p.keyboardKey = previousHeld && previous != k ? static_cast<uint32_t>(previous) : 0;
  }
  p.keyDown[k] = 0;
  p.keyReleased[k] = 1;
}

void IO_OnChar(uint32_t code) {
  PendingInput& p = g_PendingInput;
  KeyboardText& text = p.keyboardString;
  p.keyboardLastChar = code;
  int32_t n = std::clamp(g_InputState.keyboardStringLength, 0, kKeyboardStringMax);
  if (n >= kTypedTextRestart) {
    text[0] = text[n - 1];
    n = 1;
  }
  if (code == 8 && text[0] != 0) {
    if (n > 0) --n;
  } else if (code >= 32) {
    text[n++] = code;
  }
  text[n] = 0;
  g_InputState.keyboardStringLength = n;
}

void IO_OnMouseButtonDown(int32_t button, int32_t x, int32_t y) {
  if (!ValidButton(button)) return;
  PendingInput& p = g_PendingInput;
  const int32_t b = button - 1;
  p.mouseLastButton = p.mouseButton = static_cast<uint32_t>(button);
  if (p.mouseDown[b] == 0) p.mousePressed[b] = 1;
  p.mouseDown[b] = 1;
  if (button == 1) WritePendingPointer({kPointerPressedState, x, y, 0, 0});
}

void IO_OnMouseButtonUp(int32_t button, int32_t x, int32_t y) {
  if (!ValidButton(button)) return;
  PendingInput& p = g_PendingInput;
  const int32_t b = button - 1;
  p.mouseButton = 0;
  p.mouseDown[b] = 0;
  p.mousePressed[b] = 0;
  p.mouseReleased[b] = 1;
  if (button == 1) WritePendingPointer({0, x, y, 0, 0});
}

void IO_OnMouseWheelUp(bool* handled) {
  g_PendingInput.wheelUp = 1;
  if (handled != nullptr) *handled = true;
}

void IO_OnMouseWheelDown(bool* handled) {
  g_PendingInput.wheelDown = 1;
  if (handled != nullptr) *handled = true;
}

void IO_OnMouseMove(int32_t x, int32_t y) {
  g_PendingInput.mouseX = x;
  g_PendingInput.mouseY = y;
}

void IO_HandleInputEvent(const InputEvent& event) {
  bool handled = false;
  switch (event.kind) {
    case InputEventKind::KeyDown: IO_OnKeyDown(event.key, event.repeat); break;
    case InputEventKind::KeyUp: IO_OnKeyUp(event.key); break;
    case InputEventKind::Char: TypeCodePoint(event.character); break;
    case InputEventKind::MouseMove: IO_OnMouseMove(event.x, event.y); break;
    case InputEventKind::MouseDown: IO_OnMouseButtonDown(event.button, event.x, event.y); break;
    case InputEventKind::MouseUp: IO_OnMouseButtonUp(event.button, event.x, event.y); break;
    case InputEventKind::WheelUp: IO_OnMouseWheelUp(&handled); break;
    case InputEventKind::WheelDown: IO_OnMouseWheelDown(&handled); break;
    case InputEventKind::FocusGained:
    case InputEventKind::FocusLost:
      IO_ClearKeyboard();
      IO_ClearMouseDevice(0);
      break;
  }
}
