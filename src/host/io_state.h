// The per-step keyboard and pointer state (InputState), the copy the window events write between
// steps (PendingInput), the key map and the pointer records. This is the one copy of every value
// the input code, the built-in variables and recording read: the window side writes only the
// pending copy, and IO_Update (src/input) turns it into the current state once per step.
// Out-of-range keys, buttons and devices read as 0 and are ignored by the setters. Main thread only.
#pragma once

#include <array>
#include <cstdint>

// Key codes 0 to 255.
constexpr int32_t kKeyCount = 256;
// Longest keyboard text, in code points (the text arrays hold one more, the terminator).
constexpr int32_t kKeyboardStringMax = 1024;
// Pointer devices 0 to 9, each with buttons 1 to 5.
constexpr int32_t kMouseDeviceCount = 10;
constexpr int32_t kMouseButtonCount = 5;

using KeyFlags = std::array<uint8_t, kKeyCount>;
using KeyboardText = std::array<uint32_t, kKeyboardStringMax + 1>;
using DeviceButtonFlags = std::array<std::array<uint8_t, kMouseButtonCount>, kMouseDeviceCount>;

struct InputCursor {
  int32_t x = 0;
  int32_t y = 0;
};

// The state read during a step. Flags are 0 or 1; button numbers 1 left, 2 right, 3 middle, 4 and
// 5 the side buttons, 0 none; button tables are indexed [device][button - 1].
struct InputState {
  KeyFlags keyDown{};      // held during this step
  KeyFlags keyPressed{};   // went down since the previous step
  KeyFlags keyReleased{};  // went up since the previous step
  uint32_t keyboardKey = 0;       // keyboard_key: the latest key pressed that is still held
  int32_t keyboardLastKey = 0;    // keyboard_lastkey
  uint32_t keyboardLastChar = 0;  // keyboard_lastchar, a code point (or UTF-16 unit)
  KeyboardText keyboardString{};  // keyboard_string, zero-terminated code points
  // Code points before the terminator; one variable for this and the pending text.
  int32_t keyboardStringLength = 0;
  // Written only by the clears and replay playback; they seed the any-key and no-key events.
  uint8_t anyKeyPressed = 0;
  uint8_t anyKeyReleased = 0;
  uint8_t anyKeyHeld = 0;
  std::array<uint32_t, kMouseDeviceCount> mouseLastButton{};
  std::array<uint32_t, kMouseDeviceCount> mouseButton{};
  DeviceButtonFlags mouseDown{};
  DeviceButtonFlags mouseReleased{};
  DeviceButtonFlags mousePressed{};
  std::array<uint8_t, kMouseDeviceCount> wheelUp{};
  std::array<uint8_t, kMouseDeviceCount> wheelDown{};
  InputCursor cursor;      // screen coordinates, read each step
  int32_t rawMouseX = 0;   // device 0 in window client pixels, as raw frames store it
  int32_t rawMouseY = 0;
  std::array<int32_t, kMouseDeviceCount> deviceX{};  // window client pixels
  std::array<int32_t, kMouseDeviceCount> deviceY{};
  int32_t stepCounter = 0;  // incremented by every IO_Update
};

// What the window events write between steps. Device 0 only; the text length is InputState's.
struct PendingInput {
  KeyFlags keyDown{};
  KeyFlags keyPressed{};
  KeyFlags keyReleased{};
  uint32_t keyboardKey = 0;
  int32_t keyboardLastKey = 0;
  uint32_t keyboardLastChar = 0;
  int32_t previousKey = 0;  // keyboardKey before the last key-down, restored on its release
  KeyboardText keyboardString{};
  uint32_t mouseLastButton = 0;
  uint32_t mouseButton = 0;
  std::array<uint8_t, kMouseButtonCount> mouseDown{};
  std::array<uint8_t, kMouseButtonCount> mousePressed{};
  std::array<uint8_t, kMouseButtonCount> mouseReleased{};
  uint8_t wheelUp = 0;
  uint8_t wheelDown = 0;
  int32_t mouseX = 0;  // window client pixels
  int32_t mouseY = 0;
};

