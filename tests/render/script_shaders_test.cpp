// Script shaders: blobs checked against their own size, name lookups with their prefixes,
// uniform writes with their size rules, and uniform values that survive a device rebuild.
#include "render/script_shaders.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "instance/event_dispatch.h"
#include "platform/console.h"
#include "render/shader_record.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"
#include "support/null_device_fixture.h"
#include "support/shader_blob.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "vm/errors.h"
#include "vm/exceptions.h"

namespace script_shaders_test {

namespace {

const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

using test::GpuFixture;
using test::NullDeviceFixture;
using test::ShaderBlob;

// A vertex stage that draws the 16-byte coloured format with the built-in pixel convention.
ShaderBlob VertexStage() { return test::ColouredVertexStage(); }

// A pixel stage whose output is a uniform colour: a float4 "_u_tint", a float2 array of 2 and a
// sampler declared with the "sampler__" prefix.
ShaderBlob PixelStage() {
  ShaderBlob b;
  b.buffers = {{"Globals", 64}};
  b.uniforms = {{"_u_tint", 0, 0, 16, 3, 4, 1, 0}, {"u_pairs", 0, 16, 24, 3, 2, 1, 2}};
  b.samplers = {{"sampler__kx_BaseTexture", 3}};
  b.source = R"(#version 330 core
layout(std140) uniform Globals { vec4 _u_tint; vec2 u_pairs[2]; };
uniform sampler2D sampler__kx_BaseTexture;
in vec4 v_colour;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = _u_tint + 0.0 * texture(sampler__kx_BaseTexture, vec2(0.0)) + 0.0 * vec4(u_pairs[1], 0.0, 0.0); }
)";
  return b;
}

int32_t MakeShader() {
  std::vector<uint8_t> v = VertexStage().Write(), p = PixelStage().Write();
  return GR_Shader_CreateDevice(v.data(), v.size(), p.data(), p.size());
}

TEST_F(NullDeviceFixture, NameLookupsAcceptTheDeclaredPrefixes) {
  int32_t id = MakeShader();
  ASSERT_GE(id, 0);
  EXPECT_EQ(GR_Shader_GetSamplerIndex(id, "kx_BaseTexture"), 3);
  EXPECT_EQ(GR_Shader_GetSamplerIndex(id, "sampler__kx_BaseTexture"), 3);
  EXPECT_EQ(GR_Shader_GetSamplerIndex(id, "other"), -1);
  EXPECT_EQ(GR_Shader_GetUniform(id, "gm_Matrix"), 0);  // vertex stage first
  EXPECT_EQ(GR_Shader_GetUniform(id, "u_tint"), 1);
  EXPECT_EQ(GR_Shader_GetUniform(id, "_u_tint"), 1);
  EXPECT_EQ(GR_Shader_GetUniform(id, "u_pairs"), 2);
  EXPECT_EQ(GR_Shader_GetUniform(id, "_u_pairs"), -1);
  EXPECT_EQ(GR_Shader_GetUniform(id + 1, "u_tint"), -1);
  EXPECT_EQ(GR_Shader_GetUniform(-1, "u_tint"), -1);
}

// A float2 array of 2 elements: each element takes a 16-byte register; 3 floats write element 0
// and the start of element 1; 5 floats and 0 floats are refused with their messages.
TEST_F(NullDeviceFixture, NarrowVectorArraysTakeARegisterPerElement) {
  int32_t id = MakeShader();
  static int32_t current;
  current = id;
  g_RenderHooks.currentShader = [](int32_t* type) {
    *type = 0;
    return current;
  };
  int32_t pairs = GR_Shader_GetUniform(id, "u_pairs");
  const float three[3] = {1.0f, 2.0f, 3.0f};
  EXPECT_TRUE(GR_Shader_SetUniformFArray(pairs, 3, three));
  std::vector<uint8_t> bytes = GR_Shader_UniformBytes(id, pairs);
  ASSERT_EQ(bytes.size(), 24u);
  float got[6];
  std::memcpy(got, bytes.data(), 24);
  EXPECT_EQ(got[0], 1.0f);
  EXPECT_EQ(got[1], 2.0f);
  EXPECT_EQ(got[2], 0.0f);  // the rest of register 0 is padding
  EXPECT_EQ(got[4], 3.0f);  // the third float starts register 1

  struct Case {
    int32_t count;
    const char* text;
  };
  const Case refused[] = {{5, "Trying to set too much data for shader uniform u_pairs...\n"},
                          {0, "Trying to set too little data for shader uniform u_pairs...\n"}};
  for (const Case& c : refused) {
    test::ConsoleCapture console{g_pOutputConsole};
    const float values[5] = {9, 9, 9, 9, 9};
    GR_Shader_SetUniformFArray(pairs, c.count, values);
    EXPECT_EQ(console.text, c.text);
    EXPECT_EQ(GR_Shader_UniformBytes(id, pairs), bytes) << c.count << " floats changed the uniform";
  }
  // Setters without a current shader, or with a bad index, do nothing.
  EXPECT_FALSE(GR_Shader_SetUniformF(99, 1, std::array<double, 4>{1, 0, 0, 0}.data()));
  current = -1;
  EXPECT_FALSE(GR_Shader_SetUniformF(pairs, 1, std::array<double, 4>{1, 0, 0, 0}.data()));
}

