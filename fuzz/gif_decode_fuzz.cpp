// libFuzzer entry point: the input is a GIF file. Decoding must end in an image of the logical
// screen's size whose every pixel can be read, or in a refusal; never in a read outside the
// input, the first frame's raster or its colour map.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "read_pixels.h"
#include "sprite/image_decode.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static DummyConsole quiet;
  g_pRuntimeConsole = &quiet;
  std::vector<uint8_t> gif(data, data + size);
  int32_t w = 0, h = 0;
  uint32_t* pixels = ReadGIF(gif.data(), static_cast<uint32_t>(gif.size()), &w, &h);
  if (pixels == nullptr) return 0;
  ReadEveryPixel(pixels, w, h);
  MemoryManager::Free(pixels);
  return 0;
}
