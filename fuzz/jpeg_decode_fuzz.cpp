// libFuzzer entry point: the input is a JPEG file. Decoding must end in an image whose every
// pixel can be read, in a refusal or in a reported run-time error, never in a read outside the
// input, a hang or the end of the process.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/memory_manager.h"
#include "read_pixels.h"
#include "sprite/image_decode.h"
#include "vm/errors.h"

namespace {

// The largest frame the target decodes. A frame header may declare up to 16384 x 16384 pixels
// from a few bytes, and the decoder then works through every block of it (seconds under the
// sanitizers) without finding anything new; such inputs are skipped.
constexpr uint64_t kMaxFuzzPixels = 4u << 20;

bool DeclaresHugeFrame(const uint8_t* data, size_t size) {
  for (size_t i = 0; i + 8 < size; ++i) {
    const uint8_t m = data[i + 1];
    if (data[i] != 0xFF || m < 0xC0 || m > 0xCF || m == 0xC4 || m == 0xC8 || m == 0xCC) continue;
    const uint64_t h = static_cast<uint64_t>(data[i + 5]) << 8 | data[i + 6];
    const uint64_t w = static_cast<uint64_t>(data[i + 7]) << 8 | data[i + 8];
    if (w * h > kMaxFuzzPixels) return true;
  }
  return false;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (DeclaresHugeFrame(data, size)) return 0;
  g_SuppressErrors = true;  // a fatal library error only sets the error flag
  std::vector<uint8_t> jpeg(data, data + size);
  int32_t w = 0, h = 0;
  uint32_t* pixels = ReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &w, &h);
  if (pixels == nullptr) return 0;
  ReadEveryPixel(pixels, w, h);
  MemoryManager::Free(pixels);
  return 0;
}
