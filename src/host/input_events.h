// Keyboard, mouse and focus events of the main window, translated into the terms the input code
// reads: key codes are the virtual-key numbers scripts use (vk_left = 37, vk_enter = 13, ...),
// mouse buttons are 1 left, 2 right, 3 middle, 4 and 5 the side buttons, and the modifier word
// has bit 1 Shift, 2 Alt and 4 Ctrl. The message pump hands each event to g_InputEventHook; the
// input subsystem installs it. Main thread only.
#pragma once

#include <cstdint>

enum class InputEventKind : uint8_t {
  KeyDown,       // 'key', 'modifiers', 'repeat'
  KeyUp,         // 'key', 'modifiers'
  Char,          // 'character': one code point of typed text, 8, 9, 13, 27 for those keys, or
                 // 1 to 26 for Ctrl with a letter
  MouseMove,     // 'x', 'y' in window pixels
  MouseDown,     // 'button', 'x', 'y'
  MouseUp,       // 'button', 'x', 'y'
  WheelUp,       // 'modifiers' (plus 8 left, 16 right, 32 middle button held), 'x', 'y'
  WheelDown,     // as WheelUp
  FocusGained,
  FocusLost,     // the keyboard and mouse state should be cleared
};

struct InputEvent {
  InputEventKind kind = InputEventKind::KeyDown;
  int32_t key = 0;
  int32_t modifiers = 0;
  bool repeat = false;
  uint32_t character = 0;
  int32_t button = 0;
  int32_t x = 0;
  int32_t y = 0;
};

// Receives every translated event; null drops them.
extern void (*g_InputEventHook)(const InputEvent& event);

// The virtual-key number of an SDL scancode (a USB usage id), or 0 when scripts have no key for
// it. Shift, Ctrl and Alt give the generic codes 16, 17 and 18; the system keys 91 and 92.
int32_t ScancodeToVirtualKey(int32_t scancode);
// The left/right code of a Shift, Ctrl or Alt scancode (160..165), or 0 for every other scancode.
// Ctrl and Alt events carry it as a second key event after the generic one; Shift doesn't.
int32_t ScancodeToSidedVirtualKey(int32_t scancode);
// Whether the left (160) or right (161) Shift key is held, as the key events seen so far say:
// the input's stand-in for asking the system about the sides. False for other codes.
bool InputEvents_ShiftSideDown(int32_t sidedKey);
// The script's mouse button number for an SDL button index (1 left, 2 middle, 3 right, 4, 5
// side buttons), or 0 for buttons scripts don't know.
int32_t SdlButtonToMouseButton(int32_t sdlButton);

// ---- The system keyboard, read and driven directly ----
// Whether a key with this virtual-key code is held on the keyboard now (events pumped first).
bool InputEvents_KeyHeldNow(int32_t vk);
// Queues a key-down or key-up of the code's key, which comes back through the pump like a real
// key; codes no key has are ignored.
void InputEvents_InjectKey(int32_t vk, bool down);
// The Num Lock state the system reports, and a change of it (the indicator light aside).
bool InputEvents_NumLockOn();
void InputEvents_SetNumLock(bool on);
