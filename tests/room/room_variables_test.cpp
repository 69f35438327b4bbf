// The room variables' accessors in process, for what a game cannot easily reach: the values read
// without a current room, every slot variable's index rule, and the links to the game loop
// (room change request, transition kind, game-speed timer) with their bad-input cases.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <string>
#include <vector>

#include "data/game_image.h"
#include "draw/graphics_state.h"
#include "platform/timing.h"
#include "room/room.h"
#include "room/room_list.h"
#include "room/room_variables.h"
#include "support/capture_console.h"
#include "support/test_room.h"
#include "value/builtin_variables.h"
#include "value/rvalue.h"
#include "vm/errors.h"

namespace room_variables_test {

namespace {

// Stands for a variable used without an array index. It lies outside 0 to 7, so slot variables
// treat it as slot 0.
constexpr int32_t kNoIndex = INT32_MIN;

// A null set means the variable has no setter, so callers test it before writing.
struct Accessors {
  BuiltinVariableGetter get = nullptr;
  BuiltinVariableSetter set = nullptr;
};

// Registers the variables on each lookup, so a test needs no set-up order of its own, and repeated
// registration has to be harmless. Both pointers start out null in case the lookup fills in
// nothing.
Accessors Find(const char* name) {
  Room_RegisterVariables();
  Accessors a;
  BuiltinVariables_FindAccessors(name, &a.get, &a.set);
  return a;
}

RValue Real(double d) {
  RValue v;
  RValue_SetReal(&v, d);
  return v;
}

// Reads 'name' (element 'index') as a real; NaN when the getter is missing or gives no real.
double Read(const char* name, int32_t index = kNoIndex) {
  const Accessors a = Find(name);
  // NaN compares unequal to everything, itself included, so an EXPECT_EQ on a missing variable
  // fails whatever value it expects.
  if (a.get == nullptr) return std::nan("");
  RValue r;
  // Starting from undefined means a getter that reports success without storing a value still
  // reads as NaN.
  RValue_SetUndefined(&r);
  EXPECT_TRUE(a.get(nullptr, index, &r)) << name;
  const double d = r.Kind() == kKindReal ? r.val : std::nan("");
  // The number is copied out first, because the value may hold a string reference that has to be
  // released.
  RValue_Free(&r);
  return d;
}
// False means either that there is no setter or that the setter refused the value. Tests of a
// refusal therefore also check g_ErrorRaised.
bool Write(const char* name, double value, int32_t index = kNoIndex) {
  const Accessors a = Find(name);
  if (a.set == nullptr) return false;
  RValue v = Real(value);
  return a.set(nullptr, index, &v);
}

// Hooks, header flag, error flags and current room are global. Each test starts with empty hooks,
// the old behaviour and no current room, and installs just what it needs.
class RoomVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = g_RoomHooks;
    g_RoomHooks = RoomHooks{};
    g_GameFile.header.newBehaviour = false;
    Room_SetCurrent(-1, nullptr);
  }
  void TearDown() override {
    // Tests hook in lambdas that refer to their own static data, so the saved hooks come back
    // before another test can call those.
    g_RoomHooks = saved_;
    g_GameFile.header.newBehaviour = false;
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    Room_SetCurrent(-1, nullptr);
  }
  RoomHooks saved_;
};

TEST_F(RoomVariablesTest, WithoutARoomGettersGiveTheNoRoomValuesAndSettersDoNothing) {
  // The no-room value is -1 for most names, but instance_id gives -4, and the background sizes,
  // view_camera and the transition variables give 0.
  const struct {
    const char* name;
    double expected;
  } rows[] = {
      {"room_width", -1},          {"room_height", -1},          {"room_persistent", -1},
      {"room_speed", -1},          {"instance_count", -1},       {"instance_id", -4},
      {"background_color", -1},    {"background_colour", -1},    {"background_showcolor", -1},
      {"background_showcolour", -1}, {"background_visible", -1}, {"background_foreground", -1},
      {"background_index", -1},    {"background_x", -1},         {"background_y", -1},
      {"background_htiled", -1},   {"background_vtiled", -1},    {"background_xscale", -1},
      {"background_yscale", -1},   {"background_hspeed", -1},    {"background_vspeed", -1},
      {"background_blend", -1},    {"background_alpha", -1},     {"background_width", 0},
      {"background_height", 0},    {"view_enabled", -1},         {"view_visible", -1},
      {"view_xview", -1},          {"view_yview", -1},           {"view_wview", -1},
      {"view_hview", -1},          {"view_xport", -1},           {"view_yport", -1},
      {"view_wport", -1},          {"view_hport", -1},           {"view_angle", -1},
      {"view_hborder", -1},        {"view_vborder", -1},         {"view_hspeed", -1},
      {"view_vspeed", -1},         {"view_object", -1},          {"view_surface_id", -1},
      {"view_camera", 0},          {"transition_kind", 0},       {"transition_steps", 0},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Read(row.name), row.expected);
    // Without a room an index makes no difference, so slot 3 reads the same as no index.
    EXPECT_EQ(Read(row.name, 3), row.expected);
    const Accessors a = Find(row.name);
    if (a.set != nullptr) {
      // The setter reports success although it has nothing to change; the second read shows that
      // the value was indeed dropped.
      EXPECT_TRUE(Write(row.name, 5, 3));
      EXPECT_EQ(Read(row.name, 3), row.expected);
    }
  }
  // The caption reads as the empty string.
  RValue r;
  RValue_SetUndefined(&r);
  ASSERT_TRUE(Find("room_caption").get(nullptr, kNoIndex, &r));
  ASSERT_EQ(r.Kind(), kKindString);
  // The empty caption is a real string record of size 0, not a null one, so code may read its text
  // without a check.
  ASSERT_NE(r.pRefString, nullptr);
  EXPECT_EQ(r.pRefString->size, 0);
  EXPECT_STREQ(r.pRefString->text, "");
  RValue_Free(&r);
}

