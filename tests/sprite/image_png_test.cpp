// PNG decoding: every colour type and bit depth, tRNS, interlacing, hostile files with their
// console lines, the held decoder state, and the downscale by the texture global scale. Test
// images are written with libpng at test time.
#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/console.h"
#include "sprite/image_decode.h"
#include "support/capture_console.h"
#include "support/image_writers.h"

namespace image_png_test {

namespace {

using Bytes = std::vector<uint8_t>;
using test::PngDescription;

// Generates samples, has libpng write them as a file, decodes it with Image_Load and compares the
// result with words worked out from the same samples. Fill sets up a PngDescription;
// test::WritePng turns it into file bytes and Expected into RGBA words, so both sides share one
// source. A word holds red in its lowest byte and alpha in its highest. Load copies the pixels out
// at once, since the decoder holds on to its result until Image_FreeDecoder. The hostile cases
// patch a good file and recompute the chunk CRC wherever the damage has to get past the checksum.
uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a) { return r | g << 8 | b << 16 | a << 24; }

// A sample at 'depth' widened to 8 bits. 16-bit samples are generated as multiples of 257, so
// any correct reduction gives v / 257.
uint32_t To8(uint32_t v, int depth) {
  // 65535 / 255 is 257, so a generated sample such as 3 * 257 = 771 comes back as exactly 3,
  // whether the decoder rounds or drops the low byte.
  if (depth == 16) return v / 257;
  // Stretches the full range of the depth onto 0..255: at depth 2 the levels 0, 1, 2, 3 become 0,
  // 85, 170, 255, and at depth 8 the value is unchanged.
  return v * 255 / ((1u << depth) - 1);
}

// Fills 'd' with a pattern that reaches many values of every channel, a palette and, when asked,
// tRNS data: a key colour taken from pixel (1, 0) or, with 'keyAbsent', one no pixel has.
void Fill(PngDescription& d, bool trns, bool keyAbsent = false) {
  const int channels = test::PngChannels(d.colourType);
  // 16-bit images also use only 256 levels, because each one is multiplied by 257 when it is
  // stored.
  const uint32_t levels = d.bitDepth == 16 ? 256 : (1u << d.bitDepth);
  d.samples.clear();
  for (uint32_t y = 0; y < d.height; ++y) {
    for (uint32_t x = 0; x < d.width; ++x) {
      for (int c = 0; c < channels; ++c) {
        // The modulo keeps every sample, palette indices included, inside the range of the depth.
        // Pixel (1, 0) of an 8-bit RGB image gets 7, 12, 17, which then serves as its key colour.
        uint32_t v = (x * 7 + y * 13 + c * 5 + x * y) % levels;
        if (keyAbsent && v == 3) v = 4;  // the absent key's channels are 3
        d.samples.push_back(static_cast<uint16_t>(d.bitDepth == 16 ? v * 257 : v));
      }
    }
  }
  if (d.colourType == 3) {
    // One entry for each index the depth can express, so no sample points past the palette. The
    // casts wrap: entry 7 has red 7 * 37 = 259, stored as 3.
    for (uint32_t i = 0; i < levels; ++i) {
      d.palette.insert(d.palette.end(), {static_cast<uint8_t>(i * 37), static_cast<uint8_t>(i * 91),
                                         static_cast<uint8_t>(255 - i)});
    }
    if (trns) {
      // Only the first half of the palette gets an alpha. At depth 2 that is (4 + 1) / 2 = 2
      // entries, with alpha 1 and 51, while entries 2 and 3 have none and must decode as opaque.
      for (uint32_t i = 0; i < (levels + 1) / 2; ++i) d.trnsAlpha.push_back(static_cast<uint8_t>(i * 50 + 1));
    }
    return;
  }
  if (!trns) return;
  d.trnsKey = true;
  // Samples are interleaved, so the second pixel starts 'channels' samples in. The image must be
  // at least two pixels wide for this to be pixel (1, 0).
  const uint16_t* key = &d.samples[static_cast<size_t>(channels)];
  const uint16_t absent = static_cast<uint16_t>(d.bitDepth == 16 ? 3 * 257 : 3);
  if (d.colourType == 0) {
    d.keyGrey = keyAbsent ? absent : key[0];
  } else {
    d.keyRed = keyAbsent ? absent : key[0];
    d.keyGreen = keyAbsent ? absent : key[1];
    d.keyBlue = keyAbsent ? absent : key[2];
  }
}

// The RGBA words the decoder must give for 'd', worked out from its samples.
std::vector<uint32_t> Expected(const PngDescription& d) {
  const int channels = test::PngChannels(d.colourType);
  std::vector<uint32_t> out;
  // Each step covers one whole pixel, so 's' points at its first channel.
  for (size_t i = 0; i < d.samples.size(); i += channels) {
    const uint16_t* s = &d.samples[i];
    const int depth = d.bitDepth;
    switch (d.colourType) {
      case 0: {
        const uint32_t g = To8(s[0], depth);
        // The key is compared with the sample at its original depth, before To8. A match clears
        // the alpha only; the grey value is still expected in the colour channels.
        out.push_back(Rgba(g, g, g, d.trnsKey && s[0] == d.keyGrey ? 0 : 255));
        break;
      }
      case 2: {
        // All three channels must match for a pixel to be transparent.
        const bool key = d.trnsKey && s[0] == d.keyRed && s[1] == d.keyGreen && s[2] == d.keyBlue;
        out.push_back(Rgba(To8(s[0], depth), To8(s[1], depth), To8(s[2], depth), key ? 0 : 255));
        break;
      }
      case 3: {
        const uint8_t* p = &d.palette[s[0] * 3u];
        // An index past the end of the tRNS list is opaque, as PNG defines for a list shorter than
        // the palette.
        out.push_back(Rgba(p[0], p[1], p[2], s[0] < d.trnsAlpha.size() ? d.trnsAlpha[s[0]] : 255));
        break;
      }
      case 4: {
        const uint32_t g = To8(s[0], depth);
        out.push_back(Rgba(g, g, g, To8(s[1], depth)));
        break;
      }
      default:
        out.push_back(Rgba(To8(s[0], depth), To8(s[1], depth), To8(s[2], depth), To8(s[3], depth)));
    }
  }
  return out;
}

struct Loaded {
  uint32_t* pixels = nullptr;
  int32_t width = 0, height = 0;
  std::vector<uint32_t> copy;
};
// 'pixels' still belongs to the decoder, so the tests only check it for null and compare 'copy',
// which stays valid after a later decode or Image_FreeDecoder.
Loaded Load(const Bytes& png, bool allowScale = false) {
  Loaded l;
  l.pixels = Image_Load(png.data(), static_cast<uint32_t>(png.size()), &l.width, &l.height, allowScale);
  if (l.pixels != nullptr) l.copy.assign(l.pixels, l.pixels + static_cast<size_t>(l.width) * l.height);
  return l;
}

class PngDecode : public ::testing::Test {
 protected:
  void TearDown() override {
    // Both the held image and the scale are global and outlive a test. A scale left at 4 would
    // shrink the scalable images of whichever test runs next.
    Image_FreeDecoder();
    g_TextureGlobalScale = 1;
  }
};

TEST_F(PngDecode, EveryColourTypeAndDepthGivesRgba) {
  struct Case {
    const char* name;
    int colourType, depth;
    // The defaults let a row end at its last true flag; the order is interlaced, trns, keyAbsent.
    bool interlaced = false, trns = false, keyAbsent = false;
  };
  const Case cases[] = {
      {"grey 1", 0, 1},           {"grey 2", 0, 2},          {"grey 4", 0, 4},
      {"grey 8", 0, 8},           {"grey 16", 0, 16},        {"grey 2 interlaced", 0, 2, true},
      {"grey 1 tRNS", 0, 1, false, true},                    {"grey 4 tRNS", 0, 4, false, true},
      {"grey 8 tRNS", 0, 8, false, true},                    {"grey 16 tRNS", 0, 16, false, true},
      {"RGB 8", 2, 8},            {"RGB 16", 2, 16},         {"RGB 8 interlaced", 2, 8, true},
      {"RGB 8 tRNS", 2, 8, false, true},                     {"RGB 16 tRNS interlaced", 2, 16, true, true},
      {"RGB 8 tRNS of a colour no pixel has", 2, 8, false, true, true},
      {"palette 1", 3, 1},        {"palette 2", 3, 2},       {"palette 4", 3, 4},
      {"palette 8", 3, 8},        {"palette 2 tRNS", 3, 2, false, true},
      {"palette 8 tRNS interlaced", 3, 8, true, true},
      {"grey alpha 8", 4, 8},     {"grey alpha 16", 4, 16},  {"grey alpha 8 interlaced", 4, 8, true},
      {"RGBA 8", 6, 8},           {"RGBA 16", 6, 16},        {"RGBA 16 interlaced", 6, 16, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    PngDescription d;
    // 11 x 9 is no multiple of 8 either way, so interlace passes come out uneven and rows of small
    // depths end inside a byte: at depth 1 a row is 11 bits, stored in 2 bytes.
    d.width = 11;
    d.height = 9;
    d.colourType = c.colourType;
    d.bitDepth = c.depth;
    d.interlaced = c.interlaced;
    Fill(d, c.trns, c.keyAbsent);
    const std::vector<uint32_t> expected = Expected(d);
    Loaded l = Load(test::WritePng(d));
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.width, 11);
    EXPECT_EQ(l.height, 9);
    EXPECT_EQ(l.copy, expected);
    // With an absent key nothing may turn transparent. This is checked directly, so it doesn't
    // depend on Expected making the same key comparison.
    if (c.keyAbsent) {
      for (uint32_t px : l.copy) ASSERT_EQ(px >> 24, 255u);
    }
    // Releases the image before the next case, so that each case decodes with nothing held over.
    Image_FreeDecoder();
  }
}

// In a 1 x 1 interlaced image the first Adam7 pass carries the only pixel and the other six are
// empty, so the decoder has to cope with passes that have no rows or columns.
TEST_F(PngDecode, OnePixelInterlacedImageDecodes) {
  PngDescription d;
  d.colourType = 6;
  d.interlaced = true;
  d.samples = {10, 20, 30, 40};
  Loaded l = Load(test::WritePng(d));
  ASSERT_NE(l.pixels, nullptr);
  EXPECT_EQ(l.copy, std::vector<uint32_t>{Rgba(10, 20, 30, 40)});
}

// The 4-byte big-endian field at 'at', and the CRC of the chunk whose type starts at 'type'.
void PutBE32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}
void FixCrc(Bytes& b, size_t type, uint32_t dataLength) {
  // A PNG chunk's CRC covers the type and the data but not the length, and it is stored right
  // after the data.
  PutBE32(b, type + 4 + dataLength, static_cast<uint32_t>(crc32(0, &b[type], 4 + dataLength)));
}
// Offset of the type field of the first chunk 'name'.
size_t FindChunk(const Bytes& b, const char* name) {
  // Starts behind the 8-byte signature, so a result of 0 can only mean that the name was not
  // found.
  for (size_t i = 8; i + 4 <= b.size(); ++i) {
    if (std::memcmp(&b[i], name, 4) == 0) return i;
  }
  return 0;
}

