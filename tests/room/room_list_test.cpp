// The room table and room order: next and previous rooms, the GEN8 order by bytecode version,
// rooms made at run time, stored instance records added by scripts, and the room_* built-ins.
#include "room/room_list.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "room/room.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/values.h"
#include "value/array.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace room_list_test {

namespace {

// Exercises the global room table and the room order, first through the C++ calls and then through
// the room_* built-ins by name. The table owns its rooms and keeps their names, while the order is
// a separate list of indices that may name rooms the table does not hold. The fixture starts the
// table in SetUp and frees it in TearDown, so indices count from 0 in each test. The environment
// registered here belongs to GoogleTest, which deletes it after the run.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

class RoomListTest : public ::testing::Test {
 protected:
  void SetUp() override { Room_Init(); }
  void TearDown() override {
    Room_FreeAll();
    CodeClearBuiltins();
  }

  // Rooms 0 .. n-1, named "rm_<i>", each 100 + i wide.
  static void MakeRooms(int32_t n) {
    for (int32_t i = 0; i < n; ++i) {
      auto* room = new CRoom();  // the table takes ownership
      // Distinct widths let later checks tell which room a copy came from: 103 means room 3.
      room->width = 100 + i;
      room->InitEmptyRecord();
      // The string is a temporary that dies with this statement, so the table has to keep its own
      // copy of the name.
      Room_SetEntry(i, room, ("rm_" + std::to_string(i)).c_str());
    }
  }

  // Finds the built-in by name and runs its handler directly, so Room_RegisterBuiltins must have
  // run first. A string or array result belongs to the caller, who has to release it.
  RValue Call(const char* name, std::vector<RValue> args) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    RValue result{{0}, 0, kKindUndefined};
    g_BuiltinFunctions[id].handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    return result;
  }
};

// A room at the end of the order, or missing from it, gives -1. In {2, 5, 2, 6} room 2 appears
// twice and its last place counts: next is 6 and previous 5, where the first place would give 5
// and -1.
TEST_F(RoomListTest, NextAndPreviousFollowTheOrder) {
  const struct {
    std::vector<int32_t> order;
    int32_t room, next, previous;
  } rows[] = {
      {{3, 1, 4}, 1, 4, 3},   {{3, 1, 4}, 4, -1, 1},  {{3, 1, 4}, 3, 1, -1},
      {{3, 1, 4}, 7, -1, -1}, {{2, 5, 2, 6}, 2, 6, 5}, {{0}, 0, -1, -1},
      {{}, 0, -1, -1},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(::testing::PrintToString(r.order) + " room " + std::to_string(r.room));
    RoomOrder_Set(r.order);
    EXPECT_EQ(Room_Next(r.room), r.next);
    EXPECT_EQ(Room_Previous(r.room), r.previous);
  }
  RoomOrder_Set({3, 1, 4});
  EXPECT_EQ(Room_First(), 3);
  EXPECT_EQ(Room_Last(), 4);
  RoomOrder_Set({});
  EXPECT_EQ(Room_First(), -1);
  EXPECT_EQ(Room_Last(), -1);
}

// The order is a 32-bit count followed by 32-bit indices, and countAt is the byte offset of that
// count in the GEN8 payload: 44 for version 7, 128 for the rows from 14 on.
TEST_F(RoomListTest, OrderIsReadWhereTheBytecodeVersionPutsIt) {
  const struct {
    uint8_t version;
    uint32_t countAt;
  } rows[] = {{7, 44},   {8, 100},  {9, 100},  {10, 104}, {11, 112},
              {12, 120}, {13, 124}, {14, 128}, {15, 128}, {17, 128}};
  for (const auto& row : rows) {
    const uint8_t version = row.version;
    SCOPED_TRACE(static_cast<int>(version));
    test::DataFileWriter w;
    w.gen8().bytecodeVersion = version;
    w.gen8().roomOrder = {2, 0, 1};
    const std::vector<uint8_t> image = w.Build();
    ASSERT_FALSE(image.empty()) << w.error();
    const test::ChunkPlace gen8 = w.layout().chunks.at("GEN8");
    ASSERT_TRUE(RoomOrder_Load(image.data() + gen8.payloadOffset, gen8.size));
    EXPECT_EQ(Room_First(), 2);
    EXPECT_EQ(Room_Next(0), 1);
    EXPECT_EQ(Room_Last(), 1);
    // Cut the payload inside the index list: nothing is read.
    EXPECT_FALSE(RoomOrder_Load(image.data() + gen8.payloadOffset, row.countAt + 4 + 3 * 4 - 2));
    // For version 7 the list ends at 44 + 4 + 12 = 60 bytes and the cut leaves 58. The failed load
    // also drops the order read just before, so no first room remains.
    EXPECT_EQ(Room_First(), -1);
  }
}

