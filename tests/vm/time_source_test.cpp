// Time sources in process, driven step by step with chosen frame deltas: seconds periods and the
// nearest-expiry rule, pausing that keeps the elapsed time, at most one firing per step, callbacks
// that throw or destroy their own sources, the callback proxy in the global container, and
// destruction of a whole root's subtree.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <iterator>
#include <string>
#include <vector>

#include "support/capture_console.h"
#include "support/vm_environment.h"
#include "value/array.h"
#include "value/object_container.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"
#include "vm/time_source.h"

namespace time_source_test {

namespace {

// The initializer makes the call during static initialization, before main can run the tests.
// Nothing in the code reads the pointer afterwards.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

// What the probe built-ins saw.
struct Calls {
  std::vector<double> firstArguments;  // argument 0 of each tick() call (-1 without one)
  int32_t destroyId = -1;              // the source destroy_own() destroys
  bool destroyTree = false;
};
// Shared by the probes, which are plain functions and have no other way to report. SetUp resets it
// for each test, and tests that loop over cases reset it again themselves.
Calls g_calls;

// Each call adds one entry, so the length of firstArguments doubles as the count of firings. A
// source configured without arguments records -1.
void F_Tick(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_calls.firstArguments.push_back(argc > 0 ? ArgGetReal(argc, args, 0) : -1.0);
  RValue_SetReal(&result, 0);
}

// With g_SuppressErrors false, as SetUp leaves it, the error leaves the callback as a
// QBKXLException that passes out through TimeSource_Step.
void F_Boom(RValue&, CInstance*, CInstance*, int32_t, RValue*) { ReportError("boom"); }

// Runs inside the callback of the source being destroyed. The test must set destroyId and
// destroyTree before stepping; destroyId may also name an ancestor, in which case destroyTree
// takes the running source down with it.
void F_DestroyOwn(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  if (g_calls.destroyTree) {
    TimeSource_DestroyTree(g_calls.destroyId);
  } else {
    TimeSource_Destroy(g_calls.destroyId);
  }
  // The source counts as gone at once, and destroying it again is refused.
  g_calls.firstArguments.push_back(TimeSource_Find(g_calls.destroyId) == nullptr ? 1.0 : 0.0);
}

// Order matters: the constants below are positions in this table, and sources name their callback
// by that number. A new probe belongs at the end, or the constants must move with it.
constexpr BuiltinDef kProbes[] = {
    {"tick", F_Tick, -1},
    {"boom", F_Boom, 0},
    {"destroy_own", F_DestroyOwn, 0},
};
constexpr int32_t kTick = 0;
constexpr int32_t kBoom = 1;
constexpr int32_t kDestroyOwn = 2;

RValue Real(double d) {
  RValue v;
  RValue_SetReal(&v, d);
  return v;
}

class TimeSourceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    g_SuppressErrors = false;
    g_calls = Calls{};
    // Clearing first makes the probes start at index 0, which kTick, kBoom and kDestroyOwn depend
    // on.
    CodeClearBuiltins();
    CodeRegisterBuiltins(kProbes, std::size(kProbes));
  }
  // The roots outlive each test, so everything below them has to go here. The game root is started
  // again because a test may have left it paused, which would keep the sources of the next test
  // from advancing.
  void TearDown() override {
    TimeSource_DestroyTree(kTimeSourceKindGlobal);
    TimeSource_DestroyTree(kTimeSourceKindGame);
    TimeSource_GameRoot()->Start();
    EXPECT_EQ(TimeSource_CountUser(), 0);
    CodeClearBuiltins();
  }

  // A started source below the game root calling built-in 'callback'.
  CConfigurableTimeSource* Started(double period, int32_t units, int64_t repetitions = 1,
                                   int32_t expiry = kTimeSourceExpiryAfter,
                                   int32_t callback = kTick) {
    // This value is a local and is gone by the time the source fires, so the source has to work
    // from what it took over during the call.
    const RValue function = Real(callback);
    CConfigurableTimeSource* s = ConfigurableTimeSource_New(
        TimeSource_GameRoot(), period, units, &function, nullptr, repetitions, expiry);
    // Creation can return null, as it does past the nesting limit, so callers that want a clear
    // failure assert on the result.
    if (s != nullptr) s->Start();
    return s;
  }
};

// ---- Seconds ----

struct SecondsCase {
  const char* what;
  double period;
  int32_t expiry;
  int64_t deltaUs;
  int32_t steps;
  std::vector<int32_t> firingSteps;  // 1-based
};

