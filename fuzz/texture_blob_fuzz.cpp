// libFuzzer entry point: the input is a "fioq" or "2zoq" texture blob. Decoding must end in a
// complete image of the header's size or in a refusal, never in a read outside the blob or a
// write outside the output.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "read_pixels.h"
#include "sprite/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::vector<uint8_t> blob(data, data + size);
  const uint32_t length = static_cast<uint32_t>(blob.size());
  int32_t infoW = 0, infoH = 0;
  QOITexture_GetInfo(blob.data(), length, &infoW, &infoH);
  int32_t w = 0, h = 0;
  uint32_t* pixels = Image_DecodeCompressedTexture(blob.data(), length, &w, &h);
  if (pixels == nullptr) return 0;
  if (w != infoW || h != infoH) std::abort();
  ReadEveryPixel(pixels, w, h);
  Image_FreeBuffer(pixels);
  return 0;
}
