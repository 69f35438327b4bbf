// Surfaces, texture values and screen captures end to end: one game on the software OpenGL
// device makes surfaces, nests targets past both stack limits, provokes each error and saves
// surfaces and the screen; the log and the PNG files it leaves are checked here.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace surface_builtins_test {

namespace {

using namespace e2e;

// The window size goes into the game's data and is also what the captures are measured against.
// The edge capture is placed from it, at 320 - 3 = 317 and 240 - 2 = 238, so a change here moves
// that case along with its check.
constexpr int32_t kWindowW = 320;
constexpr int32_t kWindowH = 240;

// Runs 'create' as the probe's create event in a game drawn on the software OpenGL device.
test::GameRunResult RunDrawingGame(const std::string& create) {
  // Failures while building the game are recorded with EXPECT, since ASSERT can only be used in a
  // function returning void and this one returns the run's result.
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t code = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(create));
  EXPECT_GE(code, 0) << w.error();
  object.events.push_back({kCreate, 0, code});
  test::RoomDef room;
  room.name = "rm_main";
  // One instance in the only room runs the create code once, so ids and log lines come out once
  // and in script order.
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 10, 20);
  // The size has to be set before Write puts the data file together below.
  w.gen8().windowWidth = kWindowW;
  w.gen8().windowHeight = kWindowH;
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  return h.Run(options);
}

// Serves both sides of a case: it repeats script code and the log lines expected from it. A count
// of zero or less gives an empty text.
std::string Repeat(const std::string& code, int32_t times) {
  std::string out;
  for (int32_t i = 0; i < times; ++i) out += code;
  return out;
}

// Takes the name of a script variable, not a surface id. The result is logged, so each target that
// is set adds a "1" line which the expected text must count.
std::string SetTarget(const std::string& id) { return Show(Call("surface_set_target", {Var(id)})); }
// Logs its result as well. Inside Caught, a failing reset leaves only the error's message, because
// the error comes before there is a result to show.
const std::string kReset = Show(Call("surface_reset_target"));

// Looks up a file the run left and decodes it. A missing file fails the test and returns a default
// image before the iterator is read, so callers that depend on the size check it themselves.
test::PngImage Saved(const test::GameRunResult& r, const std::string& name) {
  test::PngImage img;
  const auto it = r.savedFiles.find(name);
  EXPECT_NE(it, r.savedFiles.end()) << name;
  if (it == r.savedFiles.end()) return img;
  std::string error;
  EXPECT_TRUE(test::DecodePng(it->second, &img, &error)) << name << ": " << error;
  return img;
}

// Every pixel's alpha byte is 255.
::testing::AssertionResult AllOpaque(const test::PngImage& img) {
  // Stops at the first pixel that fails and names its place. An image without pixels would pass,
  // which is why the size is checked separately.
  for (int32_t y = 0; y < img.height; ++y) {
    for (int32_t x = 0; x < img.width; ++x) {
      // Alpha is the top eight bits of the pixel value: 0xFF102030 shifted right by 24 is 255.
      if ((img.Pixel(x, y) >> 24) != 255) {
        return ::testing::AssertionFailure() << "alpha below 255 at " << x << "," << y;
      }
    }
  }
  return ::testing::AssertionSuccess();
}

