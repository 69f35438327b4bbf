/*
 * Checks that MachineId_FormatGuid turns exactly 32 hexadecimal digits, with or without a line
 * feed after them, into a lower-case GUID with dashes and answers NOT SUPPORTED for the malformed
 * texts, and that OS_GetMachineGuid gives the same answer when asked again.
 */
#include "platform/machine_id.h"

#include <gtest/gtest.h>

#include <string>

namespace machine_id_test {

namespace {

TEST(MachineId, FormatsTheMachineIdFileAsAGuid) {
  const struct {
    const char* what;
    const char* text;
    const char* expected;
  } rows[] = {
      {"with its line feed", "3d1219c7c4c5404aaa1f6d2a48adfda4\n",
       "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4"},
      {"upper case", "3D1219C7C4C5404AAA1F6D2A48ADFDA4", "3d1219c7-c4c5-404a-aa1f-6d2a48adfda4"},
      {"one digit short", "3d1219c7c4c5404aaa1f6d2a48adfda\n", "NOT SUPPORTED"},
      {"one digit over", "3d1219c7c4c5404aaa1f6d2a48adfda45\n", "NOT SUPPORTED"},
      {"not hexadecimal", "3d1219c7c4c5404aaa1f6d2a48adfdaz\n", "NOT SUPPORTED"},
      {"empty", "", "NOT SUPPORTED"},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.what);
    EXPECT_EQ(MachineId_FormatGuid(row.text), row.expected);
  }
}

TEST(MachineId, ThisMachineGivesTheSameTextEveryTime) {
  const std::string guid = OS_GetMachineGuid();
  // 32 digits and 4 dashes make 36; either answer is right, depending on the machine.
  EXPECT_TRUE(guid == "NOT SUPPORTED" || guid.size() == 36u) << guid;
  EXPECT_EQ(OS_GetMachineGuid(), guid);
}

}  // namespace

}  // namespace machine_id_test
