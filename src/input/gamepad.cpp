// Gamepad slots over the controller devices of host/pad_devices.h.
#include "input/gamepad.h"

#include <SDL.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "host/pad_devices.h"
#include "host/window.h"
#include "input/input_hooks.h"
#include "platform/console.h"

namespace {

CGamepad g_xboxPads[kXboxSlots];
CGamepad g_genericPads[kGenericSlots];
// Free generic pads, top at the back; a lost device's pad is the next one handed out.
std::vector<CGamepad*> g_freeGeneric;
std::vector<CGamepad*> g_slots;
bool g_built = false;
bool g_genericOn = true;
bool g_supported = false;
// The devices wait for the first question about the pads: none could be attached at start.
bool g_devicesPending = false;
PadDeviceInfo g_devices[kPadDeviceMax];
int32_t g_deviceCount = 0;  // entries of g_devices from the last rescan

void QueueEvent(const char* type, int32_t slot) {
  if (g_InputHooks.queueGamepadEvent != nullptr) g_InputHooks.queueGamepadEvent(type, slot);
}

// Whether the game window has the focus; with no window there is nothing to be behind.
bool WindowInFront() {
  return g_MainWindow == nullptr || g_WindowSystemCalls.hasFocus == nullptr ||
         g_WindowSystemCalls.hasFocus(g_MainWindow);
}

// SDL reports no controller subtype, so every Xbox-kind device is a standard gamepad.
constexpr const char* kXboxDescription = "XInput STANDARD GAMEPAD";

// The assignment puts back the defaults, threshold 0.5 and deviceId -1 among them, without going
// through SetConnected, so a reset queues no "gamepad lost" event.
void ResetPad(CGamepad& pad) {
  pad.Clear();
  pad = CGamepad{};
}

const PadDeviceInfo* FindDevice(int32_t id, int32_t count) {
  for (int32_t i = 0; i < count; ++i) {
    if (g_devices[i].id == id) return &g_devices[i];
  }
  return nullptr;
}

bool Bound(int32_t id) {
  for (const CGamepad& p : g_xboxPads) {
    if (p.deviceId == id) return true;
  }
  for (const CGamepad& p : g_genericPads) {
    if (p.deviceId == id) return true;
  }
  return false;
}

// Losses are handled before arrivals, so a pad freed in this pass can take a new device in the
// same pass. A device that finds no free pad stays unbound and is tried again at the next rescan.
void Rescan() {
  const int32_t count = PadDevices_List(g_devices, kPadDeviceMax);
  g_deviceCount = count;
  for (CGamepad& pad : g_xboxPads) {
    if (pad.deviceId >= 0 && FindDevice(pad.deviceId, count) == nullptr) {
      pad.deviceId = -1;
      pad.SetDescription("");
      pad.SetConnected(false);
    }
  }
  if (g_genericOn) {
    for (CGamepad& pad : g_genericPads) {
      if (pad.deviceId >= 0 && FindDevice(pad.deviceId, count) == nullptr) {
        pad.deviceId = -1;
        pad.SetConnected(false);
        pad.SetDescription("");
        g_freeGeneric.push_back(&pad);
      }
    }
  }
  for (int32_t i = 0; i < count; ++i) {
    const PadDeviceInfo& d = g_devices[i];
    if (Bound(d.id)) continue;
    if (d.xboxKind) {
      for (CGamepad& pad : g_xboxPads) {
        if (pad.deviceId >= 0) continue;
        pad.deviceId = d.id;
        pad.SetConnected(true);
        pad.SetDescription(kXboxDescription);
        break;
      }
    } else if (g_genericOn && !g_freeGeneric.empty()) {
      // Only the binding is made here. The pad becomes connected, and its event is queued, in
      // PollGeneric once a first read has succeeded.
      CGamepad& pad = *g_freeGeneric.back();
      g_freeGeneric.pop_back();
      pad.deviceId = d.id;
      pad.SetGuid(d.guid);
      pad.SetDescription(pad.mapping != nullptr ? pad.mapping->name.c_str() : d.name);
    }
  }
}

void PollGeneric(CGamepad& pad) {
  float rawButtons[kPadRawButtons];
  float rawAxes[kPadRawAxes];
  int32_t rawHats[kPadRawHats];
  const PadDeviceInfo* d = FindDevice(pad.deviceId, g_deviceCount);
  if (d == nullptr ||
      !PadDevices_ReadRaw(pad.deviceId, rawButtons, d->buttons, rawAxes, d->axes, rawHats, d->hats)) {
    // The binding is left in place: Rescan returns a pad to g_freeGeneric only if it still has a
    // deviceId when the device leaves the list. Clearing it here would lose the pad for later
    // devices.
    pad.SetConnected(false);
    g_pOutputConsole->Output("Lost device -> %s - %08x\n", d != nullptr ? d->name : "",
                             0x8007001Eu);
    return;
  }
  if (pad.mapping != nullptr) {
    float buttons[kPadButtonCapacity];
    float axes[kPadAxisCapacity];
    MappedValues out{buttons, kPadButtonCapacity, axes, kPadAxisCapacity, 0, 0};
    // When the mapped layout does not fit the capacities this is false, and the pad keeps the
    // values of the last poll.
    if (GamepadMapping_Apply(*pad.mapping, rawButtons, d->buttons, rawAxes, d->axes, rawHats,
                             d->hats, &out)) {
      // The counts must be set first, because SetValues copies buttonCount and axisCount entries
      // and the mapping filled only that many.
      pad.Resize(out.buttonCount, out.axisCount);
      pad.SetValues(buttons, axes);
    }
  } else {
    pad.ResizeWithHats(d->buttons, d->axes, d->hats);
    pad.SetValuesWithHats(rawButtons, rawAxes, rawHats);
  }
  pad.SetConnected(true);
}

void PollXbox(CGamepad& pad) {
  XboxReading r;
  if (!PadDevices_ReadXbox(pad.deviceId, &r)) {
    pad.deviceId = -1;
    pad.SetDescription("");
    pad.SetConnected(false);
    return;
  }
  float buttons[16];
  for (int32_t i = 0; i < 16; ++i) buttons[i] = (r.buttons >> i) & 1u ? 1.0f : 0.0f;
  // Entries 10 and 11 are replaced by the analog triggers, so a trigger reading of 128 gives 0.5,
  // which just reaches the default threshold.
  buttons[10] = r.leftTrigger / 256.0f;
  buttons[11] = r.rightTrigger / 256.0f;
  float axes[4];
  for (int32_t i = 0; i < 4; ++i) axes[i] = r.sticks[i] / 32768.0f;
  // The two local arrays must hold as many entries as Gamepad_CreatePads gave these pads, 16 and
  // 4, since SetValues copies by the pad's counts.
  pad.SetValues(buttons, axes);
  // The strengths are sent at every poll, so a script's new setting takes effect here. The
  // products fit 16 bits only while the strengths stay within 0 to 1.
  PadDevices_Rumble(pad.deviceId, static_cast<uint16_t>(pad.vibrationLeft * 65535.0f),
                    static_cast<uint16_t>(pad.vibrationRight * 65535.0f));
}

// Starts the controller devices and takes the ones attached now, as a start with pads does.
void StartDevices() {
  // Cleared before the start, so a start that fails is not repeated at every later question about
  // the pads.
  g_devicesPending = false;
  g_supported = PadDevices_Start();
  if (g_supported) {
    PadDevices_Refresh();
    Rescan();
  }
}

void EnsureBuilt() {
  if (!g_built) Gamepad_CreatePads(g_genericOn);
  if (g_devicesPending) StartDevices();
}

// The magnitude of one half of an axis beyond the dead zone, else 0.
float AxisHalf(float a, bool negative, float z) {
  // The comparison is strict and the result is not rescaled: with a dead zone of 0.2, an axis at
  // -0.7 gives 0.7 for the negative half and 0 for the positive one.
  if (negative) return a < -z ? std::fabs(a) : 0.0f;
  return a > z ? a : 0.0f;
}

// This poll's (previous = false) or the last poll's value of a button code: a plain button, or
// one half of an axis (bit 0x1000, bit 0x2000 the negative half).
float ButtonRead(const CGamepad& pad, int32_t code, bool previous) {
  if (code < 0) return 0.0f;
  if ((code & 0x1000) != 0) {
    // For example 0x3001 reads the negative half of axis 1: 0x1000 selects an axis, 0x2000 the
    // half, and the masking leaves 1.
    const int32_t axis = code & ~0x7000;
    if (axis >= pad.axisCount || axis >= kPadAxisCapacity) return 0.0f;
    const float a = previous ? pad.axesPrevious[static_cast<size_t>(axis)]
                             : pad.axes[static_cast<size_t>(axis)];
    return AxisHalf(a, (code & 0x2000) != 0, pad.deadZone);
  }
  if (code >= pad.buttonCount || code >= kPadButtonCapacity) return 0.0f;
  return previous ? pad.buttonsPrevious[static_cast<size_t>(code)]
                  : pad.buttons[static_cast<size_t>(code)];
}

}  // namespace

