// Gamepads in a running game: a virtual controller's arrival and loss reach the game as the
// asynchronous system event with its "event_type" and "pad_index", and a script's vibration
// reaches the device's motors, all through the real frame loop.
#include <SDL.h>
#include <gtest/gtest.h>

#include <string>

#include "e2e/builtin_game.h"
#include "game/run_flow.h"
#include "host/process_state.h"
#include "input/gamepad.h"
#include "input/io_main.h"
#include "support/loaded_game.h"

namespace gamepad_game_test {

namespace {


using e2e::Call;
using e2e::I32;
using e2e::Real;
using e2e::Str;
using e2e::Var;

constexpr int32_t kStep = 3, kOther = 7;
uint16_t g_motors[2] = {0, 0};

// Appends the text form of the value 'expr' pushes, and a space, to global.log.
std::string LogValue(const std::string& expr) {
  return "push.v global.log\n" + Call("string", {expr}) + "add.v.v\n" + Str(" ") +
         "add.v.v\npop.v.v global.log\n";
}

class GamepadGameTest : public test::LoadedGameTest {
 protected:
  void SetUp() override {
    LoadedGameTest::SetUp();
    g_RunningFlag = true;
    IO_Init();
    Gamepad_CreatePads(true);
  }
  void TearDown() override {
    if (joystick_ != nullptr) Detach();
    Gamepad_Shutdown();
    IO_Shutdown();
    LoadedGameTest::TearDown();
  }
  void AttachXbox() {
    SDL_VirtualJoystickDesc d = {};
    d.version = SDL_VIRTUAL_JOYSTICK_DESC_VERSION;
    d.type = SDL_JOYSTICK_TYPE_GAMECONTROLLER;
    d.naxes = 6;
    d.nbuttons = 15;
    d.nhats = 1;
    d.vendor_id = 0x045E;
    d.product_id = 0x028E;
    d.name = "Virtual Xbox";
    d.Rumble = [](void*, Uint16 low, Uint16 high) {
      g_motors[0] = low;
      g_motors[1] = high;
      return 0;
    };
    const int index = SDL_JoystickAttachVirtualEx(&d);
    ASSERT_GE(index, 0) << SDL_GetError();
    joystick_ = SDL_JoystickOpen(index);
    ASSERT_NE(joystick_, nullptr);
  }
  void Detach() {
    const int32_t id = SDL_JoystickInstanceID(joystick_);
    SDL_JoystickClose(joystick_);
    joystick_ = nullptr;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) {
      if (SDL_JoystickGetDeviceInstanceID(i) == id) SDL_JoystickDetachVirtual(i);
    }
  }
  SDL_Joystick* joystick_ = nullptr;
};

TEST_F(GamepadGameTest, ArrivalLossAndVibrationThroughTheFrameLoop) {
  const std::string asyncCode =
      LogValue(Call("ds_map_find_value", {Var("async_load"), Str("event_type")})) +
      LogValue(Call("ds_map_find_value", {Var("async_load"), Str("pad_index")}));
  // Each step sets the vibration of slot 0 (full left, half right) and logs its connection.
  const std::string stepCode =
      Call("gamepad_set_vibration", {I32(0), Real("1"), Real("0.5")}) + "popz.v\n" +
      LogValue(Call("gamepad_is_connected", {I32(0)}));
  test::ObjectDef o;
  o.name = "obj_pads";
  const int32_t a = w_.AddCode("gml_async", e2e::Resolve(asyncCode + "exit.i\n"));
  const int32_t s = w_.AddCode("gml_step", e2e::Resolve(stepCode + "exit.i\n"));
  ASSERT_GE(a, 0) << w_.error();
  ASSERT_GE(s, 0) << w_.error();
  o.events.push_back(test::EventDef{kOther, 75, a});
  o.events.push_back(test::EventDef{kStep, 0, s});
  const int32_t object = w_.AddObject(o);
  test::RoomDef r;
  r.name = "rm";
  r.instances.push_back({.x = 0, .y = 0, .object = object, .id = 100001});
  w_.gen8().roomOrder.push_back(static_cast<uint32_t>(w_.AddRoom(r)));
  Start();
  Run_Frame();
  EXPECT_EQ(TakeLog(), "0 ");
  AttachXbox();
  Run_Frame();
  Run_Frame();
  const std::string arrived = TakeLog();
  // The step of the arrival's frame already sees the pad; the event follows in that frame.
  EXPECT_EQ(arrived, "1 gamepad discovered 0 1 ");
  EXPECT_EQ(g_motors[0], 65535);
  EXPECT_EQ(g_motors[1], 32767);
  Detach();
  Run_Frame();
  Run_Frame();
  const std::string lost = TakeLog();
  EXPECT_EQ(lost, "0 gamepad lost 0 0 ");
}

}  // namespace

}  // namespace gamepad_game_test
