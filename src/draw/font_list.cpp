// The font table and the FONT chunk. Records of the data file are read in place: the font keeps
// pointers to its glyph records and page entry inside the file image, which outlives the table.
// Every offset a record names is checked against the chunk or the file before it is kept, so a
// corrupt record fails the load instead of being followed later.
#include "draw/font_list.h"

#include <optional>
#include <string>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H

#include "draw/font.h"
#include "platform/console.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "platform/utf8.h"

namespace {

// Keeps one process-wide table of fonts and their names in two parallel vectors, reached through
// Table(). Font_Init sets up FreeType and empties the table, Font_LoadChunk fills it from the data
// file, and Font_AddFont appends run-time fonts behind the loaded ones. LoadRecord checks and
// builds one record, and the results are moved into the table only when the whole chunk has
// passed. The table owns the fonts, so a pointer from Font_Get ends when its slot is deleted or
// replaced or the table is emptied.
constexpr int32_t kGrowBy = 5;
// Both sizes include the glyph count, which is the last fixed word: byte 48 of the new layout,
// byte 40 of the old one.
constexpr uint64_t kRecordBytesNew = 52;  // bytecode 17 and later, up to the glyph offsets
constexpr uint64_t kRecordBytesOld = 44;
constexpr int32_t kNewLayoutVersion = 17;

// The two vectors have the same size and count never exceeds it; slots from count on are spare and
// null. Growing the vectors moves the owning pointers but not the fonts, so a CFontKX pointer
// survives an append.
struct FontTable {
  std::vector<std::unique_ptr<CFontKX>> fonts;
  // Empty both for a slot without a font and for a record that names none.
  std::vector<std::optional<std::string>> names;
  // Slots handed out so far, deleted ones included.
  int32_t count = 0;
  bool addAA = true;
  FT_Library freetype = nullptr;
};

FontTable& Table() {
  static FontTable t;
  return t;
}

// Drops fonts and names only: the anti-aliasing setting and the FreeType handle stay as they are.
void Empty(FontTable& t) {
  t.fonts.clear();
  t.names.clear();
  t.count = 0;
}

bool Refuse(std::string* error, int32_t record, const std::string& what) {
  return ChunkRefuse(error, "FONT record " + std::to_string(record) + ": " + what);
}

// Reads record 'i' at 'offset' into a new font; false with 'error' set when it is corrupt.
bool LoadRecord(const GameChunk& chunk, int32_t i, uint32_t offset, bool newLayout,
                std::unique_ptr<CFontKX>* out, std::optional<std::string>* name,
                std::string* error) {
  const uint64_t chunkEnd = chunk.payloadOffset + chunk.payloadSize;
  const uint64_t fixedBytes = newLayout ? kRecordBytesNew : kRecordBytesOld;
  // The first two tests keep the subtraction from going below zero. With a chunk that ends at
  // 1000, an old record at 956 just fits its 44 bytes and one at 960 is refused.
  if (offset < chunk.payloadOffset || offset > chunkEnd || chunkEnd - offset < fixedBytes) {
    return Refuse(error, i, "outside its chunk (offset " + std::to_string(offset) + ")");
  }
  // Reads over the whole file, not just the chunk, because the offsets in a record count from the
  // file's start and may lead outside the chunk.
  ChunkReader file(chunk.image, chunk.imageSize);
  const uint8_t* record = chunk.image + offset;
  const uint32_t nameOffset = file.U32At(offset);
  const uint32_t faceOffset = file.U32At(offset + 4);
  const uint32_t tpeOffset = file.U32At(offset + 28);
  const uint32_t glyphCount = file.U32At(offset + fixedBytes - 4);
  const char* resourceName = file.TextAt(nameOffset);
  const char* faceName = file.TextAt(faceOffset);
  // Offset 0 means that the record names nothing, which is allowed; a non-zero offset that gives
  // no text is corrupt.
  if (nameOffset != 0 && resourceName == nullptr) return Refuse(error, i, "name outside the file");
  if (faceOffset != 0 && faceName == nullptr) return Refuse(error, i, "font name outside the file");
  TexturePageEntry* tpe = nullptr;
  if (tpeOffset != 0) {
    if (!file.Has(tpeOffset, sizeof(TexturePageEntry))) {
      return Refuse(error, i, "page entry outside the file (offset " + std::to_string(tpeOffset) + ")");
    }
    // The entry is used in place, so fonts that name the same offset share one entry.
    tpe = reinterpret_cast<TexturePageEntry*>(const_cast<uint8_t*>(chunk.image) + tpeOffset);
  }
  const uint64_t tableAt = offset + fixedBytes;
  // Dividing the space left avoids a product that could overflow: 100 bytes left allow 25 offsets.
  // The check also bounds the reserve below, so a corrupt count cannot ask for a huge allocation.
  if (glyphCount > (chunkEnd - tableAt) / 4) {
    return Refuse(error, i, std::to_string(glyphCount) + " glyphs that run past its chunk");
  }
  std::vector<FontGlyph*> glyphs;
  glyphs.reserve(glyphCount);
  for (uint32_t g = 0; g < glyphCount; ++g) {
    const uint32_t at = file.U32At(tableAt + 4ull * g);
    // Skipped places are not kept, so a glyph's position in the vector can differ from its place
    // in the record.
    if (at == 0) continue;  // no glyph in this place
    if (!file.Has(at, sizeof(FontGlyph))) {
      return Refuse(error, i, "glyph " + std::to_string(g) + " outside the file");
    }
    auto* glyph = reinterpret_cast<FontGlyph*>(const_cast<uint8_t*>(chunk.image) + at);
    const int32_t pairs = glyph->kerning_count;
    // The pairs directly follow the glyph, four bytes each, so three pairs need 12 more bytes. The
    // count may be read only after the glyph itself was found to lie in the file.
    if (pairs > 0 && !file.Has(at + sizeof(FontGlyph), 4ull * static_cast<uint64_t>(pairs))) {
      return Refuse(error, i, "glyph " + std::to_string(g) + "'s kerning pairs outside the file");
    }
    glyphs.push_back(glyph);
  }
  // Made after the last check, so a refused record leaves out and name untouched.
  auto font = std::make_unique<CFontKX>();
  if (newLayout) {
    font->LoadFromChunkRecord(record, tpe, faceName, std::move(glyphs));
  } else {
    font->LoadFromChunkRecordOld(record, tpe, faceName, std::move(glyphs));
  }
  *out = std::move(font);
  if (resourceName != nullptr) *name = std::string(resourceName);
  return true;
}

// Appends an empty slot, growing the arrays by five when full; its index.
int32_t AppendSlot(FontTable& t) {
  // Deleted slots are not searched. A load leaves no spare slots: after seven records the next
  // append grows both vectors to 12 and gives index 7, and four more fit without growing.
  if (static_cast<size_t>(t.count) == t.fonts.size()) {
    t.fonts.resize(t.fonts.size() + kGrowBy);
    t.names.resize(t.names.size() + kGrowBy);
  }
  return t.count++;
}

// The UTF-8 text of the characters first .. first + frames - 1 of a sprite.
std::string SpriteCharacters(int32_t sprite, int32_t first) {
  // A missing sprite counts as zero frames and gives an empty text.
  const CSprite* s = Sprite_Get(sprite);
  const int32_t frames = s != nullptr ? s->num_subimages : 0;
  std::string text;
  for (int32_t i = 0; i < frames; ++i) {
    char buffer[4];
    char* p = buffer;
    // First character 48 with ten frames gives "0123456789". Four bytes hold the longest UTF-8
    // character, and the length comes from the moved pointer, so no terminator is needed.
    Utf8_PutChar(&p, static_cast<uint32_t>(first + i));
    text.append(buffer, static_cast<size_t>(p - buffer));
  }
  return text;
}

}  // namespace

