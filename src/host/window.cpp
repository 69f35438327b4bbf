// The main window: creation over SDL2, its icons, caption, cursor, focus and the display
// refresh rate.
#include "host/window.h"

#include <SDL.h>

#include <cmath>
#include <memory>
#include <string>

#include "host/dialog.h"
#include "host/io_state.h"
#include "host/pause_event.h"
#include "host/sdl_video.h"
#include "platform/console.h"

SDL_Window* g_MainWindow = nullptr;
bool g_WindowDestroyed = false;
int32_t Graphics_ApplicationSurface = -1;
int32_t Display_AACapabilities = 0;
int32_t g_InitialWindowWidth = 0;
int32_t g_InitialWindowHeight = 0;
int32_t g_VertexBufferMethod = 0;
bool g_TimingMethodFlag = false;
bool g_VSyncFlag = true;
bool g_VBlankWaitFailed = false;
float g_DisplayRefreshRate = 60.0f;
int32_t g_SwapInterval = 0;
int32_t g_WindowRestoreCountdown = 0;
bool g_WindowFullscreenRequested = false;
bool g_WindowFullscreenInEffect = false;
bool g_WindowFullscreenSwitching = true;
int32_t g_WindowPendingWidth = -1;
int32_t g_WindowPendingHeight = -1;
int32_t g_WindowRestoreWidth = -1;
int32_t g_WindowRestoreHeight = -1;
int32_t g_WindowClientWidth = 640;
int32_t g_WindowClientHeight = 480;
bool g_WindowSkipPlacement = false;
bool g_WindowSwapChainResizing = false;
WindowMouseMapping g_WindowMouseMapping;
WindowSystemCalls g_WindowSystemCalls = {Window_HasInputFocus, SDL_MinimizeWindow,
                                         SDL_RestoreWindow, SDL_SetWindowIcon, Window_MakeIcon};

namespace {

std::string g_caption;
bool g_firstSize = true;  // the first size change after creation is the window system's own
int32_t g_cursorConstant = 0;
SDL_Cursor* g_cursor = nullptr;  // the system cursor in use, null for SDL's default arrow
// Client-area limits, -1 = none.
int32_t g_minWidth = -1, g_maxWidth = -1, g_minHeight = -1, g_maxHeight = -1;
uint32_t g_windowColour = 0xFF000000u;
int32_t g_baseWidth = 640, g_baseHeight = 480;

// Largest client size the window system takes; stands for "no maximum".
constexpr int kNoMaximum = 65535;

// Gives the window the stored limits. The window system wants both sides of a limit; a side
// without one gets 1 (minimum) or kNoMaximum.
void ApplySizeLimits() {
  if (g_MainWindow == nullptr) return;
  int w = 0, h = 0;
  SDL_GetWindowSize(g_MainWindow, &w, &h);
  if (w <= 0) return;
  int minW = g_minWidth > 0 ? g_minWidth : 1;
  int minH = g_minHeight > 0 ? g_minHeight : 1;
  int maxW = g_maxWidth > 0 ? SDL_max(g_maxWidth, minW) : kNoMaximum;
  int maxH = g_maxHeight > 0 ? SDL_max(g_maxHeight, minH) : kNoMaximum;
  // Lower the maximum out of the way first, so a new minimum above the old maximum is taken.
  SDL_SetWindowMaximumSize(g_MainWindow, kNoMaximum, kNoMaximum);
  SDL_SetWindowMinimumSize(g_MainWindow, minW, minH);
  SDL_SetWindowMaximumSize(g_MainWindow, maxW, maxH);
}

// The system cursor a script cursor constant selects; false for "none" and for unknown constants
// ('known' tells them apart). The up-arrow has no SDL equivalent and shows the arrow.
bool CursorForConstant(int32_t constant, SDL_SystemCursor* cursor, bool* known) {
  *known = true;
  switch (constant) {
    case 0: case -2: case -10: *cursor = SDL_SYSTEM_CURSOR_ARROW; return true;
    case -1: case -5: return false;
    case -3: *cursor = SDL_SYSTEM_CURSOR_CROSSHAIR; return true;
    case -4: *cursor = SDL_SYSTEM_CURSOR_IBEAM; return true;
    case -6: *cursor = SDL_SYSTEM_CURSOR_SIZENESW; return true;
    case -7: *cursor = SDL_SYSTEM_CURSOR_SIZENS; return true;
    case -8: *cursor = SDL_SYSTEM_CURSOR_SIZENWSE; return true;
    case -9: *cursor = SDL_SYSTEM_CURSOR_SIZEWE; return true;
    case -11: *cursor = SDL_SYSTEM_CURSOR_WAIT; return true;
    case -12: case -21: *cursor = SDL_SYSTEM_CURSOR_HAND; return true;
    case -13: case -14: case -15: case -16: case -17: case -18:
      *cursor = SDL_SYSTEM_CURSOR_NO; return true;
    case -19: *cursor = SDL_SYSTEM_CURSOR_WAITARROW; return true;
    case -22: *cursor = SDL_SYSTEM_CURSOR_SIZEALL; return true;
    default: *known = false; return false;
  }
}

void FreeCursor() {
  if (g_cursor != nullptr) SDL_FreeCursor(g_cursor);
  g_cursor = nullptr;
}

using IconPtr = std::unique_ptr<SDL_Surface, decltype(&SDL_FreeSurface)>;

// Makes the icon of one size, logging 'failure' to the output console when it can't be made.
IconPtr MakeIconOrLog(int32_t size, const char* failure) {
  IconPtr icon(g_WindowSystemCalls.makeIcon(size), SDL_FreeSurface);
  if (icon == nullptr) g_pOutputConsole->Output("%s", failure);
  return icon;
}

// Icon colours as R, G, B, A bytes.
constexpr uint8_t kIconRim[4] = {0x4F, 0xC3, 0xF7, 0xFF};
constexpr uint8_t kIconBody[4] = {0x1A, 0x23, 0x40, 0xFF};
constexpr uint8_t kIconMark[4] = {0xFF, 0xFF, 0xFF, 0xFF};
constexpr uint8_t kIconClear[4] = {0, 0, 0, 0};

// The icon colour at pixel centre (px, py) of an icon whose disc has radius r around (r, r):
// outside the disc clear, the outer fifth of the radius rim, a diamond of 0.4 r the mark.
const uint8_t* IconColourAt(float px, float py, float r) {
  float dx = px - r, dy = py - r;
  float distance = std::sqrt(dx * dx + dy * dy);
  if (distance > r) return kIconClear;
  if (distance > 0.8f * r) return kIconRim;
  if (std::fabs(dx) + std::fabs(dy) <= 0.4f * r) return kIconMark;
  return kIconBody;
}

}  // namespace

