// The game's main window over SDL2, and the window and display globals the frame loop, the
// start-up code and the display built-ins read. There is at most one main window; it is created
// at start-up, destroyed at shut-down and created again by an in-process restart. When no
// display exists the window lives on SDL's off-screen driver, so every call works the same.
// Main thread only.
#pragma once

#include <cstdint>

struct SDL_Surface;
struct SDL_Window;

// ---- Window and display globals ----
extern SDL_Window* g_MainWindow;          // null until created and again after destruction
extern bool g_WindowDestroyed;            // set when the main window was destroyed
extern int32_t g_InitialWindowWidth;      // the game's window size (header), 0 until known
extern int32_t g_InitialWindowHeight;
extern int32_t g_VertexBufferMethod;      // read by the vertex-buffer code
extern bool g_TimingMethodFlag;           // set: frames are paced by sleeping, not the display
extern bool g_VSyncFlag;                  // vertical sync requested (true at start)
extern bool g_VBlankWaitFailed;           // the renderer's vertical-blank wait gave up
extern float g_DisplayRefreshRate;        // Hz; 60 until a display mode says otherwise
extern int32_t g_SwapInterval;            // handed to the present each frame
extern int32_t g_WindowRestoreCountdown;  // frames until a pending window resize is applied
extern int32_t Graphics_ApplicationSurface;  // application surface id, -1 until made
extern int32_t Display_AACapabilities;       // anti-aliasing mask, set by the renderer

// ---- Size and fullscreen requests ----
// Changes of size and fullscreen are never applied at once: they arm g_WindowRestoreCountdown
// (10 frames) and record what is wanted; the frame loop applies them when the countdown is due.
extern bool g_WindowFullscreenRequested;  // what the game asked for (GEN8 flag 0x1 at start)
extern bool g_WindowFullscreenInEffect;  // the renderer's output really is fullscreen
extern bool g_WindowFullscreenSwitching;  // options: Alt+Enter toggles fullscreen (on at start)
extern int32_t g_WindowPendingWidth;      // client size to apply; -1 = none
extern int32_t g_WindowPendingHeight;
extern int32_t g_WindowRestoreWidth;      // windowed size to restore when leaving fullscreen;
extern int32_t g_WindowRestoreHeight;     // -1 = none
// The client size the output was last built for (640 x 480 until the window is made): the size
// the renderer's back buffer has, which a resize request must differ from to ask for anything.
extern int32_t g_WindowClientWidth;
extern int32_t g_WindowClientHeight;
extern bool g_WindowSkipPlacement;        // the pending size came from the user: don't move it
extern bool g_WindowSwapChainResizing;    // set while the renderer resizes: resizes are its own
// Asks for fullscreen or windowed output; nothing when already requested. Entering fullscreen
// remembers the current client size as the windowed size to restore.
void Window_SetFullscreen(bool on);
// What the game asked for, not what the output is yet: true at once after
// Window_SetFullscreen(true), although the switch happens when the countdown is due.
bool Window_GetFullscreen();
// A size change of the client area reported by the window system. The first one after creation
// clears the first-size flag and asks for nothing when it reports the size the window was made
// with; changes while fullscreen is requested or the renderer resizes are ignored. Otherwise it records the size as pending and arms the countdown once: the many
// changes of one drag make one request, for the size the drag ended at. With no request armed, a
// change to g_WindowClientWidth x g_WindowClientHeight asks for nothing: the window system
// reports the renderer's own placement of the window after the renderer has finished it.
void Window_OnClientResized(int32_t width, int32_t height);

// The window became the active one. While fullscreen is requested the window is restored (it
// was minimised when it lost the focus); when the renderer could not make it fullscreen (another
// window covered the output), logs "Trying to reset display as we're not in fullscreen\n" and
// arms the countdown so the switch is tried again.
void Window_OnActivated();
// The window lost the focus; 'focusedNow' is the window of ours that has it now, or null. Unless
// another window of ours took it, another application did: the pause event is requested. While
// fullscreen is requested the window is minimised, so the application behind it shows.
void Window_OnDeactivated(SDL_Window* focusedNow);

// ---- Creation and destruction ----
// GEN8 info flags the window reads at creation.
constexpr uint32_t kWindowFlagKeepAspect = 0x10;   // shrinking to the screen keeps the aspect ratio
constexpr uint32_t kWindowFlagSizeable = 0x40;     // the user may resize the window
constexpr uint32_t kWindowFlagBorderless = 0x4000; // no caption and no frame
// Height the caption and frame of a decorated window take from the screen. The window system
// reports it only once a window exists, so a typical value stands in when sizing the first one.
constexpr int32_t kWindowFrameAllowance = 31;
// The client size a window of width x height gets on a screen of screenWidth x screenHeight:
// too wide, it becomes the screen's width; too tall for the screen less the frame allowance
// (none when borderless), that height. With kWindowFlagKeepAspect the other side shrinks in
// proportion (single precision, truncated).
void Window_FitToScreen(int32_t screenWidth, int32_t screenHeight, uint32_t infoFlags,
                        int32_t* width, int32_t* height);
