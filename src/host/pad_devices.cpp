// The controller devices over SDL: every attached joystick is opened as it arrives (as a game
// controller when SDL knows it as one) and kept in a fixed table, so a step's reads allocate
// nothing.
#include "host/pad_devices.h"

#include <SDL.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <string_view>

namespace {

// One slot of the fixed table, free while joystick is null. When controller is set, joystick is
// the handle SDL keeps inside that controller, so it is borrowed and must not be closed on its
// own.
struct OpenDevice {
  int32_t id = -1;
  SDL_Joystick* joystick = nullptr;
  SDL_GameController* controller = nullptr;  // only for the Xbox kind
  bool xboxKind = false;
};

bool g_started = false;
OpenDevice g_open[kPadDeviceMax];
// Instance ids in SDL's device order as of the last reported change; only the first g_knownCount
// entries mean anything.
int32_t g_knownIds[kPadDeviceMax];
int32_t g_knownCount = -1;  // -1: nothing reported yet

// Products served as Xbox-kind controllers whatever SDL calls them.
bool IsXboxProduct(uint16_t vendor, uint16_t product) {
  return (vendor == 0x28DE && product == 0x11FF) || (vendor == 0x045E && product == 0x02A1) ||
         (vendor == 0x045E && product == 0x028E);
}

// Takes an SDL device index, not an instance id, so it can decide before the device is opened. The
// product table is asked first because a listed product counts even when SDL has no controller
// mapping for it.
bool IsXboxKind(int index) {
  if (IsXboxProduct(SDL_JoystickGetDeviceVendor(index), SDL_JoystickGetDeviceProduct(index))) {
    return true;
  }
  if (SDL_IsGameController(index) == SDL_FALSE) return false;
  const SDL_GameControllerType type = SDL_GameControllerTypeForIndex(index);
  return type == SDL_CONTROLLER_TYPE_XBOX360 || type == SDL_CONTROLLER_TYPE_XBOXONE;
}

// The joystick test matters for id -1: free slots carry that id, and SDL returns it for a bad
// device index, so without the test a free slot would match.
OpenDevice* Find(int32_t id) {
  for (OpenDevice& d : g_open) {
    if (d.id == id && d.joystick != nullptr) return &d;
  }
  return nullptr;
}

// Closing a controller also releases the joystick inside it, hence one close or the other, never
// both. The reset afterwards marks the slot free.
void Close(OpenDevice& d) {
  if (d.controller != nullptr) {
    SDL_GameControllerClose(d.controller);
  } else if (d.joystick != nullptr) {
    SDL_JoystickClose(d.joystick);
  }
  d = OpenDevice{};
}

// Closes devices that left and opens the ones that came.
void Reconcile() {
  const int count = SDL_NumJoysticks();
  // Departed devices go first, so their slots can be reused by newcomers in the same pass.
  for (OpenDevice& d : g_open) {
    if (d.joystick != nullptr && SDL_JoystickGetAttached(d.joystick) == SDL_FALSE) Close(d);
  }
  for (int i = 0; i < count; ++i) {
    const int32_t id = SDL_JoystickGetDeviceInstanceID(i);
    if (id < 0 || Find(id) != nullptr) continue;
    OpenDevice* slot = nullptr;
    for (OpenDevice& d : g_open) {
      if (d.joystick == nullptr) {
        slot = &d;
        break;
      }
    }
    // With the table full the remaining devices stay unopened, and PadDevices_List leaves them
    // out.
    if (slot == nullptr) return;
    OpenDevice d;
    d.xboxKind = IsXboxKind(i);
    // A listed product that SDL has no mapping for takes the other branch: xboxKind stays true but
    // controller is null, a pairing PadDevices_ReadXbox has to handle.
    if (d.xboxKind && SDL_IsGameController(i) == SDL_TRUE) {
      d.controller = SDL_GameControllerOpen(i);
      d.joystick = d.controller != nullptr ? SDL_GameControllerGetJoystick(d.controller) : nullptr;
    } else {
      d.joystick = SDL_JoystickOpen(i);
    }
    // The slot is written only after a successful open, so a failure here leaves it free for the
    // next device.
    if (d.joystick == nullptr) continue;
    d.id = id;
    *slot = d;
  }
}

// Whether 'folder' holds an entry whose name starts with one of 'starts'. A folder that exists
// but cannot be read counts as holding one.
bool AnyEntryStartingWith(const std::string& folder,
                          std::initializer_list<std::string_view> starts) {
  std::error_code error;
  std::filesystem::directory_iterator it(folder, error);
  // A missing folder means no devices; another error, such as denied permission, proves nothing
  // and so answers true.
  if (error) return error != std::errc::no_such_file_or_directory;
  for (; it != std::filesystem::directory_iterator(); it.increment(error)) {
    const std::string name = it->path().filename().string();
    for (const std::string_view start : starts) {
      if (name.starts_with(start)) return true;
    }
  }
  // A failed increment turns the iterator into the end iterator, so the loop also stops on an
  // error; that case counts as holding an entry too.
  return static_cast<bool>(error);
}

// Negating -32768 gives 32768, which doesn't fit in 16 bits, so it becomes 32767.
int16_t NegateClamped(int16_t v) { return v == INT16_MIN ? INT16_MAX : static_cast<int16_t>(-v); }

// Scales 0..32767 to 0..255, rounding down: 16384 * 255 / 32767 gives 127. Negative values become
// 0, and the product is formed in 32 bits, where it can't overflow.
uint8_t TriggerByte(int16_t v) { return static_cast<uint8_t>(std::clamp<int32_t>(v, 0, 32767) * 255 / 32767); }

}  // namespace

