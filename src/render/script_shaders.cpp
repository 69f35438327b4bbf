// Script shaders: the blob parser, device shaders made for shader records (or the errors that
// stop them), uniforms and their constant buffers.
#include "render/script_shaders.h"

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>

#include "host/gpu_device.h"
#include "platform/console.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/shader_record.h"
#include "render/shaders.h"
#include "render/vertex_format.h"

namespace {

// Blob layout: a 52-byte header of 13 words, then tables the header points to.
constexpr size_t kHeaderBytes = 52;
// Bytes per table entry: 5, 8, 3 and 5 words. The parser steps through the tables by these sizes.
constexpr size_t kBufferEntry = 20, kUniformEntry = 32, kSamplerEntry = 12, kAttributeEntry = 20;
constexpr uint32_t kMaxCount = 4096;  // far above any real shader; keeps the arithmetic small

// Assembles the word byte by byte in little-endian order, so it needs no alignment and does not
// depend on the host: bytes 34 00 00 00 (hex) give 52.
uint32_t Word(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 |
         static_cast<uint32_t>(p[2]) << 16 | static_cast<uint32_t>(p[3]) << 24;
}

// A table of 'count' entries of 'entry' bytes at 'offset' lies inside the blob.
bool TableFits(size_t size, uint32_t offset, uint32_t count, size_t entry) {
  // An empty table passes whatever its offset says, because nothing will be read from it.
  if (count == 0) return true;
  if (count > kMaxCount || offset == 0 || offset > size) return false;
  // The check above guarantees offset <= size, so the subtraction cannot wrap. With size 100 and
  // offset 60, two uniform entries need 64 bytes but only 40 remain, so the table is refused.
  return static_cast<uint64_t>(count) * entry <= size - offset;
}

// The NUL-terminated name at 'offset' inside the blob; false when it runs off the end.
bool Name(const uint8_t* blob, size_t size, uint32_t offset, std::string* out) {
  out->clear();
  // Offset 0 means no name: the result is empty and still counts as success.
  if (offset == 0) return true;
  if (offset >= size) return false;
  const void* end = std::memchr(blob + offset, 0, size - offset);
  if (end == nullptr) return false;
  out->assign(reinterpret_cast<const char*>(blob + offset),
              static_cast<const uint8_t*>(end) - (blob + offset));
  return true;
}

// One constant buffer with its CPU copy. Uniform writes go to contents and set dirty; the device
// buffer is brought up to date only when GR_Shader_BindConstants runs.
struct DeviceBuffer {
  int32_t slot = 0;
  int32_t size = 0;
  int32_t stage = 0;
  std::vector<uint8_t> contents;
  std::unique_ptr<GpuBuffer> buffer;
  bool dirty = true;
};
struct DeviceUniform {
  GRShaderUniform u;
  int32_t buffer = 0;  // index into the device shader's buffers
};
struct DeviceSampler {
  std::string name;
  int32_t slot = 0;
  int32_t stage = 0;
};

// Everything belonging to one shader id. The parsed stages, with their source, stay here so that
// the device objects can be dropped and made again. Each layouts entry pairs a vertex format with
// its layout, which may be null, and lastLayout is an index into that list or -1.
struct GRDeviceShader {
  std::unique_ptr<GpuVertexShader> vertexShader;
  std::unique_ptr<GpuPixelShader> pixelShader;
  GRShaderStage stages[2];
  std::vector<DeviceBuffer> buffers;
  std::vector<DeviceSampler> samplers;
  std::vector<DeviceUniform> uniforms;
  std::vector<std::pair<int32_t, int32_t>> attributes;
  std::vector<std::pair<int32_t, std::unique_ptr<GpuInputLayout>>> layouts;
  int32_t lastLayout = -1;
};

// A shader id is an index into this table. Entries are only appended, and a destroyed one leaves a
// null slot, so ids are not reused or shifted.
std::vector<std::unique_ptr<GRDeviceShader>> g_shaders;  // the device-shader table

GRDeviceShader* Find(int32_t id) {
  return id >= 0 && id < static_cast<int32_t>(g_shaders.size()) ? g_shaders[id].get() : nullptr;
}

GpuShaderDesc StageDesc(const GRShaderStage& stage) {
  GpuShaderDesc desc;
  desc.source = stage.source;
  for (const GRShaderBuffer& b : stage.buffers) desc.blocks.emplace_back(b.name, b.slot);
  for (const GRShaderSampler& s : stage.samplers) desc.samplers.emplace_back(s.name, s.slot);
  return desc;
}

// Makes the device objects of a shader from its kept stages; -1 or -2 as GR_Shader_CreateDevice.
int32_t MakeObjects(GRDeviceShader* s) {
  if (GR_D3D_Device == nullptr) return -1;
  if (GR_D3D_Device->CreateVertexShader(StageDesc(s->stages[0]), &s->vertexShader) < 0) return -1;
  if (GR_D3D_Device->CreatePixelShader(StageDesc(s->stages[1]), &s->pixelShader) < 0) {
    // Drops the vertex shader as well, so a shader is not left with one half of its pair.
    s->vertexShader.reset();
    return -2;
  }
  for (DeviceBuffer& b : s->buffers) {
    GpuBufferDesc desc{.bytes = b.size, .usage = kGpuUsageDefault,
                       .bindFlags = kGpuBindConstantBuffer};
    GR_CHECK(GR_D3D_Device->CreateBuffer(desc, nullptr, &b.buffer), "GR_D3D_Device->CreateBuffer");
    // The new device buffer is created without data, so the CPU copy has to be uploaded at the
    // next bind. After a recreate this is what brings earlier uniform values back.
    b.dirty = true;
  }
  return 0;
}

// Flattens both stages into one list per kind, vertex stage first. Uniform handles and buffer
// indexes refer to these lists, so their order must not change while a shader is in use.
void BuildTables(GRDeviceShader* s) {
  s->buffers.clear();
  s->samplers.clear();
  s->uniforms.clear();
  int32_t firstOfStage[2] = {0, 0};
  for (int32_t stage = 0; stage < 2; ++stage) {
    // The stage's first place in the joined list turns a stage-local buffer index into a global
    // one: with two vertex buffers, buffer 0 of the pixel stage becomes index 2.
    firstOfStage[stage] = static_cast<int32_t>(s->buffers.size());
    for (const GRShaderBuffer& b : s->stages[stage].buffers) {
      DeviceBuffer d;
      d.slot = b.slot;
      d.size = b.size;
      d.stage = stage;
      d.contents.assign(static_cast<size_t>(b.size), 0);
      s->buffers.push_back(std::move(d));
    }
  }
  for (int32_t stage = 0; stage < 2; ++stage) {
    for (const GRShaderSampler& sm : s->stages[stage].samplers) {
      s->samplers.push_back({sm.name, sm.slot, stage});
    }
  }
  for (int32_t stage = 0; stage < 2; ++stage) {
    const auto& stageBuffers = s->stages[stage].buffers;
    for (const GRShaderUniform& u : s->stages[stage].uniforms) {
      // The parser lets through a uniform whose buffer index names no buffer; it is dropped here,
      // so each uniform in the table has a valid buffer.
      if (u.buffer < 0 || u.buffer >= static_cast<int32_t>(stageBuffers.size())) continue;
      s->uniforms.push_back({u, firstOfStage[stage] + u.buffer});
    }
  }
  // Only the vertex stage takes vertex input, so the pixel stage's attributes are not used.
  s->attributes = s->stages[0].attributes;
}

// Where the built-in formats (16, 24 and 36 bytes) keep each usage they hold.
struct BuiltinElement {
  int32_t stride, usage, format, offset;
};
constexpr BuiltinElement kBuiltinElements[] = {
    {16, 1, kGpuFormatRGB32F, 0},  {16, 2, kGpuFormatRGBA8, 12},
    {24, 1, kGpuFormatRGB32F, 12}, {24, 2, kGpuFormatRGBA8, 8},  {24, 4, kGpuFormatRG32F, 0},
    {36, 1, kGpuFormatRGB32F, 0},  {36, 3, kGpuFormatRGB32F, 12}, {36, 2, kGpuFormatRGBA8, 24},
    {36, 4, kGpuFormatRG32F, 28},
};

// Built-in formats are identified by their stride, so callers pass the format id as the stride.
// Null means the format does not hold that usage.
const BuiltinElement* FindBuiltinElement(int32_t stride, int32_t usage) {
  for (const BuiltinElement& e : kBuiltinElements) {
    if (e.stride == stride && e.usage == usage) return &e;
  }
  return nullptr;
}

// The text of a source entry: up to its NUL, or all of its bytes when it has none.
std::string EntryText(const uint8_t* entry, uint32_t size) {
  const void* end = std::memchr(entry, 0, size);
  size_t length = end != nullptr ? static_cast<const uint8_t*>(end) - entry : size;
  return std::string(reinterpret_cast<const char*>(entry), length);
}

// Records a failed creation: no device shader, and the error text with its stage when there is
// one.
bool Fail(CShader* shader, std::optional<std::string> text, uint8_t stage) {
  // Without text the shader's earlier error text and failed stage are left unchanged.
  if (text.has_value()) {
    shader->errorText = std::move(text);
    shader->failedStage = stage;
  }
  shader->deviceShader = -1;
  return false;
}

}  // namespace

