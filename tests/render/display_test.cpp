// The device's life cycle: start-up with and without a usable device, the failure reporter,
// frames, and a rebuild after which drawing works again.
#include "render/display.h"

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>
#include <vector>

#include "host/sdl_video.h"
#include "platform/console.h"
#include "render/render_hooks.h"
#include "support/capture_console.h"
#include "support/gpu_fixture.h"

namespace display_test {

namespace {

using test::GpuFixture;
using test::Rgba;

int32_t NoDeviceAtAll(SDL_Window*, int32_t, std::unique_ptr<GpuDevice>*) {
  return kGpuErrorUnsupported;
}

// A hidden 32 x 32 window on SDL's off-screen driver whose device can never be made, for its
// lifetime; the device factory and the video subsystem are put back afterwards.
struct NoDeviceWindow {
  NoDeviceWindow() {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    if (SdlVideo_Init()) window = SDL_CreateWindow("no gl", 0, 0, 32, 32, SDL_WINDOW_HIDDEN);
    g_GRDeviceFactory = NoDeviceAtAll;
  }
  ~NoDeviceWindow() {
    g_GRDeviceFactory = GpuDevice_Create;
    if (window != nullptr) SDL_DestroyWindow(window);
    SdlVideo_Shutdown();
    SDL_Quit();
  }
  NoDeviceWindow(const NoDeviceWindow&) = delete;
  NoDeviceWindow& operator=(const NoDeviceWindow&) = delete;
  SDL_Window* window = nullptr;
};

// Recording stand-ins for the debug overlay's four entries: each notes its name, whether a frame
// is open and whether a device exists; the frame line draws an 8 x 8 white square at the origin.
std::vector<std::string> g_calls;

void Record(const char* name) {
  g_calls.push_back(std::string(name) + " frame " + std::to_string(g_GRDisplay.frameDepth) +
                    (GR_D3D_Device != nullptr ? " device" : " no device"));
}

void InstallRecordingOverlay() {
  g_calls.clear();
  g_RenderHooks.overlayInit = [] { Record("init"); };
  g_RenderHooks.overlayFini = [] { Record("fini"); };
  g_RenderHooks.frameProfilerNewFrame = [] { Record("new frame"); };
  g_RenderHooks.overlayDrawFps = [] {
    Record("draw fps");
    auto* v = static_cast<test::ColourVertex*>(
        GR_Batch_AllocVerts(kPrimTriangleStrip, nullptr, 16, 4));
    v[0] = {0, 0, 0, 0xFFFFFFFFu};
    v[1] = {8, 0, 0, 0xFFFFFFFFu};
    v[2] = {0, 8, 0, 0xFFFFFFFFu};
    v[3] = {8, 8, 0, 0xFFFFFFFFu};
  };
}

// Without any device start-up says so, reports the failure once, and every drawing entry does
// nothing; the run goes on.
TEST(RenderWithoutDevice, StartUpFailsTruthfullyAndDrawingDoesNothing) {
  NoDeviceWindow noDevice;
  SDL_Window* window = noDevice.window;
  ASSERT_NE(window, nullptr) << SDL_GetError();
  ::testing::internal::CaptureStderr();
  bool made = GR_D3D_InitDevice(window, 32, 32, 0);
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(made);
  EXPECT_EQ(GR_D3D_Device, nullptr);
  EXPECT_NE(shown.find("Win32 function failed: HRESULT: 0x887a0004\n\nCall:  at line "), std::string::npos)
      << shown;
  EXPECT_NE(shown.find(" in file /display.cpp"), std::string::npos) << shown;

  GR_D3D_StartFrame();
  EXPECT_EQ(g_GRDisplay.frameDepth, 0);
  GR_D3D_Clear(0xFFFFFFFFu, 1.0f, 3);
  const float m[16] = {2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 2, 0, 0, 0, 0, 1};
  GR_D3D_SetMatrix(2, m);
  float back[16];
  GR_D3D_GetMatrix(2, back);
  EXPECT_EQ(back[0], 1.0f);  // not stored without a device
  void* v = GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3);
  EXPECT_NE(v, nullptr);
  GR_Batch_Flush();
  GR_D3D_FinishFrame();
  EXPECT_FALSE(GR_D3D_Present());
  GRTexture* t = GR_Texture_Create(8, 8, 0, 2, 6);
  EXPECT_EQ(GR_Texture_ReadPixels(t, 0, 0, 8, 8), nullptr);
  GR_Texture_Destroy(t);
  GR_D3D_Shutdown();
}

// Without a device no frame opens, so only the overlay's set-up and shut-down run.
TEST(RenderWithoutDevice, OnlyTheOverlaySetUpAndShutDownRun) {
  NoDeviceWindow noDevice;
  SDL_Window* window = noDevice.window;
  ASSERT_NE(window, nullptr) << SDL_GetError();
  const RenderHooks savedHooks = g_RenderHooks;
  InstallRecordingOverlay();
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(GR_D3D_InitDevice(window, 32, 32, 0));
  ::testing::internal::GetCapturedStderr();
  GR_D3D_PostInit();
  GR_D3D_StartFrame();
  GR_D3D_FinishFrame();
  GR_D3D_Shutdown();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"init frame 0 no device", "fini frame 0 no device"}));
  g_RenderHooks = savedHooks;  // as start-up installed them, for the tests after this one
}

