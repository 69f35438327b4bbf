// A fixture for interpreter tests that run code from an instance: the interpreter's world with
// the instance variables registered, and one instance of object 3 ("obj_player") in a test room
// as the code's self.
#pragma once

#include <gtest/gtest.h>

#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "support/object_types.h"
#include "support/test_room.h"
#include "support/vm_world.h"
#include "value/instance.h"
#include "vm/errors.h"
#include "vm/interpreter.h"

namespace test {

class SelfInstanceWorld : public ::testing::Test {
 protected:
  void SetUp() override {
    StartVMWorld(8, Instance_RegisterVariables);
    InstanceRegistry_Clear();
    DefineObjectType(3, "obj_player", -1);
    self_ = new CInstance(0, 0, 100001, 3, false);
    room_.Add(self_);
  }
  void TearDown() override {
    EXPECT_EQ(VM_CurrentFrame, nullptr);
    InstanceRegistry_Clear();
    StopVMWorld();
    g_SuppressErrors = false;
  }

  TestRoom room_{false};
  CInstance* self_ = nullptr;
};

}  // namespace test
