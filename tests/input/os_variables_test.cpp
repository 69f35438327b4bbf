// The operating system's built-in variables: six read-only entries appended in their order, the
// values this platform gives, and the kernel version read from release texts, hostile ones
// included.
#include "input/os_variables.h"

#include <gtest/gtest.h>

#include <sys/utsname.h>

#include <cstdio>
#include <string>

#include "support/vm_world.h"
#include "value/builtin_variables.h"

namespace os_variables_test {

namespace {

class OSVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override { test::StartVMWorld(); }
  void TearDown() override { test::StopVMWorld(); }
};

// The kernel's version as "uname -r" gives it, read here with sscanf.
double KernelVersion() {
  utsname name{};
  EXPECT_EQ(uname(&name), 0);
  unsigned major = 0;
  unsigned minor = 0;
  EXPECT_EQ(std::sscanf(name.release, "%u.%u", &major, &minor), 2) << name.release;
  return major * 65536.0 + minor;
}

TEST_F(OSVariablesTest, AppendsSixReadOnlyRealsInOrder) {
  const int32_t first = g_BuiltinVariableCount;
  RegisterOSBuiltinVariables();
  ASSERT_EQ(g_BuiltinVariableCount, first + 6);
  const struct {
    const char* name;
    double value;
  } rows[] = {
      {"os_type", 0},
      {"os_device", -1},
      {"os_version", KernelVersion()},
      {"os_browser", -1},
      {"browser_width", 0},  // no window in this test
      {"browser_height", 0},
  };
  for (int32_t i = 0; i < 6; ++i) {
    const BuiltinVariableEntry& e = g_BuiltinVariables[first + i];
    SCOPED_TRACE(rows[i].name);
    EXPECT_STREQ(e.name, rows[i].name);
    EXPECT_EQ(BuiltinVariable_FindIndex(rows[i].name), first + i);
    EXPECT_EQ(e.setter, nullptr);
    EXPECT_EQ(e.settable, 0);
    ASSERT_NE(e.getter, nullptr);
    RValue v{};
    EXPECT_TRUE(e.getter(nullptr, INT32_MIN, &v));
    EXPECT_EQ(v.Kind(), kKindReal);
    EXPECT_EQ(v.val, rows[i].value);
  }
}

TEST(OSVersion, ReadFromTheKernelRelease) {
  const struct {
    const char* release;
    double version;
  } cases[] = {
      {"6.1.0-18-amd64", 6 * 65536 + 1},
      {"10.0", 655360},
      {"5.15.0-91-generic", 5 * 65536 + 15},
      {"4.19", 4 * 65536 + 19},
      {"6.1", 6 * 65536 + 1},
      {"", -1},
      {"6", -1},
      {"6.", -1},
      {".1", -1},
      {"x.1", -1},
      {"-6.1", -1},
      {"6.-1", -1},
      {"+6.1", -1},
      {"123456.1", -1},
      {"6.123456", -1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.release);
    EXPECT_EQ(OS_VersionFromRelease(c.release), c.version);
  }
  EXPECT_EQ(OS_VersionFromRelease(nullptr), -1);
  EXPECT_EQ(OS_GetVersionNumber(), KernelVersion());
}

}  // namespace

}  // namespace os_variables_test
