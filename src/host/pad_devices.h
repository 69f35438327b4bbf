// Game controllers over SDL's game-controller and joystick API. Controllers of the Xbox kind
// read as the four-slot interface does (a 16-bit button word, two 8-bit triggers, four signed
// sticks with y up); every other joystick reads raw buttons, axes and hats. Devices are opened
// as they arrive and closed when they leave. Main thread only.
#pragma once

#include <cstdint>
#include <string>

constexpr int32_t kPadDeviceMax = 16;
constexpr int32_t kPadRawButtons = 128;
constexpr int32_t kPadRawAxes = 40;
constexpr int32_t kPadRawHats = 4;

struct PadDeviceInfo {
  int32_t id = -1;         // SDL instance id, stable while attached
  bool xboxKind = false;   // read through the button word
  uint8_t guid[16] = {};   // vendor and product in the generic-controller form
  char name[128] = {};
  int32_t buttons = 0;     // raw counts, capped at the kPadRaw* limits
  int32_t axes = 0;
  int32_t hats = 0;
};

struct XboxReading {
  uint16_t buttons = 0;   // bit 0 up, 1 down, 2 left, 3 right, 4 start, 5 back, 6 and 7 the
                          // stick presses, 8 and 9 the shoulders, 12 A, 13 B, 14 X, 15 Y
  uint8_t leftTrigger = 0;
  uint8_t rightTrigger = 0;
  int16_t sticks[4] = {};  // left x, left y, right x, right y; y positive up
};

// Starts the subsystems (once); false when SDL's joystick support is missing.
bool PadDevices_Start();
// Whether a controller may be attached now: SDL's joystick subsystem already runs (it may hold
// virtual devices), $SDL_JOYSTICK_DEVICE names devices, or PadDevices_NodesMayExist("").
// Where none may be, starting the subsystems (most of it SDL reading its controller mapping
// table) can wait until the pads are first asked about.
bool PadDevices_MayBePresent();
// Whether 'root' ("" for the real file system) holds a device node SDL finds controllers
// through: an input event or joystick node in /dev/input, or a raw HID node in /dev.
bool PadDevices_NodesMayExist(const std::string& root);
// Pumps SDL's device state; true when the set of attached devices changed since the last call
// that returned true (the first call after a start reports a change).
bool PadDevices_Refresh();
// The attached devices, in SDL's device order; returns how many were written (at most max).
int32_t PadDevices_List(PadDeviceInfo* out, int32_t max);
// Reads an Xbox-kind device; false when it is gone.
bool PadDevices_ReadXbox(int32_t id, XboxReading* reading);
// Reads a raw device: buttons 0 or 1, axes -1 to 1, hats as direction masks (1 up, 2 right,
// 4 down, 8 left); counts capped as in PadDeviceInfo. False when it is gone.
bool PadDevices_ReadRaw(int32_t id, float* buttons, int32_t nb, float* axes, int32_t na,
                        int32_t* hats, int32_t nh);
// Motor speeds 0 to 65535, held until changed.
void PadDevices_Rumble(int32_t id, uint16_t low, uint16_t high);
// Closes every device and stops the subsystems.
void PadDevices_Shutdown();