// Every slot and view variable: index 0..7 is that slot, anything else slot 0.
TEST_F(RoomVariablesTest, SlotIndicesOutsideZeroToSevenAddressSlotZero) {
  test::TestRoom room;
  const char* const names[] = {
      "background_visible", "background_foreground", "background_index", "background_x",
      "background_y",       "background_htiled",     "background_vtiled", "background_xscale",
      "background_yscale",  "background_hspeed",     "background_vspeed", "background_blend",
      "background_alpha",   "view_visible",          "view_xview",        "view_yview",
      "view_wview",         "view_hview",            "view_xport",        "view_yport",
      "view_wport",         "view_hport",            "view_angle",        "view_hborder",
      "view_vborder",       "view_hspeed",           "view_vspeed",       "view_object",
      "view_surface_id",    "view_camera",
  };
  for (const char* name : names) {
    SCOPED_TRACE(name);
    // Clears all eight slots first, so that a 1 found later can only come from the writes below.
    for (int32_t i = 0; i < kRoomSlotCount; ++i) ASSERT_TRUE(Write(name, 0, i));
    // Marks the last valid slot. If a large index were clamped to 7 instead of going to 0, the
    // reads below would find this 1.
    ASSERT_TRUE(Write(name, 1, 7));
    // For each bad index a 1 written through it must appear in slot 0, and a 0 written to slot 0
    // must be read back through it. 8 and -1 are the nearest values outside the range.
    for (int32_t index : {8, 9, -1, kNoIndex, INT32_MAX}) {
      EXPECT_TRUE(Write(name, 1, index));
      EXPECT_EQ(Read(name, 0), 1) << index;
      EXPECT_EQ(Read(name, index), 1) << index;
      ASSERT_TRUE(Write(name, 0, 0));
      EXPECT_EQ(Read(name, index), 0) << index;
    }
    EXPECT_EQ(Read(name, 7), 1);
    // Slots 1 to 6 must still be 0, which rules out a bad index being wrapped into the range, such
    // as 9 turning into 1.
    for (int32_t i = 1; i < 7; ++i) EXPECT_EQ(Read(name, i), 0) << i;
  }
}

// The accessors the view built-in functions share take the view index directly.
TEST_F(RoomVariablesTest, SharedViewAccessorsReadAndWriteTheIndexedView) {
  test::TestRoom room;
  // Pairs each accessor with the CView field it stands for, so the loop can check the field
  // directly and a getter and setter that share the same wrong field cannot hide it.
  const struct {
    const char* what;
    bool (*get)(CInstance*, int32_t, RValue*);
    bool (*set)(CInstance*, int32_t, RValue*);
    int32_t CView::*field;
  } rows[] = {
      {"camera", Room_GetViewCamera, Room_SetViewCamera, &CView::cameraId},
      {"xport", Room_GetViewXPort, Room_SetViewXPort, &CView::portX},
      {"yport", Room_GetViewYPort, Room_SetViewYPort, &CView::portY},
      {"wport", Room_GetViewWPort, Room_SetViewWPort, &CView::portWidth},
      {"hport", Room_GetViewHPort, Room_SetViewHPort, &CView::portHeight},
      {"surface", Room_GetViewSurfaceId, Room_SetViewSurfaceId, &CView::surfaceId},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    RValue v = Real(6.5);
    EXPECT_TRUE(row.set(nullptr, 5, &v));
    // 6.5 is stored as 6, since these fields are integers.
    EXPECT_EQ(room.room.views[5].*row.field, 6);
    // Changes the field behind the setter's back, so the getter has to fetch the present value and
    // not one remembered from the write.
    room.room.views[5].*row.field = 41;
    RValue r;
    RValue_SetUndefined(&r);
    EXPECT_TRUE(row.get(nullptr, 5, &r));
    EXPECT_EQ(r.val, 41);
  }
  RValue v = Real(0.6);
  EXPECT_TRUE(Room_SetViewVisible(nullptr, 2, &v));
  // 0.6 counts as true, although cutting it to an integer would give 0.
  EXPECT_TRUE(room.room.views[2].visible);
}

