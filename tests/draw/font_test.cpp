// The font record and text drawing seen from outside: glyph quads as the device draws them
// (corners, texture coordinates, colours, kerning, alignment), glyph lookup and its fallback,
// line measures, line splitting over a table of texts, the FONT chunk in both record layouts
// and its corrupt forms, and the two default fonts' figures.
#include "draw/font.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "draw/font_builtin_data.h"
#include "draw/font_list.h"
#include "draw/text_draw.h"
#include "platform/console.h"
#include "platform/utf8.h"
#include "sprite/program_images.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "draw/textured_draws.h"

namespace font_test {

namespace {

using test::DrawnVertex;

// Texture size in texels. ExpectQuad divides by it, so tests give texel positions and compare them
// with 0..1 coordinates: texel 16 is u = 16 / 64 = 0.25, but v = 16 / 32 = 0.5.
constexpr int32_t kTexW = 64, kTexH = 32;

// A font of owned records on its own page entry at (4, 2) of a 64 x 32 texture.
class FontDrawTest : public test::TexturedDrawTest {
 protected:
  // The base fixture has to be up before a texture can be created. A fatal assertion in the base
  // SetUp returns only from that function, hence the explicit check before going on. The behaviour
  // hook is set here for each test, so a test that swaps it does not affect the next one.
  void SetUp() override {
    TexturedDrawTest::SetUp();
    if (HasFatalFailure()) return;
    texture_ = Texture_CreateEmpty(kTexW, kTexH, false, 0, 0);
    ASSERT_GE(texture_, 0);
    // Built only once the texture exists, because the last field is its index.
    page_ = {4, 2, 40, 20, 0, 0, 40, 20, 40, 20, static_cast<int16_t>(texture_)};
    g_DrawHooks.newBehaviour = [] { return true; };
    Font_Init();
  }
  // Undoes SetUp in reverse: text state first, then the fonts, and the base fixture last.
  void TearDown() override {
    Text_Shutdown();
    Font_Shutdown();
    TexturedDrawTest::TearDown();
  }

  // Records of 'glyphs' (pairs after each), in the order given.
  std::unique_ptr<CFontKX> MakeFont(const std::vector<test::FontGlyphDef>& glyphs) {
    auto f = std::make_unique<CFontKX>();
    size_t bytes = 0;
    // Each record is followed directly by its pairs, four bytes apiece. The total is worked out
    // first so that the store is sized once: f->glyphs will hold raw pointers into it, and a later
    // resize could move the bytes from under them.
    for (const auto& g : glyphs) bytes += sizeof(FontGlyph) + 4 * g.kerning.size();
    f->glyphStore.assign(bytes, 0);
    uint8_t* at = f->glyphStore.data();
    for (const auto& g : glyphs) {
      auto* r = reinterpret_cast<FontGlyph*>(at);
      *r = {g.ch, g.x, g.y, g.w, g.h, g.shift, g.offset, static_cast<int16_t>(g.kerning.size())};
      auto* pairs = reinterpret_cast<FontKerningPair*>(at + sizeof(FontGlyph));
      for (size_t k = 0; k < g.kerning.size(); ++k) pairs[k] = {g.kerning[k].first, g.kerning[k].second};
      f->glyphs.push_back(r);
      at += sizeof(FontGlyph) + 4 * g.kerning.size();
    }
    f->glyph_count = static_cast<int32_t>(glyphs.size());
    // Needs the glyph list filled in, since the height comes from the glyphs.
    f->SetLineHeightFromGlyphs();
    // Borrowed from the fixture, so a font made here must not be used after the fixture is gone.
    f->tpe = &page_;
    return f;
  }

