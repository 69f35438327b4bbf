// Handlers of the keyboard and mouse built-ins over the step's input state. The no-key, any-key,
// no-button and any-button forms scan the flags at call time; the clears pump waiting window
// events first, so input already on its way is cleared too.
#include "input/io_builtins.h"

#include <cmath>
#include <iterator>

#include "host/input_events.h"
#include "host/io_state.h"
#include "host/message_pump.h"
#include "host/window.h"
#include "platform/console.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// The Num Lock key's code in the Windows virtual-key numbering (0x90), which F_KeyboardSetNumlock
// sends as an injected key.
constexpr int32_t kNumLockKey = 144;

using KeyFlagReader = int32_t (*)(int32_t key);
using ButtonFlagReader = int32_t (*)(int32_t button, int32_t device);

// Serves the held, pressed and released checks alike: the caller chooses the set of flags by
// passing the reader. Keys 0 and 1 ask about the whole keyboard, so they are answered before the
// single-key test.
double KeyCheck(KeyFlagReader read, int32_t key) {
  if (key == 0 || key == 1) {
    bool any = false;
    // The scan starts at code 0, so a flag stored under 0 or 1 counts as a key too, although
    // neither can be asked for by itself. It ends at the first set flag.
    for (int32_t k = 0; k < kKeyCount && !any; ++k) any = read(k) != 0;
    // One comparison serves both forms. With some flag set, key 1 gives true == true, so 1, and
    // key 0 gives false == true, so 0; with no flag set the two answers swap.
    return (key == 1) == any ? 1.0 : 0.0;
  }
  // The range test runs before the reader, so a negative key or one of kKeyCount and above gives 0
  // without a lookup.
  return key >= 2 && key < kKeyCount && read(key) != 0 ? 1.0 : 0.0;
}

// The button counterpart of KeyCheck. Mind the order of the arguments: this takes device then
// button, as scripts pass them, while the readers take button then device.
double ButtonCheck(ButtonFlagReader read, int32_t device, int32_t button) {
  // The any form is -1 here, not 1 as for keys, because 1 is a real button.
  if (button == 0 || button == -1) {
    bool any = false;
    for (int32_t b = 1; b <= kMouseButtonCount && !any; ++b) any = read(b, device) != 0;
    // The same comparison as in KeyCheck: with button 2 down, -1 gives 1 and 0 gives 0; with
    // nothing down, -1 gives 0 and 0 gives 1.
    return (button == -1) == any ? 1.0 : 0.0;
  }
  return read(button, device) != 0 ? 1.0 : 0.0;
}

// The three key checks differ just in the reader they hand over, so a change to the rules for 0
// and 1 in KeyCheck reaches them together.
void ResultKey(RValue& result, KeyFlagReader read, int32_t argc, RValue* args) {
  RValue_SetReal(&result, KeyCheck(read, ArgGetInt32(argc, args, 0)));
}

// ---- Keyboard ----

void F_KeyboardCheck(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultKey(result, IO_KeyDown, argc, args);
}
void F_KeyboardCheckPressed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultKey(result, IO_KeyPressed, argc, args);
}
void F_KeyboardCheckReleased(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ResultKey(result, IO_KeyReleased, argc, args);
}

// Asks InputEvents_KeyHeldNow at the time of the call instead of reading the step's flags through
// KeyCheck. Just 1 has a special meaning here: 0 is passed on as a key code, so there is no "no
// key" form.
void F_KeyboardCheckDirect(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t key = ArgGetInt32(argc, args, 0);
  bool held = false;
  if (key == 1) {
    // Codes below 8 are left out because the Windows numbering gives 1, 2 and 4 to 6 to mouse
    // buttons; a held mouse button must not count as a key. Code 255 is outside the scan as well.
    for (int32_t k = 8; k <= 254 && !held; ++k) held = InputEvents_KeyHeldNow(k);
  } else {
    held = InputEvents_KeyHeldNow(key);
  }
  RValue_SetReal(&result, held ? 1.0 : 0.0);
}

void F_KeyboardKeyPress(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // This sends the press alone. A script that wants the key up again has to call
  // keyboard_key_release itself.
  InputEvents_InjectKey(ArgGetInt32(argc, args, 0), true);
}
void F_KeyboardKeyRelease(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  InputEvents_InjectKey(ArgGetInt32(argc, args, 0), false);
}

