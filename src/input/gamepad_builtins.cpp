// The gamepad built-ins: each reads or sets the slot table of gamepad.h or the mapping database.
#include "input/gamepad_builtins.h"

#include <iterator>
#include <string>

#include "input/gamepad.h"
#include "input/gamepad_mapping.h"
#include "platform/console.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

bool g_warned = false;

// The first use without controller support says so once on the debug console.
void WarnMissing() {
  // The flag is tested first, so once the message is out support is no longer asked about. Until
  // then the question also builds the slot table and starts devices that are still pending.
  if (g_warned || Gamepad_IsSupported()) return;
  g_warned = true;
  g_pDebugConsole->Output("!!!!! %s not found. Gamepad support disabled", "xinput1_3.dll");
}

CGamepad* PadArg(int32_t argc, const RValue* args) {
  return Gamepad_Get(ArgGetInt32(argc, args, 0));
}

void F_IsSupported(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&r, Gamepad_IsSupported() ? 1.0 : 0.0);
}

void F_DeviceCount(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
  // This is the size of the table, not the number of controllers attached: a table built with the
  // generic slots answers 12 even when nothing is plugged in.
  RValue_SetReal(&r, Gamepad_Count());
}

void F_IsConnected(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CGamepad* pad = PadArg(argc, args);
  RValue_SetReal(&r, pad != nullptr && pad->connected ? 1.0 : 0.0);
}

void F_Description(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CGamepad* pad = PadArg(argc, args);
  RValueSetString(&r, pad != nullptr ? pad->description : "");
}

void F_GetThreshold(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CGamepad* pad = PadArg(argc, args);
  // Threshold and dead zone belong to the pad and not to its device, so they are answered without
  // a connection and survive an unplugging.
  RValue_SetReal(&r, pad != nullptr ? pad->threshold : 0.0);
}

void F_SetThreshold(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CGamepad* pad = PadArg(argc, args);
  const double v = ArgGetReal(argc, args, 1);
  // The range is checked before the pad, so a bad value raises the error even for a slot that has
  // no pad. The limits 0 and 1 are themselves accepted.
  if (v < 0.0 || v > 1.0) {
    ReportErrorText("Button threshold is outside the accepted range");
    return;
  }
  if (pad != nullptr) pad->threshold = static_cast<float>(v);
}

void F_GetDeadZone(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CGamepad* pad = PadArg(argc, args);
  RValue_SetReal(&r, pad != nullptr ? pad->deadZone : 0.0);
}

void F_SetDeadZone(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CGamepad* pad = PadArg(argc, args);
  const double v = ArgGetReal(argc, args, 1);
  if (v < 0.0 || v > 1.0) {
    ReportErrorText("Axis dead zone is outside the accepted range");
    return;
  }
  if (pad != nullptr) pad->deadZone = static_cast<float>(v);
}

template <int32_t CGamepad::*Count>
void F_CountOf(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CGamepad* pad = PadArg(argc, args);
  // The stored counts are preset by Gamepad_CreatePads and kept after a loss, so the connection
  // has to be tested for a pad without a device to answer 0. Count is a template argument, which
  // gives each count its own instance.
  RValue_SetReal(&r, pad != nullptr && pad->connected ? pad->*Count : 0);
}

template <bool (*Query)(const CGamepad&, int32_t)>
void F_ButtonQuery(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  WarnMissing();
  // The slot is needed besides the pad because the same constant means different entries: 32769 is
  // entry 12 for slot 0 and entry 0 for slot 4.
  const int32_t slot = ArgGetInt32(argc, args, 0);
  const CGamepad* pad = Gamepad_Get(slot);
  const bool on =
      pad != nullptr && Query(*pad, Gamepad_MapButton(slot, ArgGetInt32(argc, args, 1)));
  RValue_SetReal(&r, on ? 1.0 : 0.0);
}

