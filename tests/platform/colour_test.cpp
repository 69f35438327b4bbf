/*
 * Checks conversions between packed colours, three-byte colours and HSV, and the blending of two
 * colours. A packed colour keeps red in its low byte, then green, then blue. Hue, saturation and
 * value all run from 0 to 255, so one sixth of the hue circle is 42.5. Tables drive the packed and
 * the three-byte variants with the same rows, which holds the two to the same results.
 */
#include "platform/colour.h"

#include <gtest/gtest.h>

#include <limits>

namespace colour_test {

namespace {

ColourBytes BytesOf(uint32_t colour) {
  ColourBytes b;
  // The top byte is dropped here, as three-byte colours have no place for it.
  ColourBytes_Set(b, colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return b;
}

// Expected values come from Python's colorsys.rgb_to_hsv, scaled to 0..255.
TEST(Colour, ColourToHsvMatchesReference) {
  // For 0x336699 red is 153, green 102 and blue 51: the value is 153, the saturation 102 / 153 *
  // 255 = 170, and the hue (102 - 51) / 102 * 42.5 = 21.25.
  const struct {
    uint32_t colour;
    float h, s, v;
  } rows[] = {
      {0x0000FF, 0, 255, 255},          {0x00FF00, 85, 255, 255},
      {0xFF0000, 170, 255, 255},        {0x00FFFF, 42.5f, 255, 255},
      {0xFF00FF, 212.5f, 255, 255},     {0xFFFF00, 127.5f, 255, 255},
      {0x336699, 21.25f, 170, 153},     {0x123456, 21.25f, 201.6279f, 86},
      {0xC0FFEE, 53.9683f, 63, 255},    {0x0A0B0C, 21.25f, 42.5f, 12},
      {0x7F3F1F, 155.8333f, 192.7559f, 127}, {0xFF8000, 148.6667f, 255, 255},
      {0x808080, 0, 0, 128},            {0x000000, 0, 0, 0},
      {0xFFFFFFFF, 0, 0, 255},  // the alpha byte plays no part
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.colour);
    // Starting from -1 exposes a field left unwritten, which matters for greys, where hue and
    // saturation must really be set to 0.
    HSVColour hsv{-1, -1, -1};
    EXPECT_EQ(&ColourToHSV(hsv, row.colour), &hsv);
    EXPECT_NEAR(hsv.h, row.h, 1e-3f);
    EXPECT_NEAR(hsv.s, row.s, 1e-3f);
    EXPECT_NEAR(hsv.v, row.v, 1e-3f);

    HSVColour fromBytes{-1, -1, -1};
    ColourBytesToHSV(fromBytes, BytesOf(row.colour));
    // Exact comparison is intended: both entry points must yield identical floats, not merely
    // close ones.
    EXPECT_EQ(fromBytes.h, hsv.h);
    EXPECT_EQ(fromBytes.s, hsv.s);
    EXPECT_EQ(fromBytes.v, hsv.v);
  }
}

// Expected colours from colorsys.hsv_to_rgb, each channel * 255 + 0.5 truncated.
TEST(Colour, HsvToColourMatchesReference) {
  // For hue 30, saturation 200 and value 100, red is 100, green 76.9 and blue 21.6, which round to
  // 0x64, 0x4D and 0x16. Hue 255 closes the circle and gives the same red as hue 0.
  const struct {
    float h, s, v;
    uint32_t colour;
  } rows[] = {
      {0, 255, 255, 0x0000FF},     {85, 255, 255, 0x00FF00},   {170, 255, 255, 0xFF0000},
      {255, 255, 255, 0x0000FF},   {42.5f, 255, 255, 0x00FFFF}, {30, 200, 100, 0x164D64},
      {100, 128, 200, 0x87C864},   {150, 50, 250, 0xFAE0C9},   {200, 255, 64, 0x40002D},
      {240, 100, 180, 0x866DB4},   {10, 10, 10, 0x0A0A0A},     {0, 0, 128, 0x808080},
      {123, 0, 255, 0xFFFFFF},     {0, 0, 0, 0x000000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << row.h << " " << row.s << " " << row.v);
    const HSVColour hsv{row.h, row.s, row.v};
    EXPECT_EQ(HSVToColour(hsv), row.colour);
    ColourBytes bytes{};
    HSVToColourBytes(bytes, row.h, row.s, row.v);
    EXPECT_EQ(ColourBytes_ToColour(bytes), row.colour);
  }
}

TEST(Colour, HsvRoundTripKeepsEveryGrid) {
  // Since 255 is 15 * 17, the step hits both ends of the range and gives 16 levels per channel,
  // 4096 colours in all.
  for (uint32_t r = 0; r < 256; r += 17) {
    for (uint32_t g = 0; g < 256; g += 17) {
      for (uint32_t b = 0; b < 256; b += 17) {
        const uint32_t colour = r | g << 8 | b << 16;
        HSVColour hsv;
        // The nesting works because ColourToHSV returns the record it was given. ASSERT ends the
        // test at the first mismatch instead of reporting thousands.
        ASSERT_EQ(HSVToColour(ColourToHSV(hsv, colour)), colour) << std::hex << colour;
      }
    }
  }
}

TEST(Colour, SetClampsAndHostileHsvStaysInRange) {
  HSVColour hsv;
  HSVColour_Set(hsv, -5, 300, 128.5f);
  EXPECT_EQ(hsv.h, 0.0f);
  EXPECT_EQ(hsv.s, 255.0f);
  // A fraction within the range is kept, as setting clamps but does not round.
  EXPECT_EQ(hsv.v, 128.5f);

  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // Unclamped records: channels are clamped, and NaN channels become 0, never a bad conversion.
  EXPECT_EQ(HSVToColour({0, 0, 1e9f}), 0xFFFFFFu);
  EXPECT_EQ(HSVToColour({0, 0, -1e9f}), 0x000000u);
  EXPECT_EQ(HSVToColour({nan, 255, 255}), 0x0000FFu);
  EXPECT_EQ(HSVToColour({inf, 255, 255}), 0x0000FFu);
  EXPECT_EQ(HSVToColour({1e30f, 255, 255}), 0xFF00FFu);  // last sector with f = 0
  // Only the empty top byte is required here; the channel values for a NaN saturation are left
  // open.
  EXPECT_EQ(HSVToColour({0, nan, 255}) >> 24, 0u);
}

TEST(Colour, MergeRoundsTiesToEvenAndWraps) {
  // Each channel is first + (second - first) * amount. For 0x0000FF and 0xFF0000 at 0.25, red is
  // 191.25 and becomes 0xBF, blue is 63.75 and becomes 0x40.
  const struct {
    uint32_t first, second;
    float amount;
    uint32_t merged;
  } rows[] = {
      {0x000000, 0xFFFFFF, 0.5f, 0x808080},    // 127.5 rounds to 128
      {0x010101, 0x020202, 0.5f, 0x020202},    // 1.5 rounds to 2
      {0x020202, 0x030303, 0.5f, 0x020202},    // 2.5 rounds to 2
      {0xFF112233, 0x00445566, 0.0f, 0x112233},  // first colour, alpha 0
      {0x112233, 0xFF445566, 1.0f, 0x445566},
      {0x0000FF, 0xFF0000, 0.25f, 0x4000BF},
      {0x000000, 0x0000C8, 2.0f, 0x000090},    // 400 keeps its low 8 bits: 144
      {0x000000, 0x000064, -1.0f, 0x00009C},   // -100 wraps to 156
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.first << " " << row.second << " "
                                    << row.amount);
    EXPECT_EQ(MergeColour(row.first, row.second, row.amount), row.merged);
    ColourBytes merged{};
    MergeColourBytes(merged, BytesOf(row.first), BytesOf(row.second), row.amount);
    EXPECT_EQ(ColourBytes_ToColour(merged), row.merged & 0xFFFFFF);
  }
  // Amounts far outside any sensible range give some colour, never an overflowing conversion.
  EXPECT_EQ(MergeColour(0x000000, 0xFFFFFF, std::numeric_limits<float>::quiet_NaN()), 0u);
  // The product of about 2.5e32 fits no integer type, and the expected channel value is then 0.
  EXPECT_EQ(MergeColour(0x000000, 0xFFFFFF, 1e30f), 0u);
}

TEST(Colour, ThreeByteColour) {
  ColourBytes c;
  ColourBytes_Set(c, 1, 2, 3);
  EXPECT_EQ(c.b, 3);
  EXPECT_EQ(c.g, 2);
  EXPECT_EQ(c.r, 1);
  EXPECT_EQ(ColourBytes_ToColour(c), 0x030201u);

  ColourBytes swapped;
  ColourBytesSwap(swapped, c);
  EXPECT_EQ(ColourBytes_ToColour(swapped), 0x010203u);
  // Source and destination are the same object, so both outer channels must be read before either
  // is written; otherwise 1, 2, 3 would end as 3, 2, 3.
  ColourBytesSwap(c, c);
  EXPECT_EQ(ColourBytes_ToColour(c), 0x010203u);
}

}  // namespace

}  // namespace colour_test