  // Every character of "A".."Z", "a".."z" and space: 10 wide, shift 10, 12 high.
  std::unique_ptr<CFontKX> FixedFont() {
    std::vector<test::FontGlyphDef> g;
    // The space's image is 1 wide but it advances 10 like the letters, so every width in these
    // tests is 10 times the number of characters.
    g.push_back({.ch = 32, .w = 1, .h = 12, .shift = 10});
    for (int c = 'A'; c <= 'Z'; ++c) g.push_back({.ch = static_cast<uint16_t>(c), .w = 10, .h = 12, .shift = 10});
    for (int c = 'a'; c <= 'z'; ++c) g.push_back({.ch = static_cast<uint16_t>(c), .w = 10, .h = 12, .shift = 10});
    // The no-break space also advances 10; it comes last, which keeps the records in ascending
    // character order.
    g.push_back({.ch = 0xA0, .w = 1, .h = 12, .shift = 10});
    return MakeFont(g);
  }

  // One code per byte, so this suits ASCII only, with the closing zero that the font calls stop
  // at. Calls use U32(...).data() directly as an argument: the temporary vector lives until that
  // full expression ends, and the pointer must not be kept longer.
  static std::vector<uint32_t> U32(const std::string& ascii) {
    std::vector<uint32_t> out(ascii.begin(), ascii.end());
    out.push_back(0);
    return out;
  }