// ============================== Game life ==============================

void Font_Init() {
  FontTable& t = Table();
  // The library is started once and kept over later calls; after a failure the handle is null
  // again, so the next call retries.
  if (t.freetype == nullptr) {
    const FT_Error e = FT_Init_FreeType(&t.freetype);
    if (e != 0) {
      g_pRuntimeConsole->Output("Error while initialising FreeType %d\n", e);
      t.freetype = nullptr;
    }
  }
  Empty(t);
}

bool Font_LoadChunk(const GameChunk& chunk, int32_t bytecodeVersion, std::string* error) {
  FontTable& t = Table();
  // Emptied before anything is read, so each failing return below leaves an empty table.
  Empty(t);
  ChunkReader r(chunk.Payload(), chunk.payloadSize);
  if (chunk.payloadSize == 0) return true;
  const uint32_t n = r.U32();
  // The offsets must fit in the chunk before n is used to size the vectors.
  if (r.Failed() || !r.Fits(n, 4)) {
    return ChunkRefuse(error, "FONT table of " + std::to_string(n) + " records runs past its chunk");
  }
  std::vector<std::unique_ptr<CFontKX>> fonts(n);
  std::vector<std::optional<std::string>> names(n);
  for (uint32_t i = 0; i < n; ++i) {
    const uint32_t offset = r.U32();
    // The slot stays null but keeps its place, so later records keep their indices: offsets A, 0,
    // B give fonts at 0 and 2 and a count of 3.
    if (offset == 0) continue;
    if (!LoadRecord(chunk, static_cast<int32_t>(i), offset, bytecodeVersion >= kNewLayoutVersion,
                    &fonts[i], &names[i], error)) {
      return false;
    }
  }
  t.fonts = std::move(fonts);
  t.names = std::move(names);
  t.count = static_cast<int32_t>(n);
  return true;
}

