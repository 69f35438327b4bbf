// Gamepad slots fed by SDL virtual joysticks: which slot a device takes, the values each kind
// reads, thresholds and dead zones, mappings, vibration, and the connection events as devices
// come and go.
#include "input/gamepad.h"

#include <SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "host/pad_devices.h"
#include "input/gamepad_mapping.h"
#include "input/input_hooks.h"
#include "support/capture_console.h"

namespace gamepad_test {

namespace {

std::vector<std::string> g_events;
uint16_t g_rumble[2] = {0, 0};

int Rumble(void*, Uint16 low, Uint16 high) {
  g_rumble[0] = low;
  g_rumble[1] = high;
  return 0;
}

// One virtual device; detached when the test ends.
struct VirtualPad {
  int instance = -1;
  SDL_Joystick* joystick = nullptr;
};

class GamepadTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_events.clear();
    saved_ = g_InputHooks.queueGamepadEvent;
    g_InputHooks.queueGamepadEvent = [](const char* type, int32_t slot) {
      g_events.push_back(std::string(type) + " " + std::to_string(slot));
    };
    GamepadMapping_Reset();
    Gamepad_CreatePads(true);
    ASSERT_TRUE(Gamepad_IsSupported());
  }
  void TearDown() override {
    for (VirtualPad& p : pads_) Detach(p);
    Gamepad_Shutdown();
    GamepadMapping_Reset();
    g_InputHooks.queueGamepadEvent = saved_;
  }

  // A controller of the Xbox kind: the 15 standard buttons and 6 axes in SDL's order.
  VirtualPad& AttachXbox() {
    SDL_VirtualJoystickDesc d = {};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.nhats = 1;  // SDL's own layout for the product takes the pad from a hat
    d.vendor_id = 0x045E;
    d.product_id = 0x028E;
    d.button_mask = (1u << 15) - 1;
    d.axis_mask = (1u << 6) - 1;
    d.name = "Virtual Xbox";
    d.Rumble = Rumble;
    return Attach(d);
  }
  // A generic joystick with a chosen product.
  VirtualPad& AttachGeneric(uint16_t product, int buttons, int axes, int hats) {
    SDL_VirtualJoystickDesc d = {};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_FLIGHT_STICK;
    d.naxes = static_cast<Uint16>(axes);
    d.nbuttons = static_cast<Uint16>(buttons);
    d.nhats = static_cast<Uint16>(hats);
    d.vendor_id = 0x1209;
    d.product_id = product;
    d.name = "Virtual Stick";
    return Attach(d);
  }
  VirtualPad& Attach(const SDL_VirtualJoystickDesc& d) {
    VirtualPad p;
    const int index = SDL_JoystickAttachVirtualEx(&d);
    EXPECT_GE(index, 0) << SDL_GetError();
    p.joystick = SDL_JoystickOpen(index);
    EXPECT_NE(p.joystick, nullptr) << SDL_GetError();
    p.instance = SDL_JoystickInstanceID(p.joystick);
    pads_.push_back(p);
    return pads_.back();
  }
  static void Detach(VirtualPad& p) {
    if (p.joystick == nullptr) return;
    SDL_JoystickClose(p.joystick);
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == p.instance) SDL_JoystickDetachVirtual(i);
    }
    p.joystick = nullptr;
  }
  static std::string TakeEvents() {
    std::string out;
    for (const std::string& e : g_events) out += e + ";";
    g_events.clear();
    return out;
  }

  void (*saved_)(const char*, int32_t) = nullptr;
  std::vector<VirtualPad> pads_;
};

// An Xbox-kind controller takes slot 0 and a generic one slot 4, each announced once; the
// generic one's identifier is formed from its vendor and product.
TEST_F(GamepadTest, DevicesTakeSlotsByKind) {
  EXPECT_EQ(Gamepad_Count(), 12);
  pads_.reserve(4);
  AttachGeneric(0x0001, 4, 2, 1);
  AttachXbox();
  Gamepad_Update();
  EXPECT_EQ(TakeEvents(), "gamepad discovered 0;gamepad discovered 4;");
  const CGamepad* x = Gamepad_Get(0);
  const CGamepad* g = Gamepad_Get(4);
  ASSERT_TRUE(x->connected && g->connected);
  EXPECT_STREQ(x->description, "XInput STANDARD GAMEPAD");
  EXPECT_EQ(x->buttonCount, 16);
  EXPECT_EQ(x->axisCount, 4);
  EXPECT_EQ(x->guidText, "");
  EXPECT_EQ(g->guidText, "09120100000000000000504944564944");
  EXPECT_STREQ(g->description, "Virtual Stick");
  EXPECT_EQ(g->buttonCount, 4);
  EXPECT_EQ(g->axisCount, 2);
  EXPECT_EQ(g->hatCount, 1);
  for (int32_t s : {1, 2, 3, 5, 11}) EXPECT_FALSE(Gamepad_Get(s)->connected) << s;
  Gamepad_Update();
  EXPECT_EQ(TakeEvents(), "");
}