SDL_Surface* Window_MakeIcon(int32_t size) {
  if (size <= 0) return nullptr;
  SDL_Surface* icon = SDL_CreateRGBSurfaceWithFormat(0, size, size, 32, SDL_PIXELFORMAT_RGBA32);
  if (icon == nullptr) return nullptr;
  const float r = static_cast<float>(size) / 2.0f;
  auto* rows = static_cast<uint8_t*>(icon->pixels);
  for (int32_t y = 0; y < size; ++y) {
    uint8_t* p = rows + static_cast<size_t>(y) * icon->pitch;
    for (int32_t x = 0; x < size; ++x, p += 4) {
      SDL_memcpy(p, IconColourAt(static_cast<float>(x) + 0.5f, static_cast<float>(y) + 0.5f, r), 4);
    }
  }
  return icon;
}

void Window_FitToScreen(int32_t screenWidth, int32_t screenHeight, uint32_t infoFlags,
                        int32_t* width, int32_t* height) {
  const bool keepAspect = (infoFlags & kWindowFlagKeepAspect) != 0;
  if (*width > screenWidth) {
    if (keepAspect) {
      *height = static_cast<int32_t>(static_cast<float>(screenWidth) /
                                     static_cast<float>(*width) * static_cast<float>(*height));
    }
    *width = screenWidth;
  }
  const int32_t allowance = (infoFlags & kWindowFlagBorderless) != 0 ? 0 : kWindowFrameAllowance;
  const int32_t room = screenHeight - allowance;
  if (*height > room) {
    if (keepAspect) {
      *width = static_cast<int32_t>(static_cast<float>(room) / static_cast<float>(*height) *
                                    static_cast<float>(*width));
    }
    *height = room;
  }
}

