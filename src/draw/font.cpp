// The font record: construction from sprites, the carried glyph tables and FONT records, glyph
// lookup with its U+25AF fallback, line measures and the five routines that draw one line glyph
// by glyph. Page and TrueType glyphs are quads of the 24-byte textured format appended to the
// vertex batch (six vertices, top-left, top-right, bottom-right, bottom-right, bottom-left,
// top-left), so a line of one texture is one batch; sprite fonts draw frames through the sprite.
#include "draw/font.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/texture_draw.h"
#include "platform/utf8.h"
#include "render/vertex_batch.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"

namespace {

constexpr float kTurnThreshold = 0.001f;   // degrees: below it a transformed line is not turned
constexpr float kDegToRad = 0.017453292f;

// A glyph quad, corners as offsets from a pivot, and its texture rectangle in texels.
struct GlyphQuad {
  float left, top, right, bottom;
  // These stay in texels until EmitGlyph multiplies them by the texture slot's scales.
  float uL, vT, uR, vB;
};

// The texel rectangle of 'g' with its one-texel padding: from the page entry's source when the
// font has one (the border widens it), else straight on the font's own texture.
void GlyphTexels(const CFontKX& f, const FontGlyph& g, GlyphQuad* q) {
  if (f.tpe != nullptr) {
    // Glyph positions count from the page entry's corner, so the entry's own position is added.
    // With an entry at 100, a glyph at 10 of width 8 and no border, the rectangle runs from 109 to
    // 119: the glyph and one texel on each side.
    const float sx = f.tpe->x + g.x - 1.0f, sy = f.tpe->y + g.y - 1.0f;
    q->uL = sx - f.border;
    q->vT = sy - f.border;
    q->uR = sx + g.w + 2.0f + f.border;
    q->vB = sy + g.h + 2.0f + f.border;
    return;
  }
  q->uL = g.x - 1.0f;
  q->vT = g.y - 1.0f;
  q->uR = g.x + g.w + 1.0f;
  q->vB = g.y + g.h + 1.0f;
}

// The upright quad of 'g' at the font's scale, with its one-texel padding and border, as
// offsets from the pen.
GlyphQuad UprightQuad(const CFontKX& f, const FontGlyph& g) {
  GlyphQuad q;
  // With offset 1, width 8, scale 1 and no border the quad runs from 0 to 10, which matches the
  // ten texels that GlyphTexels takes. The padding here must agree with the padding there, or the
  // glyph would be stretched.
  q.left = g.offset * f.scale_x - 1.0f - f.border;
  q.right = g.offset * f.scale_x - 1.0f + f.border + (g.w + 2) * f.scale_x;
  // The top does not depend on the glyph, so all glyphs of a line hang from the same height.
  q.top = -1.0f - f.border;
  q.bottom = -1.0f + f.border + (g.h + 2) * f.scale_y;
  GlyphTexels(f, g, &q);
  return q;
}

// Writes one glyph quad at pivot (px, py), turned by (s, c) when 'turned'.
// False when the batch gives no vertices: the caller drops the rest of its line.
bool EmitGlyph(GRTexture* texture, const TextureSlot& slot, const GlyphQuad& q, float px,
               float py, bool turned, float s, float c, const uint32_t colours[4]) {
  auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
  if (v == nullptr) return false;
  const float dx[4] = {q.left, q.right, q.right, q.left};
  const float dy[4] = {q.top, q.top, q.bottom, q.bottom};
  // The slot's scales turn texels into texture coordinates. The corners run top-left, top-right,
  // bottom-right, bottom-left, the same order as the colours.
  const float u[4] = {q.uL * slot.uScale, q.uR * slot.uScale, q.uR * slot.uScale,
                      q.uL * slot.uScale};
  const float vv[4] = {q.vT * slot.vScale, q.vT * slot.vScale, q.vB * slot.vScale,
                       q.vB * slot.vScale};
  constexpr int32_t kOrder[6] = {0, 1, 2, 2, 3, 0};
  const float z = Draw_GetDepth();
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t i = kOrder[k];
    float x = px + dx[i], y = py + dy[i];
    // With y growing downwards, a positive angle turns the quad counter-clockwise about the pivot:
    // at 90 degrees the offset (10, 0) becomes (0, -10).
    if (turned) {
      x = px + c * dx[i] + s * dy[i];
      y = py - s * dx[i] + c * dy[i];
    }
    v[k] = {u[i], vv[i], colours[i], x, y, z};
  }
  return true;
}