// ---- CGamepad ----

void CGamepad::SetConnected(bool state) {
  if (state != connected) {
    connected = state;
    QueueEvent(state ? "gamepad discovered" : "gamepad lost", slot);
  }
  if (!connected) {
    // Clearing the previous values too means that no release is reported for a button that was
    // held when the device went.
    buttons.fill(0.0f);
    buttonsPrevious.fill(0.0f);
    axes.fill(0.0f);
    axesPrevious.fill(0.0f);
    hats.fill(0);
    hatsPrevious.fill(0);
  }
}

void CGamepad::SetValues(const float* newButtons, const float* newAxes) {
  // This may run only once per poll: a second call would move the new values into the previous
  // ones, and Gamepad_ButtonPressed and Gamepad_ButtonReleased would miss the change.
  buttonsPrevious = buttons;
  axesPrevious = axes;
  if (newButtons != nullptr) std::copy(newButtons, newButtons + buttonCount, buttons.begin());
  if (newAxes != nullptr) std::copy(newAxes, newAxes + axisCount, axes.begin());
}

void CGamepad::SetValuesWithHats(const float* newButtons, const float* newAxes,
                                 const int32_t* newHats) {
  hatsPrevious = hats;
  SetValues(newButtons, newAxes);
  if (newHats != nullptr) std::copy(newHats, newHats + hatCount, hats.begin());
}

