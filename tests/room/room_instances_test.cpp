// A room's instance lists: depth insertion and list order, ids, creation at run time and from
// stored records, activation moves, destroys carried out at the end of a stage, removal, and the
// room and instance lifetimes meeting safely.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "game/data_file.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "game/run_flow.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_id_map.h"
#include "instance/instance_list.h"
#include "instance/instance_state.h"
#include "platform/thread.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/object_types.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/instance.h"
#include "vm/errors.h"

namespace room_instances_test {

namespace {

// Drives a CRoom through its calls and checks the result from several sides: the active and
// deactivated lists, the id map, the objects' instance lists, the instance flags and the
// registry's counts. Creation fills the lists, flags or activation requests mark instances, and
// ApplyActivationChanges or ProcessPendingInstances then carries the marks out. The current room,
// registry, object table, rollback frame and hooks are global, so SetUp builds a current room at
// index 3 with two object types and TearDown puts the shared state back. The last id is set to
// 99999, which makes the first instance 100000.
class RoomInstancesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHooks_ = g_RoomHooks;
    Thread_MarkMainThread();
    GC_Init();
    InstanceRegistry_Clear();
    Object_Init();
    test::DefineObjectType(0, "obj_a", -1);
    test::DefineObjectType(1, "obj_b", -1);
    Instance_SetLastId(99999);
    room_ = new CRoom();
    Room_SetCurrent(3, room_);
  }
  void TearDown() override {
    // The room goes first, while the registry and the object types its instances refer to still
    // exist. Deleting the current room must also clear the current-room pointer.
    delete room_;
    EXPECT_EQ(Room_Current(), nullptr);
    InstanceRegistry_Clear();
    Object_FreeAll();
    Run_SetRollbackFrame(0);
    Run_SetRollbackFrameLimit(0);
    g_RoomHooks = savedHooks_;  // as start-up installed them, for the tests after this one
    g_RollbackBeforeStartCounter = 0;
    g_SuppressErrors = false;
    g_ErrorRaised = false;
    // Runs after the room, registry and objects have let go of their instances; 0 is the one
    // accepted result.
    EXPECT_EQ(gctest::FreeEverything(), 0);
    CInstance_ForgetPrototype();
  }

  // Ids in list order (active: from the tail, ascending depth).
  std::vector<int32_t> ActiveIds() const {
    std::vector<int32_t> ids;
    // The cap of 1000 ends the walk if broken links form a loop, so the test fails instead of
    // hanging.
    for (CInstance* i = room_->ActiveFirst(); i != nullptr && ids.size() < 1000;
         i = CRoom::ActiveNext(i)) {
      ids.push_back(i->id);
    }
    return ids;
  }
  std::vector<int32_t> DeactivatedIds() const {
    std::vector<int32_t> ids;
    for (CInstance* i = room_->DeactivatedFirst(); i != nullptr && ids.size() < 1000;
         i = CRoom::DeactivatedNext(i)) {
      ids.push_back(i->id);
    }
    return ids;
  }
  // The same list walked from the head, reversed: both link directions must agree.
  std::vector<int32_t> ActiveIdsFromHead() const {
    std::vector<int32_t> ids;
    for (CInstance* i = room_->ActiveHead(); i != nullptr && ids.size() < 1000;
         i = CRoom::ActiveTowardTail(i)) {
      ids.insert(ids.begin(), i->id);
    }
    return ids;
  }

  static uint32_t Flags(const CInstance* i) { return i->instanceFlags; }
  // Sets the bit directly, with none of the counting a destroy call does, so tests that mark a
  // destroy this way also set the matching registry count.
  static void Flag(CInstance* i, uint32_t flag) { i->instanceFlags = Flags(i) | flag; }

  CRoom* room_ = nullptr;
  // Taken in SetUp, so a test may blank g_RoomHooks and TearDown can still restore them.
  RoomHooks savedHooks_;
};

