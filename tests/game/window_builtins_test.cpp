// The window and display built-ins, called through the registry on a window of SDL's off-screen
// driver: the two runs' names, counts and order; getters after their setters; what the settings
// without a counterpart here answer; size and fullscreen requests that only arm the countdown;
// the monitor list as a script array; the cursor moved and read in client and screen pixels.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <utility>
#include <vector>

#include "game/window_builtins.h"
#include "host/platform_init.h"
#include "host/sdl_video.h"
#include "host/window.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "render/display.h"
#include "support/builtin_rows.h"
#include "support/capture_console.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "support/xvfb_server.h"
#include "value/array.h"
#include "value/ref_string.h"
#include "vm/builtins.h"

namespace window_builtins_test {

namespace {

// The initializer runs before main, so the call is in place before any test starts; the pointer
// exists only to give the call somewhere to be made at namespace scope.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

using Rows = test::BuiltinRows;

// Appends every name of 'names' with the one argument count they share.
void Add(Rows& rows, std::initializer_list<const char*> names, int32_t argc) {
  for (const char* name : names) rows.emplace_back(name, argc);
}

// Rows stand in registration order, since the test compares the whole list at once: a moved,
// missing or extra name fails just as a wrong argument count does.
Rows ExpectedDisplayRun() {
  Rows r;
  Add(r, {"display_get_width", "display_get_height", "display_get_frequency",
          "display_get_orientation"}, 0);
  Add(r, {"display_reset"}, 1);
  Add(r, {"display_mouse_get_x", "display_mouse_get_y"}, 0);
  Add(r, {"display_mouse_set"}, 2);
  return r;
}

Rows ExpectedWindowRun() {
  Rows r;
  Add(r, {"display_set_windows_alternate_sync", "display_set_ui_visibility",
          "display_set_timing_method"}, 1);
  Add(r, {"display_get_timing_method"}, 0);
  Add(r, {"display_set_sleep_margin"}, 1);
  Add(r, {"display_get_sleep_margin"}, 0);
  // Each setting adds its setter and then its getter, so the list alternates: window_set_visible
  // with 1, window_get_visible with 0, window_set_fullscreen with 1, and so on. Grouping the
  // setters together would break the order compared.
  for (const char* setting : {"visible", "fullscreen", "showborder", "showicons", "stayontop",
                              "sizeable", "caption", "cursor"}) {
    r.emplace_back(std::string("window_set_") + setting, 1);
    r.emplace_back(std::string("window_get_") + setting, 0);
  }
  Add(r, {"window_set_color", "window_set_colour"}, 1);
  Add(r, {"window_get_color", "window_get_colour"}, 0);
  Add(r, {"window_set_min_width", "window_set_max_width", "window_set_min_height",
          "window_set_max_height"}, 1);
  Add(r, {"window_set_position", "window_set_size"}, 2);
  Add(r, {"window_set_rectangle"}, 4);
  Add(r, {"window_center", "window_default", "window_get_x", "window_get_y", "window_get_width",
          "window_get_height"}, 0);
  Add(r, {"window_get_visible_rects"}, 4);
  Add(r, {"window_mouse_get_x", "window_mouse_get_y"}, 0);
  Add(r, {"window_mouse_set"}, 2);
  Add(r, {"window_view_mouse_get_x", "window_view_mouse_get_y"}, 1);
  Add(r, {"window_view_mouse_set"}, 3);
  Add(r, {"window_views_mouse_get_x", "window_views_mouse_get_y"}, 0);
  Add(r, {"window_views_mouse_set"}, 2);
  return r;
}

// Goes from name to id and from id to handler, so it sees just what is registered at the time of
// the call. An unknown name gives nullptr, which Call turns into a test failure.
BuiltinHandler HandlerOf(const char* name) {
  int32_t id = -1;
  if (!CodeFindFunctionId(name, &id)) return nullptr;
  const char* found = nullptr;
  BuiltinHandler handler = nullptr;
  int32_t argc = 0;
  CodeGetBuiltinInfo(id, &found, &handler, &argc);
  return handler;
}

// The result of one call, prepared as the real 42 so that a setter's untouched result shows.
struct Result {
  RValue value = test::Real(42);
  // A getter may leave a string or an array in the value, so each Result frees what its call
  // produced when it goes out of scope.
  ~Result() { RValue_Free(&value); }
  // A result of another kind reads as -12345, a number no test here expects, so an answer of the
  // wrong kind fails the comparison even if its payload would have matched.
  double Real() const { return value.Kind() == kKindReal ? value.val : -12345.0; }
  std::string Text() const {
    return value.Kind() == kKindString && value.pRefString != nullptr ? value.pRefString->text
                                                                      : "<not a string>";
  }
};

// Returns void and fills 'out' because ASSERT_NE can only leave a void function. A missing handler
// ends this call but not the test, and the result then still holds 42. The handler is told the
// number of arguments really passed, not the registered count, which lets display_reset be called
// with one or two. Arguments are not freed here; a caller that passes a string frees it itself.
void Call(Result* out, const char* name, std::vector<RValue> args = {}) {
  BuiltinHandler handler = HandlerOf(name);
  ASSERT_NE(handler, nullptr) << name;
  handler(out->value, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
}

// Serves for setters too, with the answer dropped. A handler that leaves its result alone makes
// this return 42.
double Get(const char* name, std::vector<RValue> args = {}) {
  Result r;
  Call(&r, name, std::move(args));
  return r.Real();
}

RValue N(double d) { return test::Real(d); }

// Gives every test a fresh 200 by 100 window and a registry holding both runs. Settings kept
// outside the window, such as the sleep margin or the display size, are not put back by TearDown,
// so a test that depends on one sets it first or restores it at the end.
struct WindowBuiltins : ::testing::Test {
  void SetUp() override {
    // These variables can steer SDL to another video driver, so they are cleared before the
    // platform starts; a desktop session's display must not decide where the window opens.
    unsetenv("SDL_VIDEODRIVER");
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    PlatformInit();
    CreateMainWindow(200, 100);
    ASSERT_NE(g_MainWindow, nullptr) << SDL_GetError();
    // Events queued while the window was being created are dropped, and the resize state is then
    // set to idle: countdown 0, no fullscreen request, and -1 for no pending size. The tests
    // compare these globals exactly, so leftovers from an earlier test would show up as failures.
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    g_WindowRestoreCountdown = 0;
    g_WindowFullscreenRequested = false;
    g_WindowPendingWidth = g_WindowPendingHeight = -1;
    g_WindowSkipPlacement = false;
    CodeClearBuiltins();
    Display_RegisterBuiltins();
    Window_RegisterBuiltins();
  }
  void TearDown() override {
    // The table is global, so a focus answer faked by SetFocus would otherwise reach the next
    // test. The window goes before the video system it belongs to, and SDL itself last.
    g_WindowSystemCalls = savedCalls;
    CodeClearBuiltins();
    DestroyMainWindow();
    SdlVideo_Shutdown();
    SDL_Quit();
  }
  // The window's client position as the window system has it.
  static std::pair<int, int> Position() {
    int x = 0, y = 0;
    SDL_GetWindowPosition(g_MainWindow, &x, &y);
    return {x, y};
  }
  // The off-screen driver gives no window keyboard focus: tests that need it say so here.
  static void SetFocus(bool focused) {
    g_WindowSystemCalls.hasFocus = focused ? [](SDL_Window*) { return true; }
                                           : [](SDL_Window*) { return false; };
  }
  // Copied when the fixture is constructed, which is before SetUp and the test body, so it holds
  // the table as it was before SetFocus could change it.
  const WindowSystemCalls savedCalls = g_WindowSystemCalls;
};

}  // namespace

// Needs no window and so does without the fixture. The registry is cleared between the runs
// because the rows read back cover everything registered, and once more at the end to leave
// nothing behind.
TEST(WindowBuiltinRegistration, EachRunRegistersItsNamesInOrderWithTheirCounts) {
  CodeClearBuiltins();
  Display_RegisterBuiltins();
  EXPECT_EQ(test::RegisteredBuiltinRows(), ExpectedDisplayRun());
  CodeClearBuiltins();
  Window_RegisterBuiltins();
  EXPECT_EQ(test::RegisteredBuiltinRows(), ExpectedWindowRun());
  // The two spellings of colour share one handler; distinct setters don't.
  for (const auto& [a, b] : {std::pair{"window_set_color", "window_set_colour"},
                             std::pair{"window_get_color", "window_get_colour"}}) {
    // Checked first because two unregistered names would both give nullptr and pass the equality
    // below.
    EXPECT_NE(HandlerOf(a), nullptr);
    EXPECT_EQ(HandlerOf(a), HandlerOf(b)) << a;
  }
  EXPECT_NE(HandlerOf("window_set_color"), HandlerOf("window_get_color"));
  CodeClearBuiltins();
}

TEST_F(WindowBuiltins, TimingMethodTakesOnlyZeroAndOne) {
  EXPECT_EQ(Get("display_get_timing_method"), 1.0) << "vertical-blank pacing at start";
  // Each row starts from the method the row before it left, so the order matters. From the initial
  // 1, the 2 is refused and 1 stays; 0 is taken; then 2, -1 and 0.9 all leave 0, which also shows
  // that 0.9 is not rounded up to 1.
  const struct {
    double set;
    double expected;
  } steps[] = {{2, 1}, {0, 0}, {2, 0}, {-1, 0}, {0.9, 0}, {1, 1}, {5, 1}, {1.5, 1}, {0, 0}};
  for (const auto& s : steps) {
    SCOPED_TRACE(s.set);
    Result r;
    Call(&r, "display_set_timing_method", {N(s.set)});
    EXPECT_EQ(r.Real(), 42.0) << "a setter leaves the result alone";
    EXPECT_EQ(Get("display_get_timing_method"), s.expected);
    // The flag is the inverse of the method number: true for method 0, false for method 1.
    EXPECT_EQ(g_TimingMethodFlag, s.expected == 0.0);
  }
}

TEST_F(WindowBuiltins, SettingsWithoutCounterpartChangeNothing) {
  const auto before = Position();
  const struct {
    const char* name;
    std::vector<RValue> args;
    double result;  // 42: left as prepared
  } calls[] = {
      {"display_set_ui_visibility", {N(1)}, 0},
      {"display_set_windows_alternate_sync", {N(1)}, 0},
      {"window_set_visible", {N(0)}, 42},
      {"window_set_showborder", {N(1)}, 42},
      {"window_set_showicons", {N(1)}, 42},
      {"window_set_stayontop", {N(1)}, 42},
      {"window_set_sizeable", {N(1)}, 42},
      {"window_default", {}, 42},
      {"window_view_mouse_set", {N(0), N(5), N(6)}, 42},
      {"window_views_mouse_set", {N(5), N(6)}, 42},
  };
  for (const auto& c : calls) {
    Result r;
    Call(&r, c.name, c.args);
    EXPECT_EQ(r.Real(), c.result) << c.name;
  }
  // These getters answer 0 even though the matching setters were just called with 1, so nothing
  // was stored.
  for (const char* getter : {"window_get_showborder", "window_get_showicons",
                             "window_get_stayontop", "window_get_sizeable"}) {
    EXPECT_EQ(Get(getter), 0.0) << getter;
  }
  EXPECT_EQ(Get("window_get_visible"), 1.0) << "window_set_visible(false) hid nothing";
  EXPECT_EQ(Position(), before);
  EXPECT_EQ(Get("window_get_width"), 200.0);
  // None of the calls armed a resize or recorded a size, window_default included.
  EXPECT_EQ(g_WindowRestoreCountdown, 0);
  EXPECT_EQ(g_WindowPendingWidth, -1);
}

TEST_F(WindowBuiltins, GettersReturnWhatTheirSettersStored) {
  EXPECT_EQ(Get("display_get_sleep_margin"), 10.0) << "start value";
  const struct {
    const char* set;
    RValue value;
    const char* get;
    double expected;
  } cases[] = {
      {"display_set_sleep_margin", N(3), "display_get_sleep_margin", 3},
      {"display_set_sleep_margin", N(0), "display_get_sleep_margin", 0},
      {"window_set_colour", N(0x123456), "window_get_color", 0x123456},
      {"window_set_color", N(0x12345678), "window_get_colour", 0x345678},  // 24 bits kept
      {"window_set_cursor", N(-3), "window_get_cursor", -3},
      {"window_set_cursor", N(-20), "window_get_cursor", -20},  // unknown, still stored
      {"window_set_cursor", N(7), "window_get_cursor", 7},
  };
  // The colour rows set through one spelling and read through the other, so they also show that
  // both share one stored value. For 0x12345678 the top byte 0x12 is dropped and 0x345678 comes
  // back.
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.set) + " " + std::to_string(c.value.val));
    Result r;
    Call(&r, c.set, {c.value});
    EXPECT_EQ(r.Real(), 42.0);
    EXPECT_EQ(Get(c.get), c.expected);
  }
  // The last margin row stored 0, and the timing module reports the same value, so the built-in
  // keeps no copy of its own. The start value 10 is then put back by hand, because this test
  // expects to find it at the start and the fixture doesn't restore it.
  EXPECT_EQ(Timing_GetSleepMargin(), 0);
  Timing_SetSleepMargin(10);
}