// The glyph texture of a page or TrueType font and its record; false when it has none.
bool GlyphTexture(const CFontKX& f, GRTexture** texture, TextureSlot** slot) {
  const int32_t index = f.GetDrawTexture();
  *slot = Texture_GetRecord(index);
  *texture = Texture_Get(index);
  // Both are needed, the texture for the batch and the record for its coordinate scales.
  return *slot != nullptr && *texture != nullptr;
}

// The corner words of a single-colour glyph: the alpha byte ORed into the colour, corner ids
// in the low bits of red and blue while they are on.
void SingleColours(uint32_t colour, float alpha, uint32_t out[4]) {
  float a = alpha * 255.0f;
  // NaN is tested first, because std::clamp would let it through to the cast, where it has no
  // defined result.
  int32_t byte = std::isnan(a) ? 0 : static_cast<int32_t>(std::clamp(a, 0.0f, 255.0f));
  // The colour is not masked, so a top byte already set in it would mix with the alpha.
  const uint32_t word = colour | static_cast<uint32_t>(byte) << 24;
  for (int32_t i = 0; i < 4; ++i) out[i] = word;
  if (Draw_GetCornerIds()) Draw_SetCornerBits(out);
}

// The pen's total advance of a line as integer steps (kerning not counted): the gradient width.
int32_t LineAdvance(CFontKX& f, const uint32_t* text) {
  int32_t w = 0;
  for (const uint32_t* p = text; *p != 0; ++p) {
    const FontGlyph* g = f.GetGlyph(*p);
    // The sum is cut to an integer after every glyph: two shifts of 7 at scale 1.5 give 10 and
    // then 20, not 21. MeasureLine cuts in the same way.
    w = static_cast<int32_t>((g != nullptr ? g->shift : 0) * f.scale_x + w);
  }
  return w;
}

// A line whose total advance is 0 gets fraction 0, and with it the left-hand colours, instead of a
// division by zero.
float Fraction(float s, int32_t total) { return total != 0 ? s / total : 0.0f; }

CSprite* LiveSprite(const CFontKX& f) {
  // The sprite is looked up by index at each use and no pointer is kept, so a sprite deleted after
  // the font was made gives null.
  return Sprite_Exists(f.spriteIndex) ? Sprite_Get(f.spriteIndex) : nullptr;
}

bool GlyphLess(const FontGlyph* a, const FontGlyph* b) { return a->ch < b->ch; }

}  // namespace

int32_t Utf32_Length(const uint32_t* text) {
  if (text == nullptr) return 0;
  int32_t n = 0;
  while (text[n] != 0) ++n;
  return n;
}

// ============================== Life ==============================

CFontKX::~CFontKX() {
  // Clear leaves 'truetype' set, so the cache can still be released afterwards.
  Clear();
  if (truetype != nullptr && truetype->freeCache != nullptr) truetype->freeCache(this);
}

void CFontKX::Clear() {
  name.clear();
  // The face is closed while filedata still holds its bytes; a face that reads from that memory
  // would otherwise be left with a dead pointer.
  if (face != nullptr && truetype != nullptr && truetype->closeFace != nullptr) {
    truetype->closeFace(this);
  }
  face = nullptr;
  filedata.clear();
  filesize = 0;
  // The list may point into glyphStore, so the two are emptied together and no pointer outlives
  // its record.
  glyphs.clear();
  glyphStore.clear();
  cacheslots.clear();
  // Only the font's own texture is freed. A font loaded from a record keeps -1 here and draws
  // through its page entry, whose texture is left alone.
  if (texture >= 0) Texture_Free(texture);
  if (ownTpe != nullptr) {
    // The entry is taken out of the register before it is destroyed, or the register would keep a
    // dead pointer.
    Texture_UnregisterPageEntry(ownTpe.get());
    ownTpe.reset();
  }
  // tpe is either the owned entry just destroyed or one borrowed from the caller; in both cases it
  // is only dropped here.
  tpe = nullptr;
  size = 12.0f;
  ascenderOffset = ascender = 0;
  bold = italic = 0;
  first = 32;
  last = 128;
  valid = 1;
  spriteIndex = -1;
  scale_x = scale_y = 1.0f;
  border = 0.0f;
  texture = -1;
  line_height = 0;
  glyph_count = 0;
  tex_width = tex_height = 0;
}

void CFontKX::SetLineHeightFromGlyphs() {
  line_height = 0;
  for (const FontGlyph* g : glyphs) {
    // The line height is that of the tallest glyph, and 0 for a font without glyphs. It is
    // unscaled; DrawLine multiplies it by scale_y.
    if (g != nullptr) line_height = std::max<int32_t>(line_height, g->h);
  }
}

