// PNG decoding through libpng into the one held decoder state, with the power-of-two downscale
// of the texture global scale. Every colour type and bit depth comes out as 8-bit RGBA:
// sub-8-bit grey is widened, 16-bit channels are scaled to 8 bits, palettes are expanded, and a
// tRNS chunk becomes the alpha channel for every colour type (grey and RGB images give alpha 0
// on the pixels of the tRNS colour and 255 elsewhere; without tRNS, alpha is 255). A new decode
// always releases the state left by the previous one, so no decode returns an earlier image.
#include "sprite/image_decode.h"

#include "platform/console.h"
#include "platform/memory_manager.h"

#include <png.h>

#include <csetjmp>
#include <cstring>

int32_t g_TextureGlobalScale = 1;

namespace {

constexpr uint32_t kSignatureBytes = 8;

// The held decode: the libpng structures, the source with its read cursor, and the pixels.
struct PngDecoderState {
  const uint8_t* data = nullptr;
  uint32_t length = 0;
  uint32_t cursor = 0;
  int32_t width = 0;
  int32_t height = 0;
  png_structp png = nullptr;
  png_infop info = nullptr;
  png_infop endInfo = nullptr;
  uint8_t* pixels = nullptr;
  png_bytep* rows = nullptr;
};

PngDecoderState s_state;
bool s_held = false;

void ReleaseState(PngDecoderState& st) {
  if (st.png != nullptr) {
    png_destroy_read_struct(&st.png, st.info != nullptr ? &st.info : nullptr,
                            st.endInfo != nullptr ? &st.endInfo : nullptr);
  }
  MemoryManager::Free(st.pixels);
  MemoryManager::Free(st.rows);
  st = PngDecoderState{};
}

// libpng's read callback: copies from the cursor; a read past the end is a libpng error.
void ReadFromMemory(png_structp png, png_bytep out, png_size_t count) {
  auto* st = static_cast<PngDecoderState*>(png_get_io_ptr(png));
  if (count > st->length - st->cursor) png_error(png, "read past the end of the data");
  std::memcpy(out, st->data + st->cursor, count);
  st->cursor += static_cast<uint32_t>(count);
}

// Asks libpng for 8-bit RGBA whatever the colour type and depth.
void RegisterTransforms(png_structp png, png_infop info) {
  const int colourType = png_get_color_type(png, info);
  const int depth = png_get_bit_depth(png, info);
  const bool hasTrns = png_get_valid(png, info, PNG_INFO_tRNS) != 0;
  if (depth == 16) png_set_scale_16(png);
  if (colourType == PNG_COLOR_TYPE_PALETTE) png_set_palette_to_rgb(png);
  if (colourType == PNG_COLOR_TYPE_GRAY && depth < 8) png_set_expand_gray_1_2_4_to_8(png);
  if (hasTrns) png_set_tRNS_to_alpha(png);
  if (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_GRAY_ALPHA) {
    png_set_gray_to_rgb(png);
  }
  if (!hasTrns && (colourType == PNG_COLOR_TYPE_GRAY || colourType == PNG_COLOR_TYPE_RGB ||
                   colourType == PNG_COLOR_TYPE_PALETTE)) {
    png_set_filler(png, 0xFF, PNG_FILLER_AFTER);
  }
  png_set_interlace_handling(png);
}

// Reads the header and registers the transforms; with 'pixels' set, reads the whole image too.
// Every libpng error lands on the long jump here. The state lives in 'st' (static storage), so
// nothing the long jump skips needs a destructor or holds a stale register copy.
bool ReadPNG(PngDecoderState& st, bool pixels) {
  if (st.length < kSignatureBytes || png_sig_cmp(st.data, 0, kSignatureBytes) != 0) {
    g_pRuntimeConsole->Output("Not a PNG\n");
    return false;
  }
  st.png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  if (st.png == nullptr) return false;
  st.info = png_create_info_struct(st.png);
  st.endInfo = png_create_info_struct(st.png);
  if (st.info == nullptr || st.endInfo == nullptr) return false;
  if (setjmp(png_jmpbuf(st.png)) != 0) return false;
  png_set_user_limits(st.png, kImageMaxSide, kImageMaxSide);
  png_set_read_fn(st.png, &st, ReadFromMemory);
  st.cursor = kSignatureBytes;
  png_set_sig_bytes(st.png, kSignatureBytes);
  png_read_info(st.png, st.info);
  RegisterTransforms(st.png, st.info);
  st.width = static_cast<int32_t>(png_get_image_width(st.png, st.info));
  st.height = static_cast<int32_t>(png_get_image_height(st.png, st.info));
  png_read_update_info(st.png, st.info);
  if (!pixels) return true;

  const size_t rowBytes = png_get_rowbytes(st.png, st.info);
  if (rowBytes != static_cast<size_t>(st.width) * 4) return false;
  st.pixels = static_cast<uint8_t*>(
      MemoryManager::Alloc(rowBytes * static_cast<uint64_t>(st.height), __FILE__, __LINE__, false));
  st.rows = static_cast<png_bytep*>(MemoryManager::Alloc(
      sizeof(png_bytep) * static_cast<uint64_t>(st.height), __FILE__, __LINE__, false));
  if (st.pixels == nullptr || st.rows == nullptr) return false;
  for (int32_t y = 0; y < st.height; ++y) st.rows[y] = st.pixels + rowBytes * static_cast<size_t>(y);
  png_read_image(st.png, st.rows);
  return true;
}

// Runs ReadPNG over 'data'; on failure prints the error line and leaves 'st' empty.
bool DecodeInto(PngDecoderState& st, const uint8_t* data, uint32_t length, bool pixels) {
  st = PngDecoderState{};
  st.data = data;
  st.length = data != nullptr ? length : 0;
  if (ReadPNG(st, pixels)) return true;
  ReleaseState(st);
  g_pRuntimeConsole->Output("ReadPNG :: a PNG error occured\n");
  return false;
}

}  // namespace