// Sets a standard control of an Xbox-kind virtual device through the binding SDL's controller
// layer gives it (SDL may carry its own layout for the product).
class XboxControls {
 public:
  explicit XboxControls(VirtualPad& p) : joystick_(p.joystick) {
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == p.instance) controller_ = SDL_GameControllerOpen(i);
    }
    EXPECT_NE(controller_, nullptr) << SDL_GetError();
  }
  ~XboxControls() {
    if (controller_ != nullptr) SDL_GameControllerClose(controller_);
  }
  void Button(SDL_GameControllerButton b, bool down) {
    const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForButton(controller_, b);
    if (bind.bindType == SDL_CONTROLLER_BINDTYPE_BUTTON) {
      EXPECT_EQ(SDL_JoystickSetVirtualButton(joystick_, bind.value.button, down), 0);
    } else if (bind.bindType == SDL_CONTROLLER_BINDTYPE_HAT) {
      hat_ = down ? hat_ | bind.value.hat.hat_mask : hat_ & ~bind.value.hat.hat_mask;
      EXPECT_EQ(SDL_JoystickSetVirtualHat(joystick_, bind.value.hat.hat, static_cast<Uint8>(hat_)), 0);
    } else {
      ADD_FAILURE() << "button " << b << " has no binding";
    }
  }
  // value: -1 to 1 for sticks (SDL's y down), 0 to 1 for triggers.
  void Axis(SDL_GameControllerAxis a, double value) {
    const SDL_GameControllerButtonBind bind = SDL_GameControllerGetBindForAxis(controller_, a);
    ASSERT_EQ(bind.bindType, SDL_CONTROLLER_BINDTYPE_AXIS) << a;
    const bool trigger = a == SDL_CONTROLLER_AXIS_TRIGGERLEFT || a == SDL_CONTROLLER_AXIS_TRIGGERRIGHT;
    // A trigger bound to a whole axis spreads its range over the trigger's 0 to 32767.
    const double raw = trigger ? value * 65535.0 - 32768.0 : value * 32767.0;
    EXPECT_EQ(SDL_JoystickSetVirtualAxis(joystick_, bind.value.axis,
                                         static_cast<Sint16>(std::clamp(raw, -32768.0, 32767.0))), 0);
  }

 private:
  SDL_Joystick* joystick_;
  SDL_GameController* controller_ = nullptr;
  int hat_ = 0;
};

// The Xbox kind reads the button word, triggers as buttons 10 and 11 and sticks with y up; the
// constants reach them through the slot's table.
TEST_F(GamepadTest, XboxKindReadsButtonWordTriggersAndSticks) {
  VirtualPad& p = AttachXbox();
  XboxControls c(p);
  c.Button(SDL_CONTROLLER_BUTTON_A, true);
  c.Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  c.Axis(SDL_CONTROLLER_AXIS_LEFTY, -1.0);  // pushed up
  c.Axis(SDL_CONTROLLER_AXIS_RIGHTX, 0.5);
  c.Axis(SDL_CONTROLLER_AXIS_TRIGGERRIGHT, 1.0);
  Gamepad_Update();
  const CGamepad& pad = *Gamepad_Get(0);
  EXPECT_EQ(pad.buttons[12], 1.0f);  // A
  EXPECT_EQ(pad.buttons[2], 1.0f);   // pad left
  EXPECT_EQ(pad.buttons[13], 0.0f);
  EXPECT_NEAR(pad.buttons[11], 255.0f / 256.0f, 1e-6);
  EXPECT_GT(pad.axes[1], 0.99f);  // up is positive in the word's convention
  EXPECT_LT(Gamepad_AxisValue(pad, Gamepad_MapAxis(0, 32786)), -0.99f);  // reads negative
  EXPECT_NEAR(Gamepad_AxisValue(pad, Gamepad_MapAxis(0, 32787)), 0.5f, 1e-3);
  EXPECT_TRUE(Gamepad_ButtonCheck(pad, Gamepad_MapButton(0, 32769)));
  EXPECT_TRUE(Gamepad_ButtonCheck(pad, Gamepad_MapButton(0, 32783)));
  EXPECT_FALSE(Gamepad_ButtonCheck(pad, Gamepad_MapButton(0, 32770)));
  EXPECT_TRUE(Gamepad_ButtonCheck(pad, Gamepad_MapButton(0, 32776)));
}

