// One font: a table of glyph records sorted by character code, the texture the glyphs are cut
// from, and the metrics text drawing needs. Fonts come from FONT records of the data file (glyph
// records used in place in the file image), from sprites (each frame a glyph), from TrueType files
// rendered into a glyph cache page (the TrueType files fill 'face', 'cache' and 'cacheslots' and
// set 'truetype'), and the two default fonts the runner carries. Glyph lookup is a binary search;
// a missing character falls back to U+25AF when the font has it. Text handed to the routines is
// a zero-terminated array of 32-bit character codes. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sprite/texture_table.h"

struct FT_FaceRec_;
struct FontGlyphCache;
struct FontCacheSlot;
class CFontKX;

// ---- Glyph records ----
// The little-endian layout the data file stores and every font builds in memory: 16 bytes, then
// 'kerning_count' pairs. Packed (alignment 1), so records are read in place at any address.
#pragma pack(push, 1)
struct FontKerningPair {
  int16_t other;   // the character this glyph follows
  int16_t amount;  // pen move in font pixels before the glyph is drawn
};
struct FontGlyph {
  uint16_t ch;            // character code; the table is sorted by it, unsigned
  int16_t x, y;           // image position (relative to the tpe source); -1, -1: TrueType, not cached
  int16_t w, h;           // image size; a sprite font's 'w' is the frame that draws the glyph
  int16_t shift;          // pen advance after the glyph, in font pixels
  int16_t offset;         // from the pen to the image's left edge
  int16_t kerning_count;  // pairs that follow, sorted by 'other'
  const FontKerningPair* Pairs() const {
    return reinterpret_cast<const FontKerningPair*>(this + 1);
  }
};
#pragma pack(pop)
static_assert(sizeof(FontGlyph) == 16 && sizeof(FontKerningPair) == 4);

// The TrueType half of a font, supplied by the TrueType files as one constant table per kind:
// the font record calls it to close the face, free the cache's slots and render a glyph.
struct FontTrueTypeOps {
  // Closes the face and frees the glyph records and file data (from CFontKX::Clear).
  void (*closeFace)(CFontKX* font);
  // Frees every slot record of the cache (from the destructor, after Clear).
  void (*freeCache)(CFontKX* font);
  // Renders glyphs[index] into the cache page; stores its slot in cacheslots[index].
  void (*cacheGlyph)(CFontKX* font, int32_t index);
  // Marks the glyph's slot used in this frame (a cached glyph found again).
  void (*touchGlyph)(CFontKX* font, int32_t index);
};

// The runner's own built-in font, generated at build time (font_builtin_data): the FONT-style
// record and the PNG its glyphs are cut from.
struct BuiltinFontData {
  const char* name;
  float size;
  int32_t bold, italic;
  uint32_t rangeWord;   // first char | charset << 16 | (antialias + 1) << 24
  int32_t last;
  int32_t glyphCount;
  const FontGlyph* glyphs;  // 'glyphCount' records, no kerning pairs
  const uint8_t* png;
  uint32_t pngBytes;
};

constexpr uint32_t kFontMissingGlyph = 0x25AF;  // drawn for characters the font lacks

// ---- The font record ----
class CFontKX {
 public:
  CFontKX() { Clear(); }
  virtual ~CFontKX();
  CFontKX(const CFontKX&) = delete;
  CFontKX& operator=(const CFontKX&) = delete;

  // ---- Construction (each leaves 'valid' telling success) ----
  // From a sprite: one glyph per code of the UTF-8 'chars' (up to the sprite's frame count),
  // plus an added space when none is given.
  static std::unique_ptr<CFontKX> FromSprite(int32_t sprite, const char* chars, bool proportional,
                                             int32_t separation);
  // The legacy default font: 'table' holds x, y, w, h for characters first..last on the
  // texture-table entry 'texture' (owned by the font).
  static std::unique_ptr<CFontKX> FromGlyphTable(const uint8_t (*table)[4], int32_t first,
                                                 int32_t last, int32_t texture);
  // The built-in font: its PNG becomes a texture the font owns.
  static std::unique_ptr<CFontKX> FromBuiltin(const BuiltinFontData& data);
  // Fills the font from a FONT record (bytecode 17 and later / older). 'glyphs' are the records'
  // places in the file image, already checked; 'tpe' likewise (null for none).
  bool LoadFromChunkRecord(const uint8_t* record, TexturePageEntry* tpe, const char* faceName,
                           std::vector<FontGlyph*> glyphs);
  bool LoadFromChunkRecordOld(const uint8_t* record, TexturePageEntry* tpe, const char* faceName,
                              std::vector<FontGlyph*> glyphs);

