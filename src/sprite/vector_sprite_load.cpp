// Turns a vector data block into a vector sprite: the records, the ramp textures of gradient
// fills, the textures of bitmap objects that carry their own image, the RLE collision masks, and
// the sprite's size, box, origin and radius. A block that does not read leaves the sprite empty.
#include "sprite/vector_sprite_load.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <vector>

#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "sprite/image_decode.h"
#include "sprite/sprite.h"
#include "sprite/texture_table.h"
#include "sprite/vector_sprite.h"

#include <zlib.h>

namespace {

// Truncates toward zero into the int32 range; NaN gives 0 (stored bounds are untrusted floats).
int32_t TruncInt(double v) {
  if (!(v == v)) return 0;
  constexpr double lo = std::numeric_limits<int32_t>::min();
  constexpr double hi = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(std::clamp(std::trunc(v), lo, hi));
}

int32_t CreateTexture(const std::vector<uint32_t>& pixels, int32_t width, int32_t height) {
  if (pixels.empty()) return -1;
  return Texture_Create(width, height, pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
}

// Inflates the separate alpha block of a JPEG-with-alpha bitmap (a 32-bit length, then that many
// zlib bytes, both inside the block) into at most 'wanted' bytes. The output is bounded by the
// pixel count, so a stream that inflates past it costs nothing more. False for a length past the
// block or a broken stream.
bool InflateAlpha(const uint8_t* bytes, size_t size, size_t wanted, std::vector<uint8_t>* out) {
  if (size < 4) return false;
  uint32_t length = 0;
  std::memcpy(&length, bytes, 4);
  g_pRuntimeConsole->Output("ZDecompressStream %d\n", static_cast<int32_t>(length));
  if (length > size - 4) return false;
  out->assign(wanted, 0);
  z_stream z{};
  if (inflateInit(&z) != Z_OK) return false;
  z.next_in = const_cast<Bytef*>(bytes + 4);
  z.avail_in = length;
  z.next_out = out->data();
  z.avail_out = static_cast<uInt>(wanted);
  int result = Z_OK;
  while (result == Z_OK && z.avail_out > 0) result = inflate(&z, Z_NO_FLUSH);
  inflateEnd(&z);
  // A stream that ended, or one that filled every pixel before its end, is usable.
  if (result != Z_STREAM_END && !(result == Z_OK && z.avail_out == 0)) return false;
  out->resize(wanted - z.avail_out);
  g_pRuntimeConsole->Output("Done ZDecompressStream\n");
  return true;
}

// Puts the inflated alpha bytes, in pixel order, into the top byte of each pixel; pixels past
// the inflated bytes keep the decoder's alpha.
bool ApplySeparateAlpha(const uint8_t* block, const VectorObject& o, std::vector<uint32_t>* pixels) {
  std::vector<uint8_t> alpha;
  if (!InflateAlpha(block + o.alpha_offset, o.alpha_size, pixels->size(), &alpha)) return false;
  for (size_t i = 0; i < alpha.size(); ++i) {
    (*pixels)[i] = ((*pixels)[i] & 0x00FFFFFFu) | (static_cast<uint32_t>(alpha[i]) << 24);
  }
  return true;
}

// Decodes a bitmap object of an encoded type (JPEG, PNG, GIF) into 'pixels'.
bool DecodeEncodedBitmap(const VectorData& data, const uint8_t* block, const VectorObject& o,
                         std::vector<uint32_t>* pixels, int32_t* width, int32_t* height) {
  const uint8_t* bytes = block + o.data_offset;
  const uint32_t n = static_cast<uint32_t>(o.data_size);
  uint32_t* decoded = nullptr;
  bool fromManager = true;
  if (o.bitmap_type == 0 && data.jpeg_tables_size > 0) {
    // The shared tables, then the object's data, as one stream.
    std::vector<uint8_t> stream(block + data.jpeg_tables_offset,
                                block + data.jpeg_tables_offset + data.jpeg_tables_size);
    stream.insert(stream.end(), bytes, bytes + n);
    decoded = ReadJPEG(stream.data(), static_cast<uint32_t>(stream.size()), width, height);
  } else if (o.bitmap_type <= 2) {
    decoded = ReadJPEG(bytes, n, width, height);
  } else if (o.bitmap_type == 3) {
    decoded = Image_Load(bytes, n, width, height, false);
    fromManager = false;
  } else if (o.bitmap_type == 4) {
    decoded = ReadGIF(bytes, n, width, height);
  }
  if (decoded == nullptr || *width <= 0 || *height <= 0) {
    if (!fromManager) Image_FreeDecoder();
    return false;
  }
  pixels->assign(decoded, decoded + static_cast<size_t>(*width) * static_cast<size_t>(*height));
  if (fromManager) {
    MemoryManager::Free(decoded);
  } else {
    Image_FreeDecoder();
  }
  if (o.bitmap_type == 2) return ApplySeparateAlpha(block, o, pixels);
  return true;
}

void MakeBitmapTexture(const VectorData& data, const uint8_t* block, size_t size,
                       VectorObject& o) {
  std::vector<uint32_t> pixels;
  int32_t width = 0, height = 0;
  if (!VectorBitmap_Decode(data, block, size, o, &pixels, &width, &height)) return;
  o.texture = CreateTexture(pixels, width, height);
  o.width = width;
  o.height = height;
}

void MakeRampTextures(VectorData& data) {
  for (auto& o : data.objects) {
    for (auto& g : o.groups) {
      for (auto& f : g.fill_styles) {
        if (f.kind != kVectorFillGradient) continue;
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> ramp = VectorGradient_Ramp(f, &w, &h);
        f.ramp_texture = CreateTexture(ramp, w, h);
      }
    }
  }
}

}  // namespace

bool VectorBitmap_Decode(const VectorData& data, const uint8_t* block, size_t size,
                         const VectorObject& o, std::vector<uint32_t>* pixels, int32_t* width,
                         int32_t* height) {
  if (data.version >= 8 || o.bitmap_type < 0 || o.bitmap_type > 9) return false;
  *width = o.width;
  *height = o.height;
  return o.bitmap_type >= 5 ? VectorBitmap_DecodeRaw(data, block, size, o, pixels)
                            : DecodeEncodedBitmap(data, block, o, pixels, width, height);
}

void Sprite_FreeVectorData(CSprite& sprite) {
  if (sprite.vector_data == nullptr) return;
  for (auto& o : sprite.vector_data->objects) {
    Texture_Free(o.texture);
    for (auto& g : o.groups) {
      for (auto& f : g.fill_styles) Texture_Free(f.ramp_texture);
    }
  }
  sprite.vector_data.reset();
}

bool Sprite_LoadVectorData(CSprite& sprite, const uint8_t* block, size_t size, int32_t xOrigin,
                           int32_t yOrigin, std::string* error) {
  Sprite_FreeVectorData(sprite);
  auto data = std::make_shared<VectorData>();
  if (!VectorData_Read(block, size, data.get(), error)) return false;
  MakeRampTextures(*data);
  for (auto& o : data->objects) {
    if (o.kind == kVectorObjectBitmap) MakeBitmapTexture(*data, block, size, o);
  }
  const VectorTimeline& t = data->timeline;
  const bool hasMasks = !data->masks.empty();
  if (hasMasks) {
    sprite.width = t.mask_width;
    sprite.height = t.mask_height;
  } else {
    sprite.width = TruncInt(t.right);
    sprite.height = TruncInt(t.bottom);
  }
  if (!sprite.vector_from_file) sprite.use_mask = hasMasks;
  if (hasMasks) {
    sprite.ClearMasks();
    if (sprite.use_mask) {
      sprite.masks.resize(data->masks.size());
      for (size_t i = 0; i < data->masks.size(); ++i) sprite.masks[i].pixels = data->masks[i];
      sprite.masks_built = true;
    }
  }
  if (!sprite.vector_from_file || sprite.use_mask) {
    if (!sprite.vector_from_file) {
      sprite.preload = true;
      sprite.bbox_mode = kBBoxModeAutomatic;
    }
    sprite.bbox_left = static_cast<float>(TruncInt(t.left));
    sprite.bbox_right = static_cast<float>(TruncInt(t.right));
    sprite.bbox_top = static_cast<float>(TruncInt(t.top));
    sprite.bbox_bottom = static_cast<float>(TruncInt(t.bottom));
    sprite.xoffset = xOrigin;
    sprite.yoffset = yOrigin;
  }
  sprite.num_subimages = static_cast<int32_t>(t.frames.size());
  sprite.transparent = true;
  const double ox = sprite.xoffset, oy = sprite.yoffset;
  double r = 0;
  for (double cx : {double(sprite.bbox_left), double(sprite.bbox_right)}) {
    for (double cy : {double(sprite.bbox_top), double(sprite.bbox_bottom)}) {
      r = std::max(r, std::sqrt((cx - ox) * (cx - ox) + (cy - oy) * (cy - oy)));
    }
  }
  sprite.radius = TruncInt(r);
  sprite.type = kSpriteTypeVector;
  sprite.vector_data = std::move(data);
  return true;
}

bool Sprite_LoadVectorFile(CSprite& sprite, const char* path, int32_t xOrigin, int32_t yOrigin) {
  if (path == nullptr) return false;
  size_t size = 0;
  const std::unique_ptr<uint8_t, void (*)(void*)> file(
      LoadFileForReading(path, &size),
      MemoryManager::Free);
  if (file == nullptr) return false;
  const char* keptName = sprite.name;
  const int32_t keptIndex = sprite.index;
  sprite.Free();
  sprite.name = keptName;
  sprite.index = keptIndex;
  sprite.vector_from_file = false;
  std::string error;
  if (!Sprite_LoadVectorData(sprite, file.get(), size, xOrigin, yOrigin, &error)) {
    g_pRuntimeConsole->Output("sprite_add: %s: %s\n", path, error.c_str());
    return false;
  }
  return true;
}