void CGamepad::Resize(int32_t nb, int32_t na) { ResizeWithHats(nb, na, hatCount); }

void CGamepad::ResizeWithHats(int32_t nb, int32_t na, int32_t nh) {
  nb = std::clamp(nb, 0, kPadButtonCapacity);
  na = std::clamp(na, 0, kPadAxisCapacity);
  nh = std::clamp(nh, 0, kPadHatCapacity);
  // Values beyond a shrunk count are dropped so that a later growth starts from zero.
  for (int32_t i = nb; i < buttonCount; ++i) buttons[static_cast<size_t>(i)] = buttonsPrevious[static_cast<size_t>(i)] = 0.0f;
  for (int32_t i = na; i < axisCount; ++i) axes[static_cast<size_t>(i)] = axesPrevious[static_cast<size_t>(i)] = 0.0f;
  for (int32_t i = nh; i < hatCount; ++i) hats[static_cast<size_t>(i)] = hatsPrevious[static_cast<size_t>(i)] = 0;
  buttonCount = nb;
  axisCount = na;
  hatCount = nh;
}

void CGamepad::SetDescription(const char* text) {
  if (std::strncmp(description, text, sizeof description) == 0) return;
  std::snprintf(description, sizeof description, "%s", text);
}

void CGamepad::SetGuid(const uint8_t guid[16]) {
  // A new device drops the test mapping a script gave the pad. The lookup below may answer null,
  // and PollGeneric then passes the raw values on.
  ownMapping.reset();
  guidText = GamepadMapping_GuidText(guid);
  mapping = GamepadMapping_Find(guid);
}

