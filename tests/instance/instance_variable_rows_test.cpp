// The instance variable rows read and written in process, where the value's exact bits and the
// frame's lists can be seen: the id's reference payload and the depth-change list.
#include <gtest/gtest.h>

#include <cstdint>

#include "instance/collision_upkeep.h"
#include "instance/instance_registry.h"
#include "instance/instance_variables.h"
#include "instance/layer_hooks.h"
#include "instance/object_types.h"
#include "instance_fixture.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/variable_names.h"

namespace instance_variable_rows_test {

namespace {

class InstanceVariableRowsTest : public test::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    VariableTablesInit(8, 8);
    InitBuiltinVariables();
    Instance_RegisterVariables();
  }
  void TearDown() override {
    BuiltinVariables_Free();
    VariableTablesFree();
    InstanceTest::TearDown();
  }
  static RValue Get(CInstance* instance, const char* name) {
    RValue out;
    RValue_SetUndefined(&out);
    EXPECT_TRUE(Variable_GetOnObject(instance, BuiltinVariable_FindIndex(name), INT32_MIN, &out,
                                     false, false));
    return out;
  }
  static void Set(CInstance* instance, const char* name, double value) {
    RValue v;
    RValue_SetReal(&v, value);
    EXPECT_TRUE(Variable_SetOnObject(instance, BuiltinVariable_FindIndex(name), INT32_MIN, &v));
  }
};

// The id is a reference value: the instance id in the low 32 bits under the tag 0x7FF8 << 48.
TEST_F(InstanceVariableRowsTest, IdIsAReferenceToTheInstance) {
  for (int32_t id : {100000, 123456789}) {
    SCOPED_TRACE(id);
    CInstance* instance = Make(0, 0, id);
    const RValue v = Get(instance, "id");
    EXPECT_EQ(v.Kind(), kKindRef);
    EXPECT_EQ(static_cast<uint64_t>(v.v64), 0x7FF8000000000000ull | static_cast<uint32_t>(id));
    EXPECT_EQ(v.flags, 0u);
  }
}

// A changed depth puts the instance on the depth-change list once, however often it changes;
// writing the depth it already has adds nothing.
TEST_F(InstanceVariableRowsTest, DepthWriteJoinsTheChangeListOnce) {
  CInstance* same = Make(0, 0, 100001);
  same->depth = 5.0f;
  Set(same, "depth", 5.0);
  EXPECT_EQ(InstanceRegistry_PendingChangeCount(), 0);

  CInstance* moved = Make(0, 0, 100002);
  Set(moved, "depth", 40.0);
  Set(moved, "depth", -7.25);
  EXPECT_EQ(moved->depth, -7.25f);
  ASSERT_EQ(InstanceRegistry_PendingChangeCount(), 1);
  EXPECT_EQ(InstanceRegistry_PendingChangeAt(0), moved);
}

// Without a current room no layer exists: a layer write records the id, the read gives -1.
TEST_F(InstanceVariableRowsTest, LayerWithoutARoomRecordsTheIdAndReadsMinusOne) {
  const WorldLayerHooks saved = g_WorldLayerHooks;
  g_WorldLayerHooks = {};
  CInstance* instance = Make();
  instance->instanceFlags |= kInstanceFlagOnLayer;
  instance->layer = 3;
  Set(instance, "layer", 12.9);
  EXPECT_EQ(instance->layer, 12);
  EXPECT_EQ(instance->instanceFlags & kInstanceFlagOnLayer, 0u);
  EXPECT_EQ(Get(instance, "layer").val, -1.0);
  g_WorldLayerHooks = saved;
}

// Clearing solid takes the instance out of the collision structures (here: the moved list)
// unless the tree keeps every instance or its object type has collision events (0x08) or is
// marked for the tree (0x20).
TEST_F(InstanceVariableRowsTest, SolidOffLeavesTheTreeUnlessSomethingKeepsIt) {
  const struct {
    const char* what;
    bool keepAll;
    bool hasType;
    uint32_t typeFlags;
    bool stays;
  } cases[] = {
      {"no type: never listed", false, false, 0, false},
      {"type without collision flags", false, true, 0x12, false},
      {"type with collision events", false, true, 0x08, true},
      {"type marked for the tree", false, true, 0x20, true},
      {"tree keeps every instance", true, true, 0x12, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CObjectType type(0);
    type.flags = c.typeFlags;
    CInstance* instance = Make();
    instance->objectType = c.hasType ? &type : nullptr;
    Collision_KeepAllInTree = c.keepAll;
    Set(instance, "solid", 1.0);
    EXPECT_NE(instance->instanceFlags & kInstanceFlagSolid, 0u);
    ASSERT_EQ(instance->OnMovedList(), c.hasType);
    Set(instance, "solid", 0.0);
    EXPECT_EQ(instance->instanceFlags & kInstanceFlagSolid, 0u);
    EXPECT_EQ(instance->OnMovedList(), c.stays);
    Collision_KeepAllInTree = false;
    Collision_RemoveInstance(instance);
    instance->objectType = nullptr;
  }
}

}  // namespace

}  // namespace instance_variable_rows_test
