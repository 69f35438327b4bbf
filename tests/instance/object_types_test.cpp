// Object types: the OBJT loader (layout, physics by version, hostile input), inheritance,
// collision-event expansion, the internal object, deletion with live instances, and target walks.
#include "instance/object_types.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/event_dispatch.h"
#include "instance/instance_registry.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/object_types.h"
#include "support/test_room.h"
#include "value/instance.h"

namespace object_types_test {

namespace {

using test::DataFileWriter;
using test::ObjectDef;

// Each test starts from an empty type table and may fill it either through Load, which exercises
// the chunk loader, or through DefineObjectType. Both consoles are captured for the life of the
// fixture, so loader messages can be compared as text.
class ObjectTypesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Object_Init();
  }
  void TearDown() override {
    InstanceRegistry_Clear();
    Object_FreeAll();
  }

  // Builds the file and loads its OBJT chunk; the loader's error text, or "".
  std::string Load(DataFileWriter& w) {
    // The bytes live in the fixture rather than in a local, so they outlast this call while the
    // test examines the loaded types.
    image_ = w.Build();
    EXPECT_FALSE(image_.empty()) << w.error();
    const test::ChunkPlace& objt = w.layout().chunks.at("OBJT");
    std::string error;
    // The bool result is dropped: callers compare the returned text with "", so a failure shows
    // its message in the assertion output.
    Object_LoadChunk(image_.data(), image_.size(), objt.payloadOffset, objt.size,
                     w.gen8().bytecodeVersion, &error);
    return error;
  }

  std::vector<uint8_t> image_;
  test::ConsoleCapture debug_{g_pDebugConsole}, output_{g_pOutputConsole};
};

// A parent of -1 means none. The first two numbers of an event are its type and subtype; for a
// collision event the subtype is the index of the other object.
ObjectDef Named(const char* name, int32_t parent = -1, std::vector<test::EventDef> events = {}) {
  ObjectDef d;
  d.name = name;
  d.parent = parent;
  d.events = std::move(events);
  return d;
}

TEST_F(ObjectTypesTest, RecordsLoadWithEmptySlotsAndTheInternalObjectAfterThem) {
  DataFileWriter w;
  ObjectDef a = Named("obj_a");
  a.sprite = static_cast<int32_t>(0x80000005u);  // bit 31 flag on sprite 5
  a.visible = false;
  a.solid = true;
  a.persistent = true;
  a.depth = -7;
  a.mask = 3;
  w.AddObject(a);
  w.AddObject(Named("obj_b"));
  w.AddObject(Named("obj_c"));
  w.AddEmptyObjectSlot();
  w.AddObject(Named("obj_e"));
  ASSERT_EQ(Load(w), "");

  // An empty slot still uses up an index, so obj_e lands at 4 and references by index stay valid.
  EXPECT_FALSE(Object_Exists(3));
  EXPECT_TRUE(Object_Exists(4));
  EXPECT_STREQ(Object_GetName(3), "<undefined>");
  EXPECT_EQ(Object_Find("obj_e"), 4);
  // Lookup by name is case-sensitive and answers -1 when nothing matches.
  EXPECT_EQ(Object_Find("OBJ_E"), -1);
  const CObjectType* t = Object_Get(0);
  ASSERT_NE(t, nullptr);
  // The stored 0x80000005 loses its top bit: 0x80000005 & 0x7FFFFFFF = 5.
  EXPECT_EQ(t->sprite, 5);
  EXPECT_EQ(t->depth, -7);
  EXPECT_EQ(t->mask, 3);
  // The comparison is exact, so it also proves that the visible flag is absent. The expanded flag
  // is set by the load itself, with no separate call from the test.
  EXPECT_EQ(t->flags, kObjectFlagConstructed | kObjectFlagSolid | kObjectFlagPersistent |
                          kObjectFlagExpanded);
  // -1 is 0xFFFFFFFF and has bit 31 set too, yet it must stay "no sprite" and not be masked to
  // 0x7FFFFFFF.
  EXPECT_EQ(Object_Get(1)->sprite, -1);

  // Five slots came from the chunk, 0 to 4 with the empty one counted, so the internal object
  // takes 5 and the next added type 6. Each is named after its own index.
  EXPECT_EQ(g_InternalObjectIndex, 5);
  EXPECT_STREQ(Object_GetName(5), "__QBInternalObject__5");
  EXPECT_EQ(Object_Add(), 6);
  EXPECT_STREQ(Object_GetName(6), "__QBInternalObject__6");
  // Only the fixed part of the line is matched, since the measured time differs from run to run.
  EXPECT_NE(output_.text.find("Collision Event time(microsecs)="), std::string::npos);
  EXPECT_TRUE(Object_Prepare());
  // Seven is the table size, empty slot 3 included: five loaded slots, the internal object and the
  // added one.
  EXPECT_EQ(debug_.text, "Preparing 7 objects:\n");
}

