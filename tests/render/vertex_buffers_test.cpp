// Vertex buffers frozen into device memory: what a record holds after creation, the update and
// release rules, and submitted buffers drawn through the current shader and states, read back as
// pixels whose expected values come from the vertices and the blend equation.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/console.h"
#include "render/render_hooks.h"
#include "render/script_shaders.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"
#include "support/null_device_fixture.h"
#include "support/shader_blob.h"
#include "support/vertex_formats.h"

namespace vertex_buffers_test {

namespace {

using test::ColourVertex;
using test::GpuFixture;
using test::NullDeviceFixture;
using test::Rgba;
using test::TexturedVertex;

constexpr int32_t kCustom = 0x1000005;   // a custom format the hook knows, 20 bytes
constexpr int32_t kUnknown = 0x1000063;  // a custom format no one has


// Six vertices covering (x0, y0)..(x1, y1) in pixels, clockwise on screen.
void PushRect(std::vector<ColourVertex>* v, float x0, float y0, float x1, float y1, uint32_t c) {
  v->insert(v->end(), {{x0, y0, 0, c}, {x1, y0, 0, c}, {x0, y1, 0, c},
                       {x1, y0, 0, c}, {x1, y1, 0, c}, {x0, y1, 0, c}});
}

struct Box {
  int x0, y0, x1, y1;
  bool Holds(int x, int y) const { return x >= x0 && x < x1 && y >= y0 && y < y1; }
};

// Counts the pixels of 'target' that differ from 'inside' within the boxes and 'outside' elsewhere,
// reporting the first few.
int WrongPixels(const std::vector<Rgba>& pixels, int size, const std::vector<Box>& boxes,
                const std::vector<Rgba>& inside, Rgba outside, const char* what) {
  int wrong = 0;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      Rgba expected = outside;
      for (size_t i = 0; i < boxes.size(); ++i) {
        if (boxes[i].Holds(x, y)) expected = inside[i];
      }
      if (!(pixels[y * size + x] == expected) && wrong++ < 4) {
        ADD_FAILURE() << what << ": pixel (" << x << ", " << y << ") is " << pixels[y * size + x]
                      << ", expected " << expected;
      }
    }
  }
  return wrong;
}

TEST_F(NullDeviceFixture, CreateRecordsFormatStrideUsageAndCapacity) {
  // Position, colour and a float of the colour usage: 20 bytes.
  test::InstallVertexFormats({test::MakeVertexFormat(kCustom, {{3, 1}, {5, 2}, {1, 2}})});
  struct Case {
    int32_t format, vertices, flags;
    int32_t stride, capacity;
    int32_t deviceUsage;  // of the device buffer; -1 when there is none
    const char* printed;
  };
  const Case cases[] = {
      {16, 6, 0, 16, 96, kGpuUsageDefault, ""},
      {24, 10, 2, 24, 240, kGpuUsageDynamic, ""},
      {36, 3, 0, 36, 108, kGpuUsageDefault, ""},
      {kCustom, 7, 0, 20, 140, kGpuUsageDefault, ""},
      {kUnknown, 50, 0, 1, 50, kGpuUsageDefault, "Invalid vertex format: 0x1000063\n"},
      {16, 0, 0, 16, 0, -1, ""},
      {16, -4, 0, 16, 0, -1, ""},
      {36, 0x7FFFFFFF, 0, 36, 0, -1, ""},  // more bytes than a buffer can hold
  };
  for (const Case& c : cases) {
    test::ConsoleCapture console{g_pRuntimeConsole};
    GRVertexBuffer vb;
    EXPECT_TRUE(GR_VertexBuffer_Create(&vb, c.format, c.vertices, c.flags));
    EXPECT_EQ(vb.format, c.format);
    EXPECT_EQ(vb.stride, c.stride) << "format 0x" << std::hex << c.format;
    EXPECT_EQ(vb.usage, c.flags);
    EXPECT_EQ(vb.capacity, c.capacity) << c.vertices << " vertices of 0x" << std::hex << c.format;
    EXPECT_EQ(console.text, c.printed);
    if (c.deviceUsage < 0) {
      EXPECT_EQ(vb.buffer.get(), nullptr) << c.vertices << " vertices";
    } else {
      ASSERT_NE(vb.buffer.get(), nullptr) << c.vertices << " vertices";
      EXPECT_EQ(vb.buffer->desc.bytes, c.capacity);
      EXPECT_EQ(vb.buffer->desc.usage, c.deviceUsage);
      EXPECT_EQ(vb.buffer->desc.bindFlags, kGpuBindVertexBuffer);
    }
  }
}