// All cases run in one game and share its variables and id counter, so their order matters: "a"
// from the first case is used up to the saves, and any surface_create added or removed shifts the
// ids expected later.
TEST(SurfaceBuiltinsE2E, SurfacesTargetsErrorsAndSavedImages) {
  std::vector<Case> cases = {
      {"ids grow and are not reused after a free",
       Store("a", Call("surface_create", {I32(16), I32(8)})) +
           Store("b", Call("surface_create", {I32(4), I32(4)})) +
           Store("c", Call("surface_create", {I32(4), I32(4)})) +
           Drop(Call("surface_free", {Var("b")})) +
           Store("d", Call("surface_create", {I32(4), I32(4)})) + Show(Var("a")) + Show(Var("b")) +
           Show(Var("c")) + Show(Var("d")) + Show(Call("surface_exists", {Var("b")})) +
           Show(Call("surface_get_width", {Var("a")})) +
           Show(Call("surface_get_height", {Var("a")})) +
           Show(Call("surface_get_width", {Var("b")})),
       "0\n1\n2\n3\n0\n16\n8\n-1\n"},
      {"sizes refused",
       Caught(Drop(Call("surface_create", {I32(0), I32(10)}))) +
           Show(Call("surface_create", {I32(100000), I32(100000)})) +
           Show(Call("surface_create", {I32(2147483647), I32(1)})) +
           Caught(Drop(Call("surface_resize", {Var("a"), I32(8193), I32(10)}))) +
           Caught(Drop(Call("surface_resize", {I32(77), I32(8), I32(8)}))),
       "Can't create a surface with either a width or height with a value less than or equal to "
       "zero\n-1\n-1\nInvalid surface dimensions\nSurface does not exist\n"},
      {"seventeen entries, then full",
       Repeat(SetTarget("a"), 17) + Caught(Drop(Call("surface_set_target", {Var("a")}))) +
           Show(Call("surface_get_target")) + Repeat(kReset, 17) + Caught(kReset) +
           Show(Call("surface_get_target")),
       Repeat("1\n", 17) +
           "Surface stack is full - ensure surface_reset_target() is called for each "
           "surface_set_target().\n0\n" +
           Repeat("1\n", 17) +
           "Unbalanced surface stack. you are trying to pop a surface that has not been set.\n"
           "-1\n"},
      {"nine nested surfaces: the renderer refuses the ninth, the stack stays balanced",
       [] {
         // Nine different surfaces are needed here. The case before sets the same surface
         // seventeen times without meeting this lower limit of eight, and its error text starts
         // with a capital letter where this one does not.
         std::string code;
         for (int32_t i = 0; i < 9; ++i) {
           code += Store("n" + std::to_string(i), Call("surface_create", {I32(4), I32(4)}));
         }
         // Only n0 to n7 are set, which fills the renderer's eight places and logs eight "1"
         // lines.
         for (int32_t i = 0; i < 8; ++i) code += SetTarget("n" + std::to_string(i));
         code += Caught(Drop(Call("surface_set_target", {Var("n8")})));
         // Must still be n7, id 6 + 7 = 13: the refused ninth surface may not stay behind as the
         // current target.
         code += Show(Call("surface_get_target"));
         // Eight resets have to empty the stack exactly. The target is then -1 and one more reset
         // raises the unbalanced error; an entry left by the refused call would let that reset
         // succeed.
         code += Repeat(kReset, 8) + Show(Call("surface_get_target")) + Caught(kReset);
         return code;
       }(),
       // Ids 4 and 5 went to the two refused sizes, so the nine are 6 .. 14.
       Repeat("1\n", 8) +
           "surface stack is full - ensure surface_reset_target() is called for each "
           "surface_set_target().\n13\n" +
           Repeat("1\n", 8) +
           "-1\nUnbalanced surface stack. you are trying to pop a surface that has not been "
           "set.\n"},
      {"in use while on the stack",
       SetTarget("a") + SetTarget("c") +
           Caught(Drop(Call("surface_resize", {Var("a"), I32(4), I32(4)}))) +
           Caught(Drop(Call("surface_free", {Var("a")}))) + kReset + kReset +
           Drop(Call("surface_free", {I32(-1)})) + Show(Call("surface_exists", {Var("a")})),
       "1\n1\nSurface in use via surface_set_target(). It can not be resized until it has been "
       "removed from the surface stack.\nSurface in use via surface_set_target(). It can not be "
       "freed until it has been removed from the surface stack.\n1\n1\n1\n"},
      {"missing surfaces",
       Caught(Drop(Call("surface_getpixel", {I32(99), I32(0), I32(0)}))) +
           Caught(Drop(Call("draw_surface", {I32(99), I32(0), I32(0)}))) +
           Caught(Drop(Call("surface_copy", {Var("a"), I32(0), I32(0), I32(99)}))) +
           Caught(Drop(Call("surface_save", {I32(99), Str("never.png")}))) +
           Caught(Drop(Call("draw_surface_part",
                            {I32(99), I32(0), I32(0), I32(1), I32(1), I32(0), I32(0)}))),
       Repeat("Trying to use non-existing surface.\n", 5)},
      {"pixels outside a surface read 0",
       Show(Call("surface_getpixel_ext", {Var("a"), I32(16), I32(0)})) +
           Show(Call("surface_getpixel", {Var("a"), I32(-1), I32(3)})),
       "0\n0\n"},
      {"texture values",
       Show(Call("texture_get_uvs", {I32(-1)})) +
           Show(Call("texture_get_uvs", {Call("surface_get_texture", {Var("a")})})) +
           // No value is followed as a pointer because of its size.
           Show(Call("texture_get_uvs", {I32(1000)})) +
           Show(Call("texture_get_uvs", {I64(0x7FFF12345678)})) +
           Show(Call("texture_get_width", {Call("surface_get_texture", {Var("a")})})) +
           Show(Call("texture_get_width", {I32(1000)})),
       Repeat("[ 0,0,1,1,0,0,1,1 ]\n", 4) + "1\n1\n"},
      {"texture global scale",
       Caught(Drop(Call("texture_global_scale", {I32(3)}))) +
           Caught(Drop(Call("texture_global_scale", {I32(0)}))) +
           Caught(Drop(Call("texture_global_scale", {I32(-4)}))) +
           Caught(Drop(Call("texture_global_scale", {I32(4)}))),
       Repeat("texture global scale needs to be a positive power of 2 integer (i.e. 1, 2, 4, "
              "8....)\n",
              3) +
           "no error\n"},
      {"saves",
       Drop(Call("surface_save", {Var("a"), Str("surf.png")})) +
           Drop(Call("surface_save_part",
                     {Var("a"), Str("part.png"), I32(-2), I32(0), I32(4), I32(4)})) +
           Drop(Call("screen_save", {Str("shots/screen.png")})) +
           Drop(Call("screen_save_part", {Str("spart.png"), I32(-10), I32(5), I32(50), I32(20)})) +
           Drop(Call("screen_save_part",
                     {Str("edge.png"), I32(kWindowW - 3), I32(kWindowH - 2), I32(10), I32(10)})) +
           Drop(
               Call("screen_save_part", {Str("none.png"), I32(kWindowW), I32(0), I32(5), I32(5)})) +
           Drop(Call("screen_save", {Str("")})) + Log("saved"),
       "saved\n"},
  };
  // Joins the cases into one script and one expected log, so a wrong line in any case shows up in
  // the single comparison below.
  const auto [code, expected] = ScriptOfCases("", cases);
  const test::GameRunResult r = RunDrawingGame(code);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);

  // The surface keeps its own size; a part reaching left of it has transparent black there.
  const test::PngImage surf = Saved(r, "surf.png");
  // Still the 16 by 8 of the first case, so the refused resizes to 8193 by 10 and to 4 by 4
  // changed nothing.
  EXPECT_EQ(surf.width, 16);
  EXPECT_EQ(surf.height, 8);
  const test::PngImage part = Saved(r, "part.png");
  // The size is asserted because the loops below read pixels by these bounds.
  ASSERT_EQ(part.width, 4);
  ASSERT_EQ(part.height, 4);
  // The part was asked for from x = -2, so its columns 0 and 1 stand for surface columns -2 and
  // -1. Unlike a screen part it is padded, not clipped, and keeps its width of 4.
  EXPECT_TRUE(test::RegionIs(part, 0, 0, 2, 4, 0u));
  for (int32_t y = 0; y < 4; ++y) {
    // Part columns 2 and 3 are surface columns 0 and 1, hence the shift by two.
    for (int32_t x = 2; x < 4; ++x) EXPECT_EQ(part.Pixel(x, y), surf.Pixel(x - 2, y));
  }

  // Screen captures are opaque; a part is the same pixels, clipped to the window.
  const test::PngImage screen = Saved(r, "shots/screen.png");
  EXPECT_EQ(screen.width, kWindowW);
  EXPECT_EQ(screen.height, kWindowH);
  EXPECT_TRUE(AllOpaque(screen));
  const test::PngImage spart = Saved(r, "spart.png");
  // Asked for as 50 by 20 at (-10, 5): ten columns fall left of the window and are cut off,
  // leaving 40, while rows 5 to 24 all lie inside.
  ASSERT_EQ(spart.width, 40);
  ASSERT_EQ(spart.height, 20);
  EXPECT_TRUE(AllOpaque(spart));
  for (int32_t y = 0; y < 20; ++y) {
    for (int32_t x = 0; x < 40; ++x) {
      // After clipping, the part starts at window column 0 and row 5, so only y is shifted. The
      // captures follow one another in the script with no drawing between them, which lets their
      // pixels be compared. ASSERT ends the test at the first difference instead of reporting up
      // to 800.
      ASSERT_EQ(spart.Pixel(x, y), screen.Pixel(x, y + 5)) << x << "," << y;
    }
  }
  const test::PngImage edge = Saved(r, "edge.png");
  // Of the 10 by 10 asked for at (317, 238), only columns 317 to 319 and rows 238 and 239 are
  // inside the window.
  EXPECT_EQ(edge.width, 3);
  EXPECT_EQ(edge.height, 2);
  // Nothing for a part wholly outside the window or an empty name.
  EXPECT_EQ(r.savedFiles.count("none.png"), 0u);
  // The save of missing surface 99 raised its error and must not leave a file behind.
  EXPECT_EQ(r.savedFiles.count("never.png"), 0u);
  for (const auto& [name, bytes] : r.savedFiles) EXPECT_FALSE(name.empty());
  // The five are surf.png, part.png, shots/screen.png, spart.png and edge.png. The list of names
  // is built only when the count is wrong.
  EXPECT_EQ(r.savedFiles.size(), 5u) << [&] {
    std::string names;
    for (const auto& [name, bytes] : r.savedFiles) names += name + " ";
    return names;
  }();
}

