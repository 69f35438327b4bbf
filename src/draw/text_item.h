// Text items: the layout of a room's text item inside its frame (paragraphs, word wrap, character,
// line and paragraph spacing, left, centre, right or justified lines, vertical alignment) and the
// drawing of its lines. Both use the active font (Text_SelectFont just before) and the draw colour
// and alpha. Line positions are relative to the item's origin. Main thread only.
#pragma once

#include <cstdint>

struct TextLineList;

// Alignment: bits 0..7 horizontal (0 left, 1 centre, 2 right, 3 justify), the value >> 8
// vertical (0 top, 1 middle, 2 bottom; only with wrap). A box size of -1 means no frame.
struct TextItemLayout {
  int32_t boxWidth = -1;
  int32_t boxHeight = -1;
  int32_t alignment = 0;
  bool wrap = false;
  float charSpacing = 0.0f;       // extra advance after every character
  float lineSpacing = 0.0f;       // extra distance between lines
  float paragraphSpacing = 0.0f;  // extra distance after a paragraph
};

// Lays 'text' (UTF-8) out into 'list' with the active font; the widest line's width and the
// total height go to 'width' and 'height' (either may be null). A null text does nothing.
void Text_LayoutItem(const char* text, TextLineList* list, int32_t boxWidth, int32_t boxHeight,
                     int32_t alignment, bool wrap, float charSpacing, float lineSpacing,
                     float paragraphSpacing, float* width, float* height);
inline void Text_LayoutItem(const char* text, TextLineList* list, const TextItemLayout& l,
                            float* width, float* height) {
  Text_LayoutItem(text, list, l.boxWidth, l.boxHeight, l.alignment, l.wrap, l.charSpacing,
                  l.lineSpacing, l.paragraphSpacing, width, height);
}
// Draws every non-empty line of a laid-out list at (x, y) plus the line's place, with the active
// font, the draw colour and alpha, 'charSpacing' and the line's space extra.
void TextList_Draw(float x, float y, TextLineList* list, float charSpacing);
