// The GPU device on OpenGL 3.3 core, in an SDL2 window's context. Render targets are textures
// attached to one framebuffer object that is re-attached on every target change; clears,
// read-back and resolves use two scratch framebuffers. Every framebuffer object draws with the
// upper-left clip origin and 0..1 depth, so row 0 is the top row as the renderer expects; only
// the window's back buffer, which the windowing system shows bottom row first, is drawn with the
// lower-left origin. That is the one place where rows are flipped.
#define GL_GLEXT_PROTOTYPES 1
#include <GL/gl.h>
#include <GL/glext.h>
#include <SDL.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cstring>
#include <functional>
#include <map>
#include <tuple>
#include <utility>

#include "host/gpu_device.h"
#include "host/sdl_video.h"

namespace {

// ---- Value tables ----

struct GlTextureFormat {
  GLenum internal = 0, format = 0, type = 0;
  bool compressed = false;
};

GlTextureFormat TextureFormat(int32_t format) {
  switch (format) {
    case kGpuFormatRGBA8: return {GL_RGBA8, GL_RGBA, GL_UNSIGNED_BYTE};
    case kGpuFormatBGRA8: return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_BYTE};
    case kGpuFormatR32F: return {GL_R32F, GL_RED, GL_FLOAT};
    case kGpuFormatR16F: return {GL_R16F, GL_RED, GL_HALF_FLOAT};
    case kGpuFormatB5G6R5: return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5};
    case kGpuFormatD24S8: return {GL_DEPTH24_STENCIL8, GL_DEPTH_STENCIL, GL_UNSIGNED_INT_24_8};
    case kGpuFormatBC1: return {GL_COMPRESSED_RGBA_S3TC_DXT1_EXT, 0, 0, true};
    case kGpuFormatBC2: return {GL_COMPRESSED_RGBA_S3TC_DXT3_EXT, 0, 0, true};
    case kGpuFormatBC3: return {GL_COMPRESSED_RGBA_S3TC_DXT5_EXT, 0, 0, true};
    default: return {};
  }
}

GLenum BlendFactor(int32_t factor) {
  switch (factor) {
    case 1: return GL_ZERO;
    case 2: return GL_ONE;
    case 3: return GL_SRC_COLOR;
    case 4: return GL_ONE_MINUS_SRC_COLOR;
    case 5: return GL_SRC_ALPHA;
    case 6: return GL_ONE_MINUS_SRC_ALPHA;
    case 7: return GL_DST_ALPHA;
    case 8: return GL_ONE_MINUS_DST_ALPHA;
    case 9: return GL_DST_COLOR;
    case 10: return GL_ONE_MINUS_DST_COLOR;
    case 11: return GL_SRC_ALPHA_SATURATE;
    case 14: return GL_CONSTANT_COLOR;
    case 15: return GL_ONE_MINUS_CONSTANT_COLOR;
    default: return GL_ZERO;
  }
}

GLenum BlendOp(int32_t op) {
  switch (op) {
    case 2: return GL_FUNC_SUBTRACT;
    case 3: return GL_FUNC_REVERSE_SUBTRACT;
    case 4: return GL_MIN;
    case 5: return GL_MAX;
    default: return GL_FUNC_ADD;
  }
}

GLenum Compare(int32_t func) {
  static const GLenum kFuncs[] = {GL_NEVER,   GL_LESS,     GL_EQUAL,  GL_LEQUAL,
                                  GL_GREATER, GL_NOTEQUAL, GL_GEQUAL, GL_ALWAYS};
  return func >= 1 && func <= 8 ? kFuncs[func - 1] : GL_ALWAYS;
}

GLenum StencilOp(int32_t op) {
  static const GLenum kOps[] = {GL_KEEP, GL_ZERO,   GL_REPLACE,   GL_INCR,
                                GL_DECR, GL_INVERT, GL_INCR_WRAP, GL_DECR_WRAP};
  return op >= 1 && op <= 8 ? kOps[op - 1] : GL_KEEP;
}

GLenum Topology(int32_t topology) {
  switch (topology) {
    case kGpuTopologyLineList: return GL_LINES;
    case kGpuTopologyLineStrip: return GL_LINE_STRIP;
    case kGpuTopologyTriangleList: return GL_TRIANGLES;
    case kGpuTopologyTriangleStrip: return GL_TRIANGLE_STRIP;
    default: return GL_POINTS;
  }
}

// Components, type and normalisation of a vertex element format.
bool ElementFormat(int32_t format, GLint* size, GLenum* type, GLboolean* normalised) {
  *normalised = GL_FALSE;
  *type = GL_FLOAT;
  switch (format) {
    case kGpuFormatR32F: *size = 1; return true;
    case kGpuFormatRG32F: *size = 2; return true;
    case kGpuFormatRGB32F: *size = 3; return true;
    case kGpuFormatRGBA32F: *size = 4; return true;
    case kGpuFormatRGBA8: *size = 4; *type = GL_UNSIGNED_BYTE; *normalised = GL_TRUE; return true;
    case kGpuFormatRGBA8UInt: *size = 4; *type = GL_UNSIGNED_BYTE; return true;
    default: return false;
  }
}

// Splits a vertex input name "in_TEXCOORD1" into ("TEXCOORD", 1); false for other names.
bool ParseInputName(const std::string& name, std::string* semantic, int32_t* index) {
  if (name.size() <= 3 || name.compare(0, 3, "in_") != 0) return false;
  std::string rest = name.substr(3);
  size_t digits = rest.size();
  while (digits > 0 && rest[digits - 1] >= '0' && rest[digits - 1] <= '9') --digits;
  if (digits == 0) return false;
  *semantic = rest.substr(0, digits);
  *index = digits < rest.size() ? std::atoi(rest.c_str() + digits) : 0;
  for (char& c : *semantic) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return true;
}

// The vertex inputs a GLSL source declares ("in vec3 in_POSITION0;"), in order, whether or not
// the program reads them: a layout must provide every declared input. A declaration is the word
// "in", a type and a name starting "in_", at the start of a statement.
std::vector<std::pair<std::string, int32_t>> DeclaredInputs(const std::string& source) {
  std::vector<std::pair<std::string, int32_t>> inputs;
  auto isWord = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_'; };
  size_t i = 0;
  while ((i = source.find("in ", i)) != std::string::npos) {
    size_t before = i;
    while (before > 0 && (source[before - 1] == ' ' || source[before - 1] == '\t')) --before;
    bool statementStart = before == 0 || source[before - 1] == '\n' || source[before - 1] == ';' ||
                          source[before - 1] == ')' || source[before - 1] == '}';
    if (i > 0 && isWord(source[i - 1])) statementStart = false;
    size_t p = i + 3;
    i = p;
    if (!statementStart) continue;
    std::string words[2];
    for (std::string& word : words) {
      while (p < source.size() && std::isspace(static_cast<unsigned char>(source[p]))) ++p;
      while (p < source.size() && isWord(source[p])) word += source[p++];
    }
    while (p < source.size() && std::isspace(static_cast<unsigned char>(source[p]))) ++p;
    if (p >= source.size() || source[p] != ';' || words[0].empty()) continue;
    std::string semantic;
    int32_t index = 0;
    if (ParseInputName(words[1], &semantic, &index)) inputs.emplace_back(semantic, index);
  }
  return inputs;
}

// ---- Objects ----

class GlDevice;

// Every object the device's queued commands can name runs them before it goes (Settle), so a
// queued command never outlives what it draws with.
struct GlTexture : GpuTexture {
  GlDevice* device = nullptr;
  GLuint name = 0;
  GLenum target = GL_TEXTURE_2D;
  uint64_t renderedInFrame = 0;  // the device frame in which it was last set as a colour target
  std::vector<uint8_t> staging;  // staging textures only: rows top first
  // A clear asked for and not done yet (see GlDevice::ApplyPendingClear): a colour clear when
  // 'clearIsDepth' is false, else a depth-stencil one.
  bool clearPending = false;
  bool clearIsDepth = false;
  std::array<float, 4> clearColour = {};
  float clearDepthValue = 1.0f;
  uint8_t clearStencilValue = 0;
  // A whole copy not made yet (see GlDevice::CopyTexture): 'copyOf' is the texture whose
  // storage holds this one's pixels, and 'copiedBy' the texture that stands on this one's. A
  // texture is never both.
  GlTexture* copyOf = nullptr;
  GlTexture* copiedBy = nullptr;
  ~GlTexture() override;
};

struct GlBuffer : GpuBuffer {
  GlDevice* device = nullptr;
  GLuint name = 0;
  GLenum target = GL_ARRAY_BUFFER;
  ~GlBuffer() override;
};

