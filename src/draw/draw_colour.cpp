// The draw colours, the draw alpha and the corner-id switch.
#include "draw/draw_colour.h"

#include "platform/colour.h"

#include <cmath>

namespace {

// The top byte must equal g_alpha at all times, because shapes such as Draw_Circle use this word
// as it is and do not put the alpha in again.
uint32_t g_colour = 0xFF000000u;
uint32_t g_defaultColour = 0xFFFFFFFFu;
int32_t g_alpha = 255;  // the draw alpha byte
bool g_cornerIds = false;
uint32_t g_vertexColours[4];

// Corner numbers in the lowest bits of red (bit 0) and blue (bit 16).
constexpr uint32_t kCornerMask = 0x00010001u;
constexpr uint32_t kCornerBits[4] = {0u, 0x1u, 0x10000u, 0x10001u};

}  // namespace

uint32_t MakeColour(int32_t r, int32_t g, int32_t b) {
  // Each argument becomes unsigned before it is masked, so out-of-range values wrap: -1 gives 255
  // and 256 gives 0.
  return (static_cast<uint32_t>(b) & 255u) << 16 | (static_cast<uint32_t>(g) & 255u) << 8 |
         (static_cast<uint32_t>(r) & 255u);
}

uint32_t Colour_Pack(int32_t a, int32_t b, int32_t c, int32_t alpha) {
  // Alpha needs no mask, since the shift by 24 pushes all but its low eight bits out of the word.
  return (static_cast<uint32_t>(a) & 255u) << 16 | (static_cast<uint32_t>(b) & 255u) << 8 |
         (static_cast<uint32_t>(c) & 255u) | static_cast<uint32_t>(alpha) << 24;
}

uint8_t Colour_FloatToByte(float x) {
  if (!(x > 0.0f)) return 0;
  // 0.5 gives 127.5 and so 127, where Draw_AlphaByteRounded gives 128 for the same alpha.
  return x >= 1.0f ? 255 : static_cast<uint8_t>(x * 255.0f);
}

uint32_t Colour_Merge(uint32_t c1, uint32_t c2, float t) { return MergeColour(c1, c2, t); }

void Draw_SetColour(uint32_t colour) {
  g_colour = Colour_SetAlpha(colour, static_cast<uint8_t>(g_alpha));
}
void Draw_SetDefaultColour(uint32_t colour) { g_defaultColour = colour; }
uint32_t Draw_GetColour() { return g_colour; }
uint32_t Draw_GetDefaultColour() { return g_defaultColour; }

void Draw_SetAlpha(float alpha) {
  g_alpha = Colour_FloatToByte(alpha);
  // The stored colour is rewritten at once, so the next Draw_GetColour carries the new alpha
  // without another Draw_SetColour.
  g_colour = Colour_SetAlpha(g_colour, static_cast<uint8_t>(g_alpha));
}

float Draw_GetAlpha() { return static_cast<float>(g_alpha) / 255.0f; }
uint8_t Draw_GetAlphaByte() { return static_cast<uint8_t>(g_alpha); }

void Draw_SetCornerIds(bool on) { g_cornerIds = on; }
bool Draw_GetCornerIds() { return g_cornerIds; }

// The comparisons are written so that NaN gives 0 and no out-of-range float reaches a cast.
uint8_t Draw_AlphaByteRounded(float alpha) {
  const float a = alpha * 255.0f;
  if (!(a > 0.0f)) return 0;
  return a >= 255.0f ? 255 : static_cast<uint8_t>(std::nearbyint(a));
}

void Draw_SetCornerBits(uint32_t c[4]) {
  // Both bits are cleared before the corner number goes in: 0xFFFFFFFF becomes 0xFFFEFFFE at the
  // top left and stays as it is at the bottom left.
  for (int32_t i = 0; i < 4; ++i) c[i] = (c[i] & ~kCornerMask) | kCornerBits[i];
}

const uint32_t* Draw_GetVertexColours(uint32_t colour, float alpha) {
  const uint32_t word = Colour_SetAlpha(colour, Colour_FloatToByte(alpha));
  for (uint32_t& c : g_vertexColours) c = word;
  if (g_cornerIds) Draw_SetCornerBits(g_vertexColours);
  return g_vertexColours;
}