// One bit per pixel keeps even the oversized images small: a row of 16385 pixels takes 2049 bytes.
Bytes SmallPng(uint32_t w, uint32_t h) {
  PngDescription d;
  d.width = w;
  d.height = h;
  d.colourType = 0;
  d.bitDepth = 1;
  Fill(d, false);
  return test::WritePng(d);
}

TEST_F(PngDecode, HostileFilesFailWithTheirLines) {
  const std::string kError = "ReadPNG :: a PNG error occured\n";
  const Bytes good = [] {
    PngDescription d;
    d.width = 40;
    d.height = 30;
    d.colourType = 6;
    Fill(d, false);
    return test::WritePng(d);
  }();
  const size_t idat = FindChunk(good, "IDAT");
  ASSERT_NE(idat, 0u);
  Bytes badCrc = good;
  // The image data starts at idat + 4, so this flips a bit in its third byte. The CRC is left
  // alone on purpose and no longer matches.
  badCrc[idat + 6] ^= 0x40;
  Bytes badDeflate = good;
  // The chunk's length is the big-endian field in the four bytes before its type.
  const uint32_t idatLength = static_cast<uint32_t>(badDeflate[idat - 4]) << 24 | badDeflate[idat - 3] << 16 |
                              badDeflate[idat - 2] << 8 | badDeflate[idat - 1];
  // The first two data bytes are the zlib header and stay intact. With the CRC recomputed below,
  // the failure comes from inflating the data and not from the checksum.
  for (uint32_t i = 2; i < idatLength; ++i) badDeflate[idat + 4 + i] = 0xFF;
  FixCrc(badDeflate, idat, idatLength);
  Bytes zeroWidth = good;
  // The header chunk follows the 8-byte signature: length at 8, type at 12, then 13 data bytes
  // with the width at 16, the height at 20 and the bit depth at 24.
  PutBE32(zeroWidth, 16, 0);
  FixCrc(zeroWidth, 12, 13);
  Bytes badDepth = good;
  badDepth[24] = 3;
  FixCrc(badDepth, 12, 13);

  struct Case {
    const char* name;
    Bytes data;
    std::string lines;
    bool headerFails;  // Image_GetPNGInfo fails too
  };
  // A cut at 20 keeps the width but loses the height, so even the header can't be read. Damage in
  // or after the image data chunk leaves the header whole, and there headerFails is false.
  const Case cases[] = {
      {"not a PNG", Bytes{'G', 'I', 'F', '8', '9', 'a', 1, 0, 1, 0}, "Not a PNG\n" + kError, true},
      {"shorter than the signature", Bytes(good.begin(), good.begin() + 5), "Not a PNG\n" + kError, true},
      {"empty", Bytes{}, "Not a PNG\n" + kError, true},
      {"signature only", Bytes(good.begin(), good.begin() + 8), kError, true},
      {"cut inside the header chunk", Bytes(good.begin(), good.begin() + 20), kError, true},
      {"cut inside the image data", Bytes(good.begin(), good.begin() + static_cast<long>(idat) + 30), kError, false},
      {"image data with a wrong CRC", badCrc, kError, false},
      {"image data that does not inflate", badDeflate, kError, false},
      {"width 0", zeroWidth, kError, true},
      {"bit depth 3", badDepth, kError, true},
      {"width 16385", SmallPng(16385, 1), kError, true},
      {"height 16385", SmallPng(1, 16385), kError, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      // The inner block ends this capture before the second one starts on the same console.
      test::ConsoleCapture console(g_pRuntimeConsole);
      // Starting from 5 shows that the failing call itself writes the -1.
      int32_t w = 5, h = 5;
      EXPECT_EQ(Image_Load(c.data.data(), static_cast<uint32_t>(c.data.size()), &w, &h, false), nullptr);
      EXPECT_EQ(w, -1);
      EXPECT_EQ(h, -1);
      EXPECT_EQ(console.text, c.lines);
    }
    test::ConsoleCapture console(g_pRuntimeConsole);
    int32_t w = 5, h = 5;
    // Only the header matters to this call, so it succeeds for files whose image data is damaged.
    EXPECT_EQ(Image_GetPNGInfo(c.data.data(), static_cast<uint32_t>(c.data.size()), &w, &h), !c.headerFails);
    if (c.headerFails) {
      EXPECT_EQ(w, -1);
      EXPECT_EQ(h, -1);
      EXPECT_EQ(console.text, c.lines);
    }
  }
  Loaded l = Load(good);  // a good file still decodes after all of that
  EXPECT_EQ(l.width, 40);
}

