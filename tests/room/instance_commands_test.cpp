// The lifecycle and activation commands against a current room without a data file: answers
// when creation fails with errors suppressed, deferred destroys of rollback-managed instances,
// the region rule on boxes and points, and when the cached instance lists are rebuilt.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "game/run_flow.h"
#include "instance/instance_registry.h"
#include "platform/thread.h"
#include "instance/instance_state.h"
#include "instance/object_types.h"
#include "room/activation.h"
#include "room/instance_builtins.h"
#include "room/instance_commands.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/object_types.h"
#include "support/values.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/instance.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace instance_commands_test {

namespace {

// Each test gets its own room, registry and object types, then calls the commands directly and
// reads the outcome from instance flags, registry counters, the room's active count or the cached
// lists. The current room, rollback state, error flags and hooks are process-wide, so setup and
// teardown bracket every test with known values. A derived fixture adds the registered built-ins
// and runs each one beside its plain-argument twin, comparing ids, flags or destroy counts.
// Destroyed instances are dropped through ProcessPendingInstances before a loop starts its next
// round.
class InstanceCommandsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Taken before anything else runs, so that TearDown puts back the hooks that were installed
    // before the test.
    savedHooks_ = g_RoomHooks;
    Thread_MarkMainThread();
    GC_Init();
    InstanceRegistry_Clear();
    Object_Init();
    test::DefineObjectType(0, "obj_a", -1);
    // The last argument is the parent: type 1 descends from type 0, so a command aimed at object 0
    // also reaches instances of object 1.
    test::DefineObjectType(1, "obj_b", 0);
    // Ids are handed out as last id plus one, so the first instance of each test is 100000 and the
    // tests can name ids outright.
    Instance_SetLastId(99999);
    room_ = new CRoom();
    Room_SetCurrent(0, room_);
    // The cached lists outlive a room; without this mark the first read could return pointers to
    // instances of an earlier test.
    Activation_MarkListsStale();
  }
  void TearDown() override {
    delete room_;
    InstanceRegistry_Clear();
    Object_FreeAll();
    // The destroy test leaves the rollback session on at frame 12, so it is ended here; otherwise
    // later tests would have managed instances deferred.
    Run_SetRollbackActive(0);
    Run_SetRollbackFrame(0);
    g_RoomHooks = savedHooks_;
    g_RollbackBeforeStartCounter = 0;
    // The test bodies switch suppression on and never off, which makes this the place where it
    // ends.
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    Activation_MarkListsStale();
    // Comes after the room, registry and object types are gone; a nonzero answer fails the test
    // even when its body passed.
    EXPECT_EQ(gctest::FreeEverything(), 0);
    CInstance_ForgetPrototype();
  }

  // Reads the flag on the instance itself, so the answer does not depend on whether the cached
  // lists are up to date.
  static bool Deactivated(const CInstance* i) {
    return (i->instanceFlags & kInstanceFlagDeactivated) != 0;
  }
  // Compares addresses and never reads through the pointer, so it can also be asked about an
  // instance that was just destroyed.
  static bool Listed(const std::vector<CInstance*>& list, const CInstance* i) {
    return std::find(list.begin(), list.end(), i) != list.end();
  }

  // Owned by the fixture. A test may detach it as the current room, but deleting it stays with
  // TearDown.
  CRoom* room_ = nullptr;
  RoomHooks savedHooks_;
};

TEST_F(InstanceCommandsTest, FailedCreationAnswersNullAndTakesNoId) {
  // With suppression on, a failing command returns to the test and leaves g_ErrorRaised set for it
  // to inspect.
  g_SuppressErrors = true;
  const int32_t before = Instance_GetLastId();
  EXPECT_EQ(Command_InstanceCreateDepth(99, 0, 0, 0, nullptr, nullptr), nullptr);
  EXPECT_TRUE(g_ErrorRaised);
  // The flag stays set until someone clears it; cleared here, the next check speaks for the
  // layer-id call alone.
  g_ErrorRaised = false;
  EXPECT_EQ(Command_InstanceCreateLayerById(0, 0, 0, 4321, nullptr, nullptr), nullptr);
  EXPECT_FALSE(g_ErrorRaised);  // a console line only
  // A missing layer name raises an error where a missing layer id does not. The flag was still
  // false before this call, so the true below comes from the name lookup.
  EXPECT_EQ(Command_InstanceCreateLayer(0, 0, 0, "none", nullptr, nullptr), nullptr);
  EXPECT_TRUE(g_ErrorRaised);
  // The failures above must not use up an id, or the next successful creation would leave a gap in
  // the sequence.
  EXPECT_EQ(Instance_GetLastId(), before);
  EXPECT_EQ(room_->ActiveCount(), 0);

  Room_SetCurrent(-1, nullptr);
  EXPECT_EQ(Command_InstanceCreate(0, 0, 0), nullptr);
  Room_SetCurrent(0, room_);
}

