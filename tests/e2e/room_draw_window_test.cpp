// The room draw in a real window: the runner plays a scene in a window of a private X server,
// saves the whole window from its Draw GUI End event, and keeps drawing the same frame while
// the test takes a screenshot of the server; what the window shows must equal what the game
// saved: a letterboxed scene with its bars, and scenes whose surface fills the window, cleared
// or not, with or without a GUI drawn over the surface.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
// The screenshot's pixel struct comes first: the PNG helpers' colour function of the same name
// hides it from here on.
#include "support/xvfb_server.h"
#include "support/png_image.h"

namespace room_draw_window_test {

namespace {

using namespace e2e;

constexpr int32_t kDraw = 8;
constexpr int32_t kWindowW = 160, kWindowH = 80;
constexpr int kScreenW = 320, kScreenH = 240;

std::string D(const std::string& function, const std::vector<std::string>& args) {
  return Drop(Call(function, args));
}

// An 80 x 80 application surface (a red 160 x 80 room, a white 8 x 8 instance at (30, 30) drawn
// by default)
// shown between grey bars in a 160 x 80 window with the keep-aspect flag, and a green GUI
// square. Frame 10 saves the whole window and logs "saved"; frame 180 ends the game.
void WriteLetterboxGame(test::DataFileWriter& w) {
  std::vector<uint32_t> pixels(16 * 16, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) pixels[y * 16 + x] = 0xFFFFFFFFu;
  }
  w.AddTexture({.blob = test::RawTextureBlob(16, 16, pixels)});
  w.AddTexturePage({.width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                    .originalWidth = 8, .originalHeight = 8, .texture = 0});
  w.AddSprite({.name = "spr_white", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3, .frames = {0}});
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.gen8().windowWidth = kWindowW;
  w.gen8().windowHeight = kWindowH;
  w.gen8().infoFlags = 0x10;
  const std::string create =
      Store("frame", I32(0)) +
      D("surface_resize", {"pushbuiltin.v builtin.application_surface\n", I32(80), I32(80)}) +
      D("window_set_colour", {I32(0x808080)});
  const std::string gui = D("draw_set_colour", {I32(0x00FF00)}) +
                          D("draw_rectangle", {I32(0), I32(0), I32(9), I32(9), I32(0)});
  const std::string guiEnd =
      Store("frame", Var("frame") + I32(1) + "add.v.v\n") + Var("frame") + I32(10) +
      "set.v.v eq\nbf notsave\n" +
      D("screen_save_part", {Str("window.png"), I32(0), I32(0), I32(kWindowW), I32(kWindowH)}) +
      Log("saved") + "notsave:\n" + Var("frame") + I32(180) + "set.v.v eq\nbf notend\n" +
      GameEnd() + "notend:\nexit.i\n";
  test::ObjectDef object{.name = "obj_probe", .sprite = 0};
  object.events.push_back({kCreate, 0, w.AddCode("gml_Object_obj_probe_Create_0", create)});
  object.events.push_back({kDraw, 64, w.AddCode("gml_Object_obj_probe_Draw_64", gui)});
  object.events.push_back({kDraw, 75, w.AddCode("gml_Object_obj_probe_Draw_75", guiEnd)});
  test::RoomDef room;
  room.name = "rm_main";
  room.width = kWindowW;
  room.height = kWindowH;
  room.colour = 0x0000FF;
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 30, 30);
}

