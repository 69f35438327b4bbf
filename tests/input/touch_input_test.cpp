// Virtual keys and the gesture recogniser over recorded pointer input: each test writes the
// step's device state (held flag and position of devices 0 to 9, the pointer records) and runs
// the step with an explicit clock, then reads the key flags or the queued gesture events.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "host/io_state.h"
#include "host/process_state.h"
#include "input/gesture.h"
#include "input/virtual_key.h"
#include "support/values.h"
#include "support/vm_world.h"
#include "vm/builtins.h"

namespace touch_input_test {

namespace {

// Microseconds in a millisecond. Gesture_Process takes its clock in microseconds, so a default
// Step of 16 moves the time on by 16000.
constexpr int64_t kMs = 1000;

// ---- Virtual keys ----

class VirtualKeyTest : public ::testing::Test {
 protected:
  // The key table, the device state and the pointer block are globals, so each test starts by
  // resetting them; a pressed record left in the block would otherwise act in the next test's
  // first step.
  void SetUp() override {
    IO_ResetState();
    IO_InitVirtualKeys();
    std::memset(g_CurrentInputBlock, 0, sizeof g_CurrentInputBlock);
  }
  // One step with pointer record 'record' pressed at (x, y), or released when x is negative.
  static void Step(int32_t x, int32_t y, int32_t record = 0) {
    // Clearing the flags first means that whatever a test reads afterwards was set by
    // IO_ProcessVirtualKeys in this step. The hits remembered in g_VirtualKeys are left alone,
    // because press, down and release are told apart by comparing one step with the one before.
    g_InputState.keyDown = {};
    g_InputState.keyPressed = {};
    g_InputState.keyReleased = {};
    g_InputState.mouseDown = {};
    g_InputState.mousePressed = {};
    g_InputState.mouseReleased = {};
    std::memset(g_CurrentInputBlock, 0, sizeof g_CurrentInputBlock);
    if (x >= 0) {
      // The cast is required: the constant is above the int32_t maximum, and brace initialisation
      // rejects a narrowing conversion.
      PointerEvent e{static_cast<int32_t>(0x80000003u), x, y, 0, 0};
      // The block is treated as raw bytes holding consecutive PointerEvent records, so record 5
      // starts at byte 5 * sizeof e. The other records stay zero, which counts as released.
      std::memcpy(g_CurrentInputBlock + record * sizeof e, &e, sizeof e);
    }
    IO_ProcessVirtualKeys();
  }
  // Three digits in the order down, pressed, released: "010" is a key pressed in this step, "100"
  // one held since an earlier step.
  static std::string Flags(int32_t key) {
    return std::to_string(IO_KeyDown(key)) + std::to_string(IO_KeyPressed(key)) +
           std::to_string(IO_KeyReleased(key));
  }
};

TEST_F(VirtualKeyTest, AddTakesFreeSlotsInOrderUntilTheTableIsFull) {
  for (int32_t n = 1; n <= kVirtualKeyCount; ++n) ASSERT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), n);
  EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), -1) << "the 129th add";
  // The table is full here, so handle 7 is the sole free slot and the next add has to return it.
  // Handles count from 1, so this is slot 6.
  IO_DeleteVirtualKey(7);
  EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 66), 7) << "a freed slot is taken again";
  IO_ClearVirtualKeys();
  EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), 1) << "a room end frees every slot";
}

TEST_F(VirtualKeyTest, KeyCodesOutsideTheKeyTablesAreRefused) {
  for (int32_t code : {-1, 256, 100000}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(IO_AddVirtualKey(0, 0, 10, 10, code), -1);
  }
  // 255 is the highest code accepted. Getting handle 1 also shows that the refused adds took no
  // slot.
  EXPECT_EQ(IO_AddVirtualKey(0, 0, 10, 10, 255), 1);
}

