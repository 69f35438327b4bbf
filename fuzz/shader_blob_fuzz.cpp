// libFuzzer entry point: the input is one compiled-shader stage blob. Parsing must end in a
// stage or a refusal, never in a read outside the blob; every uniform kept lies inside its
// constant buffer, and writing its full size into a buffer of the declared size stays inside.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "render/script_shaders.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A copy of exactly 'size' bytes, so a read past the end is caught.
  std::vector<uint8_t> blob(data, data + size);
  GRShaderStage stage;
  std::string error;
  if (!GR_Shader_ParseBlob(blob.data(), blob.size(), &stage, &error)) return 0;
  for (const GRShaderUniform& u : stage.uniforms) {
    if (u.buffer < 0 || u.buffer >= static_cast<int32_t>(stage.buffers.size())) continue;
    const GRShaderBuffer& b = stage.buffers[static_cast<size_t>(u.buffer)];
    if (u.offset < 0 || u.size < 0 || u.offset + static_cast<int64_t>(u.size) > b.size) std::abort();
    std::vector<uint8_t> contents(static_cast<size_t>(b.size));
    std::vector<uint8_t> value(static_cast<size_t>(u.size), 0xAB);
    if (!value.empty()) std::copy(value.begin(), value.end(), contents.begin() + u.offset);
  }
  return 0;
}
