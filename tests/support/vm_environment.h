// Process-wide tear-down for interpreter tests: after the last test, frees every object the
// program made and forgets the shared prototypes, so the leak checker sees a clean heap.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>

#include "value/gc_slot_table.h"
#include "value/object.h"
#include "value/property.h"
#include "vm/scripts.h"

namespace test {

class FreeObjectsAtExit : public ::testing::Environment {
 public:
  void TearDown() override {
    for (int32_t i = 0; i < g_GCSlotTable.Capacity(); ++i) {
      if (QBObjectBase* o = g_GCSlotTable.slots[static_cast<size_t>(i)]) o->Free(false);
    }
    QBObjectBase_DrainPools();
    Object_ForgetPrototypes();
    Script_ForgetMethodPrototype();
  }
};

// Registers FreeObjectsAtExit; call once per test program, at namespace scope.
inline ::testing::Environment* AddFreeObjectsAtExit() {
  return ::testing::AddGlobalTestEnvironment(new FreeObjectsAtExit);
}

}  // namespace test