TEST_F(VirtualKeyTest, BadHandlesReportAndChangeNothing) {
  test::StartVMWorld();
  ASSERT_EQ(IO_AddVirtualKey(0, 0, 10, 10, 65), 1);
  // Valid handles run from 1 to 128, so these lie below and just above the range.
  for (int32_t handle : {0, -3, 129}) {
    SCOPED_TRACE(handle);
    EXPECT_EQ(test::ErrorOf([&] { IO_ShowVirtualKey(handle); }), "Illegal virtual key handle");
    EXPECT_EQ(test::ErrorOf([&] { IO_DeleteVirtualKey(handle); }), "Illegal virtual key handle");
    EXPECT_EQ(test::ErrorOf([&] { IO_HideVirtualKey(handle); }), "Illegal virtual key handle");
  }
  // Handle 1 is slot 0. The in-use bit rules out a delete and the missing visible bit rules out a
  // show by one of the bad handles.
  EXPECT_EQ(g_VirtualKeys.keys[0].keyFlags, kVirtualKeyInUse);
  EXPECT_EQ(test::ErrorOf([&] { IO_ShowVirtualKey(1); }), "");
  EXPECT_EQ(g_VirtualKeys.keys[0].keyFlags, kVirtualKeyInUse | kVirtualKeyVisible);
  test::StopVMWorld();
}

// Pressed in the first step, down from the second, released after the pointer lifts; a hidden
// key acts, any pointer record acts, a press outside the rectangle (right and bottom exclusive)
// does not.
TEST_F(VirtualKeyTest, APressActsAsTheKeyStepByStep) {
  ASSERT_EQ(IO_AddVirtualKey(10, 20, 30, 40, 65), 1);  // hidden
  struct Frame {
    int32_t x, y, record;
    const char* flags;  // down pressed released of key 65
  };
  // The frames form one sequence and can't be reordered, since each expected value depends on the
  // step before. The rectangle covers x 10 to 39 and y 20 to 59: (39, 59) is its last inside
  // point, while (40, 25) and (15, 60) are one pixel out. The last frame is a new press through
  // record 5, at the inclusive top left corner.
  const Frame frames[] = {
      {15, 25, 0, "010"}, {15, 25, 0, "100"}, {39, 59, 0, "100"}, {-1, 0, 0, "001"},
      {-1, 0, 0, "000"},  {40, 25, 0, "000"}, {15, 60, 0, "000"}, {10, 20, 5, "010"},
  };
  int32_t n = 0;
  for (const Frame& f : frames) {
    SCOPED_TRACE(n++);
    Step(f.x, f.y, f.record);
    EXPECT_EQ(Flags(65), f.flags);
  }
  int32_t record;
  // Step clears the block before processing and not after it, so what is read here is what
  // IO_ProcessVirtualKeys left in record 5.
  std::memcpy(&record, g_CurrentInputBlock + 5 * sizeof(PointerEvent), sizeof record);
  EXPECT_EQ(record, 0) << "a tested record is marked released";
}

TEST_F(VirtualKeyTest, OnlyTheFirstThirtyTwoSlotsAct) {
  // These fillers sit at x 1000, out of reach of the press at (5, 5), so they occupy slots 0 to 39
  // without producing hits of their own.
  for (int32_t n = 0; n < 40; ++n) ASSERT_EQ(IO_AddVirtualKey(1000, 0, 1, 1, 1), n + 1);
  ASSERT_EQ(IO_AddVirtualKey(0, 0, 50, 50, 66), 41);  // slot 40
  IO_ShowVirtualKey(41);
  EXPECT_EQ(IO_VisibleVirtualKeyCount(), 1) << "drawn";
  // Two steps with the pointer held would take an acting key to "100", so "000" after the second
  // shows that the key was not held down either.
  Step(5, 5);
  Step(5, 5);
  EXPECT_EQ(Flags(66), "000") << "never acts";
  EXPECT_EQ(g_VirtualKeys.previousHits, 0u);
}

