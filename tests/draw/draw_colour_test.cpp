// The draw alpha, the two ways an alpha becomes a byte, the four corner colours with and
// without corner ids, and the limits of the drawing depth.
#include "draw/draw_colour.h"

#include <gtest/gtest.h>

#include <limits>

#include "draw/draw_depth.h"

namespace draw_colour_test {

namespace {

TEST(DrawColour, TheDrawAlphaIsClampedTruncatedAndCarriedInTheColour) {
  struct Case {
    float alpha;
    uint32_t byte;
  };
  const Case cases[] = {{1.5f, 255}, {-1.0f, 0}, {0.5f, 127}, {1.0f, 255}, {0.0f, 0},
                        {std::numeric_limits<float>::quiet_NaN(), 0}};
  Draw_SetColour(0x00123456);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    Draw_SetAlpha(c.alpha);
    EXPECT_EQ(Draw_GetColour(), 0x00123456u | c.byte << 24);
    EXPECT_EQ(Draw_GetAlpha(), static_cast<float>(c.byte) / 255.0f);
  }
}

// Truncation and rounding differ at halves and just below a whole byte; both limit to 0..255.
TEST(DrawColour, AlphaBytesAreTruncatedOrRoundedToEven) {
  struct Case {
    float alpha;
    int truncated, rounded;
  };
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const Case cases[] = {
      {0.5f, 127, 128},             // 127.5: halves go to the even neighbour
      {2.5f / 255.0f, 2, 2},        // 2.5 rounds down to even
      {3.5f / 255.0f, 3, 4},        // 3.5 rounds up to even
      {0.999f, 254, 255},           {1.0f, 255, 255},
      {7.0f, 255, 255},             {-0.001f, 0, 0},
      {-inf, 0, 0},                 {inf, 255, 255},
      {nan, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.alpha);
    EXPECT_EQ(Colour_FloatToByte(c.alpha), c.truncated);
    EXPECT_EQ(Draw_AlphaByteRounded(c.alpha), c.rounded);
  }
}

// White at 0.5 with corner ids on: alpha 0x7F, and (red, blue) low bits (0, 0), (1, 0), (0, 1),
// (1, 1) for top-left, top-right, bottom-right, bottom-left.
TEST(DrawColour, CornerIdsReplaceTheLowBitsOfRedAndBlue) {
  struct Case {
    bool cornerIds;
    uint32_t colour;
    float alpha;
    uint32_t expected[4];
  };
  const Case cases[] = {
      {true, 0xFFFFFF, 0.5f, {0x7FFEFFFE, 0x7FFEFFFF, 0x7FFFFFFE, 0x7FFFFFFF}},
      {true, 0xAB000000, 1.0f, {0xFF000000, 0xFF000001, 0xFF010000, 0xFF010001}},
      {false, 0xAB123457, 0.25f, {0x3F123457, 0x3F123457, 0x3F123457, 0x3F123457}},
      {false, 0xFFFFFF, 2.0f, {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << std::hex << c.colour << " " << c.alpha);
    Draw_SetCornerIds(c.cornerIds);
    EXPECT_EQ(Draw_GetCornerIds(), c.cornerIds);
    const uint32_t* words = Draw_GetVertexColours(c.colour, c.alpha);
    for (int i = 0; i < 4; ++i) EXPECT_EQ(words[i], c.expected[i]) << "corner " << i;
  }
  Draw_SetCornerIds(false);
}

TEST(DrawDepth, TheDepthIsLimitedToSixteenThousandEitherWay) {
  EXPECT_EQ(Draw_GetDepth(), 0.0f);
  const float cases[][2] = {{20000, 16000}, {-20000, -16000}, {123.5f, 123.5f}, {16000, 16000},
                            {-15999.5f, -15999.5f}};
  for (const auto& c : cases) {
    Draw_SetDepth(c[0]);
    EXPECT_EQ(Draw_GetDepth(), c[1]) << c[0];
  }
}

}  // namespace

}  // namespace draw_colour_test