void CGamepad::Clear() {
  ownMapping.reset();
  mapping = nullptr;
}

// ---- Slot table ----

void Gamepad_SetCount(int32_t count) {
  count = std::max(count, 0);
  g_pOutputConsole->Output("Attempting to set gamepadcount to %d\n", count);
  g_slots.resize(static_cast<size_t>(count), nullptr);
}

void Gamepad_CreatePads(bool genericDevices) {
  Gamepad_Shutdown();
  g_built = true;
  g_genericOn = genericDevices;
  // The mappings must be loaded before StartDevices runs, because its Rescan looks each generic
  // device up through SetGuid.
  GamepadMapping_LoadStartup();
  g_slots.reserve(kXboxSlots + kGenericSlots);
  Gamepad_SetCount(kXboxSlots + (genericDevices ? kGenericSlots : 0));
  for (int32_t i = 0; i < kXboxSlots; ++i) {
    CGamepad& pad = g_xboxPads[i];
    pad.slot = i;
    pad.Resize(16, 4);
    g_slots[static_cast<size_t>(i)] = &pad;
  }
  g_freeGeneric.clear();
  g_freeGeneric.reserve(kGenericSlots);
  for (int32_t i = 0; i < kGenericSlots; ++i) {
    CGamepad& pad = g_genericPads[i];
    pad.slot = genericDevices ? kXboxSlots + i : -1;
    pad.Resize(128, 40);
    if (genericDevices) g_slots[static_cast<size_t>(kXboxSlots + i)] = &pad;
  }
  // Pushed from last to first, so that pop_back hands out g_genericPads[0], which is slot 4,
  // before the others.
  for (int32_t i = kGenericSlots - 1; i >= 0; --i) g_freeGeneric.push_back(&g_genericPads[i]);
  // Where no controller can be attached yet, the devices start when the pads are first asked
  // about (a built-in, or the first frame's update), which then finds any that came since as
  // arrivals, as the update would have.
  g_supported = false;
  g_devicesPending = !PadDevices_MayBePresent();
  if (!g_devicesPending) StartDevices();
}

int32_t Gamepad_Count() {
  EnsureBuilt();
  return static_cast<int32_t>(g_slots.size());
}

CGamepad* Gamepad_Get(int32_t slot) {
  EnsureBuilt();
  if (slot < 0 || slot >= static_cast<int32_t>(g_slots.size())) return nullptr;
  return g_slots[static_cast<size_t>(slot)];
}

void Gamepad_Update() {
  EnsureBuilt();
  if (!g_supported) return;
  // Rescans also happen while the window is behind, so losses and newly attached Xbox-kind devices
  // are still noted; only the polls below wait for the focus.
  if (PadDevices_Refresh()) Rescan();
  // In the background the pads keep their last values, as a foreground-only device does.
  if (!WindowInFront()) return;
  if (g_genericOn) {
    for (CGamepad& pad : g_genericPads) {
      if (pad.deviceId >= 0) PollGeneric(pad);
    }
  }
  for (CGamepad& pad : g_xboxPads) {
    if (pad.connected && pad.deviceId >= 0) PollXbox(pad);
  }
}

void Gamepad_AnnounceConnected() {
  // The events are queued directly because SetConnected stays silent for a pad whose state does
  // not change.
  for (CGamepad* pad : g_slots) {
    if (pad != nullptr && pad->connected) QueueEvent("gamepad discovered", pad->slot);
  }
}

void Gamepad_Shutdown() {
  for (CGamepad& pad : g_xboxPads) ResetPad(pad);
  for (CGamepad& pad : g_genericPads) ResetPad(pad);
  g_slots.clear();
  g_freeGeneric.clear();
  if (g_supported) PadDevices_Shutdown();
  g_supported = false;
  g_devicesPending = false;
  g_built = false;
  g_deviceCount = 0;
}