void F_ButtonValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  WarnMissing();
  const int32_t slot = ArgGetInt32(argc, args, 0);
  const CGamepad* pad = Gamepad_Get(slot);
  // The strength itself is answered, without comparing it with the threshold, so a trigger pulled
  // half way answers about 0.5.
  RValue_SetReal(&r, pad != nullptr
                         ? Gamepad_ButtonValue(*pad, Gamepad_MapButton(slot, ArgGetInt32(argc, args, 1)))
                         : 0.0);
}

void F_AxisValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  WarnMissing();
  const int32_t slot = ArgGetInt32(argc, args, 0);
  const CGamepad* pad = Gamepad_Get(slot);
  RValue_SetReal(&r, pad != nullptr
                         ? Gamepad_AxisValue(*pad, Gamepad_MapAxis(slot, ArgGetInt32(argc, args, 1)))
                         : 0.0);
}

void F_HatValue(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  WarnMissing();
  const CGamepad* pad = PadArg(argc, args);
  const int32_t hat = ArgGetInt32(argc, args, 1);
  // The hats are read straight from the array below, so the index is tested here; a negative one,
  // or one at or past hatCount, answers 0.
  const bool inRange = pad != nullptr && hat >= 0 && hat < pad->hatCount;
  RValue_SetReal(&r, inRange ? pad->hats[static_cast<size_t>(hat)] : 0);
}

// The clamping matters to PollXbox, which scales the strength by 65535 and casts it to 16 bits:
// 1.7 is stored as 1 and sent as 65535.
float Unit(double v) { return static_cast<float>(v < 0.0 ? 0.0 : v > 1.0 ? 1.0 : v); }

void F_SetVibration(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  WarnMissing();
  CGamepad* pad = PadArg(argc, args);
  if (pad == nullptr) return;
  // Nothing is sent from here. PollXbox passes the strengths on at its next poll and repeats them
  // until a script sets others.
  pad->vibrationLeft = Unit(ArgGetReal(argc, args, 1));
  pad->vibrationRight = Unit(ArgGetReal(argc, args, 2));
}

void F_SetColour(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  WarnMissing();
  (void)ArgGetInt32(argc, args, 0);
  (void)ArgGetInt32(argc, args, 1);
}

void F_Guid(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CGamepad* pad = PadArg(argc, args);
  if (pad == nullptr) {
    RValueSetString(&r, "device index out of range");
  } else {
    // The text is filled by SetGuid, which Rescan calls for generic pads, so a pad in slots 0 to 3
    // answers "none". A loss does not clear it, and the last device's identifier is still
    // answered.
    RValueSetString(&r, pad->guidText.empty() ? "none" : pad->guidText.c_str());
  }
}

void F_GetMapping(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CGamepad* pad = PadArg(argc, args);
  if (pad == nullptr) {
    RValueSetString(&r, "device index out of range");
  } else if (pad->mapping == nullptr) {
    RValueSetString(&r, "no mapping");
  } else {
    RValueSetString(&r, GamepadMapping_ToString(*pad->mapping).c_str());
  }
}

void F_TestMapping(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CGamepad* pad = PadArg(argc, args);
  if (pad == nullptr) return;
  const std::string text = ArgGetString(argc, args, 1);
  // Both are cleared before parsing, so a text that cannot be parsed leaves the pad without a
  // mapping rather than with its former one. The identifier and platform in the text are not
  // compared with the device.
  pad->ownMapping.reset();
  pad->mapping = nullptr;
  GamepadMapping parsed;
  if (GamepadMapping_Parse(text.data(), text.size(), &parsed)) {
    pad->ownMapping = std::move(parsed);
    // The pointer must aim at the pad's own copy, since parsed ends with this function. For the
    // same reason a pad holding a test mapping cannot simply be copied: the copy would point into
    // the first pad.
    pad->mapping = &*pad->ownMapping;
  }
}

void F_RemoveMapping(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CGamepad* pad = PadArg(argc, args);
  // Only a test mapping is removed; one taken from the database stays. Afterwards the pad has no
  // mapping until SetGuid looks one up at its next binding.
  if (pad == nullptr || !pad->ownMapping.has_value()) return;
  pad->ownMapping.reset();
  pad->mapping = nullptr;
}