void CreateMainWindow(int32_t width, int32_t height, uint32_t infoFlags) {
  if (g_MainWindow != nullptr) return;
  Window_SetBaseSize(width, height);
  if (SdlVideo_Init()) {
    SDL_DisplayMode screen;
    if (SDL_GetDesktopDisplayMode(0, &screen) == 0) {
      Window_FitToScreen(screen.w, screen.h, infoFlags, &width, &height);
    }
  }
  IconPtr bigIcon = MakeIconOrLog(kWindowIconSize, "Unable to load icon\n");
  IconPtr smallIcon = MakeIconOrLog(kWindowSmallIconSize, "Unable to load small icon\n");
  g_pDebugConsole->Output("CreateWindowEx\n");
  if (SdlVideo_IsRunning()) {
    int w = width > 0 ? width : 1;
    int h = height > 0 ? height : 1;
    Uint32 style = 0;
    if ((infoFlags & kWindowFlagBorderless) != 0) {
      style = SDL_WINDOW_BORDERLESS;
    } else if ((infoFlags & kWindowFlagSizeable) != 0) {
      style = SDL_WINDOW_RESIZABLE;
    }
    // The renderer draws into the window with OpenGL; without OpenGL the window is made
    // without it and the run goes on without a device.
    g_MainWindow = SDL_CreateWindow(g_caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                    SDL_WINDOWPOS_CENTERED, w, h, style | SDL_WINDOW_OPENGL);
    if (g_MainWindow == nullptr) {
      g_MainWindow = SDL_CreateWindow(g_caption.c_str(), SDL_WINDOWPOS_CENTERED,
                                      SDL_WINDOWPOS_CENTERED, w, h, style);
    } else {
      SdlVideo_KeepGlDriverLoaded();
    }
  }
  if (g_MainWindow == nullptr) {
    g_pOutputConsole->Output("Failed to create mainwindow\n");
    return;
  }
  g_WindowDestroyed = false;
  g_firstSize = true;
  SDL_GetWindowSize(g_MainWindow, &g_WindowClientWidth, &g_WindowClientHeight);
  SDL_Surface* icon = bigIcon != nullptr ? bigIcon.get() : smallIcon.get();
  if (icon != nullptr) g_WindowSystemCalls.setIcon(g_MainWindow, icon);
  ApplySizeLimits();
  Window_UpdateRefreshRate();
  Window_SetCursor(g_cursorConstant);
  if (SdlVideo_HasRealDisplay()) Dialog_InstallSdlBackend();
}

void DestroyMainWindow() {
  if (g_MainWindow == nullptr) return;
  FreeCursor();
  SDL_DestroyWindow(g_MainWindow);
  g_MainWindow = nullptr;
  g_WindowDestroyed = true;
  // Closing the last window queues a quit; it belongs to the window just gone, not to the window
  // a restart creates next.
  SDL_FlushEvent(SDL_QUIT);
  SDL_FlushEvent(SDL_WINDOWEVENT);
}

int32_t Window_GetBaseWidth() { return g_baseWidth; }
int32_t Window_GetBaseHeight() { return g_baseHeight; }
void Window_SetBaseSize(int32_t width, int32_t height) {
  g_baseWidth = width;
  g_baseHeight = height;
}

void Window_SetFullscreen(bool on) {
  if (on == g_WindowFullscreenRequested) return;
  if (on && g_MainWindow != nullptr) {
    SDL_GetWindowSize(g_MainWindow, &g_WindowRestoreWidth, &g_WindowRestoreHeight);
  }
  g_WindowFullscreenRequested = on;
  g_WindowRestoreCountdown = 10;
}

bool Window_GetFullscreen() { return g_WindowFullscreenRequested; }

void Window_OnClientResized(int32_t width, int32_t height) {
  if (g_WindowFullscreenRequested || g_WindowSwapChainResizing) return;
  // The window system may report the size it made the window with, or (X11 without a window
  // manager) report nothing at all: only a first report of another size is a resize.
  const bool outputSize = width == g_WindowClientWidth && height == g_WindowClientHeight;
  if (g_firstSize) {
    g_firstSize = false;
    if (outputSize) return;
  }
  if (g_WindowRestoreCountdown <= 0 && outputSize) return;
  bool usable = width > 0 && height > 0;
  g_WindowPendingWidth = usable ? width : -1;
  g_WindowPendingHeight = usable ? height : -1;
  if (g_WindowRestoreCountdown > 0) return;  // already armed by this drag
  g_WindowSkipPlacement = true;
  g_WindowRestoreCountdown = 10;
}

void Window_OnActivated() {
  if (!g_WindowFullscreenRequested) return;
  if (g_MainWindow != nullptr) g_WindowSystemCalls.restore(g_MainWindow);
  if (g_WindowFullscreenInEffect) return;
  g_pRuntimeConsole->Output("Trying to reset display as we're not in fullscreen\n");
  g_WindowRestoreCountdown = 10;
}

void Window_OnDeactivated(SDL_Window* focusedNow) {
  if (focusedNow == nullptr || focusedNow == g_MainWindow) PauseEvent_Request();
  if (g_WindowFullscreenRequested && g_MainWindow != nullptr) {
    g_WindowSystemCalls.minimize(g_MainWindow);
  }
}

void Window_SetMinWidth(int32_t value) {
  g_minWidth = value > 0 ? value : -1;
  ApplySizeLimits();
}
void Window_SetMaxWidth(int32_t value) {
  g_maxWidth = value > 0 ? value : -1;
  ApplySizeLimits();
}
void Window_SetMinHeight(int32_t value) {
  g_minHeight = value > 0 ? value : -1;
  ApplySizeLimits();
}
void Window_SetMaxHeight(int32_t value) {
  g_maxHeight = value > 0 ? value : -1;
  ApplySizeLimits();
}

void Window_SetColour(uint32_t colour) { g_windowColour = 0xFF000000u | colour; }
uint32_t Window_GetColour() { return g_windowColour & 0xFFFFFFu; }