TEST_F(NullDeviceFixture, MatricesOfShaderTypeOneAreWrittenTransposed) {
  int32_t id = MakeShader();
  float m[16];
  for (int i = 0; i < 16; ++i) m[i] = static_cast<float>(i);
  for (bool transpose : {false, true}) {
    ASSERT_TRUE(GR_Shader_WriteUniform(id, 0, m, 64, transpose));
    std::vector<uint8_t> bytes = GR_Shader_UniformBytes(id, 0);
    float got[16];
    std::memcpy(got, bytes.data(), 64);
    EXPECT_EQ(got[1], transpose ? 4.0f : 1.0f);
    EXPECT_EQ(got[4], transpose ? 1.0f : 4.0f);
    EXPECT_EQ(got[15], 15.0f);
  }
}

// Counts, tables, names and the code must lie inside the blob, and uniforms inside their buffer.
TEST_F(NullDeviceFixture, BlobsThatReachOutsideThemselvesAreRefused) {
  std::vector<uint8_t> good = VertexStage().Write();
  auto poke = [](std::vector<uint8_t> b, size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
    return b;
  };
  ShaderBlob wideUniform = VertexStage();
  wideUniform.uniforms[0].offset = 8;  // 8 + 64 bytes in a 64-byte buffer
  ShaderBlob lateUniform = VertexStage();
  lateUniform.uniforms[0].offset = 0xFFFFFFF0u;
  struct Case {
    const char* what;
    std::vector<uint8_t> blob;
  };
  const Case cases[] = {
      {"short header", std::vector<uint8_t>(good.begin(), good.begin() + 40)},
      {"huge buffer count", poke(good, 4, 0x40000000u)},
      {"uniform table past the end", poke(good, 32, static_cast<uint32_t>(good.size() - 8))},
      {"code past the end", poke(good, 24, static_cast<uint32_t>(good.size()))},
      {"code offset past the end", poke(good, 48, static_cast<uint32_t>(good.size() + 1))},
      {"name without its end", poke(good, 52, static_cast<uint32_t>(good.size() - 1))},
      {"uniform wider than its buffer", wideUniform.Write()},
      {"uniform offset far outside", lateUniform.Write()},
  };
  GRShaderStage stage;
  std::string error;
  ASSERT_TRUE(GR_Shader_ParseBlob(good.data(), good.size(), &stage, &error)) << error;
  std::vector<uint8_t> pixel = PixelStage().Write();
  for (const Case& c : cases) {
    EXPECT_FALSE(GR_Shader_ParseBlob(c.blob.data(), c.blob.size(), &stage, &error)) << c.what;
    EXPECT_EQ(GR_Shader_CreateDevice(c.blob.data(), c.blob.size(), pixel.data(), pixel.size()), -1)
        << c.what;
    EXPECT_EQ(GR_Shader_CreateDevice(good.data(), good.size(), c.blob.data(), c.blob.size()), -2)
        << c.what;
  }
}

TEST(ShaderSemantics, NamesMapToUsagesCaseInsensitively) {
  struct Case {
    const char* name;
    int32_t usage;
  };
  const Case cases[] = {{"POSITION", 1}, {"color", 2}, {"Normal", 3}, {"TEXCOORD", 4},
                        {"binormal", 9}, {"FOG", 12},  {"COLOUR", 4}, {"DEPTH", 4}};
  for (const Case& c : cases) EXPECT_EQ(GR_Shader_UsageOfSemantic(c.name), c.usage) << c.name;
}