// Ignores case by comparing in upper case, and returns 4 for a name that matches none of the
// usages 1 to 12.
int32_t GR_Shader_UsageOfSemantic(const std::string& name) {
  std::string upper = name;
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  for (int32_t usage = 1; usage <= 12; ++usage) {
    if (upper == GR_UsageSemantic(usage)) return usage;
  }
  return 4;
}

// Decodes one stage in a fixed order: header, table bounds, then the entries. Buffers come before
// uniforms because the range check of a uniform reads the buffer sizes already decoded. On failure
// *error is set and *out may be partly filled, so it must not be used.
bool GR_Shader_ParseBlob(const uint8_t* blob, size_t size, GRShaderStage* out, std::string* error) {
  *out = GRShaderStage{};
  if (blob == nullptr || size < kHeaderBytes) {
    *error = "blob shorter than its header";
    return false;
  }
  uint32_t buffers = Word(blob + 4), uniforms = Word(blob + 8), samplers = Word(blob + 12);
  uint32_t attributes = Word(blob + 20), codeSize = Word(blob + 24);
  uint32_t bufferTable = Word(blob + 28), uniformTable = Word(blob + 32);
  uint32_t samplerTable = Word(blob + 36), attributeTable = Word(blob + 44);
  uint32_t code = Word(blob + 48);
  if (!TableFits(size, bufferTable, buffers, kBufferEntry) ||
      !TableFits(size, uniformTable, uniforms, kUniformEntry) ||
      !TableFits(size, samplerTable, samplers, kSamplerEntry) ||
      !TableFits(size, attributeTable, attributes, kAttributeEntry)) {
    *error = "a table lies outside the blob";
    return false;
  }
  // Testing code against size first keeps size - code from wrapping.
  if (code > size || codeSize > size - code) {
    *error = "the code lies outside the blob";
    return false;
  }
  for (uint32_t i = 0; i < buffers; ++i) {
    const uint8_t* e = blob + bufferTable + i * kBufferEntry;
    GRShaderBuffer b;
    int32_t bytes = static_cast<int32_t>(Word(e + 16));
    // A size with the top bit set turns negative in the cast and is caught by the <= 0 test, so an
    // accepted buffer has 1 to 65536 bytes.
    if (!Name(blob, size, Word(e), &b.name) || bytes <= 0 || bytes > 65536) {
      *error = "a constant buffer has a bad name or size";
      return false;
    }
    b.slot = static_cast<int32_t>(Word(e + 4));
    b.size = bytes;
    out->buffers.push_back(b);
  }
  for (uint32_t i = 0; i < uniforms; ++i) {
    const uint8_t* e = blob + uniformTable + i * kUniformEntry;
    GRShaderUniform u;
    if (!Name(blob, size, Word(e), &u.name)) {
      *error = "a uniform name lies outside the blob";
      return false;
    }
    u.buffer = static_cast<int32_t>(Word(e + 4));
    uint32_t offset = Word(e + 8), bytes = Word(e + 12);
    u.type = static_cast<int32_t>(Word(e + 16));
    u.columns = static_cast<int32_t>(Word(e + 20));
    u.rows = static_cast<int32_t>(Word(e + 24));
    u.elements = static_cast<int32_t>(Word(e + 28));
    if (u.buffer >= 0 && u.buffer < static_cast<int32_t>(out->buffers.size())) {
      uint32_t limit = static_cast<uint32_t>(out->buffers[static_cast<size_t>(u.buffer)].size);
      // Written as a subtraction so that offset + bytes cannot overflow. In a 64-byte buffer,
      // offset 48 with 32 bytes fails because only 16 remain. GR_Shader_WriteUniform and
      // GR_Shader_UniformBytes rely on this bound.
      if (offset > limit || bytes > limit - offset) {
        *error = "uniform " + u.name + " reaches past its constant buffer";
        return false;
      }
    }
    u.offset = static_cast<int32_t>(offset);
    u.size = static_cast<int32_t>(bytes);
    out->uniforms.push_back(u);
  }
  for (uint32_t i = 0; i < samplers; ++i) {
    const uint8_t* e = blob + samplerTable + i * kSamplerEntry;
    GRShaderSampler s;
    if (!Name(blob, size, Word(e), &s.name)) {
      *error = "a sampler name lies outside the blob";
      return false;
    }
    s.slot = static_cast<int32_t>(Word(e + 4));
    out->samplers.push_back(s);
  }
  for (uint32_t i = 0; i < attributes; ++i) {
    const uint8_t* e = blob + attributeTable + i * kAttributeEntry;
    std::string semantic;
    if (!Name(blob, size, Word(e), &semantic)) {
      *error = "an attribute name lies outside the blob";
      return false;
    }
    out->attributes.emplace_back(GR_Shader_UsageOfSemantic(semantic),
                                 static_cast<int32_t>(Word(e + 4)));
  }
  // Takes exactly codeSize bytes, so the code needs no terminating NUL.
  out->source.assign(reinterpret_cast<const char*>(blob + code), codeSize);
  return true;
}