TEST_F(InstanceCommandsTest, CreationMarksCreatedAndCopyTakesTheNextIdOffItsLayer) {
  CInstance* a = Command_InstanceCreateDepth(0, 5, 6, 3, nullptr, nullptr);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->id, 100000);
  EXPECT_EQ(a->depth, 3.0f);
  EXPECT_NE(a->instanceFlags & kInstanceFlagCreated, 0u);
  const int32_t copy = Command_InstanceCopy(a, false);
  EXPECT_EQ(copy, 100001);
  CInstance* c = Instance_FindById(copy);
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->x, 5.0f);
  EXPECT_EQ(c->objectIndex, 0);
  // One entry for the original and one for the copy; a count of 3 would mean the copy had been
  // added twice.
  EXPECT_EQ(Object_Get(0)->ownInstances.Count(), 2u);  // the copy joins its object once
  EXPECT_EQ(room_->ActiveCount(), 2);
}

TEST_F(InstanceCommandsTest, DestroyCountsOnceAndManagedInstancesWaitInARollbackSession) {
  CInstance* plain = Command_InstanceCreateDepth(0, 0, 0, 0, nullptr, nullptr);
  CInstance* managed = Command_InstanceCreateDepth(0, 0, 0, 0, nullptr, nullptr);
  CInstance* quick = Command_InstanceCreateDepth(0, 0, 0, 0, nullptr, nullptr);
  // Creation does not set this flag here, so it is added by hand. The plain instance stays without
  // it and is destroyed at once even though a session is active.
  managed->instanceFlags |= kInstanceFlagManaged;
  quick->instanceFlags |= kInstanceFlagManaged;
  Run_SetRollbackActive(1);
  Run_SetRollbackFrame(12);

  // The repeated call meets an instance already marked destroyed and must leave the count at 1.
  // Pending instances are not processed in this test, so plain can still serve as self in the
  // calls below.
  Instance_Destroy(plain, plain, plain->id, true, false);
  Instance_Destroy(plain, plain, plain->id, true, false);
  EXPECT_EQ(InstanceRegistry_DestroyedCount(), 1);

  struct Row {
    bool runDestroyEvent;
    bool twice;
  };
  // The first row asks once without the event; the second asks twice with it and must still count
  // as a single deferred destroy.
  for (const Row& row : {Row{false, false}, Row{true, true}}) {
    SCOPED_TRACE(row.runDestroyEvent);
    // The same instance serves both rows, so its marks and the counter are wiped; otherwise the
    // second row would start out already deferred.
    managed->instanceFlags &= ~(kInstanceFlagDeferredDestroy | kInstanceFlagDeferredDestroyEvent);
    InstanceRegistry_SetDeferredDestroyCount(0);
    Instance_Destroy(plain, plain, managed->id, row.runDestroyEvent, false);
    if (row.twice) Instance_Destroy(plain, plain, managed->id, row.runDestroyEvent, false);
    EXPECT_NE(managed->instanceFlags & kInstanceFlagDeferredDestroy, 0u);
    EXPECT_EQ((managed->instanceFlags & kInstanceFlagDeferredDestroyEvent) != 0,
              row.runDestroyEvent);
    EXPECT_EQ(managed->instanceFlags & kInstanceFlagDestroyed, 0u);
    EXPECT_EQ(managed->deferredDestroyFrame, 12);
    EXPECT_EQ(InstanceRegistry_DeferredDestroyCount(), 1);
  }
  // Immediate destroys are not deferred.
  Instance_Destroy(plain, plain, quick->id, true, true);
  // This one is managed and the session is active, yet the final true argument bypasses the
  // deferral. The total becomes 2, plain and quick, because the deferred instance is not counted
  // as destroyed.
  EXPECT_NE(quick->instanceFlags & kInstanceFlagDestroyed, 0u);
  EXPECT_EQ(InstanceRegistry_DestroyedCount(), 2);
}

