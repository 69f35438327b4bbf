// Moving and sizing the main window, and the system cursor's position, over SDL2. Positions are
// client-area positions in screen pixels (SDL places the client area, so the frame needs no
// arithmetic here). Size changes are never applied at once: Window_SetSize records the pending
// client size and arms the frame loop's countdown, which applies it. Every call works without a
// window (reads give 0, moves do nothing). Main thread only.
#pragma once

#include <cstdint>

// ---- Window position and size ----
// Screen position of the client area's top-left corner (0 without a window).
int32_t Window_GetX();
int32_t Window_GetY();
// Windowed only: moves the window so that its client area's corner lands at (x, y).
void Window_SetPosition(int32_t x, int32_t y);
// Nothing when w or h is 0 or less. Otherwise (w, h) becomes the pending client size; when the
// client size is (w, h) already, or fullscreen is requested, nothing more (without a window the
// client size can't be read: that is logged as Window_GetClientWidth does, and the request goes
// on). Else the countdown is
// armed 10 frames ahead, unless a resize is due this frame (countdown 1, kept) or a longer wait
// is armed (above 10, kept).
void Window_SetSize(int32_t w, int32_t h);
// Window_SetPosition, Window_SetSize, then the resize keeps the window where it was put.
void Window_SetRectangle(int32_t x, int32_t y, int32_t w, int32_t h);

// ---- Cursor position ----
// Only while the window has focus: moves the cursor to (x, y) in client coordinates.
void Window_SetMousePosition(int32_t x, int32_t y);
// The cursor's position in screen coordinates: over the window, the window's position plus the
// cursor's client position; elsewhere what the window system reports (0 when it reports none).
int32_t GR_Display_GetMouseX();
int32_t GR_Display_GetMouseY();
// Only while the window has focus: moves the cursor to (x, y) in screen coordinates. Where the
// window system can't move it globally, the point is taken relative to the window.
void GR_Display_SetMouse(int32_t x, int32_t y);
