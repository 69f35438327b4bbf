// TrueType fonts: the file search, the FreeType face and its glyph table, and the operations the
// font record calls to close the face and to render glyphs into the cache page. Glyph records are
// allocated one by one (16 bytes plus 4 per kerning pair) and freed with the face.
#include "draw/truetype_font.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "draw/draw_hooks.h"
#include "draw/font.h"
#include "draw/font_list.h"
#include "draw/glyph_cache.h"
#include "draw/system_fonts.h"
#include "platform/console.h"
#include "platform/file_io.h"
#include "platform/memory_manager.h"
#include "sprite/texture_table.h"
#include "vm/environment_variables.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace {

// Turns a TrueType file into a font record: the file's bytes are kept in the font, a FreeType face
// reads from them, the face fills the glyph table, and a cache page is set up for rendered glyphs.
// CFontKX_LoadTrueType runs these steps in order, and a failure goes through Fail, which undoes
// what was built so far. Later work arrives through kTrueTypeOps, whose glyph operations use one
// index for both glyphs and cacheslots. FreeType's 26.6 lengths are rounded up to whole pixels, so
// 65 units become 2.
int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

// An oversized value sticks at 32767 or -32768 instead of wrapping to the other sign.
int16_t ToInt16(int32_t v) {
  return static_cast<int16_t>(std::clamp<int32_t>(v, INT16_MIN, INT16_MAX));
}

// Without a frameNumber hook the answer is 0, so uses then carry equal stamps.
int32_t CurrentFrame() {
  return g_DrawHooks.frameNumber != nullptr ? g_DrawHooks.frameNumber() : 0;
}

// The record and its kerning pairs share one block, so a single Free releases both; null means the
// allocation failed.
FontGlyph* NewGlyph(const std::vector<FontKerningPair>& pairs) {
  const size_t bytes = sizeof(FontGlyph) + pairs.size() * sizeof(FontKerningPair);
  auto* g = static_cast<FontGlyph*>(MemoryManager::Alloc(bytes, __FILE__, __LINE__, true));
  if (g == nullptr) return nullptr;
  g->kerning_count = ToInt16(static_cast<int32_t>(pairs.size()));
  if (!pairs.empty()) {
    std::memcpy(reinterpret_cast<uint8_t*>(g) + sizeof(FontGlyph), pairs.data(),
                pairs.size() * sizeof(FontKerningPair));
  }
  return g;
}

// ---- Operations of the font record ----

void CloseFace(CFontKX* font) {
  // The slots drop their glyph pointers before the records are freed below, so a cache that is
  // still alive holds no pointer to freed memory.
  if (font->cache != nullptr) {
    for (FontCacheSlot* s = font->cache->mru; s != nullptr; s = s->next) s->glyph = nullptr;
    font->cache->face = nullptr;
    font->cache->page = nullptr;  // the font's texture, freed by the font
    font->cache->page_texture = -1;
  }
  // The face must go before filedata is cleared, because a FreeType memory face reads from that
  // buffer until it is closed.
  if (font->face != nullptr) FT_Done_Face(font->face);
  font->face = nullptr;
  for (FontGlyph* g : font->glyphs) MemoryManager::Free(g);
  font->glyphs.clear();
  font->glyph_count = 0;
  font->cacheslots.clear();
  font->filedata.clear();
  font->filedata.shrink_to_fit();
  font->filesize = 0;
}

// Runs after CloseFace in Fail, since CloseFace still walks the slot list that is released here.
void FreeCache(CFontKX* font) {
  if (font->cache == nullptr) return;
  font->cache->FreeSlots();
  MemoryManager::Free(font->cache);
  font->cache = nullptr;
}

// The page is the font's texture; once the font released it (shut-down) nothing is rendered.
bool PageUsable(const CFontKX* font) {
  const FontGlyphCache* c = font->cache;
  // A table index can come to name another texture, so both the index and the texture object
  // behind it must still match the cache.
  return c != nullptr && c->face != nullptr && c->page != nullptr && font->texture >= 0 &&
         font->texture == c->page_texture && Texture_Get(font->texture) == c->page;
}

void CacheGlyphOp(CFontKX* font, int32_t index) {
  if (index < 0 || index >= font->glyph_count || !PageUsable(font)) return;
  const int32_t frame = CurrentFrame();
  FontCacheSlot* slot = font->cache->CacheGlyph(font->glyphs[index], frame, font->antialias != 0);
  // A null result is stored too, so a glyph that could not be cached does not keep an older slot.
  if (static_cast<size_t>(index) < font->cacheslots.size()) font->cacheslots[index] = slot;
  if (slot != nullptr) slot->last_frame = frame;
}

void TouchGlyphOp(CFontKX* font, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= font->cacheslots.size()) return;
  FontCacheSlot* slot = font->cacheslots[index];
  // The remembered slot may have passed to another glyph since; the comparison keeps this use from
  // refreshing that other glyph's stamp.
  if (slot != nullptr && slot->glyph == font->glyphs[index]) slot->last_frame = CurrentFrame();
}