// The reporter: silent for success, the file reduced to its last component, a lost device
// reported once on the console with its reason and then silence.
TEST(RenderWithoutDevice, FailureReporterTexts) {
  test::ConsoleCapture console{g_pRuntimeConsole};
  ::testing::internal::CaptureStderr();
  GR_D3D_CheckHResult(0, "ok", "a/b.cpp", 1);
  GR_D3D_CheckHResult(kGpuErrorInvalidArg, "GR_D3D_Device->CreateBuffer", "src\\render\\x.cpp", 12);
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(shown.find("Win32 function failed: HRESULT: 0x80070057\n\nCall: "
                       "GR_D3D_Device->CreateBuffer at line 12 in file \\x.cpp"),
            std::string::npos)
      << shown;
  g_GRDisplay.deviceLostReported = false;
  GR_D3D_CheckHResult(kGpuErrorDeviceRemoved, "g_SwapChain->Present", "/d/display.cpp", 7);
  GR_D3D_CheckHResult(kGpuErrorDeviceRemoved, "g_SwapChain->Present", "/d/display.cpp", 7);
  GR_D3D_CheckHResult(kGpuErrorInvalidArg, "after", "/d/display.cpp", 8);
  EXPECT_EQ(console.text,
            "Win32 function failed: HRESULT: 0x887a0005\n\nCall: g_SwapChain->Present at line 7 in "
            "file /display.cpp\nDevice lost - reason: 0x887a0005\n");
}

TEST_F(GpuFixture, TheSoftwareRasteriserIsTheWarpDevice) {
  GR_D3D_Shutdown();
  test::ConsoleCapture console{g_pRuntimeConsole};
  ASSERT_TRUE(GR_D3D_InitDevice(window_, kSize, kSize, 0));
  EXPECT_EQ(console.text, "DirectX11: Using warp device\n");
  EXPECT_EQ(GR_D3D_GetMaxTextureSize(), 16384);
  EXPECT_EQ(g_GRDisplay.renderWidth, kSize);
  ASSERT_NE(GR_Texture_Screen(), nullptr);
  EXPECT_EQ(GR_Texture_Screen()->width, kSize);
  EXPECT_EQ(GR_Texture_Default()->pixels[0], 0xFFFFFFFFu);
}