TEST_F(RoomListTest, RoomsMadeAtRunTimeTakeTheNextIndex) {
  MakeRooms(10);
  EXPECT_EQ(Room_Add(), 10);
  EXPECT_STREQ(Room_GetName(10), "__newroom10");
  EXPECT_EQ(Room_Get(10)->width, 640);
  EXPECT_TRUE(Room_Get(10)->HasStoredRecord());
  EXPECT_EQ(Room_Duplicate(3), 11);
  EXPECT_STREQ(Room_GetName(11), "__newroom11");
  EXPECT_EQ(Room_Get(11)->width, 103);
  EXPECT_TRUE(Room_Get(11)->ownsRecords);
  EXPECT_EQ(Room_Duplicate(99), -1);
  EXPECT_EQ(Room_Duplicate(-1), -1);
  // Ten rooms, one added and one duplicated; the two failed duplicates made no entry.
  EXPECT_EQ(Room_Count(), 12);

  // Room 2 takes over room 5's settings but keeps its own name. An index outside the table fails
  // on either side.
  EXPECT_TRUE(Room_Assign(2, 5));
  EXPECT_EQ(Room_Get(2)->width, 105);
  EXPECT_STREQ(Room_GetName(2), "rm_2");
  EXPECT_FALSE(Room_Assign(2, 40));
  EXPECT_FALSE(Room_Assign(40, 2));
}

TEST_F(RoomListTest, AddedInstanceRecordsTakeTheNextIdAndRunNoCode) {
  MakeRooms(1);
  Instance_SetLastId(100040);
  CRoom* room = Room_Get(0);
  // Positions are cut toward zero, so 10.9 becomes 10 and -3.5 becomes -3, not -4. The id comes
  // from the shared instance counter, which is why the next one taken is 100042.
  const int32_t id = room->AddInstanceRecord(10.9f, -3.5f, 4);
  EXPECT_EQ(id, 100041);
  EXPECT_EQ(Instance_TakeNextId(), 100042);
  ASSERT_EQ(room->StoredInstanceCount(), 1);
  const RoomInstanceRecord& r = room->StoredInstance(0);
  EXPECT_EQ(r.x, 10);
  EXPECT_EQ(r.y, -3);
  EXPECT_EQ(r.objectIndex, 4);
  EXPECT_EQ(r.id, 100041);
  EXPECT_EQ(r.xScale, 1.0f);
  EXPECT_EQ(r.imageSpeed, 1.0f);
  EXPECT_EQ(r.colour, 0xFFFFFFFFu);
  EXPECT_EQ(r.creationCode, -1);
  EXPECT_EQ(r.preCreateCode, -1);
  // A room copied earlier keeps the list it had.
  CRoom copy;
  copy.CopyFrom(room, false, false);
  room->AddInstanceRecord(0, 0, 1);
  EXPECT_EQ(copy.StoredInstanceCount(), 1);
  EXPECT_EQ(room->StoredInstanceCount(), 2);
}