  int32_t texture_ = -1;
  TexturePageEntry page_{};
};

// The corner of each of the six vertices of a glyph: top-left, top-right, bottom-right twice,
// bottom-left, top-left.
constexpr int kCornerX[6] = {0, 1, 1, 1, 0, 0};
constexpr int kCornerY[6] = {0, 0, 1, 1, 1, 0};

// Checks one glyph's six vertices against its screen edges (l, t, r, b) and its texel edges (uL,
// vT, uR, vB). The corner tables pick the edge for each vertex, and the depth must be the recorded
// one throughout.
void ExpectQuad(const DrawnVertex* v, float l, float t, float r, float b, float uL, float vT,
                float uR, float vB) {
  for (int k = 0; k < 6; ++k) {
    SCOPED_TRACE(k);
    EXPECT_FLOAT_EQ(v[k].x, kCornerX[k] ? r : l);
    EXPECT_FLOAT_EQ(v[k].y, kCornerY[k] ? b : t);
    EXPECT_FLOAT_EQ(v[k].u, (kCornerX[k] ? uR : uL) / kTexW);
    EXPECT_FLOAT_EQ(v[k].v, (kCornerY[k] ? vB : vT) / kTexH);
    EXPECT_FLOAT_EQ(v[k].z, test::kRecordedDepth);
  }
}

// The padding widens the quad by one on each side: left is 10 + offset 2 - 1 = 11 and right is 11
// + 8 + 2 = 21; top is 20 - 1 = 19 and bottom is 19 + 12 + 2 = 33.
TEST_F(FontDrawTest, GlyphQuadHasOneTexelOfPaddingRoundItsImage) {
  auto f = MakeFont({{.ch = 'A', .x = 3, .y = 1, .w = 8, .h = 12, .shift = 9, .offset = 2}});
  f->DrawText(10, 20, U32("A").data(), 0x00123456, 1.0f);
  const auto v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  // Screen 11..21 x 19..33; texels from the page's (4, 2) plus the glyph's (3, 1), less one.
  ExpectQuad(v.data(), 11, 19, 21, 33, 6, 2, 16, 16);
  // Alpha 1.0 becomes 0xFF in the top byte, and the low 24 bits pass through unchanged.
  for (const auto& vertex : v) EXPECT_EQ(vertex.colour, 0xFF123456u);
}

TEST_F(FontDrawTest, CornerIdsMarkTheTopRightVertex) {
  auto f = MakeFont({{.ch = 'A', .w = 8, .h = 12, .shift = 9}});
  // The setting outlasts the draw call, so it is switched off again straight afterwards.
  Draw_SetCornerIds(true);
  f->DrawText(0, 0, U32("A").data(), 0x00FFFFFF, 1.0f);
  Draw_SetCornerIds(false);
  const auto v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_EQ(v[1].colour, 0xFFFEFFFFu);  // top-right: red's low bit set, blue's clear
  EXPECT_EQ(v[0].colour, 0xFFFEFFFEu);  // top-left: both clear
}

// Pairs are stored on the right-hand glyph and keyed by the character before it. V after A starts
// at pen 9 - 2 = 7, so its left edge is 6; the pen then reaches 16, and the second V finds no pair
// for V and starts at 15 on screen. The X pair must stay unused.
TEST_F(FontDrawTest, KerningMovesThePenOnlyAfterThePairsCharacter) {
  auto f = MakeFont({{.ch = 'A', .w = 8, .h = 12, .shift = 9},
                     {.ch = 'V', .w = 8, .h = 12, .shift = 9, .kerning = {{'A', -2}, {'X', 5}}}});
  f->DrawText(0, 0, U32("AVV").data(), 0, 1.0f);
  const auto v = Drawn();
  ASSERT_EQ(v.size(), 18u);
  EXPECT_FLOAT_EQ(v[0].x, -1.0f);
  EXPECT_FLOAT_EQ(v[6].x, 9 - 2 - 1.0f);   // after A: moved back by 2
  EXPECT_FLOAT_EQ(v[12].x, 16 - 1.0f);  // after V: no pair for V
}

TEST_F(FontDrawTest, MissingCharactersShowTheWhiteRectangleWhenTheFontHasIt) {
  auto without = MakeFont({{.ch = 'A'}});
  EXPECT_EQ(without->GetGlyph('Z'), nullptr);
  auto with = MakeFont({{.ch = 'A'}, {.ch = 0x25AF, .shift = 4}});
  ASSERT_NE(with->GetGlyph('Z'), nullptr);
  EXPECT_EQ(with->GetGlyph('Z')->ch, 0x25AF);
  EXPECT_EQ(with->GetGlyphShift('Z'), 4);
}

TEST_F(FontDrawTest, MeasuresTruncateAtEveryStep) {
  auto f = MakeFont({{.ch = 'a', .shift = 5}, {.ch = 'b', .shift = 6}});
  f->scale_x = 1.5f;
  EXPECT_EQ(f->MeasureLine(U32("ab").data(), 0.0f), 16);  // trunc(6 x 1.5 + trunc(5 x 1.5))
  EXPECT_EQ(f->MeasureLine(U32("ab").data(), 0.5f), 16);  // trunc(7 + 0.5) = 7, then + 9
  // Unlike MeasureLine, MeasureChars keeps its fractions: 7.5 + 9 = 16.5 here, and 7.5 + 0.25 =
  // 7.75 for one character with spacing.
  EXPECT_FLOAT_EQ(f->MeasureChars(U32("ab").data(), 2, 0.0f), 16.5f);
  EXPECT_FLOAT_EQ(f->MeasureChars(U32("ab").data(), 1, 0.25f), 7.75f);
  EXPECT_EQ(f->MeasureLine(nullptr, 0.0f), 0);
}

// The quads cover -1..9 and 9..19, so the line spans 20 and the first glyph's right edge at 9 is
// exactly half way. A gradient restarted per glyph would give the full 0xFF there instead of about
// 127.
TEST_F(FontDrawTest, ColourGradientRunsAcrossTheWholeLine) {
  auto f = MakeFont({{.ch = 'A', .w = 8, .h = 12, .shift = 10}});
  f->DrawTextColour(0, 0, U32("AA").data(), 0x000000, 0x0000FF, 0x0000FF, 0x000000, 1.0f);
  const auto v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  float minX = 1e9f, maxX = -1e9f;
  uint32_t left = 0, right = 0, middle = 0;
  // Strict comparisons keep the first vertex found at each extreme x, which is a top corner in the
  // vertex order used.
  for (const auto& vertex : v) {
    if (vertex.x < minX) { minX = vertex.x; left = vertex.colour; }
    if (vertex.x > maxX) { maxX = vertex.x; right = vertex.colour; }
  }
  float firstRight = -1e9f;  // the first glyph's right edge lies half way along the line
  for (size_t i = 0; i < 6; ++i) {
    if (v[i].x > firstRight) { firstRight = v[i].x; middle = v[i].colour & 0xFF; }
  }
  EXPECT_EQ(left & 0xFF, 0u);     // the line's left edge: c1
  EXPECT_EQ(right & 0xFF, 0xFFu); // its right edge: c2
  // The exact middle is not a whole byte, so 127 and 128 both pass.
  EXPECT_NEAR(static_cast<double>(middle), 127.5, 1.0);  // the first glyph ends half way
  EXPECT_EQ(left >> 24, 0xFFu);
}

TEST_F(FontDrawTest, TurnedLinesRunAlongTheirAngle) {
  auto f = MakeFont({{.ch = 'A', .w = 8, .h = 12, .shift = 10}});
  f->DrawTextTransformed(20, 40, U32("AA").data(), 1.0f, 1.0f, 90.0f, 0xFFFFFF, 1.0f);
  const auto v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  // A quarter turn counter-clockwise: the pen moves up the screen, 10 per glyph.
  EXPECT_NEAR(v[6].y, v[0].y - 10.0f, 1e-4);
  EXPECT_NEAR(v[6].x, v[0].x, 1e-4);
  // Unturned, the same call is the plain quad placed at (offset - 1, -1) from the pen.
  f->DrawTextTransformed(20, 40, U32("A").data(), 2.0f, 1.0f, 0.0f, 0xFFFFFF, 1.0f);
  // Holds only the second call's six vertices; the twelve read earlier do not come back.
  const auto u = Drawn();
  ASSERT_EQ(u.size(), 6u);
  EXPECT_FLOAT_EQ(u[0].x, 20 - 2.0f);
  // The padding scales along with the image: (8 + 2) x 2 = 20 wide, starting at 20 - 2 = 18 and
  // ending at 38. The vertical scale is 1, so the top is simply 40 - 1.
  EXPECT_FLOAT_EQ(u[1].x, 20 - 2.0f + 10 * 2.0f);
  EXPECT_FLOAT_EQ(u[0].y, 39.0f);
}

// ---- Splitting ----

std::vector<std::string> LinesOf(const TextLineList& list) {
  std::vector<std::string> lines;
  for (const TextLine* l = list.head; l != nullptr; l = l->next) {
    std::string s;
    for (const uint32_t* p = l->text; *p != 0; ++p) {
      // One character takes at most four bytes in UTF-8. Utf8_PutChar moves c past what it wrote,
      // so c - buf is the length and no terminator is needed.
      char buf[4];
      char* c = buf;
      Utf8_PutChar(&c, *p);
      s.append(buf, static_cast<size_t>(c - buf));
    }
    lines.push_back(s);
  }
  return lines;
}

TEST_F(FontDrawTest, SplitsAtBreaksAndWrapWidths) {
  const int32_t font = Font_AddFont(FixedFont());
  ASSERT_GE(font, 0);
  Text_SetFont(font);
  // Text_SetFont only records the choice; Text_SelectFont makes it the active font, which is what
  // the splitter measures with.
  Text_SelectFont();
  // A width of -1 means no wrapping. Otherwise lines are cut at spaces by measured width: at 75,
  // "aaa bbb" (70) fits and the full text (110) does not, so the cut falls at the second space. At
  // 60, the text with the no-break space is 80 in all and can only part after "xx", leaving a
  // piece of 50. Of the four spaces in "ab    cd", only the last survives, at the head of the next
  // line.
  struct Row {
    const char* what;
    std::string text;
    int32_t width;
    std::vector<std::string> lines;
  } rows[] = {
      {"CR LF is one break", "A\r\nB", -1, {"A", "B"}},
      {"LF CR is one break", "A\n\rB", -1, {"A", "B"}},
      {"LF LF is two", "A\n\nB", -1, {"A", "", "B"}},
      {"CR LF LF is two", "A\r\n\nB", -1, {"A", "", "B"}},
      {"a last break makes no line", "A\n", -1, {"A"}},
      {"wrapped pairs count once", "AB\r\nCD", 100, {"AB", "CD"}},
      {"wrap at the last space", "aaa bbb ccc", 75, {"aaa bbb", "ccc"}},
      {"a long word stays whole", "aaaaaaaaaaaa bb cc", 100, {"aaaaaaaaaaaa", "bb cc"}},
      {"a no-break space holds", "xx aa\xC2\xA0" "bb", 60, {"xx", "aa\xC2\xA0" "bb"}},
      {"the spaces before a cut go", "ab    cd", 45, {"ab", " cd"}},
      {"# is text in newer games", "a#b", -1, {"a#b"}},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    TextLineList list;
    Text_SplitLines(row.text.c_str(), row.width, &list);
    EXPECT_EQ(LinesOf(list), row.lines);
    // The stored count has to agree with the number of linked lines.
    EXPECT_EQ(list.count, static_cast<int32_t>(row.lines.size()));
  }
}

TEST_F(FontDrawTest, OlderGamesBreakAtHashAndKeepAnEscapedOne) {
  // Replaces the hook SetUp installed, for this test only.
  g_DrawHooks.newBehaviour = [] { return false; };
  const int32_t font = Font_AddFont(FixedFont());
  Text_SetFont(font);
  Text_SelectFont();
  TextLineList list;
  // The text itself is a#b\#c: the bare # breaks the line, while the backslash is dropped and its
  // # is kept.
  Text_SplitLines("a#b\\#c", -1, &list);
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"a", "b#c"}));
  EXPECT_EQ(Text_StringWidth("a#bb", -1), 20);  // the wider of "a" and "bb"
}