TEST_F(ObjectTypesTest, PhysicsSettingsFollowTheBytecodeVersion) {
  // Each row loads the same definition: friction 0.7, not awake, kinematic. Versions 6 and 8 must
  // ignore those three and give 0.2, awake and not kinematic, while 9 and 15 keep them. Rows 8 and
  // 9 sit on either side of the switch. The points load in every version.
  struct Row {
    uint8_t version;
    float friction;
    bool awake, kinematic;
    int32_t points;
  } rows[] = {{6, 0.2f, true, false, 2}, {8, 0.2f, true, false, 2}, {9, 0.7f, false, true, 2},
              {15, 0.7f, false, true, 2}};
  for (const Row& r : rows) {
    SCOPED_TRACE(static_cast<int>(r.version));
    // Every row reads slot 0, so the type from the previous version has to go before the next
    // load.
    Object_FreeAll();
    Object_Init();
    DataFileWriter w;
    w.gen8().bytecodeVersion = r.version;
    ObjectDef d = Named("obj_phys", -1, {{kEventStep, 0, -1}});
    d.physics.uses = true;
    d.physics.friction = 0.7f;
    d.physics.awake = false;
    d.physics.kinematic = true;
    d.physics.points = {{1.0f, 2.0f}, {3.0f, 4.0f}};
    w.AddObject(d);
    ASSERT_EQ(Load(w), "");
    const CObjectType* t = Object_Get(0);
    ASSERT_NE(t, nullptr);
    EXPECT_TRUE(t->usesPhysics);
    EXPECT_FLOAT_EQ(t->friction, r.friction);
    EXPECT_EQ(t->awake, r.awake);
    EXPECT_EQ(t->kinematic, r.kinematic);
    ASSERT_EQ(t->pointCount, r.points);
    // Points are stored flat as x, y pairs, so the y of point 1 is at 2 * 1 + 1 = 3.
    EXPECT_FLOAT_EQ(t->physicsPoints[3], 4.0f);
    // The event block after the points was found.
    EXPECT_NE(Object_FindEvent(t, kEventStep, 0), nullptr);
  }
}