TEST_F(VirtualKeyTest, KeyCodeZeroActsAsItsMouseButton) {
  // The record is filled by hand and loaded through a restore because IO_AddVirtualKey has no
  // parameter for the mouse button.
  VirtualKey key;
  key.keyFlags = kVirtualKeyInUse;
  key.right = key.bottom = 10;
  key.keyCode = 0;
  key.button = 2;
  ASSERT_TRUE(IO_RestoreVirtualKeys(&key, 1));
  Step(1, 1);
  EXPECT_EQ(IO_MouseButtonPressed(2, 0), 1);
  Step(1, 1);
  EXPECT_EQ(IO_MouseButtonDown(2, 0), 1);
  Step(-1, 0);
  EXPECT_EQ(IO_MouseButtonReleased(2, 0), 1);
}

TEST_F(VirtualKeyTest, RestoreRefusesCountsAndRecordsTheTableCannotHold) {
  // One element more than the table holds, so the oversized count below still describes real
  // memory and the refusal is about the count alone.
  std::vector<VirtualKey> keys(kVirtualKeyCount + 1);
  EXPECT_FALSE(IO_RestoreVirtualKeys(keys.data(), kVirtualKeyCount + 1));
  EXPECT_FALSE(IO_RestoreVirtualKeys(keys.data(), -1));
  keys[3].keyCode = 300;
  EXPECT_FALSE(IO_RestoreVirtualKeys(keys.data(), 5));
  // Back to a valid key code, so the button is the sole reason for the next refusal.
  keys[3].keyCode = 0;
  keys[3].button = 9;
  EXPECT_FALSE(IO_RestoreVirtualKeys(keys.data(), 5));
  ASSERT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), 1);
  ASSERT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), 2);
  IO_ShowVirtualKey(2);
  EXPECT_EQ(IO_VisibleVirtualKeyCount(), 1) << "unchanged by a refused restore";
  keys[3].button = 0;
  keys[0].keyFlags = kVirtualKeyInUse | kVirtualKeyVisible;
  keys[0].keyCode = 70;
  EXPECT_TRUE(IO_RestoreVirtualKeys(keys.data(), 1));
  EXPECT_EQ(IO_VisibleVirtualKeyCount(), 1);
  EXPECT_EQ(g_VirtualKeys.keys[0].keyCode, 70);
  // Handle 2 was in use before the restore of a single record, so this slot shows that a restore
  // replaces the whole table instead of merging into it.
  EXPECT_EQ(g_VirtualKeys.keys[1].keyFlags, 0) << "slots past the saved ones are freed";
  // A freed slot keeps its own index.
  EXPECT_EQ(g_VirtualKeys.keys[1].slot, 1);
  EXPECT_EQ(IO_VirtualKeySaveCount(), 1);
  EXPECT_EQ(IO_AddVirtualKey(0, 0, 1, 1, 65), 2);
  IO_DeleteVirtualKey(1);
  // Slot 0 is now free but slot 1 is in use. The count spans the gap, so saved records keep their
  // positions and handles stay the same after a restore.
  EXPECT_EQ(IO_VirtualKeySaveCount(), 2) << "up to the last slot in use";
}

// ---- Gestures ----

