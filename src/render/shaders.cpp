// The built-in shaders in GLSL 330. Matrices are uploaded row by row for row vectors, which a
// column-major GLSL mat4 reads as the transpose, so "p x M" is written "M * p". Each constant
// buffer is a std140 block whose members sit at the byte offsets of the renderer's layouts.
#include "render/shaders.h"

#include <memory>
#include <span>
#include <utility>
#include <vector>

#include "host/gpu_device.h"
#include "platform/console.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/vertex_batch.h"
#include "render/vertex_format.h"

namespace {

constexpr const char* kMatrixBlock = R"(
layout(std140) uniform ModelViewProjectionConstantBuffer {
  mat4 worldmat;
  mat4 worldviewmat;
  mat4 worldviewprojmat;
};
layout(std140) uniform VertexMaterialConstantBuffer {
  int lightingenable;
  int vfogenable;
  float fogstart;
  float rcpfogrange;
};
float FogAmount(vec4 p) {
  return vfogenable != 0 ? ((worldviewmat * p).z - fogstart) * rcpfogrange : 0.0;
}
VARYING out vec4 v_colour;
VARYING out vec2 v_texcoord;
VARYING out float v_fog;
// Places the vertex at 'position' and hands its colour, texture coordinate and fog amount on.
void PassOn(vec3 position, vec4 colour, vec2 texcoord) {
  vec4 p = vec4(position, 1.0);
  gl_Position = worldviewprojmat * p;
  v_colour = colour;
  v_texcoord = texcoord;
  v_fog = FogAmount(p);
}
)";

constexpr const char* kColourVertex = R"(
in vec3 in_POSITION0;
in vec4 in_COLOR0;
void main() { PassOn(in_POSITION0, in_COLOR0, vec2(0.0)); }
)";

constexpr const char* kTexturedVertex = R"(
in vec3 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
void main() { PassOn(in_POSITION0, in_COLOR0, in_TEXCOORD0); }
)";

constexpr const char* k3DVertex = R"(
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
void main() { PassOn(in_POSITION0, in_COLOR0, in_TEXCOORD0); }
)";

// Lights: entry i of each array is two registers (x, y, z, range) and (r, g, b, a).
constexpr const char* kLit3DVertex = R"(
layout(std140) uniform LightingConstantBuffer {
  vec4 ambientcol;
  vec4 m_dirlights[16];
  vec4 m_pointlights[16];
};
in vec3 in_POSITION0;
in vec3 in_NORMAL0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
void main() {
  PassOn(in_POSITION0, in_COLOR0, in_TEXCOORD0);
  if (lightingenable != 0) {
    vec4 p = vec4(in_POSITION0, 1.0);
    vec3 n = normalize(mat3(worldmat) * in_NORMAL0);
    vec3 wp = (worldmat * p).xyz;
    vec3 sum = vec3(0.0);
    for (int i = 0; i < 8; ++i) {
      sum += max(dot(-n, m_dirlights[2 * i].xyz), 0.0) * m_dirlights[2 * i + 1].rgb;
      vec3 d = wp - m_pointlights[2 * i].xyz;
      float dist = length(d);
      if (dist < m_pointlights[2 * i].w) {
        sum += max(dot(-n, d / dist), 0.0) * m_pointlights[2 * i + 1].rgb;
      }
    }
    v_colour = vec4(min(sum * in_COLOR0.rgb + ambientcol.rgb, vec3(1.0)), in_COLOR0.a);
  }
}
)";

constexpr const char* kPixelCommon = R"(
layout(std140) uniform PixelMaterialConstantBuffer {
  int fogenable;
  float fogcol_r;
  float fogcol_g;
  float fogcol_b;
  int alphatestenable;
  float alpharef;
  vec2 pad;
};
VARYING in vec4 v_colour;
VARYING in vec2 v_texcoord;
VARYING in float v_fog;
layout(location = 0) out vec4 o_colour;
vec4 Finish(vec4 c) {
  if (alphatestenable != 0 && alpharef >= c.a) discard;
  vec3 rgb = c.rgb;
  if (fogenable != 0) {
    float f = clamp(v_fog, 0.0, 1.0);
    rgb = c.rgb + f * (vec3(fogcol_r, fogcol_g, fogcol_b) - c.rgb);
  }
  return vec4(rgb, c.a);
}
)";

constexpr const char* kUntexturedPixel = R"(
void main() { o_colour = Finish(v_colour); }
)";