// One record of the pointer-event table (g_PendingInputBlock and g_CurrentInputBlock of
// host/process_state.h hold 128 of them); record 0 is the mouse. State is negative while pressed
// (0x80000003 for the left button), 0 released.
struct PointerEvent {
  int32_t state = 0;
  int32_t x = 0;  // window client pixels
  int32_t y = 0;
  int32_t reserved = 0;
  int32_t word = 0;  // zeroed by every IO_Update
};

// The named tables. A key event for code k is processed as g_KeyboardMap[k].
extern InputState g_InputState;
extern PendingInput g_PendingInput;
extern std::array<int32_t, kKeyCount> g_KeyboardMap;

// ---- Keyboard ----
// The flag for key 0 to 255, else 0.
int32_t IO_KeyDown(int32_t key);
int32_t IO_KeyPressed(int32_t key);
int32_t IO_KeyReleased(int32_t key);
// Clears the key's three flags, current and pending (keys 0 to 255).
void IO_ClearKey(int32_t key);
int32_t IO_GetKeyboardKey();
// Keeps the old value for a key of 256 or more (a negative key counts as large).
void IO_SetKeyboardKey(uint32_t key);
int32_t IO_GetLastKey();
// Sets the current and pending last key; the held key becomes 0 (current and pending).
void IO_SetLastKey(int32_t key);
// The last character typed, as a code point.
int32_t IO_GetLastChar();
// Takes one byte, sign-extended as a char is, into the current and pending last character.
void IO_SetLastChar(char c);
// Sets the current and pending last character to a code point (the keyboard_lastchar variable
// writes the first character of a text this way, so no byte becomes a negative code).
void IO_SetLastCharCode(uint32_t code);
// The typed text as UTF-8, in a buffer owned here (valid until the next call); the UTF-16
// surrogate pairs of typed text become one code point each, unpaired halves are left out.
const char* IO_GetKeyboardString();
// Decodes at most kKeyboardStringMax code points of the UTF-8 text into the current and the
// pending text; null empties the text.
void IO_SetKeyboardString(const char* utf8);
// KeyboardMap[key] for 0 to 255, else the key itself.
int32_t IO_MapKey(int32_t key);
// Sets the entry of key 0 to 255, else nothing.
void IO_SetKeyMap(int32_t key, int32_t value);
// Every key maps to itself again.
void IO_ResetKeyboardMap();

// ---- Mouse ----
// The flag of button 1 to 5 of device 0 to 9, else 0.
int32_t IO_MouseButtonDown(int32_t button, int32_t device);
int32_t IO_MouseButtonPressed(int32_t button, int32_t device);
int32_t IO_MouseButtonReleased(int32_t button, int32_t device);
// Clears the button's three flags (device 0: also pending).
void IO_ClearMouseButton(int32_t button, int32_t device);
// The wheel flag of device 0 to 9, else 0.
int32_t IO_MouseWheelUp(int32_t device);
int32_t IO_MouseWheelDown(int32_t device);
// The button held and the last button pressed of device 0 to 9, else 0.
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
// Accept button 1 to 5 and device 0 to 9 only; anything else is ignored.
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetMouseLastButton(int32_t button, int32_t device);

// ---- Clears ----
// Keyboard (current and pending), the text and device 0's buttons and wheel.
void IO_Clear();
// As IO_Clear for the keyboard, but the text stays.
void IO_ClearKeyboard();
// Buttons, last button and wheel of device 0 to 9 (device 0: also pending); others nothing.
void IO_ClearMouseDevice(int32_t device);
// Everything back to the state at load: zero state, identity map.
void IO_ResetState();
// Whether the input runs (from IO_Init to IO_Shutdown): the window then reads the pointer
// positions of the step from here rather than from the system.
void IO_SetRunning(bool running);
bool IO_IsRunning();
