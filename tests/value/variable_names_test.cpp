// Variable names and ids in both table layouts.
#include "value/variable_names.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/hash.h"
#include "platform/robin_hood_map.h"
#include "value/value_services.h"

namespace {

class VariableNamesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    BuiltinVariableAdd("x");
    VariableTablesInit(2, 4);
  }
  void TearDown() override {
    VariableTablesFree();
    BuiltinVariablesClear();
  }
};

TEST_F(VariableNamesTest, LoadIdsFollowFirstSightAndBuiltinsKeepTheirIndex) {
  EXPECT_EQ(VariableFindOrAddId("hp"), 100000);
  EXPECT_EQ(VariableFindOrAddId("mp"), 100001);
  EXPECT_EQ(VariableFindOrAddId("hp"), 100000);
  EXPECT_EQ(VariableFindOrAddId("x"), 0);
  EXPECT_EQ(VariableFindId("x"), -1);  // built-ins are not entered in the map
  EXPECT_GE(VariableIdByNameOrAdd("x"), 100000);
  EXPECT_STREQ(VariableNameById(100001), "mp");
  EXPECT_STREQ(VariableNameById(0), "x");
  EXPECT_STREQ(VariableNameById(100050), "<unknown variable>");
  EXPECT_EQ(VariableFindForKind("mp", 0), 100001);
  EXPECT_EQ(VariableFindForKind("mp", 3), -1);
}

TEST_F(VariableNamesTest, GlobalsTakeTheirOwnSlotsAndDoNotShadowInstanceNames) {
  EXPECT_EQ(VariableFindOrAddGlobalId("score"), 0);
  EXPECT_EQ(VariableFindOrAddGlobalId("lives"), 1);
  EXPECT_EQ(VariableFindOrAddGlobalId("score"), 0);
  EXPECT_EQ(VariableFindOrAddId("score"), 100000);
  EXPECT_STREQ(VariableGlobalNameBySlot(1), "lives");
  EXPECT_EQ(VariableGlobalCount(), 2);
}

TEST_F(VariableNamesTest, NamesWithEqualHashesKeepDistinctIds) {
  // Search short names for two whose 31-bit hashes are equal.
  std::string first, second;
  RobinHoodMap<uint32_t, uint32_t> seen(1u << 20);
  for (uint32_t i = 0; i < 400000 && second.empty(); ++i) {
    std::string name = "v" + std::to_string(i);
    const uint32_t h = StringHash(name.c_str()) & 0x7FFFFFFFu;
    if (const auto* e = seen.Find(h)) {
      first = "v" + std::to_string(e->value);
      second = name;
    } else {
      seen.Insert(h, i);
    }
  }
  ASSERT_FALSE(second.empty()) << "no colliding pair found";
  const int32_t a = VariableIdByNameOrAdd(first.c_str());
  const int32_t b = VariableIdByNameOrAdd(second.c_str());
  EXPECT_NE(a, b);
  EXPECT_EQ(VariableIdByName(first.c_str()), a);
  EXPECT_EQ(VariableIdByName(second.c_str()), b);
  EXPECT_EQ(VariableNameById(b), second);
}

TEST_F(VariableNamesTest, LegacyLayoutNumbersNamesInOrder) {
  VariableTables_UseLegacyLayout(true);
  EXPECT_EQ(VariableFindBuiltinOrSelfId("a"), 100000);
  EXPECT_EQ(VariableFindBuiltinOrSelfId("b"), 100001);
  EXPECT_EQ(VariableFindBuiltinOrSelfId("a"), 100000);
  EXPECT_EQ(VariableFindBuiltinOrSelfId("x"), 0);
  EXPECT_STREQ(VariableNameById(100001), "b");
  EXPECT_STREQ(VariableNameById(100002), "<unknown variable>");
}

}  // namespace
