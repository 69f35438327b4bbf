// Text item layout on a font of known advances (letters 10, space 5, line height 20): paragraphs,
// wrap, collapsed spaces, alignment, justification, vertical placement and spacing; and the
// drawing of the laid-out lines where the layout put them.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "draw/draw_colour.h"
#include "draw/draw_hooks.h"
#include "draw/font.h"
#include "draw/font_list.h"
#include "draw/text_draw.h"
#include "draw/text_item.h"
#include "sprite/texture_table.h"
#include "draw/textured_draws.h"

namespace text_item_test {

namespace {

// Runs strings through Text_LayoutItem and compares the resulting linked list of TextLine records
// with figures worked out by hand from the fixture's glyph advances. The fixture registers that
// font, makes it active and owns the one line list that the tests fill, so a test may lay out text
// again and again without cleaning up between calls. The last test passes the finished list on to
// TextList_Draw and looks for the glyph corners among the recorded vertices. Layout depends on the
// active font and on the newBehaviour hook, so both are set before a test body starts.
constexpr int32_t kLineHeight = 20;

// What one laid-out line must hold. In the cases below, lines made without wrap expect 0 words and
// only the last line of the text ends a paragraph; with wrap the words are counted and the last
// line of each paragraph is marked.
struct WantLine {
  std::string text;
  float x, y, width;
  int32_t words;
  int32_t paragraphEnd;
  float spaceExtra = 0.0f;
};

struct LayoutCase {
  const char* what;
  const char* text;
  TextItemLayout layout;
  std::vector<WantLine> lines;
  // The reported size covers the text, not the box: width is that of the widest line, and height
  // leaves out the shift of a vertical alignment.
  float width, height;
};

// Keeps the low byte of each code point up to the terminating zero, so U+00A0 comes out as the
// single byte A0. Expected texts must be written that way, not as the two bytes of the input.
std::string Utf8Of(const uint32_t* text) {
  std::string out;
  for (; *text != 0; ++text) out += static_cast<char>(*text);
  return out;
}

class TextItemTest : public test::TexturedDrawTest {
 protected:
  void SetUp() override {
    TexturedDrawTest::SetUp();
    // A fatal failure in the base SetUp returns only from that function, so it has to be tested
    // for here before the font and texture are made.
    if (HasFatalFailure()) return;
    Font_Init();
    // Letters advance 10 (image 8 x 12, offset 1), the space 5; glyphs lie on one texture.
    for (uint16_t c = 32; c < 128; ++c) {
      FontGlyph g{};
      g.ch = c;
      // Neighbouring glyph images overlap, which does no harm on an all-white texture. The last
      // one starts at 95 and ends at 103, inside the 128 columns.
      g.x = static_cast<int16_t>(c - 32);
      g.w = c == 32 ? 0 : 8;
      g.h = 12;
      g.shift = c == 32 ? 5 : 10;
      g.offset = 1;
      records_.push_back(g);
    }
    auto font = std::make_unique<CFontKX>();
    // The font takes raw pointers into records_, so this loop must wait until the vector has
    // stopped growing; a later push_back could move the glyphs.
    for (FontGlyph& g : records_) font->glyphs.push_back(&g);
    font->glyph_count = static_cast<int32_t>(records_.size());
    font->line_height = kLineHeight;
    std::vector<uint32_t> white(128 * 16, 0xFFFFFFFFu);
    font->texture = Texture_Create(128, 16, white.data(), static_cast<uint32_t>(white.size() * 4));
    // Taken before the move, which leaves the local pointer empty.
    font_ = font.get();
    index_ = Font_AddFont(std::move(font));
    ASSERT_GE(index_, 0);
    Text_SetFont(index_);
    Text_SelectFont();
    ASSERT_EQ(Text_GetActiveFont(), font_);
    g_DrawHooks.newBehaviour = [] { return true; };
  }
  void TearDown() override {
    TextLineList_Free(&list_);
    Font_Shutdown();
    TexturedDrawTest::TearDown();
  }

