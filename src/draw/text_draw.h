// Script text: the text state (current font, alignment), the default font used while no valid
// font is current, splitting a text into lines at breaks and at a wrap width, the drawing
// entries behind the text built-ins, and measuring. A text is split anew at every draw and
// measure. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <vector>

class CFontKX;

// One line of a split text; 'text' points into the list's buffer, zero-terminated there. The
// layout fields are 0 from Text_SplitLines (text items fill them).
struct TextLine {
  TextLine* next = nullptr;
  uint32_t* text = nullptr;
  float x = 0.0f, y = 0.0f;
  float space_extra = 0.0f;
  float width = 0.0f;
  uint8_t paragraph_end = 0;
  int32_t word_count = 0;
};

// The lines of a text and the character buffer they share.
struct TextLineList {
  TextLine* head = nullptr;
  TextLine* tail = nullptr;
  int32_t count = 0;
  std::vector<uint32_t> buffer;
  std::deque<TextLine> store;  // the lines, linked in order (a deque keeps them in place)
  // Appends a line starting at buffer[start].
  TextLine* Append(size_t start);
};
void TextLineList_Free(TextLineList* list);

// ---- Text state ----
void Text_SetFont(int32_t index);  // a bad index selects the default font (-1)
int32_t Text_GetFont();
void Text_SetHAlign(int32_t n);    // 1 and 2 kept, anything else 0
void Text_SetVAlign(int32_t n);
int32_t Text_GetHAlign();
int32_t Text_GetVAlign();
// The active font becomes the current font when it exists, else the default font.
void Text_SelectFont();
// The font the last drawing or measuring entry selected (never null after Text_SelectFont).
CFontKX* Text_GetActiveFont();
// The default font, made on first need: the built-in font in newer-behaviour games, else the
// legacy one.
CFontKX* Text_GetDefaultFont();

// ---- Lines ----
// Splits the UTF-8 'text' (a negative 'width': no wrapping) with the active font's advances.
// In older games "#" is a line break and "\#" a "#". A wrap width too narrow for a line's first
// character prints a secondary-console line and drops the rest of the text.
void Text_SplitLines(const char* text, int32_t width, TextLineList* list);

// ---- Drawing and measuring (separation and width -1 when not given) ----
void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width);
void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width,
                     uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width,
                          float xscale, float yscale, float angle);
void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation,
                                int32_t width, float xscale, float yscale, float angle,
                                uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha);
int32_t Text_StringWidth(const char* text, int32_t width);
int32_t Text_StringHeight(const char* text, int32_t separation, int32_t width);

// ---- Life ----
// Game end: current font -1, alignment 0, draw colour and alpha to the game's defaults.
void Draw_ResetDefaults();
// Shut-down: destroys the default font, then resets as Draw_ResetDefaults.
void Text_Shutdown();
