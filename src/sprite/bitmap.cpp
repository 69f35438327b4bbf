// Format-aware bitmaps and the one-image loader. A copy takes its pixels from where the source
// keeps them (its own pixel base), never from a position recomputed from the header: blocks made
// by `Lock` carry only the pixel offset in their header.
#include "sprite/bitmap.h"

#include <cstring>
#include <utility>

namespace {

// Copying with memcpy lets the offset be unaligned and keeps host byte order. Bounds are the
// caller's duty: `Init` checks the block's size before the first read.
uint32_t ReadU32(std::span<const uint8_t> block, uint32_t offset) {
  uint32_t v;
  std::memcpy(&v, block.data() + offset, sizeof v);
  return v;
}

void WriteU32(std::vector<uint8_t>& block, uint32_t offset, uint32_t v) {
  std::memcpy(block.data() + offset, &v, sizeof v);
}

void WriteU16(std::vector<uint8_t>& block, uint32_t offset, uint16_t v) {
  std::memcpy(block.data() + offset, &v, sizeof v);
}

// Bytes of the pixel area, or -1 when a dimension is negative or the area cannot fit a block.
int64_t PixelBytes(int64_t stride, int32_t height) {
  if (stride < 0 || height < 0) return -1;
  const int64_t bytes = stride * height;  // both below 2^35: no overflow
  // The header's share comes off the limit first, so pixel offset plus area still fits the largest
  // block.
  return bytes > kBitmapMaxBlockBytes - kBitmapPixelOffset ? -1 : bytes;
}

}  // namespace

// Rows are not padded, and the divisions drop the remainder: width 15 gives 1 byte in format 1,
// and width 5 gives 15 in format 6. Working in 64 bits keeps 4 * w from overflowing.
int64_t Bitmap_StrideFor(int32_t format, int32_t width) {
  const int64_t w = width;
  switch (format) {
    case 1: return w / 8;
    case 2: return w / 2;
    case 3: return w;
    case 4:
    case 5: return 2 * w;
    case 6: return 3 * w;
    default: return 4 * w;
  }
}

// ---- TBitmap

TBitmap::~TBitmap() = default;

// Touches the stride but never the block; `Lock` decides later whether the block still fits.
void TBitmap::Recompute() {
  // Strides of widths that cannot hold a block are kept at 0; Lock refuses such sizes anyway.
  const int64_t stride = Bitmap_StrideFor(m_format, m_width);
  m_stride = stride > INT32_MAX || stride < INT32_MIN ? 0 : static_cast<int32_t>(stride);
  Changed();
}

void TBitmap::SetWidth(int32_t width) {
  m_width = width;
  Recompute();
}

void TBitmap::SetHeight(int32_t height) {
  m_height = height;
  Recompute();
}

void TBitmap::SetFormat(int32_t format) {
  m_format = format;
  Recompute();
}

// Allocates lazily. A block that is large enough is reused with its old bytes, otherwise a zeroed
// one replaces it and the old pixels are lost: in a 32-bit format, going from 10x10 to 20x10 needs
// 800 bytes instead of 400. Returned pointers die when the block is next replaced or freed.
uint8_t* TBitmap::Lock(int32_t row, uint8_t** rowOut, int32_t* pitchOut) {
  const int64_t bytes = PixelBytes(Bitmap_StrideFor(m_format, m_width), m_height);
  if (bytes < 0) {
    if (rowOut) *rowOut = nullptr;
    if (pitchOut) *pitchOut = m_stride;
    return nullptr;
  }
  // The empty test matters for a zero area: 0 + 0 > 0 is false, so no block would be made without
  // it.
  if (m_block.empty() || m_pixelOffset + bytes > static_cast<int64_t>(m_block.size())) {
    m_block.assign(kBitmapPixelOffset + bytes, 0);
    m_pixelOffset = kBitmapPixelOffset;
    WriteU32(m_block, kBitmapPixelOffsetField, kBitmapPixelOffset);
  }
  uint8_t* base = m_block.data() + m_pixelOffset;
  // A row equal to the height gives the end of the pixels, which must not be written through.
  if (rowOut) *rowOut = row >= 0 && row <= m_height ? base + int64_t{row} * m_stride : nullptr;
  if (pitchOut) *pitchOut = m_stride;
  return base;
}

