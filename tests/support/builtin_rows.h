// The built-in registry as a list of (name, argument count) rows, in registration order, for
// tests that check a group's names, counts and places.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "vm/builtins.h"

namespace test {

using BuiltinRows = std::vector<std::pair<std::string, int32_t>>;

// Every registered built-in in order; a row without a handler fails the calling test.
inline BuiltinRows RegisteredBuiltinRows() {
  BuiltinRows rows;
  for (int32_t i = 0; i < g_BuiltinCount; ++i) {
    const char* name = nullptr;
    BuiltinHandler handler = nullptr;
    int32_t argc = 0;
    CodeGetBuiltinInfo(i, &name, &handler, &argc);
    rows.emplace_back(name != nullptr ? name : "<null>", argc);
    EXPECT_NE(handler, nullptr) << rows.back().first;
  }
  return rows;
}

}  // namespace test
