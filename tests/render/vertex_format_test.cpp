// Custom vertex formats: the element descriptions built once per format, the layout elements a
// shader takes from them, and vertices of a custom format drawn through a script shader and a
// built-in shader, read back as pixels whose values come from the vertices.
#include "render/vertex_format.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "render/render_hooks.h"
#include "render/script_shaders.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"
#include "support/shader_blob.h"
#include "support/vertex_formats.h"

namespace vertex_format_test {

namespace {

using test::GpuFixture;
using test::Rgba;

// Element types and usages, in the words of the format built-ins.
constexpr std::pair<int32_t, int32_t> kTexcoord{2, 4}, kPosition3D{3, 1}, kColour{5, 2};

TEST(VertexFormat, BuildDescribesEveryElementInOrder) {
  VertexFormat f = test::MakeVertexFormat(
      0x1000000, {kTexcoord, kPosition3D, kTexcoord, kColour, {1, 5}, {4, 4}, {6, 6}, {7, 4}});
  struct Want {
    int32_t usage, index, format, offset;
  };
  const Want want[] = {
      {4, 0, kGpuFormatRG32F, 0},      {1, 0, kGpuFormatRGB32F, 8},
      {4, 1, kGpuFormatRG32F, 20},     {2, 0, kGpuFormatRGBA8, 28},
      {5, 0, kGpuFormatR32F, 32},      {4, 2, kGpuFormatRGBA32F, 36},
      {6, 0, kGpuFormatRGBA8UInt, 52}, {4, 3, kGpuFormatRGBA32F, 56},  // type 7: four floats
  };
  ASSERT_EQ(f.inputDesc.size(), std::size(want));
  for (size_t i = 0; i < std::size(want); ++i) {
    SCOPED_TRACE("element " + std::to_string(i));
    EXPECT_EQ(f.inputDesc[i].usage, want[i].usage);
    EXPECT_EQ(f.inputDesc[i].semanticIndex, want[i].index);
    EXPECT_EQ(f.inputDesc[i].format, want[i].format);
    EXPECT_EQ(f.inputDesc[i].offset, want[i].offset);
  }
  GR_VertexFormat_Build(&f);  // building again replaces, never appends
  EXPECT_EQ(f.inputDesc.size(), std::size(want));
  GR_VertexFormat_Free(&f);
  EXPECT_TRUE(f.inputDesc.empty());
  EXPECT_EQ(f.elements.size(), std::size(want)) << "freeing the descriptions kept the elements";
}

// A shader's attributes take the format's element of the same usage and semantic index, in the
// shader's order; an attribute the format lacks is left out.
TEST(VertexFormat, LayoutElementsFollowTheShadersAttributes) {
  VertexFormat f = test::MakeVertexFormat(0x1000000, {kTexcoord, kPosition3D, kTexcoord, kColour});
  const std::pair<int32_t, int32_t> attributes[] = {{1, 0}, {4, 1}, {3, 0}, {4, 0}, {2, 1}};
  std::vector<GpuInputElement> e = GR_VertexFormat_LayoutElements(f, attributes);
  ASSERT_EQ(e.size(), 3u);
  EXPECT_EQ(e[0].semantic, "POSITION");
  EXPECT_EQ(e[0].semanticIndex, 0);
  EXPECT_EQ(e[0].offset, 8);
  EXPECT_EQ(e[0].format, kGpuFormatRGB32F);
  EXPECT_EQ(e[1].semantic, "TEXCOORD");
  EXPECT_EQ(e[1].semanticIndex, 1);
  EXPECT_EQ(e[1].offset, 20);
  EXPECT_EQ(e[2].semantic, "TEXCOORD");
  EXPECT_EQ(e[2].semanticIndex, 0);
  EXPECT_EQ(e[2].offset, 0);
  VertexFormat unbuilt = f;
  GR_VertexFormat_Free(&unbuilt);
  EXPECT_TRUE(GR_VertexFormat_LayoutElements(unbuilt, attributes).empty());
}

// ---- Drawing ----

constexpr int32_t kTwoTexcoords = 0x1000001;  // texcoord 0, position, texcoord 1, colour
constexpr int32_t kPosColour = 0x1000002;     // position, colour

struct TwoTexcoordVertex {
  float u0, v0;
  float x, y, z;
  float u1, v1;
  uint32_t colour;
};
static_assert(sizeof(TwoTexcoordVertex) == 32);

void InstallFormats() {
  test::InstallVertexFormats({test::MakeVertexFormat(kTwoTexcoords,
                                                     {kTexcoord, kPosition3D, kTexcoord, kColour}),
                              test::MakeVertexFormat(kPosColour, {kPosition3D, kColour})});
}

// Two triangles of the 32-byte format over (x0, y0)..(x1, y1), every vertex the same apart from
// its place.
void TwoTexcoordRect(float x0, float y0, float x1, float y1, float u1, float v1, uint32_t colour) {
  auto* v = static_cast<TwoTexcoordVertex*>(
      GR_Batch_AllocVerts(kPrimTriangleList, nullptr, kTwoTexcoords, 6));
  const float corners[6][2] = {{x0, y0}, {x1, y0}, {x0, y1}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 6; ++i) v[i] = {0, 0, corners[i][0], corners[i][1], 0, u1, v1, colour};
}

// A script shader whose vertex stage reads the given attributes (declared as GLSL inputs of the
// same names) and colours each pixel with 'colourExpression'.
int32_t MakeShader(const std::vector<std::pair<std::string, uint32_t>>& attributes,
                   const std::string& inputs, const std::string& colourExpression) {
  test::ShaderBlob vertex;
  vertex.attributes = attributes;
  vertex.buffers = {{"Matrices", 64}};
  vertex.uniforms = {{"gm_Matrix", 0, 0, 64, 5, 4, 4, 0}};
  vertex.source = "#version 330 core\n"
                  "layout(std140) uniform Matrices { mat4 gm_Matrix; };\n" +
                  inputs +
                  "out vec4 v_colour;\n"
                  "void main() { gl_Position = gm_Matrix * vec4(in_POSITION0, 1.0); v_colour = " +
                  colourExpression + "; }\n";
  const test::ShaderBlob pixel = test::ColourPixelStage();
  std::vector<uint8_t> v = vertex.Write(), p = pixel.Write();
  int32_t id = GR_Shader_CreateDevice(v.data(), v.size(), p.data(), p.size());
  if (id < 0) return id;
  float projection[16];
  test::PixelProjection(projection, 64, 64);  // the fixture's target size
  GR_Shader_WriteUniform(id, 0, projection, 64, false);
  return id;
}

int32_t g_current = -1;

int32_t CurrentShader(int32_t* type) {
  *type = 0;
  return g_current;
}

// The same custom-format rectangle drawn with a script shader that colours it from the second
// texture coordinate, and with no script shader, where the format's usages (position, colour,
// texture coordinate) choose the built-in textured pair, which draws the vertex colour (the
// default texture is white).
TEST_F(GpuFixture, CustomFormatFeedsScriptAndBuiltinShaders) {
  InstallFormats();
  int32_t id = MakeShader({{"POSITION", 0}, {"TEXCOORD", 1}},
                          "in vec3 in_POSITION0;\nin vec2 in_TEXCOORD1;\n",
                          "vec4(in_TEXCOORD1, 0.0, 1.0)");
  ASSERT_GE(id, 0) << GR_D3D_Device->LastShaderLog();
  GpuInputLayout* layout = GR_Shader_GetInputLayout(id, kTwoTexcoords);
  ASSERT_NE(layout, nullptr);
  ASSERT_EQ(layout->elements.size(), 2u);
  EXPECT_EQ(layout->elements[0].semantic, "POSITION");
  EXPECT_EQ(layout->elements[0].offset, 8);
  EXPECT_EQ(layout->elements[1].semantic, "TEXCOORD");
  EXPECT_EQ(layout->elements[1].semanticIndex, 1);
  EXPECT_EQ(layout->elements[1].offset, 20);

  struct Case {
    const char* what;
    int32_t shader;
    Rgba inside;
  };
  const Case cases[] = {
      {"script shader: red and green from texture coordinate 1", id, {51, 204, 0, 255}},
      {"built-in textured pair: the vertex colour", -1, {0x99, 0x66, 0x33, 255}},
  };
  g_RenderHooks.currentShader = CurrentShader;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_current = c.shader;
    GRTexture* target = BindTarget();
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    TwoTexcoordRect(8, 8, 24, 24, 51.0f / 255, 204.0f / 255, 0xFF336699u);
    GR_Batch_Flush();
    EXPECT_EQ(ReadOne(target, 8, 8), c.inside);
    EXPECT_EQ(ReadOne(target, 23, 23), c.inside);
    EXPECT_EQ(ReadOne(target, 24, 16), (Rgba{0, 0, 0, 255}));
    EXPECT_EQ(ReadOne(target, 16, 7), (Rgba{0, 0, 0, 255}));
  }
  g_RenderHooks.currentShader = nullptr;
}

// A shader that reads a texture coordinate cannot draw a position-and-colour format: the layout
// message is printed once, the failure is kept for the pair, and nothing is drawn.
TEST_F(GpuFixture, MismatchedShaderAndFormatReportTheLayoutOnce) {
  InstallFormats();
  g_current = MakeShader({{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}},
                         "in vec3 in_POSITION0;\nin vec4 in_COLOR0;\nin vec2 in_TEXCOORD0;\n",
                         "in_COLOR0 + vec4(in_TEXCOORD0, 0.0, 0.0)");
  ASSERT_GE(g_current, 0) << GR_D3D_Device->LastShaderLog();
  g_RenderHooks.currentShader = CurrentShader;
  GRTexture* target = BindTarget();
  test::ConsoleCapture console{g_pRuntimeConsole};
  for (int draw = 0; draw < 2; ++draw) {
    auto* v = static_cast<test::ColourVertex*>(
        GR_Batch_AllocVerts(kPrimTriangleList, nullptr, kPosColour, 3));
    v[0] = {0, 0, 0, 0xFFFFFFFFu};
    v[1] = {64, 0, 0, 0xFFFFFFFFu};
    v[2] = {0, 64, 0, 0xFFFFFFFFu};
    GR_Batch_Flush();
  }
  g_RenderHooks.currentShader = nullptr;
  EXPECT_EQ(console.text,
            "Could not generate input layout (is there a mismatch between your shader and vertex "
            "format?)\n"
            "Draw failed due to invalid input layout\n"
            "Draw failed due to invalid input layout\n");
  EXPECT_EQ(GR_Shader_GetInputLayout(g_current, kPosColour), nullptr);
  EXPECT_EQ(ReadOne(target, 4, 4), (Rgba{0, 0, 0, 255}));
}

}  // namespace

}  // namespace vertex_format_test
