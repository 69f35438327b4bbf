// The debugger's room records byte for byte: the active instances of the current room in list
// order with their object indices, none without a room, and the running-state reply's parts in
// order with the flags that ask for them.
#include "room/debug_room_state.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "data/ds_handles.h"
#include "data/ibuffer.h"
#include "instance/instance_registry.h"
#include "instance/object_types.h"
#include "platform/thread.h"
#include "room/room.h"
#include "room/room_list.h"
#include "support/object_types.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/instance.h"

namespace debug_room_state_test {

namespace {

std::vector<uint32_t> Words(const IBuffer& b) {
  std::vector<uint32_t> w(static_cast<size_t>(b.Size()) / 4);
  std::memcpy(w.data(), b.Data(), w.size() * 4);
  return w;
}

class DebugRoomStateTest : public ::testing::Test {
 protected:
  void SetUp() override {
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
    delete room_;
    InstanceRegistry_Clear();
    Object_FreeAll();
    DS_FreeAll();
    EXPECT_EQ(gctest::FreeEverything(), 0);
    CInstance_ForgetPrototype();
  }
  CRoom* room_ = nullptr;
};

TEST_F(DebugRoomStateTest, InstanceListHoldsTheActiveInstancesInListOrder) {
  CInstance* deep = room_->CreateInstanceAtDepth(0, 0, 10, 1);
  CInstance* near = room_->CreateInstanceAtDepth(0, 0, 0, 0);
  IBuffer list;
  DebugWriteInstanceList(&list, true);
  // List order runs from the lowest depth.
  EXPECT_EQ(Words(list), (std::vector<uint32_t>{2, static_cast<uint32_t>(near->id), 0,
                                                 static_cast<uint32_t>(deep->id), 1}));
  IBuffer notWanted;
  DebugWriteInstanceList(&notWanted, false);
  EXPECT_EQ(Words(notWanted), std::vector<uint32_t>{0});

  // The running state: no globals asked (a zero count), six data-structure counts, the list.
  DsListCreate();
  IBuffer running;
  DebugWriteRunningState(&running, kDebugStateInstanceList);
  EXPECT_EQ(Words(running), (std::vector<uint32_t>{0, 1, 0, 0, 0, 0, 0, 2,
                                                    static_cast<uint32_t>(near->id), 0,
                                                    static_cast<uint32_t>(deep->id), 1}));
  IBuffer bare;
  DebugWriteRunningState(&bare, 0);
  EXPECT_EQ(Words(bare), (std::vector<uint32_t>{0, 1, 0, 0, 0, 0, 0, 0}));
}

TEST_F(DebugRoomStateTest, NoRoomGivesAnEmptyList) {
  Room_SetCurrent(-1, nullptr);
  IBuffer list;
  DebugWriteInstanceList(&list, true);
  EXPECT_EQ(Words(list), std::vector<uint32_t>{0});
  Room_SetCurrent(3, room_);
}

}  // namespace

}  // namespace debug_room_state_test
