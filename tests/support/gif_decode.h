// Reads a GIF file's bytes back with giflib (DGifOpen on memory, DGifSlurp) into plain records:
// the screen, and per frame its size, colour map, raster and extension blocks in file order.
#pragma once

#include <gif_lib.h>

#include <array>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace test {

struct GifBlock {
  int function = 0;
  std::vector<uint8_t> bytes;
};

struct GifReadFrame {
  int32_t left = 0, top = 0, width = 0, height = 0;
  bool interlaced = false;
  std::vector<std::array<uint8_t, 3>> colours;  // local map, red green blue
  std::vector<uint8_t> raster;
  std::vector<GifBlock> blocks;
  int32_t delay = -1;  // from the graphics control block, -1 without one
  int32_t disposal = -1;
  // Starts at -2 because giflib reports -1 (NO_TRANSPARENT_COLOR) for a control block whose
  // transparency flag is clear; -2 therefore means the frame had no such block.
  int32_t transparent = -2;
  // The colour of pixel (x, y) through the local map.
  std::array<uint8_t, 3> Colour(int32_t x, int32_t y) const {
    // Needs a frame with its own map, as 'colours' stays empty without one. In a frame 4 pixels
    // wide, pixel (1, 2) is raster[2 * 4 + 1], index 9.
    return colours[raster[static_cast<size_t>(y) * width + x]];
  }
};

struct GifImage {
  bool ok = false;
  std::string error;
  int32_t width = 0, height = 0, colourResolution = 0, background = -1;
  std::vector<std::array<uint8_t, 3>> globalColours;
  std::vector<GifReadFrame> frames;
};

namespace gif_decode_detail {
struct Reader {
  const std::vector<uint8_t>* bytes;
  size_t at = 0;
};
// giflib's input callback. It copies at most what is left and returns that count, so a truncated
// file shows up as a short read: with 10 bytes, 'at' 8 and a request for 5, it copies 2, returns 2
// and leaves 'at' at 10.
inline int Read(GifFileType* gif, GifByteType* out, int length) {
  auto* r = static_cast<Reader*>(gif->UserData);
  const size_t left = r->bytes->size() - r->at;
  const size_t n = std::min<size_t>(left, static_cast<size_t>(length));
  if (n > 0) std::memcpy(out, r->bytes->data() + r->at, n);
  r->at += n;
  return static_cast<int>(n);
}
inline std::vector<std::array<uint8_t, 3>> Colours(const ColorMapObject* map) {
  std::vector<std::array<uint8_t, 3>> out;
  if (map == nullptr) return out;
  for (int i = 0; i < map->ColorCount; ++i) {
    out.push_back({map->Colors[i].Red, map->Colors[i].Green, map->Colors[i].Blue});
  }
  return out;
}
}  // namespace gif_decode_detail

// Slurps the whole file first, then copies everything out of giflib's structures, because
// DGifCloseFile frees them. 'ok' turns true only at the end; on failure 'error' holds giflib's
// text and the other fields keep their defaults.
inline GifImage DecodeGif(const std::vector<uint8_t>& bytes) {
  GifImage image;
  gif_decode_detail::Reader reader{&bytes};
  int error = 0;
  GifFileType* gif = DGifOpen(&reader, gif_decode_detail::Read, &error);
  if (gif == nullptr) {
    image.error = GifErrorString(error);
    return image;
  }
  if (DGifSlurp(gif) != GIF_OK) {
    // The text has to be fetched before the close, which frees 'gif'.
    image.error = GifErrorString(gif->Error);
    DGifCloseFile(gif, &error);
    return image;
  }
  image.width = gif->SWidth;
  image.height = gif->SHeight;
  image.colourResolution = gif->SColorResolution;
  image.background = gif->SBackGroundColor;
  image.globalColours = gif_decode_detail::Colours(gif->SColorMap);
  for (int i = 0; i < gif->ImageCount; ++i) {
    const SavedImage& s = gif->SavedImages[i];
    GifReadFrame f;
    f.left = s.ImageDesc.Left;
    f.top = s.ImageDesc.Top;
    f.width = s.ImageDesc.Width;
    f.height = s.ImageDesc.Height;
    f.interlaced = s.ImageDesc.Interlace;
    f.colours = gif_decode_detail::Colours(s.ImageDesc.ColorMap);
    // One index per byte. DGifSlurp has already put the rows of an interlaced frame back into
    // display order.
    f.raster.assign(s.RasterBits, s.RasterBits + static_cast<size_t>(f.width) * f.height);
    for (int b = 0; b < s.ExtensionBlockCount; ++b) {
      const ExtensionBlock& e = s.ExtensionBlocks[b];
      f.blocks.push_back({e.Function, std::vector<uint8_t>(e.Bytes, e.Bytes + e.ByteCount)});
    }
    GraphicsControlBlock gcb;
    // Fails for a frame without a graphics control block, which leaves the -1, -1 and -2 defaults.
    // With several blocks giflib decodes the first one; 'blocks' still holds them all.
    if (DGifSavedExtensionToGCB(gif, i, &gcb) == GIF_OK) {
      f.delay = gcb.DelayTime;
      f.disposal = gcb.DisposalMode;
      f.transparent = gcb.TransparentColor;
    }
    image.frames.push_back(std::move(f));
  }
  DGifCloseFile(gif, &error);
  image.ok = true;
  return image;
}

}  // namespace test