// One recorded finger path per device: each step sets the held flag and the position of the
// devices, then runs the recogniser at the step's time.
class GestureTest : public ::testing::Test {
 protected:
  // Also called in the middle of a test to start a new case. It drops the recognisers and restores
  // the default thresholds but leaves t_ alone, so the clock keeps moving forward.
  void SetUp() override {
    IO_ResetState();
    Gesture_Free();
    g_GestureHooks = GestureHooks{};
    g_GestureThresholds = GestureThresholds{};
  }
  void TearDown() override {
    Gesture_Free();
    g_GestureThresholds = GestureThresholds{};
  }
  // A release leaves the device's last position in place, so x and y matter only while held. Tests
  // rely on this when they read the position of a tap or flick after the finger has lifted.
  static void Finger(int32_t device, bool held, int32_t x = 0, int32_t y = 0) {
    g_InputState.mouseDown[device][0] = held ? 1 : 0;
    if (held) {
      g_InputState.deviceX[device] = x;
      g_InputState.deviceY[device] = y;
    }
  }
  // Runs one step at t_ + dtMs and returns the kinds of the events queued, as "kind,kind,".
  std::string Step(int64_t dtMs = 16) {
    // The queue holds the events of the latest step, so a test must read an event's values before
    // it calls Step again.
    t_ += dtMs * kMs;
    Gesture_Process(t_);
    std::string kinds;
    for (const GestureEvent& e : Gesture_Events()) {
      if (e.kind >= minKind_) kinds += std::to_string(e.kind) + ",";
    }
    return kinds;
  }
  static double Value(const GestureEvent& e, const char* key) {
    for (int32_t k = 0; k < e.keyCount; ++k) {
      if (std::strcmp(e.keys[k], key) == 0) return e.values[k];
    }
    ADD_FAILURE() << "no key " << key;
    // ADD_FAILURE does not stop the test; the return value is one that no test expects, so the
    // comparison fails as well.
    return -999;
  }
  static const GestureEvent& Event(size_t n) { return Gesture_Events().at(n); }
  int64_t t_ = 1000000;
  int32_t minKind_ = 0;  // Step lists events of this kind and above
};

TEST_F(GestureTest, AQuickPressAndReleaseIsOneTap) {
  Finger(0, true, 100, 100);
  EXPECT_EQ(Step(), "");
  EXPECT_EQ(Step(), "");
  Finger(0, false);
  EXPECT_EQ(Step(), "0,") << "the tap arrives in the step of the release";
  EXPECT_EQ(Value(Event(0), "tapcount"), 1);
  EXPECT_EQ(Value(Event(0), "rawposX"), 100);
  EXPECT_EQ(Value(Event(0), "touch"), 0);
  // 200 ms is past the 0.1 s double tap time, after which the finished recogniser is removed.
  EXPECT_EQ(Step(200), "") << "no double tap follows one tap";
  EXPECT_EQ(Gesture_RecogniserCount(), 0);
}

TEST_F(GestureTest, ASecondTapCloseAndSoonCountsTwoThenDoubleTaps) {
  Finger(3, true, 100, 100);
  Step();
  Finger(3, false);
  ASSERT_EQ(Step(), "0,");
  Finger(3, true, 104, 102);  // within 0.1 inch (9.6 px) and 0.1 s
  EXPECT_EQ(Step(50), "");
  Finger(3, false);
  ASSERT_EQ(Step(), "0,1,") << "Tap with count 2, then Double Tap, in the same step";
  EXPECT_EQ(Value(Event(0), "tapcount"), 2);
  EXPECT_EQ(Value(Event(1), "touch"), 3);
}

// A second press that comes too late or lands too far away starts a gesture of its own.
TEST_F(GestureTest, ASecondPressTooLateOrTooFarIsANewTap) {
  struct Case {
    const char* name;
    int64_t waitMs;
    int32_t x;
  };
  // The late press comes 120 + 16 = 136 ms after the release, over the 100 ms limit. The far one
  // comes after 46 ms, in time, but 20 px away, over the 9.6 px limit. Each case thus breaks one
  // condition.
  const Case cases[] = {{"too late", 120, 100}, {"too far", 30, 120}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    Finger(0, true, 100, 100);
    Step();
    Finger(0, false);
    ASSERT_EQ(Step(), "0,");
    Step(c.waitMs);
    Finger(0, true, c.x, 100);
    Step();
    Finger(0, false);
    const std::string kinds = Step();
    ASSERT_EQ(kinds, "0,");
    EXPECT_EQ(Value(Event(0), "tapcount"), 1);
  }
}