// Two GL samplers per state: 'name' as described, and 'singleLevel' the same without a mipmap
// filter, bound while the stage's texture has one level. On such a texture both give the same
// texels (every level clamps to level 0), but the second spares a software rasteriser the
// per-pixel level-of-detail work whenever the minifying and magnifying filters agree. States of
// equal descriptions share their GL samplers, which live as long as the device (the renderer
// makes a state whenever a stage's sampling changes, from a small set of descriptions).
struct GlSampler : GpuSamplerState {
  GLuint name = 0;
  GLuint singleLevel = 0;
};

// A sampler description as a map key.
using SamplerKey = std::tuple<bool, bool, bool, bool, bool, bool, float, float, float, int32_t>;
SamplerKey KeyOf(const GpuSamplerDesc& d) {
  return {d.magLinear, d.minLinear, d.mipLinear, d.anisotropic, d.clampU, d.clampV,
          d.mipBias,   d.minLod,    d.maxLod,    d.maxAnisotropy};
}

struct GlVertexShader : GpuVertexShader {
  GlDevice* device = nullptr;
  GLuint name = 0;
  GpuShaderDesc desc;
  ~GlVertexShader() override;
};

struct GlPixelShader : GpuPixelShader {
  GlDevice* device = nullptr;
  GLuint name = 0;
  GpuShaderDesc desc;
  ~GlPixelShader() override;
};

struct GlInputLayout : GpuInputLayout {
  GlDevice* device = nullptr;
  GLuint vao = 0;
  std::vector<GLuint> locations;  // per element
  ~GlInputLayout() override;
};

GLuint CompileShader(GLenum kind, const std::string& source, std::string* log) {
  GLuint shader = glCreateShader(kind);
  const char* text = source.c_str();
  glShaderSource(shader, 1, &text, nullptr);
  glCompileShader(shader);
  GLint ok = GL_FALSE;
  glGetShaderiv(shader, GL_COMPILE_STATUS, &ok);
  if (ok == GL_TRUE) return shader;
  char buffer[2048] = {};
  glGetShaderInfoLog(shader, sizeof buffer, nullptr, buffer);
  *log = buffer;
  glDeleteShader(shader);
  return 0;
}

bool LinkProgram(GLuint program, std::string* log) {
  glLinkProgram(program);
  GLint ok = GL_FALSE;
  glGetProgramiv(program, GL_LINK_STATUS, &ok);
  if (ok == GL_TRUE) return true;
  char buffer[2048] = {};
  glGetProgramInfoLog(program, sizeof buffer, nullptr, buffer);
  *log = buffer;
  return false;
}

// ---- The device ----

class GlDevice final : public GpuDevice {
 public:
  GlDevice(SDL_Window* window, SDL_GLContext context) : window_(window), context_(context) {}

  ~GlDevice() override {
    SDL_GL_MakeCurrent(window_, context_);
    Settle();
    for (auto& entry : programs_) glDeleteProgram(entry.second);
    for (auto& entry : samplers_) {
      glDeleteSamplers(1, &entry.second.first);
      glDeleteSamplers(1, &entry.second.second);
    }
    if (drawFbo_ != 0) glDeleteFramebuffers(1, &drawFbo_);
    if (scratchFbo_[0] != 0) glDeleteFramebuffers(2, scratchFbo_);
    SDL_GL_MakeCurrent(window_, nullptr);
    SDL_GL_DeleteContext(context_);
  }

  bool Start() {
    renderer_ = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
    std::string lower = renderer_;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    software_ = lower.find("llvmpipe") != std::string::npos ||
                lower.find("softpipe") != std::string::npos ||
                lower.find("software") != std::string::npos ||
                lower.find("swrast") != std::string::npos;
    GLint major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    bool clipControl = major > 4 || (major == 4 && minor >= 5) ||
                       SDL_GL_ExtensionSupported("GL_ARB_clip_control");
    if (!clipControl) return false;
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &maxTextureSize_);
    glGetIntegerv(GL_MAX_SAMPLES, &maxSamples_);
    anisotropy_ = SDL_GL_ExtensionSupported("GL_EXT_texture_filter_anisotropic") ||
                  SDL_GL_ExtensionSupported("GL_ARB_texture_filter_anisotropic");
    glGenFramebuffers(1, &drawFbo_);
    glGenFramebuffers(2, scratchFbo_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    SDL_GL_GetDrawableSize(window_, &backWidth_, &backHeight_);
    GpuTexture* none[kGpuMaxColourTargets] = {};
    SetRenderTargets(none, nullptr);
    glEnable(GL_SCISSOR_TEST);
    return true;
  }

  // -- Facts --
  const char* Description() const override { return renderer_.c_str(); }
  bool IsSoftware() const override { return software_; }
  int32_t MaxTextureSize() const override { return maxTextureSize_; }
  int32_t MultisampleQualityLevels(int32_t format, int32_t samples) const override {
    if (TextureFormat(format).internal == 0 || TextureFormat(format).compressed) return 0;
    return samples >= 1 && samples <= maxSamples_ ? 1 : 0;
  }