void F_KeyboardGetNumlock(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, InputEvents_NumLockOn() ? 1.0 : 0.0);
}
// A change sends a press and a release of Num Lock, as a user would.
void F_KeyboardSetNumlock(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const bool on = ArgGetBool(argc, args, 0);
  // The key toggles the lock, so sending it when the state already matches would turn the lock the
  // wrong way.
  if (on == InputEvents_NumLockOn()) return;
  InputEvents_InjectKey(kNumLockKey, true);
  InputEvents_InjectKey(kNumLockKey, false);
  // The wanted state is also set outright, so it does not depend on what the injected pair does to
  // it.
  InputEvents_SetNumLock(on);
}

void F_KeyboardSetMap(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  IO_SetKeyMap(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1));
}
void F_KeyboardGetMap(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The same lookup IO_OnKeyDown and IO_OnKeyUp use, so a script sees the code under which a press
  // of this key is filed.
  RValue_SetReal(&result, IO_MapKey(ArgGetInt32(argc, args, 0)));
}
void F_KeyboardUnsetMap(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  // The call IO_Init makes at start-up, so this returns to the identity map and drops every change
  // made with keyboard_set_map.
  IO_ResetKeyboardMap();
}

void F_KeyboardClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The order matters: were the key cleared first, a press still waiting in the queue would be
  // delivered afterwards and appear in the next step.
  PumpMessages();
  IO_ClearKey(ArgGetInt32(argc, args, 0));
}
void F_IoClear(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  PumpMessages();
  IO_Clear();
}

// ---- Mouse ----

void F_MouseCheckButton(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The plain mouse checks are device checks fixed to device 0, the one CopyPendingInput fills
  // from the window's events.
  RValue_SetReal(&result, ButtonCheck(IO_MouseButtonDown, 0, ArgGetInt32(argc, args, 0)));
}
void F_MouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int32_t argc,
                               RValue* args) {
  RValue_SetReal(&result, ButtonCheck(IO_MouseButtonPressed, 0, ArgGetInt32(argc, args, 0)));
}
void F_MouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int32_t argc,
                                RValue* args) {
  RValue_SetReal(&result, ButtonCheck(IO_MouseButtonReleased, 0, ArgGetInt32(argc, args, 0)));
}

void DeviceButton(RValue& result, ButtonFlagReader read, int32_t argc, RValue* args) {
  RValue_SetReal(&result,
                 ButtonCheck(read, ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1)));
}
void F_DeviceMouseCheckButton(RValue& result, CInstance*, CInstance*, int32_t argc,
                              RValue* args) {
  DeviceButton(result, IO_MouseButtonDown, argc, args);
}
void F_DeviceMouseCheckButtonPressed(RValue& result, CInstance*, CInstance*, int32_t argc,
                                     RValue* args) {
  DeviceButton(result, IO_MouseButtonPressed, argc, args);
}
void F_DeviceMouseCheckButtonReleased(RValue& result, CInstance*, CInstance*, int32_t argc,
                                      RValue* args) {
  DeviceButton(result, IO_MouseButtonReleased, argc, args);
}

void F_MouseClear(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t button = ArgGetInt32(argc, args, 0);
  PumpMessages();
  // -1 clears buttons 1 to kMouseButtonCount one by one. 0 has no special meaning here, unlike in
  // the checks, and goes to IO_ClearMouseButton as it is. Both paths touch device 0 alone.
  if (button == -1) {
    for (int32_t b = 1; b <= kMouseButtonCount; ++b) IO_ClearMouseButton(b, 0);
  } else {
    IO_ClearMouseButton(button, 0);
  }
}

void F_MouseWheelUp(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // IO_OnMouseWheelUp stores a flag of 1, not a count, so several notches within one step look the
  // same as one.
  RValue_SetReal(&result, IO_MouseWheelUp(0));
}
void F_MouseWheelDown(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, IO_MouseWheelDown(0));
}

void F_DeviceMouseX(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Window_ViewsMouseGetX(ArgGetInt32(argc, args, 0)));
}
void F_DeviceMouseY(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Window_ViewsMouseGetY(ArgGetInt32(argc, args, 0)));
}