TEST_F(ObjectTypesTest, NearestAncestorEventWinsAndOwnEventsStay) {
  DataFileWriter w;
  w.AddObject(Named("grand", -1, {{kEventStep, 0, -1}, {kEventCreate, 0, -1}}));
  w.AddObject(Named("child", 0, {{kEventStep, 0, -1}}));
  w.AddObject(Named("grandchild", 1));
  ASSERT_EQ(Load(w), "");
  const CObjectType* g = Object_Get(2);
  ASSERT_NE(g, nullptr);
  // ownerIndex tells which object defined the event. Step is defined by both 0 and 1, and the
  // nearer ancestor, 1, wins; create exists only on 0 and comes down through 1.
  EXPECT_EQ(Object_FindEvent(g, kEventStep, 0)->ownerIndex, 1);
  EXPECT_EQ(Object_FindEvent(g, kEventCreate, 0)->ownerIndex, 0);
  EXPECT_EQ(Object_FindOwnEvent(g, kEventStep, 0), nullptr);
  EXPECT_NE(Object_FindOwnEvent(Object_Get(1), kEventStep, 0), nullptr);
  EXPECT_TRUE(Object_IsChildOf(g, 0));
  // A type does not count as its own child.
  EXPECT_FALSE(Object_IsChildOf(g, 2));
  EXPECT_EQ(Object_Get(2)->parent, Object_Get(1));

  CObjectType* gm = Object_Get(2);
  // The grandchild defines no events itself, so its map must end up empty once the inherited ones
  // are gone.
  Object_RemoveInheritedEvents(gm);
  EXPECT_FALSE(Object_HasEvent(gm, kEventStep, 0));
  EXPECT_EQ(gm->events.Count(), 0u);
}

TEST_F(ObjectTypesTest, CollisionWithAParentAnswersItsDescendantsUnlessOverridden) {
  // 0 target parent P, 1 child C of P, 2 grandchild D of C, 3 other child E of P,
  // 4 A collides with P and defines its own event for C; 5 B inherits A.
  DataFileWriter w;
  w.AddObject(Named("P"));
  w.AddObject(Named("C", 0));
  w.AddObject(Named("D", 1));
  w.AddObject(Named("E", 0));
  w.AddObject(Named("A", -1, {{kEventCollision, 0, -1}, {kEventCollision, 1, -1}}));
  w.AddObject(Named("B", 4));
  ASSERT_EQ(Load(w), "");
  const CObjectType* a = Object_Get(4);
  CEvent* withP = Object_FindEvent(a, kEventCollision, 0);
  CEvent* withC = Object_FindEvent(a, kEventCollision, 1);
  ASSERT_NE(withP, nullptr);
  ASSERT_NE(withC, nullptr);
  // The two events must be different objects, or the pointer comparisons below could not tell
  // which one answered.
  ASSERT_NE(withP, withC);
  EXPECT_EQ(Object_FindEvent(a, kEventCollision, 3), withP);  // E, child of P
  EXPECT_EQ(Object_FindEvent(a, kEventCollision, 2), withC);  // D below C: C's own event
  // B defines no events, so it must answer with A's very event objects, the expanded entries for D
  // and E included.
  const CObjectType* b = Object_Get(5);
  EXPECT_EQ(Object_FindEvent(b, kEventCollision, 3), withP);
  EXPECT_EQ(Object_FindEvent(b, kEventCollision, 2), withC);
  EXPECT_NE(b->flags & kObjectFlagExpanded, 0u);
}