// The two images differ in size as well as colour, so pixels or dimensions left from the first
// decode would show up in the second.
TEST_F(PngDecode, NoDecodeReturnsAnEarlierImage) {
  PngDescription red;
  red.width = 2;
  red.height = 2;
  red.samples = {255, 0, 0, 255, 0, 0, 255, 0, 0, 255, 0, 0};
  PngDescription blue;
  blue.width = 3;
  blue.samples = {0, 0, 255, 0, 0, 255, 0, 0, 255};
  Loaded first = Load(test::WritePng(red));
  ASSERT_NE(first.pixels, nullptr);
  // No Image_FreeDecoder between the two: the second decode is still the second image.
  Loaded second = Load(test::WritePng(blue));
  ASSERT_NE(second.pixels, nullptr);
  EXPECT_EQ(second.width, 3);
  EXPECT_EQ(second.height, 1);
  EXPECT_EQ(second.copy, std::vector<uint32_t>(3, Rgba(0, 0, 255, 255)));
  // A failed decode gives nothing, not the image still held.
  test::ConsoleCapture console(g_pRuntimeConsole);
  // 0x89 is the first byte of the PNG signature, so this data goes wrong only at the second byte.
  const Bytes junk(64, 0x89);
  Loaded third = Load(junk);
  EXPECT_EQ(third.pixels, nullptr);
  EXPECT_EQ(third.width, -1);
}