// A script shader draws with its uniform's value, and the value set before a device rebuild is
// still there after it.
TEST_F(GpuFixture, ScriptShaderUniformsDrawAndSurviveARebuild) {
  int32_t id = MakeShader();
  ASSERT_GE(id, 0) << GR_D3D_Device->LastShaderLog();
  static int32_t current;
  current = id;
  g_RenderHooks.currentShader = [](int32_t* type) {
    *type = 0;
    return current;
  };
  float projection[16];
  test::PixelProjection(projection, 16, 16);
  ASSERT_TRUE(GR_Shader_WriteUniform(id, 0, projection, 64, false));
  const double tint[4] = {0.0, 1.0, 0.0, 1.0};
  ASSERT_TRUE(GR_Shader_SetUniformF(GR_Shader_GetUniform(id, "u_tint"), 4, tint));
  for (int pass = 0; pass < 2; ++pass) {
    if (pass == 1) GR_D3D_RebuildDevice();
    GRTexture* target = BindTarget(16, 16);
    GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
    Rect(0, 0, 8, 8, 0xFFFFFFFFu);
    EXPECT_EQ(ReadOne(target, 2, 2), (test::Rgba{0, 255, 0, 255})) << "pass " << pass;
    EXPECT_EQ(ReadOne(target, 12, 12), (test::Rgba{0, 0, 0, 255})) << "pass " << pass;
  }
  g_RenderHooks.currentShader = nullptr;
}

// ---- Script shader records ----

// A vertex stage that reads two of the standard uniforms, one declared with the leading "_".
ShaderBlob StandardVertexStage() {
  ShaderBlob b = test::ColouredVertexStage();
  b.buffers = {{"Matrices", 96}};
  b.uniforms.push_back({"_kx_AmbientColour", 0, 64, 16, 3, 4, 1, 0});
  b.uniforms.push_back({"kx_LightingEnabled", 0, 80, 4, 2, 1, 1, 0});
  b.source = R"(#version 330 core
layout(std140) uniform Matrices { mat4 gm_Matrix; vec4 _kx_AmbientColour; int kx_LightingEnabled; };
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out vec4 v_colour;
void main() {
  gl_Position = gm_Matrix * vec4(in_POSITION0, 1.0);
  v_colour = in_COLOR0 + _kx_AmbientColour * float(kx_LightingEnabled);
}
)";
  return b;
}

// A pixel stage with the base texture declared with the "sampler__" prefix and the light colours.
ShaderBlob StandardPixelStage() {
  ShaderBlob b;
  b.buffers = {{"Lights", 128}};
  b.uniforms = {{"kx_Lights_Colour", 0, 0, 128, 3, 4, 1, 8}};
  b.samplers = {{"sampler__kx_BaseTexture", 2}};
  b.source = R"(#version 330 core
layout(std140) uniform Lights { vec4 kx_Lights_Colour[8]; };
uniform sampler2D sampler__kx_BaseTexture;
in vec4 v_colour;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = v_colour * texture(sampler__kx_BaseTexture, vec2(0.5)) + kx_Lights_Colour[0]; }
)";
  return b;
}

ShaderBlob Broken(ShaderBlob b) {
  b.source = "#version 330 core\nvoid main() { gl_Position = vec5(1.0); }\n";
  return b;
}

std::vector<uint8_t> Text(const std::string& text) { return {text.begin(), text.end()}; }

