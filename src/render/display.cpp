// Device creation, the swap chain, frames, the present and device loss.
#include "render/display.h"

#include <SDL.h>

#include <cstdio>
#include <cstring>

#include "host/dialog.h"
#include "host/gpu_device.h"
#include "host/message_pump.h"
#include "host/window.h"
#include "platform/console.h"
#include "platform/matrix.h"
#include "render/frame_pacing.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/script_shaders.h"
#include "render/shaders.h"
#include "render/textures.h"
#include "render/vertex_batch.h"

// Neither pointer owns anything: GR_D3D_CreateDevice sets both from g_device and ForgetDevice
// nulls both, so testing either one tells whether a device exists.
GpuDevice* GR_D3D_Device = nullptr;
GpuDevice* GR_D3D_Context = nullptr;
GRDisplayState g_GRDisplay;
GRDeviceFactory g_GRDeviceFactory = GpuDevice_Create;

namespace {

std::unique_ptr<GpuDevice> g_device;  // owns GR_D3D_Device

void ForgetDevice() {
  g_device.reset();
  GR_D3D_Device = nullptr;
  GR_D3D_Context = nullptr;
}

// Releases everything made on the device, in the order the rebuild and the shut-down need.
void ReleaseDeviceObjects() {
  // Runs while the device still exists, because DropDevice forgets it only afterwards. It is also
  // reached with no device at all, after a failed start-up.
  GR_Texture_DestroyDefaults();
  GR_VertexBuilder_Release();
  GR_Shader_ReleaseAll();
  if (g_RenderHooks.textureFlushAll != nullptr) g_RenderHooks.textureFlushAll(true);
  if (g_RenderHooks.surfaceReleaseAllTextures != nullptr) g_RenderHooks.surfaceReleaseAllTextures();
  GR_Texture_ReleaseAllGPU();
  GR_StateManager_Release();
}

// The objects start-up makes once a device exists.
void CreateDeviceObjects() {
  GR_D3D_UpdateMaxTextureSize();
  GR_Texture_CreateDefaults();
  GR_D3D_CreateBuiltinShaders();
  GR_Shader_RecreateAll();
  // Sets all 32 bits so that every render state counts as changed, since a new device holds none
  // of the states set on the one before.
  g_GRStateDirty = 0xFFFFFFFFu;
}

// Builds a mask in which each sample count is its own bit. The first loop adds counts the colour
// format takes, the second removes those the depth format lacks: colour 2, 4 and 8 give 14, and
// depth 2 and 4 only then leave 6.
void ProbeAntiAliasing() {
  g_GRDisplay.aaSupported = 0;
  for (int32_t count : {2, 4, 8, 16}) {
    if (GR_D3D_Device->MultisampleQualityLevels(kGpuFormatRGBA8, count) > 0) {
      g_GRDisplay.aaSupported |= static_cast<uint32_t>(count);
    }
  }
  for (int32_t count : {2, 4, 8, 16}) {
    if (GR_D3D_Device->MultisampleQualityLevels(kGpuFormatD24S8, count) == 0) {
      g_GRDisplay.aaSupported &= ~static_cast<uint32_t>(count);
    }
  }
}

void BindBackBuffer() {
  GpuTexture* none[kGpuMaxColourTargets] = {};
  GR_D3D_Context->SetRenderTargets(none, nullptr);
}

}  // namespace

// ---- Life cycle ----

