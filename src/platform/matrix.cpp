// 4x4 transform matrices: products, transpose and inverse, and the builders of rotations,
// look-at views and orthographic and perspective projections (row vectors on the left).
#include "platform/matrix.h"

#include <cassert>
#include <cmath>

namespace {

// Degrees to radians, kept in single precision like every angle here.
constexpr float kDegToRad = 0.017453292f;

void SetIdentity(Matrix44& r) {
  // The diagonal elements sit at indices 0, 5, 10 and 15, exactly the multiples of 5 below 16.
  for (int i = 0; i < 16; ++i) r.m[i] = (i % 5 == 0) ? 1.0f : 0.0f;
}

void SetZero(Matrix44& r) {
  for (float& e : r.m) e = 0.0f;
}

Vector3 Subtract(const Vector3& a, const Vector3& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }

// Operand order sets the sign: (1, 0, 0) by (0, 1, 0) gives (0, 0, 1), and swapping the two
// negates it. Matrix_BuildLookAt depends on this for its handedness.
Vector3 Cross(const Vector3& a, const Vector3& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

float Dot(const Vector3& a, const Vector3& b) { return a.x * b.x + a.y * b.y + a.z * b.z; }

// Scales 'v' by 1/length; false (and 'v' untouched) for a zero vector, which has no direction.
bool Normalise(Vector3& v) {
  const float length = std::sqrt(Dot(v, v));
  // Must come before the division below. In single precision a tiny vector counts as zero too: a
  // length near 1e-30 squares to 0.
  if (length == 0.0f) return false;
  const float inv = 1.0f / length;
  v = {v.x * inv, v.y * inv, v.z * inv};
  return true;
}

// Writes 'result' while still reading 'a' and 'b', so it must not share storage with either; the
// two public wrappers below each deal with that in their own way.
void Product(Matrix44& result, const Matrix44& a, const Matrix44& b) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      // Row r of 'a' times column c of 'b'. For r = 3 this carries the translation of 'a' through
      // 'b' and, when a.m[15] is 1, adds b's own translation from m[12 + c].
      result.m[4 * r + c] = a.m[4 * r] * b.m[c] + a.m[4 * r + 1] * b.m[4 + c] +
                            a.m[4 * r + 2] * b.m[8 + c] + a.m[4 * r + 3] * b.m[12 + c];
    }
  }
}

}  // namespace

void Matrix_Multiply(Matrix44& result, const Matrix44& a, const Matrix44& b) {
  assert(&result != &a && &result != &b);
  Product(result, a, b);
}

void Matrix_MultiplySafe(Matrix44& result, const Matrix44& a, const Matrix44& b) {
  // The product is finished in a temporary before 'result' is touched, so elements of an aliased
  // input are not overwritten while still needed.
  Matrix44 t;
  Product(t, a, b);
  result = t;
}

void Matrix_Transpose(Matrix44& result, const Matrix44& source) {
  // In place, m[1] would take m[4] and m[4] would then read back that new m[1], losing the upper
  // triangle.
  assert(&result != &source);
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) result.m[4 * r + c] = source.m[4 * c + r];
  }
}

