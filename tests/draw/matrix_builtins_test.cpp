// The matrix and light built-ins in process: rotations that stay rotations, the vertex
// transform's reading of its matrix, the stack's limit and its refusals that change nothing, and
// light colours and directions as stored and read back.
#include "draw/matrix_builtins.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <vector>

#include "support/values.h"
#include "support/vm_environment.h"
#include "support/vm_world.h"
#include "value/array.h"

namespace matrix_builtins_test {

namespace {

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

class MatrixBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    test::StartVMWorld();
    MatrixStack_Clear();
  }
  void TearDown() override {
    for (RValue& v : held_) RValue_Free(&v);
    test::StopVMWorld();
  }

  // A new script array of the values; freed with the test.
  RValue Array(const std::vector<double>& values) {
    RValue v{};
    RefDynamicArrayOfRValue* array = ArrayCreate();
    v.pArray = array;
    v.kind = kKindArray;
    EXPECT_TRUE(array->Resize(static_cast<int32_t>(values.size())));
    for (size_t i = 0; i < values.size(); ++i) {
      RValue_SetReal(array->Item(static_cast<int32_t>(i)), values[i]);
    }
    held_.push_back(v);
    return v;
  }
  // Calls a handler; an array result is kept until the end of the test.
  RValue Call(BuiltinHandler f, std::vector<RValue> args) {
    RValue result;
    RValue_SetUndefined(&result);
    f(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    if (result.Kind() == kKindArray) held_.push_back(result);
    return result;
  }
  static std::vector<double> Items(const RValue& v) {
    std::vector<double> out;
    if (v.Kind() != kKindArray) return out;
    for (int32_t i = 0; i < v.pArray->length; ++i) out.push_back(v.pArray->Item(i)->val);
    return out;
  }
  RValue Build(double rx, double ry, double rz, double scale = 1) {
    std::vector<RValue> args;
    for (double d : {1.0, 2.0, 3.0, rx, ry, rz, scale, scale, scale}) args.push_back(test::Real(d));
    return Call(F_MatrixBuild, args);
  }

  std::vector<RValue> held_;
};

// Whatever the angles, the upper 3x3 of an unscaled build is a rotation: orthonormal rows and a
// determinant of 1; the translation sits in items 12..14.
TEST_F(MatrixBuiltinsTest, BuildGivesRotations) {
  const double angles[][3] = {{0, 0, 90}, {30, 0, 0}, {0, 45, 0}, {10, 20, 30}, {-75, 160, 5}};
  for (const auto& a : angles) {
    SCOPED_TRACE(testing::Message() << a[0] << " " << a[1] << " " << a[2]);
    const std::vector<double> m = Items(Build(a[0], a[1], a[2]));
    ASSERT_EQ(m.size(), 16u);
    for (int r = 0; r < 3; ++r) {
      for (int s = 0; s < 3; ++s) {
        double dot = 0;
        for (int c = 0; c < 3; ++c) dot += m[4 * r + c] * m[4 * s + c];
        EXPECT_NEAR(dot, r == s ? 1.0 : 0.0, 1e-6) << r << "," << s;
      }
    }
    const double det = m[0] * (m[5] * m[10] - m[6] * m[9]) - m[1] * (m[4] * m[10] - m[6] * m[8]) +
                       m[2] * (m[4] * m[9] - m[5] * m[8]);
    EXPECT_NEAR(det, 1.0, 1e-6);
    EXPECT_EQ(m[12], 1.0);
    EXPECT_EQ(m[13], 2.0);
    EXPECT_EQ(m[14], 3.0);
    EXPECT_EQ(m[15], 1.0);
  }
}

// A quarter turn about each axis, seen through the vertex transform (translation removed).
TEST_F(MatrixBuiltinsTest, QuarterTurnsMoveTheAxes) {
  struct Case {
    double rx, ry, rz;
    double in[3], out[3];
  };
  const Case cases[] = {{90, 0, 0, {0, 1, 0}, {0, 0, -1}},
                        {0, 90, 0, {1, 0, 0}, {0, 0, 1}},
                        {0, 0, 90, {1, 0, 0}, {0, -1, 0}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rx << " " << c.ry << " " << c.rz);
    const RValue m = Build(c.rx, c.ry, c.rz);
    const std::vector<double> v = Items(Call(F_MatrixTransformVertex, {m, test::Real(c.in[0]),
                                                                       test::Real(c.in[1]),
                                                                       test::Real(c.in[2])}));
    ASSERT_EQ(v.size(), 3u);
    const double translation[3] = {1, 2, 3};
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(v[i] - translation[i], c.out[i], 1e-6) << i;
  }
}

// The transform reads the first 16 items of a longer array and refuses a shorter one or a short
// argument list without writing a result.
TEST_F(MatrixBuiltinsTest, TransformVertexReadsOnlyWhatIsThere) {
  std::vector<double> items = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 5, 6, 7, 1, 99, 99};
  EXPECT_EQ(Items(Call(F_MatrixTransformVertex,
                       {Array(items), test::Real(1), test::Real(1), test::Real(1)})),
            (std::vector<double>{6, 7, 8}));
  items.resize(15);
  const RValue shortArray = Array(items);
  for (int32_t argc : {4, 2}) {
    SCOPED_TRACE(argc);
    std::vector<RValue> args = {argc == 4 ? shortArray : Array({1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1,
                                                                0, 0, 0, 0, 1}),
                                test::Real(1), test::Real(1), test::Real(1)};
    args.resize(argc);
    RValue result;
    RValue_SetUndefined(&result);
    const std::string error = test::ErrorOf(
        [&] { F_MatrixTransformVertex(result, nullptr, nullptr, argc, args.data()); });
    EXPECT_EQ(error, argc == 4 ? "Illegal matrix" : "Illegal argument count or type");
    EXPECT_EQ(result.Kind(), kKindUndefined);
  }
}

