// Window position, size requests and the system cursor's position, over SDL2. SDL positions and
// sizes the client area, so a requested client corner or size is handed on as it is.
#include "host/window_placement.h"

#include <SDL.h>

#include "host/window.h"

namespace {

// The countdown a size request arms: ten frames lets a run of requests make one resize.
constexpr int32_t kResizeDelayFrames = 10;

bool Windowed() { return g_MainWindow != nullptr && !g_WindowFullscreenRequested; }

// The cursor's screen position when it is over the main window; false otherwise.
bool CursorOverWindow(int32_t* x, int32_t* y) {
  if (g_MainWindow == nullptr || SDL_GetMouseFocus() != g_MainWindow) return false;
  int cx = 0, cy = 0;
  SDL_GetMouseState(&cx, &cy);
  *x = Window_GetX() + cx;
  *y = Window_GetY() + cy;
  return true;
}

void CursorScreenPosition(int32_t* x, int32_t* y) {
  if (CursorOverWindow(x, y)) return;
  int gx = 0, gy = 0;
  SDL_GetGlobalMouseState(&gx, &gy);
  *x = gx;
  *y = gy;
}

}  // namespace

int32_t Window_GetX() {
  int x = 0, y = 0;
  if (g_MainWindow != nullptr) SDL_GetWindowPosition(g_MainWindow, &x, &y);
  return x;
}

int32_t Window_GetY() {
  int x = 0, y = 0;
  if (g_MainWindow != nullptr) SDL_GetWindowPosition(g_MainWindow, &x, &y);
  return y;
}

void Window_SetPosition(int32_t x, int32_t y) {
  if (Windowed()) SDL_SetWindowPosition(g_MainWindow, x, y);
}

void Window_SetSize(int32_t w, int32_t h) {
  if (w <= 0 || h <= 0) return;
  g_WindowPendingWidth = w;
  g_WindowPendingHeight = h;
  // Without a window the size can't be read (the read logs that) and the request goes on.
  const int32_t clientWidth = Window_GetClientWidth();
  if (g_MainWindow != nullptr && w == clientWidth && h == Window_GetClientHeight()) return;
  if (g_WindowFullscreenRequested) return;
  int32_t& countdown = g_WindowRestoreCountdown;
  if (countdown <= kResizeDelayFrames && countdown != 1) countdown = kResizeDelayFrames;
}

void Window_SetRectangle(int32_t x, int32_t y, int32_t w, int32_t h) {
  Window_SetPosition(x, y);
  Window_SetSize(w, h);
  g_WindowSkipPlacement = true;
}

void Window_SetMousePosition(int32_t x, int32_t y) {
  if (Window_IsActive()) SDL_WarpMouseInWindow(g_MainWindow, x, y);
}

int32_t GR_Display_GetMouseX() {
  int32_t x = 0, y = 0;
  CursorScreenPosition(&x, &y);
  return x;
}

int32_t GR_Display_GetMouseY() {
  int32_t x = 0, y = 0;
  CursorScreenPosition(&x, &y);
  return y;
}

void GR_Display_SetMouse(int32_t x, int32_t y) {
  if (!Window_IsActive()) return;
  if (SDL_WarpMouseGlobal(x, y) == 0) return;
  SDL_WarpMouseInWindow(g_MainWindow, x - Window_GetX(), y - Window_GetY());
}