// Moving, sizing or turning what a view shows marks the cull rectangle's world bounds stale;
// the view's other fields leave them alone.
TEST_F(RoomVariablesTest, ViewAreaWritesMarkTheWorldBoundsStale) {
  test::TestRoom room;
  const struct {
    const char* name;
    bool stale;
  } rows[] = {{"view_xview", true},     {"view_yview", true},   {"view_wview", true},
              {"view_hview", true},     {"view_angle", true},   {"view_hborder", false},
              {"view_hspeed", false},   {"view_visible", false}};
  for (const auto& row : rows) {
    // Recomputing the cull rectangle clears the stale mark, so each row sees just the effect of
    // its own write.
    Graphics_UpdateCullRect();
    ASSERT_FALSE(g_GraphicsState.worldBoundsStale);
    EXPECT_TRUE(Write(row.name, 3, 1)) << row.name;
    EXPECT_EQ(g_GraphicsState.worldBoundsStale, row.stale) << row.name;
  }
}

TEST_F(RoomVariablesTest, WritingRoomRequestsTheRoundedIndex) {
  // Static because the hook's lambda captures nothing and so cannot reach a local. It keeps its
  // contents between runs, hence the clear.
  static std::vector<int32_t> requested;
  requested.clear();
  g_RoomHooks.roomGoto = [](int32_t room) { requested.push_back(room); };
  for (double value : {2.5, 3.5, -0.4, 1e20, -1e20, std::nan("")}) EXPECT_TRUE(Write("room", value));
  // Halves round to the even neighbour: 2.5 gives 2 and 3.5 gives 4. Values too large for an
  // index, and NaN, are still passed on, but as -1.
  EXPECT_EQ(requested, (std::vector<int32_t>{2, 4, 0, -1, -1, -1}));
}

TEST_F(RoomVariablesTest, TransitionKindIsReportedAndSetToZero) {
  static int32_t kind = 7;
  g_RoomHooks.transitionKind = [] { return kind; };
  g_RoomHooks.setTransitionKind = [](int32_t k) { kind = k; };
  EXPECT_EQ(Read("transition_kind"), 7);
  test::ConsoleCapture console(g_pRuntimeConsole);
  EXPECT_TRUE(Write("transition_kind", 3));
  // The 3 is discarded: the hook receives 0, and a message on the runtime console says so.
  EXPECT_EQ(kind, 0);
  EXPECT_EQ(Read("transition_kind"), 0);
  EXPECT_EQ(console.text,
            "BUG: Room transitions don't function well - setting to 0 - look at Variable_BuiltIn "
            "SV_TransitionKind() .\n");
}

// With the new behaviour the speed is the game-speed timer's, with or without a room.
TEST_F(RoomVariablesTest, RoomSpeedOnTheGameSpeedTimer) {
  static CFrameTimer timer;
  // The timer is static so that the hook can return its address, and is therefore reset by hand
  // before use.
  timer = CFrameTimer{};
  FrameTimer_SetFPS(&timer, 60);
  g_RoomHooks.gameSpeedTimer = [] { return &timer; };
  g_GameFile.header.newBehaviour = true;
  // With errors suppressed a refused write returns false and sets g_ErrorRaised, which lets the
  // test go on and check both.
  g_SuppressErrors = true;
  EXPECT_EQ(Read("room_speed"), 60);
  EXPECT_TRUE(Write("room_speed", 12.5));
  // The timer keeps the fraction, unlike the room's own speed, which is an integer.
  EXPECT_EQ(timer.fps, 12.5);
  {
    test::TestRoom room;
    room.room.speed = 30;
    EXPECT_EQ(Read("room_speed"), 12.5);
    EXPECT_TRUE(Write("room_speed", 90));
    EXPECT_EQ(timer.fps, 90);
    // The room's stored speed stays at 30: under the new behaviour writes go to the timer alone,
    // even with a current room.
    EXPECT_EQ(room.room.speed, 30);
  }
  // Refused: rounds to 0 or less, or is not a number.
  for (double bad : {0.0, 0.5, -2.0, std::nan("")}) {
    // Cleared per value, so a flag left by the previous refusal cannot pass for this one.
    g_ErrorRaised = false;
    EXPECT_FALSE(Write("room_speed", bad)) << bad;
    EXPECT_TRUE(g_ErrorRaised) << bad;
    EXPECT_EQ(timer.fps, 90) << bad;
  }
  // The frame loop paces whole frames per second in 32 bits: larger speeds are capped there.
  EXPECT_TRUE(Write("room_speed", std::numeric_limits<double>::infinity()));
  // Infinity is accepted and capped at INT32_MAX, whereas NaN was refused above.
  EXPECT_EQ(timer.fps, 2147483647.0);
}