TEST_F(FontDrawTest, AWidthTooNarrowForOneCharacterDropsTheRest) {
  const int32_t font = Font_AddFont(FixedFont());
  Text_SetFont(font);
  Text_SelectFont();
  // Has to be in place before the split, which is what prints the message.
  test::ConsoleCapture out(g_pOutputConsole);
  TextLineList list;
  Text_SplitLines("ab\ncd", 5, &list);
  // Each character needs 10, so nothing fits in 5 and no line is kept, not even for the part after
  // the break.
  EXPECT_EQ(list.count, 0);
  // rfind from position 0 tests for a prefix, leaving the call stack text that follows unchecked.
  EXPECT_EQ(out.text.rfind("string \"ab\ncd\" with width 5 - unable to fit\ncallstack - ", 0), 0u)
      << out.text;
  Text_SplitLines("ab\ncdefgh", 25, &list);  // a first character that fits: the word stays whole
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"ab", "cdefgh"}));
}

TEST_F(FontDrawTest, HeightsAndMiddleAlignment) {
  const int32_t font = Font_AddFont(FixedFont());
  Text_SetFont(font);
  // Measured after Text_SetFont alone: these text calls pick up the chosen font without a separate
  // Text_SelectFont.
  EXPECT_EQ(Text_StringHeight("a\nb\nc", -1, -1), 3 * 12);
  // The separation counts between lines and the last line adds its own height: 2 x 20 + 12 = 52. A
  // separation of -1 uses the line height, 12.
  EXPECT_EQ(Text_StringHeight("a\nb\nc", 20, -1), 12 + 40);
  EXPECT_EQ(Text_StringHeight("", -1, -1), 0);
  EXPECT_EQ(Text_StringWidth("ab\nabcd", -1), 40);
  // Three lines of separation 15 at valign 1 start 22 higher (45 / 2 truncated).
  Text_SetVAlign(1);
  Text_Draw(0, 100, "a\nb\nc", 15, -1);
  Text_SetVAlign(0);
  const auto v = Drawn();
  ASSERT_EQ(v.size(), 18u);
  EXPECT_FLOAT_EQ(v[0].y, 100 - 22 - 1.0f);
  EXPECT_FLOAT_EQ(v[6].y, 100 - 22 + 15 - 1.0f);
  // Centred: "abcd" (40) moves left by 20, "ab" by 10.
  Text_SetHAlign(1);
  Text_Draw(50, 0, "abcd\nab", -1, -1);
  // An alignment out of range falls back to 0, which also undoes the centring.
  Text_SetHAlign(5);
  EXPECT_EQ(Text_GetHAlign(), 0);
  const auto c = Drawn();
  ASSERT_EQ(c.size(), 36u);
  EXPECT_FLOAT_EQ(c[0].x, 30 - 1.0f);
  // Vertex 24 opens the second line, after four glyphs of six vertices: 50 - 10 - 1 = 39.
  EXPECT_FLOAT_EQ(c[24].x, 40 - 1.0f);
}