// Adjugate over determinant: each inv[i] is the cofactor of the transposed position, expanded
// along the first column for the determinant.
bool Matrix_Inverse(Matrix44& matrix) {
  const float* m = matrix.m;
  // Cofactors are collected apart from the matrix because 'm' points into it: every read must be
  // done before the first write, and a zero determinant must leave it as it was.
  float inv[16];
  inv[0] = m[5] * m[10] * m[15] - m[5] * m[11] * m[14] - m[9] * m[6] * m[15] +
           m[9] * m[7] * m[14] + m[13] * m[6] * m[11] - m[13] * m[7] * m[10];
  // The cofactor of m[1], stored at the transposed index 4; the other off-diagonal entries swap
  // row and column the same way.
  inv[4] = -m[4] * m[10] * m[15] + m[4] * m[11] * m[14] + m[8] * m[6] * m[15] -
           m[8] * m[7] * m[14] - m[12] * m[6] * m[11] + m[12] * m[7] * m[10];
  inv[8] = m[4] * m[9] * m[15] - m[4] * m[11] * m[13] - m[8] * m[5] * m[15] +
           m[8] * m[7] * m[13] + m[12] * m[5] * m[11] - m[12] * m[7] * m[9];
  inv[12] = -m[4] * m[9] * m[14] + m[4] * m[10] * m[13] + m[8] * m[5] * m[14] -
            m[8] * m[6] * m[13] - m[12] * m[5] * m[10] + m[12] * m[6] * m[9];
  inv[1] = -m[1] * m[10] * m[15] + m[1] * m[11] * m[14] + m[9] * m[2] * m[15] -
           m[9] * m[3] * m[14] - m[13] * m[2] * m[11] + m[13] * m[3] * m[10];
  inv[5] = m[0] * m[10] * m[15] - m[0] * m[11] * m[14] - m[8] * m[2] * m[15] +
           m[8] * m[3] * m[14] + m[12] * m[2] * m[11] - m[12] * m[3] * m[10];
  inv[9] = -m[0] * m[9] * m[15] + m[0] * m[11] * m[13] + m[8] * m[1] * m[15] -
           m[8] * m[3] * m[13] - m[12] * m[1] * m[11] + m[12] * m[3] * m[9];
  inv[13] = m[0] * m[9] * m[14] - m[0] * m[10] * m[13] - m[8] * m[1] * m[14] +
            m[8] * m[2] * m[13] + m[12] * m[1] * m[10] - m[12] * m[2] * m[9];
  inv[2] = m[1] * m[6] * m[15] - m[1] * m[7] * m[14] - m[5] * m[2] * m[15] +
           m[5] * m[3] * m[14] + m[13] * m[2] * m[7] - m[13] * m[3] * m[6];
  inv[6] = -m[0] * m[6] * m[15] + m[0] * m[7] * m[14] + m[4] * m[2] * m[15] -
           m[4] * m[3] * m[14] - m[12] * m[2] * m[7] + m[12] * m[3] * m[6];
  inv[10] = m[0] * m[5] * m[15] - m[0] * m[7] * m[13] - m[4] * m[1] * m[15] +
            m[4] * m[3] * m[13] + m[12] * m[1] * m[7] - m[12] * m[3] * m[5];
  inv[14] = -m[0] * m[5] * m[14] + m[0] * m[6] * m[13] + m[4] * m[1] * m[14] -
            m[4] * m[2] * m[13] - m[12] * m[1] * m[6] + m[12] * m[2] * m[5];
  inv[3] = -m[1] * m[6] * m[11] + m[1] * m[7] * m[10] + m[5] * m[2] * m[11] -
           m[5] * m[3] * m[10] - m[9] * m[2] * m[7] + m[9] * m[3] * m[6];
  inv[7] = m[0] * m[6] * m[11] - m[0] * m[7] * m[10] - m[4] * m[2] * m[11] +
           m[4] * m[3] * m[10] + m[8] * m[2] * m[7] - m[8] * m[3] * m[6];
  inv[11] = -m[0] * m[5] * m[11] + m[0] * m[7] * m[9] + m[4] * m[1] * m[11] -
            m[4] * m[3] * m[9] - m[8] * m[1] * m[7] + m[8] * m[3] * m[5];
  inv[15] = m[0] * m[5] * m[10] - m[0] * m[6] * m[9] - m[4] * m[1] * m[10] +
            m[4] * m[2] * m[9] + m[8] * m[1] * m[6] - m[8] * m[2] * m[5];

  // Row 0 of the matrix times column 0 of the cofactors already computed. For a diagonal of 2, 2,
  // 2, 1, inv[0] is 4 and det is 8, so element 0 of the inverse becomes 0.5.
  const float det = m[0] * inv[0] + m[1] * inv[4] + m[2] * inv[8] + m[3] * inv[12];
  // An exact test, not a tolerance: a uniform scale of 0.001 has a determinant near 1e-9 and still
  // inverts, to a scale of about 1000.
  if (det == 0.0f) return false;
  const float invDet = 1.0f / det;
  for (int i = 0; i < 16; ++i) matrix.m[i] = inv[i] * invDet;
  return true;
}

// Axis-angle formula, which holds only for a unit axis, hence the normalising first. At 90 degrees
// about (0, 0, 1), c is 0 and s is 1, so element (0, 1) is 1 and the row vector (1, 0, 0) turns to
// (0, 1, 0).
void Matrix_BuildRotation(Matrix44& result, Vector3& axis, float angle) {
  if (!Normalise(axis)) {
    SetIdentity(result);
    return;
  }
  const float a = angle * kDegToRad;
  const float c = std::cos(a);
  const float s = std::sin(a);
  const float t = 1.0f - c;
  const float x = axis.x, y = axis.y, z = axis.z;
  // Clears row 3 and column 3, which the nine assignments below do not reach.
  SetZero(result);
  result.At(0, 0) = t * x * x + c;
  result.At(0, 1) = t * x * y + s * z;
  result.At(0, 2) = t * x * z - s * y;
  result.At(1, 0) = t * x * y - s * z;
  result.At(1, 1) = t * y * y + c;
  result.At(1, 2) = t * y * z + s * x;
  result.At(2, 0) = t * x * z + s * y;
  result.At(2, 1) = t * y * z - s * x;
  result.At(2, 2) = t * z * z + c;
  result.At(3, 3) = 1.0f;
}

void Matrix_BuildRotationX(Matrix44& result, float angle) {
  const float c = std::cos(angle * kDegToRad);
  const float s = std::sin(angle * kDegToRad);
  SetIdentity(result);
  result.At(1, 1) = c;
  // The sine signs are the reverse of those in Matrix_BuildRotation: 90 degrees takes (0, 1, 0) to
  // (0, 0, -1). Changing them here would turn existing rotations the other way.
  result.At(1, 2) = -s;
  result.At(2, 1) = s;
  result.At(2, 2) = c;
}