void Window_SetCaption(const char* text) {
  g_caption = text != nullptr ? text : "";
  g_DialogCaption = g_caption.c_str();
  if (g_MainWindow != nullptr) SDL_SetWindowTitle(g_MainWindow, g_caption.c_str());
}

const char* Window_GetCaption() { return g_caption.c_str(); }

void Window_SetCursor(int32_t cursor) {
  g_cursorConstant = cursor;
  SDL_SystemCursor id = SDL_SYSTEM_CURSOR_ARROW;
  bool known = false;
  bool shown = CursorForConstant(cursor, &id, &known);
  if (!known || g_MainWindow == nullptr) return;
  FreeCursor();
  if (!shown) {
    SDL_ShowCursor(SDL_DISABLE);
    return;
  }
  g_cursor = SDL_CreateSystemCursor(id);
  if (g_cursor != nullptr) SDL_SetCursor(g_cursor);
  SDL_ShowCursor(SDL_ENABLE);
}

int32_t Window_GetCursor() { return g_cursorConstant; }

// While the input runs, the step's device positions, which IO_Update takes from the window's
// mouse events or from recorded input; before it starts, device 0 is the system mouse over the
// main window.
void Window_GetDeviceMouse(int32_t device, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  if (device < 0 || device >= kMouseDeviceCount) return;
  if (IO_IsRunning()) {
    *x = g_InputState.deviceX[device];
    *y = g_InputState.deviceY[device];
    return;
  }
  if (device != 0 || g_MainWindow == nullptr || SDL_GetMouseFocus() != g_MainWindow) return;
  SDL_GetMouseState(x, y);
}

namespace {
// The device's position in the room, or its raw position while no room is running.
void DeviceInRoom(int32_t device, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  if (device < 0 || device > 9) return;
  int32_t wx = 0, wy = 0;
  Window_GetDeviceMouse(device, &wx, &wy);
  *x = wx;
  *y = wy;
  if (g_WindowMouseMapping.mouseToRoom != nullptr) g_WindowMouseMapping.mouseToRoom(wx, wy, x, y);
}

// Device 0's position through view record 'view'; 0 when the record maps nothing.
void ViewInRoom(int32_t view, int32_t* x, int32_t* y) {
  *x = 0;
  *y = 0;
  if (g_WindowMouseMapping.viewMouseToRoom == nullptr) return;
  int32_t wx = 0, wy = 0;
  Window_GetDeviceMouse(0, &wx, &wy);
  g_WindowMouseMapping.viewMouseToRoom(view, wx, wy, x, y);
}
}  // namespace

int32_t Window_ViewsMouseGetX(int32_t device) {
  int32_t x, y;
  DeviceInRoom(device, &x, &y);
  return x;
}
int32_t Window_ViewsMouseGetY(int32_t device) {
  int32_t x, y;
  DeviceInRoom(device, &x, &y);
  return y;
}

int32_t Window_GetMouseX() {
  int32_t x, y;
  Window_GetDeviceMouse(0, &x, &y);
  return x;
}
int32_t Window_GetMouseY() {
  int32_t x, y;
  Window_GetDeviceMouse(0, &x, &y);
  return y;
}

int32_t Window_ViewMouseGetX(int32_t view) {
  int32_t x, y;
  ViewInRoom(view, &x, &y);
  return x;
}
int32_t Window_ViewMouseGetY(int32_t view) {
  int32_t x, y;
  ViewInRoom(view, &x, &y);
  return y;
}

int32_t Window_GetClientWidth() {
  int w = 0, h = 0;
  if (g_MainWindow == nullptr) {
    g_pRuntimeConsole->Output("GetClientRect failed (%d)\n", 0);
    return 0;
  }
  SDL_GetWindowSize(g_MainWindow, &w, &h);
  return w;
}

int32_t Window_GetClientHeight() {
  int w = 0, h = 0;
  if (g_MainWindow != nullptr) SDL_GetWindowSize(g_MainWindow, &w, &h);
  return h;
}

bool Window_HasInputFocus(SDL_Window* window) {
  return (SDL_GetWindowFlags(window) & SDL_WINDOW_INPUT_FOCUS) != 0;
}

bool Window_IsActive() {
  return g_MainWindow != nullptr && g_WindowSystemCalls.hasFocus(g_MainWindow);
}

void Window_UpdateRefreshRate() {
  if (g_MainWindow == nullptr) return;
  int display = SDL_GetWindowDisplayIndex(g_MainWindow);
  SDL_DisplayMode mode;
  if (display < 0 || SDL_GetCurrentDisplayMode(display, &mode) != 0) return;
  if (mode.refresh_rate > 0) g_DisplayRefreshRate = static_cast<float>(mode.refresh_rate);
}