// The order must match the members of FontTrueTypeOps. The first two functions share a signature,
// as do the last two, so a swap would still compile.
constexpr FontTrueTypeOps kTrueTypeOps{CloseFace, FreeCache, CacheGlyphOp, TouchGlyphOp};

// ---- Construction ----

// The file from the save area, the game's own files, then the system font folders.
uint8_t* LoadFontFile(const char* name, size_t* size) {
  *size = 0;
  uint8_t* data = LoadFileForReading(name, size);
  // A file found by LoadFileForReading hides a system font of the same name.
  if (data == nullptr && Font_SystemFontExists(name)) data = Font_LoadSystemFont(name, size);
  return data;
}

bool Fail(CFontKX* font) {
  // Until the font has taken over the page's index the cache still owns the page, so it is freed
  // here; afterwards Texture_Free below does it. The test keeps the page from being freed twice,
  // and must run before CloseFace resets page_texture.
  if (font->cache != nullptr && font->cache->page_texture >= 0 &&
      font->cache->page_texture != font->texture) {
    font->cache->FreePage();
  }
  CloseFace(font);
  FreeCache(font);
  if (font->texture >= 0) Texture_Free(font->texture);
  font->texture = -1;
  font->truetype = nullptr;
  font->valid = 0;
  return false;
}

// A character code with its glyph index in the face, kept together so kerning needs no second
// charmap lookup.
struct CharCode {
  FT_ULong code;
  FT_UInt index;
};

std::vector<CharCode> WalkCharmap(FT_Face face) {
  std::vector<CharCode> codes;
  FT_UInt index = 0;
  // FreeType reports the end with glyph index 0 and gives the codes in rising order, which
  // BuildGlyphs relies on when it stops at 0x10000.
  for (FT_ULong c = FT_Get_First_Char(face, &index); index != 0; c = FT_Get_Next_Char(face, c, &index)) {
    codes.push_back({c, index});
  }
  return codes;
}

// Kerning of 'right' after each code of 'left' (codes inside first..last), in code order.
std::vector<FontKerningPair> KerningPairs(FT_Face face, FT_UInt right,
                                          const std::vector<CharCode>& left) {
  std::vector<FontKerningPair> pairs;
  pairs.reserve(128);
  for (const CharCode& o : left) {
    FT_Vector v{};
    // Pairs without kerning are left out, so a missing pair means no adjustment.
    if (FT_Get_Kerning(face, o.index, right, FT_KERNING_DEFAULT, &v) == 0 && v.x != 0) {
      pairs.push_back({static_cast<int16_t>(o.code), ToInt16(Ceil26(v.x))});
    }
  }
  return pairs;
}

bool BuildGlyphs(CFontKX* font, const std::vector<CharCode>& codes, int32_t count) {
  FT_Face face = font->face;
  // Records enter this table as soon as they are made, so CloseFace can free a half-built set.
  font->glyphs.assign(count, nullptr);
  font->glyph_count = count;

  // The space is made by hand, so it exists even when the font maps no code 32; its advance then
  // comes from glyph 0, the missing-glyph shape.
  FontGlyph* space = NewGlyph({});
  if (space == nullptr) return false;
  font->glyphs[0] = space;
  space->ch = 32;
  if (FT_Load_Glyph(face, FT_Get_Char_Index(face, 32), FT_LOAD_DEFAULT) == 0) {
    space->shift = ToInt16(Ceil26(face->glyph->metrics.horiAdvance));
  }

  std::vector<CharCode> range;
  if (FT_HAS_KERNING(face)) {
    for (const CharCode& c : codes) {
      // Signed 64-bit comparison keeps a negative last from turning into a huge unsigned limit.
      if (static_cast<int64_t>(c.code) >= font->first && static_cast<int64_t>(c.code) <= font->last) {
        range.push_back(c);
      }
    }
  }
  int32_t k = 1;
  for (const CharCode& c : codes) {
    // ch holds 16 bits. The caller's count leaves out the same codes, which keeps k inside the
    // table.
    if (c.code >= 0x10000) break;
    const bool loaded = FT_Load_Glyph(face, c.index, FT_LOAD_DEFAULT) == 0;
    const bool inRange = static_cast<int64_t>(c.code) >= font->first &&
                         static_cast<int64_t>(c.code) <= font->last;
    FontGlyph* g = NewGlyph(loaded && inRange && !range.empty() ? KerningPairs(face, c.index, range)
                                                                 : std::vector<FontKerningPair>{});
    if (g == nullptr) return false;
    font->glyphs[k++] = g;
    g->ch = static_cast<uint16_t>(c.code);
    g->x = g->y = -1;
    if (loaded) {
      const FT_Glyph_Metrics& m = face->glyph->metrics;
      g->w = ToInt16(Ceil26(m.width));
      // Measured from the top of the line down to the glyph's lower edge: ascender 960, height 640
      // and bearing 576 give 1024 units, or 16 pixels.
      g->h = ToInt16(Ceil26(face->size->metrics.ascender + m.height - m.horiBearingY));
      g->shift = ToInt16(Ceil26(m.horiAdvance));
      g->offset = ToInt16(Ceil26(m.horiBearingX));
    }
  }
  // Codes below 32 move ahead of the handmade space: codes 13, 32, 65 end as 13, 32, 32, 65, with
  // the handmade space before the font's own.
  std::stable_sort(font->glyphs.begin(), font->glyphs.end(),
                   [](const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; });
  return true;
}

}  // namespace

