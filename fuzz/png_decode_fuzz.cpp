// libFuzzer entry point: the input is a PNG file. Decoding must end in an image whose every
// pixel can be read or in a refusal, never in a read outside the input; the header query must
// agree with the decode about the size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/console.h"
#include "read_pixels.h"
#include "sprite/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  g_pRuntimeConsole = &quiet;
  // A copy of exactly 'size' bytes, so a read past the end is caught.
  std::vector<uint8_t> png(data, data + size);
  const uint32_t length = static_cast<uint32_t>(png.size());
  int32_t infoW = 0, infoH = 0;
  const bool header = Image_GetPNGInfo(png.data(), length, &infoW, &infoH);
  g_TextureGlobalScale = (size & 1) != 0 ? 2 : 1;
  int32_t w = 0, h = 0;
  const uint32_t* pixels = Image_Load(png.data(), length, &w, &h, true);
  if (pixels != nullptr) {
    if (!header || w <= 0 || h <= 0 || w > infoW || h > infoH) std::abort();
    ReadEveryPixel(pixels, w, h);
  } else if (w != -1 || h != -1) {
    std::abort();
  }
  Image_FreeDecoder();
  g_TextureGlobalScale = 1;
  return 0;
}
