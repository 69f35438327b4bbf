// The SHDR chunk writer and the test shaders.
#include "support/shader_chunk_writer.h"

namespace test {

namespace {

// Stores the low byte first: 320 (0x140) becomes 40 01 00 00. The four bytes must already exist,
// since indexing does not grow the vector.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*out)[at + i] = static_cast<uint8_t>(v >> (8 * i));
}
// Returns an offset rather than a pointer, so a slot reserved with 0 can still be patched after
// later appends reallocate the vector.
size_t Append32(std::vector<uint8_t>* out, uint32_t v) {
  const size_t at = out->size();
  out->resize(at + 4);
  Put32(out, at, v);
  return at;
}

// Appends 'text' (with a NUL when 'terminate') and points the word at 'slot' to it.
void AppendAt(std::vector<uint8_t>* out, std::vector<uint32_t>* relocations, size_t slot,
              const std::string& text, bool terminate) {
  // The size is taken before the insert, because that is where the text will begin.
  Put32(out, slot, static_cast<uint32_t>(out->size()));
  // Records where the offset word sits, not the offset stored in it.
  relocations->push_back(static_cast<uint32_t>(slot));
  out->insert(out->end(), text.begin(), text.end());
  if (terminate) out->push_back(0);
}

// GLSL wants #version ahead of any declaration, so Pixel puts this head first and the bodies use
// its names undeclared. The two inputs must match the outputs of TexturedVertexStage.
constexpr const char* kPixelHead = R"(#version 330 core
in vec4 v_colour;
in vec2 v_texcoord;
layout(location = 0) out vec4 o_colour;
)";

ShaderBlob Pixel(const std::string& body) {
  ShaderBlob b;
  b.source = std::string(kPixelHead) + body;
  return b;
}

}  // namespace

void SetShaderChunk(DataFileWriter& w, const std::vector<ShaderEntryDef>& entries) {
  std::vector<uint8_t> out;
  std::vector<uint32_t> relocations;
  Append32(&out, static_cast<uint32_t>(entries.size()));
  std::vector<size_t> entrySlots;
  // Absent entries get a slot too, which keeps later indexes in place. With two entries the count
  // is at 0, the slots at 4 and 8, and the first record at 12.
  for (size_t i = 0; i < entries.size(); ++i) entrySlots.push_back(Append32(&out, 0));
  for (size_t i = 0; i < entries.size(); ++i) {
    const ShaderEntryDef& e = entries[i];
    if (!e.present) continue;
    Put32(&out, entrySlots[i], static_cast<uint32_t>(out.size()));
    relocations.push_back(static_cast<uint32_t>(entrySlots[i]));
    const size_t nameSlot = Append32(&out, 0);
    Append32(&out, e.type);
    size_t sources[8];
    // All fixed words are reserved before any text is appended, or text would split the record.
    // Name, type, eight sources and the attribute count take 44 bytes; three attribute slots bring
    // the first text to 56. The first six sources stay 0 and get no relocation.
    for (size_t& s : sources) s = Append32(&out, 0);
    Append32(&out, static_cast<uint32_t>(e.attributes.size()));
    std::vector<size_t> attributeSlots;
    for (size_t a = 0; a < e.attributes.size(); ++a) attributeSlots.push_back(Append32(&out, 0));
    AppendAt(&out, &relocations, nameSlot, e.name, true);
    // A missing stage keeps offset 0, while a present but empty string still gets an offset and a
    // lone NUL.
    if (e.vertex) AppendAt(&out, &relocations, sources[6], *e.vertex, true);
    if (e.pixel) AppendAt(&out, &relocations, sources[7], *e.pixel, true);
    for (size_t a = 0; a < e.attributes.size(); ++a) {
      AppendAt(&out, &relocations, attributeSlots[a], e.attributes[a], true);
    }
  }
  w.SetRawChunkRelocated("SHDR", std::move(out), std::move(relocations));
}

