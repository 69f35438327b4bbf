// object_set_parent and the instance lists: a parent change takes the instances of the type and
// its descendants off the old ancestors' lists and onto the new ones', and the children maps
// follow, so walks by ancestor see the new hierarchy and deleting either parent afterwards leaves
// no pointer to freed memory (the sanitizer build checks the last part).
#include <gtest/gtest.h>

#include <vector>

#include "instance/object_builtins.h"
#include "instance/object_types.h"
#include "instance/instance_registry.h"
#include "support/capture_console.h"
#include "support/object_types.h"
#include "support/test_room.h"
#include "support/values.h"
#include "value/instance.h"
#include "vm/builtins.h"

namespace object_builtins_test {

namespace {

class ObjectBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Object_Init();
    Object_RegisterBuiltins();
  }
  void TearDown() override {
    InstanceRegistry_Clear();
    Object_FreeAll();
    CodeClearBuiltins();
  }

  static void SetParent(int32_t object, int32_t parent) {
    int32_t id = -1;
    ASSERT_TRUE(CodeFindFunctionId("object_set_parent", &id));
    RValue args[2] = {test::Real(object), test::Real(parent)};
    RValue result = test::Undefined();
    CodeBuiltinEntry(id)->handler(result, nullptr, nullptr, 2, args);
  }

  static std::vector<int32_t> Walk(int32_t target) {
    std::vector<int32_t> ids;
    CInstanceIterator it(target, nullptr, nullptr);
    for (QBObjectBase* x; (x = it.Next()) != nullptr; it.Advance()) {
      ids.push_back(static_cast<CInstance*>(x)->id);
    }
    return ids;
  }

  test::ConsoleCapture debug_{g_pDebugConsole}, output_{g_pOutputConsole};
};

TEST_F(ObjectBuiltinsTest, ParentChangeMovesTheInstanceListsAndChildrenMaps) {
  test::DefineObjectType(0, "old", -1);
  test::DefineObjectType(1, "new", -1);
  test::DefineObjectType(2, "child", 0);
  test::DefineObjectType(3, "grandchild", 2);
  CInstance c(0, 0, 100001, 2, false), g(0, 0, 100002, 3, false);
  test::TestRoom room(false);
  room.Add(&c);
  room.Add(&g);
  Room_SetCurrent(0, &room.room);
  ASSERT_EQ(Walk(0), (std::vector<int32_t>{100001, 100002}));

  SetParent(2, 1);
  EXPECT_EQ(Object_Get(2)->parentIndex, 1);
  EXPECT_EQ(Object_Get(2)->parent, Object_Get(1));
  EXPECT_TRUE(Walk(0).empty());
  EXPECT_EQ(Walk(1), (std::vector<int32_t>{100001, 100002}));
  EXPECT_EQ(Walk(2), (std::vector<int32_t>{100001, 100002}));
  EXPECT_EQ(Object_Get(0)->children.Count(), 0u);
  EXPECT_NE(Object_Get(1)->children.Find(2), nullptr);

  // Deleting the new parent unlinks the child, and the instances leave cleanly afterwards.
  EXPECT_TRUE(Object_Delete(1));
  EXPECT_EQ(Object_Get(2)->parent, nullptr);
  Object_RemoveInstance(Object_Get(3), &g);
  EXPECT_EQ(Walk(2), std::vector<int32_t>{100001});
  InstanceRegistry_Clear();
}

// Without a parent the index is -1 while the pointer, and so the lists, stay with the old parent
// until the next change of parent.
TEST_F(ObjectBuiltinsTest, NoParentKeepsTheListsUntilTheNextChange) {
  test::DefineObjectType(0, "old", -1);
  test::DefineObjectType(1, "new", -1);
  test::DefineObjectType(2, "child", 0);
  CInstance c(0, 0, 100001, 2, false);
  test::TestRoom room(false);
  room.Add(&c);
  Room_SetCurrent(0, &room.room);

  SetParent(2, -1);
  EXPECT_EQ(Object_Get(2)->parentIndex, -1);
  EXPECT_EQ(Walk(0), std::vector<int32_t>{100001});
  SetParent(2, 1);
  EXPECT_TRUE(Walk(0).empty());
  EXPECT_EQ(Walk(1), std::vector<int32_t>{100001});
  EXPECT_TRUE(Object_Delete(0));  // the old parent no longer holds the child
  EXPECT_EQ(Object_Get(2)->parent, Object_Get(1));
  InstanceRegistry_Clear();
}

}  // namespace

}  // namespace object_builtins_test