bool GR_D3D_CreateDevice() {
  // Has to be cleared for a new device, because GR_D3D_CheckHResult stays silent while it is set.
  g_GRDisplay.deviceLostReported = false;
  ForgetDevice();
  int32_t result = kGpuErrorUnsupported;
  int32_t driverUsed = -1;
  if (g_GRDisplay.window != nullptr) {
    for (int32_t driver : {kGpuDriverHardware, kGpuDriverSoftware}) {
      result = g_GRDeviceFactory(g_GRDisplay.window, driver, &g_device);
      if (result >= 0 && g_device != nullptr) {
        driverUsed = driver;
        break;
      }
      // A failed try may have left something in g_device, so it is emptied before the next driver
      // is tried. A good result with a null device counts as a failure too.
      g_device.reset();
    }
  }
  // Holds the result of the last try only, so a hardware failure that the software driver makes
  // good is not reported.
  GR_CHECK(result, "");
  if (driverUsed < 0) return false;
  GR_D3D_Device = g_device.get();
  GR_D3D_Context = g_device.get();
  g_GRDisplay.featureLevel =
      GR_D3D_Device->MaxTextureSize() >= 16384 ? kFeatureLevel11_0 : kFeatureLevel10_0;
  g_pRuntimeConsole->Output(driverUsed == kGpuDriverHardware
                                ? "DirectX11: Using hardware device\n"
                                : "DirectX11: Using warp device\n");
  return true;
}

void GR_D3D_ResizeSwapChain(SDL_Window* window, int32_t width, int32_t height, uint32_t flags) {
  // Window, flags and sizes are recorded before the device test, so they are kept without a
  // device, and GR_D3D_RebuildDevice passes the same values back in.
  g_GRDisplay.window = window;
  g_GRDisplay.flags = flags;
  g_GRDisplay.swapChainWidth = g_GRDisplay.renderWidth = width;
  g_GRDisplay.swapChainHeight = g_GRDisplay.renderHeight = height;
  if (GR_D3D_Device == nullptr) return;
  if (g_GRDisplay.swapChainCreated) {
    g_pRuntimeConsole->Output("Resizing swap chain...\n");
    g_WindowSwapChainResizing = true;
    BindBackBuffer();
    if (window != nullptr) {
      bool fullscreen = g_WindowFullscreenRequested;
      int result = SDL_SetWindowFullscreen(window, fullscreen ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0);
      // Fullscreen counts as in effect only when SDL accepted the switch; a refused request leaves
      // this false while the request flag stays set.
      g_WindowFullscreenInEffect = fullscreen && result == 0;
    }
    int32_t result = GR_D3D_Device->ResizeBackBuffer(width, height);
    // Cleared before the result is looked at, so the rebuild below does not run with the flag
    // still set.
    g_WindowSwapChainResizing = false;
    if (result == kGpuErrorDeviceRemoved) {
      // The rebuild calls this function again with swapChainCreated false, so the nested call
      // takes the creation branch and does the viewport, clear and pending-size steps itself. That
      // branch never rebuilds, so the recursion ends there.
      GR_D3D_RebuildDevice();
      return;
    }
    GR_CHECK(result, "g_SwapChain->ResizeBuffers");
  } else {
    BindBackBuffer();
    GR_D3D_Context->Flush();
    g_GRDisplay.adapterDescription = GR_D3D_Device->Description();
    SDL_DisplayMode mode;
    // If the query fails, the display size keeps its earlier values, 640 x 480 at first.
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      g_GRDisplay.displayWidth = mode.w;
      g_GRDisplay.displayHeight = mode.h;
    }
    int32_t result = GR_D3D_Device->ResizeBackBuffer(width, height);
    GR_CHECK(result, "pDXGIFactory->CreateSwapChain");
    g_WindowFullscreenInEffect =
        g_WindowFullscreenRequested && window != nullptr &&
        SDL_SetWindowFullscreen(window, SDL_WINDOW_FULLSCREEN_DESKTOP) == 0;
    g_GRDisplay.swapChainCreated = true;
  }
  // The viewport and scissor follow the size the device reports after the resize, which need not
  // be the size asked for.
  int32_t bw = GR_D3D_Device->BackBufferWidth();
  int32_t bh = GR_D3D_Device->BackBufferHeight();
  GR_D3D_Context->SetViewport(0, 0, bw, bh);
  GR_D3D_Context->SetScissor(0, 0, bw, bh);
  BindBackBuffer();
  const float black[4] = {0.0f, 0.0f, 0.0f, 1.0f};
  GR_D3D_Context->ClearRenderTarget(nullptr, black);
  g_WindowPendingWidth = g_WindowPendingHeight = -1;
}

