// Output resize and fullscreen switching: the frame loop's countdown applies here what the window
// events, the window built-ins and the display reset only recorded (a pending client size, a
// fullscreen request). SDL makes and leaves fullscreen when the swap chain is rebuilt; this file
// sizes and places the window and rebuilds what depends on the output size.
#include "render/window_resize.h"

#include <SDL.h>

#include "host/window.h"
#include "platform/console.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/frame_pacing.h"
#include "render/render_hooks.h"
#include "render/textures.h"

namespace {

bool HasPendingSize() { return g_WindowPendingWidth > 0 && g_WindowPendingHeight > 0; }

// The desktop rectangle of the display nearest to the window, else of the primary display;
// false when neither is known.
bool MonitorBounds(SDL_Rect* bounds) {
  SDL_Window* window = g_GRDisplay.window;
  int display = window != nullptr ? SDL_GetWindowDisplayIndex(window) : -1;
  if (display >= 0 && SDL_GetDisplayBounds(display, bounds) == 0) return true;
  SDL_DisplayMode mode;
  if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
  *bounds = {0, 0, mode.w, mode.h};
  return true;
}

// Centres a client area of the render size on the window's display, with the frame's top-left
// corner where the centred client area's corner would be.
void PlaceWindow() {
  SDL_Window* window = g_GRDisplay.window;
  if (window == nullptr) return;
  const int32_t w = g_GRDisplay.renderWidth, h = g_GRDisplay.renderHeight;
  SDL_SetWindowSize(window, w, h);
  SDL_Rect monitor;
  if (!MonitorBounds(&monitor)) return;
  int top = 0, left = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, nullptr, nullptr) != 0) top = left = 0;
  SDL_SetWindowPosition(window, monitor.x + (monitor.w - w) / 2 + left,
                        monitor.y + (monitor.h - h) / 2 + top);
}

void SetRenderSize(int32_t width, int32_t height) {
  if (g_RenderHooks.setRenderSize != nullptr) g_RenderHooks.setRenderSize(width, height);
}

}  // namespace

void GR_Display_GetMonitorRect(int32_t* width, int32_t* height) {
  SDL_Rect monitor;
  if (MonitorBounds(&monitor)) {
    *width = monitor.w;
    *height = monitor.h;
    return;
  }
  *width = g_GRDisplay.displayWidth;  // no video subsystem: the size start-up saw
  *height = g_GRDisplay.displayHeight;
}

bool GR_Window_Resize() {
  // A new output is worth pacing on the vertical blank again; without a device nothing is
  // presented, so the frame loop keeps pacing by sleeping.
  if (GR_D3D_Device != nullptr) GR_D3D_RetryVBlankPacing();
  const bool fullscreen = g_WindowFullscreenRequested;
  if (!fullscreen && g_WindowRestoreWidth > 0 && g_WindowRestoreHeight > 0) {
    // Leaving fullscreen: back to the windowed size unless another one is asked for.
    if (!HasPendingSize()) {
      g_WindowPendingWidth = g_WindowRestoreWidth;
      g_WindowPendingHeight = g_WindowRestoreHeight;
    }
    g_WindowRestoreWidth = g_WindowRestoreHeight = -1;
  }
  const bool pending = HasPendingSize();
  const int32_t targetWidth = pending ? g_WindowPendingWidth : g_GRDisplay.renderWidth;
  const int32_t targetHeight = pending ? g_WindowPendingHeight : g_GRDisplay.renderHeight;
  if (targetWidth == g_GRDisplay.renderWidth && targetHeight == g_GRDisplay.renderHeight) {
    g_WindowSkipPlacement = true;  // the window has that size already
  }

  if (fullscreen) {
    int32_t w = 0, h = 0;
    GR_Display_GetMonitorRect(&w, &h);
    g_GRDisplay.renderWidth = g_WindowClientWidth = g_GRDisplay.displayWidth = w;
    g_GRDisplay.renderHeight = g_WindowClientHeight = g_GRDisplay.displayHeight = h;
    if (!g_WindowSkipPlacement) {
      g_pRuntimeConsole->Output("Resizing fullscreen window...");
      PlaceWindow();
    }
    GR_D3D_ResizeSwapChain(g_GRDisplay.window, g_GRDisplay.renderWidth,
                           g_GRDisplay.renderHeight, g_GRDisplay.flags);
  } else {
    if (pending) {
      g_GRDisplay.renderWidth = g_WindowClientWidth = targetWidth;
      g_GRDisplay.renderHeight = g_WindowClientHeight = targetHeight;
    }
    GR_D3D_ResizeSwapChain(g_GRDisplay.window, g_GRDisplay.renderWidth,
                           g_GRDisplay.renderHeight, g_GRDisplay.flags);
    if (pending && !g_WindowSkipPlacement) {
      g_pRuntimeConsole->Output("Resizing window...");
      PlaceWindow();
    }
  }

  g_WindowSkipPlacement = false;
  if (GR_D3D_Device != nullptr) GR_Texture_RecreateScreen();
  SetRenderSize(g_GRDisplay.renderWidth, g_GRDisplay.renderHeight);
  GR_D3D_Clear(0, 1.0f, 7);
  g_WindowPendingWidth = g_WindowPendingHeight = -1;
  return true;
}

void GR_Window_ApplySavedSize() {
  SDL_Window* window = g_GRDisplay.window;
  if (g_WindowFullscreenRequested || !HasPendingSize() || window == nullptr) return;
  // SDL sizes the client area and keeps the window where it is.
  SDL_SetWindowSize(window, g_WindowPendingWidth, g_WindowPendingHeight);
  SetRenderSize(g_WindowPendingWidth, g_WindowPendingHeight);
}

void Window_Center() {
  SDL_Window* window = g_MainWindow;
  if (window == nullptr || g_WindowFullscreenRequested) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(window, &w, &h);
  int top = 0, left = 0, bottom = 0, right = 0;
  if (SDL_GetWindowBordersSize(window, &top, &left, &bottom, &right) != 0) {
    top = left = bottom = right = 0;  // no frame the window system tells of
  }
  const int outerWidth = w + left + right, outerHeight = h + top + bottom;
  SDL_SetWindowPosition(window, (GR_Display_GetWidth() - outerWidth) / 2 + left,
                        (GR_Display_GetHeight() - outerHeight) / 2 + top);
}