// Nearest expiry fires early only if the time left is strictly less than the overshoot the next
// step would cause. With 0.3 s steps, 0.1 s is left after step three and the overshoot would be
// 0.2 s, so it fires. With 0.4 s steps both are 0.2 s after step two, so it waits for step three.
TEST_F(TimeSourceTest, SecondSourcesFireWhenTheirTimeIsUpOrNearestToIt) {
  const SecondsCase cases[] = {
      {"1 s in quarter seconds: after the fourth step", 1.0, kTimeSourceExpiryAfter, 250000, 6,
       {4}},
      {"1 s in 0.3 s steps, expiry after: the fourth step", 1.0, kTimeSourceExpiryAfter, 300000, 6,
       {4}},
      {"1 s in 0.3 s steps, nearest: a third of a step is left after the third, so it fires then",
       1.0, kTimeSourceExpiryNearest, 300000, 6, {3}},
      {"1 s in 0.4 s steps, nearest: 0.2 s left is half a step, not less: the third step", 1.0,
       kTimeSourceExpiryNearest, 400000, 6, {3}},
      {"1 s in 0.45 s steps, nearest: 0.1 s left after the second step fires there", 1.0,
       kTimeSourceExpiryNearest, 450000, 3, {2}},
  };
  for (const SecondsCase& c : cases) {
    SCOPED_TRACE(c.what);
    g_calls = Calls{};
    CConfigurableTimeSource* s = Started(c.period, kTimeSourceUnitsSeconds, 1, c.expiry);
    ASSERT_NE(s, nullptr);
    std::vector<int32_t> fired;
    // Stepping goes on past the expected firing, so a source with one repetition that fired again
    // would add a second step to the list.
    for (int32_t step = 1; step <= c.steps; ++step) {
      const size_t before = g_calls.firstArguments.size();
      TimeSource_Step(c.deltaUs);
      if (g_calls.firstArguments.size() != before) fired.push_back(step);
    }
    EXPECT_EQ(fired, c.firingSteps);
    EXPECT_EQ(s->state, kTimeSourceStateStopped);
    EXPECT_EQ(s->TimeRemainingInUnits(), 0.0);
    // The finished source still exists at this point, so it is removed before the next case adds
    // its own.
    TimeSource_DestroyTree(s->id);
  }
}

TEST_F(TimeSourceTest, AnEarlyFiringCarriesTheTimeItTookOver) {
  // Forever, nearest expiry, 1 s in 0.3 s steps: the first firing is early (at 0.9 s), and the
  // 0.1 s it took over is owed by the next period.
  CConfigurableTimeSource* s = Started(1.0, kTimeSourceUnitsSeconds, -1, kTimeSourceExpiryNearest);
  // Seven steps are enough for two firings: early at 0.9 s, then late at 2.1 s, after the 2.0 s
  // mark.
  std::vector<int32_t> fired;
  for (int32_t step = 1; step <= 7; ++step) {
    const size_t before = g_calls.firstArguments.size();
    TimeSource_Step(300000);
    if (g_calls.firstArguments.size() != before) fired.push_back(step);
  }
  // The firing steps, worked out from the rule in whole microseconds.
  std::vector<int32_t> expected;
  // May go negative, and that is how the debt is carried. After step three 900000 becomes -100000,
  // so the next period needs 1.1 s of steps.
  int64_t elapsed = 0;
  for (int32_t step = 1; step <= 7; ++step) {
    elapsed += 300000;
    const int64_t left = 1000000 - elapsed;
    // Step seven takes this branch: elapsed is 1100000, and the remainder of 100000 counts towards
    // the following period.
    if (elapsed >= 1000000) {
      expected.push_back(step);
      elapsed %= 1000000;
    } else if (left < 300000 - left) {
      // At step six 200000 is left and the overshoot would be 100000, so the source does not fire
      // there. The expected list is therefore steps 3 and 7.
      expected.push_back(step);
      elapsed -= 1000000;
    }
  }
  EXPECT_EQ(fired, expected);
  EXPECT_EQ(s->repetitionsCompleted, static_cast<int64_t>(expected.size()));
}

