/*
 * Checks the matrix functions by sending points through the matrices they build and comparing the
 * results with hand-worked positions, an independent rotation formula or the identity. Points are
 * row vectors on the left of the matrix, so in a product the left factor acts first and a
 * translation sits in row 3. Transform multiplies, Project also divides by w, and the Expect
 * helpers compare within a tolerance, while SameBits serves results that must match to the bit.
 * Degenerate input has a fixed answer: Matrix_Inverse fails and leaves its argument alone, and the
 * axis, look-at and projection builders give the identity.
 */
#include "platform/matrix.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

namespace matrix_test {

namespace {

constexpr float kPi = 3.14159265358979f;

struct Vec4 {
  float x, y, z, w;
};

// p x M for the row vector (p, w).
Vec4 Transform(const Vector3& p, const Matrix44& m, float w = 1.0f) {
  // With w = 1 row 3 is added in and the point is moved; with w = 0 it drops out, which is how a
  // direction is sent through.
  const float in[4] = {p.x, p.y, p.z, w};
  float out[4];
  for (int c = 0; c < 4; ++c) {
    out[c] = 0;
    for (int k = 0; k < 4; ++k) out[c] += in[k] * m.At(k, c);
  }
  return {out[0], out[1], out[2], out[3]};
}

// Needs a w other than zero after the transform, so it does not suit points in the eye plane of a
// perspective matrix.
Vector3 Project(const Vector3& p, const Matrix44& m) {
  const Vec4 v = Transform(p, m);
  return {v.x / v.w, v.y / v.w, v.z / v.w};
}

Matrix44 Identity() {
  Matrix44 m{};
  for (int i = 0; i < 4; ++i) m.At(i, i) = 1;
  return m;
}

Matrix44 Translation(float x, float y, float z) {
  Matrix44 m = Identity();
  m.At(3, 0) = x;
  m.At(3, 1) = y;
  m.At(3, 2) = z;
  return m;
}

void ExpectNear(const Vector3& actual, const Vector3& expected, float tolerance = 1e-5f) {
  EXPECT_NEAR(actual.x, expected.x, tolerance);
  EXPECT_NEAR(actual.y, expected.y, tolerance);
  EXPECT_NEAR(actual.z, expected.z, tolerance);
}

void ExpectMatrixNear(const Matrix44& actual, const Matrix44& expected, float tolerance = 1e-5f) {
  for (int i = 0; i < 16; ++i) {
    EXPECT_NEAR(actual.m[i], expected.m[i], tolerance) << "element " << i;
  }
}

// Stricter than comparing floats: 0.0 and -0.0 are equal as numbers but differ here.
bool SameBits(const Matrix44& a, const Matrix44& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Rodrigues' rotation of v about the unit axis k by 'degrees'.
Vector3 Rodrigues(const Vector3& v, const Vector3& k, float degrees) {
  // Worked in double, so that rounding in this reference stays far below the float tolerances it
  // is compared with.
  const double a = degrees * 3.14159265358979323846 / 180.0;
  const double c = std::cos(a), s = std::sin(a);
  const double kv = k.x * v.x + k.y * v.y + k.z * v.z;
  const double cx = k.y * v.z - k.z * v.y, cy = k.z * v.x - k.x * v.z, cz = k.x * v.y - k.y * v.x;
  return {static_cast<float>(v.x * c + cx * s + k.x * kv * (1 - c)),
          static_cast<float>(v.y * c + cy * s + k.y * kv * (1 - c)),
          static_cast<float>(v.z * c + cz * s + k.z * kv * (1 - c))};
}

Matrix44 Sample() {
  Matrix44 m;
  // No symmetry, and a determinant of 20.75, so swapped indices show and the inverse exists.
  const float values[16] = {2, 0.5f, -1, 0, 3, 4, 0.25f, 0, -2, 1, 5, 0, 7, -8, 9, 1};
  std::memcpy(m.m, values, sizeof values);
  return m;
}

TEST(Matrix, MultiplyAppliesLeftFactorFirst) {
  Matrix44 rot, move, both;
  Matrix_BuildRotationZ(rot, 90);
  move = Translation(10, 0, 0);
  Matrix_Multiply(both, rot, move);  // rotate, then move
  // The turn takes (1, 0, 0) to (0, -1, 0) and the move adds 10 to x. In the other order the point
  // first goes to (11, 0, 0) and then turns to (0, -11, 0).
  ExpectNear(Project({1, 0, 0}, both), {10, -1, 0});
  Matrix_Multiply(both, move, rot);  // move, then rotate
  ExpectNear(Project({1, 0, 0}, both), {0, -11, 0}, 1e-4f);
}

TEST(Matrix, MultiplySafeAllowsResultToBeFirstOperand) {
  const Matrix44 b = Translation(1, 2, 3);
  Matrix44 a = Sample(), expected;
  Matrix_Multiply(expected, a, b);
  Matrix_MultiplySafe(a, a, b);
  EXPECT_TRUE(SameBits(a, expected));
}

TEST(Matrix, TransposeSwapsRowsAndColumns) {
  const Matrix44 s = Sample();
  Matrix44 t;
  Matrix_Transpose(t, s);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(t.At(r, c), s.At(c, r));
  }
}

TEST(Matrix, InverseOfTranslationAndGeneralMatrix) {
  Matrix44 t = Translation(5, 6, 7);
  ASSERT_TRUE(Matrix_Inverse(t));
  ExpectMatrixNear(t, Translation(-5, -6, -7));

  const Matrix44 s = Sample();
  Matrix44 inv = s, product;
  ASSERT_TRUE(Matrix_Inverse(inv));
  Matrix_Multiply(product, s, inv);
  ExpectMatrixNear(product, Identity(), 1e-5f);
  Matrix_Multiply(product, inv, s);
  ExpectMatrixNear(product, Identity(), 1e-5f);
}

TEST(Matrix, InverseOfSingularMatrixFailsAndChangesNothing) {
  // Two ways to a zero determinant: a row of zeros and two equal rows. The loop adds the all-zero
  // matrix.
  Matrix44 zeroRow = Sample();
  for (int c = 0; c < 4; ++c) zeroRow.At(2, c) = 0;
  Matrix44 equalRows = Sample();
  for (int c = 0; c < 4; ++c) equalRows.At(1, c) = equalRows.At(0, c);
  for (const Matrix44& original : {zeroRow, equalRows, Matrix44{}}) {
    Matrix44 m = original;
    EXPECT_FALSE(Matrix_Inverse(m));
    EXPECT_TRUE(SameBits(m, original));
  }
}

TEST(Matrix, SingleAxisRotationsTurnOppositeToAxisRotation) {
  ExpectNear(Project({1, 0, 0}, [] { Matrix44 m; Matrix_BuildRotationZ(m, 90); return m; }()),
             {0, -1, 0});
  // The axis has to be a variable, because Matrix_BuildRotation takes it by reference and
  // normalises it in place.
  Vector3 z{0, 0, 1};
  Matrix44 axisRot;
  Matrix_BuildRotation(axisRot, z, 90);
  ExpectNear(Project({1, 0, 0}, axisRot), {0, 1, 0});

  using Builder = void (*)(Matrix44&, float);
  const struct {
    Builder build;
    Vector3 axis;
  } rows[] = {{Matrix_BuildRotationX, {1, 0, 0}},
              {Matrix_BuildRotationY, {0, 1, 0}},
              {Matrix_BuildRotationZ, {0, 0, 1}}};
  for (const auto& row : rows) {
    // The angles include a negative one and one past a full turn: 400 degrees must act like 40.
    for (float angle : {30.0f, 90.0f, -135.0f, 400.0f}) {
      SCOPED_TRACE(angle);
      Matrix44 single, general;
      row.build(single, angle);
      Vector3 axis = row.axis;
      Matrix_BuildRotation(general, axis, -angle);
      ExpectMatrixNear(single, general);
    }
  }
}

TEST(Matrix, AxisRotationMatchesRodrigues) {
  const struct {
    Vector3 axis;
    float angle;
  } rows[] = {{{1, 2, 3}, 37}, {{-1, 0.5f, 0}, 120}, {{0, 0, -4}, -60}, {{3, 3, 3}, 180}};
  const Vector3 points[] = {{1, 0, 0}, {0, 1, 0}, {0.3f, -2, 5}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.angle);
    Vector3 axis = row.axis;
    Matrix44 m;
    Matrix_BuildRotation(m, axis, row.angle);
    // Read after the call, axis is now the unit vector that Rodrigues needs.
    const float length = std::sqrt(axis.x * axis.x + axis.y * axis.y + axis.z * axis.z);
    EXPECT_NEAR(length, 1.0f, 1e-6f);
    for (const Vector3& p : points) ExpectNear(Project(p, m), Rodrigues(p, axis, row.angle), 2e-5f);
    EXPECT_EQ(m.At(0, 3), 0.0f);
    EXPECT_EQ(m.At(3, 0), 0.0f);
    EXPECT_EQ(m.At(3, 3), 1.0f);
  }
}

TEST(Matrix, AxisRotationNormalisesCallersAxis) {
  Vector3 axis{0, 0, 2};
  Matrix44 m;
  Matrix_BuildRotation(m, axis, 45);
  EXPECT_EQ(axis.x, 0.0f);
  EXPECT_EQ(axis.y, 0.0f);
  EXPECT_EQ(axis.z, 1.0f);
}

TEST(Matrix, ZeroAxisGivesIdentityInsteadOfNaN) {
  Vector3 axis{0, 0, 0};
  Matrix44 m;
  Matrix_BuildRotation(m, axis, 45);
  EXPECT_TRUE(SameBits(m, Identity()));
  EXPECT_EQ(axis.x, 0.0f);
  EXPECT_EQ(axis.z, 0.0f);
}

TEST(Matrix, LookAtIsLeftHandedView) {
  Matrix44 m;
  // The documented left-handed example: camera at z = -10 looking at the origin.
  Matrix_BuildLookAt(m, {0, 0, -10}, {0, 0, 0}, {0, 1, 0});
  // The origin lies 10 units in front of the camera, so the view matrix only has to add 10 to z.
  ExpectMatrixNear(m, Translation(0, 0, 10));

  const Vector3 eye{3, -2, 5}, target{-1, 4, 8}, up{0, 0, 7};
  Matrix_BuildLookAt(m, eye, target, up);
  // target - eye is (-4, 6, 3), whose squares are 16, 36 and 9; the target must land on the view's
  // z axis at that distance.
  const float distance = std::sqrt(16.0f + 36.0f + 9.0f);
  ExpectNear(Project(eye, m), {0, 0, 0}, 1e-5f);
  ExpectNear(Project(target, m), {0, 0, distance}, 1e-5f);
  // Up projects onto +y, and +x is up x forward: to the right in a left-handed view.
  const Vec4 upDir = Transform(up, m, 0.0f);
  EXPECT_NEAR(upDir.x, 0.0f, 1e-5f);
  EXPECT_GT(upDir.y, 0.0f);
  Matrix44 rotationOnly = m;
  for (int c = 0; c < 3; ++c) rotationOnly.At(3, c) = 0;
  Matrix44 t, product;
  Matrix_Transpose(t, rotationOnly);
  Matrix_Multiply(product, rotationOnly, t);
  ExpectMatrixNear(product, Identity());
  for (int r = 0; r < 3; ++r) EXPECT_EQ(m.At(r, 3), 0.0f);
  EXPECT_EQ(m.At(3, 3), 1.0f);
}

TEST(Matrix, LookAtDegenerateInputGivesIdentity) {
  const struct {
    const char* name;
    Vector3 eye, target, up;
  } rows[] = {{"eye on target", {1, 2, 3}, {1, 2, 3}, {0, 1, 0}},
              {"zero up", {0, 0, 0}, {0, 0, 1}, {0, 0, 0}},
              {"up along view", {0, 0, 0}, {0, 0, 1}, {0, 0, 5}}};
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    Matrix44 m;
    Matrix_BuildLookAt(m, row.eye, row.target, row.up);
    EXPECT_TRUE(SameBits(m, Identity()));
  }
}