// Seen from the tail, a new instance goes after those of smaller or equal depth. Depths 10, 5, 0,
// 5 make ids 100000 to 100003; in list order the depths read 0, 5, 5, 10, so the ids read 100002,
// 100001, 100003, 100000.
TEST_F(RoomInstancesTest, DepthInsertionKeepsAscendingListOrderWithNewerAfterEqualDepths) {
  struct Row {
    const char* what;
    std::vector<int32_t> depths;     // created in this order, ids 100000 and up
    std::vector<int32_t> listOrder;  // expected ids from the tail
  } rows[] = {
      {"equal depths in creation order", {0, 0, 0}, {100000, 100001, 100002}},
      {"between 10 and 0", {10, 0, 5}, {100001, 100002, 100000}},
      {"below everything goes to the tail", {10, 0, -1}, {100002, 100001, 100000}},
      {"above everything goes to the head", {0, 3, 7}, {100000, 100001, 100002}},
      {"equal to the middle goes after it", {10, 5, 0, 5}, {100002, 100001, 100003, 100000}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Emptying the room and rewinding the id counter lets each row expect ids from 100000 again.
    room_->DeleteActiveInstances();
    Instance_SetLastId(99999);
    for (int32_t d : r.depths) room_->CreateInstanceAtDepth(0, 0, d, 0);
    EXPECT_EQ(ActiveIds(), r.listOrder);
    EXPECT_EQ(ActiveIdsFromHead(), r.listOrder);
    EXPECT_EQ(room_->ActiveCount(), static_cast<int32_t>(r.depths.size()));
  }
  // The last row makes four instances after the rewind, so the counter ends at 100003.
  EXPECT_EQ(Instance_GetLastId(), 100003);
}

TEST_F(RoomInstancesTest, CreatedInstancesTakeTheirObjectAndAreFindable) {
  CObjectType* a = Object_Get(0);
  a->depth = -20;
  a->flags |= kObjectFlagSolid | kObjectFlagPersistent;
  // No depth is passed here, so the object's -20 applies, and its solid and persistent flags turn
  // into flags of the instance.
  CInstance* i = room_->CreateInstance(12.0f, 34.0f, 0);
  ASSERT_NE(i, nullptr);
  EXPECT_EQ(i->id, 100000);
  EXPECT_EQ(i->x, 12.0f);
  EXPECT_EQ(i->depth, -20.0f);
  EXPECT_EQ(i->objectType, a);
  EXPECT_EQ(a->ownInstances.Count(), 1u);
  EXPECT_NE(Flags(i) & kInstanceFlagSolid, 0u);
  EXPECT_NE(Flags(i) & kInstanceFlagPersistent, 0u);
  EXPECT_EQ(Instance_FindById(100000), i);
  EXPECT_EQ(room_->ActiveFirst(), i);

  CInstance* at = room_->CreateInstanceAtDepth(0, 0, 7, 1);
  EXPECT_EQ(at->depth, 7.0f);  // the given depth wins over the object's
  EXPECT_EQ(at->id, 100001);
  EXPECT_EQ(Object_Get(1)->allInstances.Count(), 1u);
}

// The mark is sought up the parent chain, not just one level: the row's flags go on object 4, the
// grandparent of 6, while object 5 between them is left as defined. Creating an instance writes
// the tree flag into the child's object type, not into the instance.
TEST_F(RoomInstancesTest, ChildOfAMarkedParentGetsTheTreeMarkAtFirstCreation) {
  struct Row {
    const char* what;
    uint32_t parentFlags;
    uint32_t childFlags;
    bool childMarked;
  } rows[] = {
      {"parent takes part in collisions", kObjectFlagCollision, 0, true},
      {"parent in the tree", kObjectFlagCollisionTree, 0, true},
      {"unmarked parent", 0, 0, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CObjectType* grand = test::DefineObjectType(4, "obj_grand", -1);
    test::DefineObjectType(5, "obj_parent", 4);
    CObjectType* child = test::DefineObjectType(6, "obj_child", 5);
    // Plain assignment wipes a tree mark left by an earlier row; otherwise the unmarked case would
    // start out marked.
    grand->flags = kObjectFlagsInitial | r.parentFlags;
    child->flags = kObjectFlagsInitial | r.childFlags;
    room_->CreateInstance(0, 0, 6);
    EXPECT_EQ((child->flags & kObjectFlagCollisionTree) != 0, r.childMarked);
    room_->DeleteActiveInstances();
  }
}

TEST_F(RoomInstancesTest, LayerCreationNeedsALayerAndManagedCreationIsReportedButDone) {
  const int32_t before = Instance_GetLastId();
  // Without a layer nothing is made, and no id is used up.
  EXPECT_EQ(room_->CreateInstanceOnLayer(0, 0, nullptr, 0), nullptr);
  EXPECT_EQ(room_->ActiveCount(), 0);
  EXPECT_EQ(Instance_GetLastId(), before);

  Object_Get(1)->flags |= kObjectFlagManaged;
  // A nonzero counter together with a managed object triggers the report. Creation still goes
  // through, as the non-null result shows.
  g_RollbackBeforeStartCounter = 1;
  g_SuppressErrors = true;  // the report then only sets the error flag
  CInstance* managed = room_->CreateInstanceAtDepth(0, 0, 0, 1);
  EXPECT_TRUE(g_ErrorRaised);
  ASSERT_NE(managed, nullptr);
  EXPECT_NE(Flags(managed) & kInstanceFlagManaged, 0u);
  EXPECT_EQ(room_->ActiveCount(), 1);

  // Cleared so that the second creation is judged on its own and not by the report above.
  g_ErrorRaised = false;
  room_->CreateInstanceAtDepth(0, 0, 0, 0);  // not managed: no report
  EXPECT_FALSE(g_ErrorRaised);
}

// ApplyActivationChanges carries out what CInstance_Deactivate and CInstance_Activate asked for:
// it moves the instance between the lists, sets or clears its in-deactivated-list flag, and takes
// it out of or back into its object's ownInstances.
TEST_F(RoomInstancesTest, ActivationChangesMoveInstancesBetweenTheLists) {
  CInstance* deep = room_->CreateInstanceAtDepth(0, 0, 10, 0);
  CInstance* mid = room_->CreateInstanceAtDepth(0, 0, 5, 0);
  CInstance* near = room_->CreateInstanceAtDepth(0, 0, 0, 0);
  CObjectType* type = Object_Get(0);

  CInstance_Deactivate(mid);
  CInstance_Deactivate(near);
  // The depths are 10, 5 and 0 and the walk starts at the tail, so near is met before mid and is
  // listed first, although mid was deactivated first.
  room_->ApplyActivationChanges();
  EXPECT_EQ(ActiveIds(), std::vector<int32_t>{deep->id});
  EXPECT_EQ(DeactivatedIds(), (std::vector<int32_t>{near->id, mid->id}));  // list order of the walk
  EXPECT_NE(Flags(mid) & kInstanceFlagInDeactivatedList, 0u);
  EXPECT_EQ(type->ownInstances.Count(), 1u);
  EXPECT_EQ(room_->DeactivatedCount(), 2);

  // A reactivated instance takes its depth position again: mid at 5 comes before deep at 10.
  CInstance_Activate(mid);
  room_->ApplyActivationChanges();
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{mid->id, deep->id}));
  EXPECT_EQ(DeactivatedIds(), std::vector<int32_t>{near->id});
  EXPECT_EQ(Flags(mid) & kInstanceFlagInDeactivatedList, 0u);
  EXPECT_EQ(type->ownInstances.Count(), 2u);

  // Deactivated and reactivated in the same stage: back at its depth position, flag clear.
  CInstance_Deactivate(deep);
  CInstance_Activate(deep);
  CInstance_Activate(near);
  room_->ApplyActivationChanges();
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{near->id, mid->id, deep->id}));
  EXPECT_TRUE(DeactivatedIds().empty());
  for (CInstance* i : {deep, mid, near}) EXPECT_EQ(Flags(i) & kInstanceFlagInDeactivatedList, 0u);
  EXPECT_EQ(type->ownInstances.Count(), 3u);
}