TEST_F(WindowBuiltins, CaptionRoundTrips) {
  for (const char* caption : {"My Game", "Grüße, 世界", ""}) {
    SCOPED_TRACE(caption);
    Result set;
    RValue text = test::StringValue(caption);
    Call(&set, "window_set_caption", {text});
    // The argument is released before the caption is read, so the getter has to work from what the
    // setter kept. The title is then checked in SDL as well, not just through the built-in.
    RValue_Free(&text);
    Result got;
    Call(&got, "window_get_caption");
    EXPECT_EQ(got.Text(), caption);
    EXPECT_STREQ(SDL_GetWindowTitle(g_MainWindow), caption);
  }
}

// Fullscreen answers what was asked for at once; the output and the client size change only
// when the countdown armed here runs out, and a repeated request arms nothing.
TEST_F(WindowBuiltins, FullscreenIsReportedAtOnceAndArmedOnce) {
  EXPECT_EQ(Get("window_get_fullscreen"), 0.0);
  Get("window_set_fullscreen", {test::Bool(true)});
  EXPECT_EQ(Get("window_get_fullscreen"), 1.0);
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
  EXPECT_EQ(Get("window_get_width"), 200.0);
  // A value other than 10 is planted so that arming again would be visible: the repeated request
  // leaves 4, while the real change back to windowed raises it to 10.
  g_WindowRestoreCountdown = 4;
  Get("window_set_fullscreen", {N(1)});
  EXPECT_EQ(g_WindowRestoreCountdown, 4);
  Get("window_set_fullscreen", {N(0)});
  EXPECT_EQ(Get("window_get_fullscreen"), 0.0);
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
}

