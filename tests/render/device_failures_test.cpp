// Failures of the device the renderer must survive: a buffer that cannot be mapped draws nothing
// and leaves the ring where it was; a failed present is reported and answered as a failure; a
// lost device at present is rebuilt.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/sdl_video.h"
#include "render/display.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "support/faulty_device.h"

namespace {

test::FaultyDevice* g_faulty = nullptr;
int32_t g_creations = 0;

int32_t CreateFaulty(SDL_Window*, int32_t driverType, std::unique_ptr<GpuDevice>* out) {
  if (driverType != kGpuDriverHardware) return kGpuErrorUnsupported;
  auto device = std::make_unique<test::FaultyDevice>();
  g_faulty = device.get();
  ++g_creations;
  *out = std::move(device);
  return kGpuOk;
}

struct FaultyFixture : ::testing::Test {
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(SdlVideo_Init());
    window = SDL_CreateWindow("faulty", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window, nullptr);
    g_GRDeviceFactory = CreateFaulty;
    ASSERT_TRUE(GR_D3D_InitDevice(window, 64, 64, 0));
  }
  void TearDown() override {
    GR_D3D_Shutdown();
    g_GRDeviceFactory = GpuDevice_Create;
    SDL_DestroyWindow(window);
    SdlVideo_Shutdown();
    SDL_Quit();
  }
  SDL_Window* window = nullptr;
};

TEST_F(FaultyFixture, AnUnmappableBufferDrawsNothingAndTheBatchIsEmptied) {
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3);
  GR_Batch_Flush();  // a ring record exists and holds 48 bytes
  ASSERT_EQ(GR_Batch_Info().currentRecordUsed, 48);
  g_faulty->failMaps = true;
  int32_t draws = g_faulty->draws;
  int64_t counted = g_GRBatchCounters.drawCalls;
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 6);
  GR_Batch_Flush();
  EXPECT_EQ(g_faulty->draws, draws);
  EXPECT_EQ(g_GRBatchCounters.drawCalls, counted);
  EXPECT_EQ(GR_Batch_Info().currentRecordUsed, 48);
  EXPECT_EQ(GR_Batch_Info().prim, -1);
  EXPECT_EQ(GR_Batch_Info().count, 0);
  g_faulty->failMaps = false;
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 3);
  GR_Batch_Flush();
  EXPECT_EQ(g_faulty->draws, draws + 1);
}

TEST_F(FaultyFixture, AFailedPresentIsReportedAndAnsweredFalse) {
  g_faulty->presentResult = kGpuErrorFail;
  ::testing::internal::CaptureStderr();
  bool presented = GR_D3D_Present();
  std::string shown = ::testing::internal::GetCapturedStderr();
  EXPECT_FALSE(presented);
  EXPECT_NE(shown.find("Win32 function failed: HRESULT: 0x80004005\n\nCall: g_SwapChain->Present"),
            std::string::npos)
      << shown;
}

TEST_F(FaultyFixture, ALostDeviceAtPresentIsRebuilt) {
  int32_t before = g_creations;
  g_faulty->presentResult = kGpuErrorDeviceRemoved;
  EXPECT_TRUE(GR_D3D_Present());
  EXPECT_EQ(g_creations, before + 1);
  ASSERT_NE(GR_D3D_Device, nullptr);
  EXPECT_NE(GR_Texture_Screen(), nullptr);
  EXPECT_EQ(g_faulty->presentResult, kGpuOk);  // the new device
  EXPECT_TRUE(GR_D3D_Present());
}

}  // namespace
