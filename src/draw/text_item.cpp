// Text item layout. The text is decoded once into the list's buffer; paragraphs are cut at runs
// of line breaks (a run counts as one break), and with wrap, runs of spaces between words are
// collapsed to one inside the buffer, so each line's text reads as it is drawn.
#include "draw/text_item.h"

#include <algorithm>
#include <string>
#include <vector>

#include "draw/draw_colour.h"
#include "draw/draw_hooks.h"
#include "draw/font.h"
#include "draw/text_draw.h"
#include "platform/utf8.h"

namespace {

// Both values count decoded characters in the list's buffer, not bytes of the UTF-8 text.
struct Paragraph {
  size_t start;
  size_t length;
};

bool IsBreak(uint32_t c) { return c == 10 || c == 13; }

// In older games "#" is a line feed and "\#" a "#".
std::string ConvertHashNewlines(const char* text) {
  std::string out;
  // With no hook set the text counts as an older game's, so "#" is converted.
  const bool newer = g_DrawHooks.newBehaviour != nullptr && g_DrawHooks.newBehaviour();
  for (const char* p = text; *p != '\0'; ++p) {
    if (!newer && p[0] == '\\' && p[1] == '#') {
      out += '#';
      // Steps over the escaped "#" too, or the next pass would turn it into a line feed.
      ++p;
    } else if (!newer && *p == '#') {
      out += '\n';
    } else {
      out += *p;
    }
  }
  return out;
}

void Decode(const char* text, TextLineList* list) {
  const std::string converted = ConvertHashNewlines(text);
  const int32_t n = Utf8_Length(converted.c_str());
  // The extra cell holds the closing 0, which ends the last line and which CutParagraphs leaves
  // out of its count.
  list->buffer.assign(static_cast<size_t>(n) + 1, 0);
  const char* cursor = converted.c_str();
  for (int32_t i = 0; i < n; ++i) list->buffer[i] = static_cast<uint32_t>(Utf8_DecodeNext(&cursor));
  list->buffer[n] = 0;
}

// Overwrites each break with 0, so every paragraph ends in place; MeasureLine gets no length and
// needs that. The codes a, 10, 10, b give {0, 1} and {3, 1}. A break at the very start gives an
// empty first paragraph, while one at the very end adds none.
std::vector<Paragraph> CutParagraphs(std::vector<uint32_t>& buf) {
  std::vector<Paragraph> out;
  const size_t n = buf.size() - 1;
  size_t start = 0, i = 0;
  while (i < n) {
    if (!IsBreak(buf[i])) {
      ++i;
      continue;
    }
    out.push_back({start, i - start});
    while (i < n && IsBreak(buf[i])) buf[i++] = 0;
    start = i;
  }
  if (start < n) out.push_back({start, n - start});
  return out;
}

struct Layout {
  TextLineList* list;
  CFontKX* font;
  float lh, lineSpacing, paragraphSpacing, charSpacing;
  float y = 0.0f;
  float widest = 0.0f;

  // Places the line at the current y, then moves y down, so lines must be added from top to
  // bottom.
  TextLine* AddLine(size_t start, float width, int32_t words) {
    TextLine* line = list->Append(start);
    line->width = width;
    line->word_count = words;
    line->y = y;
    widest = std::max(widest, width);
    y += lh + lineSpacing;
    return line;
  }
};

// Collapses the run of spaces at buf[pos] to one space, moving the rest of the paragraph left.
void CollapseSpaces(std::vector<uint32_t>& buf, size_t pos, size_t* end) {
  size_t run = 0;
  while (pos + run < *end && buf[pos + run] == 32) ++run;
  if (run <= 1) return;
  std::copy(buf.begin() + static_cast<ptrdiff_t>(pos + run), buf.begin() + static_cast<ptrdiff_t>(*end),
            buf.begin() + static_cast<ptrdiff_t>(pos + 1));
  // With "a   b", pos 1 and end 5, run is 3: b moves from cell 4 to 2 and the end becomes 3.
  const size_t newEnd = *end - (run - 1);
  // Without the zeros, leftover copies of the moved characters would still follow the paragraph's
  // last line.
  std::fill(buf.begin() + static_cast<ptrdiff_t>(newEnd), buf.begin() + static_cast<ptrdiff_t>(*end), 0u);
  *end = newEnd;
}

// Fills lines greedily: t is the width of the k words on the open line and lastEnd the cell after
// the last of them. A word that does not fit closes that line and opens the next.
void WrapParagraph(Layout& l, const Paragraph& p, float boxWidth, float spaceWidth) {
  std::vector<uint32_t>& buf = l.list->buffer;
  size_t end = p.start + p.length;
  size_t pos = p.start;
  while (pos < end && buf[pos] == 32) ++pos;
  if (pos == end) {
    // A blank paragraph adds no line but still takes a line's height and both spacings.
    l.y += l.lh + l.lineSpacing + l.paragraphSpacing;
    return;
  }
  TextLine* last = nullptr;
  size_t lineStart = pos, lastEnd = pos;
  float t = 0.0f;
  int32_t k = 0;
  while (pos < end) {
    const size_t wordStart = pos;
    while (pos < end && buf[pos] != 32) ++pos;
    const float d = l.font->MeasureChars(&buf[wordStart], static_cast<int32_t>(pos - wordStart),
                                         l.charSpacing);
    CollapseSpaces(buf, pos, &end);
    if (t + d > boxWidth) {
      if (k == 0) {
        // A first word wider than the box is not split but gets a line to itself; k stays 0
        // because the next line starts empty.
        last = l.AddLine(lineStart, d, 1);
        if (pos < end) buf[pos] = 0;
        lineStart = pos + 1;
        t = 0.0f;
      } else {
        // The space after the last word that fitted becomes the line's terminator, and the word
        // just measured starts the next line.
        buf[lastEnd] = 0;
        last = l.AddLine(lineStart, t, k);
        lineStart = wordStart;
        t = d;
        k = 1;
        lastEnd = pos;
      }
    } else {
      if (k > 0) t += spaceWidth;
      t += d;
      ++k;
      lastEnd = pos;
    }
    if (pos < end) ++pos;  // the one space left after the word
  }
  // False when an oversized word ended the paragraph, as lineStart then lies at or past the end.
  if (lineStart < end) {
    // Measured afresh because a trailing space stays in the buffer and t does not include it.
    const float width = l.font->MeasureChars(&buf[lineStart], static_cast<int32_t>(end - lineStart),
                                             l.charSpacing);
    last = l.AddLine(lineStart, width, k);
  }
  if (last != nullptr) last->paragraph_end = 1;
  l.y += l.paragraphSpacing;
}

}  // namespace

