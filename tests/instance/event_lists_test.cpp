// Event lists and collision pairs: which (type, subtype) lists hold which objects, the collision
// marks, and when the pair set is filled.
#include "instance/event_lists.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "instance/event_dispatch.h"
#include "instance/object_types.h"
#include "support/capture_console.h"
#include "support/object_types.h"

namespace event_lists_test {

namespace {

// Gives object types chosen events, lets the builders scan them and compares the global tables
// that come out. Give attaches a handler, List copies one list out of g_EventLists, and output_
// holds the console report that CreateColPairs writes. Handlers and inheritance must be complete
// before a builder runs, since the tables reflect the objects as they were at that moment. The
// pair set and the pair option are globals too, so tests set or clear them around each build.
class EventListsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Object_Init();
    g_CollisionPairOption = false;
  }
  void TearDown() override {
    Object_FreeEventLists();
    Object_FreeAll();
  }
  void Give(int32_t index, int32_t type, int32_t subtype) {
    events_.push_back(std::make_unique<CEvent>());
    events_.back()->ownerIndex = index;
    // The table stores only the pointer; events_ owns the event and must outlive the type's use of
    // it.
    Object_Get(index)->events.Insert(EventKey(type, subtype), events_.back().get());
  }
  static std::vector<int32_t> List(int32_t type, int32_t subtype) {
    const int32_t* e = g_EventLists[type][subtype].elements;
    // The count, not the array, says how many elements are valid. The result is a copy, so a later
    // rebuild does not change it.
    return std::vector<int32_t>(e, e + g_EventListCounts[type][subtype]);
  }

  std::vector<std::unique_ptr<CEvent>> events_;
  test::ConsoleCapture output_{g_pOutputConsole};
};

TEST_F(EventListsTest, ListsHoldOwnAndInheritedHandlersInIndexOrder) {
  test::DefineObjectType(0, "parent", -1);
  test::DefineObjectType(1, "plain", -1);
  test::DefineObjectType(2, "child", 0);
  for (int32_t i = 3; i < 9; ++i) test::DefineObjectType(i, "many", -1);
  Give(0, kEventStep, 0);
  Give(0, kEventAlarm, 12);
  Give(1, kEventKeyboard, 128);
  Give(1, kEventKeyboard, 129);
  Give(1, kEventCreate, 0);
  Give(1, kEventDraw, 77);
  Give(1, kEventCleanUp, 0);
  for (int32_t i = 3; i < 9; ++i) Give(i, kEventDestroy, 0);  // grows past one block of 5
  // Object 2 gets no handler of its own, so its place in the lists of object 0 can only come from
  // this call, which must precede the build.
  Object_InheritEvents(Object_Get(2));
  Object_BuildEventLists();
  // The empty rows matter as much as the others: key 129 and Clean Up do have handlers on object
  // 1, yet their lists stay empty.
  struct Row {
    int32_t type, subtype;
    std::vector<int32_t> objects;
  } rows[] = {
      {kEventStep, 0, {0, 2}},
      {kEventAlarm, 12, {0, 2}},
      {kEventKeyboard, 128, {1}},
      {kEventKeyboard, 129, {}},
      {kEventCreate, 0, {1}},
      {kEventDraw, 77, {1}},
      {kEventCleanUp, 0, {}},
      {kEventDestroy, 0, {3, 4, 5, 6, 7, 8}},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(testing::Message() << r.type << "/" << r.subtype);
    EXPECT_EQ(List(r.type, r.subtype), r.objects);
  }
  // A rebuild starts the lists again rather than appending.
  Object_BuildEventLists();
  EXPECT_EQ(List(kEventStep, 0), (std::vector<int32_t>{0, 2}));
}

TEST_F(EventListsTest, CollisionMarksAlwaysAndPairsOnlyInPairMode) {
  test::DefineObjectType(0, "a", -1);
  test::DefineObjectType(1, "b", -1);
  test::DefineObjectType(2, "c", -1);
  Give(0, kEventCollision, 1);
  Give(1, kEventCollision, 0);
  // Neither the pair option nor a physics object is present here, so the flags are set but no pair
  // is stored.
  CreateColPairs();
  EXPECT_TRUE(g_CollisionPairs.empty());
  EXPECT_NE(Object_Get(0)->flags & kObjectFlagCollision, 0u);
  EXPECT_NE(Object_Get(1)->flags & kObjectFlagCollision, 0u);
  EXPECT_EQ(Object_Get(2)->flags & kObjectFlagCollision, 0u);
  EXPECT_NE(output_.text.find("physobjcount=0 resizes 0 final size 0\n"), std::string::npos)
      << output_.text;

  for (int mode = 0; mode < 2; ++mode) {
    SCOPED_TRACE(mode);
    g_CollisionPairs.clear();
    g_CollisionPairOption = mode == 0;
    // Mode 0 tests the option alone and mode 1 physics alone. Object 2 takes no part in the
    // collision events, so one physics object anywhere is enough to fill the set.
    Object_Get(2)->usesPhysics = mode == 1;
    // The report of the previous pass is dropped, so the search below cannot match old text.
    output_.text.clear();
    CreateColPairs();
    ASSERT_EQ(g_CollisionPairs.size(), 1u);  // both directions give one key
    // For objects 0 and 1 the larger index sits in the upper 32 bits and the smaller in the lower.
    EXPECT_EQ(*g_CollisionPairs.begin(), (uint64_t{1} << 32) | 0u);
    EXPECT_NE(output_.text.find("for 3 object types obj_col_numb=0 physobjcount=2 resizes 0 "
                                "final size 1\n"),
              std::string::npos)
        << output_.text;
  }
}

}  // namespace

}  // namespace event_lists_test
