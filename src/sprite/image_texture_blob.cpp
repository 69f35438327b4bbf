// Texture blobs as the renderer reads them: a PNG file through the held PNG decoder, a
// "fioq"/"2zoq" blob through the blob codec, each released as soon as its pixels are copied.
#include <cstring>

#include "sprite/image_decode.h"

namespace {

bool IsPng(const uint8_t* blob, uint32_t size) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return blob != nullptr && size >= 8 && std::memcmp(blob, kSignature, 8) == 0;
}

bool IsCompressed(const uint8_t* blob, uint32_t size) {
  return blob != nullptr && size >= 4 &&
         (std::memcmp(blob, "fioq", 4) == 0 || std::memcmp(blob, "2zoq", 4) == 0);
}

// Copies a decoded block of width x height pixels into 'pixels'.
bool CopyOut(const uint32_t* block, int32_t width, int32_t height, std::vector<uint32_t>* pixels) {
  if (block == nullptr || width <= 0 || height <= 0) return false;
  pixels->assign(block, block + static_cast<size_t>(width) * static_cast<size_t>(height));
  return true;
}

}  // namespace

bool TextureBlob_Info(const uint8_t* blob, uint32_t size, int32_t* width, int32_t* height) {
  if (IsPng(blob, size)) return Image_GetPNGInfo(blob, size, width, height);
  if (IsCompressed(blob, size)) {
    return QOITexture_GetInfo(blob, size, width, height) && *width > 0 && *height > 0;
  }
  return false;
}

bool TextureBlob_Decode(const uint8_t* blob, uint32_t size, bool allowScale,
                        std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
  pixels->clear();
  if (IsPng(blob, size)) {
    const uint32_t* block = Image_Load(blob, size, width, height, allowScale);
    const bool copied = CopyOut(block, *width, *height, pixels);
    Image_FreeDecoder();
    return copied;
  }
  if (IsCompressed(blob, size)) {
    uint32_t* block = Image_DecodeCompressedTexture(blob, size, width, height);
    const bool copied = CopyOut(block, *width, *height, pixels);
    Image_FreeBuffer(block);
    return copied;
  }
  return false;
}