bool GR_D3D_InitDevice(SDL_Window* window, int32_t width, int32_t height, uint32_t flags) {
  if (GR_D3D_Device != nullptr) GR_D3D_Shutdown();  // a restart without a shut-down
  g_GRDisplay.window = window;
  g_GRDisplay.swapChainCreated = false;
  if ((flags & 1) != 0) {
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) == 0) {
      width = mode.w;
      height = mode.h;
    }
    g_WindowRestoreWidth = width;  // the windowed size to go back to
    g_WindowRestoreHeight = height;
    // Stored here as well as in GR_D3D_ResizeSwapChain, because that call is not reached when no
    // device can be made.
    g_GRDisplay.renderWidth = width;
    g_GRDisplay.renderHeight = height;
  }
  // The in-effect flag is provisional: GR_D3D_ResizeSwapChain overwrites it with the outcome of
  // the SDL call once a device exists.
  g_WindowFullscreenRequested = g_WindowFullscreenInEffect = (flags & 1) != 0;
  g_GRDisplay.aaLevel = 0;
  g_VSyncFlag = (flags & 2) != 0;
  if (!GR_D3D_CreateDevice()) {
    g_GRDisplay.flags = flags;
    // Without a device nothing is presented, so nothing waits for the display: the frame loop
    // paces frames by sleeping.
    g_VBlankWaitFailed = true;
    return false;
  }
  GR_D3D_ResizeSwapChain(window, width, height, flags);
  CreateDeviceObjects();
  g_GRDisplay.interpolate = (flags & 0x8) != 0;
  g_GRDisplay.keepAspect = (flags & 0x10) != 0;
  ProbeAntiAliasing();
  return true;
}

void GR_D3D_PostInit() {
  if (g_RenderHooks.overlayInit != nullptr) g_RenderHooks.overlayInit();
}

namespace {

// Lets go of the device and everything made on it: the back buffer bound and the context
// flushed first, the swap chain counted as not made.
void DropDevice() {
  if (GR_D3D_Device != nullptr) {
    BindBackBuffer();
    GR_D3D_Context->Flush();
  }
  ReleaseDeviceObjects();
  ForgetDevice();
  // Makes the next GR_D3D_ResizeSwapChain take its creation branch instead of resizing.
  g_GRDisplay.swapChainCreated = false;
}

}  // namespace

void GR_D3D_RebuildDevice() {
  // The window, sizes and flags live in g_GRDisplay and survive the drop, which is what lets the
  // swap chain be made again below. If no device can be made, the pointers stay null and the
  // drawing entries return early.
  DropDevice();
  if (!GR_D3D_CreateDevice()) return;
  GR_D3D_ResizeSwapChain(g_GRDisplay.window, g_GRDisplay.swapChainWidth,
                         g_GRDisplay.swapChainHeight, g_GRDisplay.flags);
  CreateDeviceObjects();
}

void GR_D3D_Shutdown() {
  // The overlay's shut-down hook runs first, before the device goes (and without a device too).
  if (g_RenderHooks.overlayFini != nullptr) g_RenderHooks.overlayFini();
  DropDevice();
  // An open frame is counted as closed, otherwise GR_D3D_StartFrame would refuse to open one after
  // a restart.
  g_GRDisplay.frameDepth = 0;
  g_GRDisplay.showWindowPending = true;  // the next start shows its window on its first present
}

// ---- Frames ----

void GR_D3D_StartFrame() {
  if (g_GRDisplay.frameDepth != 0 || GR_D3D_Device == nullptr) return;
  // The stages go back to default textures before the screen texture becomes the target, so it is
  // not left bound for sampling while it is drawn into.
  GR_Texture_ResetStages();
  GR_Surface_SetTarget(0, GR_Texture_Screen());
  g_GRDisplay.frameDepth = 1;
  if (g_RenderHooks.frameProfilerNewFrame != nullptr) g_RenderHooks.frameProfilerNewFrame();
}