// One destroyed instance is active and the other deactivated, so a single pass has to deal with
// both lists.
TEST_F(RoomInstancesTest, DestroyedInstancesLeaveBothListsAndEverything) {
  CInstance* a = room_->CreateInstance(0, 0, 0);
  CInstance* b = room_->CreateInstance(0, 0, 0);
  CInstance* c = room_->CreateInstance(0, 0, 1);
  CInstance_Deactivate(c);
  room_->ApplyActivationChanges();
  // Puts a on the created list as well, to show that a destroyed instance is dropped from there
  // too.
  InstanceRegistry_AddCreated(a);
  Flag(a, kInstanceFlagDestroyed);
  Flag(c, kInstanceFlagDestroyed);
  // The flags were set by hand, so the count must be as well; the pass has to bring it back to 0.
  InstanceRegistry_SetDestroyedCount(2);
  room_->ProcessPendingInstances(false);
  EXPECT_EQ(ActiveIds(), std::vector<int32_t>{b->id});
  EXPECT_TRUE(DeactivatedIds().empty());
  // The test still reads a and c after the pass, which takes them out of the lists and the id map
  // and clears a's object but leaves the memory in place.
  EXPECT_EQ(Instance_FindById(a->id), nullptr);
  EXPECT_EQ(Instance_FindById(c->id), nullptr);
  EXPECT_EQ(a->objectType, nullptr);
  EXPECT_EQ(Object_Get(0)->ownInstances.Count(), 1u);
  EXPECT_EQ(InstanceRegistry_CreatedCount(), 0);
  EXPECT_EQ(InstanceRegistry_DestroyedCount(), 0);
}

