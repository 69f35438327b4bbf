// 32-bit bitmaps: construction from sizes, colours, `TBitmap`s and other bitmaps, the conversion
// back, resizing and alpha operations. Gradients and the load-time edge treatment (background
// removal, colour fill, smoothing) have files of their own.
#include "sprite/bitmap32.h"

#include "sprite/bitmap.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr int64_t kMaxPixelWords = INT32_MAX / 4;  // the byte size is a signed 32-bit figure

// Words of a width x height bitmap, or -1 when a size is negative or too large.
int64_t WordsFor(int32_t width, int32_t height) {
  // Both sizes are checked before the product, so two negative sizes cannot pass as a positive
  // area. A zero size is accepted and gives 0 words.
  if (width < 0 || height < 0) return -1;
  const int64_t words = int64_t{width} * height;
  // The product is 64-bit and cannot wrap before this test: 23170 x 23170 is 536848900 words and
  // passes, 23171 x 23171 is 536895241 and gives -1.
  return words > kMaxPixelWords ? -1 : words;
}

// 0xFF000000 with a system colour's red, green and blue (red lowest) as 0xRRGGBB.
uint32_t OpaqueWordOf(uint32_t colour) {
  // Red and blue swap places, green stays, and the top byte of the input is dropped: 0x00332211
  // becomes 0xFF112233.
  return 0xFF000000u | (colour & 0xFFu) << 16 | (colour & 0xFF00u) | (colour >> 16 & 0xFFu);
}

}  // namespace

bool CBitmap32::Allocate(int32_t width, int32_t height) {
  const int64_t words = WordsFor(width, height);
  m_pixels.clear();
  // A refused size also drops the old pixels and zeroes the size, so no caller sees a size without
  // the words for it.
  if (words < 0) {
    m_valid = false;
    m_width = m_height = 0;
    return false;
  }
  m_pixels.assign(static_cast<size_t>(words), 0);
  m_valid = true;
  m_width = width;
  m_height = height;
  return true;
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour) {
  if (Allocate(std::max(width, 1), std::max(height, 1))) {
    std::fill(m_pixels.begin(), m_pixels.end(), OpaqueWordOf(colour));
  }
}

CBitmap32::CBitmap32(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2,
                     int32_t kind) {
  // FillGradient divides by the sizes and does not check validity, so it needs sizes of at least 1
  // and a successful allocation.
  if (Allocate(std::max(width, 1), std::max(height, 1))) FillGradient(colour1, colour2, kind);
}

CBitmap32::CBitmap32(TBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha) {
  if (!bitmap) return;
  ConvertFrom(*bitmap, keepAlpha);
  if (!m_valid || !removeBackground) return;
  // Smoothing comes second because it works outwards from pixels with alpha 0, and an image
  // converted without 'keepAlpha' has none until the background is cleared.
  RemoveBackground();
  if (smooth) SmoothEdges();
}

CBitmap32::CBitmap32(const CBitmap32& other)
    : m_valid(other.m_valid), m_width(other.m_width), m_height(other.m_height),
      m_pixels(other.m_pixels) {}

CBitmap32::CBitmap32(const CBitmap32& other, int32_t x, int32_t y, int32_t width,
                     int32_t height) {
  // The sums are 64-bit so that a large x plus width cannot wrap and pass. A rectangle may end
  // exactly on the edge: x 6 with width 4 fits a 10-pixel row.
  if (!other.m_valid || x < 0 || y < 0 || width < 0 || height < 0 ||
      int64_t{x} + width > other.m_width || int64_t{y} + height > other.m_height) {
    return;
  }
  // This cannot be refused, since the rectangle is no larger than a valid bitmap. A zero width or
  // height gives a valid bitmap without pixels.
  Allocate(width, height);
  for (int32_t row = 0; row < height; ++row) {
    const uint32_t* from = other.m_pixels.data() + (int64_t{y} + row) * other.m_width + x;
    std::copy_n(from, width, m_pixels.begin() + int64_t{row} * width);
  }
}

CBitmap32::~CBitmap32() = default;

// Formats 6 and 7 only: a copy of a `TBitmap` keeps its source's format, so converting a copy of
// any other format has nothing to convert either.
void CBitmap32::ConvertFrom(TBitmap& bitmap, bool keepAlpha) {
  const int32_t format = bitmap.GetFormat();
  if (format != kBitmapFormat32 && (keepAlpha || format != kBitmapFormat24)) return;
  // The 24-bit source can fit its own block and still be too large here: 25000 x 25000 takes
  // 1875000000 bytes at 3 per pixel but 2500000000 at 4.
  if (WordsFor(bitmap.GetWidth(), bitmap.GetHeight()) < 0) return;
  int32_t pitch = 0;
  // Lock makes a zero-filled block when the bitmap has none, so such a bitmap converts to opaque
  // black, or to all-zero words with 'keepAlpha'.
  const uint8_t* base = bitmap.Lock(0, nullptr, &pitch);
  if (!base) return;
  Allocate(bitmap.GetWidth(), bitmap.GetHeight());
  const int32_t bytesPerPixel = format == kBitmapFormat24 ? 3 : 4;
  for (int32_t y = 0; y < m_height; ++y) {
    const uint8_t* src = base + int64_t{y} * pitch;
    uint32_t* dst = m_pixels.data() + int64_t{y} * m_width;
    if (keepAlpha) {
      std::memcpy(dst, src, size_t{4} * m_width);
      continue;
    }
    for (int32_t x = 0; x < m_width; ++x, src += bytesPerPixel) {
      // The first byte lands lowest, so bytes 11 22 33 (hex) become 0xFF332211. The fourth byte of
      // a format 7 pixel is ignored.
      dst[x] = 0xFF000000u | uint32_t{src[2]} << 16 | uint32_t{src[1]} << 8 | src[0];
    }
  }
  bitmap.Unlock(0);
}