// A submit draws the open batch first and counts one draw of its own; a null buffer does nothing
// at all; a released buffer draws nothing; fans are not frozen.
TEST_F(NullDeviceFixture, SubmitDrawsTheOpenBatchFirstAndCountsOneDraw) {
  GRVertexBuffer vb;
  GR_VertexBuffer_Create(&vb, 16, 6, 0);
  std::vector<ColourVertex> v;
  PushRect(&v, 0, 0, 8, 8, 0xFFFFFFFFu);
  GR_VertexBuffer_Update(&vb, v.data(), 96);

  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 6);
  int64_t before = g_GRBatchCounters.drawCalls;
  GR_VertexBuffer_Submit(kPrimTriangleList, 6, 0, 16, nullptr, nullptr);
  EXPECT_EQ(g_GRBatchCounters.drawCalls, before);
  EXPECT_EQ(GR_Batch_Info().count, 6) << "a null buffer closed the open batch";

  GR_VertexBuffer_Submit(kPrimTriangleList, 6, 0, 16, nullptr, &vb);
  EXPECT_EQ(g_GRBatchCounters.drawCalls - before, 2);
  EXPECT_EQ(GR_Batch_Info().prim, -1);

  GR_VertexBuffer_Release(&vb);
  EXPECT_EQ(vb.buffer.get(), nullptr);
  GR_VertexBuffer_Update(&vb, v.data(), 96);  // nothing to update
  before = g_GRBatchCounters.drawCalls;
  GR_VertexBuffer_Submit(kPrimTriangleList, 6, 0, 16, nullptr, &vb);
  EXPECT_EQ(g_GRBatchCounters.drawCalls, before);

  for (int32_t prim = 1; prim <= 6; ++prim) {
    EXPECT_EQ(GR_PrimitiveAllowsFrozen(prim), prim != kPrimTriangleFan) << prim;
  }
  struct Mask {
    uint32_t mask;
    bool drawable;
  };
  for (Mask m : {Mask{6, true}, Mask{22, true}, Mask{30, true}, Mask{2, false}, Mask{4, false},
                 Mask{20, false}, Mask{0, false}}) {
    EXPECT_EQ(GR_VertexFormat_HasPosColour(m.mask), m.drawable) << m.mask;
  }
}

// Each case fills a buffer, submits a range of it into a 64 x 64 target cleared to black and
// expects its rectangles in their colours and black elsewhere.
TEST_F(GpuFixture, SubmittedBuffersDrawTheirVertices) {
  const uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u;
  std::vector<ColourVertex> twoRects;
  PushRect(&twoRects, 8, 8, 40, 24, green);
  PushRect(&twoRects, 20, 30, 60, 50, blue);
  // A strip of four vertices: top-left, top-right, bottom-left, bottom-right.
  std::vector<ColourVertex> strip = {{4, 10, 0, red}, {30, 10, 0, red}, {4, 60, 0, red},
                                     {30, 60, 0, red}};
  struct Case {
    const char* what;
    std::vector<ColourVertex> vertices;
    int32_t flags, prim, count, byteOffset;
    std::vector<Box> boxes;
    std::vector<Rgba> colours;
  };
  const Rgba g{0, 255, 0, 255}, b{0, 0, 255, 255}, r{255, 0, 0, 255};
  const Case cases[] = {
      {"static, whole", twoRects, 0, kPrimTriangleList, 12, 0, {{8, 8, 40, 24}, {20, 30, 60, 50}}, {g, b}},
      {"dynamic, whole", twoRects, 2, kPrimTriangleList, 12, 0, {{8, 8, 40, 24}, {20, 30, 60, 50}}, {g, b}},
      {"first rectangle", twoRects, 0, kPrimTriangleList, 6, 0, {{8, 8, 40, 24}}, {g}},
      {"from the second rectangle", twoRects, 0, kPrimTriangleList, 6, 6 * 16, {{20, 30, 60, 50}}, {b}},
      {"past the end", twoRects, 0, kPrimTriangleList, 30, 6 * 16, {{20, 30, 60, 50}}, {b}},
      {"offset past the end", twoRects, 0, kPrimTriangleList, 6, 13 * 16, {}, {}},
      {"strip", strip, 0, kPrimTriangleStrip, 4, 0, {{4, 10, 30, 60}}, {r}},
  };
  for (const Case& c : cases) {
    GRTexture* target = BindTarget();
    GRVertexBuffer vb;
    GR_VertexBuffer_Create(&vb, 16, static_cast<int32_t>(c.vertices.size()), c.flags);
    GR_VertexBuffer_Update(&vb, c.vertices.data(), static_cast<int32_t>(c.vertices.size() * 16));
    GR_VertexBuffer_Submit(c.prim, c.count, c.byteOffset, 16, nullptr, &vb);
    std::vector<Rgba> pixels = ReadAll(target);
    ASSERT_EQ(pixels.size(), 64u * 64u) << c.what;
    EXPECT_EQ(WrongPixels(pixels, 64, c.boxes, c.colours, {0, 0, 0, 255}, c.what), 0) << c.what;
    GR_VertexBuffer_Release(&vb);
  }
}

