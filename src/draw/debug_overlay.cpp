// The debug overlay. Every piece of it goes through the one vertex batch: glyphs and profiler
// bars as triangle lists of the 24-byte textured vertex, the panel band and rectangles as
// strips, so the whole overlay costs a handful of draw calls.
#include "draw/debug_overlay.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <utility>

#include "draw/frame_profiler.h"
#include "draw/gpu_state.h"
#include "draw/graphics_frame.h"
#include "host/window.h"
#include "platform/matrix.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/program_images.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

// Draws a debug layer over the finished frame and lets mouse clicks or a script switch its parts
// on and off. Once per frame Overlay_DrawFps turns a mouse release into changes to Overlay_Flags,
// then draws the parts those flags select between Overlay_BeginDraw and Overlay_EndDraw. All text
// ends up in Overlay_DrawGlyphs, which takes glyph cells from the font texture that Overlay_Init
// makes, so Overlay_Init has to run before any text is drawn. The saved render state, the font and
// the progress through a click sequence live in one shared OverlayState.
uint32_t Overlay_Flags = 0;
int32_t Overlay_FrameCounter = 0;
float Overlay_LineHeight = 15.0f;
// Hooks may be left null: each is tested before it is called, and its part of the overlay is then
// skipped. Without a pointer hook, clicks count as being at (0, 0).
OverlayHooks g_OverlayHooks;