TEST_F(InstanceCommandsTest, RegionRuleOnPointBoxes) {
  // Instances without sprite or mask: their box is their position.
  struct Row {
    float x, y;
    bool inside;
    bool deactivated;
  };
  // The region spans 0 to 100 on both axes. With inside set, x = 100 still counts as touching and
  // is deactivated, while 100.5 is left alone; with inside clear the answers swap, so 100.5 is
  // deactivated and 50,50 stays active.
  const Row rows[] = {
      {50, 50, true, true},     {100, 100, true, true},   // on the corner: touching
      {100.5f, 50, true, false}, {-1, 50, true, false},
      {50, 50, false, false},   {100.5f, 50, false, true}, {50, 101, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << "," << row.y << " inside " << row.inside);
    CInstance* i = Command_InstanceCreateDepth(0, row.x, row.y, 0, nullptr, nullptr);
    Command_DeactivateRegion(nullptr, 0, 0, 100, 100, row.inside, false);
    EXPECT_EQ(Deactivated(i), row.deactivated);
    // The activation twin with the same region gives the instance back.
    Command_ActivateRegion(0, 0, 100, 100, row.inside);
    EXPECT_FALSE(Deactivated(i));
    // Destroyed immediately and then processed out of the room, so that the next row's region
    // commands meet just their own instance.
    Instance_Destroy(nullptr, nullptr, i->id, false, true);
    room_->ProcessPendingInstances(false);
  }
}

TEST_F(InstanceCommandsTest, CachedListsFollowTheirStaleMarks) {
  CInstance* a = Command_InstanceCreateDepth(0, 0, 0, 0, nullptr, nullptr);
  // Setup left the lists stale, so this first read builds the active list with the new instance in
  // it.
  EXPECT_TRUE(Listed(Instance_GetActiveList(), a));
  CInstance* b = Command_InstanceCreateDepth(1, 0, 0, 0, nullptr, nullptr);
  EXPECT_FALSE(Listed(Instance_GetActiveList(), b));  // creation marks nothing
  Activation_MarkListsStale();
  EXPECT_TRUE(Listed(Instance_GetActiveList(), b));

  // A deactivated instance is only deactivated; once destroyed it leaves the deactivated list
  // when that list is marked by the destroy.
  Command_DeactivateObject(nullptr, nullptr, 1);
  EXPECT_TRUE(Listed(Instance_GetDeactivatedList(), b));
  // The active list was rebuilt with b just above and the test sets no mark in between, so the
  // deactivation itself must have caused the refresh.
  EXPECT_FALSE(Listed(Instance_GetActiveList(), b));
  Command_InstanceDestroy(b);
  EXPECT_FALSE(Listed(Instance_GetDeactivatedList(), b));
  room_->ProcessPendingInstances(false);

  // An object target reaches descendants; activate_all clears the flag at once.
  CInstance* c = Command_InstanceCreateDepth(1, 0, 0, 0, nullptr, nullptr);
  // Instance a is of object 0 and c is of its child object 1; one call has to reach both.
  Command_DeactivateObject(nullptr, nullptr, 0);
  EXPECT_TRUE(Deactivated(a));
  EXPECT_TRUE(Deactivated(c));
  Command_ActivateAll();
  EXPECT_FALSE(Deactivated(a));
  EXPECT_FALSE(Deactivated(c));
  // The flags are already clear, but a and c are still counted as pending activations, hence at
  // least 2.
  EXPECT_GE(InstanceRegistry_PendingActivationCount(), 2);
}

// ---- Plain-argument forms against the built-ins ----

class PlainFormsTest : public InstanceCommandsTest {
 protected:
  // The base fixture has to come first, since it sets up the runtime state the built-ins work on;
  // teardown runs in the reverse order.
  void SetUp() override {
    InstanceCommandsTest::SetUp();
    Instance_RegisterBuiltins();
    g_SuppressErrors = true;
  }
  void TearDown() override {
    CodeClearBuiltins();
    InstanceCommandsTest::TearDown();
  }

