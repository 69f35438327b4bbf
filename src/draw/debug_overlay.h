// The runner's own debug overlay, drawn on top of every frame before it is presented: the frame
// profiler's bars and the fps line, and an about panel with an options menu that hidden click
// sequences open. It draws with its own bitmap font (program image 15 and Overlay_GlyphTable),
// never through the game's fonts, in screen space set up by Overlay_BeginDraw. Text is a run of
// bytes, not decoded as UTF-8. Main thread only.
#pragma once

#include <cstdint>

// ---- Overlay_Flags ----
constexpr uint32_t kOverlayAboutPanel = 0x01;
constexpr uint32_t kOverlayFps = 0x02;
constexpr uint32_t kOverlayOptionsMenu = 0x08;
constexpr uint32_t kOverlayAudioDebug = 0x10;
constexpr uint32_t kOverlaySyncGroupDebug = 0x20;
extern uint32_t Overlay_Flags;

// Count of finished frames (one more in every Overlay_DrawFps); the glyph cache stamps its
// cells with it.
extern int32_t Overlay_FrameCounter;
// The overlay font's line height: the at sign's height plus 2 (15).
extern float Overlay_LineHeight;

// What the overlay asks of the layers above it; the game layer fills the table at start-up.
// Null entries answer: no click, pointer at (0, 0), no game information, nothing to draw, not
// paused.
struct OverlayHooks {
  // True when mouse button 1 of pointer device 0 went up this step.
  bool (*mouseReleased)() = nullptr;
  // Pointer device 0 in overlay pixels: the window position scaled by the room's size (or view
  // 0's port) over the display size.
  void (*pointer)(int32_t* x, int32_t* y) = nullptr;
  // The game's name and version once its header is loaded; false before.
  bool (*gameInfo)(const char** name, int32_t* major, int32_t* minor) = nullptr;
  // The audio debug displays of flags 0x10 and 0x20.
  void (*audioDebugDraw)() = nullptr;
  void (*syncGroupDebugDraw)() = nullptr;
  // True while the game is paused for the debugger (the profiler bars are then not drawn).
  bool (*debuggerPaused)() = nullptr;
};
extern OverlayHooks g_OverlayHooks;

// ---- Life cycle (called by the renderer through its hooks) ----
// Makes the font texture once and resets the profiler frame.
void Overlay_Init();
// Releases the font texture (the renderer is shutting down).
void Overlay_Fini();
// Ends the profiler frame (fps_real), handles a click, and draws the bars and fps line, the
// about panel and the audio displays as the flags ask.
void Overlay_DrawFps();

// ---- Drawing services (between Overlay_BeginDraw and Overlay_EndDraw) ----
void Overlay_BeginDraw();
void Overlay_EndDraw();
// Outlined printf-style text; the advance plus 2.
int32_t Overlay_DrawText(float x, float y, uint32_t outline, uint32_t colour, const char* format,
                         ...) __attribute__((format(printf, 5, 6)));
// Once, without outline.
int32_t Overlay_DrawTextPlain(float x, float y, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Once, centred in 'width' from x 0.
void Overlay_DrawTextInWidth(float y, int32_t width, uint32_t colour, const char* format, ...)
    __attribute__((format(printf, 4, 5)));
// Outlined, centred on the display.
void Overlay_DrawTextCentred(float y, uint32_t outline, uint32_t colour, const char* text);
void Overlay_DrawRect(float x, float y, float width, float height, uint32_t colour);
// The sum of the widths of the first 'maxLength' bytes (tabs counted as nothing).
int32_t Overlay_TextWidth(const char* text, int32_t maxLength);
// The primitive every overlay text goes through: glyph quads for bytes 33..136, a tab moving the
// pen to the next multiple of 64, other bytes advancing by their width (bytes the glyph table
// does not cover advance nothing). The advance from x.
int32_t Overlay_DrawGlyphs(float x, float y, float sx, float sy, uint32_t colour, const char* text,
                           int32_t maxLength);

// ---- Click sequences ----
// Feeds one click at overlay pixel (x, y) to sequence 0 (opens the panel, 7 cells) or 1 (opens
// the options menu, 8 cells): true when it completes the sequence. Both share one progress.
bool Overlay_MatchGesture(int32_t sequence, int32_t x, int32_t y);
// The cell (bits 0..7 x, 8..15 y) and tolerance (bits 16..23) of entry i of a sequence; 0 out of
// range. Tests walk the sequences through these.
int32_t Overlay_GestureLength(int32_t sequence);
uint32_t Overlay_GestureEntry(int32_t sequence, int32_t i);

// ---- Built-ins ----
// show_debug_overlay(enable): sets or clears the fps line and bars.
void Overlay_RegisterBuiltins();
