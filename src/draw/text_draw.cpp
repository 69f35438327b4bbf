// Text state, line splitting, and the drawing and measuring entries. A text is decoded into one
// buffer of 32-bit characters per call; lines are cut in place (their ends become 0) and point
// into it, so splitting allocates the buffer and the line records and nothing per character.
#include "draw/text_draw.h"

#include <algorithm>
#include <cmath>
#include <memory>

#include "draw/draw_colour.h"
#include "draw/draw_hooks.h"
#include "draw/font.h"
#include "draw/font_builtin_data.h"
#include "draw/font_list.h"
#include "draw/frame_profiler.h"
#include "platform/console.h"
#include "platform/utf8.h"
#include "sprite/program_images.h"
#include "sprite/texture_table.h"
#include "vm/errors.h"

namespace {

constexpr int32_t kNoWrapWidth = 10000000;
constexpr int32_t kOverlayFontImage = 15;  // the program's bitmap-font image
constexpr int32_t kOverlayFontWidth = 256, kOverlayFontHeight = 128;
constexpr uint32_t kCR = 13, kLF = 10;

struct TextState {
  int32_t current = -1;
  int32_t halign = 0, valign = 0;
  std::unique_ptr<CFontKX> defaultFont;
  CFontKX* active = nullptr;
};

TextState& State() {
  static TextState s;
  return s;
}

bool NewBehaviour() { return g_DrawHooks.newBehaviour != nullptr && g_DrawHooks.newBehaviour(); }

bool IsBreak(uint32_t c) { return c == kCR || c == kLF; }

// White space of the wrap: Unicode's White_Space without the no-break spaces (0xA0, 0x2007,
// 0x202F), plus 0, 0x180E and 0x200B..0x200D.
bool IsWrapSpace(uint32_t c) {
  if (c == 0 || (c >= 9 && c <= 13) || c == 32 || c == 0x85) return true;
  if (c < 0x1680) return false;
  return c == 0x1680 || c == 0x180E || (c >= 0x2000 && c <= 0x2006) ||
         (c >= 0x2008 && c <= 0x200D) || c == 0x2028 || c == 0x2029 || c == 0x205F ||
         c == 0x3000;
}

// Decodes 'text' into the list's buffer (with the terminating 0); in older games "#" becomes a
// line feed and "\#" a "#". The character count.
int32_t Decode(const char* text, TextLineList* list) {
  const bool hashBreaks = !NewBehaviour();
  list->buffer.resize(static_cast<size_t>(Utf8_Length(text)) + 1);
  uint32_t* out = list->buffer.data();
  int32_t n = 0;
  for (const char* p = text; *p != 0;) {
    if (hashBreaks && p[0] == '\\' && p[1] == '#') {
      out[n++] = '#';
      p += 2;
      continue;
    }
    const uint32_t c = static_cast<uint32_t>(Utf8_DecodeNext(&p));
    out[n++] = hashBreaks && c == '#' ? kLF : c;
  }
  out[n] = 0;
  list->buffer.resize(static_cast<size_t>(n) + 1);
  return n;
}

// Splits without a wrap width: at every CR or LF, a CR LF or LF CR pair counting once.
void SplitPlain(TextLineList* list, int32_t n) {
  uint32_t* b = list->buffer.data();
  uint32_t r = b[0];
  int32_t s = 0;
  while (s < n) {
    int32_t p = s;
    while (p < n && !IsBreak(b[p])) ++p;
    if (p == s && IsBreak(b[p]) && IsBreak(r) && b[p] != r) {
      r = 0;  // the pair is complete; a third break starts a new line
      s = p + 1;
      continue;
    }
    r = b[p];
    b[p] = 0;
    list->Append(static_cast<size_t>(s));
    s = p + 1;
  }
}

// Splits at breaks and at 'width' pixels of the active font's advances (unscaled).
void SplitWrapped(CFontKX* font, const char* original, int32_t width, TextLineList* list,
                  int32_t n) {
  uint32_t* b = list->buffer.data();
  uint32_t r = b[0];
  int32_t s = 0;
  while (s < n) {
    int32_t p = s;
    while (p < n && b[p] == 32) ++p;
    const int32_t taken = p;
    int32_t w = 0;
    while (w < width && p < n && !IsBreak(b[p])) {
      w += font->GetGlyphShift(b[p]);
      ++p;
      r = b[p];
    }
    if (p == taken && IsBreak(b[p]) && IsBreak(r) && b[p] != r) {
      r = 0;
      s = p + 1;
      continue;
    }
    if (w > width) --p;
    if (IsBreak(b[p])) {
      r = b[p];
      b[p] = 0;
      list->Append(static_cast<size_t>(s));
      s = p + 1;
      continue;
    }
    if (p == s) {
      g_pOutputConsole->Output("string \"%s\" with width %d - unable to fit\ncallstack - %s\n",
                               original, width, CallstackText().c_str());
      return;
    }
    int32_t cut = p;
    if (p < n && !IsWrapSpace(b[p])) {
      int32_t q = p - 1;
      while (q > s && b[q] != 32) --q;
      if (q > s) {
        cut = q;
      } else {
        cut = p;
        while (cut < n && !IsWrapSpace(b[cut])) ++cut;
      }
    }
    int32_t t = cut;
    while (t > s && IsWrapSpace(b[t - 1])) --t;
    if (t < cut) b[t] = 0;
    if (IsBreak(b[cut])) r = b[cut];
    b[cut] = 0;
    list->Append(static_cast<size_t>(s));
    s = cut + 1;
  }
}

// The font of text that names none: made on first need.
CFontKX* MakeDefaultFont() {
  if (NewBehaviour()) return CFontKX::FromBuiltin(kBuiltinFont).release();
  const int32_t texture = Texture_AddExisting(EmbeddedImage_CreateTexture(kOverlayFontImage),
                                              kOverlayFontWidth, kOverlayFontHeight);
  return CFontKX::FromGlyphTable(Overlay_GlyphTable, kOverlayFirstChar,
                                 kOverlayFirstChar + kOverlayGlyphCount - 1, texture)
      .release();
}

// Selects the active font and splits 'text' for one drawing or measuring call.
CFontKX* Prepare(const char* text, int32_t width, TextLineList* list) {
  Text_SelectFont();
  Text_SplitLines(text, width, list);
  return State().active;
}

// A line's horizontal shift for the alignment.
int32_t AlignShift(int32_t lineWidth) {
  switch (State().halign) {
    case 1: return -(lineWidth / 2);
    case 2: return -lineWidth;
    default: return 0;
  }
}

// Draws every line of 'text' with 'draw' (font, x, y, line) from y moved up for the alignment.
template <typename DrawLineFn>
void DrawLines(float x, float y, const char* text, int32_t separation, int32_t width,
               DrawLineFn draw) {
  TextLineList list;
  CFontKX* font = Prepare(text, width, &list);
  if (separation < 0) separation = font->GetLineHeight();
  const int32_t total = list.count * separation;
  if (State().valign == 1) y -= static_cast<float>(total / 2);
  if (State().valign == 2) y -= static_cast<float>(total);
  for (const TextLine* line = list.head; line != nullptr; line = line->next) {
    if (line->text[0] != 0) {
      const float shift = static_cast<float>(AlignShift(font->MeasureLine(line->text, 0.0f)));
      draw(font, x + shift, y, line->text);
    }
    y += static_cast<float>(separation);
  }
}

template <typename DrawLineFn>
void DrawLinesTransformed(float x, float y, const char* text, int32_t separation, int32_t width,
                          float xscale, float yscale, float angle, DrawLineFn draw) {
  TextLineList list;
  CFontKX* font = Prepare(text, width, &list);
  const float theta = angle * 3.1415927f / 180.0f;
  const float s = std::sin(theta), c = std::cos(theta);
  if (separation < 0) separation = font->GetLineHeight();
  const float dx = s * yscale * separation, dy = c * yscale * separation;
  const float lines = static_cast<float>(list.count);
  if (State().valign == 1) {
    x -= lines * dx * 0.5f;
    y -= lines * dy * 0.5f;
  } else if (State().valign == 2) {
    x -= lines * dx;
    y -= lines * dy;
  }
  const float xs = xscale * font->scale_x, ys = yscale * font->scale_y;
  for (const TextLine* line = list.head; line != nullptr; line = line->next) {
    if (line->text[0] != 0) {
      const float lw = static_cast<float>(font->MeasureLine(line->text, 0.0f));
      float h = 0.0f;
      if (State().halign == 1) h = -(lw * xscale * 0.5f);
      if (State().halign == 2) h = -(lw * xscale);
      draw(font, x + h * c, y - h * s, line->text, xs, ys);
    }
    x += dx;
    y += dy;
  }
}

}  // namespace