// Returns the new id, -1 when the vertex half fails, or -2 when the pixel half fails. The shader
// enters the table only after everything has succeeded, so a failure uses up no id. The parser's
// error text is not passed on.
int32_t GR_Shader_CreateDevice(const uint8_t* vertex, size_t vertexSize, const uint8_t* pixel,
                               size_t pixelSize) {
  auto s = std::make_unique<GRDeviceShader>();
  std::string error;
  if (!GR_Shader_ParseBlob(vertex, vertexSize, &s->stages[0], &error)) return -1;
  if (!GR_Shader_ParseBlob(pixel, pixelSize, &s->stages[1], &error)) return -2;
  BuildTables(s.get());
  int32_t result = MakeObjects(s.get());
  if (result < 0) return result;
  g_shaders.push_back(std::move(s));
  return static_cast<int32_t>(g_shaders.size()) - 1;
}

// Returns the sampler's slot, not its place in the list. A sampler matches under its plain name or
// with "sampler__" in front, and vertex-stage samplers are looked at first.
int32_t GR_Shader_GetSamplerIndex(int32_t shader, const char* name) {
  GRDeviceShader* s = Find(shader);
  if (s == nullptr || name == nullptr) return -1;
  std::string prefixed = std::string("sampler__") + name;
  for (const DeviceSampler& sm : s->samplers) {
    if (sm.name == name || sm.name == prefixed) return sm.slot;
  }
  return -1;
}