TEST_F(RoomListTest, BuiltinsChangeTemplateSettings) {
  Room_RegisterBuiltins();
  MakeRooms(2);
  using test::Real;
  EXPECT_EQ(Call("room_exists", {Real(1)}).val, 1.0);
  EXPECT_EQ(Call("room_exists", {Real(2)}).val, 0.0);
  RValue name = Call("room_get_name", {Real(1)});
  EXPECT_STREQ(name.pRefString->text, "rm_1");
  RValue_Release(&name);

  Call("room_set_width", {Real(1), Real(900)});
  Call("room_set_height", {Real(1), Real(700)});
  Call("room_set_persistent", {Real(1), Real(1)});
  Call("room_set_background_colour", {Real(1), Real(0xFF), Real(0)});
  Call("room_set_view_enabled", {Real(1), Real(1)});
  RValue caption = test::StringValue("Level one");
  Call("room_set_caption", {Real(1), caption});
  // The argument is released here and the caption is still read below, so the room must hold its
  // own copy of the text.
  RValue_Release(&caption);
  const CRoom* room = Room_Get(1);
  EXPECT_EQ(room->width, 900);
  EXPECT_EQ(room->height, 700);
  EXPECT_TRUE(room->persistent);
  EXPECT_EQ(room->colour, 0xFFu);
  EXPECT_FALSE(room->showColour);
  EXPECT_TRUE(room->viewsEnabled);
  EXPECT_STREQ(room->caption.get(), "Level one");

  Call("room_set_viewport", {Real(1), Real(2), Real(1), Real(10), Real(20), Real(300), Real(200)});
  // View -1 and room 7 do not exist, and both calls must pass without any effect: view 0 of room 1
  // still reads 640 by 480 below.
  Call("room_set_viewport", {Real(1), Real(-1), Real(1), Real(1), Real(1), Real(1), Real(1)});
  Call("room_set_viewport", {Real(7), Real(0), Real(1), Real(1), Real(1), Real(1), Real(1)});
  // A bad room or view still yields an array of five, all zeros, so a script can index the result
  // without checking it.
  const struct {
    double room, view;
    std::vector<double> expected;
  } rows[] = {
      {1, 2, {1, 10, 20, 300, 200}},
      {1, 0, {0, 0, 0, 640, 480}},
      {1, 8, {0, 0, 0, 0, 0}},
      {1, -1, {0, 0, 0, 0, 0}},
      {9, 0, {0, 0, 0, 0, 0}},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(std::to_string(r.room) + "/" + std::to_string(r.view));
    RValue array = Call("room_get_viewport", {Real(r.room), Real(r.view)});
    ASSERT_EQ(array.kind, kKindArray);
    ASSERT_EQ(array.pArray->length, 5);
    for (int32_t i = 0; i < 5; ++i) EXPECT_EQ(array.pArray->Item(i)->val, r.expected[static_cast<size_t>(i)]) << i;
    RValue_Release(&array);
  }

  Call("room_set_camera", {Real(1), Real(3), Real(12)});
  EXPECT_EQ(Call("room_get_camera", {Real(1), Real(3)}).val, 12.0);
  EXPECT_EQ(Call("room_get_camera", {Real(1), Real(8)}).val, -1.0);

  Instance_SetLastId(100000);
  EXPECT_EQ(Call("room_instance_add", {Real(1), Real(10.9), Real(5), Real(0)}).val, 100001.0);
  // Room 5 is not in a table of two, so the call returns -1 in place of an id.
  EXPECT_EQ(Call("room_instance_add", {Real(5), Real(0), Real(0), Real(0)}).val, -1.0);
  EXPECT_EQ(Room_Get(1)->StoredInstance(0).x, 10);
  Call("room_instance_clear", {Real(1)});
  EXPECT_EQ(Room_Get(1)->StoredInstanceCount(), 0);

  // Two rooms exist so far, so the new ones become 2 and 3; the failed duplicate adds nothing and
  // the count ends at 4.
  EXPECT_EQ(Call("room_add", {}).val, 2.0);
  EXPECT_EQ(Call("room_duplicate", {Real(1)}).val, 3.0);
  EXPECT_EQ(Room_Get(3)->width, 900);
  EXPECT_EQ(Call("room_duplicate", {Real(17)}).val, -1.0);
  EXPECT_EQ(Room_Count(), 4);

  Call("room_assign", {Real(0), Real(1)});
  EXPECT_EQ(Room_Get(0)->width, 900);
  try {
    // Unlike room_duplicate, which returns -1, a bad source raises an error here. The failure line
    // after it is reached just when the call returns normally.
    Call("room_assign", {Real(0), Real(44)});
    ADD_FAILURE() << "no error raised";
  } catch (QBKXLException& e) {
    EXPECT_EQ(test::ErrorMessage(e.value), "Error assigning a room.");
    // The thrown value holds a string, and the catcher has to release it.
    RValue_Release(&e.value);
  }
}

}  // namespace

}  // namespace room_list_test