// The window-to-GUI transform: the GUI is the window's client area (no GUI size is set in this
// runner), so the matrix is the identity. Single precision, rounded down.
void DeviceMouseToGui(RValue& result, int32_t device, bool wantY) {
  // Must come before the position arrays are indexed. A device out of range leaves the result as
  // the caller set it, not 0.
  if (device < 0 || device >= kMouseDeviceCount) return;
  constexpr float m00 = 1.0f, m01 = 0.0f, m10 = 0.0f, m11 = 1.0f, m30 = 0.0f, m31 = 0.0f;
  const auto x = static_cast<float>(g_InputState.deviceX[device]);
  const auto y = static_cast<float>(g_InputState.deviceY[device]);
  // With the identity values a device at (320, 200) gives 320 + 0 + 0 = 320 for X and 0 + 200 + 0
  // = 200 for Y.
  const float g = wantY ? x * m01 + y * m11 + m31 : x * m00 + y * m10 + m30;
  // floor rounds towards minus infinity, so a scaled -0.5 would become -1, not 0; whole pixels
  // pass through the identity unchanged.
  RValue_SetReal(&result, std::floor(g));
}
void F_DeviceMouseXToGui(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DeviceMouseToGui(result, ArgGetInt32(argc, args, 0), false);
}
void F_DeviceMouseYToGui(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DeviceMouseToGui(result, ArgGetInt32(argc, args, 0), true);
}

// ---- Names with nothing to do on this platform ----

void F_DeviceMouseDbclickEnable(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  static_cast<void>(ArgGetBool(argc, args, 0));
}
// Shared by the rows that have nothing to do. It neither reads arguments nor writes a result,
// which sets it apart from Platform_StubZero, whose callers get a 0.
void F_InputNothing(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}

void F_LoadInfo(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  g_pDebugConsole->Output("load_info(str) not supported\n");
  RValue_SetReal(&result, 0.0);
}

// The Quibo_ rows point to the same handlers as their device_mouse_ counterparts, so a change to
// one of those handlers changes both names.
constexpr BuiltinDef kIoBuiltins[] = {
    {"load_info", F_LoadInfo, 1},
    {"keyboard_get_numlock", F_KeyboardGetNumlock, 0},
    {"keyboard_set_numlock", F_KeyboardSetNumlock, 1},
    {"keyboard_key_press", F_KeyboardKeyPress, 1},
    {"keyboard_key_release", F_KeyboardKeyRelease, 1},
    {"keyboard_set_map", F_KeyboardSetMap, 2},
    {"keyboard_get_map", F_KeyboardGetMap, 1},
    {"keyboard_unset_map", F_KeyboardUnsetMap, 0},
    {"keyboard_check", F_KeyboardCheck, 1},
    {"keyboard_check_pressed", F_KeyboardCheckPressed, 1},
    {"keyboard_check_released", F_KeyboardCheckReleased, 1},
    {"keyboard_check_direct", F_KeyboardCheckDirect, 1},
    {"mouse_check_button", F_MouseCheckButton, 1},
    {"mouse_check_button_pressed", F_MouseCheckButtonPressed, 1},
    {"mouse_check_button_released", F_MouseCheckButtonReleased, 1},
    {"mouse_wheel_up", F_MouseWheelUp, 0},
    {"mouse_wheel_down", F_MouseWheelDown, 0},
    {"keyboard_virtual_show", F_InputNothing, 4},
    {"keyboard_virtual_hide", F_InputNothing, 0},
    {"keyboard_virtual_status", F_InputNothing, 0},
    {"keyboard_virtual_height", F_InputNothing, 0},
    {"keyboard_clear", F_KeyboardClear, 1},
    {"mouse_clear", F_MouseClear, 1},
    {"io_clear", F_IoClear, 0},
    {"device_mouse_dbclick_enable", F_DeviceMouseDbclickEnable, 0},
    {"browser_input_capture", F_InputNothing, 1},
    {"device_mouse_check_button", F_DeviceMouseCheckButton, 2},
    {"device_mouse_check_button_pressed", F_DeviceMouseCheckButtonPressed, 2},
    {"device_mouse_check_button_released", F_DeviceMouseCheckButtonReleased, 2},
    {"Quibo_MouseCheckButton", F_DeviceMouseCheckButton, 2},
    {"Quibo_MouseCheckButtonPressed", F_DeviceMouseCheckButtonPressed, 2},
    {"Quibo_MouseCheckButtonReleased", F_DeviceMouseCheckButtonReleased, 2},
    {"device_mouse_x", F_DeviceMouseX, 1},
    {"device_mouse_y", F_DeviceMouseY, 1},
    {"Quibo_MouseX", F_DeviceMouseX, 1},
    {"Quibo_MouseY", F_DeviceMouseY, 1},
    {"device_mouse_x_to_gui", F_DeviceMouseXToGui, 1},
    {"device_mouse_y_to_gui", F_DeviceMouseYToGui, 1},
};

}  // namespace

// std::size takes the count from the table itself, so a new row needs no second edit here.
void IO_RegisterBuiltins() { CodeRegisterBuiltins(kIoBuiltins, std::size(kIoBuiltins)); }