void Font_Shutdown() {
  FontTable& t = Table();
  // Textures are released while the fonts still exist; Empty then destroys the records.
  for (auto& f : t.fonts) {
    if (f != nullptr) f->ReleaseTexture();
  }
  Empty(t);
  t.fonts.shrink_to_fit();
  t.names.shrink_to_fit();
}

FT_LibraryRec_* Font_FreeTypeLibrary() { return Table().freetype; }

// ============================== Lookup ==============================

CFontKX* Font_Get(int32_t index) {
  FontTable& t = Table();
  // Tested against count, not the vector's size, so spare slots are out of range as well.
  if (index < 0 || index >= t.count) return nullptr;
  return t.fonts[static_cast<size_t>(index)].get();
}

bool Font_Exists(int32_t index) { return Font_Get(index) != nullptr; }

const char* Font_GetName(int32_t index) {
  if (!Font_Exists(index)) return "<undefined>";
  const auto& name = Table().names[static_cast<size_t>(index)];
  // The pointer leads into the table's own string, and an append that grows the table can move it,
  // so use it at once.
  return name.has_value() ? name->c_str() : "";
}

int32_t Font_FindByName(const char* name) {
  if (name == nullptr) return -1;
  FontTable& t = Table();
  for (int32_t i = 0; i < t.count; ++i) {
    const auto& n = t.names[static_cast<size_t>(i)];
    if (t.fonts[static_cast<size_t>(i)] != nullptr && n.has_value() && *n == name) return i;
  }
  return -1;
}

int32_t Font_CountLive() {
  int32_t live = 0;
  for (const auto& f : Table().fonts) live += f != nullptr;
  return live;
}

int32_t Font_Count() { return Table().count; }

// ============================== Run-time fonts ==============================

int32_t Font_AddFont(std::unique_ptr<CFontKX> font) {
  // Checked before a slot is taken, so a refused font uses up no index.
  if (font == nullptr || font->valid != 1) return -1;
  FontTable& t = Table();
  const int32_t index = AppendSlot(t);
  t.fonts[static_cast<size_t>(index)] = std::move(font);
  t.names[static_cast<size_t>(index)] = "__newfont" + std::to_string(index);
  return index;
}

int32_t Font_AddFromSprite(int32_t sprite, int32_t first, bool proportional, int32_t separation) {
  return Font_AddFromSpriteExt(sprite, SpriteCharacters(sprite, first).c_str(), proportional,
                               separation);
}

int32_t Font_AddFromSpriteExt(int32_t sprite, const char* chars, bool proportional,
                              int32_t separation) {
  return Font_AddFont(CFontKX::FromSprite(sprite, chars, proportional, separation));
}

bool Font_Delete(int32_t index) {
  if (!Font_Exists(index)) return false;
  FontTable& t = Table();
  // The slot is emptied but count stays, so the other fonts keep their indices.
  t.fonts[static_cast<size_t>(index)].reset();
  t.names[static_cast<size_t>(index)].reset();
  return true;
}

bool Font_ReplaceSpriteExt(int32_t index, int32_t sprite, const char* chars, bool proportional,
                           int32_t separation) {
  FontTable& t = Table();
  if (index < 0 || index >= t.count) return false;
  std::unique_ptr<CFontKX> font = CFontKX::FromSprite(sprite, chars, proportional, separation);
  // The old font stays in place unless the new one is valid.
  if (font->valid != 1) return false;
  // Destroys the old font, so earlier pointers to it end here. The slot's name is not changed.
  t.fonts[static_cast<size_t>(index)] = std::move(font);
  return true;
}

bool Font_ReplaceSprite(int32_t index, int32_t sprite, int32_t first, bool proportional,
                        int32_t separation) {
  return Font_ReplaceSpriteExt(index, sprite, SpriteCharacters(sprite, first).c_str(),
                               proportional, separation);
}

void Font_SetAddAA(bool on) { Table().addAA = on; }
bool Font_GetAddAA() { return Table().addAA; }