// Every pixel of the window, centred on the screen, against the saved frame; the first five
// differences reported.
void ExpectWindowShows(const test::Screenshot& shot, const test::PngImage& saved) {
  const int left = (kScreenW - saved.width) / 2, top = (kScreenH - saved.height) / 2;
  ASSERT_GE(shot.width, left + saved.width);
  ASSERT_GE(shot.height, top + saved.height);
  int wrong = 0;
  for (int y = 0; y < saved.height; ++y) {
    for (int x = 0; x < saved.width; ++x) {
      const uint32_t want = saved.Pixel(x, y);
      const auto got = shot.At(left + x, top + y);
      const bool same = got.r == static_cast<int>(want & 0xFF) &&
                        got.g == static_cast<int>((want >> 8) & 0xFF) &&
                        got.b == static_cast<int>((want >> 16) & 0xFF);
      if (!same && wrong++ < 5) {
        ADD_FAILURE() << "window pixel (" << x << ", " << y << ") is " << got << ", saved 0x"
                      << std::hex << want << std::dec;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

// Plays the game 'w' wrote, takes the screenshot once it logged "saved", and gives the frame it
// saved as "window.png".
void PlayAndShoot(test::DataFileWriter& w, test::Screenshot* shot, test::PngImage* saved) {
  test::XvfbServer server(kScreenW, kScreenH);
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();
  test::GameHarness h;
  ASSERT_TRUE(h.Write(w)) << w.error();
  std::string shotError = "no screenshot taken";
  test::GameRunOptions options;
  options.videoDriver = "x11";
  options.actWhenLogHas = "saved\n";
  options.action = [&] {
    usleep(200'000);
    if (test::TakeScreenshot(server.Display(), shot, &shotError)) shotError.clear();
  };
  const test::GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_TRUE(shotError.empty()) << shotError;
  const auto it = r.savedFiles.find("window.png");
  ASSERT_NE(it, r.savedFiles.end()) << Describe(r);
  ASSERT_TRUE(test::DecodePng(it->second, saved));
  ASSERT_EQ(saved->width, kWindowW);
  ASSERT_EQ(saved->height, kWindowH);
}

// A 160 x 80 room in a window of its size (the surface fills the window, so it reaches the
// window as a whole-texture copy), red when 'cleared' (else with its colour not shown and the
// display kept), a white 8 x 8 instance starting at (30, 30) that steps 2 pixels right in each
// of the first 8 frames, and with 'gui' a green 10 x 10 GUI square at the origin.
// Frame 10 saves the whole window and logs "saved"; frame 180 ends the game.
void WriteFullWindowGame(test::DataFileWriter& w, bool cleared, bool gui) {
  std::vector<uint32_t> pixels(16 * 16, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) pixels[y * 16 + x] = 0xFFFFFFFFu;
  }
  w.AddTexture({.blob = test::RawTextureBlob(16, 16, pixels)});
  w.AddTexturePage({.width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                    .originalWidth = 8, .originalHeight = 8, .texture = 0});
  w.AddSprite({.name = "spr_white", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3, .frames = {0}});
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.gen8().windowWidth = kWindowW;
  w.gen8().windowHeight = kWindowH;
  const std::string create = Store("frame", I32(0));
  const std::string step = Var("frame") + I32(8) + "set.v.v lt\nbf nostep\n" +
                           "push.v self.x\n" + I32(2) + "add.v.v\npop.v.v self.x\nnostep:\n";
  const std::string guiDraw = D("draw_set_colour", {I32(0x00FF00)}) +
                              D("draw_rectangle", {I32(0), I32(0), I32(9), I32(9), I32(0)});
  const std::string guiEnd =
      Store("frame", Var("frame") + I32(1) + "add.v.v\n") + Var("frame") + I32(10) +
      "set.v.v eq\nbf notsave\n" +
      D("screen_save_part", {Str("window.png"), I32(0), I32(0), I32(kWindowW), I32(kWindowH)}) +
      Log("saved") + "notsave:\n" + Var("frame") + I32(180) + "set.v.v eq\nbf notend\n" +
      GameEnd() + "notend:\nexit.i\n";
  test::ObjectDef object{.name = "obj_probe", .sprite = 0};
  object.events.push_back({kCreate, 0, w.AddCode("gml_Object_obj_probe_Create_0", create)});
  object.events.push_back({kStep, 0, w.AddCode("gml_Object_obj_probe_Step_0", step)});
  if (gui) object.events.push_back({kDraw, 64, w.AddCode("gml_Object_obj_probe_Draw_64", guiDraw)});
  object.events.push_back({kDraw, 75, w.AddCode("gml_Object_obj_probe_Draw_75", guiEnd)});
  test::RoomDef room;
  room.name = "rm_main";
  room.width = kWindowW;
  room.height = kWindowH;
  room.colour = 0x0000FF;
  room.showColour = cleared;
  if (!cleared) room.flags = 4;  // the display kept between frames too
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 30, 30);
}

// The window shows the saved frame, and the frame holds the scene: the instance at its last
// place and, in a cleared room, nowhere else.
TEST(RoomDrawWindowE2E, AWindowFilledByTheSurfaceShowsTheSavedFrame) {
  struct Case {
    const char* name;
    bool cleared, gui;
  };
  const Case cases[] = {
      {"cleared, nothing over the surface", true, false},
      {"not cleared", false, false},
      {"cleared, a GUI square over the surface", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::DataFileWriter w;
    WriteFullWindowGame(w, c.cleared, c.gui);
    test::Screenshot shot;
    test::PngImage saved;
    PlayAndShoot(w, &shot, &saved);
    if (HasFatalFailure()) return;
    // The instance's last place: 8 steps of 2 pixels from x = 30.
    EXPECT_TRUE(test::RegionIs(saved, 46, 30, 8, 8, test::RgbaWord(255, 255, 255)));
    if (c.cleared) {
      EXPECT_TRUE(test::RegionIs(saved, 30, 30, 16, 8, test::RgbaWord(255, 0, 0)));
      EXPECT_TRUE(test::RegionIs(saved, 60, 10, 100, 70, test::RgbaWord(255, 0, 0)));
    }
    if (c.gui) {
      EXPECT_TRUE(test::RegionIs(saved, 0, 0, 10, 10, test::RgbaWord(0, 255, 0)));
    }
    ExpectWindowShows(shot, saved);
  }
}

TEST(RoomDrawWindowE2E, TheWindowShowsTheSavedFrameWithItsBars) {
  test::XvfbServer server(kScreenW, kScreenH);
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();
  test::DataFileWriter w;
  WriteLetterboxGame(w);
  test::GameHarness h;
  ASSERT_TRUE(h.Write(w)) << w.error();
  test::Screenshot shot;
  std::string shotError = "no screenshot taken";
  test::GameRunOptions options;
  options.videoDriver = "x11";
  // The saved frame is drawn again every frame until the game ends; the screenshot is taken a
  // few frames after the save, once the window has shown one of them.
  options.actWhenLogHas = "saved\n";
  options.action = [&] {
    usleep(200'000);
    if (test::TakeScreenshot(server.Display(), &shot, &shotError)) shotError.clear();
  };
  const test::GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  ASSERT_TRUE(shotError.empty()) << shotError;
  const auto it = r.savedFiles.find("window.png");
  ASSERT_NE(it, r.savedFiles.end()) << Describe(r);
  test::PngImage saved;
  ASSERT_TRUE(test::DecodePng(it->second, &saved));
  ASSERT_EQ(saved.width, kWindowW);
  ASSERT_EQ(saved.height, kWindowH);
  // The saved frame has its bars, its surface and its GUI square where the scene puts them.
  EXPECT_TRUE(test::RegionIs(saved, 0, 0, 40, 80, test::RgbaWord(128, 128, 128)));
  EXPECT_TRUE(test::RegionIs(saved, 120, 0, 40, 80, test::RgbaWord(128, 128, 128)));
  EXPECT_TRUE(test::RegionIs(saved, 40, 0, 10, 10, test::RgbaWord(0, 255, 0)));
  // The 160-unit room is squeezed into the 80-pixel surface: the sprite is 4 pixels wide.
  EXPECT_TRUE(test::RegionIs(saved, 55, 30, 4, 8, test::RgbaWord(255, 255, 255)));
  EXPECT_TRUE(test::RegionIs(saved, 60, 10, 60, 70, test::RgbaWord(255, 0, 0)));
  // The window, centred on the screen, shows exactly those pixels.
  ASSERT_EQ(saved.width, kWindowW);
  ASSERT_EQ(saved.height, kWindowH);
  ExpectWindowShows(shot, saved);
}

}  // namespace

}  // namespace room_draw_window_test