TEST_F(TimeSourceTest, APausedSourceKeepsItsElapsedTime) {
  CConfigurableTimeSource* s = Started(1.0, kTimeSourceUnitsSeconds);
  for (int i = 0; i < 3; ++i) TimeSource_Step(250000);
  // Pausing the root also puts the source below it in the paused state. At this point 0.75 s of
  // its 1 s has elapsed.
  TimeSource_GameRoot()->Pause();
  EXPECT_EQ(s->state, kTimeSourceStatePaused);
  // Eight steps make 2 s, twice the whole period, so any time counted during the pause would show
  // up as a firing.
  for (int i = 0; i < 8; ++i) TimeSource_Step(250000);
  EXPECT_EQ(s->TimeRemainingInUnits(), 0.25);
  EXPECT_TRUE(g_calls.firstArguments.empty());
  TimeSource_GameRoot()->Resume();
  TimeSource_Step(250000);
  EXPECT_EQ(g_calls.firstArguments.size(), 1u);
}

TEST_F(TimeSourceTest, APeriodShorterThanAStepFiresOncePerStep) {
  // The period is 1 microsecond and a step is 16667, yet the missed periods are not made up: five
  // steps give five firings. With the frame source doing the same, the probe is called ten times.
  CConfigurableTimeSource* micro = Started(0.000001, kTimeSourceUnitsSeconds, -1);
  CConfigurableTimeSource* frames = Started(1, kTimeSourceUnitsFrames, -1);
  for (int i = 0; i < 5; ++i) TimeSource_Step(16667);
  EXPECT_EQ(micro->repetitionsCompleted, 5);
  EXPECT_EQ(frames->repetitionsCompleted, 5);
  EXPECT_EQ(g_calls.firstArguments.size(), 10u);
}

TEST_F(TimeSourceTest, TheGlobalRootCountsTheMainLoopTimeNotTheFrameDelta) {
  const RValue function = Real(kTick);
  CConfigurableTimeSource* s = ConfigurableTimeSource_New(
      TimeSource_GlobalRoot(), 0.5, kTimeSourceUnitsSeconds, &function, nullptr, 1, 1);
  s->Start();
  TimeSource_Step(10000000);  // a long frame delta reaches only the game root
  EXPECT_TRUE(g_calls.firstArguments.empty());
  TimeSource_AddGlobalTime(300000);
  TimeSource_AddGlobalTime(200000);
  // The frame delta is zero, so only the 0.3 s and 0.2 s added above can complete the 0.5 s
  // period.
  TimeSource_Step(0);
  EXPECT_EQ(g_calls.firstArguments.size(), 1u);
}

// ---- Callbacks ----

TEST_F(TimeSourceTest, CallbacksGetACopyOfTheArguments) {
  RefDynamicArrayOfRValue* array = ArrayCreate();
  ASSERT_TRUE(array->Resize(2));
  RValue_SetReal(array->Item(0), 7);
  RValue_SetReal(array->Item(1), 8);
  RValue args{};
  args.pArray = array;
  args.kind = kKindArray;
  const RValue function = Real(kTick);
  CConfigurableTimeSource* s = ConfigurableTimeSource_New(
      TimeSource_GameRoot(), 1, kTimeSourceUnitsFrames, &function, &args, 2, 1);
  ASSERT_NE(s, nullptr);
  EXPECT_NE(s->arguments, array);
  EXPECT_EQ(s->argumentCount, 2);
  RValue_SetReal(array->Item(0), 99);  // the caller's array changes; the copy does not
  s->Start();
  TimeSource_Step(1);
  // Two repetitions are configured but three steps are made, so the last step also shows that the
  // source has stopped.
  TimeSource_Step(1);
  TimeSource_Step(1);
  EXPECT_EQ(g_calls.firstArguments, (std::vector<double>{7, 7}));
  RValue_Free(&args);
}

TEST_F(TimeSourceTest, AThrowingCallbackLeavesTheTreeUsable) {
  CConfigurableTimeSource* s = Started(1, kTimeSourceUnitsFrames, -1, 1, kBoom);
  // The second round proves that the source still fires after the first exception. The firing
  // counts as a repetition even though the callback threw.
  for (int step = 0; step < 2; ++step) {
    bool threw = false;
    try {
      TimeSource_Step(1);
    } catch (QBKXLException& e) {
      threw = true;
      // The exception carries a value that the catcher has to free.
      RValue_Free(&e.value);
    }
    EXPECT_TRUE(threw);
    EXPECT_FALSE(s->inCallback);
    EXPECT_EQ(s->repetitionsCompleted, step + 1);
  }
  const int32_t id = s->id;
  TimeSource_Destroy(id);
  EXPECT_EQ(TimeSource_Find(id), nullptr);
}