// Fifty pushes fit; the next and every refused push leave all 51 entries and the depth as they
// were.
TEST_F(MatrixBuiltinsTest, RefusedPushesLeaveTheStackAsItWas) {
  const RValue translation = Build(0, 0, 0);
  Call(F_MatrixStackPush, {translation});
  const MatrixStack afterOne = g_MatrixStack;
  struct Case {
    const char* what;
    std::vector<RValue> args;
    const char* error;
  };
  const std::vector<Case> cases = {
      {"short matrix", {Array({1, 2, 3})}, "matrix_stack_push() - matrix not valid"},
      {"long matrix", {Array(std::vector<double>(17, 1))},
       "matrix_stack_push() - matrix not valid"},
      {"not an array", {test::Real(4)}, "matrix_stack_push() - argument must be matrix"},
      {"second argument ignored", {test::Real(4), translation},
       "matrix_stack_push() - argument must be matrix"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<RValue> args = c.args;
    EXPECT_EQ(test::ErrorOf([&] { Call(F_MatrixStackPush, args); }), c.error);
    EXPECT_EQ(std::memcmp(&g_MatrixStack, &afterOne, sizeof afterOne), 0);
  }
  for (int i = 1; i < 50; ++i) Call(F_MatrixStackPush, {});
  EXPECT_EQ(g_MatrixStack.depth, 50);
  const MatrixStack full = g_MatrixStack;
  EXPECT_EQ(test::ErrorOf([&] { Call(F_MatrixStackPush, {}); }),
            "matrix_stack_push() - stack is full");
  EXPECT_EQ(std::memcmp(&g_MatrixStack, &full, sizeof full), 0);
  // Every entry above the first holds the pushed translation.
  EXPECT_EQ(g_MatrixStack.entries[50].m[12], 1.0f);
}

// Every byte of every channel comes back from draw_light_get as it was given; alpha is always
// 255.
TEST_F(MatrixBuiltinsTest, LightColoursReadBackExactly) {
  for (uint32_t byte = 0; byte < 256; ++byte) {
    for (int channel = 0; channel < 3; ++channel) {
      const uint32_t colour = byte << (8 * channel);
      Call(F_DrawLightDefinePoint, {test::Real(2), test::Real(1), test::Real(2), test::Real(3),
                                    test::Real(4), test::Real(colour)});
      const std::vector<double> got = Items(Call(F_DrawLightGet, {test::Real(2)}));
      ASSERT_EQ(got.size(), 7u);
      ASSERT_EQ(got[6], static_cast<double>(colour | 0xFF000000u)) << byte << " " << channel;
    }
  }
}

TEST_F(MatrixBuiltinsTest, DirectionalLightsStoreTheNegatedUnitDirection) {
  struct Case {
    double d[3];
    float stored[3];
  };
  const Case cases[] = {{{0, 0, 2}, {0, 0, -1}}, {{3, 4, 0}, {-0.6f, -0.8f, 0}},
                        {{-1, 0, 0}, {1, 0, 0}}};
  for (const Case& c : cases) {
    Call(F_DrawLightDefinePoint, {test::Real(5), test::Real(7), test::Real(8), test::Real(9),
                                  test::Real(10), test::Real(0)});
    Call(F_DrawLightDefineDirection, {test::Real(5), test::Real(c.d[0]), test::Real(c.d[1]),
                                      test::Real(c.d[2]), test::Real(0x123456)});
    const std::vector<double> got = Items(Call(F_DrawLightGet, {test::Real(5)}));
    ASSERT_EQ(got.size(), 7u);
    EXPECT_EQ(got[1], 0.0);  // directional
    for (int i = 0; i < 3; ++i) EXPECT_NEAR(got[2 + i], c.stored[i], 1e-6) << i;
    EXPECT_EQ(got[5], 1.0);
    EXPECT_EQ(got[6], static_cast<double>(0xFF123456u));
    for (float p : g_DrawLights.positions[5]) EXPECT_EQ(p, 0.0f);  // the point's place is gone
  }
}

}  // namespace

}  // namespace matrix_builtins_test
