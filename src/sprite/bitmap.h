// Format-aware bitmaps handed between image loading, sprite creation and surface read-back.
//
// A `TBitmap` keeps its pixels in one block laid out like a BMP file without its two signature
// bytes: a 52-byte header (pixel offset at 8, information header from 12) and then the rows, top
// to bottom, each exactly one stride long (no padding). The bitmap never interprets the colour
// order of the bytes. Invariant: whenever a bitmap has a block, its pixel area (pixel offset plus
// stride x height bytes) lies inside the block; `Lock` re-makes a block that no longer fits.
#pragma once

#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class TBitmap;

// Byte offsets inside a bitmap block.
constexpr uint32_t kBitmapPixelOffsetField = 8;
constexpr uint32_t kBitmapHeaderSizeField = 12;
constexpr uint32_t kBitmapWidthField = 16;
constexpr uint32_t kBitmapHeightField = 20;
constexpr uint32_t kBitmapPlanesField = 24;
constexpr uint32_t kBitmapBitsField = 26;
constexpr uint32_t kBitmapCompressionField = 28;
// Where the pixels start in every block made here.
constexpr uint32_t kBitmapPixelOffset = 52;
// The 32-bit format; every bitmap starts in it.
constexpr int32_t kBitmapFormat32 = 7;
// The 24-bit format.
constexpr int32_t kBitmapFormat24 = 6;
// Block sizes are 32-bit signed figures: no block grows beyond this.
constexpr int64_t kBitmapMaxBlockBytes = INT32_MAX;

// Bytes per row for 'width' pixels of 'format' (1: 1 bit, 2: 4 bits, 3: 8 bits, 4 and 5: 16 bits,
// 6: 24 bits, anything else 32 bits); integer division, so a 10-pixel 1-bit row is 1 byte.
int64_t Bitmap_StrideFor(int32_t format, int32_t width);

// The bitmap interface, in its fixed operation order.
class IBitmap {
 public:
  virtual ~IBitmap() = default;
  virtual void SetWidth(int32_t width) = 0;
  virtual int32_t GetWidth() const = 0;
  virtual void SetHeight(int32_t height) = 0;
  virtual int32_t GetHeight() const = 0;
  virtual void SetFormat(int32_t format) = 0;
  virtual int32_t GetFormat() const = 0;
  // The pixel base; 'rowOut' (when given) receives the start of 'row', 'pitchOut' the stride.
  virtual uint8_t* Lock(int32_t row, uint8_t** rowOut, int32_t* pitchOut) = 0;
  virtual void Unlock(int32_t token) = 0;
  virtual void CopyFrom(const TBitmap& source) = 0;
  virtual void FreePixels() = 0;
  virtual const void* GetPalette() const = 0;
  virtual void Init(std::vector<uint8_t> block) = 0;
};

class TBitmap final : public IBitmap {
 public:
  TBitmap() = default;
  TBitmap(const TBitmap&) = delete;
  TBitmap& operator=(const TBitmap&) = delete;
  ~TBitmap() override;

  // Setters store the value and recompute the stride; the block is left as it is.
  void SetWidth(int32_t width) override;
  int32_t GetWidth() const override { return m_width; }
  void SetHeight(int32_t height) override;
  int32_t GetHeight() const override { return m_height; }
  void SetFormat(int32_t format) override;
  int32_t GetFormat() const override { return m_format; }
  // Makes a zero-filled block of stride x height + 52 bytes when there is none (or when the one
  // held is too small for the current size). The row pointer is null for a row outside
  // 0..height. Null when no block can be made (negative or oversized dimensions).
  uint8_t* Lock(int32_t row, uint8_t** rowOut, int32_t* pitchOut) override;
  void Unlock(int32_t /*token*/) override {}
  // Becomes a copy of 'source': its size, format, stride and block, with the pixels at the same
  // place in the block as in the source. A source without a block leaves this one without pixels
  // but with the source's width and height.
  void CopyFrom(const TBitmap& source) override;
  void FreePixels() override;
  const void* GetPalette() const override { return nullptr; }
  // Adopts 'block': pixels at its pixel offset, width and height from its header, format 7. A
  // header whose pixel area does not fit inside the block leaves the bitmap 0 x 0 without pixels.
  void Init(std::vector<uint8_t> block) override;

  // Bumped by every change of size, format or pixels; -1 when created.
  int32_t GetChangeCount() const { return m_changeCount; }
  int32_t GetStride() const { return m_stride; }
  bool HasBlock() const { return !m_block.empty(); }
  // The whole block, header included (empty without one).
  std::span<const uint8_t> GetBlock() const { return m_block; }
  // The pixel area: stride x height bytes from the pixel base (empty without a block).
  std::span<const uint8_t> GetPixels() const;

 private:
  void Recompute();
  void Changed() { ++m_changeCount; }

  std::vector<uint8_t> m_block;  // empty: no block
  uint32_t m_pixelOffset = 0;    // pixel base inside the block
  int32_t m_format = kBitmapFormat32;
  int32_t m_width = 0;
  int32_t m_height = 0;
  int32_t m_stride = 0;
  int32_t m_changeCount = -1;
};

// A new empty bitmap: format 7, no block, 0 x 0, change counter -1.
std::unique_ptr<TBitmap> TBitmap_Create();

// The loader interface, in its fixed operation order.
class IBitmapLoader {
 public:
  virtual ~IBitmapLoader() = default;
  virtual bool QueryInterface() const = 0;
  virtual int32_t GetCount() const = 0;
  virtual std::unique_ptr<TBitmap> GetBitmap(int32_t index) const = 0;
};

// Holds one 32-bit image and hands out fresh `TBitmap` copies of it.
class BitmapLoader final : public IBitmapLoader {
 public:
  BitmapLoader() = default;
  // Takes a block written by `BitmapLoader_Create`.
  explicit BitmapLoader(std::vector<uint8_t> block) : m_block(std::move(block)), m_count(1) {}

  bool QueryInterface() const override { return false; }
  int32_t GetCount() const override { return m_count; }
  // A new bitmap owning a copy of the image, or null when 'index' is not below the count.
  std::unique_ptr<TBitmap> GetBitmap(int32_t index) const override;

 private:
  std::vector<uint8_t> m_block;
  int32_t m_count = 0;
};

// A loader holding a copy of 'pixels', width x height 4-byte pixels in rows top to bottom (as the
// image decoders hand them over). Null when a size is negative, the image would not fit a 32-bit
// block, or 'pixels' is shorter than the image.
std::unique_ptr<BitmapLoader> BitmapLoader_Create(std::span<const uint8_t> pixels, int32_t width,
                                                  int32_t height);
