// The environment variable rows in process: the value kind the log cannot show (the 64-bit
// integer of font_texture_page_size).
#include <gtest/gtest.h>

#include <cstdint>

#include "platform/thread.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/variable_names.h"
#include "vm/environment_variables.h"

namespace environment_variables_test {

namespace {

class EnvironmentVariablesTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    GC_Init();
    VariableTablesInit(8, 8);
    InitBuiltinVariables();
    Environment_RegisterVariables();
  }
  void TearDown() override {
    Font_TexturePageSize = 1024;
    BuiltinVariables_Free();
    VariableTablesFree();
    EXPECT_EQ(gctest::FreeEverything(), 0);
  }
  static const BuiltinVariableEntry& Entry(const char* name) {
    const int32_t index = BuiltinVariable_FindIndex(name);
    EXPECT_GE(index, 0) << name;
    return g_BuiltinVariables[index];
  }
};

// Written as a real, read back truncated to an int32 and handed out as a 64-bit integer value.
TEST_F(EnvironmentVariablesTest, FontTexturePageSizeReadsAsInt64) {
  const BuiltinVariableEntry& e = Entry("font_texture_page_size");
  ASSERT_NE(e.getter, nullptr);
  ASSERT_NE(e.setter, nullptr);
  const struct {
    double written;
    int64_t read;
  } cases[] = {{2048.7, 2048}, {512.0, 512}, {-3.9, -3}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.written);
    RValue v{};
    RValue_SetReal(&v, c.written);
    ASSERT_TRUE(e.setter(nullptr, INT32_MIN, &v));
    RValue r;
    RValue_SetUndefined(&r);
    ASSERT_TRUE(e.getter(nullptr, INT32_MIN, &r));
    EXPECT_EQ(r.Kind(), kKindInt64);
    EXPECT_EQ(r.v64, c.read);
  }
}

}  // namespace

}  // namespace environment_variables_test