  // Frees everything the font owns and sets the cleared values.
  void Clear();

  // ---- Glyphs and measures ----
  // The glyph of 'code', else the U+25AF glyph, else null; renders TrueType glyphs on demand.
  FontGlyph* GetGlyph(uint32_t code);
  // The pair of 'glyph' for a previous character 'previous', or null.
  static const FontKerningPair* FindKerning(int32_t previous, const FontGlyph* glyph);
  int32_t GetGlyphShift(uint32_t code);
  int32_t GetLineHeight() const { return static_cast<int32_t>(line_height * scale_y); }
  // Integer width of a line: each advance times scale_x, 'extra' between characters.
  int32_t MeasureLine(const uint32_t* text, float extra);
  // Float width of at most 'count' characters.
  float MeasureChars(const uint32_t* text, int32_t count, float extra);

  // ---- Accessors ----
  const char* GetFontName() const { return name.c_str(); }
  bool IsBold() const { return bold != 0; }
  bool IsItalic() const { return italic != 0; }
  int32_t GetFirst() const { return first; }
  int32_t GetLast() const { return last; }
  float GetSize() const { return size; }
  bool IsSpriteFont() const { return spriteIndex >= 0; }
  // The font's page entry (null for none) and its own texture index (-1 for none): callers
  // take the entry when there is one.
  TexturePageEntry* GetTexturePageEntry() const { return tpe; }
  int32_t GetTextureIndex() const { return texture; }
  // The texture-table index the glyphs are drawn from: tpe's, else 'texture'.
  int32_t GetDrawTexture() const;
  void ReleaseTexture();

  // ---- Line drawing: pen start (x, y); colours 0xAABBGGRR words, alpha 0..1, angles degrees ----
  void DrawText(float x, float y, const uint32_t* text, uint32_t colour, float alpha);
  void DrawTextColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2,
                      uint32_t c3, uint32_t c4, float alpha);
  // Text-item lines: 'y' names the line top; 'spacing' after every character, 'spaceExtra'
  // after every space as well.
  void DrawLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha,
                float spacing, float spaceExtra);
  // The scales include the font's own.
  void DrawTextTransformed(float x, float y, const uint32_t* text, float xscale, float yscale,
                           float angle, uint32_t colour, float alpha);
  void DrawTextTransformedColour(float x, float y, const uint32_t* text, float xscale,
                                 float yscale, float angle, uint32_t c1, uint32_t c2,
                                 uint32_t c3, uint32_t c4, float alpha);

  // ---- Fields ----
  std::string name;                       // face name; empty for none
  TexturePageEntry* tpe = nullptr;        // in the file image, or in 'ownTpe'
  std::vector<FontGlyph*> glyphs;         // sorted by 'ch'
  std::vector<uint8_t> glyphStore;        // the records of sprite and default fonts
  std::vector<uint8_t> filedata;          // TrueType file, while the face is open
  FT_FaceRec_* face = nullptr;            // TrueType face
  FontGlyphCache* cache = nullptr;        // TrueType glyph cache page
  std::vector<FontCacheSlot*> cacheslots; // TrueType: one per glyph
  const FontTrueTypeOps* truetype = nullptr;
  int32_t filesize = 0;
  float size = 12.0f;
  int32_t ascenderOffset = 0;
  int32_t ascender = 0;
  int32_t charset = 0;
  int32_t antialias = 0;
  int32_t first = 32, last = 128;
  int32_t spriteIndex = -1;
  int32_t tex_width = 0, tex_height = 0;
  int32_t line_height = 0;
  int32_t texture = -1;
  int32_t glyph_count = 0;
  float scale_x = 1.0f, scale_y = 1.0f;
  float border = 0.0f;
  uint8_t bold = 0, italic = 0;
  uint8_t valid = 1;
  std::unique_ptr<TexturePageEntry> ownTpe;  // the default fonts' entry over their own texture

  // line_height = the largest glyph 'h'.
  void SetLineHeightFromGlyphs();

 private:
  void DrawSpriteLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha,
                      float spacing);
  void DrawSpriteGlyph(const FontGlyph* g, float x, float y, float xscale, float yscale,
                       float angle, uint32_t colour, float alpha);
};

// Number of 32-bit characters before the terminating 0.
int32_t Utf32_Length(const uint32_t* text);
