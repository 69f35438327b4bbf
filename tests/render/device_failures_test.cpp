// Failures of the device the renderer must survive: a buffer that cannot be mapped draws nothing
// and leaves the ring where it was; a failed present is reported and answered as a failure; a
// lost device at present is rebuilt; a submitted vertex-buffer range that reaches outside its
// buffer reads only the whole vertices inside it.
#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "host/sdl_video.h"
#include "render/display.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "support/faulty_device.h"

namespace device_failures_test {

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

// A buffer of 12 vertices of 16 bytes (192 bytes): each range draws the whole vertices that lie
// inside the buffer from its offset, and a range starting outside it draws nothing.
TEST_F(FaultyFixture, SubmittedRangesStayInsideTheirBuffer) {
  GRVertexBuffer vb;
  GR_VertexBuffer_Create(&vb, 16, 12, 0);
  struct Case {
    int32_t count, byteOffset;
    int32_t drawn;  // vertices the device is asked to draw; 0 = no draw
  };
  const Case cases[] = {{12, 0, 12},  {30, 0, 12},     {6, 96, 6},   {30, 96, 6}, {20, 8, 11},
                        {6, 192, 0},  {6, 208, 0},     {6, -16, 0},  {0, 0, 0},   {-3, 0, 0},
                        {0x7FFFFFFF, 0, 12}};
  for (const Case& c : cases) {
    int32_t before = g_faulty->draws;
    g_faulty->lastDrawVertices = -1;
    GR_VertexBuffer_Submit(kPrimTriangleList, c.count, c.byteOffset, 16, nullptr, &vb);
    if (c.drawn == 0) {
      EXPECT_EQ(g_faulty->draws, before) << c.count << " from " << c.byteOffset;
    } else {
      EXPECT_EQ(g_faulty->draws, before + 1) << c.count << " from " << c.byteOffset;
      EXPECT_EQ(g_faulty->lastDrawVertices, c.drawn) << c.count << " from " << c.byteOffset;
      EXPECT_EQ(g_faulty->lastVertexOffset, c.byteOffset) << c.count << " from " << c.byteOffset;
    }
  }
  GR_VertexBuffer_Release(&vb);
}

}  // namespace

}  // namespace device_failures_test