// A trigger at 0.6 with the threshold at 0.5 is down; at 0.4 it is released for one poll.
TEST_F(GamepadTest, TriggerCrossesTheThresholdOnce) {
  VirtualPad& p = AttachXbox();
  XboxControls c(p);
  const CGamepad& pad = *Gamepad_Get(0);
  const int32_t code = Gamepad_MapButton(0, 32775);
  struct { double at; const char* flags; } steps[] = {
      {0.0, "000"}, {0.6, "110"}, {0.6, "100"}, {0.4, "001"}, {0.4, "000"}};
  for (const auto& s : steps) {
    c.Axis(SDL_CONTROLLER_AXIS_TRIGGERLEFT, s.at);
    Gamepad_Update();
    const std::string flags = std::to_string(Gamepad_ButtonCheck(pad, code)) +
                              std::to_string(Gamepad_ButtonPressed(pad, code)) +
                              std::to_string(Gamepad_ButtonReleased(pad, code));
    EXPECT_EQ(flags, s.flags) << s.at << " value " << Gamepad_ButtonValue(pad, code);
    EXPECT_NEAR(Gamepad_ButtonValue(pad, code), s.at, 0.01);
  }
}

// A generic device without a mapping reads raw buttons, axes scaled to -1..1 (exactly 1 at the
// range end) and SDL hat masks; a device the database knows reads the standard layout.
TEST_F(GamepadTest, GenericDevicesReadRawOrMapped) {
  pads_.reserve(2);
  VirtualPad& raw = AttachGeneric(0x0002, 3, 2, 1);
  VirtualPad& mapped = AttachGeneric(0xb1a0, 12, 6, 1);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(raw.joystick, 0, 32767), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualAxis(raw.joystick, 1, -32768), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(raw.joystick, 2, SDL_PRESSED), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualHat(raw.joystick, 0, SDL_HAT_RIGHTUP), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(mapped.joystick, 0, SDL_PRESSED), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualButton(mapped.joystick, 11, SDL_PRESSED), 0);
  ASSERT_EQ(SDL_JoystickSetVirtualHat(mapped.joystick, 0, SDL_HAT_DOWN), 0);
  Gamepad_Update();
  const CGamepad& r = *Gamepad_Get(4);
  EXPECT_EQ(r.mapping, nullptr);
  EXPECT_EQ(r.axes[0], 1.0f);
  EXPECT_EQ(r.axes[1], -1.0f);
  EXPECT_EQ(r.buttons[2], 1.0f);
  EXPECT_EQ(r.hats[0], 3);  // up-right
  const CGamepad& m = *Gamepad_Get(5);
  ASSERT_NE(m.mapping, nullptr);
  EXPECT_STREQ(m.description, "Kestrum Test Pad");
  EXPECT_EQ(m.buttonCount, 19);  // 17 standard, raw buttons 10 and 11
  EXPECT_EQ(m.axisCount, 6);     // 4 standard, the trigger axes 4 and 5
  EXPECT_EQ(m.buttons[0], 1.0f);   // "a"
  EXPECT_EQ(m.buttons[13], 1.0f);  // "dpdown" from the hat
  EXPECT_EQ(m.buttons[18], 1.0f);  // raw button 11
  EXPECT_TRUE(Gamepad_ButtonCheck(m, Gamepad_MapButton(5, 32769)));
  EXPECT_TRUE(Gamepad_ButtonCheck(m, Gamepad_MapButton(5, 32782)));
}