TEST_F(GestureTest, WithCountingOffTheTapWaitsOutTheDoubleTapTime) {
  g_GestureThresholds.tapCount = false;
  Finger(0, true, 50, 50);
  Step();
  Finger(0, false);
  EXPECT_EQ(Step(), "") << "held back";
  EXPECT_EQ(Step(50), "");
  // The release is 50 + 60 = 110 ms back at this step; at 50 ms a second press could still have
  // come.
  EXPECT_EQ(Step(60), "0,") << "after 0.1 s without a second press";
  EXPECT_EQ(Value(Event(0), "tapcount"), 1);
  // A second press in time gives the double tap alone.
  Finger(0, true, 200, 50);
  Step();
  Finger(0, false);
  EXPECT_EQ(Step(), "");
  Finger(0, true, 202, 50);
  EXPECT_EQ(Step(30), "");
  Finger(0, false);
  // With counting on, the same input would also queue a Tap with count 2 before the Double Tap.
  EXPECT_EQ(Step(), "1,");
}

TEST_F(GestureTest, HoldingStillStartsADragWithZeroDiffs) {
  Finger(0, true, 80, 60);
  Step();
  // The finger has been down for 100 ms here and for 200 ms one step later; the drag time lies
  // between the two.
  EXPECT_EQ(Step(100), "");
  EXPECT_EQ(Step(100), "2,") << "past the drag time";
  for (const char* key : {"diffX", "diffY", "rawdiffX", "rawdiffY", "guidiffX", "guidiffY"}) {
    EXPECT_EQ(Value(Event(0), key), 0) << key;
  }
  EXPECT_EQ(Value(Event(0), "rawstartposX"), 80);
  EXPECT_EQ(Step(), "") << "no Dragging while still";
  Finger(0, true, 90, 60);
  ASSERT_EQ(Step(), "3,");
  EXPECT_EQ(Value(Event(0), "rawdiffX"), 10);
  Finger(0, false);
  // The last 10 px spread over 500 ms make about 20 px, or 0.2 inch, a second.
  ASSERT_EQ(Step(500), "4,") << "a slow release is no flick";
  EXPECT_EQ(Value(Event(0), "isflick"), 0);
}

TEST_F(GestureTest, AFastReleaseEndsTheDragWithAFlick) {
  Finger(0, true, 10, 10);
  Step();
  Finger(0, true, 40, 10);  // 30 px in one step: above 0.1 inch, a drag in the same step
  EXPECT_EQ(Step(), "2,");
  Finger(0, true, 100, 10);
  EXPECT_EQ(Step(), "3,");
  Finger(0, false);
  // Drag End comes before Flick in the queue, and its isflick value already announces the flick.
  ASSERT_EQ(Step(), "4,5,");  // 60 px in 16 ms: about 39 inches a second
  EXPECT_EQ(Value(Event(0), "isflick"), 1);
  EXPECT_EQ(Value(Event(1), "rawposX"), 100);
}

TEST_F(GestureTest, EventMapsHoldTheirKeysInOrder) {
  const std::vector<std::string> single = {
      "gesture", "touch", "posX", "posY", "rawposX", "rawposY", "guiposX",
      "guiposY", "diffX", "diffY", "rawdiffX", "rawdiffY", "guidiffX", "guidiffY",
      "rawstartposX", "rawstartposY", "guistartposX", "guistartposY", "viewstartposX",
      "viewstartposY"};
  Finger(0, true, 10, 10);
  Step();
  Finger(0, false);
  ASSERT_EQ(Step(), "0,");
  std::vector<std::string> keys(Event(0).keys, Event(0).keys + Event(0).keyCount);
  std::vector<std::string> expected = single;
  expected.push_back("tapcount");
  EXPECT_EQ(keys, expected);

  const std::vector<std::string> pinch = {
      "gesture", "touch1", "touch2", "posX1", "posY1", "rawposX1", "rawposY1", "guiposX1",
      "guiposY1", "posX2", "posY2", "rawposX2", "rawposY2", "guiposX2", "guiposY2",
      "midpointX", "midpointY", "rawmidpointX", "rawmidpointY", "guimidpointX", "guimidpointY",
      "relativescale", "absolutescale"};
  // Lets the double tap time of the first tap run out, so its recogniser plays no part in the
  // pinch.
  Step(200);
  Finger(1, true, 100, 100);
  Finger(2, true, 200, 100);
  Step();
  Finger(1, true, 80, 100);
  Finger(2, true, 220, 100);
  Step();
  // Both fingers' drags started in the step before, when they moved 20 px, and they stand still
  // now. Pinch Start is therefore the only event and Event(0) is the right one to read.
  ASSERT_EQ(Step(), "6,");
  keys.assign(Event(0).keys, Event(0).keys + Event(0).keyCount);
  EXPECT_EQ(keys, pinch);
  EXPECT_EQ(pinch.size(), 23u);
}

