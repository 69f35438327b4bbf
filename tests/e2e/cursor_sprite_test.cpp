// The cursor sprite in a real window: the runner plays a letterboxed game with a scaled GUI in a
// window of a private X server, the test moves the X pointer with xdotool and takes screenshots.
// Each screenshot is one presented frame: the GUI shows that frame's number, so the cursor frame
// it should show is known without any timing between the test and the runner.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/xvfb_server.h"

namespace cursor_sprite_test {

namespace {

using namespace e2e;

constexpr int32_t kDraw = 8;
constexpr int kWindowW = 160, kWindowH = 80;
constexpr int kScreenW = 320, kScreenH = 240;
// The runner centres its window on the screen.
constexpr int kLeft = (kScreenW - kWindowW) / 2, kTop = (kScreenH - kWindowH) / 2;
// The cursor sprite: 8 x 8 with its origin at (3, 2); frame 0 yellow, frame 1 magenta.
constexpr int kCursorSize = 8, kOriginX = 3, kOriginY = 2;
const test::Rgba kFrameColour[2] = {{255, 255, 0, 255}, {255, 0, 255, 255}};
const test::Rgba kGreen{0, 255, 0, 255}, kGrey{128, 128, 128, 255};
// Moving the pointer to this window position ends the game.
constexpr int kQuitX = 155, kQuitY = 75;

std::string D(const std::string& function, const std::vector<std::string>& args) {
  return Drop(Call(function, args));
}

// A 160 x 80 blue room (its size gives the window's) drawn into a 40 x 40 application surface,
// shown at twice its size between grey bars (keep aspect): the surface covers window x 40 to 120,
// so room and window coordinates differ, and one GUI unit is two window pixels with the GUI
// origin at window (40, 0). The Draw GUI event counts frames and draws a square at GUI (0, 0) to
// (4, 4) whose red is the frame number mod 256, and a green rectangle at GUI (10, 5) to (29, 34),
// window (60, 10) to (100, 70). The create event sets cursor_sprite; the game logs "ready" on
// frame 10 and ends when the pointer reaches the quit position.
void WriteCursorGame(test::DataFileWriter& w) {
  std::vector<uint32_t> pixels(16 * 8, 0);
  for (int y = 0; y < kCursorSize; ++y) {
    for (int x = 0; x < kCursorSize; ++x) {
      pixels[y * 16 + x] = 0xFF00FFFFu;       // yellow
      pixels[y * 16 + 8 + x] = 0xFFFF00FFu;   // magenta
    }
  }
  w.AddTexture({.blob = test::RawTextureBlob(16, 8, pixels)});
  for (int16_t frame = 0; frame < 2; ++frame) {
    w.AddTexturePage({.x = static_cast<int16_t>(8 * frame), .width = 8, .height = 8,
                      .cropWidth = 8, .cropHeight = 8, .originalWidth = 8, .originalHeight = 8,
                      .texture = 0});
  }
  w.AddSprite({.name = "spr_cursor", .width = kCursorSize, .height = kCursorSize,
               .bboxRight = 7, .bboxBottom = 7, .originX = kOriginX, .originY = kOriginY,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3, .frames = {0, 1}});
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.gen8().windowWidth = kWindowW;
  w.gen8().windowHeight = kWindowH;
  w.gen8().infoFlags = 0x10;
  const std::string create =
      Store("frame", I32(0)) +
      D("surface_resize", {"pushbuiltin.v builtin.application_surface\n", I32(40), I32(40)}) +
      D("window_set_colour", {I32(0x808080)}) + I32(0) + "pop.v.v builtin.cursor_sprite\n";
  const std::string gui =
      Store("frame", Var("frame") + I32(1) + "add.v.v\n") +
      D("draw_set_colour", {Var("frame") + I32(256) + "mod.v.v\n"}) +
      D("draw_rectangle", {I32(0), I32(0), I32(4), I32(4), I32(0)}) +
      D("draw_set_colour", {I32(0x00FF00)}) +
      D("draw_rectangle", {I32(10), I32(5), I32(29), I32(34), I32(0)}) +
      Var("frame") + I32(10) + "set.v.v eq\nbf notready\n" + Log("ready") + "notready:\n" +
      Call("window_mouse_get_x") + I32(kQuitX) + "set.v.v eq\nbf stay\n" +
      Call("window_mouse_get_y") + I32(kQuitY) + "set.v.v eq\nbf stay\n" + GameEnd() +
      "stay:\nexit.i\n";
  test::ObjectDef object;
  object.name = "obj_probe";
  object.events.push_back({kCreate, 0, w.AddCode("gml_Object_obj_probe_Create_0", create)});
  object.events.push_back({kDraw, 64, w.AddCode("gml_Object_obj_probe_Draw_64", gui)});
  test::RoomDef room;
  room.name = "rm_main";
  room.width = kWindowW;
  room.height = kWindowH;
  room.colour = 0xFF0000;
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 10, 10);
}

// Warps the X pointer to window pixel (x, y). Without --sync: that option waits for the pointer
// to move and stalls for seconds when it is already there; the caller leaves the runner a few
// frames instead.
bool MovePointer(const std::string& display, int windowX, int windowY) {
  const std::string command = "DISPLAY=" + display + " xdotool mousemove " +
                              std::to_string(kLeft + windowX) + " " +
                              std::to_string(kTop + windowY);
  return std::system(command.c_str()) == 0;
}

struct PointerCase {
  const char* where;
  int x, y;            // the pointer in window pixels
  test::Rgba under;    // what the window shows around the cursor
};

struct Capture {
  size_t pointerCase;
  test::Screenshot shot;
};

// The screen pixel of window pixel (x, y).
test::Rgba At(const test::Screenshot& shot, int x, int y) { return shot.At(kLeft + x, kTop + y); }

// The frame number mod 256 that the capture's GUI square shows, -1 when the square is not there.
int FrameShown(const test::Screenshot& shot) {
  const test::Rgba c = At(shot, 45, 5);
  return c.g == 0 && c.b == 0 ? c.r : -1;
}

bool IsCursorColour(const test::Rgba& c) { return c == kFrameColour[0] || c == kFrameColour[1]; }

// Checks one capture: the cursor's 8 x 8 square at the pointer minus the origin in the colour of
// the frame the cursor counter gives, the GUI or bar colour in the pixels around it, and no
// cursor-coloured pixel anywhere else in the window.
void CheckCapture(const PointerCase& c, const test::Screenshot& shot, int frameShown) {
  // The counter is 0 for the first frame drawn and advances once per frame; the game's count
  // is 1 then, so the sprite frame is (count - 1) mod 2 (256 is even).
  const test::Rgba want = kFrameColour[(frameShown + 1) % 2];
  const int left = c.x - kOriginX, top = c.y - kOriginY;
  int wrong = 0, cursorPixels = 0;
  for (int y = 0; y < kWindowH; ++y) {
    for (int x = 0; x < kWindowW; ++x) {
      const test::Rgba got = At(shot, x, y);
      const bool inside = x >= left && x < left + kCursorSize && y >= top && y < top + kCursorSize;
      const bool ring = !inside && x >= left - 1 && x <= left + kCursorSize && y >= top - 1 &&
                        y <= top + kCursorSize;
      if (IsCursorColour(got)) ++cursorPixels;
      const bool ok = inside ? got == want : ring ? got == c.under : !IsCursorColour(got);
      if (!ok && wrong++ < 5) {
        ADD_FAILURE() << "window pixel (" << x << ", " << y << ") is " << got << "; "
                      << (inside ? "cursor" : ring ? "beside the cursor" : "elsewhere")
                      << ", frame count " << frameShown;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
  EXPECT_EQ(cursorPixels, kCursorSize * kCursorSize);
}

// The cursor sprite is drawn last, in window pixels at the pointer (the GUI's scale and offset
// and the application surface's letterbox do not apply), minus its origin, over the GUI and the
// bars, showing the frame that the cursor counter gives: the frame changes with every frame.
TEST(CursorSpriteE2E, TheCursorSpriteIsDrawnAtThePointerOverTheGuiWithTheFrameCounter) {
  test::XvfbServer server(kScreenW, kScreenH);
  ASSERT_TRUE(server.Running()) << "Xvfb could not be started";
  server.UseAsDisplay();
  test::DataFileWriter w;
  WriteCursorGame(w);
  test::GameHarness h;
  ASSERT_TRUE(h.Write(w)) << w.error();

  // At both positions the pointer's room coordinates differ from its window pixels.
  const PointerCase cases[] = {
      {"over the GUI rectangle", 70, 50, kGreen},
      {"over the left bar", 20, 30, kGrey},
  };
  std::vector<Capture> captures;
  std::string actionError;
  test::GameRunOptions options;
  options.videoDriver = "x11";
  options.timeoutMs = 30'000;
  options.actWhenLogHas = "ready\n";
  // At each pointer position, screenshots until both cursor frames were seen (the pauses vary so
  // that they cannot keep step with the frame rate); then the pointer goes to the quit position.
  options.action = [&] {
    for (size_t i = 0; i < std::size(cases) && actionError.empty(); ++i) {
      if (!MovePointer(server.Display(), cases[i].x, cases[i].y)) {
        actionError = "xdotool could not move the pointer";
        break;
      }
      usleep(200'000);  // a few frames for the runner to see the motion
      bool seen[2] = {false, false};
      for (int n = 0; n < 40 && !(seen[0] && seen[1]); ++n) {
        Capture capture{i, {}};
        if (!test::TakeScreenshot(server.Display(), &capture.shot, &actionError)) break;
        const int frame = FrameShown(capture.shot);
        if (frame >= 0) seen[(frame + 1) % 2] = true;
        captures.push_back(std::move(capture));
        usleep(5'000 + 7'000 * (n % 5));
      }
      if (!(seen[0] && seen[1]) && actionError.empty()) {
        actionError = std::string("both cursor frames not seen ") + cases[i].where;
      }
    }
    MovePointer(server.Display(), kQuitX, kQuitY);
  };
  const test::GameRunResult r = h.Run(options);
  unsetenv("DISPLAY");
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  ASSERT_TRUE(actionError.empty()) << actionError;
  ASSERT_FALSE(captures.empty());
  for (const Capture& capture : captures) {
    const PointerCase& c = cases[capture.pointerCase];
    SCOPED_TRACE(c.where);
    const int frame = FrameShown(capture.shot);
    ASSERT_GE(frame, 0) << "the GUI square is " << At(capture.shot, 45, 5);
    // The GUI was drawn under the cursor at twice its size, from window (40, 0).
    EXPECT_EQ(At(capture.shot, 61, 11), kGreen);
    EXPECT_EQ(At(capture.shot, 99, 69), kGreen);
    EXPECT_EQ(At(capture.shot, 2, 2), kGrey);
    CheckCapture(c, capture.shot, frame);
  }
}

}  // namespace

}  // namespace cursor_sprite_test