TEST(Matrix, OrthoMapsVolumeOntoUnitCube) {
  Matrix44 m;
  Matrix_BuildOrtho(m, 640, 480, 0, 1);
  ExpectNear(Project({320, 240, 0.5f}, m), {1, 1, 0.5f});
  Matrix_BuildOrtho(m, 800, -600, 1, 32000);
  // A negative height turns y over: 300 divided by half of -600 is -1. x is -400 over 400, also
  // -1.
  ExpectNear(Project({-400, 300, 1}, m), {-1, -1, 0});
  ExpectNear(Project({0, 0, 32000}, m), {0, 0, 1});
}

TEST(Matrix, PerspectiveMapsNearAndFarPlanes) {
  Matrix44 m;
  Matrix_BuildPerspective(m, 4, 2, 1, 100);
  ExpectNear(Project({2, 1, 1}, m), {1, 1, 0});
  // At z = 100 the volume is 100 times as wide as at the near plane: 4 by 2 becomes 400 by 200, so
  // this corner lies at (200, -100).
  ExpectNear(Project({200, -100, 100}, m), {1, -1, 1}, 1e-4f);
  EXPECT_EQ(Transform({0, 0, 50}, m).w, 50.0f);

  const float fov = kPi / 3, aspect = 16.0f / 9.0f, zn = 0.5f, zf = 50;
  Matrix_BuildPerspectiveFOV(m, fov, aspect, zn, zf);
  // Half the field of view is 30 degrees, so half the near plane is 0.5 * tan 30 = 0.289 high;
  // times 16/9 it is 0.513 wide.
  const float halfHeight = zn * std::tan(fov / 2);
  ExpectNear(Project({halfHeight * aspect, halfHeight, zn}, m), {1, 1, 0});
  ExpectNear(Project({0, 0, zf}, m), {0, 0, 1}, 1e-5f);
}

