// The keyboard and mouse values scripts read and write (keyboard_key, keyboard_lastkey,
// keyboard_lastchar, keyboard_string, mouse_button, mouse_lastbutton): the current state of the
// input, kept here so that the built-in variables and the input code share one copy. Out-of-range
// keys, buttons and devices read as 0 and are ignored by the setters. Main thread only.
#pragma once

#include <cstdint>

// Longest keyboard text, in code points.
constexpr int32_t kKeyboardStringMax = 1024;
// Pointer devices 0 to 9.
constexpr int32_t kMouseDeviceCount = 10;

// ---- Keyboard ----
int32_t IO_GetKeyboardKey();
// Keeps the old value for a key of 256 or more (a negative key counts as large).
void IO_SetKeyboardKey(uint32_t key);
int32_t IO_GetLastKey();
// Sets the last key; the key held becomes 0.
void IO_SetLastKey(int32_t key);
// The last character typed, as a code point.
int32_t IO_GetLastChar();
// Takes one byte, sign-extended.
void IO_SetLastChar(char c);
// The typed text as UTF-8, in a buffer owned here (valid until the next call).
const char* IO_GetKeyboardString();
// Decodes at most kKeyboardStringMax code points of the UTF-8 text; null empties the text.
void IO_SetKeyboardString(const char* utf8);

// ---- Mouse ----
// The button held and the last button pressed of device 0 to 9, else 0.
int32_t IO_GetMouseButton(int32_t device);
int32_t IO_GetMouseLastButton(int32_t device);
// Accept button 1 to 5 and device 0 to 9 only; anything else is ignored.
void IO_SetMouseButton(int32_t button, int32_t device);
void IO_SetMouseLastButton(int32_t button, int32_t device);
