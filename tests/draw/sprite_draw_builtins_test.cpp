// The tiled sprite built-ins outside a room: they return before reading any argument, so even a
// missing sprite reports nothing; inside a room the same call reports the missing sprite.
#include "draw/sprite_draw_builtins.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/draw_hooks.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "vm/builtins.h"

namespace sprite_draw_builtins_test {

namespace {

[[maybe_unused]] ::testing::Environment* const kFreeObjects = test::AddFreeObjectsAtExit();

// Calls the registered built-in 'name' with real arguments; the error it raised, or "".
std::string CallDrawBuiltin(const char* name, const std::vector<double>& values) {
  CodeClearBuiltins();
  Sprite_RegisterDrawBuiltins();
  int32_t id = -1;
  EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
  std::vector<RValue> args(values.size());
  for (size_t i = 0; i < values.size(); ++i) RValue_SetReal(&args[i], values[i]);
  RValue result;
  RValue_SetUndefined(&result);
  const std::string error = test::ErrorOf([&] {
    CodeBuiltinEntry(id)->handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                  args.data());
  });
  CodeClearBuiltins();
  return error;
}

TEST(SpriteDrawBuiltins, TiledDrawsNeedARoom) {
  const DrawHooks saved = g_DrawHooks;
  const struct {
    const char* name;
    std::vector<double> args;
  } calls[] = {{"draw_sprite_tiled", {77, 0, 0, 0}},
               {"draw_sprite_tiled_ext", {77, 0, 0, 0, 1, 1, 0xFFFFFF, 1}}};
  for (const auto& c : calls) {
    SCOPED_TRACE(c.name);
    g_DrawHooks.roomSize = nullptr;
    EXPECT_EQ(CallDrawBuiltin(c.name, c.args), "");
    g_DrawHooks.roomSize = [](int32_t*, int32_t*) { return false; };
    EXPECT_EQ(CallDrawBuiltin(c.name, c.args), "");
    g_DrawHooks.roomSize = [](int32_t* w, int32_t* h) {
      *w = 640;
      *h = 480;
      return true;
    };
    EXPECT_EQ(CallDrawBuiltin(c.name, c.args), "Trying to draw non-existing sprite.");
  }
  g_DrawHooks = saved;
}

}  // namespace

}  // namespace sprite_draw_builtins_test
