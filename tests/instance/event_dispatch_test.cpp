// Event dispatch: the gate (room, game-state request, persistence, Clean Up after an error), the
// nesting limit, the current-event values around timeline moments, and the event display names.
// A dispatch that gets past the gate and finds its event is made visible by starting it at the
// nesting limit: it then reports the recursion error instead of running.
#include "instance/event_dispatch.h"

#include <gtest/gtest.h>

#include <string>

#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "instance/timelines.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/object_types.h"
#include "support/values.h"
#include "value/instance.h"
#include "vm/errors.h"

namespace event_dispatch_test {

namespace {

// Drives PerformEvent against a small hand-made object set, a parent with four events and a child
// that inherits them, while the tests vary the global state that the gate reads. Runs is the probe
// for the gate: it turns a reached event into a caught exception and a dropped one into a quiet
// return. The tests and the dispatcher share GameStateRequest, g_ErrorRaised, g_SuppressErrors and
// g_EventNestingDepth, so a test that leaves one changed can alter the next. The other tests cover
// the nesting limit, a self that is no instance, timeline moments and the display texts.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// Runs looks for this as a substring, so the message may carry more text around it, but this
// wording has to stay in step with the dispatcher's.
constexpr const char* kDepthError =
    "PerformEvent recursion depth failure - check for infinite loops, check objects for parenting";

class EventDispatchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Object_Init();
    CObjectType* t = test::DefineObjectType(0, "obj_player", -1);
    for (int32_t type : {kEventStep, kEventDestroy, kEventCleanUp, kEventDraw}) {
      events_.push_back(std::make_unique<CEvent>());
      // The type's event table gets a raw pointer while events_ keeps the ownership. Members are
      // destroyed after TearDown, so the events outlive the Object_FreeAll there.
      events_.back()->ownerIndex = 0;
      t->events.Insert(EventKey(type, 0), events_.back().get());
    }
    test::DefineObjectType(1, "obj_child", 0);
    // The parent's four events have to be inserted before this call, because the gate rows count
    // on object 1 having them by inheritance.
    Object_InheritEvents(Object_Get(1));
    Room_SetCurrent(0, &room_);
    GameStateRequest = -1;
    g_ErrorRaised = false;
    g_SuppressErrors = false;
  }
  void TearDown() override {
    // room_ is a member of the fixture and dies with it, so the global current room must stop
    // pointing at it here.
    Room_SetCurrent(-1, nullptr);
    InstanceRegistry_Clear();
    Object_FreeAll();
    TimeLine_FreeAll();
    GameStateRequest = -1;
    g_EventNestingDepth = 0;
    g_ErrorRaised = false;
  }

  // Whether the dispatch got past the gate to an event (see the file comment).
  bool Runs(CInstance* self, int32_t type, int32_t subtype = 0) {
    // Starting at the limit makes a reached event throw. A dispatch that the gate drops, or that
    // finds no event, returns normally and leaves error empty, which gives false.
    g_EventNestingDepth = kMaxEventNesting;
    std::string error;
    try {
      PerformEvent(self, self, self->objectIndex, type, subtype);
    } catch (QBKXLException& e) {
      error = test::ErrorMessage(e.value);
      // The exception carries a value that the catcher has to release, after its message has been
      // copied out.
      RValue_Release(&e.value);
    }
    EXPECT_EQ(g_EventNestingDepth, kMaxEventNesting);  // balanced also when it raised
    g_EventNestingDepth = 0;
    if (!error.empty()) {
      // Some other error would also make the result true, so its text is checked to keep it from
      // passing as a reached event.
      EXPECT_NE(error.find(kDepthError), std::string::npos) << error;
    }
    return !error.empty();
  }

  std::vector<std::unique_ptr<CEvent>> events_;
  CRoom room_;
};

TEST_F(EventDispatchTest, GateFollowsRoomRequestPersistenceAndErrors) {
  CInstance plain(0, 0, 100001, 1, false), keeper(0, 0, 100002, 1, false);
  (&keeper)->instanceFlags = kInstanceFlagPersistent;
  struct Row {
    const char* what;
    // Judging by the rows, -1 means no request is pending, 0 asks for a room change and -100 ends
    // the game.
    int32_t request;
    bool persistentRoom;
    bool errorRaised;
    CInstance* self;
    int32_t type;
    bool runs;
  } rows[] = {
      {"running: inherited step", -1, false, false, &plain, kEventStep, true},
      {"running: no such event", -1, false, false, &plain, kEventAlarm, false},
      {"room change: step dropped", 0, false, false, &plain, kEventStep, false},
      {"room change: persistent step dropped", 0, false, false, &keeper, kEventStep, false},
      {"room change: persistent destroy runs", 0, false, false, &keeper, kEventDestroy, true},
      {"room change: destroy in persistent room", 0, true, false, &plain, kEventDestroy, true},
      {"room change: destroy dropped", 0, false, false, &plain, kEventDestroy, false},
      {"clean up runs", -1, false, false, &plain, kEventCleanUp, true},
      {"clean up after an error", -1, false, true, &plain, kEventCleanUp, false},
      {"clean up while ending", -100, false, false, &plain, kEventCleanUp, true},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Each row sets all three inputs of the gate, so no row depends on the one before it.
    GameStateRequest = r.request;
    room_.persistent = r.persistentRoom;
    g_ErrorRaised = r.errorRaised;
    EXPECT_EQ(Runs(r.self, r.type), r.runs);
  }
  GameStateRequest = -1;
  g_ErrorRaised = false;
  // With the request and the error cleared, the missing room is the only thing left that can drop
  // this step. The same step ran in the first row.
  Room_SetCurrent(-1, nullptr);
  EXPECT_FALSE(Runs(&plain, kEventStep));
}