// A textured buffer samples the texture it is submitted with, modulated by the vertex colour.
TEST_F(GpuFixture, SubmittedTexturedBufferSamplesItsTexture) {
  GRTexture* target = BindTarget();
  GRTexture* texture = MakeTexture({0xFF4080C0u}, 1, 1);  // red 0xC0, green 0x80, blue 0x40
  const uint32_t tint = 0xFF80FFFFu;                       // blue halved
  std::vector<TexturedVertex> v = {{0, 0, tint, 16, 16, 0}, {1, 0, tint, 48, 16, 0},
                                   {0, 1, tint, 16, 48, 0}, {1, 1, tint, 48, 48, 0}};
  GRVertexBuffer vb;
  GR_VertexBuffer_Create(&vb, 24, 4, 0);
  GR_VertexBuffer_Update(&vb, v.data(), 4 * 24);
  GR_VertexBuffer_Submit(kPrimTriangleStrip, 4, 0, 24, texture, &vb);
  const int blue = static_cast<int>(std::lround(0x40 * (0x80 / 255.0)));
  Rgba got = ReadOne(target, 32, 32);
  EXPECT_EQ(got.r, 0xC0);
  EXPECT_EQ(got.g, 0x80);
  EXPECT_NEAR(got.b, blue, 1);
  EXPECT_EQ(got.a, 255);
  EXPECT_EQ(ReadOne(target, 8, 8), (Rgba{0, 0, 0, 255}));
  GR_VertexBuffer_Release(&vb);
}

// An update replaces the buffer from its start: a short one only its first bytes, a long one
// only as much as the buffer holds. A released buffer keeps nothing and draws nothing.
TEST_F(GpuFixture, UpdatesReplaceFromTheStartAndReleasedBuffersDrawNothing) {
  const uint32_t red = 0xFF0000FFu, green = 0xFF00FF00u, blue = 0xFFFF0000u;
  const Rgba r{255, 0, 0, 255}, g{0, 255, 0, 255}, b{0, 0, 255, 255}, black{0, 0, 0, 255};
  const Box top{0, 0, 64, 20}, bottom{0, 40, 64, 64};
  std::vector<ColourVertex> first, second, third;
  PushRect(&first, 0, 0, 64, 20, green);
  PushRect(&first, 0, 40, 64, 64, blue);
  PushRect(&second, 0, 0, 64, 20, red);  // the top only
  PushRect(&third, 0, 0, 64, 20, blue);
  PushRect(&third, 0, 40, 64, 64, green);
  PushRect(&third, 0, 20, 64, 40, red);  // beyond the buffer's 12 vertices

  GRVertexBuffer vb;
  GR_VertexBuffer_Create(&vb, 16, 12, 0);
  GR_VertexBuffer_Update(&vb, first.data(), 12 * 16);
  GR_VertexBuffer_Update(&vb, second.data(), 6 * 16);
  GRTexture* target = BindTarget();
  GR_VertexBuffer_Submit(kPrimTriangleList, 12, 0, 16, nullptr, &vb);
  EXPECT_EQ(WrongPixels(ReadAll(target), 64, {top, bottom}, {r, b}, black, "short update"), 0);

  GR_VertexBuffer_Update(&vb, third.data(), 18 * 16);
  target = BindTarget();
  GR_VertexBuffer_Submit(kPrimTriangleList, 18, 0, 16, nullptr, &vb);
  EXPECT_EQ(WrongPixels(ReadAll(target), 64, {top, bottom}, {b, g}, black, "long update"), 0);

  GR_VertexBuffer_Release(&vb);
  GR_VertexBuffer_Update(&vb, first.data(), 12 * 16);
  target = BindTarget();
  GR_VertexBuffer_Submit(kPrimTriangleList, 12, 0, 16, nullptr, &vb);
  EXPECT_EQ(WrongPixels(ReadAll(target), 64, {}, {}, black, "released"), 0);
}

