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

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (JpegDeclaresHugeFrame(data, size)) return 0;
  g_SuppressErrors = true;  // a fatal library error only sets the error flag
  std::vector<uint8_t> jpeg(data, data + size);
  int32_t w = 0, h = 0;
  uint32_t* pixels = ReadJPEG(jpeg.data(), static_cast<uint32_t>(jpeg.size()), &w, &h);
  if (pixels == nullptr) return 0;
  ReadEveryPixel(pixels, w, h);
  MemoryManager::Free(pixels);
  return 0;
}