TEST_F(EventDispatchTest, NestingLimitReportsAndSuppressedErrorsSkip) {
  CInstance self(0, 0, 100001, 0, false);
  g_EventNestingDepth = kMaxEventNesting - 1;  // the 32nd level still runs
  // An exception here would leave the test body and fail it, so returning at all shows that this
  // level is still allowed.
  PerformEvent(&self, &self, 0, kEventStep, 0);
  EXPECT_EQ(g_EventNestingDepth, kMaxEventNesting - 1);
  g_SuppressErrors = true;
  g_EventNestingDepth = kMaxEventNesting;
  // At the limit with errors suppressed nothing is thrown: the event is skipped, g_ErrorRaised
  // records it and the depth is left as it was.
  PerformEvent(&self, &self, 0, kEventStep, 0);
  EXPECT_TRUE(g_ErrorRaised);
  EXPECT_EQ(g_EventNestingDepth, kMaxEventNesting);
  // TearDown does not reset this flag, so it is put back here for tests outside the fixture.
  g_SuppressErrors = false;
}

TEST_F(EventDispatchTest, NonInstanceSelfIsReported) {
  QBObjectBase* s = QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
  try {
    // The cast passes a struct object under the instance type, so the dispatcher can only tell by
    // examining the object itself.
    PerformEvent(reinterpret_cast<CInstance*>(s), nullptr, 0, kEventStep, 0);
    // Without this line the test would pass when nothing is thrown, since the checks sit in the
    // catch block.
    ADD_FAILURE() << "no error raised";
  } catch (QBKXLException& e) {
    EXPECT_EQ(test::ErrorMessage(e.value), "Attempt to dispatch event on non-instance object");
    RValue_Release(&e.value);
  }
}

TEST_F(EventDispatchTest, CurrentEventValuesAreRestoredAfterAMoment) {
  const int32_t t = TimeLine_Add();
  TimeLine_Get(t)->AppendMomentEvent(15, std::make_unique<CEvent>());
  // The three values differ from one another, so restoring one into the place of another would
  // show.
  g_CurrentEventType = 3;
  g_CurrentEventNumber = 2;
  g_CurrentEventObject = 1;
  CInstance self(0, 0, 100001, 0, false);
  TimeLine_PerformMoment(&self, &self, t, 0);
  EXPECT_EQ(g_CurrentEventType, 3);
  EXPECT_EQ(g_CurrentEventNumber, 2);
  EXPECT_EQ(g_CurrentEventObject, 1);
  TimeLine_Prepare();
  // Preparing, unlike performing, leaves its own values behind: the timeline index stands as the
  // object and the moment's step, 15, as the number.
  EXPECT_EQ(g_CurrentEventType, kEventTimelineMoment);
  EXPECT_EQ(g_CurrentEventObject, t);
  EXPECT_EQ(g_CurrentEventNumber, 15);
}

TEST(EventNames, DisplayTextsOfEveryKind) {
  Object_Init();
  test::DefineObjectType(7, "obj_wall", -1);
  struct Row {
    // What the subtype means depends on the type: an alarm number, a key code, or for type 4 the
    // index of the other object, which is why obj_wall is defined at 7. Some numbers are shown
    // shifted, such as 12 in type 7, which reads User Defined 2.
    int32_t type, subtype;
    const char* text;
  } rows[] = {
      {0, 0, "Create Event"},
      {1, 0, "Destroy Event"},
      {2, 11, "Alarm Event for alarm 11"},
      {3, 1, " Step Event1"},
      {4, 7, " Step Eventobj_wall"},
      {5, 65, "Keyboard Event for A-key Key"},
      {5, 37, "Keyboard Event for <Left> Key"},
      {5, 99, "Keyboard Event for Keypad-3 Key"},
      {5, 113, "Keyboard Event for F2 Key"},
      {5, 200, "Keyboard Event for <unknown> Key"},
      {6, 24, "Mouse Event for Joystick 1 Button 4"},
      {6, 58, "Mouse Event for Glob Middle Released"},
      {6, 20, "Mouse Event for <unknown>"},
      {7, 12, "Other Event: User Defined 2"},
      {7, 45, "Other Event: Outside View 5"},
      {7, 59, "Other Event: <unknown>"},
      {7, 62, "Async Event: HTTP"},
      {7, 65, "Async Event: <unknown>"},
      {8, 64, "Draw Event"},
      {9, 106, "Key Press Event for Keypad * Key"},
      {10, 48, "Key Release Event for 0-key Key"},
      {12, 0, "<Unknown Event>"},
      {14, 0, "PreCreate Event"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.text);
    // The comparison is exact, so the leading space of the step and collision texts and the
    // missing space before obj_wall are part of what is held fixed.
    EXPECT_STREQ(GetEventName(r.type, r.subtype), r.text);
  }
  Object_FreeAll();
}

}  // namespace

}  // namespace event_dispatch_test
