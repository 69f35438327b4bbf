// The refusals of changes and destroys of managed instances: the change refusal names the object
// (never some unrelated error text).
#include "instance/managed_objects.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "instance/instance_fixture.h"
#include "support/object_types.h"
#include "support/values.h"

namespace managed_objects_test {

namespace {

// Each test starts with three object types whose indices 0 to 2 match the rows of the test below,
// and they are freed again before the base fixture is torn down.
class ManagedObjects : public test::InstanceTest {
 protected:
  void SetUp() override {
    InstanceTest::SetUp();
    Object_Init();
    test::DefineObjectType(0, "obj_player", -1)->flags |= kObjectFlagManaged;
    // Left without the managed flag, yet row 1 expects the same refusal text: the report itself
    // does not depend on the flag.
    test::DefineObjectType(1, "obj_wall", -1);
    // A type with no name, for which the message must fall back to "<undefined>".
    test::DefineObjectType(2, nullptr, -1)->flags |= kObjectFlagManaged;
  }
  void TearDown() override {
    Object_FreeAll();
    InstanceTest::TearDown();
  }
  CInstance* Of(int32_t object) {
    CInstance* i = Make(0, 0);
    // Set directly on an instance already made, so the object's index is all that ties it to its
    // type.
    i->objectIndex = object;
    return i;
  }
};

TEST_F(ManagedObjects, RefusalsNameTheObject) {
  struct Row {
    int32_t object;
    const char* message;
  } rows[] = {{0, "Unable to change managed object: obj_player"},
              {1, "Unable to change managed object: obj_wall"},
              {2, "Unable to change managed object: <undefined>"}};
  for (const Row& r : rows) {
    CInstance* i = Of(r.object);
    EXPECT_EQ(test::ErrorOf([&] { ManagedObject_ReportChangeRefused(i); }), r.message);
  }
  // This report takes no instance, so its text is fixed and names no object.
  EXPECT_EQ(test::ErrorOf([] { ManagedObject_ReportDestroyRefused(); }),
            "Unable to destroy managed object during draw or destroy event and before the rollback "
            "start event.");
}

}  // namespace

}  // namespace managed_objects_test