// The handle is an index into the joined uniform list and is valid only for this shader. A name
// also matches with a leading underscore; if both stages declare it, the vertex stage's uniform is
// the one returned.
int32_t GR_Shader_GetUniform(int32_t shader, const char* name) {
  GRDeviceShader* s = Find(shader);
  if (s == nullptr || name == nullptr) return -1;
  std::string prefixed = std::string("_") + name;
  for (size_t i = 0; i < s->uniforms.size(); ++i) {
    if (s->uniforms[i].u.name == name || s->uniforms[i].u.name == prefixed) {
      return static_cast<int32_t>(i);
    }
  }
  return -1;
}

bool GR_Shader_Create(CShader* shader) {
  if (shader == nullptr) return false;
  const uint8_t* vertex = shader->sources[kShaderVertexEntry];
  const uint8_t* pixel = shader->sources[kShaderPixelEntry];
  uint32_t vertexSize = shader->sourceSizes[kShaderVertexEntry];
  uint32_t pixelSize = shader->sourceSizes[kShaderPixelEntry];
  if (vertex == nullptr && pixel == nullptr) return Fail(shader, std::nullopt, 0);
  // When just one of the two entries is present it holds error text instead of a blob, and the
  // stage recorded with it is the one whose entry is present.
  if (pixel == nullptr) return Fail(shader, EntryText(vertex, vertexSize), 0);
  if (vertex == nullptr) return Fail(shader, EntryText(pixel, pixelSize), 1);
  int32_t id = GR_Shader_CreateDevice(vertex, vertexSize, pixel, pixelSize);
  if (id == -1) return Fail(shader, "Vertex shader not compatible with this device", 0);
  if (id < 0) return Fail(shader, "Pixel shader not compatible with this device", 1);
  shader->deviceShader = id;
  // Looks up the engine's own names once and keeps the results; a name the shader does not declare
  // gives -1, which the write functions refuse.
  shader->baseTextureStage = GR_Shader_GetSamplerIndex(id, "kx_BaseTexture");
  shader->matricesHandle = GR_Shader_GetUniform(id, "kx_Matrices");
  shader->lightDirectionsHandle = GR_Shader_GetUniform(id, "kx_Lights_Direction");
  shader->lightPositionsHandle = GR_Shader_GetUniform(id, "kx_Lights_PosRange");
  shader->lightColoursHandle = GR_Shader_GetUniform(id, "kx_Lights_Colour");
  shader->ambientHandle = GR_Shader_GetUniform(id, "kx_AmbientColour");
  shader->lightingSwitchHandle = GR_Shader_GetUniform(id, "kx_LightingEnabled");
  return true;
}