  // Runs the registered built-in 'name' with 'args'; its result.
  static RValue Builtin(const char* name, CInstance* self, CInstance* other,
                        std::vector<RValue> args) {
    // Stays -1 when the name is not registered. The failure is then recorded and an undefined
    // value returned, rather than looking up an entry with a bad id.
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    RValue result = test::Undefined();
    if (id >= 0) {
      // The vector was passed by value, so the handler gets a writable array that lives just for
      // this call.
      CodeBuiltinEntry(id)->handler(result, self, other, static_cast<int32_t>(args.size()),
                                    args.data());
    }
    return result;
  }
  // Whether the call raised an error (the flag is cleared for the next call).
  static bool Raised() {
    const bool raised = g_ErrorRaised;
    g_ErrorRaised = false;
    return raised;
  }
  CInstance* Make(int32_t object = 0) {
    return Command_InstanceCreateDepth(object, 0, 0, 0, nullptr, nullptr);
  }
};

TEST_F(PlainFormsTest, CreationAnswersTheIdOrMinusOneAsTheBuiltinDoes) {
  // Instance_Create takes no depth argument; it reads the object's, so the value must be in place
  // before the call.
  Object_Get(0)->depth = 7;
  const int32_t plain = Instance_Create(0, 5, 6);
  EXPECT_EQ(plain, 100000);
  EXPECT_FALSE(Raised());
  const RValue ref = Builtin("instance_create_depth", nullptr, nullptr,
                             {test::Real(1), test::Real(2), test::Real(3), test::Real(0)});
  // The id sits in the low 32 bits of the returned reference, and the mask drops whatever the
  // upper half holds. A failed creation has all those bits set, which the cast turns into -1.
  EXPECT_EQ(static_cast<int32_t>(ref.v64 & 0xFFFFFFFF), 100001);  // ids in order across both
  const CInstance* made = Instance_FindById(plain);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->x, 5.0f);
  EXPECT_EQ(made->y, 6.0f);
  EXPECT_EQ(made->depth, 7.0f);  // the object's depth
  EXPECT_NE(made->instanceFlags & kInstanceFlagCreated, 0u);

  // An unknown object: reported, -1, no id taken, by either form.
  const int32_t last = Instance_GetLastId();
  EXPECT_EQ(Instance_Create(99, 0, 0), -1);
  EXPECT_TRUE(Raised());
  // The built-in takes x, y, depth and then the object, so 99 here is the unknown object.
  const RValue none = Builtin("instance_create_depth", nullptr, nullptr,
                              {test::Real(0), test::Real(0), test::Real(0), test::Real(99)});
  EXPECT_EQ(static_cast<int32_t>(none.v64 & 0xFFFFFFFF), -1);
  EXPECT_TRUE(Raised());
  EXPECT_EQ(Instance_GetLastId(), last);
  // No current room: nothing made.
  Room_SetCurrent(-1, nullptr);
  EXPECT_EQ(Instance_Create(0, 0, 0), -1);
  Room_SetCurrent(0, room_);
}