TEST_F(FontDrawTest, BadFontIndicesSelectTheDefaultFont) {
  // No font has been added in this test, so 0 and 3 are as invalid as the negative and the huge
  // index.
  for (int32_t bad : {-5, 0, 3, 1 << 30}) {
    SCOPED_TRACE(bad);
    Text_SetFont(bad);
    EXPECT_EQ(Text_GetFont(), -1);
    Text_SelectFont();
    EXPECT_EQ(Text_GetActiveFont(), Text_GetDefaultFont());
  }
  EXPECT_EQ(Font_Get(-1), nullptr);
  EXPECT_STREQ(Font_GetName(99), "<undefined>");
}

// Splitting and the active font after the current font is deleted: the default font measures,
// never the freed one.
TEST_F(FontDrawTest, ADeletedFontIsNeverMeasuredWith) {
  const int32_t font = Font_AddFont(FixedFont());
  Text_SetFont(font);
  // Makes the font active before it is deleted, so that a stale active font would show up in the
  // split below.
  Text_SelectFont();
  ASSERT_TRUE(Font_Delete(font));
  TextLineList list;
  Text_SplitLines("ab cd", 1000, &list);
  EXPECT_EQ(LinesOf(list), (std::vector<std::string>{"ab cd"}));
  EXPECT_EQ(Text_GetActiveFont(), Text_GetDefaultFont());
  // Two advances of 9. The deleted font would have given 20, so the result tells the two apart.
  EXPECT_EQ(Text_StringWidth("ab", -1), 18);  // the built-in font's advances
}