// ============================== Lines ==============================

TextLine* TextLineList::Append(size_t start) {
  store.push_back(TextLine{});
  TextLine* line = &store.back();
  line->text = buffer.data() + start;
  if (tail != nullptr) tail->next = line; else head = line;
  tail = line;
  ++count;
  return line;
}

void TextLineList_Free(TextLineList* list) {
  list->store.clear();
  list->buffer.clear();
  list->head = list->tail = nullptr;
  list->count = 0;
}

void Text_SplitLines(const char* text, int32_t width, TextLineList* list) {
  if (text == nullptr) return;
  TextLineList_Free(list);
  const int32_t n = Decode(text, list);
  if (n < 1) return;
  if (width < 0) {
    SplitPlain(list, n);
    return;
  }
  // Selected again here: a font deleted since the last selection is never measured with.
  Text_SelectFont();
  SplitWrapped(State().active, text, width, list, n);
}

// ============================== Text state ==============================

CFontKX* Text_GetDefaultFont() {
  TextState& st = State();
  if (st.defaultFont == nullptr) st.defaultFont.reset(MakeDefaultFont());
  return st.defaultFont.get();
}

void Text_SetFont(int32_t index) {
  if (Font_Exists(index)) {
    State().current = index;
    return;
  }
  Text_GetDefaultFont();
  State().current = -1;
}