bool PadDevices_Start() {
  if (g_started) return true;
  // Lets SDL deliver joystick input while the window lacks the focus; set before the subsystem
  // starts so that it applies from the beginning.
  SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
  g_started = SDL_InitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER) == 0;
  // No device count equals -1, so the first refresh reports a change even with nothing attached.
  g_knownCount = -1;
  return g_started;
}

bool PadDevices_NodesMayExist(const std::string& root) {
  return AnyEntryStartingWith(root + "/dev/input", {"event", "js"}) ||
         AnyEntryStartingWith(root + "/dev", {"hidraw"});
}

bool PadDevices_MayBePresent() {
  if (g_started || SDL_WasInit(SDL_INIT_JOYSTICK) != 0) return true;
  const char* named = std::getenv("SDL_JOYSTICK_DEVICE");
  if (named != nullptr && *named != '\0') return true;
  return PadDevices_NodesMayExist("");
}

// Compares the current id list with the last reported one and touches the device table only when
// they differ. Opening and closing therefore happen here, and the read functions merely look ids
// up.
bool PadDevices_Refresh() {
  if (!g_started) return false;
  SDL_GameControllerUpdate();
  int32_t ids[kPadDeviceMax];
  const int count = std::min(SDL_NumJoysticks(), kPadDeviceMax);
  for (int i = 0; i < count; ++i) ids[i] = SDL_JoystickGetDeviceInstanceID(i);
  // Order counts as well: the same ids in another order are a change. The counts are compared
  // first, so the id comparison covers only entries that were filled.
  const bool changed = count != g_knownCount ||
                       !std::equal(ids, ids + count, g_knownIds);
  if (!changed) return false;
  g_knownCount = count;
  std::copy(ids, ids + count, g_knownIds);
  Reconcile();
  return true;
}

int32_t PadDevices_List(PadDeviceInfo* out, int32_t max) {
  if (!g_started) return 0;
  int32_t n = 0;
  const int count = SDL_NumJoysticks();
  for (int i = 0; i < count && n < max; ++i) {
    OpenDevice* d = Find(SDL_JoystickGetDeviceInstanceID(i));
    // A device that couldn't be opened is skipped, so the result can be smaller than SDL's count.
    if (d == nullptr) continue;
    PadDeviceInfo& info = out[n++];
    info = PadDeviceInfo{};
    info.id = d->id;
    info.xboxKind = d->xboxKind;
    const uint16_t vendor = SDL_JoystickGetVendor(d->joystick);
    const uint16_t product = SDL_JoystickGetProduct(d->joystick);
    // Both numbers are stored low byte first: vendor 0x045E becomes 5E 04 and product 0x028E
    // becomes 8E 02. Bytes 4 to 9 stay zero, and the six letters fill 10 to 15 without a
    // terminator.
    info.guid[0] = static_cast<uint8_t>(vendor & 0xFF);
    info.guid[1] = static_cast<uint8_t>(vendor >> 8);
    info.guid[2] = static_cast<uint8_t>(product & 0xFF);
    info.guid[3] = static_cast<uint8_t>(product >> 8);
    std::memcpy(info.guid + 10, "PIDVID", 6);
    const char* name = SDL_JoystickName(d->joystick);
    std::snprintf(info.name, sizeof info.name, "%s", name != nullptr ? name : "");
    // SDL reports a failed count as a negative number, which the clamp turns into 0.
    info.buttons = std::clamp(SDL_JoystickNumButtons(d->joystick), 0, kPadRawButtons);
    info.axes = std::clamp(SDL_JoystickNumAxes(d->joystick), 0, kPadRawAxes);
    info.hats = std::clamp(SDL_JoystickNumHats(d->joystick), 0, kPadRawHats);
  }
  return n;
}

