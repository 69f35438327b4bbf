// 4x4 matrices of every transform in the runner (world, view, projection, cameras, layers,
// sequences, the script matrix built-ins).
//
// Conventions shared by all users: points are row vectors multiplied on the left (p' = p x M), so
// the translation sits in row 3; projections are left-handed with depth from 0 to 1; builders
// give the identity on degenerate input. Angles are in degrees.
#pragma once

struct Vector3 {
  float x, y, z;
};

// 16 floats row by row: element (r, c) is m[4r + c].
struct Matrix44 {
  float m[16];

  float& At(int r, int c) { return m[4 * r + c]; }
  float At(int r, int c) const { return m[4 * r + c]; }
};

inline constexpr Matrix44 kMatrixIdentity = {{1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1}};

// result = a x b: applying the result applies a first, then b. 'result' must be a third matrix.
void Matrix_Multiply(Matrix44& result, const Matrix44& a, const Matrix44& b);
// The same product, where 'result' may also be 'a' (or 'b').
void Matrix_MultiplySafe(Matrix44& result, const Matrix44& a, const Matrix44& b);
// result(r, c) = source(c, r); 'result' must be a different matrix.
void Matrix_Transpose(Matrix44& result, const Matrix44& source);
// Inverts in place; when the determinant is exactly 0 returns false and leaves it unchanged.
bool Matrix_Inverse(Matrix44& matrix);

// Rotation about 'axis', which is normalised in place. A zero axis gives the identity and is left
// as it is.
void Matrix_BuildRotation(Matrix44& result, Vector3& axis, float angle);
// Single-axis rotations; these turn the opposite way from Matrix_BuildRotation about the same
// axis (Matrix_BuildRotationX(a) equals Matrix_BuildRotation about (1, 0, 0) by -a).
void Matrix_BuildRotationX(Matrix44& result, float angle);
void Matrix_BuildRotationY(Matrix44& result, float angle);
void Matrix_BuildRotationZ(Matrix44& result, float angle);

// Left-handed view matrix looking from 'eye' at 'target'. Gives the identity when eye equals
// target or 'up' is zero or parallel to the view direction.
void Matrix_BuildLookAt(Matrix44& result, const Vector3& eye, const Vector3& target,
                        const Vector3& up);
// Projections; width and height are those of the view volume (at the near plane for the
// perspective); 'fovY' is the vertical field of view in radians. Identity when the first or the
// second argument is 0, or near equals far.
void Matrix_BuildOrtho(Matrix44& result, float width, float height, float zNear, float zFar);
void Matrix_BuildPerspective(Matrix44& result, float width, float height, float zNear,
                             float zFar);
void Matrix_BuildPerspectiveFOV(Matrix44& result, float fovY, float aspect, float zNear,
                                float zFar);