// Two bounds are at work. Without nextFrame the limit decides: stamp 6 is below 7 and goes, stamp
// 7 is not and waits. With nextFrame the rollback frame decides: at frame 7, stamp 7 goes and
// stamp 9 waits.
TEST_F(RoomInstancesTest, DeferredDestroysWaitForTheirRollbackFrame) {
  struct Row {
    const char* what;
    int64_t stamp;
    int64_t frame, limit;
    bool nextFrame;
    bool destroyed;
  } rows[] = {
      {"stamped now, processed for the next frame", 7, 7, 7, true, true},
      {"stamped now, limit equal to the frame", 7, 7, 7, false, false},
      {"stamped before the limit", 6, 0, 7, false, true},
      {"stamped after the next frame", 9, 7, 0, true, false},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    CInstance* i = room_->CreateInstance(0, 0, 0);
    Flag(i, kInstanceFlagDeferredDestroy);
    i->deferredDestroyFrame = r.stamp;
    InstanceRegistry_SetDeferredDestroyCount(1);
    Run_SetRollbackFrame(r.frame);
    Run_SetRollbackFrameLimit(r.limit);
    room_->ProcessPendingInstances(r.nextFrame);
    EXPECT_EQ(Instance_FindById(i->id) == nullptr, r.destroyed);
    // A destroy that still waits stays counted; one carried out comes off the count.
    EXPECT_EQ(InstanceRegistry_DeferredDestroyCount(), r.destroyed ? 0 : 1);
    room_->DeleteActiveInstances();
  }
}

// Up to 250 destroys leave the moved list as it was, while 251 make the pass rebuild it. The test
// tells the two cases apart by what that list holds afterwards.
TEST_F(RoomInstancesTest, ManyDestroysInOneStageRebuildTheTreeFromTheSurvivors) {
  Object_Get(0)->flags |= kObjectFlagCollision;  // its instances are tracked as they move
  for (const int32_t destroyed : {250, 251}) {
    SCOPED_TRACE(destroyed);
    room_->DeleteActiveInstances();
    std::vector<CInstance*> made;
    // Two more than will be destroyed, so made[0] and made[1] survive.
    for (int32_t i = 0; i < destroyed + 2; ++i) made.push_back(room_->CreateInstance(0, 0, 0));
    // The reset has to come after the creations and before the move, so that made[0] is the sole
    // entry on the moved list when the pass starts.
    Collision_ResetTree();
    CInstance_SetPosition(made[0], 5, 5);  // the one instance marked since the last refresh
    for (int32_t i = 2; i < destroyed + 2; ++i) Flag(made[static_cast<size_t>(i)], kInstanceFlagDestroyed);
    InstanceRegistry_SetDestroyedCount(destroyed);
    room_->ProcessPendingInstances(false);
    EXPECT_EQ(room_->ActiveCount(), 2);
    if (destroyed > 250) {
      // Rebuilt from the active list, walked from its tail: both survivors, the active list's
      // head (the one made last) at the moved list's head.
      ASSERT_EQ(Collision_MovedCount(), 2);
      // Both survivors have the same depth, so the walk from the tail meets made[0] first. Each
      // one goes in at the head, which leaves made[1] at index 0.
      EXPECT_EQ(Collision_MovedAt(0), made[1]);
      EXPECT_EQ(Collision_MovedAt(1), made[0]);
    } else {
      ASSERT_EQ(Collision_MovedCount(), 1);
      EXPECT_EQ(Collision_MovedAt(0), made[0]);
    }
  }
}