bool PadDevices_ReadXbox(int32_t id, XboxReading* r) {
  OpenDevice* d = Find(id);
  if (d == nullptr || SDL_JoystickGetAttached(d->joystick) == SDL_FALSE) return false;
  *r = XboxReading{};
  // Without an SDL mapping there is nothing to translate: the device is present, so the result is
  // true with everything at rest.
  if (d->controller == nullptr) return true;
  static constexpr struct {
    SDL_GameControllerButton button;
    int bit;
  } kBits[] = {{SDL_CONTROLLER_BUTTON_DPAD_UP, 0},       {SDL_CONTROLLER_BUTTON_DPAD_DOWN, 1},
               {SDL_CONTROLLER_BUTTON_DPAD_LEFT, 2},     {SDL_CONTROLLER_BUTTON_DPAD_RIGHT, 3},
               {SDL_CONTROLLER_BUTTON_START, 4},         {SDL_CONTROLLER_BUTTON_BACK, 5},
               {SDL_CONTROLLER_BUTTON_LEFTSTICK, 6},     {SDL_CONTROLLER_BUTTON_RIGHTSTICK, 7},
               {SDL_CONTROLLER_BUTTON_LEFTSHOULDER, 8},  {SDL_CONTROLLER_BUTTON_RIGHTSHOULDER, 9},
               {SDL_CONTROLLER_BUTTON_A, 12},            {SDL_CONTROLLER_BUTTON_B, 13},
               {SDL_CONTROLLER_BUTTON_X, 14},            {SDL_CONTROLLER_BUTTON_Y, 15}};
  for (const auto& k : kBits) {
    if (SDL_GameControllerGetButton(d->controller, k.button) != 0) {
      // Bits 10 and 11 have no table entry and stay clear.
      r->buttons = static_cast<uint16_t>(r->buttons | (1u << k.bit));
    }
  }
  SDL_GameController* c = d->controller;
  r->leftTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERLEFT));
  r->rightTrigger = TriggerByte(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_TRIGGERRIGHT));
  r->sticks[0] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
  // SDL's y axes grow downwards, while XboxReading wants up positive.
  r->sticks[1] = NegateClamped(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY));
  r->sticks[2] = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTX);
  r->sticks[3] = NegateClamped(SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_RIGHTY));
  return true;
}

// The caller's arrays must hold nb, na and nh entries. SDL answers 0 for an index the device
// lacks, so surplus entries read as released or centred.
bool PadDevices_ReadRaw(int32_t id, float* buttons, int32_t nb, float* axes, int32_t na,
                        int32_t* hats, int32_t nh) {
  OpenDevice* d = Find(id);
  if (d == nullptr || SDL_JoystickGetAttached(d->joystick) == SDL_FALSE) return false;
  SDL_Joystick* j = d->joystick;
  for (int32_t i = 0; i < nb; ++i) buttons[i] = SDL_JoystickGetButton(j, i) != 0 ? 1.0f : 0.0f;
  for (int32_t i = 0; i < na; ++i) {
    // The axis range is lopsided: -32768 / 32767 falls just below -1, and the clamp brings it
    // back.
    axes[i] = std::clamp(SDL_JoystickGetAxis(j, i) / 32767.0f, -1.0f, 1.0f);
  }
  // SDL's hat bits are the direction masks already (up 1, right 2, down 4, left 8).
  for (int32_t i = 0; i < nh; ++i) hats[i] = SDL_JoystickGetHat(j, i) & 15;
  return true;
}

void PadDevices_Rumble(int32_t id, uint16_t low, uint16_t high) {
  OpenDevice* d = Find(id);
  if (d == nullptr) return;
  // Held for a second and sent again every step, so the motors stop soon after the game does.
  SDL_JoystickRumble(d->joystick, low, high, 1000);
}

void PadDevices_Shutdown() {
  // Handles are closed while the subsystems still run, since SDL_QuitSubSystem may invalidate
  // them.
  for (OpenDevice& d : g_open) {
    if (d.joystick != nullptr) Close(d);
  }
  if (g_started) SDL_QuitSubSystem(SDL_INIT_JOYSTICK | SDL_INIT_GAMECONTROLLER);
  g_started = false;
  g_knownCount = -1;
}