constexpr const char* kTexturedPixel = R"(
uniform sampler2D simpleTexture;
void main() { o_colour = Finish(texture(simpleTexture, v_texcoord) * v_colour); }
)";

// The plain variants, drawn while fog and the alpha test are both off: 'Finish' then returns its
// colour unchanged, so they give the same pixels without its per-pixel tests. A software
// rasteriser runs the branches on uniforms per block of pixels, and they cost about a fifth of
// a frame of 10,000 sprites.
constexpr const char* kPlainPixelCommon = R"(
VARYING in vec4 v_colour;
VARYING in vec2 v_texcoord;
layout(location = 0) out vec4 o_colour;
)";

constexpr const char* kPlainUntexturedPixel = R"(
void main() { o_colour = v_colour; }
)";

constexpr const char* kPlainTexturedPixel = R"(
uniform sampler2D simpleTexture;
void main() { o_colour = texture(simpleTexture, v_texcoord) * v_colour; }
)";

// The plain textured variant for draws whose every vertex colour is opaque white: multiplying by
// one changes nothing, so the texel is the output. Sprites drawn untinted at full alpha, the usual
// case, skip the per-pixel multiply.
constexpr const char* kPlainUntintedPixel = R"(
uniform sampler2D simpleTexture;
void main() { o_colour = texture(simpleTexture, v_texcoord); }
)";

// The plain untinted variant for draws that go without blending (see GR_Batch_Draw): a texel of
// alpha 0 leaves the pixel as it was, any other is written as it is.
constexpr const char* kPlainCutoutPixel = R"(
uniform sampler2D simpleTexture;
void main() {
  vec4 c = texture(simpleTexture, v_texcoord);
  if (c.a < 0.5) discard;
  o_colour = c;
}
)";

// The same for tinted draws whose every vertex alpha is 255: the texel times the vertex colour,
// as the blended variant outputs it, keeps the texel's alpha of 0 or 255.
constexpr const char* kPlainTintedCutoutPixel = R"(
uniform sampler2D simpleTexture;
void main() {
  vec4 c = texture(simpleTexture, v_texcoord);
  if (c.a < 0.5) discard;
  o_colour = c * v_colour;
}
)";

struct LayoutEntry {
  int32_t format;
  std::unique_ptr<GpuInputLayout> layout;  // null: the pair cannot draw this format
};

// The varyings are declared VARYING, which each set of shaders defines: nothing (perspective-
// correct interpolation) or noperspective (linear in screen space). The two agree exactly when
// every vertex has w = 1, and the second spares a software rasteriser a division per pixel.
constexpr const char* kPerspectiveHeader = "#version 330 core\n#define VARYING\n";
constexpr const char* kAffineHeader = "#version 330 core\n#define VARYING noperspective\n";

// One set of the built-in shaders, all with the same interpolation of the varyings.
struct ShaderSet {
  std::unique_ptr<GpuVertexShader> vertex[4];
  std::unique_ptr<GpuPixelShader> untextured, textured, plainUntextured, plainTextured,
      plainUntinted, plainCutout, plainTintedCutout;
  bool made = false;
};

struct Builtins {
  // [0] perspective-correct, made with the device; [1] affine, made on first use.
  ShaderSet sets[2];
  std::unique_ptr<GpuInputLayout> layout16, layout24, layout36;
  std::vector<LayoutEntry> caches[4];
};
Builtins g_builtins;

const std::vector<GpuInputElement>& BuiltinElements(int32_t stride) {
  static const std::vector<GpuInputElement> k16 = {{"POSITION", 0, kGpuFormatRGB32F, 0},
                                                   {"COLOR", 0, kGpuFormatRGBA8, 12}};
  static const std::vector<GpuInputElement> k24 = {{"TEXCOORD", 0, kGpuFormatRG32F, 0},
                                                   {"COLOR", 0, kGpuFormatRGBA8, 8},
                                                   {"POSITION", 0, kGpuFormatRGB32F, 12}};
  static const std::vector<GpuInputElement> k36 = {{"POSITION", 0, kGpuFormatRGB32F, 0},
                                                   {"NORMAL", 0, kGpuFormatRGB32F, 12},
                                                   {"COLOR", 0, kGpuFormatRGBA8, 24},
                                                   {"TEXCOORD", 0, kGpuFormatRG32F, 28}};
  return stride == 16 ? k16 : stride == 24 ? k24 : k36;
}