TEST(Matrix, ProjectionsGiveIdentityOnDegenerateInput) {
  using Builder = void (*)(Matrix44&, float, float, float, float);
  const Builder builders[] = {Matrix_BuildOrtho, Matrix_BuildPerspective,
                              Matrix_BuildPerspectiveFOV};
  const struct {
    // The first three rows break one thing each: a zero first size, a zero second size, near and
    // far on the same plane. The last breaks all of them. For the field-of-view builder a is the
    // angle and b the aspect ratio.
    float a, b, zn, zf;
  } rows[] = {{0, 1, 1, 10}, {1, 0, 1, 10}, {1, 1, 5, 5}, {0, 0, 0, 0}};
  for (Builder build : builders) {
    for (const auto& row : rows) {
      SCOPED_TRACE(testing::Message() << row.a << " " << row.b << " " << row.zn << " " << row.zf);
      Matrix44 m;
      build(m, row.a, row.b, row.zn, row.zf);
      EXPECT_TRUE(SameBits(m, Identity()));
    }
    // NaN equals nothing, so it is not taken as degenerate.
    Matrix44 m;
    build(m, std::numeric_limits<float>::quiet_NaN(), 1, 1, 10);
    EXPECT_TRUE(std::isnan(m.At(0, 0)));
  }
}

}  // namespace

}  // namespace matrix_test