// A game that ends with surfaces still set as targets, nested and on another slot, shuts down
// cleanly: every surface goes with the renderer.
TEST(SurfaceBuiltinsE2E, EndingWithTargetsStillSetShutsDownCleanly) {
  // None of the three targets is reset before the game ends: a and b are nested, and c is set on
  // slot 1. The calls are dropped rather than shown, so they add nothing to the log.
  const std::string code = Store("a", Call("surface_create", {I32(8), I32(8)})) +
                           Store("b", Call("surface_create", {I32(8), I32(8)})) +
                           Store("c", Call("surface_create", {I32(8), I32(8)})) +
                           Drop(Call("surface_set_target", {Var("a")})) +
                           Drop(Call("surface_set_target", {Var("b")})) +
                           Drop(Call("surface_set_target_ext", {I32(1), Var("c")})) + Log("begin") +
                           Log("end") + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunDrawingGame(code);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Empty although the script logs "begin" and "end": those lines only mark the stretch that is
  // compared.
  EXPECT_EQ(Logged(r), "") << Describe(r);
  // Searches the whole log, since messages from shutdown come after the "end" line and would not
  // be in the compared stretch.
  EXPECT_EQ(r.log.find("Cannot free this surface"), std::string::npos) << Describe(r);
}

}  // namespace

}  // namespace surface_builtins_test