  // -- Creation --
  int32_t CreateTexture2D(const GpuTextureDesc& desc, const void* level0, int32_t rowPitch,
                          std::unique_ptr<GpuTexture>* out) override {
    // A new texture owes nothing to held commands (it is made on a unit no stage uses), so
    // making one while commands are held leaves them held.
    if (!queuing_) Settle();
    out->reset();
    if (desc.width <= 0 || desc.height <= 0 || desc.width > maxTextureSize_ ||
        desc.height > maxTextureSize_ || desc.mipLevels < 1) {
      return kGpuErrorInvalidArg;
    }
    GlTextureFormat format = TextureFormat(desc.format);
    if (format.internal == 0) return kGpuErrorInvalidArg;
    auto texture = std::make_unique<GlTexture>();
    texture->device = this;
    texture->desc = desc;
    if (desc.usage == kGpuUsageStaging) {
      int32_t bpp = GpuFormat_BytesPerPixel(desc.format);
      if (bpp == 0) return kGpuErrorInvalidArg;
      texture->staging.assign(static_cast<size_t>(desc.width) * desc.height * bpp, 0);
      *out = std::move(texture);
      return kGpuOk;
    }
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenTextures(1, &texture->name);
    glActiveTexture(kScratchUnit);
    if (desc.sampleCount > 1) {
      if (format.compressed || desc.sampleCount > maxSamples_) return kGpuErrorInvalidArg;
      texture->target = GL_TEXTURE_2D_MULTISAMPLE;
      glBindTexture(GL_TEXTURE_2D_MULTISAMPLE, texture->name);
      glTexImage2DMultisample(GL_TEXTURE_2D_MULTISAMPLE, desc.sampleCount, format.internal,
                              desc.width, desc.height, GL_TRUE);
    } else {
      glBindTexture(GL_TEXTURE_2D, texture->name);
      glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, desc.mipLevels - 1);
      int32_t w = desc.width, h = desc.height;
      for (int32_t level = 0; level < desc.mipLevels; ++level) {
        if (format.compressed) {
          int32_t blockBytes = desc.format == kGpuFormatBC1 ? 8 : 16;
          int32_t bytes = ((w + 3) / 4) * ((h + 3) / 4) * blockBytes;
          glCompressedTexImage2D(GL_TEXTURE_2D, level, format.internal, w, h, 0, bytes,
                                 level == 0 ? level0 : nullptr);
        } else {
          const void* pixels = level == 0 ? level0 : nullptr;
          int32_t bpp = GpuFormat_BytesPerPixel(desc.format);
          if (pixels != nullptr && bpp > 0) glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / bpp);
          glTexImage2D(GL_TEXTURE_2D, level, format.internal, w, h, 0, format.format, format.type,
                       pixels);
          glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
        }
        w = w > 1 ? w / 2 : 1;
        h = h > 1 ? h / 2 : 1;
      }
    }
    if (glGetError() != GL_NO_ERROR) return kGpuErrorOutOfMemory;
    *out = std::move(texture);
    return kGpuOk;
  }

  int32_t CreateBuffer(const GpuBufferDesc& desc, const void* initial,
                       std::unique_ptr<GpuBuffer>* out) override {
    out->reset();
    if (desc.bytes <= 0) return kGpuErrorInvalidArg;
    auto buffer = std::make_unique<GlBuffer>();
    buffer->device = this;
    buffer->desc = desc;
    buffer->target = (desc.bindFlags & kGpuBindConstantBuffer) != 0 ? GL_UNIFORM_BUFFER
                                                                     : GL_ARRAY_BUFFER;
    while (glGetError() != GL_NO_ERROR) {
    }
    glGenBuffers(1, &buffer->name);
    glBindBuffer(buffer->target, buffer->name);
    glBufferData(buffer->target, desc.bytes, initial,
                 desc.usage == kGpuUsageDynamic ? GL_STREAM_DRAW : GL_STATIC_DRAW);
    if (glGetError() != GL_NO_ERROR) return kGpuErrorOutOfMemory;
    *out = std::move(buffer);
    return kGpuOk;
  }


  int32_t CreateSamplerState(const GpuSamplerDesc& desc,
                             std::unique_ptr<GpuSamplerState>* out) override {
    auto sampler = std::make_unique<GlSampler>();
    sampler->desc = desc;
    const SamplerKey key = KeyOf(desc);
    auto known = samplers_.find(key);
    if (known != samplers_.end()) {
      sampler->name = known->second.first;
      sampler->singleLevel = known->second.second;
      *out = std::move(sampler);
      return kGpuOk;
    }
    GLenum mag = desc.magLinear || desc.anisotropic ? GL_LINEAR : GL_NEAREST;
    GLenum min;
    if (desc.anisotropic) {
      min = GL_LINEAR_MIPMAP_LINEAR;
    } else if (desc.minLinear) {
      min = desc.mipLinear ? GL_LINEAR_MIPMAP_LINEAR : GL_LINEAR_MIPMAP_NEAREST;
    } else {
      min = desc.mipLinear ? GL_NEAREST_MIPMAP_LINEAR : GL_NEAREST_MIPMAP_NEAREST;
    }
    GLenum minSingleLevel = desc.anisotropic || desc.minLinear ? GL_LINEAR : GL_NEAREST;
    glGenSamplers(1, &sampler->name);
    glGenSamplers(1, &sampler->singleLevel);
    SetSamplerParameters(sampler->name, desc, mag, min);
    SetSamplerParameters(sampler->singleLevel, desc, mag, minSingleLevel);
    samplers_[key] = {sampler->name, sampler->singleLevel};
    *out = std::move(sampler);
    return kGpuOk;
  }

  int32_t CreateVertexShader(const GpuShaderDesc& desc,
                             std::unique_ptr<GpuVertexShader>* out) override {
    out->reset();
    GLuint shader = CompileShader(GL_VERTEX_SHADER, desc.source, &shaderLog_);
    if (shader == 0) return kGpuErrorInvalidArg;
    auto result = std::make_unique<GlVertexShader>();
    result->inputs = DeclaredInputs(desc.source);
    result->device = this;
    result->name = shader;
    result->desc = desc;
    *out = std::move(result);
    return kGpuOk;
  }

  int32_t CreatePixelShader(const GpuShaderDesc& desc,
                            std::unique_ptr<GpuPixelShader>* out) override {
    out->reset();
    GLuint shader = CompileShader(GL_FRAGMENT_SHADER, desc.source, &shaderLog_);
    if (shader == 0) return kGpuErrorInvalidArg;
    auto result = std::make_unique<GlPixelShader>();
    result->device = this;
    result->name = shader;
    result->desc = desc;
    *out = std::move(result);
    return kGpuOk;
  }

  int32_t CreateInputLayout(const GpuInputElement* elements, int32_t count,
                            const GpuVertexShader* shader,
                            std::unique_ptr<GpuInputLayout>* out) override {
    out->reset();
    if (shader == nullptr || count <= 0) return kGpuErrorInvalidArg;
    for (const auto& input : shader->inputs) {
      bool found = false;
      for (int32_t i = 0; i < count; ++i) {
        found = found || (elements[i].semantic == input.first &&
                          elements[i].semanticIndex == input.second);
      }
      if (!found) return kGpuErrorInvalidArg;
    }
    auto layout = std::make_unique<GlInputLayout>();
    layout->device = this;
    for (int32_t i = 0; i < count; ++i) {
      GLint size = 0;
      GLenum type = 0;
      GLboolean normalised = GL_FALSE;
      if (!ElementFormat(elements[i].format, &size, &type, &normalised)) return kGpuErrorInvalidArg;
      GLuint location = Location(elements[i].semantic, elements[i].semanticIndex);
      if (location == kNoLocation) return kGpuErrorInvalidArg;
      layout->elements.push_back(elements[i]);
      layout->locations.push_back(location);
    }
    glGenVertexArrays(1, &layout->vao);
    *out = std::move(layout);
    return kGpuOk;
  }

  const std::string& LastShaderLog() const override { return shaderLog_; }

  // -- Output merger --
  void SetRenderTargets(GpuTexture* const colour[kGpuMaxColourTargets],
                        GpuTexture* depth) override {
    if (queuing_) {
      std::array<GpuTexture*, kGpuMaxColourTargets> targets;
      std::copy(colour, colour + kGpuMaxColourTargets, targets.begin());
      QueueState([this, targets, depth] { SetRenderTargets(targets.data(), depth); });
      return;
    }
    Settle();
    bool any = depth != nullptr;
    for (int32_t i = 0; i < kGpuMaxColourTargets; ++i) any = any || colour[i] != nullptr;
    toBackBuffer_ = !any;
    if (toBackBuffer_) {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glDrawBuffer(GL_BACK);
      depthTexture_ = 0;
      depthTarget_ = nullptr;
      std::fill(std::begin(colourTargets_), std::end(colourTargets_), nullptr);
    } else {
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
      GLenum buffers[kGpuMaxColourTargets];
      for (int32_t i = 0; i < kGpuMaxColourTargets; ++i) {
        auto* t = static_cast<GlTexture*>(colour[i]);
        colourTargets_[i] = t;
        if (t != nullptr) t->renderedInFrame = frame_;
        glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + i,
                               t != nullptr ? t->target : GL_TEXTURE_2D,
                               t != nullptr ? t->name : 0, 0);
        buffers[i] = t != nullptr ? GL_COLOR_ATTACHMENT0 + i : GL_NONE;
      }
      auto* d = static_cast<GlTexture*>(depth);
      depthTarget_ = d;
      depthTexture_ = d != nullptr ? d->name : 0;
      depthTextureTarget_ = d != nullptr ? d->target : GL_TEXTURE_2D;
      depthOnly_ = depth != nullptr && any && buffers[0] == GL_NONE && buffers[1] == GL_NONE &&
                   buffers[2] == GL_NONE && buffers[3] == GL_NONE;
      AttachDepth(depthTexture_ != 0 && (depthOnly_ || DrawsUseDepth()));
      glDrawBuffers(kGpuMaxColourTargets, buffers);
    }
    glClipControl(toBackBuffer_ ? GL_LOWER_LEFT : GL_UPPER_LEFT, GL_ZERO_TO_ONE);
    // Clockwise on screen is the front. The upper-left origin keeps GL's facing test in screen
    // terms, so it is clockwise on either kind of target.
    glFrontFace(GL_CW);
    ApplyViewport();
    ApplyScissor();
  }

  void SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) override {
    if (QueueState([=, this] { SetViewport(x, y, width, height); })) return;
    viewport_[0] = x;
    viewport_[1] = y;
    viewport_[2] = width;
    viewport_[3] = height;
    ApplyViewport();
  }

  void SetScissor(int32_t left, int32_t top, int32_t right, int32_t bottom) override {
    if (QueueState([=, this] { SetScissor(left, top, right, bottom); })) return;
    scissor_[0] = left;
    scissor_[1] = top;
    scissor_[2] = right;
    scissor_[3] = bottom;
    ApplyScissor();
  }

  // A texture's clear is recorded and done when something first draws into the texture, samples
  // or reads it (ApplyPendingClear); a later clear replaces it and a whole copy onto the texture
  // drops it. A clear that nothing sees before the next one, or that a copy covers, costs
  // nothing: a software rasteriser would fill every pixel. The back buffer is cleared at once.
  void ClearRenderTarget(GpuTexture* target, const float rgba[4]) override {
    const std::array<float, 4> colour = {rgba[0], rgba[1], rgba[2], rgba[3]};
    if (Queue([this, target, colour] { ClearRenderTarget(target, colour.data()); })) return;
    Settle();
    if (target == nullptr) {
      BeginClear();
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
      glClearBufferfv(GL_COLOR, 0, rgba);
      EndClear();
      return;
    }
    auto* t = static_cast<GlTexture*>(target);
    ReleaseCopy(t);  // the clear replaces the pixels it stood for
    t->clearPending = true;
    t->clearIsDepth = false;
    t->clearColour = colour;
  }

  void ClearDepthStencil(GpuTexture* target, float depth, uint8_t stencil) override {
    if (Queue([=, this] { ClearDepthStencil(target, depth, stencil); })) return;
    Settle();
    if (target == nullptr) return;
    auto* t = static_cast<GlTexture*>(target);
    t->clearPending = true;
    t->clearIsDepth = true;
    t->clearDepthValue = depth;
    t->clearStencilValue = stencil;
  }

  // Does the clear recorded for 't', if any.
  void ApplyPendingClear(GlTexture* t) {
    if (t == nullptr || !t->clearPending) return;
    if (!t->clearIsDepth) BeforeWrite(t, true);
    t->clearPending = false;
    if (t->clearIsDepth) {
      ClearDepthNow(t, t->clearDepthValue, t->clearStencilValue);
    } else {
      ClearColourNow(t, t->clearColour.data());
    }
  }

  // The clears recorded for the textures a draw writes or samples.
  void ApplyDrawClears() {
    if (!toBackBuffer_) {
      for (GlTexture* c : colourTargets_) ApplyPendingClear(c);
      if (depthAttached_) ApplyPendingClear(depthTarget_);
    }
    for (const StageSampling& stage : stages_) ApplyPendingClear(stage.texture);
  }

  void ClearColourNow(GlTexture* target, const float rgba[4]) {
    BeginClear();
    if (!toBackBuffer_ && target == colourTargets_[0]) {
      // The draw framebuffer's own target: no framebuffer change, so a software rasteriser
      // takes the clear into the same pass as the draws that follow.
      glClearBufferfv(GL_COLOR, 0, rgba);
    } else {
      AttachScratch(GL_DRAW_FRAMEBUFFER, scratchFbo_[0], GL_COLOR_ATTACHMENT0, target);
      glClearBufferfv(GL_COLOR, 0, rgba);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    }
    EndClear();
  }

  void ClearDepthNow(GlTexture* target, float depth, uint8_t stencil) {
    BeginClear();
    if (!toBackBuffer_ && depthAttached_ && target == depthTarget_) {
      // Attached to the draw framebuffer: cleared in the same pass as the draws around it.
      glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
      EndClear();
      return;
    }
    AttachScratch(GL_DRAW_FRAMEBUFFER, scratchFbo_[0], GL_DEPTH_STENCIL_ATTACHMENT, target);
    glDrawBuffer(GL_NONE);
    glClearBufferfi(GL_DEPTH_STENCIL, 0, depth, stencil);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT, GL_TEXTURE_2D, 0, 0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    EndClear();
  }

  // The states' descriptions are taken when they are set, so a queued setting keeps them.
  void SetBlendState(const GpuBlendState* state) override {
    const GpuBlendDesc desc = state != nullptr ? state->desc : GpuBlendDesc{};
    if (QueueState([this, desc] { SetBlendDesc(desc); })) return;
    SetBlendDesc(desc);
  }

  void SetDepthStencilState(const GpuDepthStencilState* state, uint32_t stencilRef) override {
    const GpuDepthStencilDesc desc =
        state != nullptr ? state->desc : GpuDepthStencilDesc{.depthEnable = true};
    if (QueueState([this, desc, stencilRef] { SetDepthStencilDesc(desc, stencilRef); })) return;
    SetDepthStencilDesc(desc, stencilRef);
  }

  void SetRasterizerState(const GpuRasterizerState* state) override {
    const GpuRasterizerDesc desc =
        state != nullptr ? state->desc : GpuRasterizerDesc{.cull = 3, .scissor = false};
    if (QueueState([this, desc] { SetRasterizerDesc(desc); })) return;
    SetRasterizerDesc(desc);
  }

  void SetBlendDesc(const GpuBlendDesc& desc) {
    blend_ = desc;
    ApplyBlend();
  }

  void SetDepthStencilDesc(const GpuDepthStencilDesc& desc, uint32_t stencilRef) {
    depth_ = desc;
    stencilRef_ = stencilRef;
    ApplyDepthStencil();
  }

  void SetRasterizerDesc(const GpuRasterizerDesc& desc) {
    raster_ = desc;
    glPolygonMode(GL_FRONT_AND_BACK, raster_.wireframe ? GL_LINE : GL_FILL);
    if (raster_.cull == 2 || raster_.cull == 3) {
      glEnable(GL_CULL_FACE);
      glCullFace(raster_.cull == 2 ? GL_FRONT : GL_BACK);
    } else {
      glDisable(GL_CULL_FACE);
    }
    if (raster_.scissor) {
      glEnable(GL_SCISSOR_TEST);
    } else {
      glDisable(GL_SCISSOR_TEST);
    }
  }

  // -- Pipeline --
  void SetSamplers(int32_t first, int32_t count, GpuSamplerState* const* states) override {
    if (queuing_) {
      // The GL samplers are taken now: a queued setting outlives the state objects.
      std::vector<SamplerNames> names;
      for (int32_t i = 0; i < count; ++i) names.push_back(NamesOf(states[i]));
      QueueState([this, first, names] {
        for (size_t i = 0; i < names.size(); ++i) {
          SetStageSampler(first + static_cast<int32_t>(i), names[i]);
        }
      });
      return;
    }
    for (int32_t i = 0; i < count; ++i) SetStageSampler(first + i, NamesOf(states[i]));
  }

  void SetShaderResource(int32_t stage, GpuTexture* texture) override {
    if (stage < 0 || stage >= kGpuMaxStages) return;
    if (QueueState([=, this] { SetShaderResource(stage, texture); })) return;
    auto* t = static_cast<GlTexture*>(texture);
    stages_[stage].texture = t;
    glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(stage));
    glBindTexture(GL_TEXTURE_2D, t != nullptr && t->target == GL_TEXTURE_2D ? Storage(t) : 0);
    bool singleLevel = t != nullptr && t->target == GL_TEXTURE_2D && t->desc.mipLevels == 1;
    if (singleLevel != stages_[stage].singleLevel) {
      stages_[stage].singleLevel = singleLevel;
      BindStageSampler(stage);
    }
  }

  void SetVertexBuffer(GpuBuffer* buffer, int32_t stride, int32_t byteOffset) override {
    if (QueueState([=, this] { SetVertexBuffer(buffer, stride, byteOffset); })) return;
    vertexBuffer_ = static_cast<GlBuffer*>(buffer);
    vertexStride_ = stride;
    vertexOffset_ = byteOffset;
  }
  void SetInputLayout(GpuInputLayout* layout) override {
    if (QueueState([=, this] { SetInputLayout(layout); })) return;
    layout_ = static_cast<GlInputLayout*>(layout);
  }
  void SetTopology(int32_t topology) override {
    if (QueueState([=, this] { SetTopology(topology); })) return;
    topology_ = Topology(topology);
  }
  void SetVertexShader(GpuVertexShader* shader) override {
    if (QueueState([=, this] { SetVertexShader(shader); })) return;
    vertexShader_ = static_cast<GlVertexShader*>(shader);
  }
  void SetPixelShader(GpuPixelShader* shader) override {
    if (QueueState([=, this] { SetPixelShader(shader); })) return;
    pixelShader_ = static_cast<GlPixelShader*>(shader);
  }
  void SetConstantBuffer(int32_t stage, int32_t slot, GpuBuffer* buffer) override {
    if (slot < 0 || slot >= kSlotsPerStage) return;
    if (QueueState([=, this] { SetConstantBuffer(stage, slot, buffer); })) return;
    auto* b = static_cast<GlBuffer*>(buffer);
    glBindBufferBase(GL_UNIFORM_BUFFER, static_cast<GLuint>(Binding(stage, slot)),
                     b != nullptr ? b->name : 0);
  }

  void Draw(int32_t vertexCount, int32_t firstVertex) override {
    StartQueueingIfSampling();
    if (Queue([=, this] { Draw(vertexCount, firstVertex); })) return;
    Settle();
    if (vertexCount <= 0 || !BindDrawInputs()) return;
    DrawInChunks(vertexCount, firstVertex, [this](int32_t count, int32_t first) {
      glDrawArrays(topology_, first, count);
    });
  }

  void SetIndexBuffer(GpuBuffer* buffer, int32_t byteOffset) override {
    if (QueueState([=, this] { SetIndexBuffer(buffer, byteOffset); })) return;
    indexBuffer_ = static_cast<GlBuffer*>(buffer);
    indexOffset_ = byteOffset;
  }

  void DrawIndexed(int32_t indexCount, int32_t firstIndex) override {
    StartQueueingIfSampling();
    if (Queue([=, this] { DrawIndexed(indexCount, firstIndex); })) return;
    Settle();
    if (indexCount <= 0 || firstIndex < 0 || indexBuffer_ == nullptr || !BindDrawInputs()) return;
    // The element buffer binding belongs to the vertex array object just bound.
    glBindBuffer(GL_ELEMENT_ARRAY_BUFFER, indexBuffer_->name);
    DrawInChunks(indexCount, firstIndex, [this](int32_t count, int32_t first) {
      glDrawElements(topology_, count, GL_UNSIGNED_SHORT,
                     reinterpret_cast<const void*>(static_cast<intptr_t>(indexOffset_) +
                                                   2 * static_cast<intptr_t>(first)));
    });
  }

  // -- Resources --
  void* Map(GpuBuffer* buffer, int32_t mapType, int32_t offset, int32_t bytes) override {
    auto* b = static_cast<GlBuffer*>(buffer);
    if (b == nullptr || offset < 0 || bytes <= 0 || offset + bytes > b->desc.bytes) return nullptr;
    if (Holding()) {
      // The bytes are written here and reach the buffer when the queue runs (see Unmap).
      queuedMaps_.push_back({b, mapType, offset, std::vector<uint8_t>(static_cast<size_t>(bytes))});
      return queuedMaps_.back().bytes.data();
    }
    Settle();
    glBindBuffer(b->target, b->name);
    GLbitfield access = GL_MAP_WRITE_BIT;
    access |= mapType == kGpuMapWriteDiscard ? GL_MAP_INVALIDATE_BUFFER_BIT
                                             : GL_MAP_UNSYNCHRONIZED_BIT;
    return glMapBufferRange(b->target, offset, bytes, access);
  }

  void Unmap(GpuBuffer* buffer) override {
    auto* b = static_cast<GlBuffer*>(buffer);
    if (b == nullptr) return;
    for (auto it = queuedMaps_.begin(); it != queuedMaps_.end(); ++it) {
      if (it->buffer != b) continue;
      auto write = [this, b, type = it->mapType, offset = it->offset, bytes = std::move(it->bytes)] {
        void* to = Map(b, type, offset, static_cast<int32_t>(bytes.size()));
        if (to == nullptr) return;
        std::memcpy(to, bytes.data(), bytes.size());
        Unmap(b);
      };
      queuedMaps_.erase(it);
      // Queue leaves 'write' as it was when it does not queue: the queue ran since the map.
      if (!Queue(std::move(write))) write();
      return;
    }
    glBindBuffer(b->target, b->name);
    glUnmapBuffer(b->target);
  }

  void UpdateBuffer(GpuBuffer* buffer, const void* data, int32_t bytes) override {
    auto* b = static_cast<GlBuffer*>(buffer);
    if (b == nullptr || bytes <= 0) return;
    if (Holding()) {
      const auto* from = static_cast<const uint8_t*>(data);
      std::vector<uint8_t> kept(from, from + std::min(bytes, b->desc.bytes));
      Queue([this, b, kept] { UpdateBuffer(b, kept.data(), static_cast<int32_t>(kept.size())); });
      return;
    }
    Settle();
    glBindBuffer(b->target, b->name);
    glBufferSubData(b->target, 0, bytes < b->desc.bytes ? bytes : b->desc.bytes, data);
  }

  void UpdateTexture(GpuTexture* texture, int32_t level, int32_t x, int32_t y, int32_t width,
                     int32_t height, const void* data, int32_t rowPitch) override {
    auto* t = static_cast<GlTexture*>(texture);
    if (t == nullptr || t->target != GL_TEXTURE_2D || width <= 0 || height <= 0) return;
    GlTextureFormat format = TextureFormat(t->desc.format);
    int32_t bpp = GpuFormat_BytesPerPixel(t->desc.format);
    if (format.compressed || bpp == 0) return;
    if (Holding()) {
      // The rows are kept as given: every row but the last is rowPitch bytes long.
      const auto* from = static_cast<const uint8_t*>(data);
      const size_t size = static_cast<size_t>(height - 1) * rowPitch + static_cast<size_t>(width) * bpp;
      std::vector<uint8_t> kept(from, from + size);
      Queue([=, this, kept = std::move(kept)] {
        UpdateTexture(t, level, x, y, width, height, kept.data(), rowPitch);
      });
      return;
    }
    Settle();
    BeforeWrite(t, false);
    ApplyPendingClear(t);
    glActiveTexture(kScratchUnit);
    glBindTexture(GL_TEXTURE_2D, t->name);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, rowPitch / bpp);
    glTexSubImage2D(GL_TEXTURE_2D, level, x, y, width, height, format.format, format.type, data);
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
  }

  void CopyToStaging(GpuTexture* staging, GpuTexture* source, int32_t x, int32_t y, int32_t width,
                     int32_t height) override {
    Settle();
    auto* s = static_cast<GlTexture*>(staging);
    auto* t = static_cast<GlTexture*>(source);
    if (s == nullptr || t == nullptr || s->staging.empty() || t->target != GL_TEXTURE_2D) return;
    ApplyPendingClear(t);
    MakeCopy(t);
    if (width > s->desc.width) width = s->desc.width;
    if (height > s->desc.height) height = s->desc.height;
    GlTextureFormat format = TextureFormat(t->desc.format);
    int32_t bpp = GpuFormat_BytesPerPixel(s->desc.format);
    AttachScratch(GL_READ_FRAMEBUFFER, scratchFbo_[1], GL_COLOR_ATTACHMENT0, t);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glPixelStorei(GL_PACK_ROW_LENGTH, s->desc.width);
    glReadPixels(x, y, width, height, format.format, format.type, s->staging.data());
    glPixelStorei(GL_PACK_ROW_LENGTH, 0);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    (void)bpp;
  }

  int32_t MapStaging(GpuTexture* staging, const uint8_t** data, int32_t* rowPitch) override {
    auto* s = static_cast<GlTexture*>(staging);
    if (s == nullptr || s->staging.empty()) return kGpuErrorInvalidArg;
    *data = s->staging.data();
    *rowPitch = s->desc.width * GpuFormat_BytesPerPixel(s->desc.format);
    return kGpuOk;
  }
  void UnmapStaging(GpuTexture*) override {}

  void Resolve(GpuTexture* destination, GpuTexture* source) override {
    if (Queue([=, this] { Resolve(destination, source); })) return;
    Settle();
    auto* d = static_cast<GlTexture*>(destination);
    auto* s = static_cast<GlTexture*>(source);
    if (d == nullptr || s == nullptr) return;
    ApplyPendingClear(s);
    BeforeWrite(d, true);
    ApplyPendingClear(d);
    BlitColour(d, s);
  }

  // The colour of 's' onto the whole of 'd' through the scratch framebuffers, nearest.
  void BlitColour(GlTexture* d, GlTexture* s) {
    AttachScratch(GL_READ_FRAMEBUFFER, scratchFbo_[1], GL_COLOR_ATTACHMENT0, s);
    AttachScratch(GL_DRAW_FRAMEBUFFER, scratchFbo_[0], GL_COLOR_ATTACHMENT0, d);
    glReadBuffer(GL_COLOR_ATTACHMENT0);
    glDrawBuffer(GL_COLOR_ATTACHMENT0);
    glDisable(GL_SCISSOR_TEST);
    glBlitFramebuffer(0, 0, s->desc.width, s->desc.height, 0, 0, d->desc.width, d->desc.height,
                      GL_COLOR_BUFFER_BIT, GL_NEAREST);
    glFramebufferTexture2D(GL_READ_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, 0, 0);
    RestoreDrawFramebuffer();
  }

  // A block copy rather than a draw: a software rasteriser copies the rows on the calling
  // thread instead of running a pixel shader over every pixel on its threads. A source drawn
  // into during this frame starts the holding of commands, as a draw sampling it does.
  //
  // The copy itself is put off: the destination is sampled from the source's storage until
  // either changes (see BeforeWrite). When the source's next change is a clear, as when the
  // application surface is cleared for the next frame after being copied into the screen
  // texture, the two swap storage and no row is copied: the destination keeps the storage that
  // holds its pixels and the source is cleared in the other.
  bool CopyTexture(GpuTexture* destination, GpuTexture* source) override {
    auto* d = static_cast<GlTexture*>(destination);
    auto* s = static_cast<GlTexture*>(source);
    if (d == nullptr || s == nullptr || d == s || d->target != GL_TEXTURE_2D ||
        s->target != GL_TEXTURE_2D || d->desc.width != s->desc.width ||
        d->desc.height != s->desc.height || d->desc.format != s->desc.format ||
        s->desc.format == kGpuFormatD24S8 || TextureFormat(s->desc.format).compressed ||
        !s->staging.empty() || !d->staging.empty()) {
      return false;
    }
    if (!queuing_ && !replaying_ && lastInterval_ <= 0 && s->renderedInFrame == frame_) {
      FlushCommands();  // the rasteriser starts on what was drawn so far
      queuing_ = true;
    }
    d->renderedInFrame = frame_;
    if (Queue([this, d, s] { CopyTexture(d, s); })) return true;
    Settle();
    ApplyPendingClear(s);
    MakeCopy(s);           // the source's own storage holds its pixels
    BeforeWrite(d, true);  // every pixel of the destination is replaced
    d->clearPending = false;
    if (s->copiedBy != nullptr) MakeCopy(s->copiedBy);  // one stand-in per source
    if (d->desc.mipLevels == s->desc.mipLevels && d->desc.sampleCount <= 1 &&
        s->desc.sampleCount <= 1) {
      d->copyOf = s;
      s->copiedBy = d;
      RebindStorage(d);
    } else {
      BlitColour(d, s);
    }
    d->renderedInFrame = frame_;
    return true;
  }

  // Before the pixels of 't' change: a copy that 't' stands for is made (or dropped when
  // 'replacesAll', every pixel about to be replaced), and a texture standing for a copy of 't'
  // gets the pixels: it takes the storage of 't' when those are about to be replaced (a colour
  // clear is pending or 'replacesAll'), else they are copied.
  void BeforeWrite(GlTexture* t, bool replacesAll) {
    if (t->copyOf != nullptr) {
      if (replacesAll) {
        ReleaseCopy(t);
      } else {
        MakeCopy(t);
      }
      return;
    }
    GlTexture* m = t->copiedBy;
    if (m == nullptr) return;
    Unlink(m);
    if (replacesAll || (t->clearPending && !t->clearIsDepth)) {
      std::swap(t->name, m->name);
      RebindStorage(t);
    } else {
      BlitColour(m, t);
    }
    RebindStorage(m);
  }

  // Makes the copy 't' stands for, if any, into its own storage.
  void MakeCopy(GlTexture* t) {
    GlTexture* s = t->copyOf;
    if (s == nullptr) return;
    Unlink(t);
    BlitColour(t, s);
    RebindStorage(t);
  }

  // Drops the copy 't' stands for, if any: its own storage is about to be wholly replaced.
  void ReleaseCopy(GlTexture* t) {
    if (t->copyOf == nullptr) return;
    Unlink(t);
    RebindStorage(t);
  }

  static void Unlink(GlTexture* copy) {
    copy->copyOf->copiedBy = nullptr;
    copy->copyOf = nullptr;
  }

  // The GL texture that holds the pixels of 't'.
  static GLuint Storage(const GlTexture* t) {
    return t->copyOf != nullptr ? t->copyOf->name : t->name;
  }

  // Binds the storage of 't' again wherever 't' is bound: the stages that sample it and the
  // draw framebuffer's colour attachments.
  void RebindStorage(GlTexture* t) {
    for (int32_t i = 0; i < kGpuMaxStages; ++i) {
      if (stages_[i].texture != t || t->target != GL_TEXTURE_2D) continue;
      glActiveTexture(GL_TEXTURE0 + static_cast<GLenum>(i));
      glBindTexture(GL_TEXTURE_2D, Storage(t));
    }
    if (toBackBuffer_) return;
    for (int32_t i = 0; i < kGpuMaxColourTargets; ++i) {
      if (colourTargets_[i] != t) continue;
      glBindFramebuffer(GL_DRAW_FRAMEBUFFER, drawFbo_);
      glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_COLOR_ATTACHMENT0 + static_cast<GLenum>(i),
                             t->target, t->name, 0);
    }
  }

  // A texture going away: one standing for a copy of it takes its storage, and nothing bound
  // names it any longer.
  void ForgetTexture(GlTexture* t) {
    if (GlTexture* m = t->copiedBy) {
      Unlink(m);
      std::swap(t->name, m->name);
      RebindStorage(m);
    }
    if (t->copyOf != nullptr) Unlink(t);
    for (StageSampling& stage : stages_) {
      if (stage.texture == t) stage.texture = nullptr;
    }
    for (GlTexture*& c : colourTargets_) {
      if (c == t) c = nullptr;
    }
    if (depthTarget_ == t) depthTarget_ = nullptr;
  }

  void Flush() override {
    Settle();
    FlushCommands();
  }

  // -- Swap chain --
  int32_t ResizeBackBuffer(int32_t width, int32_t height) override {
    Settle();
    SDL_GL_GetDrawableSize(window_, &backWidth_, &backHeight_);
    if (backWidth_ <= 0 || backHeight_ <= 0) {
      backWidth_ = width;
      backHeight_ = height;
    }
    return kGpuOk;
  }
  int32_t BackBufferWidth() const override { return backWidth_; }
  int32_t BackBufferHeight() const override { return backHeight_; }

  // Without vertical sync the swap is queued, as a swap chain queues a frame: the frame's
  // commands are flushed so the rasteriser starts on them, and the swap itself happens when the
  // next command reaches the device (FinishPresent). The next frame's Step events run meanwhile
  // instead of waiting for the pixels. With vertical sync the swap paces the frame and happens
  // here.
  int32_t Present(int32_t interval) override {
    // A held present reports its result at the next present, so a lost device is not missed.
    if (interval <= 0 && Queue([this] {
          const int32_t result = Present(0);
          if (result != kGpuOk) heldPresentResult_ = result;
        })) {
      presentHeld_ = true;
      return std::exchange(heldPresentResult_, kGpuOk);
    }
    Settle();
    if (heldPresentResult_ != kGpuOk) return std::exchange(heldPresentResult_, kGpuOk);
    if (glGetGraphicsResetStatus() != GL_NO_ERROR) return kGpuErrorDeviceRemoved;
    SDL_GL_SetSwapInterval(interval > 0 ? 1 : 0);
    lastInterval_ = interval;
    if (interval > 0) {
      SwapWindow();
    } else {
      FlushCommands();
      swapPending_ = true;
    }
    return kGpuOk;
  }

  bool Queuing() const override { return queuing_; }

  // Shows the frame a queued Present left: called before any command that draws, reads or
  // uploads, so the next frame's work always follows the swap.
  void FinishPresent() {
    if (!swapPending_) return;
    swapPending_ = false;
    SwapWindow();
  }

  // Shows the back buffer and starts the device's next frame. The swap waits for every pixel,
  // so the rasteriser is idle when it returns: the next frame's first flush comes early.
  void SwapWindow() {
    SDL_GL_SwapWindow(window_);
    ++frame_;
    flushAt_ = kFirstFlushVertices;
  }

  // Runs the queued commands (see Queue), then shows a queued frame: called before anything
  // that must see the device's work done in order (reads, uploads, resizes, object deletion)
  // and before the first command that is not queued.
  void Settle() {
    if (!queue_.empty()) {
      queuing_ = false;
      replaying_ = true;
      std::vector<std::function<void()>> commands;
      commands.swap(queue_);
      for (auto& command : commands) command();
      commands.clear();
      queue_.swap(commands);  // keeps the list's room for the next frame
      replaying_ = false;
    }
    queuing_ = false;
    presentHeld_ = false;
    FinishPresent();
  }

  // -- Used by the shader objects' destructors --
  void ForgetShader(GLuint name) {
    Settle();
    for (auto it = programs_.begin(); it != programs_.end();) {
      if (it->first.first == name || it->first.second == name) {
        glDeleteProgram(it->second);
        it = programs_.erase(it);
      } else {
        ++it;
      }
    }
  }

 private:
  static constexpr GLuint kNoLocation = 0xFFFFFFFFu;
  // Textures are created and uploaded on a unit no stage uses, so stage bindings stay put.
  static constexpr GLenum kScratchUnit = GL_TEXTURE0 + 15;
  static constexpr int32_t kSlotsPerStage = 14;

  static int32_t Binding(int32_t stage, int32_t slot) {
    return (stage == kGpuStagePixel ? kSlotsPerStage : 0) + slot;
  }

  void SetSamplerParameters(GLuint s, const GpuSamplerDesc& desc, GLenum mag, GLenum min) {
    glSamplerParameteri(s, GL_TEXTURE_MAG_FILTER, static_cast<GLint>(mag));
    glSamplerParameteri(s, GL_TEXTURE_MIN_FILTER, static_cast<GLint>(min));
    glSamplerParameteri(s, GL_TEXTURE_WRAP_S, desc.clampU ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_T, desc.clampV ? GL_CLAMP_TO_EDGE : GL_REPEAT);
    glSamplerParameteri(s, GL_TEXTURE_WRAP_R, GL_CLAMP_TO_EDGE);
    glSamplerParameterf(s, GL_TEXTURE_LOD_BIAS, desc.mipBias);
    glSamplerParameterf(s, GL_TEXTURE_MIN_LOD, desc.minLod);
    glSamplerParameterf(s, GL_TEXTURE_MAX_LOD, desc.maxLod);
    if (anisotropy_) {
      float level = desc.anisotropic ? static_cast<float>(desc.maxAnisotropy < 1 ? 1
                                                                                 : desc.maxAnisotropy)
                                     : 1.0f;
      glSamplerParameterf(s, GL_TEXTURE_MAX_ANISOTROPY_EXT, level);
    }
  }

  // A software rasteriser starts on the draws only when they are flushed: left alone it would
  // sit idle while the CPU transforms and bins a whole frame of draws, then work while the CPU
  // waits. Flushing whenever kFlushVertices vertices were drawn since the last flush hands it
  // the frame in chunks, rasterised while the next chunk is binned; draws keep their order.
  // A frame's first chunk is smaller (kFirstFlushVertices, about 500 sprites): after the swap
  // the rasteriser waits for it with nothing to do. Set on the 10,000-sprite bunnymark, where
  // a first chunk of 1,536, chunks of 8,192 and chunks doubling up to 16,384 did no better.
  static constexpr int64_t kFlushVertices = 16384;
  static constexpr int64_t kFirstFlushVertices = 3072;
  void FlushCommands() {
    glFlush();
    unflushedVertices_ = 0;
    flushAt_ = kFlushVertices;
  }

  // Binds the program, the depth attachment the states need and the vertex inputs of a draw;
  // false when something a draw needs is missing.
  bool BindDrawInputs() {
    if (layout_ == nullptr || vertexBuffer_ == nullptr || vertexShader_ == nullptr ||
        pixelShader_ == nullptr) {
      return false;
    }
    GLuint program = Program(vertexShader_, pixelShader_);
    if (program == 0) return false;
    if (!toBackBuffer_ && depthTexture_ != 0 && !depthOnly_ &&
        DrawsUseDepth() != depthAttached_) {
      AttachDepth(!depthAttached_);
    }
    if (!toBackBuffer_) {
      for (GlTexture* c : colourTargets_) {
        if (c != nullptr) BeforeWrite(c, false);
      }
    }
    ApplyDrawClears();
    glUseProgram(program);
    glBindVertexArray(layout_->vao);
    glBindBuffer(GL_ARRAY_BUFFER, vertexBuffer_->name);
    for (size_t i = 0; i < layout_->elements.size(); ++i) {
      const GpuInputElement& e = layout_->elements[i];
      GLint size = 0;
      GLenum type = 0;
      GLboolean normalised = GL_FALSE;
      ElementFormat(e.format, &size, &type, &normalised);
      glEnableVertexAttribArray(layout_->locations[i]);
      glVertexAttribPointer(layout_->locations[i], size, type, normalised, vertexStride_,
                            reinterpret_cast<const void*>(
                                static_cast<intptr_t>(vertexOffset_ + e.offset)));
    }
    return true;
  }

  // Draws 'count' vertices (or indices) from 'first' through 'draw(count, first)', flushing
  // whenever the chunk's count of vertices was drawn (see FlushCommands). One batch's draw can
  // hold several chunks, so a list is cut at whole primitives at the chunk's end: the pieces
  // draw the same primitives in the same order. A strip cannot be cut and is drawn whole.
  template <class DrawCall>
  void DrawInChunks(int32_t count, int32_t first, DrawCall&& draw) {
    const int32_t unit = PrimitiveVertices(topology_);
    while (unit > 0 && unflushedVertices_ + count > flushAt_) {
      int32_t piece = static_cast<int32_t>(flushAt_ - unflushedVertices_) / unit * unit;
      if (piece <= 0) break;
      draw(piece, first);
      FlushCommands();
      first += piece;
      count -= piece;
    }
    if (count <= 0) return;
    draw(count, first);
    unflushedVertices_ += count;
    if (unflushedVertices_ >= flushAt_) FlushCommands();
  }

  // The vertices of one primitive of a list topology; 0 for strips.
  static int32_t PrimitiveVertices(GLenum topology) {
    switch (topology) {
      case GL_TRIANGLES: return 3;
      case GL_LINES: return 2;
      case GL_POINTS: return 1;
      default: return 0;
    }
  }

  // The depth-stencil target is attached to the draw framebuffer only while draws test or
  // write depth or stencil: with both tests off a draw leaves the target as it is either way,
  // and a framebuffer without one lets a software rasteriser take its faster 2D paths.
  bool DrawsUseDepth() const { return depth_.depthEnable || depth_.stencilEnable; }
  void AttachDepth(bool on) {
    glFramebufferTexture2D(GL_DRAW_FRAMEBUFFER, GL_DEPTH_STENCIL_ATTACHMENT,
                           on ? depthTextureTarget_ : GL_TEXTURE_2D, on ? depthTexture_ : 0, 0);
    depthAttached_ = on;
  }

  // While the device queues (see StartQueueingIfSampling), a command is kept to run in order at
  // the next Settle instead of now; true when 'command' was queued. This one is for a command
  // that does work (draws, clears, writes a resource or presents).
  template <class Command>
  bool Queue(Command&& command) {
    if (!Holding()) return false;
    queue_.emplace_back(std::forward<Command>(command));
    return true;
  }

  // A state setting: held past a held Present too, since it does no work; the next frame's
  // first command that does work runs everything held, these settings last.
  template <class Command>
  bool QueueState(Command&& command) {
    if (!queuing_) return false;
    queue_.emplace_back(std::forward<Command>(command));
    return true;
  }

  // Whether work is held now. Work after a held Present belongs to the next frame: it runs what
  // is held first.
  bool Holding() {
    if (queuing_ && presentHeld_) Settle();
    return queuing_;
  }

  // A draw that samples a texture drawn into during this frame makes a software rasteriser wait
  // until every pixel drawn into it so far is done. Without vertical sync the device then
  // queues the draw and everything after it, up to and including the frame's Present, and runs
  // them when the next frame first does work on the device: the rasteriser's threads finish the
  // frame while the next frame's Step events run, as a swap chain lets a GPU run a frame behind.
  // Reads, resizes and deleting an object a queued command names run the queue first, so what a
  // game sees is unchanged.
  void StartQueueingIfSampling() {
    if (queuing_ || replaying_ || lastInterval_ > 0) return;
    for (const StageSampling& stage : stages_) {
      const GlTexture* t = stage.texture;
      if (t == nullptr || t->renderedInFrame != frame_) continue;
      bool target = false;
      for (const GlTexture* c : colourTargets_) target = target || c == t;
      if (target) continue;
      FlushCommands();  // the rasteriser starts on what was drawn so far
      queuing_ = true;
      return;
    }
  }

  // A sampler state's two GL samplers (see GlSampler), none for no state.
  using SamplerNames = std::pair<GLuint, GLuint>;
  static SamplerNames NamesOf(GpuSamplerState* state) {
    const auto* sampler = static_cast<const GlSampler*>(state);
    return sampler != nullptr ? SamplerNames{sampler->name, sampler->singleLevel} : SamplerNames{};
  }

  void SetStageSampler(int32_t unit, SamplerNames names) {
    if (unit < 0 || unit >= kGpuMaxStages) return;
    stages_[unit].sampler = names.first;
    stages_[unit].singleLevelSampler = names.second;
    BindStageSampler(unit);
  }

  // Binds the sampler of 'unit' that suits the texture bound there (see GlSampler).
  void BindStageSampler(int32_t unit) {
    const StageSampling& st = stages_[unit];
    glBindSampler(static_cast<GLuint>(unit), st.singleLevel ? st.singleLevelSampler : st.sampler);
  }

  // The attribute location of a (semantic, index) pair: given out in first-seen order and kept
  // for the device's life, so every layout and program agree on it.
  GLuint Location(const std::string& semantic, int32_t index) {
    auto key = std::make_pair(semantic, index);
    auto it = locations_.find(key);
    if (it != locations_.end()) return it->second;
    GLint max = 16;
    glGetIntegerv(GL_MAX_VERTEX_ATTRIBS, &max);
    if (static_cast<GLint>(locations_.size()) >= max) return kNoLocation;
    GLuint location = static_cast<GLuint>(locations_.size());
    locations_[key] = location;
    return location;
  }

  // The linked program of a vertex and pixel shader pair, made on first use.
  GLuint Program(GlVertexShader* vs, GlPixelShader* ps) {
    auto key = std::make_pair(vs->name, ps->name);
    auto it = programs_.find(key);
    if (it != programs_.end()) return it->second;
    GLuint program = glCreateProgram();
    glAttachShader(program, vs->name);
    glAttachShader(program, ps->name);
    for (const auto& input : vs->inputs) {
      GLuint location = Location(input.first, input.second);
      if (location == kNoLocation) continue;
      std::string name = "in_" + input.first + std::to_string(input.second);
      glBindAttribLocation(program, location, name.c_str());
    }
    if (!LinkProgram(program, &shaderLog_)) {
      glDeleteProgram(program);
      programs_[key] = 0;
      return 0;
    }
    glUseProgram(program);
    const GpuShaderDesc* stages[2] = {&vs->desc, &ps->desc};
    for (int32_t stage = 0; stage < 2; ++stage) {
      for (const auto& block : stages[stage]->blocks) {
        GLuint index = glGetUniformBlockIndex(program, block.first.c_str());
        if (index != GL_INVALID_INDEX && block.second >= 0 && block.second < kSlotsPerStage) {
          glUniformBlockBinding(program, index, static_cast<GLuint>(Binding(stage, block.second)));
        }
      }
      for (const auto& sampler : stages[stage]->samplers) {
        GLint location = glGetUniformLocation(program, sampler.first.c_str());
        if (location >= 0) glUniform1i(location, sampler.second);
      }
    }
    programs_[key] = program;
    return program;
  }

  void AttachScratch(GLenum target, GLuint fbo, GLenum attachment, GpuTexture* texture) {
    auto* t = static_cast<GlTexture*>(texture);
    glBindFramebuffer(target, fbo);
    glFramebufferTexture2D(target, attachment, t->target, t->name, 0);
  }

  void RestoreDrawFramebuffer() {
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, toBackBuffer_ ? 0 : drawFbo_);
    if (raster_.scissor) glEnable(GL_SCISSOR_TEST);
  }

  // Clears ignore the scissor rectangle and the write masks.
  void BeginClear() {
    glDisable(GL_SCISSOR_TEST);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    glDepthMask(GL_TRUE);
    glStencilMask(0xFF);
  }
  void EndClear() {
    RestoreDrawFramebuffer();
    ApplyBlend();
    ApplyDepthStencil();
  }

  void ApplyViewport() {
    int32_t y = viewport_[1];
    if (toBackBuffer_) y = backHeight_ - viewport_[1] - viewport_[3];
    glViewport(viewport_[0], y, viewport_[2], viewport_[3]);
  }

  void ApplyScissor() {
    int32_t w = scissor_[2] - scissor_[0];
    int32_t h = scissor_[3] - scissor_[1];
    if (w < 0) w = 0;
    if (h < 0) h = 0;
    int32_t y = scissor_[1];
    if (toBackBuffer_) y = backHeight_ - scissor_[1] - h;
    glScissor(scissor_[0], y, w, h);
  }

  void ApplyBlend() {
    if (blend_.enable) {
      glEnable(GL_BLEND);
    } else {
      glDisable(GL_BLEND);
    }
    glBlendFuncSeparate(BlendFactor(blend_.src), BlendFactor(blend_.dest),
                        BlendFactor(blend_.srcAlpha), BlendFactor(blend_.destAlpha));
    glBlendEquationSeparate(BlendOp(blend_.op), BlendOp(blend_.opAlpha));
    glBlendColor(0.0f, 0.0f, 0.0f, 0.0f);
    uint8_t m = blend_.writeMask;
    glColorMask((m & 1) != 0, (m & 2) != 0, (m & 4) != 0, (m & 8) != 0);
  }

  void ApplyDepthStencil() {
    const GpuDepthStencilDesc& d = depth_;
    if (d.depthEnable || d.stencilEnable) {
      glEnable(GL_DEPTH_TEST);
    } else {
      glDisable(GL_DEPTH_TEST);
    }
    // With the depth test off the comparison always passes and nothing is written.
    glDepthFunc(d.depthEnable ? Compare(d.depthFunc) : GL_ALWAYS);
    glDepthMask(d.depthEnable && d.depthWrite ? GL_TRUE : GL_FALSE);
    if (d.stencilEnable) {
      glEnable(GL_STENCIL_TEST);
    } else {
      glDisable(GL_STENCIL_TEST);
    }
    glStencilFunc(Compare(d.stencilFunc), static_cast<GLint>(stencilRef_), d.stencilReadMask);
    glStencilOp(StencilOp(d.stencilFailOp), StencilOp(d.stencilDepthFailOp),
                StencilOp(d.stencilPassOp));
    glStencilMask(d.stencilWriteMask);
  }

  SDL_Window* window_;
  SDL_GLContext context_;
  std::string renderer_;
  std::string shaderLog_;
  bool software_ = false;
  bool anisotropy_ = false;
  GLint maxTextureSize_ = 0;
  GLint maxSamples_ = 1;
  int32_t backWidth_ = 0, backHeight_ = 0;
  GLuint drawFbo_ = 0;
  GLuint scratchFbo_[2] = {0, 0};
  bool toBackBuffer_ = true;
  bool swapPending_ = false;  // a Present without vertical sync waits for the next command
  uint64_t frame_ = 1;        // counts shown frames
  int32_t lastInterval_ = 0;  // the swap interval of the last Present
  bool queuing_ = false;      // commands are queued (see StartQueueingIfSampling)
  bool replaying_ = false;    // the queue is running
  bool presentHeld_ = false;  // the held commands end with the frame's Present
  int64_t unflushedVertices_ = 0;  // drawn since the last flush (see FlushCommands)
  int64_t flushAt_ = kFlushVertices;  // unflushed vertices that make the next flush
  int32_t heldPresentResult_ = kGpuOk;  // a failure of a held Present, for the next one
  std::vector<std::function<void()>> queue_;
  // An open map of a buffer while queuing: the bytes go to the buffer when the queue runs.
  struct QueuedMap {
    GlBuffer* buffer = nullptr;
    int32_t mapType = 0, offset = 0;
    std::vector<uint8_t> bytes;
  };
  std::vector<QueuedMap> queuedMaps_;
  GlTexture* colourTargets_[kGpuMaxColourTargets] = {};
  GLuint depthTexture_ = 0;  // the depth-stencil target set, attached or not
  GlTexture* depthTarget_ = nullptr;
  GLenum depthTextureTarget_ = GL_TEXTURE_2D;
  bool depthAttached_ = false;
  bool depthOnly_ = false;  // no colour target: the depth target stays attached
  int32_t viewport_[4] = {0, 0, 0, 0};
  int32_t scissor_[4] = {0, 0, 0, 0};
  GpuBlendDesc blend_;
  GpuDepthStencilDesc depth_;
  GpuRasterizerDesc raster_;
  uint32_t stencilRef_ = 0;
  GlBuffer* vertexBuffer_ = nullptr;
  int32_t vertexStride_ = 0, vertexOffset_ = 0;
  GlBuffer* indexBuffer_ = nullptr;
  int32_t indexOffset_ = 0;
  GlInputLayout* layout_ = nullptr;
  GLenum topology_ = GL_POINTS;
  GlVertexShader* vertexShader_ = nullptr;
  GlPixelShader* pixelShader_ = nullptr;
  // Per stage: the two GL samplers of the sampler state set there, and whether the bound
  // texture has a single level (see GlSampler).
  struct StageSampling {
    GLuint sampler = 0, singleLevelSampler = 0;
    bool singleLevel = false;
    GlTexture* texture = nullptr;  // the texture bound there
  };
  StageSampling stages_[kGpuMaxStages];
  std::map<std::pair<std::string, int32_t>, GLuint> locations_;
  std::map<std::pair<GLuint, GLuint>, GLuint> programs_;
  std::map<SamplerKey, std::pair<GLuint, GLuint>> samplers_;  // see GlSampler
};

