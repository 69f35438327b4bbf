// The game-speed built-ins work on the game timer, which the main loop paces frames by when the
// game has the new behaviour. A speed of 0 leaves the loop unpaced. Rates are kept within what
// the loop can take as a whole number of frames per second.
#include "game/game_speed_builtins.h"

#include <algorithm>

#include "game/main_loop.h"
#include "platform/timing.h"
#include "vm/arguments.h"
#include "vm/errors.h"

namespace {

constexpr int32_t kSpeedFramesPerSecond = 0;
constexpr int32_t kSpeedMicrosecondsPerFrame = 1;
constexpr double kMicrosecondsPerSecond = 1'000'000.0;
// The loop turns the rate into a 32-bit frame count; a larger rate (or infinity) is cut to it.
constexpr double kMaxFramesPerSecond = 2147483647.0;

void SetFps(double fps) { FrameTimer_SetFPS(&g_GameTimer, std::min(fps, kMaxFramesPerSecond)); }

}  // namespace

void F_GameGetSpeed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (!(g_GameTimer.fps > 0.0)) {
    RValue_SetReal(&result, 0);
    return;
  }
  const double fps = FrameTimer_GetFPS(&g_GameTimer);
  RValue_SetReal(&result, ArgGetInt32(argc, args, 0) == kSpeedFramesPerSecond
                              ? fps
                              : kMicrosecondsPerSecond / fps);
}

void F_GameSetSpeed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double value = ArgGetReal(argc, args, 0);
  const int32_t type = ArgGetInt32(argc, args, 1);
  if (value < 0.0) {
    ReportError("game_set_speed() - game time can't run backwards");
    return;
  }
  if (value == 0.0) {
    SetFps(0.0);
  } else if (type == kSpeedFramesPerSecond) {
    SetFps(value);
  } else if (type == kSpeedMicrosecondsPerFrame) {
    SetFps(kMicrosecondsPerSecond / value);
  }
}
