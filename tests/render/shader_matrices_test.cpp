// The matrix block handed to the current script shader: every matrix change uploads all five
// matrices (view, projection, world, world-view, world-view-projection) into the shader's
// "kx_Matrices" array, transposed for shaders of type 1, and a shader drawing with the last of
// them puts its vertices where that product says.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/script_shaders.h"
#include "support/gpu_fixture.h"
#include "support/null_device_fixture.h"
#include "support/shader_blob.h"

namespace shader_matrices_test {

namespace {

using test::GpuFixture;
using test::NullDeviceFixture;
using test::Rgba;

// A vertex stage that places vertices with the world-view-projection matrix of "kx_Matrices".
test::ShaderBlob VertexStage() {
  test::ShaderBlob b;
  b.attributes = {{"POSITION", 0}, {"COLOR", 0}};
  b.buffers = {{"Matrices", 320}};
  b.uniforms = {{"kx_Matrices", 0, 0, 320, 5, 4, 4, 5}};
  b.source = R"(#version 330 core
layout(std140) uniform Matrices { mat4 kx_Matrices[5]; };
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out vec4 v_colour;
void main() { gl_Position = kx_Matrices[4] * vec4(in_POSITION0, 1.0); v_colour = in_COLOR0; }
)";
  return b;
}


int32_t MakeShader() {
  std::vector<uint8_t> v = VertexStage().Write(), p = test::ColourPixelStage().Write();
  return GR_Shader_CreateDevice(v.data(), v.size(), p.data(), p.size());
}

int32_t g_current = -1;
int32_t g_type = 0;
int32_t CurrentShader(int32_t* type) {
  *type = g_type;
  return g_current;
}

void Translation(float m[16], float x, float y) {
  const float t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x, y, 0, 1};
  std::memcpy(m, t, sizeof t);
}

void Scale(float m[16], float s) {
  const float t[16] = {s, 0, 0, 0, 0, s, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
  std::memcpy(m, t, sizeof t);
}

// out = a x b for row-vector matrices.
void Multiply(float out[16], const float a[16], const float b[16]) {
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 4; ++c) {
      float sum = 0;
      for (int k = 0; k < 4; ++k) sum += a[4 * r + k] * b[4 * k + c];
      out[4 * r + c] = sum;
    }
  }
}

std::vector<float> UniformFloats(int32_t shader, int32_t uniform) {
  std::vector<uint8_t> bytes = GR_Shader_UniformBytes(shader, uniform);
  std::vector<float> f(bytes.size() / 4);
  std::memcpy(f.data(), bytes.data(), f.size() * 4);
  return f;
}

// After each setter the shader's array holds view, projection, world, world x view and
// world x view x projection (each transposed for a type-1 shader); without a current shader it is
// left alone.
TEST_F(NullDeviceFixture, MatrixChangesUploadTheBlockToTheCurrentShader) {
  int32_t id = MakeShader();
  ASSERT_GE(id, 0);
  int32_t uniform = GR_Shader_GetUniform(id, "kx_Matrices");
  ASSERT_GE(uniform, 0);
  g_RenderHooks.currentShader = CurrentShader;
  float world[16], view[16], projection[16];
  Translation(world, 3, -5);
  Scale(view, 2);
  test::PixelProjection(projection, 64, 32);
  for (int32_t type : {0, 1}) {
    g_current = id;
    g_type = type;
    float identity[16];
    Scale(identity, 1);
    GR_D3D_SetViewProjection(identity, identity, identity);
    // Each step sets one matrix; the block is checked after every step.
    struct Step {
      const char* what;
      int32_t id;
      const float* matrix;
    };
    const Step steps[] = {{"world", 2, world}, {"view", 0, view}, {"projection", 1, projection}};
    float w[16], v[16], p[16];
    std::memcpy(w, identity, 64);
    std::memcpy(v, identity, 64);
    std::memcpy(p, identity, 64);
    for (const Step& s : steps) {
      GR_D3D_SetMatrix(s.id, s.matrix);
      std::memcpy(s.id == 2 ? w : s.id == 0 ? v : p, s.matrix, 64);
      float wv[16], wvp[16];
      Multiply(wv, w, v);
      Multiply(wvp, wv, p);
      const float* expected[5] = {v, p, w, wv, wvp};
      std::vector<float> got = UniformFloats(id, uniform);
      ASSERT_EQ(got.size(), 80u);
      for (int m = 0; m < 5; ++m) {
        for (int r = 0; r < 4; ++r) {
          for (int c = 0; c < 4; ++c) {
            float want = type == 1 ? expected[m][4 * c + r] : expected[m][4 * r + c];
            EXPECT_FLOAT_EQ(got[16 * m + 4 * r + c], want)
                << "type " << type << " after " << s.what << ": matrix " << m << " [" << r << "]["
                << c << "]";
          }
        }
      }
    }
  }
  // No shader current: the array keeps what it had.
  std::vector<float> before = UniformFloats(id, uniform);
  g_current = -1;
  GR_D3D_SetMatrix(2, view);
  EXPECT_EQ(UniformFloats(id, uniform), before);
}

// A shader drawing with the uploaded world-view-projection: a world translation of (16, 8) pixels
// moves a 16 x 16 square from the origin to (16, 8)..(32, 24).
TEST_F(GpuFixture, AScriptShaderDrawsWithTheUploadedMatrices) {
  int32_t id = MakeShader();
  ASSERT_GE(id, 0) << GR_D3D_Device->LastShaderLog();
  g_current = id;
  g_type = 0;
  g_RenderHooks.currentShader = CurrentShader;
  GRTexture* target = BindTarget();  // sets the pixel projection, uploaded as well
  float world[16];
  Translation(world, 16, 8);
  GR_D3D_SetMatrix(2, world);
  Rect(0, 0, 16, 16, 0xFF00FFFFu);  // yellow
  std::vector<Rgba> pixels = ReadAll(target);
  g_RenderHooks.currentShader = nullptr;
  ASSERT_EQ(pixels.size(), 64u * 64u);
  int wrong = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      bool inside = x >= 16 && x < 32 && y >= 8 && y < 24;
      Rgba expected = inside ? Rgba{255, 255, 0, 255} : Rgba{0, 0, 0, 255};
      if (!(pixels[y * 64 + x] == expected) && wrong++ < 4) {
        ADD_FAILURE() << "pixel (" << x << ", " << y << ") is " << pixels[y * 64 + x];
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace

}  // namespace shader_matrices_test