bool Gamepad_IsSupported() {
  EnsureBuilt();
  return g_supported;
}

// ---- Queries ----

namespace {
// Indexed by the constant minus 32769. The entries are positions in the button array that PollXbox
// fills, so 32775 gives 10, the left trigger.
constexpr int32_t kXboxButtonOfConstant[16] = {12, 13, 14, 15, 8, 9, 10, 11,
                                               5,  4,  6,  7,  0, 1, 2,  3};
// Bit 0x8000 makes Gamepad_AxisValue turn the sign round, so on these slots axes 1 and 3 are
// answered negated.
constexpr int32_t kXboxAxisOfConstant[4] = {0, 1 | 0x8000, 2, 3 | 0x8000};
}  // namespace

// Constant 32769 becomes 12 on slot 0 but 0 on slot 4. From 32768 up, a code outside the sixteen
// constants becomes 0 on slots 0 to 3, while other slots get it back unchanged.
int32_t Gamepad_MapButton(int32_t slot, int32_t code) {
  if (code < 32768) return code;
  if (slot >= 0 && slot < kXboxSlots) {
    return code >= 32769 && code <= 32784 ? kXboxButtonOfConstant[code - 32769] : 0;
  }
  return code >= 32769 && code <= 32784 ? code - 32769 : code;
}

int32_t Gamepad_MapAxis(int32_t slot, int32_t code) {
  if (code < 32768) return code;
  if (slot >= 0 && slot < kXboxSlots) {
    return code >= 32785 && code <= 32788 ? kXboxAxisOfConstant[code - 32785] : 0;
  }
  return code >= 32785 && code <= 32788 ? code - 32785 : code;
}

bool Gamepad_ButtonCheck(const CGamepad& pad, int32_t code) {
  return ButtonRead(pad, code, false) >= pad.threshold;
}

bool Gamepad_ButtonPressed(const CGamepad& pad, int32_t code) {
  return ButtonRead(pad, code, false) >= pad.threshold &&
         ButtonRead(pad, code, true) < pad.threshold;
}

bool Gamepad_ButtonReleased(const CGamepad& pad, int32_t code) {
  return ButtonRead(pad, code, false) < pad.threshold &&
         ButtonRead(pad, code, true) >= pad.threshold;
}

float Gamepad_ButtonValue(const CGamepad& pad, int32_t code) { return ButtonRead(pad, code, false); }

float Gamepad_AxisValue(const CGamepad& pad, int32_t code) {
  if (code < 0) return 0.0f;
  if ((code & 0x1000) != 0) {
    // Bit 0x1000 works the other way round from ButtonRead: here the code names a button, whose
    // value is answered as an axis with no dead zone or sign change.
    const int32_t button = code & ~0x1000;
    if (button >= pad.buttonCount || button >= kPadButtonCapacity) return 0.0f;
    return pad.buttons[static_cast<size_t>(button)];
  }
  const float s = (code & 0x8000) != 0 ? -1.0f : 1.0f;
  const int32_t i = code & ~0x8000;
  if (i >= pad.axisCount || i >= kPadAxisCapacity) return 0.0f;
  const float a = pad.axes[static_cast<size_t>(i)];
  const float z = pad.deadZone;
  if (z <= 0.0f) return s * a;
  if (std::fabs(a) < z) return 0.0f;
  const float sign = a < 0.0f ? -1.0f : 1.0f;
  // This avoids a division by zero at a dead zone of 1, where only full deflection gets this far
  // and answers 1 or -1.
  if (z >= 1.0f) return s * sign;
  // The range beyond the dead zone is stretched to 0 to 1, so the answer does not jump at the
  // edge: with a dead zone of 0.2, 0.6 gives 0.4 / 0.8 = 0.5.
  return s * sign * (std::fabs(a) - z) / (1.0f - z);
}