void F_AddMappingString(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GamepadMapping_LoadStartup();  // the load-time lines stay older than a script's
  // The new line is the newest and so wins over older ones for the same identifier, but pads
  // already bound keep the mapping they have until their next binding.
  GamepadMapping_AddLine(ArgGetString(argc, args, 0));
}

void F_AddMappingFile(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GamepadMapping_LoadStartup();
  RValue_SetReal(&r, GamepadMapping_LoadFile(ArgGetString(argc, args, 0)));
}

void F_HardwareMappings(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
  GamepadMapping_LoadStartup();
  RValueSetString(&r, GamepadMapping_DatabaseText().c_str());
}

// No pad declares options, so setting and getting them always fail.
void F_SetOption(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  WarnMissing();
  const int32_t slot = ArgGetInt32(argc, args, 0);
  g_pOutputConsole->Output("Failed to set option '%s' for gamepad %d.\n",
                           ArgGetString(argc, args, 1), slot);
  RValue_SetBool(&r, false);
}

void F_GetOption(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  WarnMissing();
  const int32_t slot = ArgGetInt32(argc, args, 0);
  g_pOutputConsole->Output("Could not get option '%s' for gamepad %d.\n",
                           ArgGetString(argc, args, 1), slot);
  RValue_SetUndefined(&r);
}

// The three button queries are instances of one template, and both spellings of colour share a
// function. A further query needs only a row and a function with the signature F_ButtonQuery
// expects.
constexpr BuiltinDef kGamepadBuiltins[] = {
    {"gamepad_is_supported", F_IsSupported, 0},
    {"gamepad_get_device_count", F_DeviceCount, 0},
    {"gamepad_is_connected", F_IsConnected, 1},
    {"gamepad_get_description", F_Description, 1},
    {"gamepad_get_button_threshold", F_GetThreshold, 1},
    {"gamepad_set_button_threshold", F_SetThreshold, 2},
    {"gamepad_get_axis_deadzone", F_GetDeadZone, 1},
    {"gamepad_set_axis_deadzone", F_SetDeadZone, 2},
    {"gamepad_button_count", F_CountOf<&CGamepad::buttonCount>, 1},
    {"gamepad_axis_count", F_CountOf<&CGamepad::axisCount>, 1},
    {"gamepad_hat_count", F_CountOf<&CGamepad::hatCount>, 1},
    {"gamepad_button_check", F_ButtonQuery<Gamepad_ButtonCheck>, 2},
    {"gamepad_button_check_pressed", F_ButtonQuery<Gamepad_ButtonPressed>, 2},
    {"gamepad_button_check_released", F_ButtonQuery<Gamepad_ButtonReleased>, 2},
    {"gamepad_button_value", F_ButtonValue, 2},
    {"gamepad_axis_value", F_AxisValue, 2},
    {"gamepad_hat_value", F_HatValue, 2},
    {"gamepad_set_vibration", F_SetVibration, 3},
    {"gamepad_set_color", F_SetColour, 2},
    {"gamepad_set_colour", F_SetColour, 2},
    {"gamepad_get_guid", F_Guid, 1},
    {"gamepad_get_mapping", F_GetMapping, 1},
    {"gamepad_test_mapping", F_TestMapping, 2},
    {"gamepad_remove_mapping", F_RemoveMapping, 1},
    {"gamepad_add_hardware_mapping_from_string", F_AddMappingString, 1},
    {"gamepad_add_hardware_mapping_from_file", F_AddMappingFile, 1},
    {"gamepad_get_hardware_mappings", F_HardwareMappings, 0},
    {"gamepad_set_option", F_SetOption, 3},
    {"gamepad_get_option", F_GetOption, 2},
};

}  // namespace

void Gamepad_RegisterBuiltins() {
  CodeRegisterBuiltins(kGamepadBuiltins, std::size(kGamepadBuiltins));
}