// ---- The default fonts ----

TEST_F(FontDrawTest, TheBuiltInFontIs21HighAndAdvances9) {
  ASSERT_EQ(kBuiltinFont.glyphCount, 96);
  // The table has no gaps: record i is character 32 + i, up to 127.
  for (int32_t i = 0; i < kBuiltinFont.glyphCount; ++i) {
    const FontGlyph& g = kBuiltinFont.glyphs[i];
    SCOPED_TRACE(g.ch);
    EXPECT_EQ(g.ch, 32 + i);
    EXPECT_EQ(g.shift, 9);
    EXPECT_GE(g.offset, 0);
    EXPECT_LE(g.offset, 4);
    EXPECT_LE(g.x + g.w + 1, 256);  // the padding texel stays on the image
    EXPECT_LE(g.y + g.h + 1, 128);
  }
  auto f = CFontKX::FromBuiltin(kBuiltinFont);
  EXPECT_EQ(f->GetLineHeight(), 21);
  EXPECT_EQ(f->GetFirst(), 32);
  EXPECT_EQ(f->charset, 1);
  EXPECT_EQ(f->antialias, 2);
  // Five characters at 9 each.
  EXPECT_EQ(f->MeasureLine(U32("Hello").data(), 0.0f), 45);
  ASSERT_NE(f->tpe, nullptr);
  // The page entry spans the same 256 x 128 that bounds the glyph images above.
  EXPECT_EQ(f->tpe->w, 256);
  EXPECT_EQ(f->tpe->h, 128);
}

TEST_F(FontDrawTest, TheLegacyFontIs15High) {
  auto f = CFontKX::FromGlyphTable(Overlay_GlyphTable, kOverlayFirstChar,
                                   kOverlayFirstChar + kOverlayGlyphCount - 1, -1);
  EXPECT_EQ(f->GetLineHeight(), 15);
  EXPECT_EQ(f->GetLast(), 136);
  EXPECT_FLOAT_EQ(f->border, 0.5f);
  // Table rows start at character 32, so '0' (48) is row 16; column 2 holds the advance.
  EXPECT_EQ(f->GetGlyphShift('0'), Overlay_GlyphTable['0' - 32][2]);
}

