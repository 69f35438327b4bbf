/*
 * Exercises 32-bit bitmap images through exact pixel words: building them from a solid colour, a
 * gradient, another bitmap's rectangle or a `TBitmap`, then editing them and converting back. Two
 * helpers carry most of the data: one fills a bitmap from a list of words, the other reads the
 * pixels back as a list, so a mismatch in order, colour or alpha shows as a differing word. Each
 * word has alpha in its top byte, and its lowest byte is the first one in `TBitmap` memory.
 * Refused input shows up as an invalid bitmap with no words and a byte size of 0, which the tests
 * check as closely as the successful results. Most tests run a table of rows, and `SCOPED_TRACE`
 * names the row that failed.
 */
#include "sprite/bitmap32.h"

#include "sprite/bitmap.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <initializer_list>
#include <utility>
#include <vector>

namespace bitmap32_test {

namespace {

using Words = std::vector<uint32_t>;

// Returns a copy, so a list taken earlier does not follow later edits to the bitmap. An invalid
// bitmap gives an empty list, which is why rows for refused input expect {}.
Words WordsOf(const CBitmap32& bitmap) {
  const std::span<const uint32_t> p = bitmap.GetPixels();
  return Words(p.begin(), p.end());
}

// A valid bitmap holding 'words' row by row.
CBitmap32 BitmapOf(int32_t width, int32_t height, const Words& words) {
  // The solid fill only allocates the pixels; the copy then replaces every one. 'words' must hold
  // exactly width x height entries, because the copy's length comes from 'words' and a failed
  // EXPECT_EQ does not stop it.
  CBitmap32 bitmap(width, height, 0u);
  EXPECT_EQ(words.size(), bitmap.GetPixels().size());
  std::copy(words.begin(), words.end(), bitmap.GetPixels().begin());
  return bitmap;
}

// A locked `TBitmap` of 'format' whose pixel area holds 'bytes', rows at the bitmap's pitch.
std::unique_ptr<TBitmap> TBitmapOf(int32_t width, int32_t height, int32_t format,
                                   const std::vector<uint8_t>& bytes) {
  // In these tests format 7 takes four bytes a pixel, 6 takes three and 3 takes one. The byte
  // count must equal pitch x height with no row padding: a 3 x 2 bitmap of format 6 has pitch 9
  // and needs 18 bytes.
  auto bitmap = TBitmap_Create();
  bitmap->SetFormat(format);
  bitmap->SetWidth(width);
  bitmap->SetHeight(height);
  int32_t pitch = 0;
  uint8_t* base = bitmap->Lock(0, nullptr, &pitch);
  EXPECT_EQ(bytes.size(), size_t(pitch) * height);
  std::memcpy(base, bytes.data(), bytes.size());
  return bitmap;
}

// The colour argument has red in its lowest byte while the stored word has it on bits 16 to 23, so
// the outer two colour bytes swap: 0x123456 becomes 0x563412 under an alpha of 0xFF.
TEST(Bitmap32, SolidColourIsOpaqueWithRedOnBits16To23) {
  const struct {
    int32_t width, height;
    uint32_t colour;
    int32_t wantWidth, wantHeight;
    uint32_t word;
  } rows[] = {
      {0, -5, 0x0000FF, 1, 1, 0xFFFF0000},  // red, size raised to 1 x 1
      {3, 2, 0x123456, 3, 2, 0xFF563412},
      {2, 0, 0xAA00FF00, 2, 1, 0xFF00FF00},  // the colour's top byte is dropped
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.colour);
    const CBitmap32 bitmap(row.width, row.height, row.colour);
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(bitmap.GetWidth(), row.wantWidth);
    EXPECT_EQ(bitmap.GetHeight(), row.wantHeight);
    EXPECT_EQ(bitmap.GetByteSize(), row.wantWidth * row.wantHeight * 4);
    EXPECT_EQ(WordsOf(bitmap), Words(size_t(row.wantWidth) * row.wantHeight, row.word));
  }
}

// 50000 x 50000 pixels of 4 bytes are 10,000,000,000 bytes, beyond the 2,147,483,647 an int32_t
// can hold. Both the solid and the gradient constructor must refuse this instead of allocating by
// a wrapped size.
TEST(Bitmap32, SizesBeyondA32BitByteSizeGiveAnInvalidBitmap) {
  const CBitmap32 solid(50000, 50000, 0xFFu);
  EXPECT_FALSE(solid.IsValid());
  EXPECT_EQ(solid.GetByteSize(), 0);
  const CBitmap32 gradient(50000, 50000, 0u, 0xFFFFFFu, 1);
  EXPECT_FALSE(gradient.IsValid());
}

// Pixels 0x80 alpha: (1,2,3,0x80) (4,5,6,0x80) in a 2 x 1 32-bit bitmap, and the same colours in
// a 24-bit one of pitch 6.
TEST(Bitmap32, ConversionFromTBitmapKeepsByteOrderAndChoosesAlpha) {
  const std::vector<uint8_t> rgba = {1, 2, 3, 0x80, 4, 5, 6, 0x80};
  const std::vector<uint8_t> rgb = {1, 2, 3, 4, 5, 6};
  const std::vector<uint8_t> grey = {7, 8};
  // The first byte in memory lands in the word's lowest byte, so 1, 2, 3, 0x80 reads as
  // 0x80030201, or 0xFF030201 when alpha is not kept. Keeping alpha needs a source that has it, so
  // the 24-bit bitmap is refused then; the 8-bit one is refused either way.
  const struct {
    const char* name;
    int32_t format;
    const std::vector<uint8_t>* bytes;
    bool keepAlpha;
    bool valid;
    Words words;
  } rows[] = {
      {"32-bit opaque", 7, &rgba, false, true, {0xFF030201, 0xFF060504}},
      {"32-bit keeping alpha", 7, &rgba, true, true, {0x80030201, 0x80060504}},
      {"24-bit opaque", 6, &rgb, false, true, {0xFF030201, 0xFF060504}},
      {"24-bit keeping alpha", 6, &rgb, true, false, {}},
      {"8-bit", 3, &grey, false, false, {}},
      {"8-bit keeping alpha", 3, &grey, true, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    auto source = TBitmapOf(2, 1, row.format, *row.bytes);
    const CBitmap32 bitmap(source.get(), false, false, row.keepAlpha);
    EXPECT_EQ(bitmap.IsValid(), row.valid);
    EXPECT_EQ(WordsOf(bitmap), row.words);
    EXPECT_EQ(bitmap.GetWidth(), row.valid ? 2 : 0);
  }
  // A null source gives an invalid bitmap even with background removal and smoothing requested, so
  // neither step may touch the missing pixels.
  EXPECT_FALSE(CBitmap32(nullptr, true, true).IsValid());
}

TEST(Bitmap32, ConversionReadsRowsAtThePitch) {
  // 24-bit, 3 x 2: pitch 9, each pixel (row, column, 0x55).
  std::vector<uint8_t> bytes;
  // Every pixel names its own position, so a wrong row step shows at once. Row 1, column 2 is
  // stored as 1, 2, 0x55 and must read as 0xFF550201; stepping rows by 12 bytes instead of the
  // pitch of 9 would begin row 1 one pixel late.
  for (uint8_t y = 0; y < 2; ++y) {
    for (uint8_t x = 0; x < 3; ++x) bytes.insert(bytes.end(), {y, x, 0x55});
  }
  auto source = TBitmapOf(3, 2, 6, bytes);
  const CBitmap32 bitmap(source.get(), false, false);
  EXPECT_EQ(WordsOf(bitmap), (Words{0xFF550000, 0xFF550100, 0xFF550200, 0xFF550001, 0xFF550101,
                                    0xFF550201}));
}

// Loader images (the decoders' output) convert with their alpha.
TEST(Bitmap32, LoaderImageConvertsKeepingAlpha) {
  // The first pixel has alpha 0 but still keeps its colour, 0x00302010: with background removal
  // off, transparent pixels are not refilled from their neighbours.
  const std::vector<uint8_t> rgba = {0x10, 0x20, 0x30, 0x00, 0x40, 0x50, 0x60, 0xFF};
  auto loader = BitmapLoader_Create(rgba, 1, 2);
  auto source = loader->GetBitmap(0);
  const CBitmap32 bitmap(source.get(), false, false, true);
  EXPECT_EQ(WordsOf(bitmap), (Words{0x00302010, 0xFF605040}));
}

// 3 x 3, all magenta but a blue centre and a green top-right corner, magenta at bottom-left:
//   M M G       M0 G0 G         M0 G0 G'
//   M B M  ->   B0 B  B0   ->   B0 B' B0    (smoothed: G' = 0xBF alpha, B' = 0x1F alpha)
//   M M M       M0 B0 M0        M0 B0 M0
// Transparent pixels take the first opaque neighbour's colour (left, right, above, below) and
// never pass a filled colour on: the bottom-right corner keeps magenta.
TEST(Bitmap32, BackgroundRemovalClearsTheKeyAndFillsFromOpaqueNeighbours) {
  constexpr uint8_t kM[] = {0xFF, 0x00, 0xFF}, kB[] = {0xFF, 0x00, 0x00}, kG[] = {0x00, 0xFF, 0x00};
  const uint8_t* grid[] = {kM, kM, kG, kM, kB, kM, kM, kM, kM};
  std::vector<uint8_t> bytes;
  for (const uint8_t* p : grid) bytes.insert(bytes.end(), {p[0], p[1], p[2], 0xFF});
  // These are the byte triples above as words, first byte lowest: kB's 0xFF, 0, 0 is 0x0000FF. The
  // smoothed alphas count all eight neighbours at 0x20 each: the green corner has two cleared
  // ones, 0xFF - 0x40 = 0xBF, and the centre has seven, 0xFF - 0xE0 = 0x1F.
  constexpr uint32_t M = 0xFF00FF, B = 0x0000FF, G = 0x00FF00;
  const struct {
    const char* name;
    bool remove, smooth;
    Words words;
  } rows[] = {
      {"removed", true, false,
       {M, G, G | 0xFF000000, B, B | 0xFF000000, B, M, B, M}},
      {"removed and smoothed", true, true,
       {M, G, G | 0xBF000000, B, B | 0x1F000000, B, M, B, M}},
      {"smooth alone does nothing", false, true,
       {M | 0xFF000000, M | 0xFF000000, G | 0xFF000000, M | 0xFF000000, B | 0xFF000000,
        M | 0xFF000000, M | 0xFF000000, M | 0xFF000000, M | 0xFF000000}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    // The source's alphas are all 0xFF, so keeping them or forcing pixels opaque must give the
    // same result. The source is rebuilt for each pass.
    for (bool keepAlpha : {false, true}) {
      auto source = TBitmapOf(3, 3, 7, bytes);
      const CBitmap32 bitmap(source.get(), row.remove, row.smooth, keepAlpha);
      EXPECT_EQ(WordsOf(bitmap), row.words) << "keepAlpha " << keepAlpha;
    }
  }
}

TEST(Bitmap32, RemoveBackgroundKeysOnColourNotAlpha) {
  // The key (bottom-left) is 0x00123456 at alpha 0x40; an opaque pixel of the same colour
  // becomes transparent too, the differing one stays.
  CBitmap32 bitmap = BitmapOf(2, 2, {0xFF123456, 0xFF654321, 0x40123456, 0x80123457});
  // The wanted words show two steps: matching pixels lose their alpha, then take a neighbour's
  // colour. Pixel 0 gets 0x654321 from its right; the key pixel gets 0x123457 from its right,
  // whose alpha of 0x80 is enough to count as opaque.
  bitmap.RemoveBackground();
  EXPECT_EQ(WordsOf(bitmap), (Words{0x00654321, 0xFF654321, 0x00123457, 0x80123457}));
}

// One-row bitmaps of the given alphas (colour bytes 0x112233) through SmoothEdges. A pixel
// brought to 0 by the scan smooths its own neighbours once the scan reaches it.
TEST(Bitmap32, SmoothEdgesTakesAlphaNextToTransparentPixels) {
  // Each transparent neighbour takes 0x20 from a pixel that still has at least that much. In 0x00,
  // 0x30, 0x00 the left end brings the middle to 0x10, and the right end then finds it below 0x20
  // and leaves it, so alpha cannot wrap below 0.
  const struct {
    std::vector<uint8_t> alphas, want;
  } rows[] = {
      {{0x00, 0x20, 0xFF}, {0x00, 0x00, 0xDF}},  // the cleared middle pixel smooths on
      {{0x00, 0x10, 0xFF}, {0x00, 0x10, 0xFF}},  // below 0x20: left alone
      {{0xFF, 0x00, 0xFF}, {0xDF, 0x00, 0xDF}},
      {{0x40, 0x00, 0x00}, {0x20, 0x00, 0x00}},
      {{0x00, 0x30, 0x00}, {0x00, 0x10, 0x00}},
      {{0x00, 0x00, 0x00, 0xFF}, {0x00, 0x00, 0x00, 0xDF}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::PrintToString(row.alphas));
    Words words, want;
    for (uint8_t a : row.alphas) words.push_back(uint32_t{a} << 24 | 0x112233);
    for (uint8_t a : row.want) want.push_back(uint32_t{a} << 24 | 0x112233);
    CBitmap32 bitmap = BitmapOf(int32_t(words.size()), 1, words);
    bitmap.SmoothEdges();
    EXPECT_EQ(WordsOf(bitmap), want);
    // The same pixels as a column smooth the same way.
    CBitmap32 column = BitmapOf(1, int32_t(words.size()), words);
    column.SmoothEdges();
    EXPECT_EQ(WordsOf(column), want);
  }
}

TEST(Bitmap32, FillTransparentColoursPrefersLeftThenRightThenAboveThenBelow) {
  constexpr uint32_t T = 0x00000000;
  // Only the colour is filled in; the pixel's alpha stays 0. In "right before above" the
  // lower-left pixel has 0xCC above and 0xBB to its right and takes 0xBB. In "no opaque neighbour"
  // pixel 0 stays 0 although pixel 1 receives 0xAA, because a filled pixel is still transparent
  // and passes nothing on. An alpha of 1 already makes a source opaque.
  const struct {
    const char* name;
    int32_t width, height;
    Words words, want;
  } rows[] = {
      {"left before right", 3, 1, {0xFF0000AA, T, 0xFF0000BB}, {0xFF0000AA, 0xAA, 0xFF0000BB}},
      {"right before above", 2, 2, {0xFF0000CC, T, T, 0xFF0000BB},
       {0xFF0000CC, 0xCC, 0xBB, 0xFF0000BB}},
      {"above before below", 1, 3, {0xFF0000AA, T, 0xFF0000BB}, {0xFF0000AA, 0xAA, 0xFF0000BB}},
      {"below when alone", 1, 2, {T, 0x01000011}, {0x11, 0x01000011}},
      {"no opaque neighbour", 3, 1, {T, 0x00777777, 0xFF0000AA}, {T, 0xAA, 0xFF0000AA}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CBitmap32 bitmap = BitmapOf(row.width, row.height, row.words);
    bitmap.FillTransparentColours();
    EXPECT_EQ(WordsOf(bitmap), row.want);
  }
}

// Expected words 0xFFRRGGBB of black-to-white (or the named colours) gradients, from
// t x 255 rounded half to even.
TEST(Bitmap32, GradientKindsBlendByPosition) {
  constexpr uint32_t kBlack = 0, kWhite = 0xFFFFFF, kRed = 0x0000FF, kBlue = 0xFF0000;
  // All three channels are equal, so the swap of red and blue between argument and word cannot
  // affect these expectations; only the red and blue rows test it.
  const auto grey = [](uint32_t v) { return 0xFF000000u | v << 16 | v << 8 | v; };
  // Kinds 0 and 1 use t = position / size, so the last of 4 columns has t = 0.75 and gives 191,
  // not 255. The edge kinds divide the distance to the edge by half the size: in 5 columns, x = 1
  // gives 1 / 2.5 = 0.4, or 102. Halves go to the even neighbour: 0x050705 at t = 0.5 is 2.5, 3.5,
  // 2.5 and becomes 2, 4, 2.
  const struct {
    const char* name;
    int32_t width, height;
    uint32_t c1, c2;
    int32_t kind;
    Words words;
  } rows[] = {
      {"rows: 127.5 rounds to 128", 1, 2, kBlack, kWhite, 1, {grey(0), grey(0x80)}},
      {"halves round to even", 1, 2, kBlack, 0x050705, 1, {grey(0), 0xFF020402}},
      {"columns never reach colour 2", 4, 1, kBlack, kWhite, 0,
       {grey(0), grey(64), grey(128), grey(191)}},
      {"red lowest in, red on bits 16-23 out", 2, 1, kRed, kBlue, 0, {0xFFFF0000, 0xFF800080}},
      {"towards left and right edges", 5, 1, kBlack, kWhite, 4,
       {grey(0), grey(102), grey(204), grey(102), grey(0)}},
      {"towards top and bottom edges", 1, 4, kBlack, kWhite, 5,
       {grey(0), grey(128), grey(128), grey(0)}},
      {"towards the nearest edge", 4, 4, kBlack, kWhite, 2,
       {grey(0), grey(0), grey(0), grey(0), grey(0), grey(128), grey(128), grey(0),
        grey(0), grey(128), grey(128), grey(0), grey(0), grey(0), grey(0), grey(0)}},
      // Ring 1 (t = 0.5) is centred on (2, 2) with semi-axes 1: (1, 1) lies outside it.
      {"ellipses", 4, 4, kBlack, kWhite, 3,
       {grey(0), grey(0), grey(0), grey(0), grey(0), grey(0), grey(128), grey(0),
        grey(0), grey(128), grey(128), grey(0), grey(0), grey(0), grey(0), grey(0)}},
      {"unknown kind is black", 2, 1, kWhite, kWhite, 6, {grey(0), grey(0)}},
      {"negative kind is black", 1, 1, kWhite, kWhite, -1, {grey(0)}},
      {"size raised to 1 x 1", 0, -3, kRed, kBlue, 1, {0xFFFF0000}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    const CBitmap32 bitmap(row.width, row.height, row.c1, row.c2, row.kind);
    // Unknown kinds must pass this too: they give a valid, opaque black bitmap. Those rows use
    // white for both colours, so no blend of the two could produce the black.
    ASSERT_TRUE(bitmap.IsValid());
    EXPECT_EQ(WordsOf(bitmap), row.words);
  }
}

// The concentric-ellipse gradient literally: fill with colour 1, then draw every ring in turn,
// each pixel of the ring's row and column range inside its ellipse taking the ring's blend.
Words LiteralEllipses(int32_t w, int32_t h, uint32_t c1, uint32_t c2) {
  // Reads the channel at 'shift' and writes it at 16 - shift, which moves red from the lowest byte
  // to bits 16 to 23. `nearbyint` rounds halves to even under the default rounding mode, matching
  // the table of gradient kinds above.
  const auto blend = [&](double t) {
    uint32_t word = 0xFF000000u;
    for (int shift = 0; shift < 24; shift += 8) {
      const double v = (c1 >> shift & 0xFF) * (1 - t) + (c2 >> shift & 0xFF) * t;
      word |= static_cast<uint32_t>(std::nearbyint(v)) << (16 - shift);
    }
    return word;
  };
  Words words(size_t(w) * h, blend(0));
  const double half = std::min(w, h) * 0.5;
  // Rings run from the outside in and later ones overwrite earlier ones, so a pixel ends with the
  // innermost ring that holds it. Since i stays below half the smaller side, a and b are above 0
  // and the divisions below are defined. A 5 x 3 image has half = 1.5 and so draws rings 0 and 1.
  for (int32_t i = 0; i < half; ++i) {
    const uint32_t colour = blend(i / half);
    const double a = (w - 2 * i) * 0.5, b = (h - 2 * i) * 0.5;
    for (int32_t y = i; y <= h - i - 1; ++y) {
      for (int32_t x = i; x <= w - i - 1; ++x) {
        // The centre is w / 2, h / 2 in pixel indices, not the midpoint between the first and last
        // pixel, so even sizes come out lopsided. Keep this when changing the formula: the
        // expected pixels depend on it.
        const double dx = x - w * 0.5, dy = y - h * 0.5;
        if (dx * dx / (a * a) + dy * dy / (b * b) <= 1) words[size_t(y) * w + x] = colour;
      }
    }
  }
  return words;
}

TEST(Bitmap32, EllipseGradientMatchesRingByRingDrawing) {
  // The sizes mix single pixels, odd and even sides, near-squares and long thin strips in both
  // directions, where rounding at a ring's edge is most likely to differ. The two colours differ
  // in every channel, so a swapped channel would show as well.
  const struct {
    int32_t width, height;
  } sizes[] = {{1, 1},   {2, 9},    {3, 3},   {5, 3},   {8, 8},   {13, 7},
               {30, 20}, {31, 64}, {64, 63}, {100, 101}, {200, 7}, {7, 200}};
  for (const auto& size : sizes) {
    SCOPED_TRACE(testing::Message() << size.width << " x " << size.height);
    const CBitmap32 bitmap(size.width, size.height, 0x102030u, 0xF0E0D0u, 3);
    EXPECT_EQ(WordsOf(bitmap), LiteralEllipses(size.width, size.height, 0x102030u, 0xF0E0D0u));
  }
}

TEST(Bitmap32, ResizeTakesTheNearestSourcePixel) {
  const Words square = {1, 2, 3, 4};
  const Words big4 = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  // The wanted words follow source index = target index x source size / target size, rounded down.
  // For 3 to 2 columns, x = 1 reads 3 / 2 = 1; for 2 to 3, x = 0, 1, 2 read 0, 0, 1. A size of 0 x
  // 0 is accepted and empties the bitmap, while a negative size, or 60000 x 60000 with its
  // 14,400,000,000 bytes, leaves the image as it was.
  const struct {
    const char* name;
    int32_t width, height;
    Words words;
    int32_t toWidth, toHeight;
    Words want;
  } rows[] = {
      {"2x2 to 4x4 repeats in blocks", 2, 2, square, 4, 4,
       {1, 1, 2, 2, 1, 1, 2, 2, 3, 3, 4, 4, 3, 3, 4, 4}},
      {"4x4 to 2x2 takes every other", 4, 4, big4, 2, 2, {1, 3, 9, 11}},
      {"3x1 to 2x1", 3, 1, {1, 2, 3}, 2, 1, {1, 2}},
      {"2x2 to 3x1", 2, 2, square, 3, 1, {1, 1, 2}},
      {"to nothing", 2, 2, square, 0, 0, {}},
      {"same size", 2, 2, square, 2, 2, square},
      {"negative size is refused", 2, 2, square, -4, 4, square},
      {"oversized is refused", 2, 2, square, 60000, 60000, square},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    CBitmap32 bitmap = BitmapOf(row.width, row.height, row.words);
    bitmap.Resize(row.toWidth, row.toHeight);
    EXPECT_EQ(WordsOf(bitmap), row.want);
    EXPECT_EQ(bitmap.GetByteSize(), int32_t(row.want.size() * 4));
    EXPECT_EQ(size_t(bitmap.GetWidth()) * bitmap.GetHeight(), row.want.size());
  }
  // A default-constructed bitmap is invalid, and resizing it must not make it valid: there are no
  // source pixels to take.
  CBitmap32 invalid;
  invalid.Resize(4, 4);
  EXPECT_FALSE(invalid.IsValid());
  EXPECT_EQ(invalid.GetByteSize(), 0);
}

TEST(Bitmap32, OpaqueRectCoversPixelsWithAlpha) {
  // The background is white at alpha 0 and the marked points are black at alpha 1, so only a test
  // of alpha, not of colour, finds them.
  const auto withAlphaAt = [](std::initializer_list<std::pair<int, int>> points) {
    Words words(100, 0x00FFFFFF);
    for (auto [x, y] : points) words[size_t(y) * 10 + x] = 0x01000000;
    return words;
  };
  // The rectangle is left, top, right, bottom with both ends included, so one pixel at (3, 4)
  // gives {3, 4, 3, 4}. With nothing opaque it comes back inverted, {9, 9, 0, 0} for 10 x 10, so a
  // caller can tell this case by left being greater than right.
  const struct {
    const char* name;
    Words words;
    std::array<float, 4> rect;
  } rows[] = {
      {"all transparent", withAlphaAt({}), {9, 9, 0, 0}},
      {"one pixel", withAlphaAt({{3, 4}}), {3, 4, 3, 4}},
      {"two corners", withAlphaAt({{1, 7}, {8, 2}}), {1, 2, 8, 7}},
      {"whole", Words(100, 0xFF000000), {0, 0, 9, 9}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(BitmapOf(10, 10, row.words).GetOpaqueRect(), row.rect);
  }
  // With no pixels at all, in an invalid bitmap or a 0 x 2 sub-rectangle, the result is all zeros
  // rather than the inverted rectangle above.
  EXPECT_EQ(CBitmap32().GetOpaqueRect(), (std::array<float, 4>{0, 0, 0, 0}));
  EXPECT_EQ(CBitmap32(BitmapOf(2, 2, Words(4, 0xFF000000)), 0, 0, 0, 2).GetOpaqueRect(),
            (std::array<float, 4>{0, 0, 0, 0}));
}

TEST(Bitmap32, SubRectangleOnlyWhollyInside) {
  const CBitmap32 source = BitmapOf(3, 3, {1, 2, 3, 4, 5, 6, 7, 8, 9});
  // A rectangle reaching past an edge is refused, not clipped: x = 2 with width 2 ends at 4 in a
  // 3-wide source. The INT32_MAX row guards the bounds check itself, since x + width would
  // overflow 32 bits there and could pass as a small number.
  const struct {
    int32_t x, y, width, height;
    bool valid;
    Words words;
  } rows[] = {
      {1, 1, 2, 2, true, {5, 6, 8, 9}},  {0, 0, 3, 3, true, {1, 2, 3, 4, 5, 6, 7, 8, 9}},
      {1, 0, 1, 3, true, {2, 5, 8}},     {2, 0, 2, 1, false, {}},  // one past the width
      {0, 2, 1, 2, false, {}},           {-1, 0, 1, 1, false, {}},
      {0, 0, -1, 1, false, {}},          {INT32_MAX, 0, 1, 1, false, {}},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.x << "," << row.y << " " << row.width << "x"
                                    << row.height);
    const CBitmap32 sub(source, row.x, row.y, row.width, row.height);
    EXPECT_EQ(sub.IsValid(), row.valid);
    EXPECT_EQ(WordsOf(sub), row.words);
  }
  // An empty rectangle at 0, 0 would fit inside an empty source, so this shows that the source's
  // own validity is checked as well.
  EXPECT_FALSE(CBitmap32(CBitmap32(), 0, 0, 0, 0).IsValid());
}

TEST(Bitmap32, CopiesAndAssignmentTakeTheWholeImage) {
  const CBitmap32 source = BitmapOf(2, 1, {0x11, 0x22});
  CBitmap32 copy(source);
  EXPECT_TRUE(copy.IsValid());
  EXPECT_EQ(WordsOf(copy), WordsOf(source));
  // Writing through the copy must leave the source alone, which proves that the two do not share
  // pixels.
  copy.GetPixels()[0] = 0x99;
  EXPECT_EQ(source.GetPixels()[0], 0x11u);

  // Starts larger than the source, so the size, byte count and pixels must all be replaced: 100
  // bytes become 8. Assigning an invalid bitmap afterwards has to drop the image and not keep the
  // old one.
  CBitmap32 assigned(5, 5, 0u);
  assigned.Assign(source);
  EXPECT_EQ(assigned.GetWidth(), 2);
  EXPECT_EQ(assigned.GetHeight(), 1);
  EXPECT_EQ(assigned.GetByteSize(), 8);
  EXPECT_EQ(WordsOf(assigned), WordsOf(source));
  assigned.Assign(CBitmap32());
  EXPECT_FALSE(assigned.IsValid());
  EXPECT_EQ(assigned.GetByteSize(), 0);

  // A copy of a bitmap left invalid keeps its (absent) pixels and stays harmless to use.
  const CBitmap32 sub(source, 1, 0, 5, 1);
  CBitmap32 copyOfInvalid(sub);
  EXPECT_FALSE(copyOfInvalid.IsValid());
  EXPECT_EQ(copyOfInvalid.GetByteSize(), 0);
  copyOfInvalid.SetAlphaFromBitmap(&source);
  EXPECT_EQ(copyOfInvalid.ToTBitmap(), nullptr);
}

TEST(Bitmap32, ToTBitmapWritesEachWordLowestByteFirst) {
  // Four different bytes in the first word expose any reordering, and the last two words put a
  // nonzero byte at either end. Alpha 0 in the third word also makes the trip back meaningful, as
  // it survives only when alpha is kept.
  const CBitmap32 source = BitmapOf(2, 2, {0x44332211, 0x88776655, 0x00000001, 0xFF0000FE});
  std::unique_ptr<TBitmap> bitmap = source.ToTBitmap();
  ASSERT_NE(bitmap, nullptr);
  EXPECT_EQ(bitmap->GetFormat(), 7);
  EXPECT_EQ(bitmap->GetWidth(), 2);
  EXPECT_EQ(bitmap->GetHeight(), 2);
  const std::span<const uint8_t> pixels = bitmap->GetPixels();
  EXPECT_EQ(std::vector<uint8_t>(pixels.begin(), pixels.end()),
            (std::vector<uint8_t>{0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88, 0x01, 0, 0, 0,
                                  0xFE, 0, 0, 0xFF}));
  // And back, keeping alpha.
  EXPECT_EQ(WordsOf(CBitmap32(bitmap.get(), false, false, true)), WordsOf(source));
  EXPECT_EQ(CBitmap32().ToTBitmap(), nullptr);
}

TEST(Bitmap32, SetAlphaFromBitmapTakesTheSmallerOfAlphaAndMeanColour) {
  // Target 3 x 2; other 2 x 3: the overlap is the left 2 x 2.
  CBitmap32 target = BitmapOf(3, 2, {0xFF010203, 0x10010203, 0xFF010203, 0xFF010203, 0x80ABCDEF,
                                     0xFF010203});
  // The other bitmap's own alpha plays no part: its first word has alpha 0 and still gives 0x3C
  // from its colour. Rows must be stepped by each bitmap's own width, so the other's word 3 meets
  // the target's word 4, both at (1, 1). The target's third column lies outside the overlap and
  // keeps its alpha.
  const CBitmap32 other = BitmapOf(2, 3, {0x005A3C1E, 0x00C8C8C8, 0xFFFFFFFF, 0x00000002,
                                          0x00000000, 0x00000000});
  target.SetAlphaFromBitmap(&other);
  // (0x1E + 0x3C + 0x5A) / 3 = 0x3C; 0xC8 mean, but alpha 0x10 is smaller; 0xFF; 2 / 3 = 0.
  EXPECT_EQ(WordsOf(target), (Words{0x3C010203, 0x10010203, 0xFF010203, 0xFF010203, 0x00ABCDEF,
                                    0xFF010203}));
  target.SetAlphaFromBitmap(nullptr);
  target.SetAlphaFromBitmap(&target);  // own mean colour 1: every alpha drops to at most 2
  // Pixel 0 has colour bytes 3, 2 and 1, whose mean is 2, which is below its alpha of 0x3C. Using
  // the target as its own source works because the call reads colour bytes and changes only alpha.
  EXPECT_EQ(target.GetPixels()[0] >> 24, 2u);
}

TEST(Bitmap32, SetAlphaReplacesEveryAlphaByte) {
  // One pixel starts opaque and the other transparent: both must end at 0x7F with their colours
  // untouched, so the value is set outright rather than combined with the old alpha.
  CBitmap32 bitmap = BitmapOf(2, 1, {0xFF123456, 0x00ABCDEF});
  bitmap.SetAlpha(0x7F);
  EXPECT_EQ(WordsOf(bitmap), (Words{0x7F123456, 0x7FABCDEF}));
}

}  // namespace

}  // namespace bitmap32_test