// Glyph records of a font that owns them: n zero-filled 16-byte records in one block.
static FontGlyph* OwnGlyphs(CFontKX& f, int32_t n) {
  // The pointers in 'glyphs' lead into this block, so it must not be resized after this function
  // has run.
  f.glyphStore.assign(static_cast<size_t>(n) * sizeof(FontGlyph), 0);
  f.glyphs.resize(static_cast<size_t>(n));
  auto* records = reinterpret_cast<FontGlyph*>(f.glyphStore.data());
  for (int32_t i = 0; i < n; ++i) f.glyphs[static_cast<size_t>(i)] = records + i;
  f.glyph_count = n;
  return records;
}

// An entry over the whole of texture 'index', owned by the font and known to texture values.
static void OwnWholeTexturePage(CFontKX& f, int32_t index) {
  const TextureSlot* slot = Texture_GetRecord(index);
  const int16_t w = slot != nullptr ? slot->width : 0, h = slot != nullptr ? slot->height : 0;
  f.ownTpe = std::make_unique<TexturePageEntry>(
      TexturePageEntry{0, 0, w, h, 0, 0, w, h, w, h, static_cast<int16_t>(index)});
  f.tpe = f.ownTpe.get();
  f.tex_width = w;
  f.tex_height = h;
  // Clear undoes this registration, which is why the owned entry must live until then.
  Texture_RegisterPageEntry(f.tpe);
}

std::unique_ptr<CFontKX> CFontKX::FromSprite(int32_t sprite, const char* chars, bool proportional,
                                             int32_t separation) {
  auto f = std::make_unique<CFontKX>();
  if (!Sprite_Exists(sprite)) {
    // A failed build still returns a font, never null, with 'valid' at 0.
    f->valid = 0;
    return f;
  }
  const CSprite* s = Sprite_Get(sprite);
  if (s->name != nullptr) f->name = s->name;
  if (!s->has_frames || s->frames.empty() || s->frames[0] == nullptr) {
    f->valid = 0;
    return f;
  }
  f->spriteIndex = sprite;
  std::vector<uint16_t> codes;
  bool hasSpace = false;
  for (const char* p = chars != nullptr ? chars : ""; *p != 0;) {
    const uint16_t code = static_cast<uint16_t>(Utf8_DecodeNext(&p));
    hasSpace |= code == 32;
    codes.push_back(code);
  }
  // Characters and frames are paired in order, and the shorter list decides: 10 characters on a
  // sprite of 8 frames give 8 glyphs, and frames without a character go unused.
  int32_t n = std::min<int32_t>(s->num_subimages, static_cast<int32_t>(codes.size()));
  const bool addedSpace = !hasSpace;
  codes.resize(static_cast<size_t>(n));
  // A text without a space in its list gets one at the end, beyond the paired frames; it is never
  // drawn, only advanced over.
  if (addedSpace) {
    codes.push_back(32);
    ++n;
  }
  FontGlyph* records = OwnGlyphs(*f, n);
  int32_t widest = -999;
  for (int32_t j = 0; j < n; ++j) {
    FontGlyph& g = records[j];
    g.ch = codes[static_cast<size_t>(j)];
    // For a sprite font this field holds the frame number, not a width. DrawSpriteGlyph and the
    // coloured routines pass it to the sprite as the image to draw.
    g.w = static_cast<int16_t>(j);
    g.h = static_cast<int16_t>(s->height);
    float left = 0.0f, right = static_cast<float>(s->width);
    // The added space can lie one past the last frame, so the index is checked before a frame is
    // read. Without 'proportional' every glyph keeps the sprite's full width.
    if (j < s->num_subimages && proportional) {
      const TexturePageEntry* e =
          static_cast<size_t>(j) < s->frames.size() ? s->frames[static_cast<size_t>(j)] : nullptr;
      if (s->type != kSpriteTypeVector && e != nullptr) {
        left = e->xOffset;
        right = static_cast<float>(e->xOffset + e->cropWidth);
      } else {
        const auto rect = s->GetFrameRect(j);
        left = rect[0];
        right = rect[2];
      }
    }
    // With pixels from 3 to 11 and a separation of 1, the shift is 9 and the offset -3. The offset
    // pulls the frame left, so its first used column falls on the pen.
    g.shift = static_cast<int16_t>(right - left + separation);
    g.offset = static_cast<int16_t>(-left);
    if (g.ch != 32) widest = std::max<int32_t>(widest, g.shift);
  }
  // The added space advances as far as the widest of the other glyphs, which is known only after
  // the loop.
  if (addedSpace) records[n - 1].shift = static_cast<int16_t>(widest);
  f->SetLineHeightFromGlyphs();
  // GetGlyph searches by halves and needs ascending codes. Only the pointers move, and each record
  // still names its own frame.
  std::stable_sort(f->glyphs.begin(), f->glyphs.end(), GlyphLess);
  f->first = n > 0 ? f->glyphs[0]->ch : 0;
  f->last = f->first + n;
  return f;
}