// The fingers' own drags run alongside; only the pinch's events are listed here.
TEST_F(GestureTest, PinchOutAndInThenEndWithScaleOne) {
  // Leaves out kinds 0 to 5, the taps, drags and flicks of the single fingers. They are still in
  // the queue, which is why the values below are read from back() and not from Event(0).
  minKind_ = kGesturePinchStart;
  Finger(0, true, 100, 100);
  Finger(1, true, 200, 100);
  Step();
  Finger(0, true, 80, 100);  // 20 px apart from the other: above 0.1 inch
  Finger(1, true, 220, 100);
  EXPECT_EQ(Step(), "");
  ASSERT_EQ(Step(), "6,") << "Pinch Start in the next step";
  EXPECT_EQ(Value(Gesture_Events().back(), "relativescale"), 1);
  EXPECT_EQ(Value(Gesture_Events().back(), "rawmidpointX"), 150);
  Finger(0, true, 60, 100);
  Finger(1, true, 240, 100);
  // The distance grew from 140 to 180 px, which is kind 8, pinch out.
  ASSERT_EQ(Step(), "8,");
  EXPECT_GT(Value(Gesture_Events().back(), "relativescale"), 1);
  // One moving finger is enough: the distance falls from 180 to 150 px, giving kind 7, pinch in.
  Finger(0, true, 90, 100);
  ASSERT_EQ(Step(), "7,");
  EXPECT_LT(Value(Gesture_Events().back(), "relativescale"), 1);
  EXPECT_EQ(Step(), "") << "no movement, no event";
  Finger(1, false);
  ASSERT_EQ(Step(), "9,");
  const GestureEvent& end = Gesture_Events().back();
  EXPECT_EQ(Value(end, "relativescale"), 1);
  EXPECT_EQ(Value(end, "absolutescale"), 1);
  EXPECT_EQ(Value(end, "touch2"), 1);
}

TEST_F(GestureTest, TurningFingersRotateAndTheAnglesAddUp) {
  // Two fingers down a long time, then the line between them turns about a centre.
  Finger(0, true, 100, 100);
  Finger(1, true, 200, 100);
  // 12 steps of 16 ms keep both fingers down for over 0.16 s, the default rotate time, before the
  // turn begins.
  for (int i = 0; i < 12; ++i) Step();
  std::vector<std::string> seen;
  double sum = 0;
  for (int i = 1; i <= 12; ++i) {
    const double a = 0.04 * i;  // radians
    // The fingers stay opposite each other, 50 px from the centre (150, 100), so their distance
    // hardly changes while the line turns by about 2.3 degrees a step. Truncating to whole pixels
    // makes the single turns uneven, so the test sums the reported angles instead of expecting a
    // fixed one.
    Finger(0, true, static_cast<int32_t>(150 - 50 * std::cos(a)),
           static_cast<int32_t>(100 - 50 * std::sin(a)));
    Finger(1, true, static_cast<int32_t>(150 + 50 * std::cos(a)),
           static_cast<int32_t>(100 + 50 * std::sin(a)));
    Step();
    for (const GestureEvent& e : Gesture_Events()) {
      if (e.kind == kGestureRotateStart) {
        EXPECT_EQ(Value(e, "relativeangle"), 0);
        // The absolute angle counts from Rotate Start, so the running sum has to start there too.
        sum = 0;
      }
      if (e.kind == kGestureRotating) {
        sum += Value(e, "relativeangle");
        EXPECT_NEAR(Value(e, "absoluteangle"), sum, 1e-3);
      }
      if (e.kind >= kGestureRotateStart) seen.push_back(std::to_string(e.kind));
    }
  }
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), "10");
  EXPECT_EQ(seen.back(), "11");
  Finger(0, false);
  Step();
  // Without this flag the loop below would pass even if no Rotate End were queued.
  bool ended = false;
  for (const GestureEvent& e : Gesture_Events()) {
    if (e.kind != kGestureRotateEnd) continue;
    ended = true;
    EXPECT_EQ(Value(e, "relativeangle"), 0);
    // Unlike the end of a pinch, which reports both scales as 1, the end of a rotation keeps the
    // absolute angle reached.
    EXPECT_NEAR(Value(e, "absoluteangle"), sum, 1e-3);
  }
  EXPECT_TRUE(ended);
}

