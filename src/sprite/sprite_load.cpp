// Sprites made while the game runs: from image files read through the sandbox, from encoded
// image data (the decoder chosen by the data's first bytes, never by a file name), from decoded
// pixels cut into a strip of frames, and from one bitmap. Every load ends with frame textures,
// the sprite's own page entries, the bounding box and the masks rebuilt.
#include "sprite/sprite.h"

#include <algorithm>
#include <cstring>
#include <span>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "sprite/bitmap.h"
#include "sprite/image_decode.h"

namespace {

enum class ImageKind { kNone, kJpeg, kGif, kPng };

ImageKind SignatureOf(const uint8_t* data, uint32_t length) {
  if (length >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) return ImageKind::kJpeg;
  if (length >= 4 && std::memcmp(data, "GIF8", 4) == 0) return ImageKind::kGif;
  if (length >= 4 && data[0] == 0x89 && std::memcmp(data + 1, "PNG", 3) == 0) return ImageKind::kPng;
  return ImageKind::kNone;
}

// A frame bitmap converted from 'bitmap': the 32-bit conversion keeps every pixel as it is; the
// general one may remove the background and smooth the edges.
std::unique_ptr<CBitmap32> ConvertBitmap(TBitmap* bitmap, bool path32, bool transparent, bool smooth) {
  if (path32) return std::make_unique<CBitmap32>(bitmap, false, false, true);
  return std::make_unique<CBitmap32>(bitmap, transparent, smooth);
}

// Releases a decoder's pixel block by the rule of the decoder that made it.
struct DecodedPixels {
  uint32_t* pixels = nullptr;
  ImageKind kind = ImageKind::kNone;
  ~DecodedPixels() {
    if (kind == ImageKind::kPng) Image_FreeDecoder();
    else if (pixels != nullptr) MemoryManager::Free(pixels);
  }
};

}  // namespace

void CSprite::LoadStrip(const IBitmapLoader& loader, bool transparentArg, bool smoothArg,
                        int32_t imageCount, bool path32) {
  std::unique_ptr<TBitmap> image = loader.GetBitmap(0);
  Free();
  transparent = transparentArg;
  smooth = smoothArg;
  if (image == nullptr) {
    g_pRuntimeConsole->Output("CSprite::LoadStrip :: Unable to load sprite data\n");
    return;
  }
  // A count below 1 counts as 1. A count above the image width would make frames 0 pixels wide
  // (and as many frame records as the script asked for): it is held to one frame per column.
  const int32_t count = std::clamp(imageCount, 1, std::max(image->GetWidth(), 1));
  num_subimages = count;
  width = image->GetWidth() / count;
  height = image->GetHeight();
  const std::unique_ptr<CBitmap32> whole = ConvertBitmap(image.get(), path32, transparent, smooth);
  image.reset();
  bitmaps.resize(static_cast<size_t>(count));
  for (int32_t n = 0; n < count; ++n) {
    bitmaps[static_cast<size_t>(n)] = std::make_unique<CBitmap32>(*whole, n * width, 0, width, height);
  }
}

bool CSprite::LoadFromPixels(const uint32_t* pixels, int32_t w, int32_t h, int32_t imageCount,
                             bool precise, bool transparentArg, bool smoothArg, int32_t xOrigin,
                             int32_t yOrigin, bool path32) {
  std::unique_ptr<BitmapLoader> loader;
  if (pixels != nullptr && w >= 0 && h >= 0) {
    const size_t bytes = static_cast<size_t>(w) * static_cast<size_t>(h) * 4;
    loader = BitmapLoader_Create(std::span(reinterpret_cast<const uint8_t*>(pixels), bytes), w, h);
  }
  const BitmapLoader none;  // holds no image: the strip reports it
  LoadStrip(loader != nullptr ? *loader : none, transparentArg, smoothArg, imageCount, path32);
  bbox_mode = kBBoxModeAutomatic;
  preload = true;
  use_mask = precise;
  xoffset = xOrigin;
  yoffset = yOrigin;
  CreateTextures();
  BuildOwnedFrames();
  ComputeBoundingBox();
  BuildMasksFromBitmaps();
  return true;
}