TEST_F(ObjectTypesTest, MalformedChunksFailCleanlyAndLoadNothing) {
  DataFileWriter w;
  w.AddObject(Named("obj_a", -1, {{kEventStep, 0, -1}}));
  w.AddObject(Named("obj_b", 0));
  image_ = w.Build();
  ASSERT_FALSE(image_.empty()) << w.error();
  const test::ChunkPlace objt = w.layout().chunks.at("OBJT");
  const uint32_t rec = w.layout().objectRecordOffsets[0];
  // Each row overwrites one 32-bit word of a valid image, so the failure comes from that word
  // alone. Several values are picked to wrap in 32-bit arithmetic: 0x40000000 table entries of 4
  // bytes make 2^32, which is 0 in 32 bits, and 0xFFFFFFFE + 4 becomes 2.
  struct Row {
    const char* what;
    uint32_t at;
    uint32_t value;
  } rows[] = {
      {"count past the chunk", objt.payloadOffset, 0x40000000u},
      {"record offset past the image", objt.payloadOffset + 4, 0xFFFFFFF0u},
      {"name offset past the image", rec, 0xFFFFFFF0u},
      {"point count huge", rec + 68, 0x7FFFFFFFu},
      {"point count negative", rec + 68, 0xFFFFFFFFu},
      {"event type count huge", rec + 84, 0x10000000u},
      {"event list offset past the image", rec + 88, 0xFFFFFFFEu},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    Object_FreeAll();
    Object_Init();
    // A fresh copy per row keeps one row's damage out of the next.
    std::vector<uint8_t> bad = image_;
    DataFileWriter::PutU32(&bad, r.at, r.value);
    std::string error;
    EXPECT_FALSE(Object_LoadChunk(bad.data(), bad.size(), objt.payloadOffset, objt.size, 15,
                                  &error));
    EXPECT_NE(error.find("runs past the data file"), std::string::npos) << error;
    EXPECT_FALSE(Object_Exists(0));
    // A failed load leaves no partial table, even when the broken word is met after some of the
    // data was already read.
    EXPECT_EQ(g_ObjectCount, 0);
  }
  // Every truncation of the image inside the chunk fails without a crash.
  for (uint32_t size = objt.payloadOffset; size < objt.payloadOffset + objt.size; size += 3) {
    // Only the image size shrinks while the chunk keeps its declared size. Steps of 3 also cut in
    // the middle of 4-byte words. The null error pointer checks that the message is optional.
    Object_FreeAll();
    Object_Init();
    EXPECT_FALSE(Object_LoadChunk(image_.data(), size, objt.payloadOffset, objt.size, 15, nullptr));
  }
}

TEST_F(ObjectTypesTest, DeletingATypeWithLiveInstancesLeavesNoDanglingPointer) {
  test::DefineObjectType(0, "parent", -1);
  test::DefineObjectType(1, "child", 0);
  test::DefineObjectType(2, "grandchild", 1);
  CInstance a(0, 0, 100001, 1, false), b(0, 0, 100002, 2, false);
  test::TestRoom room(false);
  room.Add(&a);
  room.Add(&b);
  ASSERT_EQ(a.objectType, Object_Get(1));
  // allInstances counts descendants as well: a through the child and b through the grandchild.
  EXPECT_EQ(Object_Get(0)->allInstances.Count(), 2u);

  EXPECT_TRUE(Object_Delete(1));
  EXPECT_FALSE(Object_Exists(1));
  EXPECT_EQ(a.objectType, nullptr);
  EXPECT_EQ(Object_Get(0)->allInstances.Count(), 1u);  // only b, through the grandchild
  EXPECT_EQ(Object_Get(0)->children.Count(), 0u);
  // The grandchild is left without a parent; it is not handed up to type 0.
  EXPECT_EQ(Object_Get(2)->parent, nullptr);
  EXPECT_TRUE(Object_Delete(1));  // absent: still true
  CInstanceIterator it(1, nullptr, nullptr);
  EXPECT_EQ(it.Next(), nullptr);
  Room_SetCurrent(0, &room.room);
  PerformEvent(&a, &a, a.objectIndex, kEventStep, 0);  // no type: nothing happens
  InstanceRegistry_Clear();
}