void Matrix_BuildRotationY(Matrix44& result, float angle) {
  const float c = std::cos(angle * kDegToRad);
  const float s = std::sin(angle * kDegToRad);
  SetIdentity(result);
  result.At(0, 0) = c;
  result.At(0, 2) = s;
  result.At(2, 0) = -s;
  result.At(2, 2) = c;
}

void Matrix_BuildRotationZ(Matrix44& result, float angle) {
  const float c = std::cos(angle * kDegToRad);
  const float s = std::sin(angle * kDegToRad);
  SetIdentity(result);
  result.At(0, 0) = c;
  result.At(0, 1) = -s;
  result.At(1, 0) = s;
  result.At(1, 1) = c;
}

void Matrix_BuildLookAt(Matrix44& result, const Vector3& eye, const Vector3& target,
                        const Vector3& up) {
  Vector3 zAxis = Subtract(target, eye);
  Vector3 upDir = up;
  if (!Normalise(zAxis) || !Normalise(upDir)) {
    SetIdentity(result);
    return;
  }
  // Up by forward, in this order, gives the left-handed right axis: (0, 1, 0) by (0, 0, 1) is (1,
  // 0, 0). Its length is the sine of the angle between them, so it needs normalising again.
  Vector3 xAxis = Cross(upDir, zAxis);
  if (!Normalise(xAxis)) {
    SetIdentity(result);
    return;
  }
  // Rebuilt from the other two axes, so 'up' need not be perpendicular to the view direction.
  Vector3 yAxis = Cross(zAxis, xAxis);
  Normalise(yAxis);  // unit already up to rounding; never zero here
  const Vector3* axes[3] = {&xAxis, &yAxis, &zAxis};
  // The axes fill columns, so a row vector times the matrix yields its dot product with each axis.
  // Row 3 then moves the eye to the origin: with the eye at (0, 0, -10) looking at (0, 0, 0),
  // element (3, 2) is 10, the target's depth.
  for (int c = 0; c < 3; ++c) {
    result.At(0, c) = axes[c]->x;
    result.At(1, c) = axes[c]->y;
    result.At(2, c) = axes[c]->z;
    result.At(3, c) = -Dot(*axes[c], eye);
  }
  result.At(0, 3) = 0.0f;
  result.At(1, 3) = 0.0f;
  result.At(2, 3) = 0.0f;
  result.At(3, 3) = 1.0f;
}

void Matrix_BuildOrtho(Matrix44& result, float width, float height, float zNear, float zFar) {
  // Serves both as the result for degenerate input and as the base for the elements not set below.
  SetIdentity(result);
  if (width == 0.0f || height == 0.0f || zNear == zFar) return;
  result.At(0, 0) = 2.0f / width;
  result.At(1, 1) = 2.0f / height;
  // Maps depth linearly onto 0 to 1. With near 1 and far 101 the scale is 0.01 and the offset
  // below is -0.01, so 1 gives 0 and 101 gives 1.
  result.At(2, 2) = 1.0f / (zFar - zNear);
  result.At(3, 2) = zNear / (zNear - zFar);
}

void Matrix_BuildPerspective(Matrix44& result, float width, float height, float zNear,
                             float zFar) {
  SetIdentity(result);
  if (width == 0.0f || height == 0.0f || zNear == zFar) return;
  result.At(0, 0) = 2.0f * zNear / width;
  result.At(1, 1) = 2.0f * zNear / height;
  result.At(2, 2) = zFar / (zFar - zNear);
  // Copies view z into w, and the 0 at (3, 3) drops the old w, so the later divide by w shrinks
  // distant points. With near 1 and far 101, z = 101 gives 102.01 - 1.01 = 101, and over w = 101
  // that is depth 1.
  result.At(2, 3) = 1.0f;
  result.At(3, 2) = -zNear * zFar / (zFar - zNear);
  result.At(3, 3) = 0.0f;
}

void Matrix_BuildPerspectiveFOV(Matrix44& result, float fovY, float aspect, float zNear,
                                float zFar) {
  SetIdentity(result);
  if (fovY == 0.0f || aspect == 0.0f || zNear == zFar) return;
  // The angle goes to tan unconverted, unlike the rotation builders, which take degrees. For
  // 1.5708 radians y is about 1, and an aspect (width over height) of 2 makes the x scale 0.5.
  const float y = 1.0f / std::tan(fovY / 2.0f);
  result.At(0, 0) = y / aspect;
  result.At(1, 1) = y;
  result.At(2, 2) = zFar / (zFar - zNear);
  result.At(2, 3) = 1.0f;
  result.At(3, 2) = -zNear * zFar / (zFar - zNear);
  result.At(3, 3) = 0.0f;
}