namespace {

constexpr int32_t kFontImage = 15;
// Size of the font image in pixels. Glyph cells are stored in pixels and divided by these to give
// texture coordinates, so a cell starting at x = 64 gets u = 64 / 256 = 0.25.
constexpr float kFontWidth = 256.0f, kFontHeight = 128.0f;
// 1/15 s of profiled time spans the base window width.
constexpr float kBarScaleUs = 66666.664f;
constexpr uint32_t kWhite = 0xFFFFFFFFu, kBlack = 0xFF000000u;
constexpr size_t kTextBytes = 2048;  // formatted overlay text keeps at most 2,047 bytes

// Render states the overlay switches off and gives back: z test, cull mode, lighting, fog.
constexpr int32_t kSavedStates[4] = {kRSZEnable, kRSCullMode, kRSLighting, kRSFogEnable};

// The click sequences: x cell in bits 0..7, y cell in 8..15, tolerance in 16..23, on a 10 x 10
// grid over the base window. The panel opens after the four corners clockwise from the top left
// and back over the top edge to the centre; the options menu (clicked while the panel is open,
// so along its band at the top) after four trips between the top corners.
constexpr uint32_t Cell(uint32_t x, uint32_t y, uint32_t tolerance) {
  // Packs one step into a word that Overlay_MatchGesture takes apart again: Cell(9, 0, 1) is 9 | 0
  // << 8 | 1 << 16 = 0x10009.
  return x | y << 8 | tolerance << 16;
}
constexpr uint32_t kPanelSequence[7] = {Cell(0, 0, 1), Cell(9, 0, 1), Cell(9, 9, 1), Cell(0, 9, 1),
                                        Cell(0, 0, 1), Cell(9, 0, 1), Cell(5, 5, 1)};
constexpr uint32_t kMenuSequence[8] = {Cell(0, 0, 1), Cell(9, 0, 1), Cell(0, 0, 1), Cell(9, 0, 1),
                                       Cell(0, 0, 1), Cell(9, 0, 1), Cell(0, 0, 1), Cell(9, 0, 1)};

struct OverlayState {
  GRTexture* font = nullptr;
  // Steps matched so far. Both click sequences share this one counter, and Overlay_MatchGesture
  // keeps it in range for the sequence in use.
  int32_t gestureProgress = 0;
  // Overlay_BeginDraw's saved values.
  int32_t savedStates[4] = {};
  // Indexed by the ids of GR_D3D_GetMatrix: 0 is the view, 1 the projection, 2 the world matrix.
  float savedMatrices[3][16] = {};
};

OverlayState& S() {
  static OverlayState state;
  return state;
}

// The table entry of a character, or null when the table does not cover it. Bytes 0 and 1 are the
// cell's corner in the font image, 2 its width (also the pen advance) and 3 its height.
const uint8_t* Glyph(uint8_t c) {
  const int32_t i = static_cast<int32_t>(c) - kOverlayFirstChar;
  return i >= 0 && i < kOverlayGlyphCount ? Overlay_GlyphTable[i] : nullptr;
}

int32_t BaseWidth() { return Window_GetBaseWidth(); }
int32_t BaseHeight() { return Window_GetBaseHeight(); }

// Never gives less than 1 x 1, because Overlay_BeginDraw divides by both sizes.
void DisplaySize(int32_t* w, int32_t* h) {
  Graphics_GetRenderSize(w, h);
  if (*w <= 0) *w = 1;
  if (*h <= 0) *h = 1;
}

// Takes the buffer as an array reference so that sizeof gives its full size rather than that of a
// pointer. Longer text is cut, and the result is always terminated.
void Format(char (&out)[kTextBytes], const char* format, va_list args) {
  std::vsnprintf(out, sizeof out, format, args);
}

// One untextured quad of the textured format, as two triangles.
void Quad(GRTexturedVertex* v, float x1, float y1, float x2, float y2, float z, uint32_t colour) {
  v[0] = {0, 0, colour, x1, y1, z};
  v[1] = {0, 0, colour, x2, y1, z};
  v[2] = {0, 0, colour, x2, y2, z};
  v[3] = {0, 0, colour, x2, y2, z};
  v[4] = {0, 0, colour, x1, y2, z};
  v[5] = {0, 0, colour, x1, y1, z};
}

// Each profiled scope becomes a bar from y = 10 to 20, placed by its start and end relative to the
// frame's start. With a base width of 1280, a scope lasting 16,667 us is about 320 pixels wide, a
// quarter of the window.
void DrawProfilerBars() {
  if (g_OverlayHooks.debuggerPaused != nullptr && g_OverlayHooks.debuggerPaused()) return;
  const int32_t n = FrameProfiler_ScopeCount();
  if (n == 0) return;
  auto* v =
      static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 24, 6 * n));
  if (v == nullptr) return;
  const float width = static_cast<float>(BaseWidth());
  const int64_t start = FrameProfiler_FrameStart();
  for (int32_t i = 0; i < n; ++i) {
    const FrameProfilerScope* s = FrameProfiler_Scope(i);
    // The subtraction is done on the integer times first; converting the large absolute times to
    // float before it would lose the microseconds.
    const float x1 = static_cast<float>(s->startUs - start) / kBarScaleUs * width;
    const float x2 = static_cast<float>(s->endUs - start) / kBarScaleUs * width;
    Quad(v + 6 * i, x1, 10.0f, x2, 20.0f, 0.5f, s->colour);
  }
}

// The band, the banner, the game line and CLOSE; the options when the menu is open.
void DrawAboutPanel() {
  const int32_t b = BaseWidth();
  auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleStrip, nullptr, 24, 4));
  if (v != nullptr) {
    const float w = static_cast<float>(b);
    constexpr uint32_t kBand = 0xC0000000u;
    // Strip order is bottom left, top left, bottom right, top right, so the two triangles share
    // the diagonal and fill the band. Overlay_DrawRect uses the same order.
    v[0] = {0, 0, kBand, 0.0f, 100.0f, 0.0f};
    v[1] = {0, 0, kBand, 0.0f, 0.0f, 0.0f};
    v[2] = {0, 0, kBand, w, 100.0f, 0.0f};
    v[3] = {0, 0, kBand, w, 0.0f, 0.0f};
  }
  // The banner names the runner itself, above the game's line.
  Overlay_DrawTextInWidth(24.0f, b, kWhite, "kestrum-runner");
  const char* name = nullptr;
  int32_t major = 0, minor = 0;
  if (g_OverlayHooks.gameInfo != nullptr && g_OverlayHooks.gameInfo(&name, &major, &minor)) {
    Overlay_DrawTextInWidth(54.0f, b, kWhite, "Game : %s v%d.%d", name != nullptr ? name : "",
                            major, minor);
  }
  Overlay_DrawTextPlain(static_cast<float>(b - 80), 80.0f, kWhite, "CLOSE");
  if ((Overlay_Flags & kOverlayOptionsMenu) != 0) {
    Overlay_DrawTextPlain(10.0f, 10.0f, kWhite, "FPS : %s",
                          (Overlay_Flags & kOverlayFps) != 0 ? "ON" : "OFF");
    Overlay_DrawTextPlain(10.0f, 30.0f, kWhite, "AUDIO : %s",
                          (Overlay_Flags & kOverlayAudioDebug) != 0 ? "ON" : "OFF");
  }
}