void GR_D3D_FinishFrame() {
  if (g_GRDisplay.frameDepth == 0) return;
  // The overlay draws into the frame, so the flush below takes its vertices too.
  if (g_RenderHooks.overlayDrawFps != nullptr) g_RenderHooks.overlayDrawFps();
  if (GR_D3D_Device != nullptr) {
    GR_Batch_Flush();
    GR_Batch_EndFrame();
    g_GRDisplay.frameDepth = 0;
  }
}

void GR_D3D_BlitToSwapChain() {
  if (GR_D3D_Device == nullptr) return;
  // Keeps the current targets for the pop at the end, since the loop below empties all four slots
  // to reach the back buffer.
  GR_Surface_PushTarget();
  for (int32_t slot = 0; slot < 4; ++slot) GR_Surface_SetTarget(slot, nullptr);
  float saved[3][16];
  for (int32_t id = 0; id < 3; ++id) {
    // With all three matrices set to identity, the strip's corners at -1 and 1 land on the edges
    // of the viewport whatever camera the game had set.
    GR_D3D_GetMatrix(id, saved[id]);
    GR_D3D_SetMatrixAndInvalidateCull(id, kMatrixIdentity.m);
  }
  // Blending goes off before the states are saved, so the restore brings it back as off; that is
  // why it is switched on explicitly after the restore.
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  GR_D3D_SaveRenderStates();
  GR_D3D_SetRenderState(kRSColourWriteEnable, 15);
  GR_D3D_SetRenderState(kRSAlphaTestEnable, 0);
  GR_D3D_SetRenderState(kRSCullMode, 0);
  GR_D3D_SetRenderState(kRSZEnable, 0);
  GR_D3D_SetViewport(0, 0, g_GRDisplay.swapChainWidth, g_GRDisplay.swapChainHeight);
  auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(5, GR_Texture_Screen(), 24, 4));
  if (v != nullptr) {
    // The corners run bottom left, top left, bottom right, top right, so vertices 0-1-2 and 1-2-3
    // make the two triangles of the strip. V is 1 at the bottom and 0 at the top because y points
    // up while texture rows run downwards.
    v[0] = {0.0f, 1.0f, 0xFFFFFFFFu, -1.0f, -1.0f, 0.0f};
    v[1] = {0.0f, 0.0f, 0xFFFFFFFFu, -1.0f, 1.0f, 0.0f};
    v[2] = {1.0f, 1.0f, 0xFFFFFFFFu, 1.0f, -1.0f, 0.0f};
    v[3] = {1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, 1.0f, 0.0f};
  }
  // The strip must be drawn before anything is put back, or it would be drawn with the game's
  // matrices, states and targets.
  GR_Batch_Flush();
  for (int32_t id = 0; id < 3; ++id) GR_D3D_SetMatrixAndInvalidateCull(id, saved[id]);
  GR_D3D_RestoreRenderStates();
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 1);
  // The viewport returns to the full render size, not to whatever was set before the blit.
  GR_D3D_SetViewport(0, 0, g_GRDisplay.renderWidth, g_GRDisplay.renderHeight);
  GR_Surface_PopTarget();
}

bool GR_D3D_Present() {
  if (GR_D3D_Device == nullptr) return false;
  if (g_GRDisplay.showWindowPending) {
    if (g_GRDisplay.window != nullptr) SDL_ShowWindow(g_GRDisplay.window);
    // Happens on the first present after a start only: ten rounds of messages are pumped once the
    // window is shown, or one when flag 0x4000 is set.
    int32_t pumps = (g_GRDisplay.flags & 0x4000) != 0 ? 1 : 10;
    for (int32_t i = 0; i < pumps; ++i) PumpMessages();
    g_GRDisplay.showWindowPending = false;
  }
  GR_D3D_BlitToSwapChain();
  // Zeroed first so that a present which skips the pacing wait reports 0 and not the wait of an
  // earlier frame.
  GR_D3D_ResetLastVSyncWait();
  if (g_WindowRestoreCountdown == 1) {
    GR_D3D_TrackRefreshRate();
    return true;
  }
  // May sleep inside GR_D3D_WaitVSync, so it comes after the blit and directly before the present.
  const int32_t interval = GR_D3D_ChooseSyncInterval();
  int32_t result = GR_D3D_Device->Present(interval);
  if (result == kGpuErrorDeviceRemoved) {
    // The frame that met the loss is not presented again; the return value tells only whether a
    // new device exists.
    GR_D3D_RebuildDevice();
    GR_D3D_TrackRefreshRate();
    return GR_D3D_Device != nullptr;
  }
  GR_CHECK(result, "g_SwapChain->Present");
  GR_D3D_TrackRefreshRate();
  return result >= 0;
}