std::unique_ptr<CFontKX> CFontKX::FromGlyphTable(const uint8_t (*table)[4], int32_t first,
                                                 int32_t last, int32_t texture) {
  auto f = std::make_unique<CFontKX>();
  f->name = "debug";
  f->size = 10.0f;
  f->antialias = 3;
  f->first = first;
  f->last = last;
  f->border = 0.5f;
  // The range includes both ends: 32 to 127 gives 96 glyphs, and a reversed range gives none.
  const int32_t n = std::max(0, last - first + 1);
  FontGlyph* records = OwnGlyphs(*f, n);
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t* e = table[i];
    // The codes count up from 'first' without gaps, so the list is already in the order GetGlyph
    // needs.
    records[i] = {static_cast<uint16_t>(first + i), e[0], e[1], e[2], e[3], e[2], 0, 0};
  }
  f->SetLineHeightFromGlyphs();
  f->texture = texture;
  if (texture >= 0) OwnWholeTexturePage(*f, texture);
  return f;
}

std::unique_ptr<CFontKX> CFontKX::FromBuiltin(const BuiltinFontData& data) {
  auto f = std::make_unique<CFontKX>();
  f->name = data.name;
  f->size = data.size;
  f->bold = data.bold != 0;
  f->italic = data.italic != 0;
  f->first = static_cast<int32_t>(data.rangeWord & 0xFFFF);
  // The word packs the first code into its low 16 bits, then the charset byte, then antialias plus
  // one. 0x04010020 gives first 32, charset 1 and antialias 3; a zero byte keeps the value the
  // font already has.
  if (((data.rangeWord >> 16) & 0xFF) != 0) f->charset = (data.rangeWord >> 16) & 0xFF;
  if ((data.rangeWord >> 24) != 0) f->antialias = static_cast<int32_t>(data.rangeWord >> 24) - 1;
  f->last = data.last;
  FontGlyph* records = OwnGlyphs(*f, data.glyphCount);
  // The records are copied, so the font can change its own. They are not sorted here and must come
  // in ascending order of code.
  std::memcpy(records, data.glyphs, static_cast<size_t>(data.glyphCount) * sizeof(FontGlyph));
  f->SetLineHeightFromGlyphs();
  f->texture = Texture_AddFromBlob(data.png, data.pngBytes);
  if (f->texture >= 0) OwnWholeTexturePage(*f, f->texture);
  return f;
}

// The fields both FONT layouts share up to the scales; 'record' was checked to hold them.
static void ReadCommonRecord(CFontKX& f, const uint8_t* record, TexturePageEntry* tpe,
                             const char* faceName, std::vector<FontGlyph*> glyphs) {
  uint32_t word[8];
  // The bytes are copied out instead of being read through a cast pointer, so the record may lie
  // at any address.
  std::memcpy(word, record, sizeof(word));
  f.tpe = tpe;
  f.tex_width = tpe != nullptr ? tpe->w : 0;
  f.tex_height = tpe != nullptr ? tpe->h : 0;
  f.bold = word[3] != 0;
  f.italic = word[4] != 0;
  f.first = static_cast<int32_t>(word[5] & 0xFFFF);
  if (((word[5] >> 16) & 0xFF) != 0) f.charset = static_cast<int32_t>((word[5] >> 16) & 0xFF);
  if ((word[5] >> 24) != 0) f.antialias = static_cast<int32_t>(word[5] >> 24) - 1;
  f.last = static_cast<int32_t>(word[6]);
  std::memcpy(&f.scale_x, record + 32, 4);
  std::memcpy(&f.scale_y, record + 36, 4);
  f.glyphs = std::move(glyphs);
  // Lookup is a binary search: records out of order are put in order here, so any file reads.
  std::stable_sort(f.glyphs.begin(), f.glyphs.end(), GlyphLess);
  f.glyph_count = static_cast<int32_t>(f.glyphs.size());
  f.SetLineHeightFromGlyphs();
  if (faceName != nullptr) f.name = faceName;
}