TEST_F(PlainFormsTest, ChangeMatchesTheBuiltinAndReportsManagedObjectsWhenLocked) {
  struct Row {
    const char* what;
    bool managed;
    int32_t lockCounter;
    bool perform;
    bool raised;
  };
  const Row rows[] = {
      {"plain instance", false, 0, false, false},
      {"plain instance with events", false, 0, true, false},
      {"managed, unlocked", true, 0, true, false},
      {"managed, locked", true, 1, false, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    g_RollbackBeforeStartCounter = row.lockCounter;
    // Both instances are made before either form runs, so the two changes start from equal state.
    CInstance* viaBuiltin = Make();
    CInstance* viaPlain = Make();
    for (CInstance* i : {viaBuiltin, viaPlain}) {
      if (row.managed) i->instanceFlags |= kInstanceFlagManaged;
    }
    Builtin("instance_change", viaBuiltin, viaBuiltin, {test::Real(1), test::Bool(row.perform)});
    // Raised also clears the flag, so the check after the plain call reports that call's own error
    // and not this one's.
    EXPECT_EQ(Raised(), row.raised);
    Instance_Change(viaPlain, 1, row.perform);
    EXPECT_EQ(Raised(), row.raised);
    // The change goes on either way, the same for both forms.
    EXPECT_EQ(viaPlain->objectIndex, viaBuiltin->objectIndex);
    EXPECT_EQ(viaPlain->instanceFlags & ~kInstanceFlagManaged,
              viaBuiltin->instanceFlags & ~kInstanceFlagManaged);
    g_RollbackBeforeStartCounter = 0;
  }
}

TEST_F(PlainFormsTest, DestroyMatchesTheBuiltinForEveryTarget) {
  enum Target { kSelf, kOther, kId, kObject, kAll };
  struct Row {
    const char* what;
    // With 0 arguments the built-in falls back to self with the event run, and the plain form is
    // handed those same two values explicitly.
    int32_t argc;  // of the built-in call; the plain form gets the defaults it stands for
    Target target;
    bool runDestroyEvent;
  };
  const Row rows[] = {
      {"no argument: self with its event", 0, kSelf, true},
      {"other", 1, kOther, true},
      {"an id without the event", 2, kId, false},
      {"an object", 1, kObject, true},
      {"all", 2, kAll, false},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    int32_t destroyed[2] = {0, 0};
    for (int form = 0; form < 2; ++form) {
      CInstance* self = Make(0);
      CInstance* other = Make(1);
      CInstance* bystander = Make(1);
      // The id row aims at the bystander, which is neither self nor other, so a hit there can only
      // come from the id. The literals -2 and -3 select other and all.
      const int32_t target = row.target == kSelf    ? kTargetSelf
                             : row.target == kOther ? -2
                             : row.target == kId    ? bystander->id
                             : row.target == kObject ? 1
                                                     : -3;
      // The counter keeps growing across rows and through the cleanup destroys, so each form is
      // measured as a difference.
      const int32_t before = InstanceRegistry_DestroyedCount();
      if (form == 0) {
        std::vector<RValue> args;
        if (row.argc > 0) args.push_back(test::Real(target));
        if (row.argc > 1) args.push_back(test::Bool(row.runDestroyEvent));
        Builtin("instance_destroy", self, other, args);
      } else {
        Instance_DestroyTarget(self, other, target, row.runDestroyEvent);
      }
      // Read before the cleanup below adds its own destroys. In the object row, for example,
      // object 1 matches both other and the bystander, giving 2.
      destroyed[form] = InstanceRegistry_DestroyedCount() - before;
      EXPECT_EQ((bystander->instanceFlags & kInstanceFlagDestroyed) != 0,
                row.target == kId || row.target == kObject || row.target == kAll);
      // The id and all rows hit the bystander without asking for the event, so the object row is
      // the one that expects this flag set.
      EXPECT_EQ((bystander->instanceFlags & kInstanceFlagDestroyEventRan) != 0,
                (row.target == kId || row.target == kObject || row.target == kAll) &&
                    row.runDestroyEvent);
      // Each form starts from an empty room.
      Instance_Destroy(nullptr, nullptr, -3, false, true);
      room_->ProcessPendingInstances(false);
    }
    EXPECT_EQ(destroyed[0], destroyed[1]);
    // Equal counts alone would also hold if neither form destroyed anything.
    EXPECT_GT(destroyed[0], 0);
  }
}

TEST_F(PlainFormsTest, ActivateObjectMatchesTheBuiltin) {
  constexpr int32_t kOwnId = 0;  // stands for the instance's own id
  struct Row {
    const char* what;
    int32_t target;
    bool activated;
  };
  const Row rows[] = {
      {"its id", kOwnId, true}, {"its object", 1, true}, {"its parent", 0, true},
      {"another object", 2, false}, {"all", -3, true},
  };
  // Has no parent and no instances, so aiming at it must leave an instance of object 1
  // deactivated.
  test::DefineObjectType(2, "obj_c", -1);
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    for (const bool viaBuiltin : {true, false}) {
      CInstance* i = Make(1);
      Command_DeactivateObject(nullptr, nullptr, i->id);
      // Without a deactivated start, the rows that expect activation would pass even if the call
      // did nothing.
      ASSERT_TRUE(Deactivated(i));
      const int32_t target = row.target == kOwnId ? i->id : row.target;
      if (viaBuiltin) {
        Builtin("instance_activate_object", nullptr, nullptr, {test::Real(target)});
      } else {
        Instance_ActivateObject(nullptr, nullptr, target);
      }
      EXPECT_EQ(!Deactivated(i), row.activated) << (viaBuiltin ? "built-in" : "plain");
      Instance_Destroy(nullptr, nullptr, i->id, false, true);
      room_->ProcessPendingInstances(false);
      // Keeps the instance just removed from lingering in the cached lists when the next round
      // runs.
      Activation_MarkListsStale();
    }
  }
}

}  // namespace

}  // namespace instance_commands_test