void GR_Shader_ReportError(CShader* shader) {
  // Does nothing for a shader without recorded text, including one that failed because both
  // entries were null.
  if (shader == nullptr || !shader->errorText.has_value()) return;
  if (g_RenderHooks.reportShaderError == nullptr) return;
  g_RenderHooks.reportShaderError(shader->name != nullptr ? shader->name : "", shader->failedStage,
                                  shader->errorText->c_str());
}

// Copies data into the CPU copy of the uniform's buffer in one of three ways: spread out for small
// vectors, transposed for 4x4 matrices, or as plain bytes. False means a bad shader, index,
// pointer or size. Data refused for being too short or too long prints a message and still returns
// true.
bool GR_Shader_WriteUniform(int32_t shader, int32_t index, const void* data, int32_t bytes,
                            bool transposeMatrices) {
  GRDeviceShader* s = Find(shader);
  if (s == nullptr || index < 0 || index >= static_cast<int32_t>(s->uniforms.size()) ||
      data == nullptr || bytes < 0) {
    return false;
  }
  const GRShaderUniform& u = s->uniforms[static_cast<size_t>(index)].u;
  DeviceBuffer& buffer = s->buffers[static_cast<size_t>(s->uniforms[static_cast<size_t>(index)].buffer)];
  uint8_t* place = buffer.contents.data() + u.offset;
  const auto* in = static_cast<const uint8_t*>(data);
  // Constant buffers start each array element on a 16-byte boundary, so tightly packed input of 1
  // to 3 columns has to be spread out. Four columns already fill 16 bytes and need no spreading.
  if (u.columns > 0 && u.columns < 4 && u.elements != 0 && u.rows == 1) {
    int32_t e = u.columns * 4;
    int32_t n = bytes / e;
    // Less than one whole element was passed, so nothing is written and the buffer is not marked.
    if (n == 0) {
      g_pOutputConsole->Output("Trying to set too little data for shader uniform %s...\n",
                               u.name.c_str());
      return true;
    }
    int32_t rest = bytes - n * e;
    // The last element needs only its own e bytes, not a full 16. Two columns (e = 8) and 24 bytes
    // give n = 3, which needs 3 * 16 - 16 + 8 = 40 bytes. With 20 bytes, n is 2 and the 4 left
    // over go to offset 32, so 36 are needed.
    if (static_cast<int64_t>(n) * 16 - 16 + e > u.size ||
        (rest > 0 && static_cast<int64_t>(n) * 16 + rest > u.size)) {
      g_pOutputConsole->Output("Trying to set too much data for shader uniform %s...\n",
                               u.name.c_str());
      return true;
    }
    for (int32_t i = 0; i < n; ++i) std::memcpy(place + 16 * i, in + e * i, static_cast<size_t>(e));
    if (rest > 0) std::memcpy(place + 16 * n, in + e * n, static_cast<size_t>(rest));
  } else if (transposeMatrices && u.columns == 4 && u.rows == 4 && u.type == 5) {
    // Only whole matrices are copied, and those beyond the uniform's size are dropped without a
    // message: 320 bytes into a 128-byte uniform writes two.
    int32_t count = std::min(bytes / 64, u.size / 64);
    for (int32_t m = 0; m < count; ++m) {
      float source[16], transposed[16];
      // Goes through a local array, so the input needs no float alignment.
      std::memcpy(source, in + 64 * m, 64);
      for (int r = 0; r < 4; ++r) {
        for (int c = 0; c < 4; ++c) transposed[4 * r + c] = source[4 * c + r];
      }
      std::memcpy(place + 64 * m, transposed, 64);
    }
  } else {
    // Extra input is cut off at the uniform's size; shorter input leaves the remaining bytes as
    // they were.
    std::memcpy(place, in, static_cast<size_t>(std::min(bytes, u.size)));
  }
  // Nothing is sent to the device here, so several writes before a draw cost one upload per
  // buffer.
  buffer.dirty = true;
  return true;
}

