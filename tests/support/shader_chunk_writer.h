// Writes the SHDR chunk of a test data file: per entry a name, the type word, eight source
// offsets (entries 7 and 8 hold the vertex and pixel blobs, or one stage's error text), and the
// attribute names; an absent entry is a 0 offset. Also the small test shaders the shader tests
// draw with: each reads the 24-byte built-in vertex (texture coordinate, colour, position) or a
// custom format with the same inputs.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "support/data_file_writer.h"
#include "support/shader_blob.h"

namespace test {

struct ShaderEntryDef {
  bool present = true;  // false: a 0 entry offset
  std::string name;
  uint32_t type = 1;
  std::optional<std::string> vertex;  // entry 7's bytes (a blob, or an error text)
  std::optional<std::string> pixel;   // entry 8's bytes
  std::vector<std::string> attributes;
};

// Sets the data file's SHDR chunk.
void SetShaderChunk(DataFileWriter& w, const std::vector<ShaderEntryDef>& entries);

// Blob bytes as the entry's text.
std::string BlobText(const ShaderBlob& blob);

// A vertex stage for textured, coloured vertices: positions through kx_Matrices[4] (world x
// view x projection), texture coordinate and colour handed on.
ShaderBlob TexturedVertexStage();
// Pixel stages: the base texture times the vertex colour times the float4 "u_tint"; the inverse
// of the sampled colour (alpha kept); the sum of a float array "u_weights[4]" in red; a colour
// that a 4x4 matrix uniform "u_mat" makes from (1, 0, 0, 0); the second sampler "s_second" at
// slot 1 added to the base texture.
ShaderBlob TintPixelStage();
ShaderBlob InvertPixelStage();
ShaderBlob ArrayPixelStage();
ShaderBlob MatrixPixelStage();
ShaderBlob SecondSamplerPixelStage();

// An entry of the two stages.
ShaderEntryDef ShaderEntry(const std::string& name, const ShaderBlob& vertex,
                           const ShaderBlob& pixel);

}  // namespace test
