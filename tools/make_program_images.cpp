// Writes the C++ source of the images stored in the program: one block (a 32-bit count, count
// pairs of 32-bit size and offset from the block's start, then the images) and the glyph table of
// the debug overlay's font. Images 0-14 are 64 x 64 "RAW " blobs (0 plain white, 1-14 the
// particle shapes, white with the shape in alpha), 15 the overlay font as a 256 x 128 "RAW " blob
// rendered with FreeType, 16 a 64 x 64 PNG glow and 17 a 1920 x 1080 PNG splash.
// Usage: make_program_images FONT.ttf OUT.cpp
// Everything is computed, so the output is the same on every run; the build runs this once.
#include <ft2build.h>
#include FT_FREETYPE_H
#include <png.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kShapeSize = 64;
constexpr int kFontWidth = 256;
constexpr int kFontHeight = 128;
constexpr float kPi = 3.14159265f;

// ---- Image containers ----

void PutLE32(Bytes* out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// An image of 4 bytes a pixel (R, G, B, A) or 3 (R, G, B), rows top first.
struct Image {
  int width = 0;
  int height = 0;
  int channels = 4;
  Bytes pixels;
  Image(int w, int h, int c = 4)
      : width(w), height(h), channels(c), pixels(static_cast<size_t>(w) * h * c, 0) {}
  uint8_t* At(int x, int y) { return &pixels[(static_cast<size_t>(y) * width + x) * channels]; }
};

// A "RAW " blob of an RGBA image: the magic, width, height, 16-bit flag 0, then the pixels.
Bytes RawBlob(const Image& image) {
  Bytes out = {'R', 'A', 'W', ' '};
  PutLE32(&out, static_cast<uint32_t>(image.width));
  PutLE32(&out, static_cast<uint32_t>(image.height));
  PutLE32(&out, 0);
  out.insert(out.end(), image.pixels.begin(), image.pixels.end());
  return out;
}

// A PNG file of the image through libpng's simplified writer, in one pass into a buffer of the
// largest size the image can take; empty when libpng fails.
Bytes PngBlob(const Image& image) {
  png_image png{};
  png.version = PNG_IMAGE_VERSION;
  png.width = static_cast<png_uint_32>(image.width);
  png.height = static_cast<png_uint_32>(image.height);
  png.format = image.channels == 3 ? PNG_FORMAT_RGB : PNG_FORMAT_RGBA;
  png_alloc_size_t size = PNG_IMAGE_PNG_SIZE_MAX(png);
  const auto buffer = std::make_unique_for_overwrite<uint8_t[]>(size);  // not cleared: megabytes
  if (!png_image_write_to_memory(&png, buffer.get(), &size, 0, image.pixels.data(), 0, nullptr)) {
    return {};
  }
  return Bytes(buffer.get(), buffer.get() + size);
}

// ---- Particle shapes ----
// Each shape is a coverage function of the texel's position relative to the image centre, in
// texels; it is averaged over 4 x 4 samples a texel, so hard edges come out anti-aliased.

using Coverage = float (*)(float x, float y);

float Clamp01(float v) { return std::min(1.0f, std::max(0.0f, v)); }
float Smooth(float edge0, float edge1, float v) {
  const float t = Clamp01((v - edge0) / (edge1 - edge0));
  return t * t * (3 - 2 * t);
}

// Value noise on a lattice of 'cell' texels, from an integer hash: the same on every run.
float Hash(int x, int y, int seed) {
  uint32_t h = static_cast<uint32_t>(x) * 374761393u + static_cast<uint32_t>(y) * 668265263u +
               static_cast<uint32_t>(seed) * 2246822519u;
  h = (h ^ (h >> 13)) * 1274126177u;
  return static_cast<float>((h ^ (h >> 16)) & 0xFFFF) / 65535.0f;
}
float Noise(float x, float y, float cell, int seed) {
  const float fx = x / cell, fy = y / cell;
  const int ix = static_cast<int>(std::floor(fx)), iy = static_cast<int>(std::floor(fy));
  const float tx = Smooth(0, 1, fx - ix), ty = Smooth(0, 1, fy - iy);
  const float top = Hash(ix, iy, seed) + (Hash(ix + 1, iy, seed) - Hash(ix, iy, seed)) * tx;
  const float bottom =
      Hash(ix, iy + 1, seed) + (Hash(ix + 1, iy + 1, seed) - Hash(ix, iy + 1, seed)) * tx;
  return top + (bottom - top) * ty;
}
// Three octaves of noise, 0..1.
float Fractal(float x, float y, float cell, int seed) {
  return (Noise(x, y, cell, seed) * 4 + Noise(x, y, cell / 2, seed + 1) * 2 +
          Noise(x, y, cell / 4, seed + 2)) / 7;
}

// Distance from (x, y) to the segment (ax, ay)-(bx, by).
float SegmentDistance(float x, float y, float ax, float ay, float bx, float by) {
  const float dx = bx - ax, dy = by - ay;
  const float t = Clamp01(((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy));
  return std::hypot(x - ax - t * dx, y - ay - t * dy);
}

// Inside a five-pointed star of outer radius 'outer' and inner radius 'inner', point up.
bool InStar(float x, float y, float outer, float inner) {
  float px[10], py[10];
  for (int i = 0; i < 10; ++i) {
    const float r = i % 2 == 0 ? outer : inner;
    const float a = -kPi / 2 + i * kPi / 5;
    px[i] = r * std::cos(a);
    py[i] = r * std::sin(a);
  }
  bool inside = false;
  for (int i = 0, j = 9; i < 10; j = i++) {
    if ((py[i] > y) != (py[j] > y) &&
        x < (px[j] - px[i]) * (y - py[i]) / (py[j] - py[i]) + px[i]) {
      inside = !inside;
    }
  }
  return inside;
}

// A six-armed snowflake: arms with two pairs of side branches, lines 2.4 texels wide.
float Snowflake(float x, float y) {
  float d = 1e9f;
  for (int arm = 0; arm < 6; ++arm) {
    const float a = arm * kPi / 3, c = std::cos(a), s = std::sin(a);
    const float u = x * c + y * s, v = -x * s + y * c;  // into the arm's frame
    d = std::min(d, SegmentDistance(u, v, 0, 0, 28, 0));
    for (float at : {12.0f, 20.0f}) {
      const float len = at == 12.0f ? 9.0f : 6.0f;
      d = std::min(d, SegmentDistance(u, v, at, 0, at + len * 0.6f, len * 0.8f));
      d = std::min(d, SegmentDistance(u, v, at, 0, at + len * 0.6f, -len * 0.8f));
    }
  }
  return d < 1.2f ? 1.0f : 0.0f;
}

// The fourteen shapes, in the order of the particle shapes.
const Coverage kShapes[14] = {
    // pixel: a hard 4 x 4 dot
    [](float x, float y) { return std::fabs(x) < 2 && std::fabs(y) < 2 ? 1.0f : 0.0f; },
    // disk
    [](float x, float y) { return std::hypot(x, y) < 29 ? 1.0f : 0.0f; },
    // square
    [](float x, float y) { return std::fabs(x) < 24 && std::fabs(y) < 24 ? 1.0f : 0.0f; },
    // line: a horizontal bar fading towards its ends
    [](float x, float y) {
      return std::fabs(y) < 2 ? Clamp01((31 - std::fabs(x)) / 8) : 0.0f;
    },
    // star
    [](float x, float y) { return InStar(x, y + 2, 31, 12.5f) ? 1.0f : 0.0f; },
    // circle: a thin outline
    [](float x, float y) { return std::fabs(std::hypot(x, y) - 28) < 1.5f ? 1.0f : 0.0f; },
    // ring: a soft band
    [](float x, float y) {
      const float d = (std::hypot(x, y) - 20) / 6;
      return std::exp(-d * d);
    },
    // sphere: opaque in the middle, soft towards the rim
    [](float x, float y) {
      const float r = std::hypot(x, y) / 30;
      return r < 1 ? std::sqrt(1 - r * r) : 0.0f;
    },
    // flare: a glow with four long rays
    [](float x, float y) {
      const float r = std::hypot(x, y);
      const float glow = std::exp(-r / 7);
      const float ray = std::max(std::exp(-std::fabs(y) / 0.9f), std::exp(-std::fabs(x) / 0.9f)) *
                        Clamp01(1 - r / 31);
      return Clamp01(glow + ray);
    },
    // spark: a sharp four-pointed glint
    [](float x, float y) {
      const float ax = std::fabs(x), ay = std::fabs(y);
      return Clamp01(1 - std::sqrt(ax * ay) / 3.5f - std::hypot(x, y) / 30);
    },
    // explosion: a ragged ball, brighter inside
    [](float x, float y) {
      const float r = std::hypot(x, y);
      const float edge = 20 + 9 * Fractal(x + 64, y + 64, 16, 11);
      return Smooth(edge, edge - 6, r) * (0.55f + 0.45f * Fractal(x, y, 8, 12));
    },
    // cloud: overlapping soft puffs
    [](float x, float y) {
      const float puffs[5][3] = {{0, 4, 16}, {-14, 6, 11}, {14, 7, 12}, {-6, -6, 12}, {8, -7, 10}};
      float a = 0;
      for (const auto& p : puffs) {
        const float d = std::hypot(x - p[0], y - p[1]) / p[2];
        a = std::max(a, Smooth(1.0f, 0.6f, d));
      }
      return a * (0.8f + 0.2f * Fractal(x, y, 12, 21));
    },
    // smoke: a faint wisp
    [](float x, float y) {
      const float r = std::hypot(x, y) / 30;
      return Smooth(1.0f, 0.2f, r) * Fractal(x + 32, y, 14, 31) * 0.8f;
    },
    // snow
    [](float x, float y) { return Snowflake(x, y); },
};

Image ShapeImage(Coverage shape) {
  Image image(kShapeSize, kShapeSize);
  for (int y = 0; y < kShapeSize; ++y) {
    for (int x = 0; x < kShapeSize; ++x) {
      float sum = 0;
      for (int sy = 0; sy < 4; ++sy) {
        for (int sx = 0; sx < 4; ++sx) {
          sum += Clamp01(shape(x + (sx + 0.5f) / 4 - 32, y + (sy + 0.5f) / 4 - 32));
        }
      }
      uint8_t* p = image.At(x, y);
      p[0] = p[1] = p[2] = 255;
      p[3] = static_cast<uint8_t>(std::lround(sum / 16 * 255));
    }
  }
  return image;
}

// Image 0: plain opaque white.
Image WhiteImage() {
  Image image(kShapeSize, kShapeSize);
  std::fill(image.pixels.begin(), image.pixels.end(), 255);
  return image;
}

// Image 16: a round glow, white in alpha.
Image GlowImage() {
  return ShapeImage([](float x, float y) {
    const float r = std::hypot(x, y) / 12;
    return std::exp(-r * r) * Smooth(32, 26, std::hypot(x, y));
  });
}

// Image 17: the splash, a calm vertical gradient from deep blue to teal with a soft pale ring in
// the middle. Rows away from the ring are one colour, so the PNG stays small.
Image SplashImage() {
  constexpr int kW = 1920, kH = 1080;
  constexpr float kRadius = 180, kHalfWidth = 14;  // the ring's middle and its reach
  Image image(kW, kH, 3);
  const float top[3] = {18, 32, 64}, bottom[3] = {24, 96, 112}, ring[3] = {224, 240, 240};
  for (int y = 0; y < kH; ++y) {
    const float t = static_cast<float>(y) / (kH - 1);
    float row[3];
    for (int c = 0; c < 3; ++c) row[c] = top[c] + (bottom[c] - top[c]) * t;
    for (int x = 0; x < kW; ++x) {
      const float dx = x + 0.5f - kW / 2, dy = y + 0.5f - kH / 2;
      const float r2 = dx * dx + dy * dy;
      float a = 0;  // the ring's cover: 20 pixels wide with soft rims
      if (r2 > (kRadius - kHalfWidth) * (kRadius - kHalfWidth) &&
          r2 < (kRadius + kHalfWidth) * (kRadius + kHalfWidth)) {
        a = Smooth(kHalfWidth, kHalfWidth - 4, std::fabs(std::sqrt(r2) - kRadius));
      }
      uint8_t* p = image.At(x, y);
      for (int c = 0; c < 3; ++c) {
        p[c] = static_cast<uint8_t>(std::lround(row[c] + (ring[c] - row[c]) * a));
      }
    }
  }
  return image;
}

// ---- The overlay font ----
// Characters 32..136 on a 256 x 128 image, white in alpha, in rows at fixed heights; a glyph's
// width is also its advance: the font's advance plus room for an outline, and for the digits
// that of '0', so numbers keep their place as they change. Each glyph sits in a cell of its
// width and 13 rows (14 for 'a'), its advance box centred in the cell, the baseline 10 rows
// below the cell's top; ink outside the cell is cut off so neighbours never bleed into each
// other. Cells are one texel apart.

constexpr int kFirstChar = 32;
constexpr int kLastChar = 136;
constexpr int kGlyphCount = kLastChar - kFirstChar + 1;
constexpr int kPixelSize = 11;      // DejaVu Sans at 11 pixels fits a 13-row cell
constexpr int kCellHeight = 13;
constexpr int kBaseline = 10;       // rows from the cell's top to the baseline
// The last row (the symbols 127..136) has room below it: its cells are 15 rows, which makes the
// tallest glyph, and so the line height, of the text font built on this table 15 pixels.
constexpr int kLastRowCellHeight = 15;
constexpr int kMargin = 2;          // added to the advance: room for the overlay's outline
constexpr int kCellGap = 1;
const int kRowTops[] = {2, 17, 32, 48, 65, 81, 103};

// Characters 127..136: symbols a debug display can use.
const uint32_t kHighChars[kLastChar - 126] = {0x00B0, 0x00B1, 0x00D7, 0x00F7, 0x00B5,
                                              0x2022, 0x2190, 0x2191, 0x2192, 0x2193};

// Records the rest of the runner relies on (the overlay's line height comes from '@'); the
// layout flows around them. The space is an advance only and is never drawn.
struct GlyphRecord {
  int x, y, w, h;
};
struct FixedRecord {
  int code;
  GlyphRecord r;
};
const FixedRecord kFixed[] = {
    {' ', {255, 2, 7, 13}}, {'0', {0, 17, 11, 13}}, {'@', {0, 32, 13, 13}},
    {'A', {14, 32, 11, 13}}, {'a', {11, 65, 9, 14}},
};
// Characters that start a new row: punctuation, digits, capitals, small letters, symbols.
const int kRowStarts[] = {'!', '0', '@', '`', 127};

uint32_t Unicode(int code) { return code <= 126 ? static_cast<uint32_t>(code) : kHighChars[code - 127]; }

const FixedRecord* FindFixed(int code) {
  for (const FixedRecord& f : kFixed) {
    if (f.code == code) return &f;
  }
  return nullptr;
}

bool Fail(const std::string& what) {
  std::fprintf(stderr, "make_program_images: %s\n", what.c_str());
  return false;
}

// Draws the glyph's rendered bitmap into its cell; 'advance' in pixels.
void DrawGlyph(const FT_GlyphSlot slot, int advance, const GlyphRecord& cell, Image* image) {
  const FT_Bitmap& bm = slot->bitmap;
  const int penX = cell.x + (cell.w - advance) / 2 + slot->bitmap_left;
  const int penY = cell.y + kBaseline - slot->bitmap_top;
  for (unsigned row = 0; row < bm.rows; ++row) {
    const int y = penY + static_cast<int>(row);
    if (y < cell.y || y >= cell.y + cell.h) continue;
    for (unsigned col = 0; col < bm.width; ++col) {
      const int x = penX + static_cast<int>(col);
      if (x < cell.x || x >= cell.x + cell.w) continue;
      const uint8_t a = bm.buffer[row * static_cast<unsigned>(bm.pitch) + col];
      uint8_t* p = image->At(x, y);
      p[3] = std::max(p[3], a);
    }
  }
}

// Lays out and renders the font; the records go to 'table'.
bool MakeFont(const char* fontPath, Image* image, std::array<GlyphRecord, kGlyphCount>* table) {
  FT_Library library;
  if (FT_Init_FreeType(&library) != 0) return Fail("FreeType does not start");
  FT_Face face;
  if (FT_New_Face(library, fontPath, 0, &face) != 0) {
    FT_Done_FreeType(library);
    return Fail(std::string("cannot open the font ") + fontPath);
  }
  bool ok = FT_Set_Pixel_Sizes(face, 0, kPixelSize) == 0;
  for (size_t i = 0; i < image->pixels.size(); i += 4) {
    image->pixels[i] = image->pixels[i + 1] = image->pixels[i + 2] = 255;
  }

  int row = -1, penX = 0, digitWidth = 0;
  for (int code = kFirstChar; ok && code <= kLastChar; ++code) {
    if (FT_Load_Char(face, Unicode(code), FT_LOAD_RENDER) != 0) {
      ok = Fail("the font has no glyph for character " + std::to_string(code));
      break;
    }
    const int advance = static_cast<int>((face->glyph->advance.x + 32) >> 6);
    GlyphRecord r;
    if (const FixedRecord* f = FindFixed(code)) {
      r = f->r;
      if (code == '0') digitWidth = r.w;
      if (code != ' ') {
        while (row + 1 < static_cast<int>(std::size(kRowTops)) && kRowTops[row + 1] <= r.y) ++row;
        penX = r.x + r.w + kCellGap;
      }
    } else {
      const int width = code >= '1' && code <= '9' ? digitWidth : advance + kMargin;
      const bool forced = std::find(std::begin(kRowStarts), std::end(kRowStarts), code) != std::end(kRowStarts);
      if (row < 0 || forced || penX + width > kFontWidth) {
        ++row;
        penX = 0;
      }
      if (row >= static_cast<int>(std::size(kRowTops))) {
        ok = Fail("the glyphs do not fit the font image");
        break;
      }
      const bool lastRow = row + 1 == static_cast<int>(std::size(kRowTops));
      r = {penX, kRowTops[row], width, lastRow ? kLastRowCellHeight : kCellHeight};
      penX += width + kCellGap;
    }
    if (code != ' ') {
      if (r.x + r.w > kFontWidth || r.y + r.h > kFontHeight) {
        ok = Fail("glyph " + std::to_string(code) + " lies outside the font image");
        break;
      }
      DrawGlyph(face->glyph, advance, r, image);
    }
    (*table)[code - kFirstChar] = r;
  }
  // No two drawn cells overlap (the fixed records are placed by hand).
  for (int i = 1; ok && i < kGlyphCount; ++i) {
    for (int j = i + 1; j < kGlyphCount; ++j) {
      const GlyphRecord& a = (*table)[i];
      const GlyphRecord& b = (*table)[j];
      if (a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h) {
        ok = Fail("glyphs " + std::to_string(i + kFirstChar) + " and " +
                  std::to_string(j + kFirstChar) + " overlap");
        break;
      }
    }
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
  return ok;
}

// ---- Output ----

// The block: count, (size, offset) pairs, then the images one after another, each starting on
// a 4-byte boundary.
Bytes Block(const std::vector<Bytes>& images) {
  Bytes out;
  PutLE32(&out, static_cast<uint32_t>(images.size()));
  uint32_t offset = static_cast<uint32_t>(4 + 8 * images.size());
  for (const Bytes& image : images) {
    PutLE32(&out, static_cast<uint32_t>(image.size()));
    PutLE32(&out, offset);
    offset += static_cast<uint32_t>((image.size() + 3) & ~size_t{3});
  }
  for (const Bytes& image : images) {
    out.insert(out.end(), image.begin(), image.end());
    out.resize((out.size() + 3) & ~size_t{3}, 0);
  }
  return out;
}

// The block as one string literal (parsed far faster than a list of numbers): printable
// characters as they are, the rest as three-digit octal escapes, which never swallow a
// following digit.
void WriteLiteral(FILE* f, const Bytes& bytes) {
  for (size_t i = 0; i < bytes.size(); ++i) {
    if (i % 96 == 0) std::fputs(i == 0 ? "    \"" : "\"\n    \"", f);
    const uint8_t c = bytes[i];
    if (c >= 0x20 && c < 0x7F && c != '"' && c != '\\' && c != '?') {
      std::fputc(c, f);
    } else {
      std::fprintf(f, "\\%03o", c);
    }
  }
  std::fputs("\"", f);
}

bool WriteSource(const char* path, const Bytes& block, const std::array<GlyphRecord, kGlyphCount>& table) {
  FILE* f = std::fopen(path, "wb");
  if (f == nullptr) return Fail(std::string("cannot write ") + path);
  std::fputs("// Generated by tools/make_program_images.cpp at build time; not edited by hand.\n"
             "#include \"sprite/program_images.h\"\n\n", f);
  std::fprintf(f, "const uint32_t kProgramImageBlockBytes = %zu;\n\n", block.size());
  std::fprintf(f, "alignas(4) const uint8_t kProgramImageBlock[%zu] =\n", block.size() + 1);
  WriteLiteral(f, block);
  std::fputs(";\n\nconst uint8_t Overlay_GlyphTable[kOverlayGlyphCount][4] = {\n", f);
  for (int i = 0; i < kGlyphCount; ++i) {
    const GlyphRecord& r = table[i];
    std::fprintf(f, "    {%d, %d, %d, %d},  // %d\n", r.x, r.y, r.w, r.h, i + kFirstChar);
  }
  std::fputs("};\n", f);
  const bool ok = std::fclose(f) == 0;
  return ok || Fail(std::string("cannot write ") + path);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: make_program_images FONT.ttf OUT.cpp\n");
    return 2;
  }
  std::vector<Bytes> images;
  images.push_back(RawBlob(WhiteImage()));
  for (Coverage shape : kShapes) images.push_back(RawBlob(ShapeImage(shape)));
  Image font(kFontWidth, kFontHeight);
  std::array<GlyphRecord, kGlyphCount> table{};
  if (!MakeFont(argv[1], &font, &table)) return 1;
  images.push_back(RawBlob(font));
  images.push_back(PngBlob(GlowImage()));
  images.push_back(PngBlob(SplashImage()));
  for (const Bytes& image : images) {
    if (image.empty()) {
      Fail("libpng could not write an image");
      return 1;
    }
  }
  return WriteSource(argv[2], Block(images), table) ? 0 : 1;
}