namespace {

// The current script shader with a device shader, or -1; its type in *type.
int32_t Current(int32_t* type) {
  *type = 0;
  if (g_RenderHooks.currentShader == nullptr) return -1;
  int32_t id = g_RenderHooks.currentShader(type);
  // An id without a live entry, such as a destroyed shader's, counts as no shader.
  return Find(id) != nullptr ? id : -1;
}

// Common path of the setters below: the handle is applied to whichever shader is current now, so
// it must have been looked up in that same shader.
bool Write(int32_t index, const void* data, int32_t bytes) {
  int32_t type = 0;
  int32_t shader = Current(&type);
  if (shader < 0 || index < 0) return false;
  if (index >= static_cast<int32_t>(Find(shader)->uniforms.size())) return false;
  // Matrices are transposed only when the hook reports type 1 for the current shader.
  return GR_Shader_WriteUniform(shader, index, data, bytes, type == 1);
}

}  // namespace

bool GR_Shader_SetUniformF(int32_t uniform, int32_t count, const double values[4]) {
  float f[4];
  // The count is forced into 1 to 4, so a count of 0 still writes the first value.
  count = std::clamp(count, 1, 4);
  for (int32_t i = 0; i < count; ++i) f[i] = static_cast<float>(values[i]);
  return Write(uniform, f, count * 4);
}

bool GR_Shader_SetUniformI(int32_t uniform, int32_t count, const double values[4]) {
  int32_t v[4];
  count = std::clamp(count, 1, 4);
  // The cast drops the fraction towards zero: 2.9 becomes 2 and -2.9 becomes -2.
  for (int32_t i = 0; i < count; ++i) v[i] = static_cast<int32_t>(values[i]);
  return Write(uniform, v, count * 4);
}

// Booleans are written as 32-bit integers, the size a bool takes in a constant buffer.
bool GR_Shader_SetUniformB(int32_t uniform, int32_t count, const double values[4]) {
  return GR_Shader_SetUniformI(uniform, count, values);
}

// Here count is the number of single floats, not of vectors, and it is not clamped: three
// two-column elements need a count of 6.
bool GR_Shader_SetUniformFArray(int32_t uniform, int32_t count, const float* values) {
  return Write(uniform, values, count * 4);
}

bool GR_Shader_SetUniformIArray(int32_t uniform, int32_t count, const int32_t* values) {
  return Write(uniform, values, count * 4);
}

// Each matrix is 16 floats, hence 64 bytes.
bool GR_Shader_SetUniformMatrix(int32_t uniform, int32_t count, const float* matrices) {
  return Write(uniform, matrices, count * 64);
}

void GR_Shader_BindConstants(int32_t shader) {
  GRDeviceShader* s = Find(shader);
  if (s == nullptr || GR_D3D_Context == nullptr) return;
  for (DeviceBuffer& b : s->buffers) {
    // Device buffers are null between GR_Shader_ReleaseAll and GR_Shader_RecreateAll.
    if (b.buffer == nullptr) continue;
    if (b.dirty) {
      GR_D3D_Context->UpdateBuffer(b.buffer.get(), b.contents.data(), b.size);
      b.dirty = false;
    }
    // Binding happens on each call, even when nothing changed, because another shader may have
    // used the slot in between.
    GR_D3D_Context->SetConstantBuffer(b.stage, b.slot, b.buffer.get());
  }
}

// Sets the two programs only; constants go through GR_Shader_BindConstants and the layout through
// GR_Shader_GetInputLayout. False means the shader is unknown or has no device objects.
bool GR_Shader_Bind(int32_t shader) {
  GRDeviceShader* s = Find(shader);
  if (s == nullptr || s->vertexShader == nullptr || s->pixelShader == nullptr) return false;
  GR_D3D_Context->SetVertexShader(s->vertexShader.get());
  GR_D3D_Context->SetPixelShader(s->pixelShader.get());
  return true;
}