TEST_F(GpuFixture, FramesOpenOnceAndDrawIntoTheScreenTexture) {
  int64_t frame = GR_Batch_Info().frame;
  GR_D3D_StartFrame();
  GR_D3D_StartFrame();
  EXPECT_EQ(g_GRDisplay.frameDepth, 1);
  EXPECT_EQ(GR_Surface_Target(0), GR_Texture_Screen());
  GR_D3D_SetViewport(0, 0, kSize, kSize);
  float m[16];
  test::PixelProjection(m, kSize, kSize);
  GR_D3D_SetMatrix(1, m);
  GR_D3D_Clear(0xFF000000u, 1.0f, 3);
  Rect(0, 0, 16, 16, 0xFFFFFFFFu);
  GR_D3D_FinishFrame();
  EXPECT_EQ(g_GRDisplay.frameDepth, 0);
  EXPECT_EQ(GR_Batch_Info().frame, frame + 1);
  EXPECT_EQ(ReadOne(GR_Texture_Screen(), 4, 4), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadOne(GR_Texture_Screen(), 40, 40), (Rgba{0, 0, 0, 255}));
  EXPECT_TRUE(GR_D3D_Present());
  EXPECT_EQ(GR_Surface_CurrentLevel(), 0);
}

// The overlay's entries run in their places: set-up after start-up, a profiler frame once the
// frame is open (once for two starts), the frame line first at the frame's end, drawn into the
// frame by its flush, and the shut-down hook before the device goes. Null entries do nothing.
TEST_F(GpuFixture, TheOverlayRunsAtItsPointsOfTheFrame) {
  InstallRecordingOverlay();
  GR_D3D_PostInit();
  GR_D3D_StartFrame();
  GR_D3D_StartFrame();
  GR_D3D_SetViewport(0, 0, kSize, kSize);
  float m[16];
  test::PixelProjection(m, kSize, kSize);
  GR_D3D_SetMatrix(1, m);
  GR_D3D_Clear(0xFF000000u, 1.0f, 3);
  int64_t draws = g_GRBatchCounters.drawCalls;
  GR_D3D_FinishFrame();
  GR_D3D_FinishFrame();
  EXPECT_EQ(g_GRBatchCounters.drawCalls, draws + 1);  // the square, drawn by the frame's flush
  EXPECT_EQ(GR_Batch_Info().count, 0);
  EXPECT_EQ(ReadOne(GR_Texture_Screen(), 4, 4), (Rgba{255, 255, 255, 255}));
  EXPECT_EQ(ReadOne(GR_Texture_Screen(), 9, 4), (Rgba{0, 0, 0, 255}));
  GR_D3D_Shutdown();
  EXPECT_EQ(g_calls, (std::vector<std::string>{"init frame 0 device", "new frame frame 1 device",
                                               "draw fps frame 1 device", "fini frame 0 device"}));

  g_RenderHooks = RenderHooks{};
  ASSERT_TRUE(GR_D3D_InitDevice(window_, kSize, kSize, 0));
  GR_D3D_PostInit();
  GR_D3D_StartFrame();
  GR_D3D_FinishFrame();
  EXPECT_EQ(g_GRDisplay.frameDepth, 0);
}

// After a rebuild every device object is made again on use, and states, matrices and the
// default texture come back.
TEST_F(GpuFixture, DrawingWorksAfterARebuild) {
  GRTexture* texture = MakeTexture({0xFF00FF00u}, 1, 1);
  GR_D3D_SetRenderState(kRSAlphaBlendEnable, 0);
  GR_D3D_RebuildDevice();
  ASSERT_NE(GR_D3D_Device, nullptr);
  GRTexture* target = BindTarget(16, 16);
  TexturedRect(texture, 0, 0, 8, 8, 0, 0, 1, 1);
  Rect(8, 8, 16, 16, 0x800000FFu);  // blending stays off: alpha written as it is
  EXPECT_EQ(ReadOne(target, 2, 2), (Rgba{0, 255, 0, 255}));
  EXPECT_EQ(ReadOne(target, 12, 12), (Rgba{255, 0, 0, 128}));
}

}  // namespace

}  // namespace display_test