// A release of mouse button 1 at the pointer: the panel's buttons or the click sequences.
void HandleClick(int32_t x, int32_t y) {
  if ((Overlay_Flags & kOverlayAboutPanel) == 0) {
    // The click that completes the sequence only opens the panel; the return keeps it from also
    // pressing one of the panel's buttons.
    if (Overlay_MatchGesture(0, x, y)) Overlay_Flags |= kOverlayAboutPanel;
    return;
  }
  const int32_t b = BaseWidth();
  // The hit box of the CLOSE text that DrawAboutPanel puts at (base width - 80, 80); the two must
  // move together. Closing clears both bits, so neither test below can act on the same click.
  if (b - 80 < x && x < b - 16 && 81 <= y && y <= 95) {
    Overlay_Flags &= ~(kOverlayAboutPanel | kOverlayOptionsMenu);
  }
  if ((Overlay_Flags & kOverlayOptionsMenu) != 0) {
    // The hit boxes of the option lines drawn at y = 10 and y = 30. They too have to follow the
    // positions in DrawAboutPanel.
    if (11 <= x && x <= 73) {
      if (11 <= y && y <= 25) Overlay_Flags ^= kOverlayFps;
      if (31 <= y && y <= 45) Overlay_Flags ^= kOverlayAudioDebug;
    }
  } else if ((Overlay_Flags & kOverlayAboutPanel) != 0 && Overlay_MatchGesture(1, x, y)) {
    Overlay_Flags |= kOverlayOptionsMenu;
  }
}

}  // namespace

// ---- Life cycle ----

void Overlay_Init() {
  OverlayState& s = S();
  FrameProfiler_CloseFrame();
  // Made only when missing, so a repeated call does not leak the texture.
  if (s.font == nullptr) s.font = EmbeddedImage_CreateTexture(kFontImage);
  const uint8_t* at = Glyph('@');
  // Line spacing is the height of '@' plus two pixels. The glyph table has to cover '@', as the
  // entry is used directly.
  Overlay_LineHeight = static_cast<float>(at[3]) + 2.0f;
}

void Overlay_Fini() {
  OverlayState& s = S();
  if (s.font != nullptr) GR_Texture_Destroy(s.font);
  s.font = nullptr;
}

void Overlay_DrawFps() {
  const float shownFps = FrameProfiler_RealFps;  // the previous frame's, for the fps line
  FrameProfiler_EndFrame();
  ++Overlay_FrameCounter;
  int32_t x = 0, y = 0;
  if (g_OverlayHooks.pointer != nullptr) g_OverlayHooks.pointer(&x, &y);
  // Clicks are handled before anything is drawn, so a changed flag shows in this same frame.
  if (g_OverlayHooks.mouseReleased != nullptr && g_OverlayHooks.mouseReleased()) HandleClick(x, y);
  Overlay_BeginDraw();
  if ((Overlay_Flags & kOverlayFps) != 0) {
    DrawProfilerBars();
    Overlay_DrawText(0.0f, 0.0f, kBlack, kWhite, "%dfps\t\t(%d)(%d)",
                     static_cast<int32_t>(shownFps), FrameProfiler_TextureBinds(),
                     FrameProfiler_DrawCalls());
  }
  if ((Overlay_Flags & kOverlayAboutPanel) != 0) DrawAboutPanel();
  if ((Overlay_Flags & kOverlayAudioDebug) != 0 && g_OverlayHooks.audioDebugDraw != nullptr) {
    g_OverlayHooks.audioDebugDraw();
  }
  if ((Overlay_Flags & kOverlaySyncGroupDebug) != 0 &&
      g_OverlayHooks.syncGroupDebugDraw != nullptr) {
    g_OverlayHooks.syncGroupDebugDraw();
  }
  Overlay_EndDraw();
  FrameProfiler_CloseFrame();
}