// A lost device's pad is announced and is the next one handed out; the other pad keeps its
// slot. Devices are rescanned as they come and go.
TEST_F(GamepadTest, ArrivalAndLossRescanAndReuseTheFreedPad) {
  pads_.reserve(4);
  AttachGeneric(0x0011, 2, 2, 0);
  VirtualPad& second = AttachGeneric(0x0012, 2, 2, 0);
  Gamepad_Update();
  EXPECT_EQ(TakeEvents(), "gamepad discovered 4;gamepad discovered 5;");
  Detach(second);
  Gamepad_Update();
  EXPECT_EQ(TakeEvents(), "gamepad lost 5;");
  EXPECT_STREQ(Gamepad_Get(5)->description, "");
  AttachGeneric(0x0013, 2, 2, 0);
  Gamepad_Update();
  EXPECT_EQ(TakeEvents(), "gamepad discovered 5;");
  EXPECT_EQ(Gamepad_Get(5)->guidText, "09121300000000000000504944564944");
  EXPECT_EQ(Gamepad_Get(4)->guidText, "09121100000000000000504944564944");
  Detach(pads_[0]);
  Gamepad_Update();
  EXPECT_EQ(TakeEvents(), "gamepad lost 4;");
  EXPECT_FALSE(Gamepad_Get(4)->connected);
  Gamepad_AnnounceConnected();
  EXPECT_EQ(TakeEvents(), "gamepad discovered 5;");
}

// Vibration is sent on every poll as 0..65535 motor speeds, truncated.
TEST_F(GamepadTest, VibrationReachesTheMotors) {
  AttachXbox();
  Gamepad_Update();
  CGamepad& pad = *Gamepad_Get(0);
  pad.vibrationLeft = 1.0f;
  pad.vibrationRight = 0.5f;
  Gamepad_Update();
  EXPECT_EQ(g_rumble[0], 65535);
  EXPECT_EQ(g_rumble[1], 32767);
  pad.vibrationLeft = 0.0f;
  Gamepad_Update();
  EXPECT_EQ(g_rumble[0], 0);
}

// Without the generic slots there are only the four Xbox-kind ones, and generic devices are
// ignored.
// A start with a controller attached takes it while the pads are made, before any frame or
// question: its arrival is queued then. Where none can be attached, SDL's joystick subsystem
// is left alone until the pads are first asked about.
TEST_F(GamepadTest, StartTakesAnAttachedPadAtOnceAndOtherwiseWaitsForTheFirstQuestion) {
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_JOYSTICK), 0);  // keeps the device over the new start
  AttachXbox();
  TakeEvents();
  Gamepad_CreatePads(true);
  EXPECT_EQ(TakeEvents(), "gamepad discovered 0;");
  ASSERT_NE(Gamepad_Get(0), nullptr);
  EXPECT_TRUE(Gamepad_Get(0)->connected);
  for (VirtualPad& p : pads_) Detach(p);
  Gamepad_Shutdown();
  SDL_QuitSubSystem(SDL_INIT_JOYSTICK);
  if (SDL_WasInit(SDL_INIT_JOYSTICK) != 0 || PadDevices_MayBePresent()) {
    GTEST_SKIP() << "this machine may have a controller attached";
  }
  Gamepad_CreatePads(true);
  EXPECT_EQ(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
  EXPECT_EQ(TakeEvents(), "");
  EXPECT_TRUE(Gamepad_IsSupported());
  EXPECT_NE(SDL_WasInit(SDL_INIT_JOYSTICK), 0u);
  ASSERT_NE(Gamepad_Get(0), nullptr);
  EXPECT_FALSE(Gamepad_Get(0)->connected);
}

TEST_F(GamepadTest, WithoutGenericDevicesFourSlots) {
  Gamepad_CreatePads(false);
  EXPECT_EQ(Gamepad_Count(), 4);
  AttachGeneric(0x0021, 2, 2, 0);
  Gamepad_Update();
  EXPECT_EQ(TakeEvents(), "");
  EXPECT_EQ(Gamepad_Get(4), nullptr);
}

// ---- Reading rules on a pad set by hand ----

CGamepad PadWith(std::vector<float> buttons, std::vector<float> axes) {
  CGamepad pad;
  pad.connected = true;
  pad.Resize(static_cast<int32_t>(buttons.size()), static_cast<int32_t>(axes.size()));
  pad.SetValues(buttons.data(), axes.data());
  return pad;
}

