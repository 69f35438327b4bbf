// The debugger's instance record byte for byte: each field at its place with its type, the path
// and timeline fields without their state, the physics block of an instance without a body, the
// layer field only when asked, and the instance's own variables at the end.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "data/debug_state_writer.h"
#include "data/ibuffer.h"
#include "instance/instance_variables.h"
#include "instance_fixture.h"
#include "value/builtin_variables.h"
#include "value/instance.h"
#include "value/variable_names.h"

namespace debug_instance_record_test {

namespace {

constexpr int32_t kFieldsWithoutLayer = 79;  // four bytes each, before the sequence value

class DebugInstanceRecordTest : public test::InstanceTest {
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
  static void Set(CInstance* instance, const char* name, double value, int32_t index = INT32_MIN) {
    RValue v;
    RValue_SetReal(&v, value);
    EXPECT_TRUE(Variable_SetOnObject(instance, BuiltinVariable_FindIndex(name), index, &v));
  }
  // Field 'n' (1-based) of the record.
  static uint32_t U32(const IBuffer& b, int32_t n) {
    uint32_t v = 0;
    std::memcpy(&v, b.Data() + (n - 1) * 4, 4);
    return v;
  }
  static float F32(const IBuffer& b, int32_t n) {
    float v = 0;
    std::memcpy(&v, b.Data() + (n - 1) * 4, 4);
    return v;
  }
};

TEST_F(DebugInstanceRecordTest, FieldsSitAtTheirPlacesWithTheirTypes) {
  CInstance* instance = Make(10, 20, 100007);
  Set(instance, "hspeed", 3);
  Set(instance, "alarm", 7, 2);
  Set(instance, "image_blend", 0x123456);
  Set(instance, "depth", -5);
  Set(instance, "visible", 1);
  IBuffer b;
  DebugWriteInstance(&b, instance, false, 100000);
  ASSERT_GE(b.Size(), kFieldsWithoutLayer * 4 + 8);
  EXPECT_EQ(U32(b, 1), 100007u);
  EXPECT_EQ(U32(b, 2), 0xFFFFFFFFu);  // object index -1
  EXPECT_EQ(F32(b, 3), 10.0f);
  EXPECT_EQ(F32(b, 4), 20.0f);
  EXPECT_EQ(F32(b, 8), 270.0f);  // gravity_direction
  EXPECT_EQ(F32(b, 9), 3.0f);    // hspeed
  EXPECT_EQ(F32(b, 11), 3.0f);   // speed follows hspeed
  EXPECT_EQ(U32(b, 14), 0xFFFFFFFFu);  // sprite_index -1
  EXPECT_EQ(U32(b, 17), 0x123456u);
  EXPECT_EQ(F32(b, 21), 1.0f);  // image_xscale
  for (int32_t a = 0; a < 12; ++a) EXPECT_EQ(U32(b, 23 + a), a == 2 ? 7u : 0xFFFFFFFFu) << a;
  // Without path state: path_index 0xFFFFFFFF, the rest 0.
  EXPECT_EQ(U32(b, 35), 0xFFFFFFFFu);
  for (int32_t n = 36; n <= 41; ++n) EXPECT_EQ(U32(b, n), 0u) << n;
  EXPECT_EQ(F32(b, 42), 10.0f);  // xstart
  EXPECT_EQ(F32(b, 45), -5.0f);  // depth
  EXPECT_EQ(U32(b, 46), 1u);     // visible
  for (int32_t n = 57; n <= 74; ++n) EXPECT_EQ(U32(b, n), 0u) << "physics field " << n;
  EXPECT_EQ(U32(b, 75), 0xFFFFFFFFu);  // timeline_index
  EXPECT_EQ(F32(b, 77), -1.0f);
  EXPECT_EQ(F32(b, 78), -1.0f);

  // The layer field only when asked: everything after it moves by four bytes.
  IBuffer withLayer;
  DebugWriteInstance(&withLayer, instance, true, 100000);
  EXPECT_EQ(withLayer.Size(), b.Size() + 4);
  EXPECT_EQ(std::memcmp(withLayer.Data(), b.Data(), kFieldsWithoutLayer * 4), 0);
  EXPECT_EQ(std::memcmp(withLayer.Data() + (kFieldsWithoutLayer + 1) * 4,
                        b.Data() + kFieldsWithoutLayer * 4, b.Size() - kFieldsWithoutLayer * 4),
            0);
}

}  // namespace

}  // namespace debug_instance_record_test