// The third argument of CopyFrom, true here, turns stored records into instances. Two of the four
// are passed over, the one without an object and the one whose id a carried instance already
// holds, which leaves 100010 and 100013.
TEST_F(RoomInstancesTest, StoredRecordsBecomeLiveInRecordOrderWithTheirFields) {
  CRoom tmpl;
  // Gives the template its record list, which is needed before storedInstances is dereferenced
  // below.
  tmpl.InitEmptyRecord();
  RoomInstanceRecord r;
  r.x = 16;
  r.y = -8;
  r.objectIndex = 1;
  r.id = 100010;
  r.xScale = 2.0f;
  r.yScale = -1.0f;
  r.imageSpeed = 0.5f;
  r.imageIndex = 3;
  r.colour = 0x80FF0000;
  r.rotation = 45.0f;
  RoomInstanceRecord noObject = r;
  noObject.objectIndex = -1;
  noObject.id = 100011;
  RoomInstanceRecord carriedId = r;
  carriedId.id = 100012;
  RoomInstanceRecord second = r;
  second.id = 100013;
  second.objectIndex = 0;
  *tmpl.storedInstances = {r, noObject, carriedId, second};

  CInstance carried(0, 0, 100012, 0, false);
  InstanceRegistry_AddCarried(&carried);
  CRoom* live = new CRoom();
  live->CopyFrom(&tmpl, false, true);
  EXPECT_EQ(live->newInstanceIds, (std::vector<int32_t>{100010, 100013}));
  std::vector<int32_t> ids;
  for (CInstance* i = live->ActiveFirst(); i != nullptr; i = CRoom::ActiveNext(i)) {
    ids.push_back(i->id);
  }
  EXPECT_EQ(ids, (std::vector<int32_t>{100010, 100013}));

  CInstance* made = Instance_FindById(100010);
  ASSERT_NE(made, nullptr);
  EXPECT_EQ(made->x, 16.0f);
  EXPECT_EQ(made->y, -8.0f);
  EXPECT_EQ(made->objectType, Object_Get(1));
  EXPECT_EQ(made->imageXScale, 2.0f);
  EXPECT_EQ(made->imageYScale, -1.0f);
  EXPECT_EQ(made->imageSpeed, 0.5f);
  EXPECT_EQ(made->imageIndex, 3.0f);
  // The top byte of the stored colour becomes the alpha and the low 24 bits the blend: 0x80FF0000
  // splits into 0x80, which is 128 of 255 or about 0.5, and 0xFF0000.
  EXPECT_EQ(made->imageBlend, 0xFF0000u);
  EXPECT_FLOAT_EQ(made->imageAlpha, 128.0f / 255.0f);
  EXPECT_EQ(made->imageAngle, 45.0f);
  EXPECT_EQ(Flags(made) & kInstanceFlagDefaultDraw, 0u);

  // Freeing the live room takes its instances out of the id map and their object's lists.
  delete live;
  EXPECT_EQ(Instance_FindById(100010), nullptr);
  EXPECT_EQ(Object_Get(1)->ownInstances.Count(), 0u);
  // The carried instance is a local, so the registry has to drop its pointer before the test body
  // ends; TearDown would be too late.
  InstanceRegistry_ClearCarried();
}

// With the third argument false, a live room's instances are copied as they stand: separate
// instances under the same ids, each in the same kind of list as its source.
TEST_F(RoomInstancesTest, CopyingALiveRoomCopiesItsInstancesWithTheirIds) {
  CInstance* a = room_->CreateInstanceAtDepth(3, 4, 5, 0);
  CInstance* b = room_->CreateInstanceAtDepth(0, 0, -5, 1);
  CInstance_Deactivate(b);
  room_->ApplyActivationChanges();
  // As a local, the copy is destroyed at the end of the body, before TearDown frees the object
  // types its instances have joined.
  CRoom copy;
  copy.CopyFrom(room_, false, false);
  ASSERT_EQ(copy.ActiveCount(), 1);
  ASSERT_EQ(copy.DeactivatedCount(), 1);
  CInstance* ca = copy.ActiveFirst();
  CInstance* cb = copy.DeactivatedFirst();
  EXPECT_NE(ca, a);
  EXPECT_EQ(ca->id, a->id);
  EXPECT_EQ(ca->x, 3.0f);
  EXPECT_EQ(ca->depth, 5.0f);
  EXPECT_EQ(cb->id, b->id);
  EXPECT_NE(Flags(cb) & kInstanceFlagInDeactivatedList, 0u);
  EXPECT_EQ(Object_Get(0)->ownInstances.Count(), 2u);  // the copy joined its object
  EXPECT_EQ(Object_Get(1)->ownInstances.Count(), 0u);  // deactivated ones do not
}