TEST_F(GestureTest, FingersDownBrieflyNeverRotate) {
  Finger(0, true, 100, 100);
  Finger(1, true, 200, 100);
  Step();
  // After five steps the ends are 80 px apart in height over 100 px of width, a turn of about 39
  // degrees and more than the rotating test reaches in total. What holds the rotation back is the
  // time: 100 ms of turning is less than 0.16 s.
  for (int i = 1; i <= 5; ++i) {
    Finger(0, true, 100, 100 - 8 * i);
    Finger(1, true, 200, 100 + 8 * i);
    Step(20);
    for (const GestureEvent& e : Gesture_Events()) EXPECT_LT(e.kind, kGestureRotateStart);
  }
}

TEST_F(GestureTest, TheSampleRingKeepsSixtyThreeSamples) {
  Finger(0, true, 0, 0);
  for (int i = 0; i < 70; ++i) {
    Finger(0, true, i, 0);
    Step(1);
  }
  ASSERT_EQ(Gesture_Touches().size(), 1u);
  const GestureTouch& touch = Gesture_Touches()[0];
  EXPECT_EQ(touch.Count(), 63);
  EXPECT_EQ(touch.Sample(0)->x, 69);
  // Sample 0 is the newest and higher indexes go back in time. With x from 0 to 69 and 63 samples
  // kept, the oldest is 69 - 62 = 7.
  EXPECT_EQ(touch.Sample(62)->x, 7);
  EXPECT_EQ(touch.Sample(63), nullptr);
  // The first sample is held apart from the ring, so it survives after the ring has dropped x 0 to
  // 6.
  EXPECT_EQ(touch.first.x, 0);
}

TEST(GestureBuiltinsTest, TimesAreStoredInMicrosecondsAndReadInSeconds) {
  test::StartVMWorld();
  CodeClearBuiltins();
  Gesture_RegisterBuiltins();
  // Looks a builtin up by name and calls its handler directly, without running a script. The
  // result is set to undefined first, so a setter that writes nothing still leaves a valid value.
  auto call = [](const char* name, std::vector<RValue> args) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    RValue result;
    RValue_SetUndefined(&result);
    CodeBuiltinEntry(id)->handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                  args.data());
    return result;
  };
  call("gesture_double_tap_time", {test::Real(0.25)});
  EXPECT_EQ(g_GestureThresholds.doubleTapTime, 250000);
  EXPECT_EQ(call("gesture_get_double_tap_time", {}).val, 0.25);
  call("gesture_drag_distance", {test::Real(0.3)});
  // The distance is stored as a float, so 0.3 does not come back as the same double; the expected
  // value takes the same rounding.
  EXPECT_EQ(call("gesture_get_drag_distance", {}).val, static_cast<double>(0.3f));
  call("gesture_tap_count", {test::Real(0)});
  EXPECT_EQ(call("gesture_get_tap_count", {}).val, 0.0);
  // Not set in this test, so this reads the default.
  EXPECT_EQ(call("gesture_get_rotate_time", {}).val, 0.16);
  // The thresholds and the builtin table are global and this test has no fixture to reset them, so
  // it restores both itself.
  g_GestureThresholds = GestureThresholds{};
  CodeClearBuiltins();
  test::StopVMWorld();
}

}  // namespace

}  // namespace touch_input_test