// ---- Screen-space drawing ----

void Overlay_BeginDraw() {
  // The saved values have a single slot, so calls must pair with Overlay_EndDraw and must not
  // nest: a second begin would overwrite the caller's states and matrices with the overlay's own.
  OverlayState& s = S();
  GPUState_Push();
  for (int32_t i = 0; i < 4; ++i) s.savedStates[i] = GPUState_GetRenderState(kSavedStates[i]);
  for (int32_t id = 0; id < 3; ++id) GR_D3D_GetMatrix(id, s.savedMatrices[id]);
  int32_t w = 0, h = 0;
  DisplaySize(&w, &h);
  const float fw = static_cast<float>(w), fh = static_cast<float>(h);
  Matrix44 view = kMatrixIdentity;
  // Moves the origin from the centre of the screen to its top left corner, and the negative height
  // given to the projection makes y grow downwards. At 1280 x 720 the shift is about (-640, -360),
  // so overlay coordinates are pixels of the render size.
  view.At(3, 0) = -static_cast<float>(w / 2) - 1.0f / fw;
  view.At(3, 1) = -static_cast<float>(h / 2) + 1.0f / fh;
  // Halfway between the near and far planes (1 and 32000), so the overlay's small depths of 0 to
  // 0.7 stay inside the range.
  view.At(3, 2) = 16000.0f;
  Matrix44 projection;
  Matrix_BuildOrtho(projection, fw, -fh, 1.0f, 32000.0f);
  GR_D3D_SetViewProjection(kMatrixIdentity.m, view.m, projection.m);
  for (int32_t id : kSavedStates) GPUState_SetRenderState(id, 0);
  GPUState_SetRenderState(kRSAlphaBlendEnable, 1);
}

void Overlay_EndDraw() {
  OverlayState& s = S();
  // The batch must go out first: what is still waiting in it was placed for the overlay's matrices
  // and states, which the next lines replace.
  GR_Batch_Flush();
  for (int32_t i = 0; i < 4; ++i) GPUState_SetRenderState(kSavedStates[i], s.savedStates[i]);
  GPUState_SetRenderState(kRSAlphaBlendEnable, 1);
  // The arguments are world, view, projection, while the saved slots follow the matrix ids; hence
  // the order 2, 0, 1.
  GR_D3D_SetViewProjection(s.savedMatrices[2], s.savedMatrices[0], s.savedMatrices[1]);
  GPUState_Pop();
}

