// Packed-colour helpers: conversions to and from HSV on 0..255 scales and per-channel blending,
// for packed colours and for three-byte colour records alike.
#include "platform/colour.h"

#include <algorithm>
#include <cmath>

namespace {

struct Rgb {
  float r, g, b;  // 0..1
};

// Clamps to 0..255; NaN passes through unchanged for the caller to deal with.
float Clamp255(float x) { return x < 0.0f ? 0.0f : (x > 255.0f ? 255.0f : x); }

HSVColour RgbToHsv(uint8_t red, uint8_t green, uint8_t blue) {
  const float r = red / 255.0f;
  const float g = green / 255.0f;
  const float b = blue / 255.0f;
  const float max = std::max({r, g, b});
  const float min = std::min({r, g, b});
  const float delta = max - min;
  float h = 0.0f;
  float s = 0.0f;
  if (max != 0.0f) {
    s = delta / max;
    if (s != 0.0f) {
      if (r == max) {
        h = (g - b) * 60.0f / delta;
      } else if (g == max) {
        h = (b - r) * 60.0f / delta + 120.0f;
      } else {
        h = (r - g) * 60.0f / delta + 240.0f;
      }
      if (h < 0.0f) h += 360.0f;
    }
  }
  return {Clamp255(h * 255.0f / 360.0f), Clamp255(s * 255.0f), Clamp255(max * 255.0f)};
}

Rgb HsvToRgb(float hue, float saturation, float value) {
  float h = hue * 360.0f / 255.0f;
  if (h == 360.0f) h = 0.0f;
  const float s = saturation / 255.0f;
  const float v = value / 255.0f;
  if (s == 0.0f) return {v, v, v};
  h /= 60.0f;
  // Sectors 0..5; any other (including a NaN or out-of-range hue) takes the last row. The
  // float is only converted when it is known to fit.
  const int i = (h > -1.0f && h < 6.0f) ? static_cast<int>(h) : 5;
  const float f = h - std::trunc(h);
  const float p = (1.0f - s) * v;
  const float q = (1.0f - f * s) * v;
  const float t = (1.0f - (1.0f - f) * s) * v;
  switch (i) {
    case 0: return {v, t, p};
    case 1: return {q, v, p};
    case 2: return {p, v, t};
    case 3: return {p, q, v};
    case 4: return {t, p, v};
    default: return {v, p, q};
  }
}

// channel * 255 + 0.5, truncated and clamped to 0..255; clamping before the conversion keeps a
// huge or NaN channel (from unclamped HSV input) from overflowing the integer.
uint8_t ChannelToByte(float channel) {
  const float x = channel * 255.0f + 0.5f;
  if (!(x >= 0.0f)) return 0;
  if (x >= 255.0f) return 255;
  return static_cast<uint8_t>(x);
}

// Rounds to nearest, ties to even, and keeps the low 8 bits; values beyond the 64-bit range (or
// NaN) give 0 rather than an undefined conversion.
uint8_t MergeChannel(uint8_t first, uint8_t second, float amount) {
  const float mixed = first * (1.0f - amount) + second * amount;
  const float rounded = std::nearbyint(mixed);
  if (!(std::fabs(rounded) < 9.0e18f)) return 0;
  return static_cast<uint8_t>(static_cast<uint64_t>(static_cast<int64_t>(rounded)) & 0xFFu);
}

uint32_t Pack(uint8_t red, uint8_t green, uint8_t blue) {
  return static_cast<uint32_t>(red) | (static_cast<uint32_t>(green) << 8) |
         (static_cast<uint32_t>(blue) << 16);
}

}  // namespace

HSVColour& ColourToHSV(HSVColour& hsv, uint32_t colour) {
  hsv = RgbToHsv(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF);
  return hsv;
}

void ColourBytesToHSV(HSVColour& hsv, const ColourBytes& colour) {
  hsv = RgbToHsv(colour.r, colour.g, colour.b);
}

void HSVColour_Set(HSVColour& hsv, float h, float s, float v) {
  hsv = {Clamp255(h), Clamp255(s), Clamp255(v)};
}

uint32_t HSVToColour(const HSVColour& hsv) {
  const Rgb c = HsvToRgb(hsv.h, hsv.s, hsv.v);
  return Pack(ChannelToByte(c.r), ChannelToByte(c.g), ChannelToByte(c.b));
}

void HSVToColourBytes(ColourBytes& colour, float h, float s, float v) {
  const Rgb c = HsvToRgb(h, s, v);
  colour = {ChannelToByte(c.b), ChannelToByte(c.g), ChannelToByte(c.r)};
}

uint32_t MergeColour(uint32_t first, uint32_t second, float amount) {
  return Pack(MergeChannel(first & 0xFF, second & 0xFF, amount),
              MergeChannel((first >> 8) & 0xFF, (second >> 8) & 0xFF, amount),
              MergeChannel((first >> 16) & 0xFF, (second >> 16) & 0xFF, amount));
}

void MergeColourBytes(ColourBytes& result, const ColourBytes& first, const ColourBytes& second,
                      float amount) {
  result = {MergeChannel(first.b, second.b, amount), MergeChannel(first.g, second.g, amount),
            MergeChannel(first.r, second.r, amount)};
}

void ColourBytes_Set(ColourBytes& colour, uint8_t red, uint8_t green, uint8_t blue) {
  colour = {blue, green, red};
}

uint32_t ColourBytes_ToColour(const ColourBytes& colour) {
  return colour.b * 65536u + colour.g * 256u + colour.r;
}

void ColourBytesSwap(ColourBytes& result, const ColourBytes& source) {
  const ColourBytes s = source;
  result = {s.r, s.g, s.b};
}
