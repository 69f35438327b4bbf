// Writes compiled-shader blobs in the renderer's stage layout: a header of 13 little-endian words
// (counts, code size, table offsets, code offset), the constant-buffer, uniform, sampler and
// attribute tables, the names they point to, and the stage's GLSL source as its code.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct BlobUniform {
  std::string name;
  uint32_t buffer = 0, offset = 0, size = 0, type = 0, columns = 0, rows = 0, elements = 0;
};

struct ShaderBlob {
  std::vector<std::pair<std::string, uint32_t>> buffers;  // (name, size); slot = index
  std::vector<BlobUniform> uniforms;
  std::vector<std::pair<std::string, uint32_t>> samplers;  // (name, slot)
  std::vector<std::pair<std::string, uint32_t>> attributes;  // (semantic, index)
  std::string source;

  std::vector<uint8_t> Write() const {
    std::vector<uint8_t> out(52, 0);
    auto put = [&out](size_t at, uint32_t v) {
      for (int i = 0; i < 4; ++i) out[at + i] = static_cast<uint8_t>(v >> (8 * i));
    };
    auto append = [&out](uint32_t v) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    };
    // Names go after the tables; remember where each name's offset word is.
    std::vector<std::pair<size_t, std::string>> names;
    put(4, static_cast<uint32_t>(buffers.size()));
    put(8, static_cast<uint32_t>(uniforms.size()));
    put(12, static_cast<uint32_t>(samplers.size()));
    put(20, static_cast<uint32_t>(attributes.size()));
    put(28, buffers.empty() ? 0 : static_cast<uint32_t>(out.size()));
    for (size_t i = 0; i < buffers.size(); ++i) {
      names.emplace_back(out.size(), buffers[i].first);
      append(0);
      append(static_cast<uint32_t>(i));
      append(0);
      append(0);
      append(buffers[i].second);
    }
    put(32, uniforms.empty() ? 0 : static_cast<uint32_t>(out.size()));
    for (const BlobUniform& u : uniforms) {
      names.emplace_back(out.size(), u.name);
      for (uint32_t v : {0u, u.buffer, u.offset, u.size, u.type, u.columns, u.rows, u.elements}) {
        append(v);
      }
    }
    put(36, samplers.empty() ? 0 : static_cast<uint32_t>(out.size()));
    for (const auto& s : samplers) {
      names.emplace_back(out.size(), s.first);
      append(0);
      append(s.second);
      append(0);
    }
    put(44, attributes.empty() ? 0 : static_cast<uint32_t>(out.size()));
    for (const auto& a : attributes) {
      names.emplace_back(out.size(), a.first);
      for (uint32_t v : {0u, a.second, 0u, 0u, 0u}) append(v);
    }
    for (const auto& n : names) {
      put(n.first, static_cast<uint32_t>(out.size()));
      out.insert(out.end(), n.second.begin(), n.second.end());
      out.push_back(0);
    }
    put(24, static_cast<uint32_t>(source.size()));
    put(48, static_cast<uint32_t>(out.size()));
    out.insert(out.end(), source.begin(), source.end());
    return out;
  }
};

// A vertex stage for the 16-byte coloured format that places vertices with the 4x4 matrix
// uniform "gm_Matrix" and hands the vertex colour on.
inline ShaderBlob ColouredVertexStage() {
  ShaderBlob b;
  b.attributes = {{"POSITION", 0}, {"COLOR", 0}};
  b.buffers = {{"Matrices", 64}};
  b.uniforms = {{"gm_Matrix", 0, 0, 64, 5, 4, 4, 0}};
  b.source = R"(#version 330 core
layout(std140) uniform Matrices { mat4 gm_Matrix; };
in vec3 in_POSITION0;
in vec4 in_COLOR0;
out vec4 v_colour;
void main() { gl_Position = gm_Matrix * vec4(in_POSITION0, 1.0); v_colour = in_COLOR0; }
)";
  return b;
}

// A pixel stage that writes the interpolated vertex colour.
inline ShaderBlob ColourPixelStage() {
  ShaderBlob b;
  b.source = R"(#version 330 core
in vec4 v_colour;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = v_colour; }
)";
  return b;
}

}  // namespace test
