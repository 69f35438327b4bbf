// A fixture for instance tests: the collector set up on the main thread, empty instance and
// path tables before and after, and a helper that makes an instance. The constructor's
// object-type hook is off, so new instances have no object type until a test gives them one.
#pragma once

#include <gtest/gtest.h>

#include <initializer_list>

#include "instance/instance_registry.h"
#include "instance/collision_upkeep.h"
#include "instance/instance_id_map.h"
#include "instance/instance_list.h"
#include "instance/instance_state.h"
#include "instance/path.h"
#include "platform/thread.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/instance.h"

namespace test {

// An open straight path through 'points', appended to the path table; its index.
inline int32_t OpenPath(std::initializer_list<PathPoint> points) {
  const int32_t index = Path_Add();
  CPath* path = Path_Get(index);
  path->SetClosed(false);
  for (const PathPoint& p : points) path->AddPoint(p.x, p.y, p.speed);
  return index;
}

class InstanceTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    g_CInstanceHooks.setObjectIndex = nullptr;
    InstanceRegistry_Clear();
    Path_FreeAll();
  }
  void TearDown() override {
    ActiveList_SetCurrent(nullptr);
    InstanceRegistry_Clear();
    Path_FreeAll();
    EXPECT_EQ(gctest::FreeEverything(), 0);
    CInstance_ForgetPrototype();
  }
  // An instance at (x, y); the collector frees it at tear-down.
  static CInstance* Make(float x = 0.0f, float y = 0.0f, int32_t id = 100000) {
    return new CInstance(x, y, id, -1, false);
  }
  // An instance whose moves the collision upkeep tracks: its object type has collision events.
  CInstance* MakeTracked(float x = 0.0f, float y = 0.0f, int32_t id = 100000) {
    CInstance* instance = Make(x, y, id);
    trackedType_.flags |= kObjectFlagCollision;
    instance->objectType = &trackedType_;
    return instance;
  }
  // A list that outlives the instances a test links into it (they leave it when freed).
  ActiveInstanceList list_;
  CObjectType trackedType_{0};
};

}  // namespace test