bool CFontKX::LoadFromChunkRecord(const uint8_t* record, TexturePageEntry* entry,
                                  const char* faceName, std::vector<FontGlyph*> records) {
  // Clear has to come first, as it resets the fields filled below. The entry stays the caller's:
  // ownTpe remains empty, so a later Clear will not destroy it.
  Clear();
  ReadCommonRecord(*this, record, entry, faceName, std::move(records));
  // Here the size at byte 8 is a float, where the older layout stores an integer in the same
  // place; in both the sign is dropped.
  std::memcpy(&size, record + 8, 4);
  size = std::fabs(size);
  std::memcpy(&ascenderOffset, record + 40, 4);
  std::memcpy(&ascender, record + 44, 4);
  return true;
}

bool CFontKX::LoadFromChunkRecordOld(const uint8_t* record, TexturePageEntry* entry,
                                     const char* faceName, std::vector<FontGlyph*> records) {
  Clear();
  // This layout is read without the ascender fields, so they keep the 0 that Clear gave them.
  ReadCommonRecord(*this, record, entry, faceName, std::move(records));
  int32_t points = 0;
  std::memcpy(&points, record + 8, 4);
  size = std::fabs(static_cast<float>(points));
  return true;
}

// ============================== Lookup and measures ==============================

FontGlyph* CFontKX::GetGlyph(uint32_t code) {
  // The bounds are signed so that an empty list gives a high of -1 and the loop never starts.
  int32_t low = 0, high = static_cast<int32_t>(glyphs.size()) - 1;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    FontGlyph* g = glyphs[static_cast<size_t>(mid)];
    const uint32_t ch = g != nullptr ? g->ch : 0;
    if (ch == code && g != nullptr) {
      if (truetype != nullptr) {
        // A position of (-1, -1) marks a TrueType glyph with no place in the cache texture yet. It
        // is cached on this lookup, while one already there is only marked as used, so a lookup
        // can change the glyph's record.
        if (g->x == -1 && g->y == -1) {
          if (truetype->cacheGlyph != nullptr) truetype->cacheGlyph(this, mid);
        } else if (truetype->touchGlyph != nullptr) {
          truetype->touchGlyph(this, mid);
        }
      }
      return g;
    }
    if (ch < code) low = mid + 1; else high = mid - 1;
  }
  // An unknown code is searched once more as the fallback glyph. If that is missing too, the
  // second call returns null, so the recursion is one level deep at most and callers must handle
  // null.
  return code == kFontMissingGlyph ? nullptr : GetGlyph(kFontMissingGlyph);
}

const FontKerningPair* CFontKX::FindKerning(int32_t previous, const FontGlyph* glyph) {
  if (glyph == nullptr || glyph->kerning_count <= 0) return nullptr;
  // The pairs belong to the right-hand glyph and are sorted by the character before it; the binary
  // search relies on that order.
  const FontKerningPair* pairs = glyph->Pairs();
  int32_t low = 0, high = glyph->kerning_count - 1;
  while (low <= high) {
    const int32_t mid = low + (high - low) / 2;
    int16_t other;
    std::memcpy(&other, &pairs[mid].other, 2);
    if (other == previous) return &pairs[mid];
    if (other < previous) low = mid + 1; else high = mid - 1;
  }
  return nullptr;
}

int32_t CFontKX::GetGlyphShift(uint32_t code) {
  const FontGlyph* g = GetGlyph(code);
  return g != nullptr ? g->shift : 0;
}

int32_t CFontKX::MeasureLine(const uint32_t* text, float extra) {
  if (text == nullptr) return 0;
  int32_t w = 0;
  for (const uint32_t* p = text; *p != 0; ++p) {
    const FontGlyph* g = GetGlyph(*p);
    w = static_cast<int32_t>((g != nullptr ? g->shift : 0) * scale_x + w);
    // The extra goes between characters only: three characters get it twice. It is cut to an
    // integer at each step, like the advance.
    if (p[1] != 0) w = static_cast<int32_t>(w + extra);
  }
  return w;
}

float CFontKX::MeasureChars(const uint32_t* text, int32_t count, float extra) {
  if (text == nullptr || count <= 0) return 0.0f;
  float w = 0.0f;
  for (int32_t i = 0; i < count && text[i] != 0; ++i) {
    const FontGlyph* g = GetGlyph(text[i]);
    w += (g != nullptr ? g->shift : 0) * scale_x;
    // Unlike MeasureLine this keeps fractions. The extra depends on the text and not on 'count':
    // the first two characters of a three-character text include it twice, so the result is where
    // the third one starts.
    if (text[i + 1] != 0) w += extra;
  }
  return w;
}

// A page entry takes precedence over the font's own texture; with neither the result is negative.
int32_t CFontKX::GetDrawTexture() const { return tpe != nullptr ? tpe->texture : texture; }