// Start 2048 with 20 x 20 cells and 100 codes halves to 256: 512 still holds 655 cells, above the
// limit of 400, while 256 holds 163.
int32_t Font_TrueTypePageSize(int32_t start, int32_t cellWidth, int32_t cellHeight, int32_t codes) {
  int64_t p = start;
  const int64_t cell = std::max<int64_t>(static_cast<int64_t>(cellWidth) * cellHeight, 1);
  while (p > 1 && p * p / cell > 4 * static_cast<int64_t>(codes)) p /= 2;
  return static_cast<int32_t>(p);
}

bool CFontKX_LoadTrueType(CFontKX* font) {
  size_t size = 0;
  uint8_t* data = LoadFontFile(font->name.c_str(), &size);
  if (data == nullptr) {
    g_pRuntimeConsole->Output("FreeType :: unable to find font file %s\n", font->name.c_str());
    return Fail(font);
  }
  // FreeType does not copy a memory font, so filedata must not be resized or moved while the face
  // is open.
  font->filedata.assign(data, data + size);
  font->filesize = static_cast<int32_t>(std::min<size_t>(size, INT32_MAX));
  MemoryManager::Free(data);
  font->truetype = &kTrueTypeOps;

  FT_Face face = nullptr;
  FT_Error e = FT_New_Memory_Face(Font_FreeTypeLibrary(), font->filedata.data(),
                                  static_cast<FT_Long>(font->filesize), 0, &face);
  if (e != 0) {
    g_pRuntimeConsole->Output("FreeType :: error = %08x(%d) :: Unable to open font file %s\n", e, e,
                              font->name.c_str());
    return Fail(font);
  }
  font->face = face;
  // truncate(size x 64), kept inside what a 26.6 height can hold.
  const float height = std::isfinite(font->size) ? std::clamp(font->size * 64.0f, -2.0e9f, 2.0e9f) : 0.0f;
  // Width 0 means the same as the height. Size 12 gives 768 units, which at 96 dots per inch is 16
  // pixels.
  e = FT_Set_Char_Size(face, 0, static_cast<FT_F26Dot6>(height), 96, 96);
  if (e != 0) {
    g_pRuntimeConsole->Output("FreeType :: error = %08x(%d) :: Unable to set font pixel size\n", e, e);
    return Fail(font);
  }
  e = FT_Select_Charmap(face, FT_ENCODING_UNICODE);
  if (e != 0) {
    g_pRuntimeConsole->Output(
        "FreeType :: error = %08x(%d) :: Unable to select unicode font character map\n", e, e);
    return Fail(font);
  }

  const std::vector<CharCode> codes = WalkCharmap(face);
  // Every mapped code plus the handmade space; this sizes the page and the cache, while count
  // below sizes the glyph tables.
  const int32_t all = 1 + static_cast<int32_t>(codes.size());
  const int32_t count = 1 + static_cast<int32_t>(std::count_if(
                                codes.begin(), codes.end(), [](const CharCode& c) { return c.code < 0x10000; }));
  if (!BuildGlyphs(font, codes, count)) return Fail(font);
  const FT_Size_Metrics& m = face->size->metrics;
  font->line_height = Ceil26(m.height);

  const int32_t page = Font_TrueTypePageSize(Font_TexturePageSize, Ceil26(m.max_advance) + 4,
                                             Ceil26(m.height) + 4, all);
  void* block = MemoryManager::Alloc(sizeof(FontGlyphCache), __FILE__, __LINE__, true);
  if (block == nullptr) return Fail(font);
  // Attached to the font before Init, so Fail can release a page that a failed Init leaves behind.
  font->cache = new (block) FontGlyphCache();
  if (!font->cache->Init(page, page, face, all)) return Fail(font);
  font->cacheslots.assign(count, nullptr);
  // The page passes to the font here; PageUsable later requires the two indices to agree.
  font->texture = font->cache->page_texture;
  font->border = 0.0f;
  return true;
}

std::unique_ptr<CFontKX> Font_CreateFromFile(const char* fileName, float size, bool bold,
                                             bool italic, int32_t first, int32_t last) {
  auto font = std::make_unique<CFontKX>();
  font->name = fileName != nullptr ? fileName : "";
  font->size = size;
  font->bold = bold ? 1 : 0;
  font->italic = italic ? 1 : 0;
  font->first = std::max(first, 0);
  font->last = std::min(last, 255);
  font->charset = 0;
  font->antialias = Font_GetAddAA() ? 3 : 0;
  // The font is returned even when loading failed; callers tell by valid.
  font->valid = CFontKX_LoadTrueType(font.get()) ? 1 : 0;
  return font;
}

int32_t Font_AddFromFile(const char* fileName, float size, bool bold, bool italic, int32_t first,
                         int32_t last) {
  return Font_AddFont(Font_CreateFromFile(fileName, size, bold, italic, first, last));
}