TEST_F(TimeSourceTest, ASourceDestroyedByItsOwnCallbackGoesRightAfterIt) {
  for (bool tree : {false, true}) {
    SCOPED_TRACE(tree ? "tree" : "single");
    g_calls = Calls{};
    // The long period keeps the parent from firing in the two steps made here, so its own calls
    // cannot mix with those of the child and the sibling.
    CConfigurableTimeSource* parent = Started(1000, kTimeSourceUnitsFrames, -1);
    const RValue function = Real(kDestroyOwn);
    CConfigurableTimeSource* child = ConfigurableTimeSource_New(
        parent, 1, kTimeSourceUnitsFrames, &function, nullptr, -1, 1);
    CConfigurableTimeSource* sibling = Started(1, kTimeSourceUnitsFrames, -1);
    child->Start();
    g_calls.destroyId = tree ? parent->id : child->id;
    g_calls.destroyTree = tree;
    // The ids are saved before the step because the objects may be gone after it, and reading them
    // through the pointers would then be invalid.
    const int32_t parentId = parent->id;
    const int32_t childId = child->id;
    TimeSource_Step(1);
    // The callback saw its source gone; the walk went on to the sibling (no arguments: -1).
    EXPECT_EQ(g_calls.firstArguments, (std::vector<double>{1, -1}));
    EXPECT_EQ(TimeSource_Find(childId), nullptr);
    EXPECT_EQ(TimeSource_Find(parentId) == nullptr, tree);
    // Destroying the tree removes parent and child and leaves the sibling; destroying only the
    // child leaves parent and sibling.
    EXPECT_EQ(TimeSource_CountUser(), tree ? 1 : 2);
    TimeSource_Step(1);
    EXPECT_EQ(g_calls.firstArguments.size(), 3u);  // only the sibling
    TimeSource_DestroyTree(sibling->id);
    if (!tree) TimeSource_Destroy(parentId);
    EXPECT_EQ(TimeSource_CountUser(), 0);
  }
}

// ---- The callback proxy ----

TEST_F(TimeSourceTest, AMethodCallbackIsKeptAliveByAProxyInTheGlobalContainer) {
  // The test installs its own container and deletes it at the end, so none may exist beforehand.
  ASSERT_EQ(g_pGCObjectContainer, nullptr);
  g_pGCObjectContainer = new GCObjectContainer();
  RValue method;
  RValue_SetUndefined(&method);
  RValueSetNewScriptRef(&method);
  ASSERT_EQ(method.Kind(), kKindObject);
  const uint32_t before = g_pGCObjectContainer->Count();
  CConfigurableTimeSource* s = ConfigurableTimeSource_New(
      TimeSource_GameRoot(), 1, kTimeSourceUnitsFrames, &method, nullptr, 1, 1);
  ASSERT_NE(s, nullptr);
  ASSERT_NE(s->callbackProxy, nullptr);
  EXPECT_EQ(s->callbackProxy->objectKind, kObjectKindContainer);
  EXPECT_EQ(static_cast<TSCallback_GCProxy*>(s->callbackProxy)->method, method.pObj);
  EXPECT_TRUE(g_pGCObjectContainer->Contains(s->callbackProxy));
  EXPECT_EQ(s->callback.pObj, method.pObj);
  EXPECT_EQ(g_pGCObjectContainer->Count(), before + 1);

  // Reconfiguring with a built-in index lets go of the proxy.
  QBObjectBase* proxy = s->callbackProxy;
  const RValue function = Real(kTick);
  TimeSource_Configure(s, 1, kTimeSourceUnitsFrames, &function, nullptr, 1, 1);
  EXPECT_EQ(s->callbackProxy, nullptr);
  EXPECT_FALSE(g_pGCObjectContainer->Contains(proxy));  // the collector may free it now
  TimeSource_DestroyTree(s->id);
  RValue_Free(&method);
  delete g_pGCObjectContainer;  // forgets itself
  EXPECT_EQ(g_pGCObjectContainer, nullptr);
}

// ---- The tree ----