TEST_F(PngDecode, GetPngInfoReadsTheHeader) {
  int32_t w = 0, h = 0;
  // 300 is 0x012C and needs two bytes, so reading the width in the wrong byte order would give
  // another number.
  const Bytes png = SmallPng(300, 17);
  EXPECT_TRUE(Image_GetPNGInfo(png.data(), static_cast<uint32_t>(png.size()), &w, &h));
  EXPECT_EQ(w, 300);
  EXPECT_EQ(h, 17);
}

TEST_F(PngDecode, GlobalScaleHalvesScalableImages) {
  struct Case {
    const char* name;
    uint32_t w, h;
    int32_t scale;
    bool allowScale;
    int32_t expectW, expectH;
  };
  // Expected sizes come from repeated halving: at scale 4, 256 becomes 128 and then 64. Halving
  // ends once a side is 1, so at scale 8 a 5 x 3 image stops at 2 x 1 and a 3 x 1 image is left
  // alone.
  const Case cases[] = {
      {"256 at scale 4", 256, 256, 4, true, 64, 64},
      {"256 at scale 4, scaling not allowed", 256, 256, 4, false, 256, 256},
      {"256 x 8 at scale 2", 256, 8, 2, true, 128, 4},
      {"3 x 1 at scale 8", 3, 1, 8, true, 3, 1},
      {"5 x 3 at scale 8 stops at one row", 5, 3, 8, true, 2, 1},
      {"scale 1", 16, 16, 1, true, 16, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    g_TextureGlobalScale = c.scale;
    Loaded l = Load(SmallPng(c.w, c.h), c.allowScale);
    ASSERT_NE(l.pixels, nullptr);
    EXPECT_EQ(l.width, c.expectW);
    EXPECT_EQ(l.height, c.expectH);
  }
}

TEST_F(PngDecode, HalvingAveragesEachTwoByTwoBlock) {
  // 4 x 2 RGBA: each output channel is the truncated mean of its block.
  PngDescription d;
  d.width = 4;
  d.height = 2;
  d.colourType = 6;
  // The left block's reds 1, 2, 2, 2 add up to 7 and give 1, not the rounded 2. The right block's
  // reds give 806 / 4 = 201 although two of its pixels have alpha 0, so colour is not weighted by
  // alpha.
  d.samples = {1, 10, 100, 255,  2, 11, 101, 255,  200, 0, 0, 0,  201, 0, 0, 0,
               2, 12, 102, 254,  2, 13, 103, 254,  202, 0, 0, 4,  203, 0, 0, 7};
  g_TextureGlobalScale = 2;
  Loaded l = Load(test::WritePng(d), true);
  ASSERT_NE(l.pixels, nullptr);
  ASSERT_EQ(l.width, 2);
  ASSERT_EQ(l.height, 1);
  EXPECT_EQ(l.copy, (std::vector<uint32_t>{Rgba(7 / 4, 46 / 4, 406 / 4, 1018 / 4),
                                           Rgba(806 / 4, 0, 0, 11 / 4)}));
}

}  // namespace

}  // namespace image_png_test