// window_set_size records the size and arms the countdown; the client size stays until the
// frame loop runs the resize.
TEST_F(WindowBuiltins, SetSizeRecordsTheSizeAndArmsTheCountdown) {
  // A size needs both sides above zero, or neither is recorded: 800 by -5 leaves both pending
  // values at -1 and the countdown at 3. A valid size is always recorded in these rows, but it
  // moves the countdown only when windowed and different from the current 200 by 100. Then 0 and 5
  // become 10, while 1, 10 and 12 stay.
  const struct {
    const char* what;
    int32_t countdown;
    bool fullscreen;
    double w, h;
    int32_t expectedCountdown;
    int32_t pendingWidth, pendingHeight;
  } cases[] = {
      {"nothing armed", 0, false, 800, 600, 10, 800, 600},
      {"a shorter wait is lengthened", 5, false, 800, 600, 10, 800, 600},
      {"ten stays ten", 10, false, 800, 600, 10, 800, 600},
      {"a resize due this frame is kept", 1, false, 800, 600, 1, 800, 600},
      {"a longer wait is kept", 12, false, 800, 600, 12, 800, 600},
      {"the current size arms nothing", 0, false, 200, 100, 0, 200, 100},
      {"fullscreen records but arms nothing", 0, true, 800, 600, 0, 800, 600},
      {"zero width", 0, false, 0, 600, 0, -1, -1},
      {"negative height", 3, false, 800, -5, 3, -1, -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // All the state a request looks at is set again for each row, so no row depends on the one
    // before.
    g_WindowRestoreCountdown = c.countdown;
    g_WindowFullscreenRequested = c.fullscreen;
    g_WindowPendingWidth = g_WindowPendingHeight = -1;
    Get("window_set_size", {N(c.w), N(c.h)});
    EXPECT_EQ(g_WindowRestoreCountdown, c.expectedCountdown);
    EXPECT_EQ(g_WindowPendingWidth, c.pendingWidth);
    EXPECT_EQ(g_WindowPendingHeight, c.pendingHeight);
    EXPECT_EQ(Get("window_get_width"), 200.0);
    EXPECT_EQ(Get("window_get_height"), 100.0);
    // Setting only a size leaves placement to the resize, unlike window_set_rectangle, which sets
    // this flag because it has already moved the window.
    EXPECT_FALSE(g_WindowSkipPlacement);
  }
}

TEST_F(WindowBuiltins, PositionRectangleAndCentreMoveOnlyAWindowedWindow) {
  // The display size is planted so that centring has a known answer whatever the driver reports.
  g_GRDisplay.displayWidth = 1000;
  g_GRDisplay.displayHeight = 800;
  Get("window_set_position", {N(30), N(40)});
  EXPECT_EQ(Get("window_get_x"), 30.0);
  EXPECT_EQ(Get("window_get_y"), 40.0);
  Get("window_center");
  EXPECT_EQ(Get("window_get_x"), 400.0);  // (1000 - 200) / 2, no frame off-screen
  EXPECT_EQ(Get("window_get_y"), 350.0);  // (800 - 100) / 2
  // The position takes effect at once, while 300 by 150 is only recorded and waits for the
  // countdown.
  Get("window_set_rectangle", {N(11), N(12), N(300), N(150)});
  EXPECT_EQ(Get("window_get_x"), 11.0);
  EXPECT_EQ(Get("window_get_y"), 12.0);
  EXPECT_EQ(g_WindowPendingWidth, 300);
  EXPECT_EQ(g_WindowPendingHeight, 150);
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
  EXPECT_TRUE(g_WindowSkipPlacement) << "the resize must not move the window again";

  // With fullscreen requested both moves are ignored, so the window system still has the 11, 12
  // left by the rectangle call.
  g_WindowFullscreenRequested = true;
  Get("window_set_position", {N(70), N(80)});
  Get("window_center");
  EXPECT_EQ(Position(), (std::pair{11, 12}));
}

TEST_F(WindowBuiltins, DisplayGettersAnswerTheDisplayState) {
  // Made-up values show that the getters read this state rather than asking SDL. 75 is exact as a
  // float, so it can be compared with the double for equality.
  g_GRDisplay.displayWidth = 1234;
  g_GRDisplay.displayHeight = 567;
  g_DisplayRefreshRate = 75.0f;
  EXPECT_EQ(Get("display_get_width"), 1234.0);
  EXPECT_EQ(Get("display_get_height"), 567.0);
  EXPECT_EQ(Get("display_get_frequency"), 75.0);
  EXPECT_EQ(Get("display_get_orientation"), 0.0);
}

// display_reset sets the anti-aliasing level (its low 8 bits, when the device takes it) and,
// given a second argument, vsync; either way the output is rebuilt next frame. With its one
// registered argument alone vsync stays as it was.
TEST_F(WindowBuiltins, DisplayResetSetsLevelAndVsyncAndRebuildsNextFrame) {
  const struct {
    const char* what;
    std::vector<RValue> args;
    bool vsyncBefore;
    int32_t level;
    bool vsync;
  } cases[] = {
      {"both arguments", {N(4), test::Bool(false)}, true, 4, false},
      {"level's low 8 bits", {N(0x102), test::Bool(true)}, false, 2, true},
      {"a level the device lacks", {N(8), N(1)}, false, 0, true},
      {"one argument keeps vsync on", {N(4)}, true, 4, true},
      {"one argument keeps vsync off", {N(2)}, false, 2, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The mask 0x6 is 4 | 2, so levels 4 and 2 are taken and 8 is not. The request 0x102 keeps its
    // low byte and becomes 2. Starting from level 0 makes a refused level show as 0.
    g_GRDisplay.aaSupported = 0x6;
    g_GRDisplay.aaLevel = 0;
    g_VSyncFlag = c.vsyncBefore;
    // Starts at 7 to show that the reset overwrites a running countdown with 1, where a size
    // request would have raised it to 10.
    g_WindowRestoreCountdown = 7;
    Result r;
    Call(&r, "display_reset", c.args);
    EXPECT_EQ(r.Real(), 42.0);
    EXPECT_EQ(g_GRDisplay.aaLevel, c.level);
    EXPECT_EQ(g_VSyncFlag, c.vsync);
    EXPECT_EQ(g_WindowRestoreCountdown, 1);
  }
}

// One display off-screen: eight reals, the visible part (strict overlap) then the display.
TEST_F(WindowBuiltins, VisibleRectsGiveEightRealsForTheOneDisplay) {
  // The rows are built from the real bounds, so they hold wherever the driver places its display.
  // Exactly one display is required because each adds eight numbers to the array.
  SDL_Rect b;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &b), 0) << SDL_GetError();
  ASSERT_EQ(SDL_GetNumVideoDisplays(), 1);
  const double right = b.x + b.w, bottom = b.y + b.h;
  // The visible part is the given rectangle clipped to the display, as left, top, right, bottom.
  // Starting 50 left of the edge gives the edge itself, and ending exactly on the left edge
  // overlaps by nothing, which gives four zeros instead of an empty strip.
  const struct {
    const char* what;
    double x1, y1, x2, y2;
    double visible[4];
  } cases[] = {
      {"inside", b.x + 10.0, b.y + 20.0, b.x + 50.0, b.y + 60.0,
       {b.x + 10.0, b.y + 20.0, b.x + 50.0, b.y + 60.0}},
      {"over the top-left corner", b.x - 50.0, b.y - 40.0, b.x + 10.0, b.y + 5.0,
       {double(b.x), double(b.y), b.x + 10.0, b.y + 5.0}},
      {"larger than the display", b.x - 1.0, b.y - 1.0, right + 1, bottom + 1,
       {double(b.x), double(b.y), right, bottom}},
      {"touching the left edge only", b.x - 10.0, double(b.y), double(b.x), b.y + 10.0, {0, 0, 0, 0}},
      {"beyond the bottom right", right + 1, bottom + 1, right + 9, bottom + 9, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    Result r;
    Call(&r, "window_get_visible_rects", {N(c.x1), N(c.y1), N(c.x2), N(c.y2)});
    // These two checks stop the test rather than just record a failure, because the array pointer
    // and its eight items are read next.
    ASSERT_EQ(r.value.Kind(), kKindArray);
    const RefDynamicArrayOfRValue* array = r.value.pArray;
    ASSERT_EQ(array->length, 8);
    const double expected[8] = {c.visible[0], c.visible[1], c.visible[2], c.visible[3],
                                double(b.x),  double(b.y),  right,        bottom};
    for (int32_t i = 0; i < 8; ++i) {
      const RValue& item = array->items[i];
      EXPECT_EQ(item.Kind(), kKindReal) << i;
      EXPECT_EQ(item.val, expected[i]) << i;
    }
  }
}

// The cursor moved in client pixels and in screen pixels while the window has focus, and left
// alone while it hasn't; without views and without a room the per-device getter reads the
// window position, and a view getter answers 0. The off-screen driver has no pointer to move:
// this runs on an X server of its own.
TEST_F(WindowBuiltins, CursorIsMovedOnlyWithFocusAndReadInClientAndScreenPixels) {
  // SDL chooses its video driver when video starts, so the off-screen one from SetUp has to be
  // shut down completely before a window can open on the X server.
  DestroyMainWindow();
  SdlVideo_Shutdown();
  SDL_Quit();
  test::XvfbServer x(640, 480);
  ASSERT_TRUE(x.Running()) << "Xvfb could not be started";
  // The variable is needed only while the window is created and is removed right after, so that no
  // later test connects to this server.
  setenv("DISPLAY", x.Display().c_str(), 1);
  CreateMainWindow(200, 100);
  unsetenv("DISPLAY");
  ASSERT_NE(g_MainWindow, nullptr) << SDL_GetError();
  ASSERT_STREQ(SdlVideo_DriverName(), "x11");
  SetFocus(true);
  // This position is the offset between the two coordinate systems: client 30, 40 is screen 130,
  // 90, and screen 105, 56 is client 5, 6.
  Get("window_set_position", {N(100), N(50)});
  // Moves reach SDL's state through the X server's events.
  auto get = [](const char* name) {
    // Ten rounds of pumping with 5 ms pauses give the server about 50 ms to deliver the motion
    // events; reading straight after a move could still return the old place.
    for (int i = 0; i < 10; ++i) SDL_PumpEvents(), SDL_Delay(5);
    return Get(name);
  };
  Get("window_mouse_set", {N(30), N(40)});
  EXPECT_EQ(get("window_mouse_get_x"), 30.0);
  EXPECT_EQ(get("window_mouse_get_y"), 40.0);
  EXPECT_EQ(get("window_views_mouse_get_x"), 30.0);
  EXPECT_EQ(get("window_views_mouse_get_y"), 40.0);
  EXPECT_EQ(get("display_mouse_get_x"), 130.0);
  EXPECT_EQ(get("display_mouse_get_y"), 90.0);
  Get("display_mouse_set", {N(105), N(56)});
  EXPECT_EQ(get("window_mouse_get_x"), 5.0);
  EXPECT_EQ(get("window_mouse_get_y"), 6.0);
  EXPECT_EQ(get("display_mouse_get_x"), 105.0);
  EXPECT_EQ(get("display_mouse_get_y"), 56.0);
  for (double view : {0.0, 7.0, 31.0, -1.0, 99.0}) {
    EXPECT_EQ(Get("window_view_mouse_get_x", {N(view)}), 0.0) << view;
    EXPECT_EQ(Get("window_view_mouse_get_y", {N(view)}), 0.0) << view;
  }

  // Both targets differ from the current client position 5, 6: the first is 70, 80 and the second,
  // less the window's offset, 60, 70. A move that slipped through would therefore change the
  // readings.
  SetFocus(false);
  Get("window_mouse_set", {N(70), N(80)});
  Get("display_mouse_set", {N(160), N(120)});
  EXPECT_EQ(get("window_mouse_get_x"), 5.0);
  EXPECT_EQ(get("window_mouse_get_y"), 6.0);
  // The window has to close while the X server still runs. The server is a local of this test and
  // ends with it, before TearDown gets to its own shutdown calls.
  DestroyMainWindow();
  SdlVideo_Shutdown();
  SDL_Quit();
}

// Without a window every call is harmless: reads give 0 (the width read logs its failure, and
// so does the size request, which still records and arms), moves do nothing.
TEST_F(WindowBuiltins, WithoutAWindowReadsGiveZeroAndNothingMoves) {
  DestroyMainWindow();
  test::ConsoleCapture runtime{g_pRuntimeConsole};
  // These reads fail silently, which the empty console text below confirms; only the width read,
  // made separately after them, logs a line.
  for (const char* getter : {"window_get_x", "window_get_y", "window_get_height",
                             "window_mouse_get_x", "window_mouse_get_y", "display_mouse_get_x"}) {
    EXPECT_EQ(Get(getter), 0.0) << getter;
  }
  EXPECT_EQ(runtime.text, "");
  EXPECT_EQ(Get("window_get_width"), 0.0);
  EXPECT_EQ(runtime.text, "GetClientRect failed (0)\n");
  Get("window_set_position", {N(5), N(5)});
  Get("window_center");
  Get("window_mouse_set", {N(5), N(5)});
  Get("display_mouse_set", {N(5), N(5)});
  EXPECT_EQ(runtime.text, "GetClientRect failed (0)\n") << "moves read no size";
  // The request compares the new size with the current one, and that read fails and logs the
  // second line. The failure doesn't stop it: the size is recorded and the countdown armed as
  // usual.
  Get("window_set_size", {N(300), N(200)});
  EXPECT_EQ(g_WindowPendingWidth, 300);
  EXPECT_EQ(g_WindowRestoreCountdown, 10);
  EXPECT_EQ(runtime.text, "GetClientRect failed (0)\nGetClientRect failed (0)\n");
}

}  // namespace window_builtins_test