TEST_F(TimeSourceTest, DestroyingTheGameRootsTreeKeepsTheRootAndNeverReusesIds) {
  CConfigurableTimeSource* a = Started(1, kTimeSourceUnitsFrames);
  const RValue function = Real(kTick);
  ConfigurableTimeSource_New(a, 1, kTimeSourceUnitsFrames, &function, nullptr, 1, 1);
  // The child was created right after a, so it holds the next id. The source made after the
  // destruction must continue from there.
  const int32_t lastId = a->id + 1;
  EXPECT_EQ(TimeSource_CountUser(), 2);
  TimeSource_DestroyTree(kTimeSourceKindGame);
  EXPECT_EQ(TimeSource_CountUser(), 0);
  EXPECT_EQ(TimeSource_Find(1), TimeSource_GameRoot());
  EXPECT_EQ(TimeSource_Find(0), TimeSource_GlobalRoot());
  CConfigurableTimeSource* b = Started(1, kTimeSourceUnitsFrames);
  EXPECT_EQ(b->id, lastId + 1);
}

TEST_F(TimeSourceTest, AFailedConfigurationLeavesNoSource) {
  test::ConsoleCapture console(g_pRuntimeConsole);
  const RValue function = Real(kTick);
  const RValue text = Real(-5);  // not an array
  // The id the failing call would hand out, noted so that the lookup afterwards can show nothing
  // was left under it.
  const int32_t nextId = g_NextTimeSourceId;
  bool threw = false;
  try {
    // Two things are wrong here: the period of -1 only gives the clipping warning, while the
    // arguments value that is no array raises the error.
    ConfigurableTimeSource_New(TimeSource_GameRoot(), -1, kTimeSourceUnitsFrames, &function, &text,
                               1, 1);
  } catch (QBKXLException& e) {
    threw = true;
    RValue_Free(&e.value);
  }
  EXPECT_TRUE(threw);
  EXPECT_EQ(TimeSource_CountUser(), 0);
  EXPECT_EQ(TimeSource_Find(nextId), nullptr);
  EXPECT_EQ(console.text,
            "Warning: Frame-based time source period was too low and will be clipped (min: 1).\n");

  // With errors suppressed the configuration goes on with what was given.
  g_SuppressErrors = true;
  CConfigurableTimeSource* s = ConfigurableTimeSource_New(
      TimeSource_GameRoot(), 2, kTimeSourceUnitsFrames, &function, &text, 0, 5);
  // Reset before the assertion, which would leave the test early on failure.
  g_SuppressErrors = false;
  ASSERT_NE(s, nullptr);
  // Zero repetitions and expiry type 5 are stored unchanged. The source then still fires once over
  // its period of two frames and stops.
  EXPECT_EQ(s->repetitions, 0);
  EXPECT_EQ(s->expiryType, 5);
  EXPECT_EQ(s->arguments, nullptr);
  s->Start();
  TimeSource_Step(1);
  TimeSource_Step(1);
  EXPECT_EQ(g_calls.firstArguments.size(), 1u);
  EXPECT_EQ(s->state, kTimeSourceStateStopped);
}

TEST_F(TimeSourceTest, NestingStopsAtAThousandLevels) {
  const RValue function = Real(kTick);
  CTimeSource* parent = TimeSource_GameRoot();
  int32_t made = 0;
  // The bound lies above the limit, so a missing limit makes the count wrong instead of looping
  // forever.
  while (made < 1500) {
    CConfigurableTimeSource* s = ConfigurableTimeSource_New(parent, 1, kTimeSourceUnitsFrames,
                                                            &function, nullptr, -1, 1);
    if (s == nullptr) break;
    parent = s;
    ++made;
  }
  EXPECT_EQ(made, 1000);
  // None of the nested sources was started on its own, so starting the root has to reach all 1000
  // levels for the single step to fire each of them.
  TimeSource_GameRoot()->Start();
  TimeSource_Step(1);
  EXPECT_EQ(g_calls.firstArguments.size(), 1000u);
}

TEST_F(TimeSourceTest, TempoConversions) {
  EXPECT_EQ(Time_BpmToSeconds(120), 0.5);
  EXPECT_EQ(Time_SecondsToBpm(0.5), 120);
  // Zero, negative and NaN inputs give infinity. Ordinary values follow 60 divided by the input:
  // 60 / 120 = 0.5 and 60 / 0.5 = 120.
  EXPECT_TRUE(std::isinf(Time_BpmToSeconds(0)));
  EXPECT_TRUE(std::isinf(Time_SecondsToBpm(-2)));
  EXPECT_TRUE(std::isinf(Time_SecondsToBpm(std::nan(""))));
}

}  // namespace

}  // namespace time_source_test