std::unique_ptr<GpuInputLayout> MakeLayout(const std::vector<GpuInputElement>& elements,
                                           const GpuVertexShader* shader) {
  std::unique_ptr<GpuInputLayout> layout;
  if (elements.empty() || shader == nullptr) return layout;
  int32_t result = GR_D3D_Device->CreateInputLayout(elements.data(),
                                                    static_cast<int32_t>(elements.size()), shader,
                                                    &layout);
  if (result < 0) {
    g_pRuntimeConsole->Output(
        "Could not generate input layout (is there a mismatch between your shader and vertex "
        "format?)\n");
  }
  return layout;
}

// The attributes each built-in vertex shader reads, as (usage id, semantic index), in its order:
// colour (position, colour), textured (and a texture coordinate), 3D and lit 3D (position,
// normal, colour, texture coordinate).
constexpr std::pair<int32_t, int32_t> kColourAttributes[] = {{1, 0}, {2, 0}};
constexpr std::pair<int32_t, int32_t> kTexturedAttributes[] = {{1, 0}, {2, 0}, {4, 0}};
constexpr std::pair<int32_t, int32_t> k3DAttributes[] = {{1, 0}, {3, 0}, {2, 0}, {4, 0}};

std::span<const std::pair<int32_t, int32_t>> PairAttributes(int32_t pair) {
  switch (pair) {
    case kPairColour: return kColourAttributes;
    case kPairTextured: return kTexturedAttributes;
    default: return k3DAttributes;
  }
}

// The elements of a custom format that feed the pair's vertex shader; none when no format has
// the id.
std::vector<GpuInputElement> CustomElements(int32_t format, int32_t pair) {
  const VertexFormat* f =
      g_RenderHooks.vertexFormatFind != nullptr ? g_RenderHooks.vertexFormatFind(format) : nullptr;
  if (f == nullptr) return {};
  return GR_VertexFormat_LayoutElements(*f, PairAttributes(pair));
}

std::unique_ptr<GpuVertexShader> MakeVertex(const char* header, const char* body) {
  GpuShaderDesc desc;
  desc.source = std::string(header) + kMatrixBlock + body;
  desc.blocks = {{"ModelViewProjectionConstantBuffer", 0},
                 {"VertexMaterialConstantBuffer", 1},
                 {"LightingConstantBuffer", 2}};
  std::unique_ptr<GpuVertexShader> shader;
  GR_CHECK(GR_D3D_Device->CreateVertexShader(desc, &shader), "GR_D3D_Device->CreateVertexShader");
  return shader;
}

std::unique_ptr<GpuPixelShader> MakePixel(const char* header, const char* body,
                                          const char* common = kPixelCommon) {
  GpuShaderDesc desc;
  desc.source = std::string(header) + common + body;
  desc.blocks = {{"PixelMaterialConstantBuffer", 0}};
  desc.samplers = {{"simpleTexture", 0}};
  std::unique_ptr<GpuPixelShader> shader;
  GR_CHECK(GR_D3D_Device->CreatePixelShader(desc, &shader), "GR_D3D_Device->CreatePixelShader");
  return shader;
}

}  // namespace

const char* GR_UsageSemantic(int32_t usage) {
  static const char* kNames[] = {"INVALID",  "POSITION",   "COLOR",     "NORMAL", "TEXCOORD",
                                 "BLENDWEIGHT", "BLENDINDICES", "PSIZE", "TANGENT", "BINORMAL",
                                 "TESSFACTOR", "POSITIONT", "FOG",  "DEPTH",  "SAMPLE"};
  return usage >= 0 && usage < 15 ? kNames[usage] : "INVALID";
}

void GR_VertexBuilder_Release() {
  GR_Batch_ReleaseRing();
  g_builtins = Builtins{};
}