void CFontKX::ReleaseTexture() {
  if (texture >= 0) Texture_Free(texture);
  texture = -1;
}

// ============================== Line drawing ==============================

void CFontKX::DrawSpriteGlyph(const FontGlyph* g, float x, float y, float xscale, float yscale,
                              float angle, uint32_t colour, float alpha) {
  if (CSprite* s = LiveSprite(*this)) {
    // The alpha travels as its own argument, so the colour's top byte is masked off.
    s->Draw(static_cast<float>(g->w), x, y, xscale, yscale, angle, colour & 0xFFFFFF, alpha);
  }
}

// A line of a sprite font, upright: each glyph's frame at its offset (spaces only advance),
// 'spacing' added after every glyph.
void CFontKX::DrawSpriteLine(float x, float y, const uint32_t* text, uint32_t colour,
                             float alpha, float spacing) {
  const CSprite* s = LiveSprite(*this);
  if (s == nullptr) return;
  // The pen is moved by the sprite's scaled origin, so a frame placed by its origin has its top
  // left at the given position.
  x += s->xoffset * scale_x;
  y += s->yoffset * scale_y;
  for (const uint32_t* p = text; *p != 0; ++p) {
    const FontGlyph* g = GetGlyph(*p);
    if (g == nullptr) continue;
    if (g->ch != 32) DrawSpriteGlyph(g, x + g->offset * scale_x, y, scale_x, scale_y, 0.0f,
                                     colour, alpha);
    x += g->shift * scale_x + spacing;
  }
}

void CFontKX::DrawText(float x, float y, const uint32_t* text, uint32_t colour, float alpha) {
  if (text == nullptr) return;
  y -= ascenderOffset * scale_y;
  if (IsSpriteFont()) {
    DrawSpriteLine(x, y, text, colour, alpha, 0.0f);
    return;
  }
  GRTexture* tex = nullptr;
  TextureSlot* slot = nullptr;
  // Without a texture nothing is drawn, but the loop still looks up each character, and for
  // TrueType fonts that lookup can bring glyphs into the cache.
  const bool drawable = GlyphTexture(*this, &tex, &slot);
  uint32_t colours[4];
  SingleColours(colour, alpha, colours);
  const FontGlyph* previous = nullptr;
  for (const uint32_t* p = text; *p != 0; ++p) {
    const FontGlyph* g = GetGlyph(*p);
    if (g == nullptr) {
      // A character without a glyph breaks the kerning chain, so its neighbours are not kerned
      // against each other.
      previous = nullptr;
      continue;
    }
    if (!drawable) {
      previous = g;
      continue;
    }
    if (previous != nullptr) {
      // Kerning moves the pen before the glyph is placed, so it shifts this glyph and all that
      // follow.
      if (const FontKerningPair* k = FindKerning(previous->ch, g)) x += k->amount * scale_x;
    }
    if (!EmitGlyph(tex, *slot, UprightQuad(*this, *g), x, y, false, 0.0f, 1.0f, colours)) return;
    x += g->shift * scale_x;
    previous = g;
  }
}

void CFontKX::DrawLine(float x, float y, const uint32_t* text, uint32_t colour, float alpha,
                       float spacing, float spaceExtra) {
  if (text == nullptr) return;
  // With a line height of 20, an ascender of 15, an ascender offset of 2 and scale 1, the line is
  // lowered by 3, where DrawText would raise it by 2.
  y += (line_height - ascender - ascenderOffset) * scale_y;
  if (IsSpriteFont()) {
    DrawSpriteLine(x, y, text, colour, alpha, spacing);
    return;
  }
  GRTexture* tex = nullptr;
  TextureSlot* slot = nullptr;
  if (!GlyphTexture(*this, &tex, &slot)) return;
  uint32_t colours[4];
  SingleColours(colour, alpha, colours);
  const FontGlyph* previous = nullptr;
  for (const uint32_t* p = text; *p != 0; ++p) {
    const FontGlyph* g = GetGlyph(*p);
    if (g != nullptr) {
      if (previous != nullptr) {
        if (const FontKerningPair* k = FindKerning(previous->ch, g)) x += k->amount * scale_x;
      }
      if (!EmitGlyph(tex, *slot, UprightQuad(*this, *g), x, y, false, 0.0f, 1.0f, colours)) {
        return;
      }
      x += g->shift * scale_x;
    }
    previous = g;
    // The spacing is added even when the character has no glyph, and after the last character as
    // well.
    x += spacing;
    // The test is on the text's own character, so a space drawn with the fallback glyph still gets
    // its extra width.
    if (*p == 32) x += spaceExtra;
  }
}