// The calls undo different amounts. RemoveInstance takes the instance out of the id map and away
// from its object, DetachInstance leaves it with its object, UnlinkInstance is checked for the
// list alone, and DeleteActiveInstances also clears the registry's entries.
TEST_F(RoomInstancesTest, RemovalDetachUnlinkAndDeleteEachLeaveTheRoomConsistent) {
  CInstance* a = room_->CreateInstance(0, 0, 0);
  CInstance* b = room_->CreateInstance(0, 0, 0);
  CInstance* c = room_->CreateInstance(0, 0, 0);
  CInstance* d = room_->CreateInstance(0, 0, 1);

  room_->RemoveInstance(a, false);
  EXPECT_EQ(Instance_FindById(a->id), nullptr);
  EXPECT_EQ(a->objectType, nullptr);
  EXPECT_EQ(a->ownerList, nullptr);

  room_->DetachInstance(b);  // travels on: alive, still with its object
  EXPECT_EQ(Instance_FindById(b->id), nullptr);
  EXPECT_EQ(b->objectType, Object_Get(0));
  EXPECT_EQ(Object_Get(0)->ownInstances.Count(), 2u);  // b and c
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{c->id, d->id}));

  room_->UnlinkInstance(c);
  EXPECT_EQ(ActiveIds(), std::vector<int32_t>{d->id});
  room_->UnlinkInstance(c);  // in no list any more: nothing
  EXPECT_EQ(room_->ActiveCount(), 1);

  // Puts d on three registry lists, since entries left there after the deletion would point at an
  // instance the room no longer has.
  InstanceRegistry_AddPendingChange(d);
  InstanceRegistry_AddPendingActivation(d);
  InstanceRegistry_AddCreated(d);
  room_->DeleteActiveInstances();
  EXPECT_EQ(room_->ActiveCount(), 0);
  EXPECT_EQ(room_->ActiveFirst(), nullptr);
  EXPECT_EQ(InstanceRegistry_PendingChangeCount(), 0);
  EXPECT_EQ(InstanceRegistry_PendingActivationCount(), 0);
  EXPECT_EQ(InstanceRegistry_CreatedCount(), 0);
  // Detaching left b with its object but in no room, so no room will take it off that object. It
  // is done here, before TearDown frees the object types.
  Object_RemoveInstance(b->objectType, b);
  b->objectType = nullptr;
}

// The middle instance is deleted directly, so its destructor has to join up both neighbours and
// lower the room's count. Walking from each end checks both link directions.
TEST_F(RoomInstancesTest, AnInstanceFreedWhileInARoomLeavesItsList) {
  CInstance* a = room_->CreateInstance(0, 0, 0);
  CInstance* b = room_->CreateInstance(0, 0, 0);
  CInstance* c = room_->CreateInstance(0, 0, 0);
  delete b;
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{a->id, c->id}));
  EXPECT_EQ(ActiveIdsFromHead(), (std::vector<int32_t>{a->id, c->id}));
  EXPECT_EQ(room_->ActiveCount(), 2);
}

TEST_F(RoomInstancesTest, AFreedLiveRoomStopsBeingCurrent) {
  auto* live = new CRoom();
  Room_SetLive(2, live);
  Room_SetCurrent(2, live);
  EXPECT_EQ(Room_CurrentIndex(), 2);
  EXPECT_EQ(ActiveList_Current(), live->ActiveList());
  // Setting the live entry to null is what frees the room; the test has no delete of its own. The
  // current room, its index and the current active list must all reset, or they would still refer
  // to the freed room.
  Room_SetLive(2, nullptr);
  EXPECT_EQ(Room_Current(), nullptr);
  EXPECT_EQ(Room_CurrentIndex(), -1);
  EXPECT_EQ(ActiveList_Current(), nullptr);
  // Restores what SetUp left, so TearDown's check that deleting the current room clears it still
  // has something to test.
  Room_SetCurrent(3, room_);
}