// ---- Settings ----

void GR_D3D_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height) {
  g_GRDisplay.viewport[0] = x;
  g_GRDisplay.viewport[1] = y;
  g_GRDisplay.viewport[2] = width;
  g_GRDisplay.viewport[3] = height;
  if (GR_D3D_Context == nullptr) return;
  GR_D3D_Context->SetViewport(x, y, width, height);
  // The scissor takes its right and bottom edges, not a size: x 10 and width 100 give a right edge
  // of 110.
  GR_D3D_Context->SetScissor(x, y, x + width, y + height);
}

void GR_D3D_SetAALevel(int32_t level) {
  // A level the probe did not find turns anti-aliasing off: with a mask of 6, level 4 is kept and
  // level 8 becomes 0.
  g_GRDisplay.aaLevel =
      level != 0 && (g_GRDisplay.aaSupported & static_cast<uint32_t>(level)) != 0 ? level : 0;
}

void GR_D3D_SetVSync(bool on) { g_VSyncFlag = on; }

int32_t GR_Display_GetWidth() { return g_GRDisplay.displayWidth; }
int32_t GR_Display_GetHeight() { return g_GRDisplay.displayHeight; }
// Answers from the recorded render size and does not ask the device, so it works without one.
int32_t GR_D3D_GetBackBufferWidth() { return g_GRDisplay.renderWidth; }
int32_t GR_D3D_GetBackBufferHeight() { return g_GRDisplay.renderHeight; }
bool GR_D3D_ShadersSupported() { return true; }
void GR_D3D_PreInitHook() {}
void GR_D3D_PrepareForDialog() {}
void GR_Display_ShutdownHook() {}

// ---- Failure reporting ----

void GR_D3D_CheckHResult(int32_t result, const char* callText, const char* sourceFile,
                         int32_t line) {
  if (result >= 0 || g_GRDisplay.deviceLostReported) return;
  const char* file = sourceFile != nullptr ? sourceFile : "";
  const char* slash = std::strrchr(file, '/');
  const char* backslash = std::strrchr(file, '\\');
  // Takes the later of the two separators, so paths of either style are cut to the last part, with
  // the separator kept in front.
  const char* last = slash > backslash ? slash : backslash;
  if (last != nullptr) file = last;
  char text[1024];
  std::snprintf(text, sizeof text, "Win32 function failed: HRESULT: 0x%x\n\nCall: %s at line %d in file %s",
                static_cast<uint32_t>(result), callText != nullptr ? callText : "", line, file);
  if (result == kGpuErrorDeviceRemoved) {
    // From here on failed calls return at once, so one lost device gives one report until
    // GR_D3D_CreateDevice clears the flag.
    g_GRDisplay.deviceLostReported = true;
    size_t used = std::strlen(text);
    // The first snprintf leaves at most 1023 characters, so there is room for at least the
    // terminator; a long text cuts the reason short and cannot overrun the buffer.
    std::snprintf(text + used, sizeof text - used, "\nDevice lost - reason: 0x%x\n",
                  static_cast<uint32_t>(result));
    // The reason a lost device gives is the removal itself: the text goes to the console only.
    g_pRuntimeConsole->Output("%s", text);
    return;
  }
  ShowMessageBox(text);
}
