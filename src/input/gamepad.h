// Gamepad slots: slots 0 to 3 hold Xbox-kind controllers (16 buttons, 4 axes, a button word),
// slots 4 to 11 every other controller (raw buttons, axes and hats, or the standard layout when
// the mapping database knows the product). Each pad keeps this poll's values and the previous
// poll's, a button threshold and an axis dead zone. Arrival and loss queue the asynchronous
// "gamepad discovered" and "gamepad lost" events. Main thread only.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

#include "input/gamepad_mapping.h"

constexpr int32_t kXboxSlots = 4;
constexpr int32_t kGenericSlots = 8;
// Array capacities: a mapped generic pad has 17 standard buttons plus its unused raw ones.
constexpr int32_t kPadButtonCapacity = 160;
constexpr int32_t kPadAxisCapacity = 48;
constexpr int32_t kPadHatCapacity = 4;

struct CGamepad {
  bool connected = false;
  int32_t buttonCount = 0;
  int32_t axisCount = 0;
  int32_t hatCount = 0;
  std::array<float, kPadButtonCapacity> buttons{};
  std::array<float, kPadButtonCapacity> buttonsPrevious{};
  std::array<float, kPadAxisCapacity> axes{};
  std::array<float, kPadAxisCapacity> axesPrevious{};
  std::array<int32_t, kPadHatCapacity> hats{};
  std::array<int32_t, kPadHatCapacity> hatsPrevious{};
  const GamepadMapping* mapping = nullptr;     // the database's, or ownMapping's
  std::optional<GamepadMapping> ownMapping;    // set by a script's test mapping
  std::string guidText;                        // empty: none
  float threshold = 0.5f;
  float deadZone = 0.0f;
  float vibrationLeft = 0.0f;
  float vibrationRight = 0.0f;
  char description[512] = {};
  int32_t slot = -1;      // place in the slot table, -1 when not in it
  int32_t deviceId = -1;  // the device bound to the pad, -1 none

  // Stores the state; a change queues the connection event. A disconnected pad reads all zero.
  void SetConnected(bool state);
  // The previous values become this poll's, then the given ones are copied in (counts clamped
  // to the capacities); null sources are skipped.
  void SetValues(const float* newButtons, const float* newAxes);
  void SetValuesWithHats(const float* newButtons, const float* newAxes, const int32_t* newHats);
  void Resize(int32_t nb, int32_t na);
  void ResizeWithHats(int32_t nb, int32_t na, int32_t nh);
  void SetDescription(const char* text);
  // Stores the identifier's text and takes the database's mapping for it.
  void SetGuid(const uint8_t guid[16]);
  void Clear();
};

// ---- Slot table ----
// Builds the slot table (4 Xbox-kind slots, plus the 8 generic ones unless genericDevices is
// false), loads the mapping database and scans the attached devices. Replaces an earlier table.
void Gamepad_CreatePads(bool genericDevices);
// The table, built on first use with the generic slots when Gamepad_CreatePads was not called.
int32_t Gamepad_Count();
CGamepad* Gamepad_Get(int32_t slot);  // null outside the table
// Resizes the table; new slots are empty (null).
void Gamepad_SetCount(int32_t count);
// Once per step from IO_Update: rescans when devices came or went, then polls the pads.
void Gamepad_Update();
// Queues "gamepad discovered" for every connected slot (game restart).
void Gamepad_AnnounceConnected();
// Closes the devices and empties the table.
void Gamepad_Shutdown();
// Whether the controller subsystem started.
bool Gamepad_IsSupported();

// ---- Queries ----
// Constants 32769 to 32788 to the slot's device index; other codes pass through.
int32_t Gamepad_MapButton(int32_t slot, int32_t code);
int32_t Gamepad_MapAxis(int32_t slot, int32_t code);
bool Gamepad_ButtonCheck(const CGamepad& pad, int32_t code);
bool Gamepad_ButtonPressed(const CGamepad& pad, int32_t code);
bool Gamepad_ButtonReleased(const CGamepad& pad, int32_t code);
float Gamepad_ButtonValue(const CGamepad& pad, int32_t code);
float Gamepad_AxisValue(const CGamepad& pad, int32_t code);

// The asynchronous event kind of the connection events.
constexpr int32_t kGamepadEventKind = 75;