// Otherwise the room's own speed, written truncated; out-of-range values saturate.
TEST_F(RoomVariablesTest, RoomSpeedOfTheRoomWithoutTheNewBehaviour) {
  static CFrameTimer timer;
  timer = CFrameTimer{};
  g_RoomHooks.gameSpeedTimer = [] { return &timer; };
  g_SuppressErrors = true;
  EXPECT_TRUE(Write("room_speed", 40));  // no room: nothing to change
  // The timer is hooked up here too, so its 0 shows that the old behaviour ignores it rather than
  // lacking one to change.
  EXPECT_EQ(timer.fps, 0);
  test::TestRoom room;
  room.room.speed = 30;
  EXPECT_EQ(Read("room_speed"), 30);
  EXPECT_TRUE(Write("room_speed", 45.7));
  // 45.7 is cut to 45; rounding would have given 46.
  EXPECT_EQ(room.room.speed, 45);
  EXPECT_TRUE(Write("room_speed", 1e30));
  EXPECT_EQ(room.room.speed, INT32_MAX);
  EXPECT_FALSE(Write("room_speed", 0.5));
  EXPECT_TRUE(g_ErrorRaised);
  // A refused write leaves the earlier value in place. 0.5 is turned down like 0, since no whole
  // frame per second remains.
  EXPECT_EQ(room.room.speed, INT32_MAX);
  EXPECT_EQ(timer.fps, 0);
}

// Colours keep a negative value's bit pattern; integer fields saturate and take NaN as 0.
TEST_F(RoomVariablesTest, OutOfRangeWritesSaturate) {
  test::TestRoom room;
  EXPECT_TRUE(Write("background_color", -1));
  // -1 keeps its 32-bit pattern and becomes 0xFFFFFFFF instead of being clamped to 0.
  EXPECT_EQ(room.room.colour, 0xFFFFFFFFu);
  EXPECT_TRUE(Write("background_blend", 1e12, 1));
  // 1e12 is above the 32-bit unsigned limit of 4294967295, so a colour stops there, while the
  // signed width below stops at INT32_MAX.
  EXPECT_EQ(room.room.backgrounds[1].blend, 0xFFFFFFFFu);
  EXPECT_TRUE(Write("room_width", 1e12));
  EXPECT_EQ(room.room.width, INT32_MAX);
  EXPECT_TRUE(Write("room_height", -1e12));
  EXPECT_EQ(room.room.height, INT32_MIN);
  EXPECT_TRUE(Write("view_xport", std::nan(""), 2));
  EXPECT_EQ(room.room.views[2].portX, 0);
}

// A string value with no record is still a string: the caption becomes empty, not null.
TEST_F(RoomVariablesTest, CaptionFromStringsAndOtherValues) {
  test::TestRoom room;
  const Accessors caption = Find("room_caption");
  RValue text;
  text.pRefString = RefString_Create("Level 1", 7);
  text.flags = 0;
  text.kind = kKindString;
  EXPECT_TRUE(caption.set(nullptr, kNoIndex, &text));
  // Released before the caption is checked, which proves that the room does not depend on the
  // caller's reference.
  RValue_Free(&text);
  ASSERT_NE(room.room.caption, nullptr);
  EXPECT_STREQ(room.room.caption.get(), "Level 1");
  RValue none;
  none.pRefString = nullptr;
  none.flags = 0;
  none.kind = kKindString;
  EXPECT_TRUE(caption.set(nullptr, kNoIndex, &none));
  ASSERT_NE(room.room.caption, nullptr);
  EXPECT_STREQ(room.room.caption.get(), "");
  RValue number = Real(5);
  EXPECT_TRUE(caption.set(nullptr, kNoIndex, &number));
  // A value that is not a string removes the caption altogether, so the pointer turns null; the
  // number is not converted to text.
  EXPECT_EQ(room.room.caption, nullptr);
}

}  // namespace

}  // namespace room_variables_test