std::unique_ptr<TBitmap> CBitmap32::ToTBitmap() const {
  if (!m_valid) return nullptr;
  auto bitmap = TBitmap_Create();
  // Format and size must be set before Lock, which sizes the block from them.
  bitmap->SetFormat(kBitmapFormat32);
  bitmap->SetWidth(m_width);
  bitmap->SetHeight(m_height);
  int32_t pitch = 0;
  uint8_t* base = bitmap->Lock(0, nullptr, &pitch);
  // A valid bitmap close to the size limit can still end here, because the block needs 52 header
  // bytes on top of the pixels.
  if (!base) return nullptr;
  for (int32_t y = 0; y < m_height; ++y) {
    std::memcpy(base + int64_t{y} * pitch, m_pixels.data() + int64_t{y} * m_width,
                size_t{4} * m_width);
  }
  bitmap->Unlock(0);
  return bitmap;
}

void CBitmap32::Assign(const CBitmap32& other) {
  if (&other == this) return;
  m_valid = other.m_valid;
  m_width = other.m_width;
  m_height = other.m_height;
  m_pixels = other.m_pixels;
}

std::array<float, 4> CBitmap32::GetOpaqueRect() const {
  if (!m_valid || m_pixels.empty()) return {0, 0, 0, 0};
  // The bounds start inside out so that the first visible pixel sets all four. Right and bottom
  // are inclusive: a lone pixel at (2, 1) gives (2, 1, 2, 1).
  int32_t left = m_width - 1, top = m_height - 1, right = 0, bottom = 0;
  for (int32_t y = 0; y < m_height; ++y) {
    const uint32_t* row = m_pixels.data() + int64_t{y} * m_width;
    for (int32_t x = 0; x < m_width; ++x) {
      if ((row[x] >> 24) == 0) continue;
      left = std::min(left, x);
      right = std::max(right, x);
      top = std::min(top, y);
      bottom = std::max(bottom, y);
    }
  }
  return {static_cast<float>(left), static_cast<float>(top), static_cast<float>(right),
          static_cast<float>(bottom)};
}

void CBitmap32::SetAlphaFromBitmap(const CBitmap32* other) {
  if (!m_valid || !other || !other->m_valid || other->m_pixels.empty()) return;
  const int32_t width = std::min(m_width, other->m_width);
  const int32_t height = std::min(m_height, other->m_height);
  for (int32_t y = 0; y < height; ++y) {
    uint32_t* row = m_pixels.data() + int64_t{y} * m_width;
    const uint32_t* from = other->m_pixels.data() + int64_t{y} * other->m_width;
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t c = from[x];
      // The other bitmap's own alpha plays no part: colour bytes 255, 128 and 0 give 127. Taking
      // the minimum below means a white mask changes nothing and alpha is never raised.
      const uint32_t mean = ((c & 0xFF) + (c >> 8 & 0xFF) + (c >> 16 & 0xFF)) / 3;
      const uint32_t alpha = std::min(row[x] >> 24, mean);
      row[x] = (row[x] & 0x00FFFFFFu) | alpha << 24;
    }
  }
}

void CBitmap32::Resize(int32_t width, int32_t height) {
  if (!m_valid || (width == m_width && height == m_height)) return;
  const int64_t words = WordsFor(width, height);
  if (words < 0) return;
  // Sampling needs the old pixels throughout, so the result is built apart and swapped in at the
  // end.
  std::vector<uint32_t> resized(static_cast<size_t>(words), 0);
  for (int32_t y = 0; y < height; ++y) {
    const int64_t sy = int64_t{m_height} * y / height;
    // This holds only when the old height is 0; the new pixels then stay zero. A new size of 0
    // never reaches the divisions, as the loops do not run.
    if (sy >= m_height) continue;
    for (int32_t x = 0; x < width; ++x) {
      // Widening 4 pixels to 6 takes source columns 0, 0, 1, 2, 2, 3.
      const int64_t sx = int64_t{m_width} * x / width;
      if (sx < m_width) resized[int64_t{y} * width + x] = m_pixels[sy * m_width + sx];
    }
  }
  m_pixels = std::move(resized);
  m_width = width;
  m_height = height;
}

// Colour bits survive even at alpha 0, so a later call can make the image visible again. An
// invalid bitmap has no words and is left alone.
void CBitmap32::SetAlpha(uint8_t alpha) {
  for (uint32_t& word : m_pixels) word = (word & 0x00FFFFFFu) | uint32_t{alpha} << 24;
}
