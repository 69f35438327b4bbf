// Turns a vector data block into a vector sprite: the records, the ramp textures of gradient
// fills, the textures of bitmap objects that carry their own image, the RLE collision masks, and
// the sprite's size, box, origin and radius. A block that does not read leaves the sprite empty.
#include "sprite/vector_sprite_load.h"

#include <algorithm>
#include <cmath>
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
  return true;
}

void MakeBitmapTexture(const VectorData& data, const uint8_t* block, size_t size,
                       VectorObject& o) {
  if (data.version >= 8 || o.bitmap_type < 0 || o.bitmap_type > 9) return;
  std::vector<uint32_t> pixels;
  int32_t width = o.width, height = o.height;
  const bool ok = o.bitmap_type >= 5
                      ? VectorBitmap_DecodeRaw(data, block, size, o, &pixels)
                      : DecodeEncodedBitmap(data, block, o, &pixels, &width, &height);
  if (!ok) return;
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
      FileExistsWrite(path) ? LoadFileWrite(path, &size) : LoadFileRead(path, &size),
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