  std::vector<FontGlyph> records_;
  CFontKX* font_ = nullptr;
  int32_t index_ = -1;
  TextLineList list_;
};

TEST_F(TextItemTest, LayoutCases) {
  // The low byte of the alignment holds the horizontal choice and the next byte the vertical one;
  // kMiddle and kBottom alone therefore mean left-aligned.
  constexpr int32_t kCentre = 1, kRight = 2, kJustify = 3, kMiddle = 1 << 8, kBottom = 2 << 8;
  // Figures follow from the advances. Justified "ab abc a" is 20 + 5 + 30 + 5 + 10 = 70 wide, and
  // the 30 left in a box of 100 gives its two gaps 15 each. The spaces-only paragraph still moves
  // on by 20 + 4 + 3 = 27, as does "ab" before it, so "cd" lies at 54.
  const LayoutCase cases[] = {
      {"runs of breaks are one; paragraph spacing only after the last", "abc\n\ndef",
       {.lineSpacing = 4, .paragraphSpacing = 3},
       {{"abc", 0, 0, 30, 0, 0}, {"def", 0, 24, 30, 0, 1}}, 30, 44},
      {"CR LF runs, a leading break makes an empty paragraph", "\r\nab\r\n\r\ncd",
       {}, {{"", 0, 0, 0, 0, 0}, {"ab", 0, 20, 20, 0, 0}, {"cd", 0, 40, 20, 0, 1}}, 20, 60},
      {"wrap: the second word does not fit", "abc abc", {.boxWidth = 50, .wrap = true},
       {{"abc", 0, 0, 30, 1, 0}, {"abc", 0, 20, 30, 1, 1}}, 30, 40},
      {"wrap: two spaces collapse to one", "ab  cd", {.boxWidth = 100, .wrap = true},
       {{"ab cd", 0, 0, 45, 2, 1}}, 45, 20},
      {"wrap: leading spaces are skipped", "   ab cd", {.boxWidth = 100, .wrap = true},
       {{"ab cd", 0, 0, 45, 2, 1}}, 45, 20},
      {"wrap: a spaces-only paragraph makes no line but takes its height", "ab\n   \ncd",
       {.boxWidth = 100, .wrap = true, .lineSpacing = 4, .paragraphSpacing = 3},
       {{"ab", 0, 0, 20, 1, 1}, {"cd", 0, 54, 20, 1, 1}}, 20, 74},
      {"wrap: a word wider than the box is a line of its own", "abcdefgh ab cd",
       {.boxWidth = 50, .wrap = true},
       {{"abcdefgh", 0, 0, 80, 1, 0}, {"ab cd", 0, 20, 45, 2, 1}}, 80, 40},
      {"justify: the extra of the gap, not on the paragraph's last line", "ab abc a abcd",
       {.boxWidth = 100, .alignment = kJustify, .wrap = true},
       {{"ab abc a", 0, 0, 70, 3, 0, 15}, {"abcd", 0, 20, 40, 1, 1}}, 70, 40},
      {"centre against the box with wrap", "abcd ab",
       {.boxWidth = 55, .alignment = kCentre, .wrap = true},
       {{"abcd", 7.5f, 0, 40, 1, 0}, {"ab", 17.5f, 20, 20, 1, 1}}, 40, 40},
      {"the space is not counted when a word is tried on the line", "abcd ab",
       {.boxWidth = 60, .wrap = true}, {{"abcd ab", 0, 0, 65, 2, 1}}, 65, 20},
      {"right against the widest line without wrap", "abcd\nab", {.alignment = kRight},
       {{"abcd", 0, 0, 40, 0, 0}, {"ab", 20, 20, 20, 0, 1}}, 40, 40},
      {"vertical middle moves lines by half the room left", "abc abc",
       {.boxWidth = 50, .boxHeight = 100, .alignment = kMiddle, .wrap = true},
       {{"abc", 0, 30, 30, 1, 0}, {"abc", 0, 50, 30, 1, 1}}, 30, 40},
      {"vertical bottom", "abc", {.boxWidth = 50, .boxHeight = 100, .alignment = kBottom, .wrap = true},
       {{"abc", 0, 80, 30, 1, 1}}, 30, 20},
      {"vertical alignment does nothing without wrap", "abc\nabc",
       {.boxWidth = 50, .boxHeight = 100, .alignment = kMiddle},
       {{"abc", 0, 0, 30, 0, 0}, {"abc", 0, 20, 30, 0, 1}}, 30, 40},
      {"character spacing between characters, not after the last", "ab ab",
       {.boxWidth = 100, .wrap = true, .charSpacing = 2},
       {{"ab ab", 0, 0, 53, 2, 1}}, 53, 20},
      {"paragraph spacing with wrap separates paragraphs", "ab\ncd",
       {.boxWidth = 100, .wrap = true, .paragraphSpacing = 10},
       {{"ab", 0, 0, 20, 1, 1}, {"cd", 0, 30, 20, 1, 1}}, 20, 50},
      {"a no-break space joins its words (the font lacks it: no advance)", "ab\xC2\xA0" "cd ef",
       {.boxWidth = 55, .wrap = true},
       {{"ab\xA0" "cd", 0, 0, 40, 1, 0}, {"ef", 0, 20, 20, 1, 1}}, 40, 40},
  };
  for (const LayoutCase& c : cases) {
    SCOPED_TRACE(c.what);
    // No expected size is negative, so an output that was never written cannot pass.
    float width = -1, height = -1;
    Text_LayoutItem(c.text, &list_, c.layout, &width, &height);
    std::vector<const TextLine*> lines;
    for (const TextLine* l = list_.head; l != nullptr; l = l->next) lines.push_back(l);
    // Stops the test on a mismatch, since the loop below indexes both vectors with the same i.
    ASSERT_EQ(lines.size(), c.lines.size());
    EXPECT_EQ(list_.count, static_cast<int32_t>(c.lines.size()));
    for (size_t i = 0; i < lines.size(); ++i) {
      SCOPED_TRACE(i);
      const WantLine& w = c.lines[i];
      EXPECT_EQ(Utf8Of(lines[i]->text), w.text);
      EXPECT_FLOAT_EQ(lines[i]->x, w.x);
      EXPECT_FLOAT_EQ(lines[i]->y, w.y);
      EXPECT_FLOAT_EQ(lines[i]->width, w.width);
      EXPECT_EQ(lines[i]->word_count, w.words);
      EXPECT_EQ(lines[i]->paragraph_end, w.paragraphEnd);
      EXPECT_FLOAT_EQ(lines[i]->space_extra, w.spaceExtra);
    }
    EXPECT_FLOAT_EQ(width, c.width);
    EXPECT_FLOAT_EQ(height, c.height);
  }
}

TEST_F(TextItemTest, HashIsABreakOnlyInOlderGames) {
  for (const bool newer : {true, false}) {
    // The unary plus turns each lambda into a plain function pointer, giving both arms of the
    // conditional one type.
    g_DrawHooks.newBehaviour = newer ? +[] { return true; } : +[] { return false; };
    Text_LayoutItem("ab#cd\\#e", &list_, TextItemLayout{}, nullptr, nullptr);
    std::vector<std::string> texts;
    for (const TextLine* l = list_.head; l != nullptr; l = l->next) texts.push_back(Utf8Of(l->text));
    // Newer behaviour keeps the hash and the backslash as ordinary characters. Older behaviour
    // breaks at the bare hash and turns the escaped one into a literal hash without its backslash.
    const std::vector<std::string> want =
        newer ? std::vector<std::string>{"ab#cd\\#e"} : std::vector<std::string>{"ab", "cd#e"};
    EXPECT_EQ(texts, want);
  }
  // A null text changes nothing; outputs may be null.
  Text_LayoutItem(nullptr, &list_, TextItemLayout{}, nullptr, nullptr);
  // The two lines are those of the older pass, which must therefore run last in the loop.
  EXPECT_EQ(list_.count, 2);
}

// Each non-empty line is drawn from the item's origin plus its place; the spaces of a justified
// line take the line's extra. Glyph quads span offset - 1 .. offset + w + 1 from the pen.
TEST_F(TextItemTest, LinesAreDrawnWhereTheLayoutPutThem) {
  Draw_SetColour(0xFFFFFF);
  Text_LayoutItem("ab abc a abcd\n\nb", &list_,
                  TextItemLayout{.boxWidth = 100, .alignment = 3, .wrap = true}, nullptr, nullptr);
  ASSERT_EQ(list_.count, 3);
  // The result is dropped so that the vertices read below come from TextList_Draw.
  Drawn();
  TextList_Draw(100, 50, &list_, 0);
  const std::vector<test::DrawnVertex> v = Drawn();
  ASSERT_FALSE(v.empty());
  // Exact comparison works because the pens, offsets and extras here are all small whole numbers.
  auto has = [&](float x, float y) {
    return std::any_of(v.begin(), v.end(), [&](const test::DrawnVertex& d) { return d.x == x && d.y == y; });
  };
  // The line top is the pen y; quads start one texel up and left of the image: y 50 + 20 - 1.
  const float top = 50 + kLineHeight - 1;
  // The pen starts at 100, and the glyph offset of 1 cancels the one-texel border.
  EXPECT_EQ(v.front().x, 100.0f);
  EXPECT_EQ(v.front().y, top);
  // Line 1 pens: a 100, b 110, space 120, then 5 + 15 extra: "abc" from 140.
  EXPECT_TRUE(has(140, top));
  // 125 is where "abc" would start if the space took only its own advance of 5.
  EXPECT_FALSE(has(125, top));
  // The third line ("b"; the two breaks count as one) 40 lower; its quad ends 14 lower still.
  EXPECT_TRUE(has(100, top + 40));
  float lowest = 0;
  for (const auto& d : v) lowest = std::max(lowest, d.y);
  // A quad is the 12-high image plus a texel above and below, so the last line spans 109 to 123.
  // Any line placed further down, such as one for the empty paragraph, would exceed that.
  EXPECT_EQ(lowest, top + 40 + 14);
}

}  // namespace

}  // namespace text_item_test