void TBitmap::CopyFrom(const TBitmap& source) {
  if (&source == this) {
    Changed();
    return;
  }
  m_block = source.m_block;
  m_pixelOffset = source.m_pixelOffset;
  m_width = source.GetWidth();
  m_height = source.GetHeight();
  // A source without a block passes on its size but not its format, so the stride is worked out
  // from the format already here.
  if (!m_block.empty()) m_format = source.m_format;
  Recompute();
}

// Size and format survive, so the next `Lock` makes a zeroed block for them.
void TBitmap::FreePixels() {
  m_block = {};
  m_pixelOffset = 0;
  Changed();
}

void TBitmap::Init(std::vector<uint8_t> block) {
  m_block = std::move(block);
  // Cleared before the checks, so a rejected block leaves a 0x0 bitmap.
  m_format = kBitmapFormat32;
  m_width = m_height = m_stride = 0;
  m_pixelOffset = 0;
  Changed();
  if (m_block.size() < kBitmapPixelOffset) return;
  const uint32_t offset = ReadU32(m_block, kBitmapPixelOffsetField);
  const int32_t width = static_cast<int32_t>(ReadU32(m_block, kBitmapWidthField));
  const int32_t height = static_cast<int32_t>(ReadU32(m_block, kBitmapHeightField));
  const int64_t bytes = width < 0 ? -1 : PixelBytes(int64_t{4} * width, height);
  // The offset is tested first because the unsigned subtraction after it would otherwise wrap.
  if (bytes < 0 || offset > m_block.size() || bytes > static_cast<int64_t>(m_block.size() - offset)) {
    return;
  }
  m_pixelOffset = offset;
  m_width = width;
  m_height = height;
  m_stride = 4 * width;
}

// The span points into the block and is empty when the size has outgrown it, as after a setter
// without a `Lock`.
std::span<const uint8_t> TBitmap::GetPixels() const {
  if (m_block.empty()) return {};
  const int64_t bytes = PixelBytes(m_stride, m_height);
  if (bytes < 0 || m_pixelOffset + bytes > static_cast<int64_t>(m_block.size())) return {};
  return std::span<const uint8_t>(m_block).subspan(m_pixelOffset, static_cast<size_t>(bytes));
}

std::unique_ptr<TBitmap> TBitmap_Create() { return std::make_unique<TBitmap>(); }

// ---- BitmapLoader

std::unique_ptr<TBitmap> BitmapLoader::GetBitmap(int32_t index) const {
  // The index only has to be in range; each bitmap gets its own copy of the same block.
  if (index < 0 || index >= m_count) return nullptr;
  auto bitmap = TBitmap_Create();
  bitmap->Init(m_block);
  return bitmap;
}

std::unique_ptr<BitmapLoader> BitmapLoader_Create(std::span<const uint8_t> pixels, int32_t width,
                                                  int32_t height) {
  const int64_t bytes = width < 0 ? -1 : PixelBytes(int64_t{4} * width, height);
  if (bytes < 0 || static_cast<int64_t>(pixels.size()) < bytes) return nullptr;
  std::vector<uint8_t> block(kBitmapPixelOffset + bytes);
  WriteU32(block, kBitmapPixelOffsetField, kBitmapPixelOffset);
  WriteU32(block, kBitmapHeaderSizeField, 40);
  WriteU32(block, kBitmapWidthField, static_cast<uint32_t>(width));
  WriteU32(block, kBitmapHeightField, static_cast<uint32_t>(height));
  WriteU16(block, kBitmapPlanesField, 1);
  WriteU16(block, kBitmapBitsField, 32);
  WriteU32(block, kBitmapCompressionField, 0);
  // An empty span may hold a null pointer, which memcpy must not get even for 0 bytes.
  if (bytes > 0) std::memcpy(block.data() + kBitmapPixelOffset, pixels.data(), bytes);
  return std::make_unique<BitmapLoader>(std::move(block));
}
