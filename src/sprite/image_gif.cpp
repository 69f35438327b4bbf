// GIF decoding through giflib: the first frame only, on a block the size of the logical screen.
// The frame is placed at its own position on the screen and clipped to it; raster indices beyond
// the colour map, and screen pixels the frame does not cover, stay transparent black. The last
// graphics-control block of the first frame that marks a transparent index wins.
#include "sprite/image_decode.h"

#include "platform/console.h"
#include "platform/memory_manager.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>

namespace {

struct GifSource {
  const uint8_t* data;
  uint32_t length;
  uint32_t cursor;
};

// giflib's read callback: 0 (failure) when the read would pass the end of the data.
int ReadFromMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* src = static_cast<GifSource*>(gif->UserData);
  if (count < 0 || static_cast<uint32_t>(count) > src->length - src->cursor) return 0;
  std::memcpy(out, src->data + src->cursor, static_cast<size_t>(count));
  src->cursor += static_cast<uint32_t>(count);
  return count;
}

// The transparent index of 'image', or -1 for none.
int TransparentIndex(const SavedImage& image) {
  int index = -1;
  for (int i = 0; i < image.ExtensionBlockCount; ++i) {
    const ExtensionBlock& b = image.ExtensionBlocks[i];
    if (b.Function == GRAPHICS_EXT_FUNC_CODE && b.ByteCount == 4 && (b.Bytes[0] & 1) != 0) {
      index = b.Bytes[3];
    }
  }
  return index;
}

// Writes the frame 'image' through 'map' into the screen block 'out' (screenW x screenH).
void PaintFrame(const SavedImage& image, const ColorMapObject& map, int transparent,
                uint32_t* out, int32_t screenW, int32_t screenH) {
  const GifImageDesc& desc = image.ImageDesc;
  if (image.RasterBits == nullptr || desc.Width <= 0 || desc.Height <= 0) return;
  // Only the part of the frame that lies on the screen is visited.
  const int32_t x0 = desc.Left < 0 ? -desc.Left : 0;
  const int32_t y0 = desc.Top < 0 ? -desc.Top : 0;
  const int32_t x1 = std::min<int32_t>(desc.Width, screenW - desc.Left);
  const int32_t y1 = std::min<int32_t>(desc.Height, screenH - desc.Top);
  for (int32_t y = y0; y < y1; ++y) {
    const int32_t sy = desc.Top + y;
    const GifByteType* row = image.RasterBits + static_cast<size_t>(y) * desc.Width;
    for (int32_t x = x0; x < x1; ++x) {
      const int32_t sx = desc.Left + x;
      const int i = row[x];
      if (i >= map.ColorCount) continue;
      const GifColorType& c = map.Colors[i];
      const uint32_t alpha = i == transparent ? 0u : 0xFF000000u;
      out[static_cast<size_t>(sy) * screenW + sx] =
          alpha | c.Red | static_cast<uint32_t>(c.Green) << 8 | static_cast<uint32_t>(c.Blue) << 16;
    }
  }
}

}  // namespace

uint32_t* ReadGIF(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) {
  if (data == nullptr) return nullptr;
  GifSource src{data, length, 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&src, ReadFromMemory, &error);
  if (gif == nullptr) return nullptr;
  const int32_t w = gif->SWidth, h = gif->SHeight;
  if (w <= 0 || h <= 0 || w > kImageMaxSide || h > kImageMaxSide || DGifSlurp(gif) != GIF_OK ||
      gif->ImageCount < 1) {
    DGifCloseFile(gif, &error);
    g_pRuntimeConsole->Output("ReadGIF :: a GIF error occured\n");
    return nullptr;
  }
  auto* out = static_cast<uint32_t*>(
      MemoryManager::Alloc(static_cast<uint64_t>(w) * static_cast<uint64_t>(h) * 4, __FILE__, __LINE__, true));
  if (out != nullptr) {
    const SavedImage& first = gif->SavedImages[0];
    const ColorMapObject* map = first.ImageDesc.ColorMap != nullptr ? first.ImageDesc.ColorMap
                                                                     : gif->SColorMap;
    if (map != nullptr) PaintFrame(first, *map, TransparentIndex(first), out, w, h);
    *width = w;
    *height = h;
  }
  DGifCloseFile(gif, &error);
  return out;
}