// Every way a record's vertex and pixel entries can come: the device shader and the seven
// handles on success; otherwise no device shader, and the error text and stage the record
// carries from then on.
TEST_F(GpuFixture, ShaderCreateFillsTheRecordOrItsError) {
  const std::string lone = "ERROR: 0:3: 'vec5' : no matching overloaded function found";
  std::vector<uint8_t> withNul = Text(lone + std::string(1, '\0') + "junk after the end");
  struct Case {
    const char* what;
    std::vector<uint8_t> vertex, pixel;  // empty: the entry is absent
    bool created;
    std::optional<std::string> error;
    uint8_t stage;
  };
  const std::vector<uint8_t> vertex = StandardVertexStage().Write();
  const std::vector<uint8_t> pixel = StandardPixelStage().Write();
  const Case cases[] = {
      {"both stages made", vertex, pixel, true, std::nullopt, 0},
      {"neither entry", {}, {}, false, std::nullopt, 0},
      {"vertex entry alone is its error text", withNul, {}, false, lone, 0},
      {"pixel entry alone, text to the entry's end", {}, Text(lone), false, lone, 1},
      {"vertex stage refused", Broken(StandardVertexStage()).Write(), pixel, false,
       "Vertex shader not compatible with this device", 0},
      {"vertex blob unreadable", Text("short"), pixel, false,
       "Vertex shader not compatible with this device", 0},
      {"pixel stage refused", vertex, Broken(StandardPixelStage()).Write(), false,
       "Pixel shader not compatible with this device", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CShader shader;
    shader.name = "sh_test";
    if (!c.vertex.empty()) {
      shader.sources[kShaderVertexEntry] = c.vertex.data();
      shader.sourceSizes[kShaderVertexEntry] = static_cast<uint32_t>(c.vertex.size());
    }
    if (!c.pixel.empty()) {
      shader.sources[kShaderPixelEntry] = c.pixel.data();
      shader.sourceSizes[kShaderPixelEntry] = static_cast<uint32_t>(c.pixel.size());
    }
    EXPECT_EQ(GR_Shader_Create(&shader), c.created) << GR_D3D_Device->LastShaderLog();
    EXPECT_EQ(shader.errorText, c.error);
    EXPECT_EQ(shader.failedStage, c.stage);
    if (!c.created) {
      EXPECT_EQ(shader.deviceShader, -1);
      continue;
    }
    ASSERT_GE(shader.deviceShader, 0);
    EXPECT_EQ(shader.baseTextureStage, 2);
    EXPECT_EQ(shader.matricesHandle, -1);
    EXPECT_EQ(shader.lightDirectionsHandle, -1);
    EXPECT_EQ(shader.lightPositionsHandle, -1);
    EXPECT_EQ(shader.lightColoursHandle, 3);  // after the vertex stage's three
    EXPECT_EQ(shader.ambientHandle, 1);
    EXPECT_EQ(shader.lightingSwitchHandle, 2);
    EXPECT_TRUE(GR_Shader_Bind(shader.deviceShader));
  }
  EXPECT_FALSE(GR_Shader_Create(nullptr));
}

// Selecting a shader that failed raises its error text as a run-time error whose long message
// names the failed stage and the shader, with no event running; a usable shader raises nothing.
TEST(ShaderReportError, RaisesTheTextInTheShadersCompileContext) {
  struct Case {
    const char* what;
    const char* vertex;  // null: entry absent
    const char* pixel;
    const char* longMessage;  // null: nothing is raised
  };
  const Case cases[] = {
      {"vertex stage", "ERROR: 0:2: 'x' : undeclared identifier", nullptr,
       "FATAL ERROR in Vertex Shader compilation\n\nShaderName: sh_glow\n\n\n"
       "ERROR: 0:2: 'x' : undeclared identifier\n"},
      {"pixel stage", nullptr, "ERROR: 0:7: syntax error",
       "FATAL ERROR in Fragment Shader compilation\n\nShaderName: sh_glow\n\n\n"
       "ERROR: 0:7: syntax error\n"},
      {"no error text", nullptr, nullptr, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    g_ErrorEventContext = ErrorEventContext{};
    g_CurrentEventType = 3;
    CShader shader;
    shader.name = "sh_glow";
    const std::pair<const char*, int32_t> entries[] = {{c.vertex, kShaderVertexEntry},
                                                       {c.pixel, kShaderPixelEntry}};
    for (const auto& [text, entry] : entries) {
      if (text == nullptr) continue;
      shader.sources[entry] = reinterpret_cast<const uint8_t*>(text);
      shader.sourceSizes[entry] = static_cast<uint32_t>(std::strlen(text) + 1);
    }
    EXPECT_FALSE(GR_Shader_Create(&shader));
    std::string message = "<nothing raised>", longMessage = message;
    try {
      GR_Shader_ReportError(&shader);
    } catch (QBKXLException& e) {
      message = test::MemberText(e.value, "message");
      longMessage = test::MemberText(e.value, "longMessage");
      RValue_Free(&e.value);
    }
    if (c.longMessage == nullptr) {
      EXPECT_EQ(message, "<nothing raised>");
      EXPECT_EQ(g_CurrentEventType, 3);
      continue;
    }
    EXPECT_EQ(message, c.vertex != nullptr ? c.vertex : c.pixel);
    EXPECT_EQ(longMessage, c.longMessage);
    EXPECT_EQ(g_CurrentEventType, -1);
  }
  GR_Shader_ReportError(nullptr);  // nothing to report
  g_ErrorEventContext = ErrorEventContext{};
}

}  // namespace

}  // namespace script_shaders_test