GlTexture::~GlTexture() {
  if (device != nullptr) {
    device->Settle();
    device->ForgetTexture(this);
  }
  if (name != 0) glDeleteTextures(1, &name);
}

GlBuffer::~GlBuffer() {
  if (device != nullptr) device->Settle();
  if (name != 0) glDeleteBuffers(1, &name);
}

GlInputLayout::~GlInputLayout() {
  if (device != nullptr) device->Settle();
  if (vao != 0) glDeleteVertexArrays(1, &vao);
}

GlVertexShader::~GlVertexShader() {
  if (device != nullptr) device->ForgetShader(name);
  if (name != 0) glDeleteShader(name);
}

GlPixelShader::~GlPixelShader() {
  if (device != nullptr) device->ForgetShader(name);
  if (name != 0) glDeleteShader(name);
}

}  // namespace

int32_t GpuFormat_BytesPerPixel(int32_t format) {
  switch (format) {
    case kGpuFormatRGBA8: case kGpuFormatBGRA8: case kGpuFormatR32F: case kGpuFormatD24S8:
    case kGpuFormatRGBA8UInt:
      return 4;
    case kGpuFormatR16F: case kGpuFormatB5G6R5: return 2;
    case kGpuFormatRGBA32F: return 16;
    case kGpuFormatRGB32F: return 12;
    case kGpuFormatRG32F: return 8;
    default: return 0;
  }
}

int32_t GpuDevice_Create(SDL_Window* window, int32_t driverType,
                         std::unique_ptr<GpuDevice>* out) {
  out->reset();
  if (window == nullptr) return kGpuErrorInvalidArg;
  if (driverType == kGpuDriverNone) {
    int w = 0, h = 0;
    SDL_GetWindowSize(window, &w, &h);
    *out = GpuDevice_CreateNull(w, h);
    return kGpuOk;
  }
  if ((SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL) == 0) return kGpuErrorUnsupported;
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GLContext context = SDL_GL_CreateContext(window);
  if (context == nullptr) return kGpuErrorUnsupported;
  SdlVideo_KeepGlDriverLoaded();
  auto device = std::make_unique<GlDevice>(window, context);
  if (!device->Start() || device->IsSoftware() != (driverType == kGpuDriverSoftware)) {
    return kGpuErrorUnsupported;
  }
  *out = std::move(device);
  return kGpuOk;
}