int32_t Text_GetFont() { return State().current; }
void Text_SetHAlign(int32_t n) { State().halign = n == 1 || n == 2 ? n : 0; }
void Text_SetVAlign(int32_t n) { State().valign = n == 1 || n == 2 ? n : 0; }
int32_t Text_GetHAlign() { return State().halign; }
int32_t Text_GetVAlign() { return State().valign; }

void Text_SelectFont() {
  TextState& st = State();
  CFontKX* font = Font_Get(st.current);
  st.active = font != nullptr ? font : Text_GetDefaultFont();
}

CFontKX* Text_GetActiveFont() {
  Text_SelectFont();  // the remembered font may have been deleted since
  return State().active;
}

// ============================== Drawing and measuring ==============================

// The profiler scope the plain and transformed forms open; the colour forms open none.
constexpr uint32_t kTextScopeColour = 0x00FFFF00u;

void Text_Draw(float x, float y, const char* text, int32_t separation, int32_t width) {
  FrameProfiler_Begin(kTextScopeColour, "Text");
  const uint32_t colour = Draw_GetColour();
  const float alpha = Draw_GetAlpha();
  DrawLines(x, y, text, separation, width,
            [&](CFontKX* f, float lx, float ly, const uint32_t* line) {
              f->DrawText(lx, ly, line, colour, alpha);
            });
  FrameProfiler_End();
}

void Text_DrawColour(float x, float y, const char* text, int32_t separation, int32_t width,
                     uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  DrawLines(x, y, text, separation, width,
            [&](CFontKX* f, float lx, float ly, const uint32_t* line) {
              f->DrawTextColour(lx, ly, line, c1, c2, c3, c4, alpha);
            });
}

void Text_DrawTransformed(float x, float y, const char* text, int32_t separation, int32_t width,
                          float xscale, float yscale, float angle) {
  FrameProfiler_Begin(kTextScopeColour, "Text");
  const uint32_t colour = Draw_GetColour();
  const float alpha = Draw_GetAlpha();
  DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle,
                       [&](CFontKX* f, float lx, float ly, const uint32_t* line, float xs,
                           float ys) {
                         f->DrawTextTransformed(lx, ly, line, xs, ys, angle, colour, alpha);
                       });
  FrameProfiler_End();
}

void Text_DrawTransformedColour(float x, float y, const char* text, int32_t separation,
                                int32_t width, float xscale, float yscale, float angle,
                                uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  DrawLinesTransformed(x, y, text, separation, width, xscale, yscale, angle,
                       [&](CFontKX* f, float lx, float ly, const uint32_t* line, float xs,
                           float ys) {
                         f->DrawTextTransformedColour(lx, ly, line, xs, ys, angle, c1, c2, c3,
                                                      c4, alpha);
                       });
}

int32_t Text_StringWidth(const char* text, int32_t width) {
  TextLineList list;
  CFontKX* font = Prepare(text, width, &list);
  int32_t widest = 0;
  for (const TextLine* line = list.head; line != nullptr; line = line->next) {
    widest = std::max(widest, font->MeasureLine(line->text, 0.0f));
  }
  return widest;
}

int32_t Text_StringHeight(const char* text, int32_t separation, int32_t width) {
  TextLineList list;
  CFontKX* font = Prepare(text, width, &list);
  if (separation < 0) separation = font->GetLineHeight();
  if (list.count == 0) return 0;
  return font->GetLineHeight() + separation * (list.count - 1);
}

// ============================== Life ==============================

void Draw_ResetDefaults() {
  TextState& st = State();
  st.current = -1;
  st.halign = st.valign = 0;
  Draw_SetColour(Draw_GetDefaultColour());
  Draw_SetAlpha(1.0f);
}

void Text_Shutdown() {
  TextState& st = State();
  st.active = nullptr;
  st.defaultFont.reset();
  Draw_ResetDefaults();
}
