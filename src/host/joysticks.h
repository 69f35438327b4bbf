// The two legacy joysticks: the first two SDL joysticks read the way the old multimedia joystick
// interface reported them, axes 0 to 65535 (centre 32768) and a button mask. The joystick
// subsystem starts on the first call, so a game without joystick events never starts it.
// Main thread only.
#pragma once

#include <cstdint>

struct JoystickReading {
  int32_t x = 32768;   // axis 0, 0 to 65535
  int32_t y = 32768;   // axis 1
  uint32_t buttons = 0;  // bit n for button n + 1
};

// Whether joystick 0 or 1 is attached.
bool Joystick_IsPresent(int32_t joystick);
// Reads joystick 0 or 1 now; false when it is absent or cannot be opened.
bool Joystick_Read(int32_t joystick, JoystickReading* reading);
// Closes the opened joysticks and stops the subsystem (shut-down).
void Joystick_Shutdown();