namespace {

void MakeSet(ShaderSet& set, const char* h) {
  set.made = true;
  set.vertex[kPair3D] = MakeVertex(h, k3DVertex);
  set.vertex[kPairLit3D] = MakeVertex(h, kLit3DVertex);
  set.vertex[kPairColour] = MakeVertex(h, kColourVertex);
  set.vertex[kPairTextured] = MakeVertex(h, kTexturedVertex);
  set.textured = MakePixel(h, kTexturedPixel);
  set.untextured = MakePixel(h, kUntexturedPixel);
  set.plainTextured = MakePixel(h, kPlainTexturedPixel, kPlainPixelCommon);
  set.plainUntextured = MakePixel(h, kPlainUntexturedPixel, kPlainPixelCommon);
  set.plainUntinted = MakePixel(h, kPlainUntintedPixel, kPlainPixelCommon);
  set.plainCutout = MakePixel(h, kPlainCutoutPixel, kPlainPixelCommon);
  set.plainTintedCutout = MakePixel(h, kPlainTintedCutoutPixel, kPlainPixelCommon);
}

bool Complete(const ShaderSet& set) {
  for (const auto& v : set.vertex) {
    if (v == nullptr) return false;
  }
  return set.untextured != nullptr && set.textured != nullptr && set.plainUntextured != nullptr &&
         set.plainTextured != nullptr && set.plainUntinted != nullptr &&
         set.plainCutout != nullptr && set.plainTintedCutout != nullptr;
}

// The set a draw uses: the affine one when asked for and all of it could be made (else the
// perspective-correct one, which gives the same pixels), so vertex and pixel shaders always
// come from one set and their varyings match. The affine set is made on first use, while the
// built-in shaders exist.
const ShaderSet& DrawingSet(bool affine) {
  ShaderSet* sets = g_builtins.sets;
  if (!affine || !sets[0].made) return sets[0];
  if (!sets[1].made) MakeSet(sets[1], kAffineHeader);
  return Complete(sets[1]) ? sets[1] : sets[0];
}

}  // namespace

void GR_D3D_CreateBuiltinShaders() {
  GR_VertexBuilder_Release();
  if (GR_D3D_Device == nullptr) return;
  // The layouts are made against the perspective-correct set; the affine set reads the same
  // inputs, so they serve it too.
  ShaderSet& set = g_builtins.sets[0];
  MakeSet(set, kPerspectiveHeader);
  auto make = [](int32_t stride, const GpuVertexShader* shader) {
    std::unique_ptr<GpuInputLayout> layout;
    if (shader != nullptr) {
      const auto& e = BuiltinElements(stride);
      GR_CHECK(GR_D3D_Device->CreateInputLayout(e.data(), static_cast<int32_t>(e.size()), shader,
                                                &layout),
               "GR_D3D_Device->CreateInputLayout");
    }
    return layout;
  };
  g_builtins.layout36 = make(36, set.vertex[kPair3D].get());
  g_builtins.layout16 = make(16, set.vertex[kPairColour].get());
  g_builtins.layout24 = make(24, set.vertex[kPairTextured].get());
}

GpuVertexShader* GR_Shader_BuiltinVertex(int32_t pair, bool affine) {
  return pair >= 0 && pair < 4 ? DrawingSet(affine).vertex[pair].get() : nullptr;
}

GpuPixelShader* GR_Shader_BuiltinPixel(int32_t pair, bool plain, bool untinted, bool affine) {
  const ShaderSet& b = DrawingSet(affine);
  if (pair == kPairColour) {
    return plain && b.plainUntextured != nullptr ? b.plainUntextured.get() : b.untextured.get();
  }
  if (plain && untinted && b.plainUntinted != nullptr) return b.plainUntinted.get();
  return plain && b.plainTextured != nullptr ? b.plainTextured.get() : b.textured.get();
}

GpuPixelShader* GR_Shader_BuiltinCutout(bool affine, bool tinted) {
  const ShaderSet& b = DrawingSet(affine);
  return tinted ? b.plainTintedCutout.get() : b.plainCutout.get();
}

GpuInputLayout* GR_Shader_GetBuiltinLayout(int32_t pair, int32_t format) {
  if (pair < 0 || pair > 3 || GR_D3D_Device == nullptr) return nullptr;
  if ((format & kVertexFormatCustomBit) == 0) {
    switch (format) {
      case 16: return g_builtins.layout16.get();
      case 24: return g_builtins.layout24.get();
      default: return g_builtins.layout36.get();
    }
  }
  std::vector<LayoutEntry>& cache = g_builtins.caches[pair];
  for (const LayoutEntry& entry : cache) {
    if (entry.format == format) return entry.layout.get();
  }
  const GpuVertexShader* shader = g_builtins.sets[0].vertex[pair].get();
  std::unique_ptr<GpuInputLayout> layout;
  if (shader != nullptr) layout = MakeLayout(CustomElements(format, pair), shader);
  cache.push_back(LayoutEntry{format, std::move(layout)});
  return cache.back().layout.get();
}
