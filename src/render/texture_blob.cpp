// Textures made from a texture blob, the stored form of a texture page: its first four bytes
// name its kind. A "RAW " blob is a 16-byte header (the magic, then little-endian 32-bit width,
// height and 16-bit-pixels flag) followed by the pixels, rows top first without padding: 2 bytes
// a pixel (B5G6R5) when the flag is 1, else 4 (R, G, B, A). Blobs come from game files, so every
// size is checked against the blob before it is used. Nothing is decoded when the texture is
// made; its pixels are read when its device objects are. PNG files and the "fioq"/"2zoq"
// compressed blobs are read by the image decoders, which sit above the renderer and are reached
// through its hooks.
#include "render/textures.h"

#include <cstring>
#include <limits>

#include "platform/chunk_reader.h"
#include "platform/console.h"
#include "render/render_hooks.h"
#include "render/textures_internal.h"

namespace {

constexpr uint32_t kRawHeaderBytes = 16;

bool IsRaw(const uint8_t* blob, uint32_t size) {
  return blob != nullptr && size >= 4 && std::memcmp(blob, "RAW ", 4) == 0;
}

// A PNG file, or a "fioq" or "2zoq" blob: read by the image decoders.
bool IsDecoded(const uint8_t* blob, uint32_t size) {
  return GR_TextureBlob_IsPng(blob, size) || GR_TextureBlob_IsCompressed(blob, size);
}

// The pixel bytes a RAW blob of that header needs after its header.
uint64_t RawPixelBytes(int32_t width, int32_t height, int32_t format) {
  const uint64_t bytesPerPixel = format == 11 ? 2 : 4;
  return static_cast<uint64_t>(width) * static_cast<uint64_t>(height) * bytesPerPixel;
}

// Reads a RAW header into 't' (size and format). False when the header or the pixels it
// announces run past the blob, or a side doesn't fit a signed 32-bit size.
bool ReadRawHeader(const uint8_t* blob, uint32_t size, GRTexture* t) {
  ChunkReader r(blob, size);
  uint32_t width = 0, height = 0, sixteenBit = 0;
  if (!r.U32At(4, &width, "width") || !r.U32At(8, &height, "height") ||
      !r.U32At(12, &sixteenBit, "16-bit flag")) {
    return false;
  }
  constexpr uint32_t kMaxSide = std::numeric_limits<int32_t>::max();
  if (width > kMaxSide || height > kMaxSide) return false;
  t->format = sixteenBit == 1 ? 11 : 6;
  const uint64_t pixelBytes =
      RawPixelBytes(static_cast<int32_t>(width), static_cast<int32_t>(height), t->format);
  if (!r.Has(kRawHeaderBytes, pixelBytes)) return false;
  t->width = static_cast<int32_t>(width);
  t->height = static_cast<int32_t>(height);
  return true;
}

}  // namespace

bool GR_TextureBlob_IsPng(const uint8_t* blob, uint32_t size) {
  static const uint8_t kPngSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  return blob != nullptr && size >= 8 && std::memcmp(blob, kPngSignature, 8) == 0;
}

bool GR_TextureBlob_IsCompressed(const uint8_t* blob, uint32_t size) {
  return blob != nullptr && size >= 4 &&
         (std::memcmp(blob, "fioq", 4) == 0 || std::memcmp(blob, "2zoq", 4) == 0);
}

GRTexture* GR_Texture_CreateFromBlob(const uint8_t* blob, uint32_t size, GRTextureInfo* info,
                                     bool exactSize) {
  const bool raw = IsRaw(blob, size);
  if (!raw && !IsDecoded(blob, size)) return nullptr;
  GRTexture* t = GR_Texture_Create(0, 0, 0, 0, 6);
  t->blob = blob;
  t->blobSize = size;
  bool readable;
  if (raw) {
    readable = ReadRawHeader(blob, size, t);
  } else {
    if (exactSize) t->flags |= kTexExactSize;
    int32_t width = 0, height = 0;
    readable = g_RenderHooks.textureBlobInfo != nullptr &&
               g_RenderHooks.textureBlobInfo(blob, size, &width, &height) && width > 0 &&
               height > 0;
    if (readable) {
      t->width = width;
      t->height = height;
    }
  }
  if (!readable) {
    g_pRuntimeConsole->Output("an error occured");
    t->width = 0;
    t->height = 0;
  }
  if (info != nullptr) {
    info->width = t->width;
    info->height = t->height;
    info->bitsPerPixel = t->format == 11 ? 16 : 32;
    info->format = t->format;
  }
  return t;
}

bool TextureBlob_ReadPixels(GRTexture* t, std::vector<uint32_t>* out) {
  out->clear();
  if (t->width <= 0 || t->height <= 0) return false;
  if (IsDecoded(t->blob, t->blobSize)) {
    // The decoders give the size too: a PNG may come out reduced by the texture global scale,
    // unless the texture is exact-size.
    int32_t width = 0, height = 0;
    if (g_RenderHooks.textureBlobDecode == nullptr ||
        !g_RenderHooks.textureBlobDecode(t->blob, t->blobSize, (t->flags & kTexExactSize) == 0,
                                         out, &width, &height) ||
        width <= 0 || height <= 0 ||
        out->size() != static_cast<size_t>(width) * static_cast<size_t>(height)) {
      out->clear();
      return false;
    }
    t->width = width;
    t->height = height;
    return true;
  }
  if (!IsRaw(t->blob, t->blobSize)) return false;
  const uint64_t bytes = RawPixelBytes(t->width, t->height, t->format);
  if (!ChunkReader(t->blob, t->blobSize).Has(kRawHeaderBytes, bytes)) return false;
  out->resize(static_cast<size_t>((bytes + 3) / 4));
  std::memcpy(out->data(), t->blob + kRawHeaderBytes, static_cast<size_t>(bytes));
  return true;
}