std::string BlobText(const ShaderBlob& blob) {
  const std::vector<uint8_t> bytes = blob.Write();
  // Copying by range keeps zero bytes inside the blob, where a C string would stop at the first.
  return std::string(bytes.begin(), bytes.end());
}

ShaderBlob TexturedVertexStage() {
  ShaderBlob b;
  b.attributes = {{"POSITION", 0}, {"COLOR", 0}, {"TEXCOORD", 0}};
  // Five mat4 of 64 bytes each; the uniform's size below must agree.
  b.buffers = {{"Matrices", 320}};
  b.uniforms = {{"kx_Matrices", 0, 0, 320, 5, 4, 4, 5}};
  b.source = R"(#version 330 core
layout(std140) uniform Matrices { mat4 kx_Matrices[5]; };
in vec3 in_POSITION0;
in vec4 in_COLOR0;
in vec2 in_TEXCOORD0;
out vec4 v_colour;
out vec2 v_texcoord;
void main() {
  gl_Position = kx_Matrices[4] * vec4(in_POSITION0, 1.0);
  v_colour = in_COLOR0;
  v_texcoord = in_TEXCOORD0;
}
)";
  return b;
}

ShaderBlob TintPixelStage() {
  ShaderBlob b = Pixel(R"(layout(std140) uniform Tint { vec4 u_tint; };
void main() { o_colour = v_colour * u_tint; }
)");
  b.buffers = {{"Tint", 16}};
  b.uniforms = {{"u_tint", 0, 0, 16, 3, 4, 1, 0}};
  return b;
}

ShaderBlob InvertPixelStage() {
  ShaderBlob b = Pixel(R"(uniform sampler2D kx_BaseTexture;
void main() {
  vec4 c = texture(kx_BaseTexture, v_texcoord);
  o_colour = vec4(1.0 - c.rgb, c.a);
}
)");
  b.samplers = {{"kx_BaseTexture", 0}};
  return b;
}

ShaderBlob ArrayPixelStage() {
  ShaderBlob b = Pixel(R"(layout(std140) uniform Weights { float u_weights[4]; };
void main() {
  o_colour = vec4(u_weights[0] + u_weights[1] + u_weights[2] + u_weights[3], 0.0, 0.0, 1.0);
}
)");
  // std140 pads each float array element to 16 bytes, so four floats take 64 bytes, not 16.
  b.buffers = {{"Weights", 64}};
  b.uniforms = {{"u_weights", 0, 0, 64, 3, 1, 1, 4}};
  return b;
}

ShaderBlob MatrixPixelStage() {
  // Multiplying by (1, 0, 0, 0) outputs the matrix's first column, so a transposed upload shows up
  // as a different colour.
  ShaderBlob b = Pixel(R"(layout(std140) uniform Mat { mat4 u_mat; };
void main() { o_colour = u_mat * vec4(1.0, 0.0, 0.0, 0.0); }
)");
  b.buffers = {{"Mat", 64}};
  b.uniforms = {{"u_mat", 0, 0, 64, 5, 4, 4, 0}};
  return b;
}

ShaderBlob SecondSamplerPixelStage() {
  ShaderBlob b = Pixel(R"(uniform sampler2D kx_BaseTexture;
uniform sampler2D s_second;
void main() {
  o_colour = texture(kx_BaseTexture, v_texcoord) + texture(s_second, v_texcoord);
}
)");
  b.samplers = {{"kx_BaseTexture", 0}, {"s_second", 1}};
  return b;
}

ShaderEntryDef ShaderEntry(const std::string& name, const ShaderBlob& vertex,
                           const ShaderBlob& pixel) {
  ShaderEntryDef e;
  e.name = name;
  e.type = 0;  // matrices uploaded as stored: the GLSL multiplies matrix by column vector
  e.vertex = BlobText(vertex);
  e.pixel = BlobText(pixel);
  // Fixed whatever vertex stage is passed, so that stage must declare these inputs; the order
  // follows the attributes of TexturedVertexStage.
  e.attributes = {"in_POSITION0", "in_COLOR0", "in_TEXCOORD0"};
  return e;
}

}  // namespace test