// ---- The FONT chunk ----

struct Built {
  // Owns the bytes that chunk points into. Moving a Built keeps that pointer good, but a copy's
  // chunk would still point at the original's image.
  std::vector<uint8_t> image;
  GameChunk chunk;
};

Built Build(test::DataFileWriter& w) {
  Built b;
  b.image = w.Build();
  // Read after Build, which is what lays the chunks out.
  const auto& place = w.layout().chunks.at("FONT");
  // The chunk carries the whole file's bytes and size as well as its own place in it, so that
  // offsets counted from the start of the file can be followed.
  b.chunk = {ChunkTag("FONT"), b.image.data(), b.image.size(), place.payloadOffset, place.size};
  return b;
}

test::FontDef KernedFont() {
  // First 75 and last 90 deliberately disagree with the glyphs (65 and 66), which shows that the
  // loader keeps the stored range. The glyphs are out of order and differ in height, so lookup and
  // line height are really exercised.
  return {.name = "fnt_main", .faceName = "Sans", .size = 14.5f, .bold = 1, .first = 75,
          .charset = 1, .antialiasByte = 0, .last = 90, .ascenderOffset = 3, .ascender = 11,
          .glyphs = {{.ch = 'B', .w = 7, .h = 10, .shift = 8},
                     {.ch = 'A', .w = 6, .h = 13, .shift = 7, .kerning = {{66, -1}, {86, -2}}}}};
}

TEST_F(FontDrawTest, FontRecordsOfBothLayoutsLoad) {
  for (uint8_t bytecode : {17, 16}) {
    SCOPED_TRACE(static_cast<int>(bytecode));
    test::DataFileWriter w;
    w.gen8().bytecodeVersion = bytecode;
    w.AddFont(KernedFont());
    // An empty slot still takes an index, so the font added next is number 2.
    w.AddEmptyFontSlot();
    test::FontDef aa{.name = "fnt_aa", .faceName = "", .size = -9.0f, .antialiasByte = 3};
    w.AddFont(aa);
    Built b = Build(w);
    std::string error;
    ASSERT_TRUE(Font_LoadChunk(b.chunk, bytecode, &error)) << error;
    // Still three on the second pass of the loop: a load replaces the previous fonts and does not
    // add to them.
    ASSERT_EQ(Font_Count(), 3);
    EXPECT_FALSE(Font_Exists(1));
    EXPECT_STREQ(Font_GetName(1), "<undefined>");
    CFontKX* f = Font_Get(0);
    ASSERT_NE(f, nullptr);
    EXPECT_STREQ(Font_GetName(0), "fnt_main");
    EXPECT_STREQ(f->GetFontName(), "Sans");
    // The older layout holds a whole-number size, so 14.5 comes back as 14, and it has no ascender
    // fields, which read as 0.
    EXPECT_FLOAT_EQ(f->GetSize(), bytecode >= 17 ? 14.5f : 14.0f);
    EXPECT_TRUE(f->IsBold());
    EXPECT_EQ(f->GetFirst(), 75);
    EXPECT_EQ(f->charset, 1);
    EXPECT_EQ(f->antialias, 0);
    EXPECT_EQ(f->GetLast(), 90);
    EXPECT_EQ(f->ascenderOffset, bytecode >= 17 ? 3 : 0);
    EXPECT_EQ(f->ascender, bytecode >= 17 ? 11 : 0);
    // The tallest glyph decides: A's 13, not B's 10.
    EXPECT_EQ(f->line_height, 13);
    // Stored B before A: lookup still finds both, and A's pairs are read in place.
    ASSERT_NE(f->GetGlyph('A'), nullptr);
    ASSERT_NE(f->GetGlyph('B'), nullptr);
    EXPECT_EQ(f->GetGlyph('B')->shift, 8);
    const FontKerningPair* k = CFontKX::FindKerning(86, f->GetGlyph('A'));
    ASSERT_NE(k, nullptr);
    EXPECT_EQ(k->amount, -2);
    // 67 falls between the stored pairs 66 and 86, so a search must not settle for a neighbour.
    EXPECT_EQ(CFontKX::FindKerning(67, f->GetGlyph('A')), nullptr);
    // The stored byte 3 is reported as 2, and the stored size of -9 as 9.
    EXPECT_EQ(Font_Get(2)->antialias, 2);
    EXPECT_FLOAT_EQ(Font_Get(2)->GetSize(), 9.0f);
    EXPECT_EQ(Font_FindByName("fnt_aa"), 2);
    // Names are matched with case.
    EXPECT_EQ(Font_FindByName("FNT_AA"), -1);
  }
}