void CFontKX::DrawTextColour(float x, float y, const uint32_t* text, uint32_t c1, uint32_t c2,
                             uint32_t c3, uint32_t c4, float alpha) {
  if (text == nullptr) return;
  y -= ascenderOffset * scale_y;
  const int32_t total = LineAdvance(*this, text);
  float s = 0.0f;
  const CSprite* sprite = IsSpriteFont() ? LiveSprite(*this) : nullptr;
  if (IsSpriteFont() && sprite == nullptr) return;
  const int32_t index = GetDrawTexture();
  const FontGlyph* previous = nullptr;
  for (const uint32_t* p = text; *p != 0; ++p) {
    const FontGlyph* g = GetGlyph(*p);
    if (g == nullptr) continue;
    if (sprite == nullptr && previous != nullptr) {
      if (const FontKerningPair* k = FindKerning(previous->ch, g)) x += k->amount * scale_x;
    }
    const float advance = g->shift * scale_x;
    // The fractions place the glyph's two edges within the line. With a total of 40, a glyph that
    // starts at 10 and advances 10 covers 0.25 to 0.5, and its right-hand colours equal the next
    // glyph's left-hand ones, so the gradient runs on without a step.
    const float fL = Fraction(s, total), fR = Fraction(s + advance, total);
    // The top edge blends from c1 to c2 and the bottom edge from c4 to c3, following the corner
    // order top-left, top-right, bottom-right, bottom-left.
    const uint32_t tl = Colour_Merge(c1, c2, fL), tr = Colour_Merge(c1, c2, fR);
    const uint32_t br = Colour_Merge(c4, c3, fR), bl = Colour_Merge(c4, c3, fL);
    if (sprite != nullptr) {
      if (g->ch != 32) {
        sprite->DrawGeneral(g->w, 0.0f, 0.0f, static_cast<float>(sprite->width),
                            static_cast<float>(sprite->height), x + g->offset * scale_x, y,
                            scale_x, scale_y, 0.0f, tl, tr, br, bl, alpha);
      }
    } else if (tpe != nullptr) {
      TPE_DrawGeneral(tpe, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f,
                      x + g->offset - 1.0f, y - 1.0f, scale_x, scale_y, 0.0f, tl, tr, br, bl,
                      alpha);
    } else if (index >= 0) {
      Texture_DrawGeneral(index, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f,
                          x + g->offset - 1.0f, y - 1.0f, 1.0f, 1.0f, 0.0f, tl, tr, br, bl,
                          alpha);
    }
    // Kerning moves x but is left out of s, because LineAdvance does not count it in the total
    // either.
    s += advance;
    x += advance;
    previous = g;
  }
}

void CFontKX::DrawTextTransformed(float x, float y, const uint32_t* text, float xscale,
                                  float yscale, float angle, uint32_t colour, float alpha) {
  if (text == nullptr) return;
  // A line that is not turned gets exactly 0 and 1 for sine and cosine, and EmitGlyph then skips
  // the rotation.
  const bool turned = !(std::fabs(angle) < kTurnThreshold);
  const float theta = angle * kDegToRad;
  const float s = turned ? std::sin(theta) : 0.0f, c = turned ? std::cos(theta) : 1.0f;
  // The pen starts lowered by the ascender offset along the (turned) vertical.
  float px = x - s * yscale * ascenderOffset, py = y - c * yscale * ascenderOffset;
  if (IsSpriteFont()) {
    const CSprite* sp = LiveSprite(*this);
    if (sp == nullptr) return;
    const float ox = sp->xoffset * xscale, oy = sp->yoffset * yscale;
    // The sprite's origin is turned along with the line, so the text pivots about the caller's
    // point and not about the origin of its first frame.
    px += c * ox + s * oy;
    py += -s * ox + c * oy;
    for (const uint32_t* p = text; *p != 0; ++p) {
      const FontGlyph* g = GetGlyph(*p);
      if (g == nullptr) continue;
      if (g->ch != 32) {
        const float d = g->offset * xscale;
        DrawSpriteGlyph(g, px + c * d, py - s * d, xscale, yscale, angle, colour, alpha);
      }
      // The pen travels along the turned line: at 90 degrees a shift of 10 at scale 1 moves it 10
      // pixels up and not sideways.
      px += c * g->shift * xscale;
      py -= s * g->shift * xscale;
    }
    return;
  }
  GRTexture* tex = nullptr;
  TextureSlot* slot = nullptr;
  if (!GlyphTexture(*this, &tex, &slot)) return;
  uint32_t colours[4];
  SingleColours(colour, alpha, colours);
  const FontGlyph* previous = nullptr;
  for (const uint32_t* p = text; *p != 0; ++p) {
    const FontGlyph* g = GetGlyph(*p);
    if (g == nullptr) continue;
    if (previous != nullptr) {
      if (const FontKerningPair* k = FindKerning(previous->ch, g)) {
        px += c * k->amount * xscale;
        py -= s * k->amount * xscale;
      }
    }
    GlyphQuad q;
    // The padding grows with the scale here, and xscale and yscale are used in place of the font's
    // own scales. With offset 1, width 8, xscale 2 and no border the quad runs from 0 to 20.
    q.left = (g->offset - 1) * xscale - border;
    q.right = q.left + (g->w + 2) * xscale + 2.0f * border;
    q.top = -yscale - border;
    q.bottom = q.top + (g->h + 2) * yscale + 2.0f * border;
    GlyphTexels(*this, *g, &q);
    if (!EmitGlyph(tex, *slot, q, px, py, turned, s, c, colours)) return;
    px += c * g->shift * xscale;
    py -= s * g->shift * xscale;
    previous = g;
  }
}

