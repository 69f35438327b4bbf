// The runner's in-memory 32-bit image: sprite and background frames that carry their own pixels,
// the source of collision masks and bounding boxes, and of textures made at run time.
//
// Invariant: a valid bitmap holds exactly width x height pixel words, row-major, top row first; an
// invalid one holds none (its width and height may still be set, as in a copy of an invalid
// bitmap). A word keeps the byte order of its source, first byte lowest and alpha on top: decoded
// images and read-backs have red lowest, while the solid and gradient constructors write
// 0xAARRGGBB words. Every constructor succeeds: unsupported input gives an invalid bitmap.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <span>
#include <vector>

class TBitmap;

class CBitmap32 {
 public:
  // An empty, invalid bitmap.
  CBitmap32() = default;
  // Solid colour: 'colour' is a system colour (red lowest); every word is 0xFFRRGGBB. Width and
  // height are raised to at least 1.
  CBitmap32(int32_t width, int32_t height, uint32_t colour);
  // Gradient from 'colour1' to 'colour2' (system colours) of 'kind': 0 columns, 1 rows, 2 towards
  // the nearest edge, 3 concentric ellipses, 4 towards the left or right edge, 5 towards the top
  // or bottom edge; any other kind is opaque black. Words are 0xFFRRGGBB of the blend.
  CBitmap32(int32_t width, int32_t height, uint32_t colour1, uint32_t colour2, int32_t kind);
  // From a bitmap of format 6 or 7 (others are tried through a copy of the bitmap). Without
  // 'keepAlpha' the first three bytes of each pixel are taken and the result is opaque; with it
  // only format 7 is accepted and each pixel is taken whole. 'removeBackground' then clears the
  // background colour and fills transparent colours, and 'smooth' (only with it) smooths edges.
  CBitmap32(TBitmap* bitmap, bool removeBackground, bool smooth, bool keepAlpha = false);
  // A copy, valid exactly when 'other' is.
  CBitmap32(const CBitmap32& other);
  // The sub-rectangle of 'other' at (x, y); invalid unless it lies wholly inside a valid 'other'.
  CBitmap32(const CBitmap32& other, int32_t x, int32_t y, int32_t width, int32_t height);
  CBitmap32& operator=(const CBitmap32&) = delete;
  virtual ~CBitmap32();

  bool IsValid() const { return m_valid; }
  int32_t GetWidth() const { return m_width; }
  int32_t GetHeight() const { return m_height; }
  // Width x height x 4 for a valid bitmap, 0 for an invalid one.
  int32_t GetByteSize() const { return static_cast<int32_t>(m_pixels.size() * 4); }
  // The pixel words, row-major (empty for an invalid bitmap).
  std::span<uint32_t> GetPixels() { return m_pixels; }
  std::span<const uint32_t> GetPixels() const { return m_pixels; }

  // A new 32-bit `TBitmap` of the same size holding each word as its four bytes, lowest first;
  // null for an invalid bitmap.
  std::unique_ptr<TBitmap> ToTBitmap() const;
  // Becomes a copy of 'other'.
  void Assign(const CBitmap32& other);
  // (left, top, right, bottom) around every pixel whose alpha is not 0. A bitmap without such
  // pixels gives (width - 1, height - 1, 0, 0); an invalid or empty one (0, 0, 0, 0).
  std::array<float, 4> GetOpaqueRect() const;
  // Over the overlapping area, each alpha becomes the smaller of itself and the mean of the
  // other's three colour bytes (integer division). Nothing when either bitmap holds no pixels.
  void SetAlphaFromBitmap(const CBitmap32* other);
  // Nearest-neighbour resampling to 'width' x 'height': target (x, y) takes source
  // (old width * x / width, old height * y / height). Nothing for an invalid bitmap, an unchanged
  // size, a negative size or one too large for a 32-bit byte size.
  void Resize(int32_t width, int32_t height);
  // Clears the alpha of every pixel of the background colour (the first pixel of the bottom row),
  // then fills transparent colours.
  void RemoveBackground();
  // Each transparent pixel takes the colour of its first opaque neighbour (left, right, above,
  // below), so filtering at its edge does not darken; alpha stays 0.
  void FillTransparentColours();
  // Each transparent pixel takes 0x20 of alpha from every pixel of its 3 x 3 block holding at
  // least that much, scanning row by row.
  void SmoothEdges();
  // Every pixel's alpha byte becomes 'alpha'.
  void SetAlpha(uint8_t alpha);

 private:
  // Allocates width x height zero words and marks the bitmap valid; false (and invalid) when a
  // size is negative or the byte size would not fit 32 bits.
  bool Allocate(int32_t width, int32_t height);
  void ConvertFrom(TBitmap& bitmap, bool keepAlpha);
  void FillGradient(uint32_t colour1, uint32_t colour2, int32_t kind);
  void ClearBackground();

  bool m_valid = false;
  int32_t m_width = 0;
  int32_t m_height = 0;
  std::vector<uint32_t> m_pixels;
};