// Draws at most 'maxLength' characters from the whole pixel at or towards zero from (x, y) and
// returns the distance the pen moved. The text needs no terminator within that length. Vertices
// are reserved for the worst case of one quad per character, and the unused ones are handed back
// at the end.
int32_t Overlay_DrawGlyphs(float x, float y, float sx, float sy, uint32_t colour, const char* text,
                           int32_t maxLength) {
  if (text == nullptr || maxLength <= 0) return 0;
  const int32_t n = static_cast<int32_t>(strnlen(text, static_cast<size_t>(maxLength)));
  const float penStart = static_cast<float>(static_cast<int32_t>(x));
  if (n == 0) return 0;
  auto* v =
      static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, S().font, 24, 6 * n));
  float pen = penStart;
  const float top = static_cast<float>(static_cast<int32_t>(y));
  int32_t emitted = 0;
  for (int32_t i = 0; i < n; ++i) {
    const uint8_t c = static_cast<uint8_t>(text[i]);
    if (c == '\t') {
      // Tab stops lie at multiples of 64 pixels from the screen's left edge, not from the start of
      // the text. A pen at 65 moves to 128; one already at 64 stays there.
      pen = static_cast<float>(static_cast<int32_t>((pen + 63.0f) / 64.0f) * 64);
      continue;
    }
    const uint8_t* g = Glyph(c);
    if (g == nullptr) continue;  // not in the table: no advance, no glyph
    const float w = static_cast<float>(g[2]) * sx, h = static_cast<float>(g[3]) * sy;
    // A space only advances the pen. When no vertices were available the loop still runs, so the
    // returned width stays right.
    if (c >= 33 && v != nullptr) {
      const float u1 = g[0] / kFontWidth, u2 = (g[0] + g[2]) / kFontWidth;
      const float v1 = g[1] / kFontHeight, v2 = (g[1] + g[3]) / kFontHeight;
      GRTexturedVertex* q = v + 6 * emitted++;
      q[0] = {u1, v1, colour, pen, top, 0.7f};
      q[1] = {u2, v1, colour, pen + w, top, 0.7f};
      q[2] = {u2, v2, colour, pen + w, top + h, 0.7f};
      q[3] = q[2];
      q[4] = {u1, v2, colour, pen, top + h, 0.7f};
      q[5] = q[0];
    }
    pen += w;
  }
  // Tabs, spaces and characters without a glyph leave the end of the block unfilled: "a b"
  // reserves 18 vertices, fills 12 and returns 6.
  if (v != nullptr && emitted < n) GR_Batch_ReturnVerts(6 * (n - emitted));
  return static_cast<int32_t>(pen - penStart);
}

// Adds up glyph widths at scale 1 and ignores tab stops, so for text with tabs it can differ from
// the advance Overlay_DrawGlyphs returns.
int32_t Overlay_TextWidth(const char* text, int32_t maxLength) {
  int32_t width = 0;
  for (int32_t i = 0; text != nullptr && i < maxLength && text[i] != '\0'; ++i) {
    const uint8_t* g = Glyph(static_cast<uint8_t>(text[i]));
    if (g != nullptr) width += g[2];
  }
  return width;
}

int32_t Overlay_DrawText(float x, float y, uint32_t outline, uint32_t colour, const char* format,
                         ...) {
  char text[kTextBytes];
  va_list args;
  va_start(args, format);
  Format(text, format, args);
  va_end(args);
  constexpr int32_t kAll = static_cast<int32_t>(kTextBytes);
  // The outline is the same text drawn at the four diagonal neighbours. It has to come before the
  // main text, because with the z test off the later quads cover the earlier ones.
  for (const auto& [dx, dy] :
       {std::pair{-1.0f, -1.0f}, {1.0f, -1.0f}, {-1.0f, 1.0f}, {1.0f, 1.0f}}) {
    Overlay_DrawGlyphs(x + dx, y + dy, 1.0f, 1.0f, outline, text, kAll);
  }
  // The extra 2 makes room for the outline, one pixel on each side.
  return Overlay_DrawGlyphs(x, y, 1.0f, 1.0f, colour, text, kAll) + 2;
}

int32_t Overlay_DrawTextPlain(float x, float y, uint32_t colour, const char* format, ...) {
  char text[kTextBytes];
  va_list args;
  va_start(args, format);
  Format(text, format, args);
  va_end(args);
  return Overlay_DrawGlyphs(x, y, 1.0f, 1.0f, colour, text, static_cast<int32_t>(kTextBytes));
}

void Overlay_DrawTextInWidth(float y, int32_t width, uint32_t colour, const char* format, ...) {
  char text[kTextBytes];
  va_list args;
  va_start(args, format);
  Format(text, format, args);
  va_end(args);
  constexpr int32_t kAll = static_cast<int32_t>(kTextBytes);
  const float x = static_cast<float>((width + 1 - Overlay_TextWidth(text, kAll)) / 2);
  Overlay_DrawGlyphs(x, y, 1.0f, 1.0f, colour, text, kAll);
}