// Finds or makes the layout that joins this shader's vertex inputs to a vertex format. The result
// belongs to the shader and is valid until the shader is destroyed or GR_Shader_ReleaseAll runs.
// It can be null.
GpuInputLayout* GR_Shader_GetInputLayout(int32_t shader, int32_t format) {
  GRDeviceShader* s = Find(shader);
  if (s == nullptr || s->vertexShader == nullptr || GR_D3D_Device == nullptr) return nullptr;
  // Consecutive draws often share a format, so the last hit is tried before the search.
  if (s->lastLayout >= 0 && s->layouts[static_cast<size_t>(s->lastLayout)].first == format) {
    return s->layouts[static_cast<size_t>(s->lastLayout)].second.get();
  }
  for (size_t i = 0; i < s->layouts.size(); ++i) {
    if (s->layouts[i].first == format) {
      s->lastLayout = static_cast<int32_t>(i);
      return s->layouts[i].second.get();
    }
  }
  std::vector<GpuInputElement> elements;
  // A custom format is looked up through the hook and may be unknown; any other format value is
  // taken as the stride of a built-in format.
  if ((format & kVertexFormatCustomBit) != 0) {
    const VertexFormat* f = g_RenderHooks.vertexFormatFind != nullptr
                                ? g_RenderHooks.vertexFormatFind(format)
                                : nullptr;
    if (f != nullptr) elements = GR_VertexFormat_LayoutElements(*f, s->attributes);
  } else {
    for (const auto& [usage, index] : s->attributes) {
      const BuiltinElement* e = FindBuiltinElement(format, usage);
      // Inputs the format does not hold are left out, so the element list can be shorter than the
      // attribute list or empty.
      if (e != nullptr) elements.push_back({GR_UsageSemantic(usage), index, e->format, e->offset});
    }
  }
  std::unique_ptr<GpuInputLayout> layout;
  if (!elements.empty() &&
      GR_D3D_Device->CreateInputLayout(elements.data(), static_cast<int32_t>(elements.size()),
                                       s->vertexShader.get(), &layout) < 0) {
    g_pRuntimeConsole->Output(
        "Could not generate input layout (is there a mismatch between your shader and vertex "
        "format?)\n");
  }
  // A null layout is stored too, so a format that failed is not tried again, and its message not
  // repeated, on each draw.
  s->layouts.emplace_back(format, std::move(layout));
  return s->layouts.back().second.get();
}

// Reads the CPU copy, so the bytes include writes that have not been uploaded yet. A bad shader or
// index gives an empty vector.
std::vector<uint8_t> GR_Shader_UniformBytes(int32_t shader, int32_t uniform) {
  GRDeviceShader* s = Find(shader);
  if (s == nullptr || uniform < 0 || uniform >= static_cast<int32_t>(s->uniforms.size())) return {};
  const DeviceUniform& u = s->uniforms[static_cast<size_t>(uniform)];
  const std::vector<uint8_t>& c = s->buffers[static_cast<size_t>(u.buffer)].contents;
  return std::vector<uint8_t>(c.begin() + u.u.offset, c.begin() + u.u.offset + u.u.size);
}

void GR_Shader_Destroy(int32_t shader) {
  // The slot stays in the table as null, so the ids of other shaders remain valid.
  if (Find(shader) != nullptr) g_shaders[static_cast<size_t>(shader)].reset();
}

// Drops the device objects but keeps the sources, tables and uniform contents, so ids and handles
// still hold after GR_Shader_RecreateAll.
void GR_Shader_ReleaseAll() {
  for (auto& s : g_shaders) {
    if (s == nullptr) continue;
    s->layouts.clear();
    // The index must be reset along with the list, or the shortcut in GR_Shader_GetInputLayout
    // would read past its end.
    s->lastLayout = -1;
    for (DeviceBuffer& b : s->buffers) b.buffer.reset();
    s->vertexShader.reset();
    s->pixelShader.reset();
  }
}

void GR_Shader_RecreateAll() {
  for (auto& s : g_shaders) {
    // Layouts are not rebuilt here; they are made again when a draw first asks for them.
    if (s != nullptr) MakeObjects(s.get());
  }
}