// Creates the main window with a client area of width x height pixels (starting the video
// subsystem first), fitted to the primary screen (Window_FitToScreen), resizable with
// kWindowFlagSizeable and undecorated with kWindowFlagBorderless. On failure writes
// "Failed to create mainwindow\n" to the output console and leaves g_MainWindow null; the program
// goes on without a window. The big and the small icon are made first; a missing one writes
// "Unable to load icon\n" or "Unable to load small icon\n" there and is not fatal. The window
// system takes one icon per window and scales it where it shows a small one: the window gets the
// big icon, or the small one when the big one is missing.
void CreateMainWindow(int32_t width, int32_t height, uint32_t infoFlags = 0);
// Sides of the window's big and small icon, in pixels.
constexpr int32_t kWindowIconSize = 32;
constexpr int32_t kWindowSmallIconSize = 16;
// The window's own icon at size x size pixels (RGBA, 8 bits a channel): a dark disc with a light
// rim and a white diamond at its centre, transparent outside the disc. Null when the image can't
// be made. The caller frees it with SDL_FreeSurface.
SDL_Surface* Window_MakeIcon(int32_t size);
// Destroys the main window (nothing when none exists): handle cleared, window-destroyed flag set.
void DestroyMainWindow();
// The size the game asked for (640 x 480 at start): CreateMainWindow sets it from the header
// and the room draw from the application surface it makes.
int32_t Window_GetBaseWidth();
int32_t Window_GetBaseHeight();
void Window_SetBaseSize(int32_t width, int32_t height);

// ---- Window-system calls ----
// The calls whose effect a test can't see without a window manager (minimising, restoring, the
// icon the window shows, keyboard focus) or whose failure it can't cause (making an icon). They
// are SDL's own functions, Window_MakeIcon and Window_HasInputFocus; tests put recorders, fakes
// and failing makers in their place.
struct WindowSystemCalls {
  bool (*hasFocus)(SDL_Window* window);
  void (*minimize)(SDL_Window* window);
  void (*restore)(SDL_Window* window);
  void (*setIcon)(SDL_Window* window, SDL_Surface* icon);
  SDL_Surface* (*makeIcon)(int32_t size);
};
extern WindowSystemCalls g_WindowSystemCalls;
// Whether 'window' has keyboard focus, as the window system says.
bool Window_HasInputFocus(SDL_Window* window);

// ---- Size limits and colour ----
// Limits of the client area the user can drag the window to, in pixels; -1 or less means none
// (-1 at start). They hold for the window that exists and for the next one created.
void Window_SetMinWidth(int32_t value);
void Window_SetMaxWidth(int32_t value);
void Window_SetMinHeight(int32_t value);
void Window_SetMaxHeight(int32_t value);
// The window colour: stored with an opaque alpha byte, returned as its 24-bit BGR part
// (black at start).
void Window_SetColour(uint32_t colour);
uint32_t Window_GetColour();

// ---- Caption, cursor, focus ----
// Stores a copy of 'text' (null or empty stores "") and shows it as the window title; message
// boxes use the same caption.
void Window_SetCaption(const char* text);
// The stored caption ("" before the first Window_SetCaption).
const char* Window_GetCaption();
// Selects the cursor by the script's cursor constant (0 and -2 arrow, -1 and -5 none, -3 cross,
// ...); unknown constants are stored but change nothing else.
void Window_SetCursor(int32_t cursor);
// The last constant given to Window_SetCursor.
int32_t Window_GetCursor();
// The position of pointer device 0 to 9 in window client pixels (0, 0 for other devices): the
// step's while the input runs, else the system mouse over the main window (device 0 only).
void Window_GetDeviceMouse(int32_t device, int32_t* x, int32_t* y);
// Pointer device 0's raw position in window client pixels, never mapped through a view.
int32_t Window_GetMouseX();
int32_t Window_GetMouseY();
// The room layer's mapping of window positions into the room through its views, filled at
// start-up. While an entry is null no room exists to map into.
struct WindowMouseMapping {
  // Window point to room point; false when no room is running (the outputs are then untouched).
  bool (*mouseToRoom)(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY) = nullptr;
  // Through view record 'view' alone; the outputs stay as they are for an inactive, empty or
  // out-of-range record.
  void (*viewMouseToRoom)(int32_t view, int32_t windowX, int32_t windowY, int32_t* roomX,
                          int32_t* roomY) = nullptr;
};
extern WindowMouseMapping g_WindowMouseMapping;
// The position of pointer device 0 to 9 in the room, through the views (0 for other devices);
// the raw window position while no room is running.
int32_t Window_ViewsMouseGetX(int32_t device);
int32_t Window_ViewsMouseGetY(int32_t device);
// Pointer device 0's position in the room through view record 'view'; 0 for an inactive, empty
// or out-of-range record.
int32_t Window_ViewMouseGetX(int32_t view);
int32_t Window_ViewMouseGetY(int32_t view);
// True when the main window has keyboard focus (false without a window); the "stop when
// inactive" option and the cursor moves read it.
bool Window_IsActive();
// The client size of the main window as the window system reports it now. Without a window: 0,
// and the width query logs "GetClientRect failed (0)\n" to the runtime console (the window
// system has no error number to give).
int32_t Window_GetClientWidth();
int32_t Window_GetClientHeight();
// Re-reads the display refresh rate from the display mode of the window's display; leaves
// g_DisplayRefreshRate unchanged when no mode or no rate is reported.
void Window_UpdateRefreshRate();