// Instances on layers need a game of the newer behaviour; the flag is put back afterwards.
class RoomLayersTest : public RoomInstancesTest {
 protected:
  void SetUp() override {
    RoomInstancesTest::SetUp();
    saved_ = g_GameFile.header.newBehaviour;
    g_GameFile.header.newBehaviour = true;
  }
  void TearDown() override {
    // The base goes first, so the room and its layers are deleted under the same behaviour the
    // test ran with; the flag is put back after that.
    RoomInstancesTest::TearDown();
    g_GameFile.header.newBehaviour = saved_;
  }
  static int32_t LayerOf(CInstance* i) { return i->layer; }
  static bool OnLayer(const CInstance* i) { return (Flags(i) & kInstanceFlagOnLayer) != 0; }
  bool saved_ = false;
};

// The template's element carries the id 100010. When the records become live, the instance with
// that id is tied to the copied element and takes the layer's depth of -10. Record 100011 has no
// element, so it stays off the layers until Room_SetupLayerElements runs.
TEST_F(RoomLayersTest, StoredInstancesLandOnTheLayerHoldingTheirIdOthersAtLayerSetUp) {
  CRoom tmpl;
  tmpl.InitEmptyRecord();
  CLayer* front = Layer_Create(&tmpl, -10, "Front");
  CLayer* back = Layer_Create(&tmpl, 50, "Back");
  auto* element =
      static_cast<CLayerInstanceElement*>(LayerElementPool_Alloc(LayerElementKind::Instance));
  element->instanceId = 100010;
  Layer_AddElement(&tmpl, front, element, false);
  RoomInstanceRecord held;
  held.objectIndex = 0;
  held.id = 100010;
  RoomInstanceRecord loose = held;
  loose.id = 100011;
  *tmpl.storedInstances = {held, loose};

  auto* live = new CRoom();
  live->CopyFrom(&tmpl, false, true);
  // The live room has its own copies of the template's layers, under the same ids.
  CLayer* liveFront = Layer_FindById(live, front->id);
  ASSERT_NE(liveFront, nullptr);
  EXPECT_NE(liveFront, front);
  ASSERT_NE(Layer_FindById(live, back->id), nullptr);
  EXPECT_EQ(live->layers.count, 2);

  CInstance* a = Instance_FindById(100010);
  CInstance* b = Instance_FindById(100011);
  ASSERT_NE(a, nullptr);
  ASSERT_NE(b, nullptr);
  EXPECT_TRUE(OnLayer(a));
  EXPECT_EQ(LayerOf(a), front->id);
  EXPECT_EQ(a->depth, -10.0f);
  EXPECT_EQ(liveFront->elements.count, 1);  // the copied element was reused, not doubled
  EXPECT_EQ(static_cast<CLayerInstanceElement*>(liveFront->elements.first)->instance, a);
  EXPECT_EQ(element->instance, nullptr);  // the template's element stays a placeholder
  EXPECT_FALSE(OnLayer(b));

  // The room's layer set-up places the other one on a dynamic layer of its depth and leaves the
  // first where it is.
  Room_SetupLayerElements(live);
  EXPECT_TRUE(OnLayer(b));
  CLayer* dynamic = Layer_FindById(live, LayerOf(b));
  ASSERT_NE(dynamic, nullptr);
  EXPECT_TRUE(dynamic->dynamic);
  EXPECT_EQ(dynamic->depth, 0);
  EXPECT_EQ(LayerOf(a), front->id);
  EXPECT_EQ(liveFront->elements.count, 1);
  // Front is at -10 and Back at 50, so neither fits depth 0 and a third layer was added. It
  // belongs to the live room alone; the template still has two.
  EXPECT_EQ(live->layers.count, 3);
  EXPECT_EQ(tmpl.layers.count, 2);
  delete live;
}

