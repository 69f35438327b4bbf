// The bottom of the renderer: the device and its immediate context, the swap chain of the main
// window, frame begin and end, the blit of the screen texture onto the back buffer, the present,
// device rebuild and shut-down, and the reporter of failed device calls. One device, one swap
// chain, one window, process-wide. Without a device every drawing entry does nothing and the run
// goes on. Main thread only.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class GpuDevice;
struct SDL_Window;

// The device and its immediate context (the same object); null while no device exists.
extern GpuDevice* GR_D3D_Device;
extern GpuDevice* GR_D3D_Context;

// Feature levels a device can report; the GL device reports 11_0 when it takes 16384-pixel
// textures, else 10_0.
constexpr int32_t kFeatureLevel9_1 = 0x9100;
constexpr int32_t kFeatureLevel9_3 = 0x9300;
constexpr int32_t kFeatureLevel10_0 = 0xA000;
constexpr int32_t kFeatureLevel11_0 = 0xB000;

struct GRDisplayState {
  SDL_Window* window = nullptr;
  uint32_t flags = 0;  // GEN8 info flags: 0x1 fullscreen, 0x2 vsync, 0x8 interpolate, 0x10 aspect
  int32_t featureLevel = 0;
  std::string adapterDescription;
  bool deviceLostReported = false;
  int32_t swapChainWidth = 0, swapChainHeight = 0;
  int32_t renderWidth = 640, renderHeight = 480;  // the game's output size
  int32_t displayWidth = 640, displayHeight = 480;
  bool showWindowPending = true;
  int32_t aaLevel = 0;
  uint32_t aaSupported = 0;
  bool keepAspect = false, interpolate = false;
  int32_t frameDepth = 0;
  int32_t viewport[4] = {0, 0, 0, 0};
  bool swapChainCreated = false;
};
extern GRDisplayState g_GRDisplay;

// How the renderer makes its device; tests replace it. Returns a device-call result.
using GRDeviceFactory = int32_t (*)(SDL_Window* window, int32_t driverType,
                                    std::unique_ptr<GpuDevice>* out);
extern GRDeviceFactory g_GRDeviceFactory;

// ---- Life cycle ----
// Start-up with the main window (may be null: then no device is made), the GEN8 window size and
// info flags. True when a device exists afterwards.
bool GR_D3D_InitDevice(SDL_Window* window, int32_t width, int32_t height, uint32_t flags);
// Creates the device: the hardware driver, then the software one. True on success.
bool GR_D3D_CreateDevice();
// Creates or resizes the swap chain, then binds the back buffer and clears it to black.
void GR_D3D_ResizeSwapChain(SDL_Window* window, int32_t width, int32_t height, uint32_t flags);
// The last step of start-up: sets up the debug overlay.
void GR_D3D_PostInit();
// Releases every device object, makes the device again and re-creates what start-up made.
void GR_D3D_RebuildDevice();
// Calls the overlay's shut-down hook, then lets go of the device and everything made on it.
void GR_D3D_Shutdown();

// ---- Frames ----
// Opens a frame (not while one is open, nothing without a device): default textures on every
// stage, the screen texture as colour target 0, then a new frame of the frame profiler.
void GR_D3D_StartFrame();
// Closes an open frame: the debug overlay draws first, then the batch is flushed and its frame
// ended.
void GR_D3D_FinishFrame();
// Copies the screen texture onto the back buffer as one full-target strip.
void GR_D3D_BlitToSwapChain();
// Blits, then shows the frame (not on the frame a pending resize is due) with the sync interval
// the frame pacing chooses, then follows the display's refresh rate. False when the device
// reported a failure that the present could not recover from.
bool GR_D3D_Present();
// While the window's resize countdown (g_WindowRestoreCountdown) is exactly 1 the frame is not
// presented.

// ---- Settings ----
void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
void GR_D3D_SetAALevel(int32_t level);
void GR_D3D_SetVSync(bool on);
// The display size start-up saw (the primary display's desktop size), and the monitor's size
// once fullscreen output is made.
int32_t GR_Display_GetWidth();
int32_t GR_Display_GetHeight();
int32_t GR_D3D_GetBackBufferWidth();
int32_t GR_D3D_GetBackBufferHeight();
bool GR_D3D_ShadersSupported();
// Hooks called at fixed points that have nothing to do here.
void GR_D3D_PreInitHook();
void GR_D3D_PrepareForDialog();
void GR_Display_ShutdownHook();

// ---- Failure reporting ----
// Nothing for a non-negative result or after a lost device was reported; otherwise formats
// "Win32 function failed: ..." and shows it (a lost device: appends its reason). Never stops.
void GR_D3D_CheckHResult(int32_t result, const char* callText, const char* sourceFile,
                         int32_t line);
#define GR_CHECK(result, callText) GR_D3D_CheckHResult((result), (callText), __FILE__, __LINE__)