namespace {

// Decodes 'data' as an image of 'kind' and loads its pixels as a strip; false when the decoder
// refuses the data (or there is no decoder for it).
bool LoadDecoded(CSprite& sprite, ImageKind kind, const uint8_t* data, uint32_t length,
                 int32_t imageCount, bool precise, bool transparentArg, bool smoothArg,
                 int32_t xOrigin, int32_t yOrigin, bool path32) {
  DecodedPixels decoded;
  decoded.kind = kind;
  int32_t w = -1, h = -1;
  switch (kind) {
    case ImageKind::kJpeg: decoded.pixels = ReadJPEG(data, length, &w, &h); break;
    case ImageKind::kGif: decoded.pixels = ReadGIF(data, length, &w, &h); break;
    case ImageKind::kPng: decoded.pixels = Image_Load(data, length, &w, &h, true); break;
    case ImageKind::kNone: return false;
  }
  if (decoded.pixels == nullptr) return false;
  return sprite.LoadFromPixels(decoded.pixels, w, h, imageCount, precise, transparentArg,
                               smoothArg, xOrigin, yOrigin, path32);
}

}  // namespace

bool CSprite::LoadFromImageData(const uint8_t* data, uint32_t length, int32_t imageCount,
                                bool precise, bool transparentArg, bool smoothArg,
                                int32_t xOrigin, int32_t yOrigin, bool path32) {
  const ImageKind kind = data != nullptr ? SignatureOf(data, length) : ImageKind::kNone;
  return LoadDecoded(*this, kind, data, length, imageCount, precise, transparentArg, smoothArg,
                     xOrigin, yOrigin, path32);
}

bool CSprite::LoadFromJPEGData(const uint8_t* data, uint32_t length, int32_t imageCount,
                               bool precise, bool transparentArg, bool smoothArg, int32_t xOrigin,
                               int32_t yOrigin, bool path32) {
  return LoadDecoded(*this, ImageKind::kJpeg, data, length, imageCount, precise, transparentArg,
                     smoothArg, xOrigin, yOrigin, path32);
}

bool CSprite::LoadFromGIFData(const uint8_t* data, uint32_t length, int32_t imageCount,
                              bool precise, bool transparentArg, bool smoothArg, int32_t xOrigin,
                              int32_t yOrigin, bool path32) {
  return LoadDecoded(*this, ImageKind::kGif, data, length, imageCount, precise, transparentArg,
                     smoothArg, xOrigin, yOrigin, path32);
}

bool CSprite::LoadFromPNGData(const uint8_t* data, uint32_t length, int32_t imageCount,
                              bool precise, bool transparentArg, bool smoothArg, int32_t xOrigin,
                              int32_t yOrigin, bool path32) {
  return LoadDecoded(*this, ImageKind::kPng, data, length, imageCount, precise, transparentArg,
                     smoothArg, xOrigin, yOrigin, path32);
}

bool CSprite::LoadFromFile(const char* path, int32_t imageCount, bool precise,
                           bool transparentArg, bool smoothArg, bool /*preload*/,
                           int32_t xOrigin, int32_t yOrigin, bool path32) {
  if (path == nullptr) return false;
  // A ".json" path names skeleton data. No skeleton runtime is built into the runner, so such a
  // file is tried as an image, as after a failed skeleton load.
  size_t size = 0;
  // A decoder may raise a run-time error; the block is freed on that way out too.
  const std::unique_ptr<uint8_t, void (*)(void*)> file(
      LoadFileForReading(path, &size),
      MemoryManager::Free);
  if (file == nullptr || size > UINT32_MAX) return false;
  return LoadFromImageData(file.get(), static_cast<uint32_t>(size), imageCount, precise,
                           transparentArg, smoothArg, xOrigin, yOrigin, path32);
}

void CSprite::LoadFromBitmap(TBitmap* bitmap, bool precise, bool transparentArg, bool smoothArg,
                             bool preloadArg, int32_t xOrigin, int32_t yOrigin, bool path32) {
  const char* keptName = name;
  const int32_t keptIndex = index;
  Free();
  name = keptName;
  index = keptIndex;
  num_subimages = 1;
  width = bitmap != nullptr ? bitmap->GetWidth() : 0;
  height = bitmap != nullptr ? bitmap->GetHeight() : 0;
  bbox_mode = kBBoxModeAutomatic;
  transparent = transparentArg;
  smooth = smoothArg;
  preload = preloadArg;
  use_mask = precise;
  xoffset = xOrigin;
  yoffset = yOrigin;
  bitmaps.clear();
  if (bitmap != nullptr) {
    bitmaps.push_back(path32 ? std::make_unique<CBitmap32>(bitmap, transparent, smooth, true)
                             : std::make_unique<CBitmap32>(bitmap, transparent, smooth));
  } else {
    bitmaps.push_back(std::make_unique<CBitmap32>());
  }
  CreateTextures();
  BuildOwnedFrames();
  ComputeBoundingBox();
  BuildMasksFromBitmaps();
}
