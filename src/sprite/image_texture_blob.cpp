// Texture blobs as the renderer reads them: a PNG file through the held PNG decoder, a
// "fioq"/"2zoq" blob through the blob codec, each released as soon as its pixels are copied.
#include "sprite/image_decode.h"

#include "render/textures.h"

namespace {

// Copies a decoded block of width x height pixels into 'pixels'.
bool CopyOut(const uint32_t* block, int32_t width, int32_t height, std::vector<uint32_t>* pixels) {
  if (block == nullptr || width <= 0 || height <= 0) return false;
  pixels->assign(block, block + static_cast<size_t>(width) * static_cast<size_t>(height));
  return true;
}

}  // namespace

bool TextureBlob_Info(const uint8_t* blob, uint32_t size, int32_t* width, int32_t* height) {
  if (GR_TextureBlob_IsPng(blob, size)) return Image_GetPNGInfo(blob, size, width, height);
  if (GR_TextureBlob_IsCompressed(blob, size)) {
    return QOITexture_GetInfo(blob, size, width, height) && *width > 0 && *height > 0;
  }
  return false;
}

bool TextureBlob_Decode(const uint8_t* blob, uint32_t size, bool allowScale,
                        std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
  pixels->clear();
  if (GR_TextureBlob_IsPng(blob, size)) {
    const uint32_t* block = Image_Load(blob, size, width, height, allowScale);
    const bool copied = CopyOut(block, *width, *height, pixels);
    Image_FreeDecoder();
    return copied;
  }
  if (GR_TextureBlob_IsCompressed(blob, size)) {
    uint32_t* block = Image_DecodeCompressedTexture(blob, size, width, height);
    const bool copied = CopyOut(block, *width, *height, pixels);
    Image_FreeBuffer(block);
    return copied;
  }
  return false;
}