void Text_LayoutItem(const char* text, TextLineList* list, int32_t boxWidth, int32_t boxHeight,
                     int32_t alignment, bool wrap, float charSpacing, float lineSpacing,
                     float paragraphSpacing, float* width, float* height) {
  if (text == nullptr || list == nullptr) return;
  // Comes before the font check, so without an active font the old layout is still dropped, and
  // width and height stay unwritten.
  TextLineList_Free(list);
  CFontKX* font = Text_GetActiveFont();
  if (font == nullptr) return;
  Decode(text, list);
  const std::vector<Paragraph> paragraphs = CutParagraphs(list->buffer);

  Layout l{list, font, static_cast<float>(font->line_height), lineSpacing, paragraphSpacing,
           charSpacing};
  const float spaceWidth = static_cast<float>(font->GetGlyphShift(32)) + charSpacing;
  for (size_t i = 0; i < paragraphs.size(); ++i) {
    const Paragraph& p = paragraphs[i];
    if (wrap) {
      WrapParagraph(l, p, static_cast<float>(boxWidth), spaceWidth);
      continue;
    }
    TextLine* line = l.AddLine(p.start, static_cast<float>(font->MeasureLine(&list->buffer[p.start], charSpacing)), 0);
    if (i + 1 == paragraphs.size()) {
      line->paragraph_end = 1;
      // Added once, after the last line, to balance the subtraction below; WrapParagraph adds it
      // after each paragraph.
      l.y += paragraphSpacing;
    }
  }

  // Takes off the spacing after the last line. Three unwrapped lines of height 20 with spacings 5
  // and 10 bring y to 85, so h is 70.
  const float h = l.y - lineSpacing - paragraphSpacing;
  const int32_t vertical = alignment >> 8;
  const int32_t horizontal = alignment & 0xFF;
  float down = 0.0f;
  if (wrap && vertical == 1) down = (static_cast<float>(boxHeight) - h) * 0.5f;
  if (wrap && vertical == 2) down = static_cast<float>(boxHeight) - h;
  // Without wrap, lines are aligned against the widest line instead of the box.
  const float reference = wrap ? static_cast<float>(boxWidth) : l.widest;
  for (TextLine* line = list->head; line != nullptr; line = line->next) {
    if (down != 0.0f) line->y += down;
    const float m = reference - line->width;
    if (horizontal == 2) line->x = m;
    if (horizontal == 1) line->x = m * 0.5f;
    // Unwrapped lines have a word count of 0 and are never justified. With 30 pixels left and four
    // words, each of the three gaps grows by 10.
    if (horizontal == 3 && line->paragraph_end == 0 && line->word_count > 1) {
      line->space_extra = m / static_cast<float>(line->word_count - 1);
    }
  }
  if (width != nullptr) *width = l.widest;
  if (height != nullptr) *height = h;
}

void TextList_Draw(float x, float y, TextLineList* list, float charSpacing) {
  CFontKX* font = Text_GetActiveFont();
  if (list == nullptr || font == nullptr) return;
  const uint32_t colour = Draw_GetColour();
  const float alpha = Draw_GetAlpha();
  for (TextLine* line = list->head; line != nullptr; line = line->next) {
    // An empty paragraph laid out without wrap leaves such a line, which only holds its height.
    if (line->text == nullptr || line->text[0] == 0) continue;
    font->DrawLine(x + line->x, y + line->y, line->text, colour, alpha, charSpacing,
                   line->space_extra);
  }
}