// Types can arrive before Object_Init (a chunk load, a type inserted alone): an instance freed
// afterwards while still on its type's lists must leave them, or the next walk or delete of the
// type reads freed memory.
TEST_F(ObjectTypesTest, InstancesLeaveTypesMadeWithoutInit) {
  for (const bool fromChunk : {false, true}) {
    SCOPED_TRACE(fromChunk ? "chunk load" : "inserted alone");
    Object_FreeAll();
    // Freeing the types undoes the Object_Init of SetUp, hook included. Whichever way the type
    // arrives next has to install the hook again, as the checks after the inner scope depend on
    // it.
    ASSERT_EQ(g_CInstanceHooks.removeFromObjectType, nullptr);
    if (fromChunk) {
      DataFileWriter w;
      w.AddObject(Named("obj_a"));
      ASSERT_EQ(Load(w), "");
    } else {
      test::DefineObjectType(0, "obj_a", -1);
    }
    ASSERT_NE(Object_Get(0), nullptr);
    {
      // The inner scope ends the instance's life while the type still exists, so the lists can be
      // inspected after the destructor has run.
      CInstance instance(0, 0, 100001, 0, false);
      Object_AddInstance(Object_Get(0), &instance);
      instance.objectType = Object_Get(0);
      EXPECT_EQ(Object_Get(0)->ownInstances.Count(), 1u);
    }  // freed while still on the type's lists
    EXPECT_EQ(Object_Get(0)->ownInstances.Count(), 0u);
    EXPECT_EQ(Object_Get(0)->allInstances.Count(), 0u);
    InstanceRegistry_Clear();
  }
}

TEST_F(ObjectTypesTest, TargetWalksFollowTheTypeListsThenThePendingLists) {
  test::DefineObjectType(0, "parent", -1);
  test::DefineObjectType(1, "child", 0);
  test::DefineObjectType(2, "other", -1);
  CInstance p(0, 0, 100001, 0, false), c(0, 0, 100002, 1, false), o(0, 0, 100003, 2, false);
  CInstance changed(0, 0, 100004, 1, false), activated(0, 0, 100005, 0, false);
  CInstance hidden(0, 0, 100006, 1, false);
  test::TestRoom room(false);
  room.Add(&p);
  room.Add(&c);
  room.Add(&o);
  room.AddDeactivated(&hidden);
  // These two are never added to the room, so a walk can reach them only through the pending
  // lists.
  InstanceRegistry_AddPendingChange(&changed);
  InstanceRegistry_AddPendingActivation(&activated);
  (&activated)->instanceFlags = kInstanceFlagInDeactivatedList;

  auto walk = [](int32_t target, bool deactivated) {
    std::vector<int32_t> ids;
    CInstanceIterator it(target, nullptr, nullptr, deactivated);
    // Next returns the current instance without moving on; Advance does the step, so leaving it
    // out would loop for ever.
    for (QBObjectBase* x; (x = it.Next()) != nullptr; it.Advance()) {
      ids.push_back(static_cast<CInstance*>(x)->id);
    }
    return ids;
  };
  // Outside a room: -3 walks nothing.
  EXPECT_TRUE(walk(kTargetAll, false).empty());
  Room_SetCurrent(0, &room.room);
  // Expected ids are in walk order. For target 0 the type lists give 100001 and 100002, then the
  // pending change 100004 and the pending activation 100005 follow; 100006 appears only when
  // deactivated instances are asked for. kTargetAll covers the room's active instances without the
  // pending ones. An unknown id, -4 and a missing type walk nothing.
  struct Row {
    int32_t target;
    bool deactivated;
    std::vector<int32_t> ids;
  } rows[] = {
      {0, false, {100001, 100002, 100004, 100005}},
      {0, true, {100001, 100002, 100004, 100005, 100006}},
      {1, false, {100002, 100004}},
      {2, false, {100003}},
      {kTargetAll, false, {100001, 100002, 100003}},
      {100003, false, {100003}},
      {100099, false, {}},
      {-4, false, {}},
      {77, false, {}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.target);
    EXPECT_EQ(walk(r.target, r.deactivated), r.ids);
  }
  // A type whose own list is empty still walks instances changed into it this frame.
  test::DefineObjectType(3, "empty", -1);
  CInstance late(0, 0, 100007, 3, false);
  InstanceRegistry_AddPendingChange(&late);
  EXPECT_EQ(walk(3, false), std::vector<int32_t>{100007});
  // The registry holds pointers to the local instances, which die at the end of this body, before
  // TearDown runs, so it has to be emptied here.
  InstanceRegistry_Clear();
}

}  // namespace

}  // namespace object_types_test
