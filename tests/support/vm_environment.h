// Process-wide tear-down for interpreter tests: after the last test, frees every object the
// program made and forgets the shared prototypes, so the leak checker sees a clean heap.
#pragma once

#include <gtest/gtest.h>

#include "support/values.h"

namespace test {

// Registers FreeObjectsAtExit for the calling test file; call once per file, at namespace scope.
inline ::testing::Environment* AddFreeObjectsAtExit(const char* file = __builtin_FILE()) {
  return ::testing::AddGlobalTestEnvironment(new FreeObjectsAtExit(file));
}

}  // namespace test