TEST_F(FontDrawTest, CorruptFontRecordsFailTheLoad) {
  struct Row {
    const char* what;
    void (*corrupt)(std::vector<uint8_t>&, const test::DataFileLayout&);
    const char* error;
  } rows[] = {
      {"record count", [](std::vector<uint8_t>& img, const test::DataFileLayout& l) {
         // Four bytes per table entry makes 0x40000000 x 4 = 2^32, which is 0 in 32-bit
         // arithmetic; the bounds check has to hold in spite of that.
         test::DataFileWriter::PutU32(&img, l.chunks.at("FONT").payloadOffset, 0x40000000);
       }, "FONT table of 1073741824 records runs past its chunk"},
      {"record offset", [](std::vector<uint8_t>& img, const test::DataFileLayout& l) {
         // Overwrites the first entry of the offset table, just after the count.
         test::DataFileWriter::PutU32(&img, l.chunks.at("FONT").payloadOffset + 4, 0x7FFFFFF0);
       }, "FONT record 0: outside its chunk (offset 2147483632)"},
      {"glyph count", [](std::vector<uint8_t>& img, const test::DataFileLayout& l) {
         test::DataFileWriter::PutU32(&img, l.fontRecordOffsets[0] + 48, 1000000);
       }, "FONT record 0: 1000000 glyphs that run past its chunk"},
      {"glyph offset", [](std::vector<uint8_t>& img, const test::DataFileLayout& l) {
         // A 16-byte record here would end at exactly 2^32, so a 32-bit sum would wrap to 0 and
         // look in range.
         test::DataFileWriter::PutU32(&img, l.fontRecordOffsets[0] + 52, 0xFFFFFFF0);
       }, "FONT record 0: glyph 0 outside the file"},
      {"page entry", [](std::vector<uint8_t>& img, const test::DataFileLayout& l) {
         // The entry would begin inside the file but has only four bytes left, so checking its
         // start alone is not enough.
         test::DataFileWriter::PutU32(&img, l.fontRecordOffsets[0] + 28,
                                      static_cast<uint32_t>(img.size() - 4));
       }, nullptr},
      {"kerning pairs", [](std::vector<uint8_t>& img, const test::DataFileLayout& l) {
         const uint32_t a = l.fontGlyphOffsets[0][1];
         // Little-endian 0x7FFF in the record's pair count: 32767 pairs of four bytes need 131068
         // bytes. It is the largest positive value, so a test for negative counts would not catch
         // it.
         img[a + 14] = 0xFF;
         img[a + 15] = 0x7F;
       }, "FONT record 0: glyph 1's kerning pairs outside the file"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    test::DataFileWriter w;
    w.gen8().bytecodeVersion = 17;
    w.AddFont(KernedFont());
    // A fresh image for each row, so only one field is damaged at a time.
    Built b = Build(w);
    // Edits the bytes in place. b.chunk already points at them, so a corruption must not resize
    // the image.
    row.corrupt(b.image, w.layout());
    std::string error;
    EXPECT_FALSE(Font_LoadChunk(b.chunk, 17, &error));
    // A null text means that only the failure and some message are required, not the exact
    // wording.
    if (row.error != nullptr) {
      EXPECT_EQ(error, row.error);
    }
    EXPECT_FALSE(error.empty());
    // A failed load leaves no fonts behind, not even those read before the bad record.
    EXPECT_EQ(Font_Count(), 0);
  }
}

}  // namespace

}  // namespace font_test