// The open batch is drawn before the buffer, so the buffer lands on top; the blend state that
// is set applies to the buffer's draw.
TEST_F(GpuFixture, SubmitDrawsOverTheOpenBatchWithTheCurrentStates) {
  GRTexture* target = BindTarget();
  Rect(0, 0, 64, 64, 0xFF00FF00u);  // green, left open in the batch
  std::vector<ColourVertex> v;
  PushRect(&v, 0, 0, 32, 64, 0xFF0000FFu);
  GRVertexBuffer vb;
  GR_VertexBuffer_Create(&vb, 16, 6, 0);
  GR_VertexBuffer_Update(&vb, v.data(), 96);
  GR_VertexBuffer_Submit(kPrimTriangleList, 6, 0, 16, nullptr, &vb);
  EXPECT_EQ(WrongPixels(ReadAll(target), 64, {{0, 0, 64, 64}, {0, 0, 32, 64}},
                        {{0, 255, 0, 255}, {255, 0, 0, 255}}, {0, 0, 0, 255}, "over the batch"),
            0);

  // Source-alpha blending of a red at alpha 0x60 over a blue destination.
  target = BindTarget(64, 64, 0xFFFF0000u);
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 1);
  GR_D3D_SetRenderState(kRSSrcBlend, 5);
  GR_D3D_SetRenderState(kRSDestBlend, 6);
  v.clear();
  PushRect(&v, 0, 0, 64, 64, 0x600000FFu);
  GR_VertexBuffer_Update(&vb, v.data(), 96);
  GR_VertexBuffer_Submit(kPrimTriangleList, 6, 0, 16, nullptr, &vb);
  const double a = 0x60 / 255.0;
  Rgba got = ReadOne(target, 10, 10);
  EXPECT_NEAR(got.r, std::lround(255 * a), 1);
  EXPECT_EQ(got.g, 0);
  EXPECT_NEAR(got.b, std::lround(255 * (1 - a)), 1);
  GR_VertexBuffer_Release(&vb);
}

// A script shader that is current draws the buffer: its uniform colour replaces the vertices'.
TEST_F(GpuFixture, SubmitDrawsThroughTheCurrentScriptShader) {
  test::ShaderBlob vertex = test::ColouredVertexStage();
  test::ShaderBlob pixel;
  pixel.buffers = {{"Globals", 16}};
  pixel.uniforms = {{"u_tint", 0, 0, 16, 3, 4, 1, 0}};
  pixel.source = R"(#version 330 core
layout(std140) uniform Globals { vec4 u_tint; };
in vec4 v_colour;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = u_tint + 0.0 * v_colour; }
)";
  std::vector<uint8_t> vb_ = vertex.Write(), pb = pixel.Write();
  int32_t id = GR_Shader_CreateDevice(vb_.data(), vb_.size(), pb.data(), pb.size());
  ASSERT_GE(id, 0) << GR_D3D_Device->LastShaderLog();
  float projection[16];
  test::PixelProjection(projection, 64, 64);
  ASSERT_TRUE(GR_Shader_WriteUniform(id, 0, projection, 64, false));
  const float tint[4] = {1.0f, 1.0f, 0.0f, 1.0f};
  ASSERT_TRUE(GR_Shader_WriteUniform(id, 1, tint, 16, false));

  GRTexture* target = BindTarget();
  std::vector<ColourVertex> v;
  PushRect(&v, 0, 32, 64, 64, 0xFF0000FFu);
  GRVertexBuffer vb;
  GR_VertexBuffer_Create(&vb, 16, 6, 0);
  GR_VertexBuffer_Update(&vb, v.data(), 96);
  static int32_t current;
  current = id;
  g_RenderHooks.currentShader = [](int32_t* type) {
    *type = 0;
    return current;
  };
  GR_VertexBuffer_Submit(kPrimTriangleList, 6, 0, 16, nullptr, &vb);
  g_RenderHooks.currentShader = nullptr;
  EXPECT_EQ(WrongPixels(ReadAll(target), 64, {{0, 32, 64, 64}}, {{255, 255, 0, 255}},
                        {0, 0, 0, 255}, "script shader"),
            0);
  GR_VertexBuffer_Release(&vb);
}

}  // namespace

}  // namespace vertex_buffers_test