void Overlay_DrawTextCentred(float y, uint32_t outline, uint32_t colour, const char* text) {
  int32_t w = 0, h = 0;
  DisplaySize(&w, &h);
  // Centres on the render size, whereas Overlay_DrawTextInWidth centres in the width it is given.
  // An odd spare pixel goes to the left: in 100 pixels, text 51 wide starts at (100 - 51 + 1) / 2
  // = 25.
  const int32_t x = (w - Overlay_TextWidth(text, static_cast<int32_t>(kTextBytes)) + 1) / 2;
  // Passed through "%s" so that a percent sign in the text is printed and not read as a format.
  Overlay_DrawText(static_cast<float>(x), y, outline, colour, "%s", text);
}

void Overlay_DrawRect(float x, float y, float width, float height, uint32_t colour) {
  auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleStrip, nullptr, 24, 4));
  if (v == nullptr) return;
  v[0] = {0, 0, colour, x, y + height, 0.0f};
  v[1] = {0, 0, colour, x, y, 0.0f};
  v[2] = {0, 0, colour, x + width, y + height, 0.0f};
  v[3] = {0, 0, colour, x + width, y, 0.0f};
}

// ---- Click sequences ----

int32_t Overlay_GestureLength(int32_t sequence) {
  // These lengths must equal the sizes of kPanelSequence and kMenuSequence, as they bound the
  // index into them. An unknown sequence has length 0 and never matches.
  return sequence == 0 ? 7 : sequence == 1 ? 8 : 0;
}

uint32_t Overlay_GestureEntry(int32_t sequence, int32_t i) {
  if (i < 0 || i >= Overlay_GestureLength(sequence)) return 0;
  return sequence == 0 ? kPanelSequence[i] : kMenuSequence[i];
}

// Advances the sequence by one click and returns true only on the click that completes it. With a
// base width of 1280, x = 1270 falls in column 9; a step expecting column 9 with tolerance 1
// accepts x from 1024 up to the right edge.
bool Overlay_MatchGesture(int32_t sequence, int32_t x, int32_t y) {
  const int32_t length = Overlay_GestureLength(sequence);
  const int32_t bw = BaseWidth(), bh = BaseHeight();
  if (length == 0 || bw <= 0 || bh <= 0) return false;
  const int32_t cx = static_cast<int32_t>(static_cast<float>(x) / static_cast<float>(bw) * 10.0f);
  const int32_t cy = static_cast<int32_t>(static_cast<float>(y) / static_cast<float>(bh) * 10.0f);
  if (x < 0 || y < 0 || cx > 9 || cy > 9) return false;  // off the grid: progress kept
  int32_t& progress = S().gestureProgress;
  // The counter may come from the other, longer sequence. If the panel is closed after seven menu
  // steps, progress is 7, past the end of the panel's seven; the entry would read as 0 and a click
  // in the top left cell would open the panel at once.
  if (progress >= length) progress = 0;
  const uint32_t entry = Overlay_GestureEntry(sequence, progress);
  const int32_t ex = static_cast<int32_t>(entry & 0xFF),
                ey = static_cast<int32_t>(entry >> 8 & 0xFF);
  const int32_t tolerance = static_cast<int32_t>(entry >> 16 & 0xFF);
  if (std::abs(cx - ex) > tolerance || std::abs(cy - ey) > tolerance) {
    // A miss starts over, and the missed click itself is not tried as a first step.
    progress = 0;
    return false;
  }
  if (++progress < length) return false;
  progress = 0;
  return true;
}

// ---- Built-ins ----

namespace {

// Changes the fps bit alone; an open panel or options menu stays as it is.
void F_ShowDebugOverlay(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (ArgGetBool(argc, args, 0)) {
    Overlay_Flags |= kOverlayFps;
  } else {
    Overlay_Flags &= ~kOverlayFps;
  }
}

constexpr BuiltinDef kOverlayBuiltins[] = {
    {"show_debug_overlay", F_ShowDebugOverlay, 1},
};

}  // namespace

void Overlay_RegisterBuiltins() {
  CodeRegisterBuiltins(kOverlayBuiltins, std::size(kOverlayBuiltins));
}