uint32_t* Image_Load(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height,
                     bool allowScale) {
  Image_FreeDecoder();
  uint32_t factor = allowScale && g_TextureGlobalScale > 1 ? static_cast<uint32_t>(g_TextureGlobalScale) : 1u;
  if (!DecodeInto(s_state, data, length, true)) {
    *width = -1;
    *height = -1;
    return nullptr;
  }
  s_held = true;
  auto* pixels = reinterpret_cast<uint32_t*>(s_state.pixels);
  while (factor >= 2 && s_state.width >= 2 && s_state.height >= 2) {
    const int32_t w = s_state.width / 2, h = s_state.height / 2;
    HalfTextureRGBA(w, h, pixels, s_state.width, s_state.height, pixels);
    s_state.width = w;
    s_state.height = h;
    factor >>= 1;
  }
  *width = s_state.width;
  *height = s_state.height;
  return pixels;
}

bool Image_GetPNGInfo(const uint8_t* data, uint32_t length, int32_t* width, int32_t* height) {
  Image_FreeDecoder();
  if (!DecodeInto(s_state, data, length, false)) {
    *width = -1;
    *height = -1;
    return false;
  }
  *width = s_state.width;
  *height = s_state.height;
  ReleaseState(s_state);
  return true;
}

void Image_FreeDecoder() {
  if (!s_held) return;
  ReleaseState(s_state);
  s_held = false;
}

void HalfTextureRGBA(int32_t dstWidth, int32_t dstHeight, uint32_t* dst, int32_t srcWidth,
                     int32_t srcHeight, const uint32_t* src) {
  if (dstWidth <= 0 || dstHeight <= 0) return;
  const uint32_t stepX = (static_cast<uint32_t>(srcWidth) << 16) / static_cast<uint32_t>(dstWidth);
  const uint32_t stepY = (static_cast<uint32_t>(srcHeight) << 16) / static_cast<uint32_t>(dstHeight);
  uint32_t y = 0;
  for (int32_t i = 0; i < dstHeight; ++i, y += stepY) {
    const int32_t sy = static_cast<int32_t>(y >> 16);
    const uint32_t* row0 = src + static_cast<size_t>(sy) * srcWidth;
    const uint32_t* row1 = sy + 1 < srcHeight ? row0 + srcWidth : row0;
    uint32_t x = 0;
    for (int32_t j = 0; j < dstWidth; ++j, x += stepX) {
      const int32_t sx = static_cast<int32_t>(x >> 16);
      const int32_t sx1 = sx + 1 < srcWidth ? sx + 1 : sx;
      const uint32_t a = row0[sx], b = row0[sx1], c = row1[sx], d = row1[sx1];
      uint32_t out = 0;
      for (int shift = 0; shift < 32; shift += 8) {
        const uint32_t sum = ((a >> shift) & 0xFF) + ((b >> shift) & 0xFF) + ((c >> shift) & 0xFF) +
                             ((d >> shift) & 0xFF);
        out |= (sum / 4) << shift;
      }
      dst[static_cast<size_t>(i) * dstWidth + j] = out;
    }
  }
}