// Four instances cover the cases: active on the doomed layer, deactivated, managed during a
// rollback session, and on another layer. The deactivation is applied before the layer goes, so
// asleep is already in the other list by then.
TEST_F(RoomLayersTest, DestroyingAnInstanceLayerDestroysItsInstancesAsInstanceDestroyWould) {
  CLayer* doomed = Layer_Create(room_, 0, "Doomed");
  CLayer* other = Layer_Create(room_, 5, "Other");
  CInstance* plain = room_->CreateInstanceOnLayer(0, 0, doomed, 0);
  CInstance* asleep = room_->CreateInstanceOnLayer(0, 0, doomed, 0);
  CInstance* managed = room_->CreateInstanceOnLayer(0, 0, doomed, 0);
  CInstance* elsewhere = room_->CreateInstanceOnLayer(0, 0, other, 0);
  CInstance_Deactivate(asleep);
  room_->ApplyActivationChanges();
  Flag(managed, kInstanceFlagManaged);
  Run_SetRollbackActive(1);
  Run_SetRollbackFrame(7);

  Layer_Destroy(room_, doomed->id);
  // The session has to be active just while the layer is destroyed. The later passes go by the
  // stamp and the frame, which stays at 7.
  Run_SetRollbackActive(0);
  EXPECT_EQ(Layer_FindById(room_, doomed->id), nullptr);
  // Destroyed at once with its Destroy event.
  EXPECT_NE(Flags(plain) & kInstanceFlagDestroyed, 0u);
  EXPECT_NE(Flags(plain) & kInstanceFlagDestroyEventRan, 0u);
  // A deactivated instance is not destroyed; it only loses its layer.
  EXPECT_EQ(Flags(asleep) & kInstanceFlagDestroyed, 0u);
  EXPECT_FALSE(OnLayer(asleep));
  // A managed instance in a rollback session waits for its frame, Destroy event to run then.
  EXPECT_EQ(Flags(managed) & kInstanceFlagDestroyed, 0u);
  EXPECT_NE(Flags(managed) & kInstanceFlagDeferredDestroy, 0u);
  EXPECT_NE(Flags(managed) & kInstanceFlagDeferredDestroyEvent, 0u);
  EXPECT_EQ(managed->deferredDestroyFrame, 7);
  EXPECT_EQ(InstanceRegistry_DeferredDestroyCount(), 1);
  EXPECT_EQ(Flags(elsewhere) & kInstanceFlagDestroyed, 0u);

  // The end of the stage removes the destroyed one; the next rollback frame the deferred one.
  const int32_t plainId = plain->id;
  // The rollback limit is 0 here, and the stamp of 7 is not below it, so managed outlives this
  // pass.
  room_->ProcessPendingInstances(false);
  EXPECT_EQ(Instance_FindById(plainId), nullptr);
  EXPECT_EQ(ActiveIds(), (std::vector<int32_t>{managed->id, elsewhere->id}));
  EXPECT_EQ(DeactivatedIds(), std::vector<int32_t>{asleep->id});
  const int32_t managedId = managed->id;
  // For the next frame the bound comes from frame 7 instead, so the stamp of 7 is now due.
  room_->ProcessPendingInstances(true);
  EXPECT_EQ(Instance_FindById(managedId), nullptr);
  EXPECT_EQ(ActiveIds(), std::vector<int32_t>{elsewhere->id});
}

// The managed flag, the active session and frame 7 match the test above and the hooks alone
// differ, which shows that the choice to defer is made through g_RoomHooks.
TEST_F(RoomLayersTest, WithoutRollbackHooksALayerDestroyTakesManagedInstancesAtOnce) {
  g_RoomHooks = RoomHooks{};  // the game's rollback session is then never asked
  CLayer* doomed = Layer_Create(room_, 0, "Doomed");
  CInstance* managed = room_->CreateInstanceOnLayer(0, 0, doomed, 0);
  Flag(managed, kInstanceFlagManaged);
  Run_SetRollbackActive(1);
  Run_SetRollbackFrame(7);

  Layer_Destroy(room_, doomed->id);
  Run_SetRollbackActive(0);
  EXPECT_NE(Flags(managed) & kInstanceFlagDestroyed, 0u);
  EXPECT_NE(Flags(managed) & kInstanceFlagDestroyEventRan, 0u);
  EXPECT_EQ(Flags(managed) & kInstanceFlagDeferredDestroy, 0u);
  EXPECT_EQ(InstanceRegistry_DeferredDestroyCount(), 0);
}

}  // namespace

}  // namespace room_instances_test