void CFontKX::DrawTextTransformedColour(float x, float y, const uint32_t* text, float xscale,
                                        float yscale, float angle, uint32_t c1, uint32_t c2,
                                        uint32_t c3, uint32_t c4, float alpha) {
  if (text == nullptr) return;
  const float theta = angle * kDegToRad;
  const float s = std::sin(theta), c = std::cos(theta);
  float px = x - s * yscale * ascenderOffset, py = y - c * yscale * ascenderOffset;
  const CSprite* sprite = IsSpriteFont() ? LiveSprite(*this) : nullptr;
  if (IsSpriteFont()) {
    // When the sprite is gone the function must stop here, since a null sprite further down stands
    // for a page or TrueType font.
    if (sprite == nullptr) return;
    const float ox = sprite->xoffset * xscale, oy = sprite->yoffset * yscale;
    px += c * ox + s * oy;
    py += -s * ox + c * oy;
  }
  const int32_t total = LineAdvance(*this, text);
  const int32_t index = GetDrawTexture();
  float done = 0.0f;
  const FontGlyph* previous = nullptr;
  for (const uint32_t* p = text; *p != 0; ++p) {
    const FontGlyph* g = GetGlyph(*p);
    if (g == nullptr) continue;
    if (sprite == nullptr && previous != nullptr) {
      if (const FontKerningPair* k = FindKerning(previous->ch, g)) {
        px += c * k->amount * xscale;
        py -= s * k->amount * xscale;
      }
    }
    // The gradient is measured in the font's own scale, as LineAdvance does it, while the pen
    // moves by xscale; only the ratio of the two sums matters, so the colours do not depend on
    // xscale.
    const float advance = g->shift * scale_x;
    const float fL = Fraction(done, total), fR = Fraction(done + advance, total);
    const uint32_t tl = Colour_Merge(c1, c2, fL), tr = Colour_Merge(c1, c2, fR);
    const uint32_t br = Colour_Merge(c4, c3, fR), bl = Colour_Merge(c4, c3, fL);
    if (sprite != nullptr) {
      if (g->ch != 32) {
        const float d = g->offset * xscale;
        // The sprite receives the angle in degrees, while the page and texture routines below
        // receive theta in radians.
        sprite->DrawGeneral(g->w, 0.0f, 0.0f, static_cast<float>(sprite->width),
                            static_cast<float>(sprite->height), px + c * d, py - s * d, xscale,
                            yscale, angle, tl, tr, br, bl, alpha);
      }
    } else {
      // The quad's top-left corner, with its padding, is turned about the pen here, because the
      // calls below take that corner as the position to draw at.
      const float dx = (g->offset - 1) * xscale, dy = -yscale;
      const float gx = px + c * dx + s * dy, gy = py - s * dx + c * dy;
      if (tpe != nullptr) {
        TPE_DrawGeneral(tpe, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f, gx, gy, xscale,
                        yscale, theta, tl, tr, br, bl, alpha);
      } else if (index >= 0) {
        Texture_DrawGeneral(index, g->x - 1.0f, g->y - 1.0f, g->w + 2.0f, g->h + 2.0f, gx, gy,
                            xscale, yscale, theta, tl, tr, br, bl, alpha);
      }
    }
    done += advance;
    px += c * g->shift * xscale;
    py -= s * g->shift * xscale;
    previous = g;
  }
}