TEST(GamepadReading, DeadZoneRescalesAxes) {
  struct { float zone, axis, expected; int32_t code; } cases[] = {
      {0.25f, 0.2f, 0.0f, 0},     {0.25f, 0.625f, 0.5f, 0}, {0.25f, -0.625f, -0.5f, 0},
      {0.25f, 0.625f, -0.5f, 0x8000}, {0.0f, 0.3f, 0.3f, 0},   {1.0f, -0.5f, 0.0f, 0},
      {1.0f, -1.0f, -1.0f, 0},    {0.25f, 0.625f, 0.0f, 1},  // axis 1 is beyond the pad
  };
  for (const auto& c : cases) {
    CGamepad pad = PadWith({0.75f}, {c.axis});
    pad.deadZone = c.zone;
    EXPECT_FLOAT_EQ(Gamepad_AxisValue(pad, c.code), c.expected)
        << c.zone << " " << c.axis << " " << c.code;
  }
  CGamepad pad = PadWith({0.75f}, {0.1f});
  EXPECT_FLOAT_EQ(Gamepad_AxisValue(pad, 0x1000), 0.75f);  // a button read as an axis
  EXPECT_FLOAT_EQ(Gamepad_AxisValue(pad, 0x1001), 0.0f);
  EXPECT_FLOAT_EQ(Gamepad_AxisValue(pad, -3), 0.0f);
}

// The halves of an axis act as buttons; the negative half at -0.6 is down, the positive up.
TEST(GamepadReading, AxisHalvesActAsButtons) {
  CGamepad pad = PadWith({0.0f}, {0.0f});
  const float now[1] = {-0.6f};
  pad.SetValues(nullptr, now);
  EXPECT_TRUE(Gamepad_ButtonCheck(pad, 0x3000));
  EXPECT_TRUE(Gamepad_ButtonPressed(pad, 0x3000));
  EXPECT_FALSE(Gamepad_ButtonCheck(pad, 0x1000));
  EXPECT_FLOAT_EQ(Gamepad_ButtonValue(pad, 0x3000), 0.6f);
  pad.deadZone = 0.7f;
  EXPECT_FALSE(Gamepad_ButtonCheck(pad, 0x3000));
  pad.deadZone = 0.0f;
  const float back[1] = {0.2f};
  pad.SetValues(nullptr, back);
  EXPECT_TRUE(Gamepad_ButtonReleased(pad, 0x3000));
  EXPECT_FALSE(Gamepad_ButtonCheck(pad, 0x3001));  // beyond the axes
  EXPECT_FALSE(Gamepad_ButtonCheck(pad, 7));       // beyond the buttons
  EXPECT_FALSE(Gamepad_ButtonCheck(pad, -1));
}

TEST(GamepadReading, ConstantsMapPerSlotKind) {
  struct { int32_t code, xbox, generic; } buttons[] = {
      {32769, 12, 0}, {32772, 15, 3}, {32775, 10, 6}, {32777, 5, 8},
      {32778, 4, 9},  {32781, 0, 12}, {32784, 3, 15}, {32789, 0, 32789}, {7, 7, 7}};
  for (const auto& b : buttons) {
    EXPECT_EQ(Gamepad_MapButton(0, b.code), b.xbox) << b.code;
    EXPECT_EQ(Gamepad_MapButton(4, b.code), b.generic) << b.code;
  }
  struct { int32_t code, xbox, generic; } axes[] = {
      {32785, 0, 0}, {32786, 0x8001, 1}, {32787, 2, 2}, {32788, 0x8003, 3}, {32769, 0, 32769}};
  for (const auto& a : axes) {
    EXPECT_EQ(Gamepad_MapAxis(3, a.code), a.xbox) << a.code;
    EXPECT_EQ(Gamepad_MapAxis(11, a.code), a.generic) << a.code;
  }
}

TEST(GamepadReading, DisconnectingZeroesTheValues) {
  CGamepad pad = PadWith({1.0f}, {0.5f});
  pad.slot = 2;
  g_events.clear();
  auto saved = g_InputHooks.queueGamepadEvent;
  g_InputHooks.queueGamepadEvent = [](const char* type, int32_t slot) {
    g_events.push_back(std::string(type) + " " + std::to_string(slot));
  };
  pad.SetConnected(false);
  pad.SetConnected(false);
  g_InputHooks.queueGamepadEvent = saved;
  EXPECT_EQ(g_events, std::vector<std::string>{"gamepad lost 2"});
  EXPECT_EQ(pad.buttons[0], 0.0f);
  EXPECT_EQ(pad.buttonsPrevious[0], 0.0f);
  EXPECT_EQ(pad.axes[0], 0.0f);
}

}  // namespace

}  // namespace gamepad_test
