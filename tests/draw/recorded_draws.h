// A renderer on a device that records every draw's vertices, with the drawing state at known
// values, for tests of what the 2-D drawing code emits.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "draw/cull_rect.h"
#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "host/sdl_video.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"
#include "support/faulty_device.h"

namespace test {

inline FaultyDevice* g_recordingDevice = nullptr;

inline int32_t CreateRecordingDevice(SDL_Window*, int32_t driverType,
                                     std::unique_ptr<GpuDevice>* out) {
  if (driverType != kGpuDriverHardware) return kGpuErrorUnsupported;
  auto device = std::make_unique<FaultyDevice>();
  device->recordDraws = true;
  g_recordingDevice = device.get();
  *out = std::move(device);
  return kGpuOk;
}

// The depth every drawing test draws at.
constexpr float kRecordedDepth = 7.0f;

class RecordedDrawTest : public ::testing::Test {
 protected:
  static constexpr float kDepth = kRecordedDepth;

  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(SdlVideo_Init());
    window_ = SDL_CreateWindow("recorded draws", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr);
    g_GRDeviceFactory = CreateRecordingDevice;
    ASSERT_TRUE(GR_D3D_InitDevice(window_, 64, 64, 0));
    Draw_SetDepth(kDepth);
    Draw_SetAlpha(1.0f);
    Draw_SetCornerIds(false);
    savedHooks_ = g_RenderHooks;
    Drawn();  // whatever start-up drew
  }

  void TearDown() override {
    g_RenderHooks = savedHooks_;
    g_DrawHooks = DrawHooks{};
    Graphics_NoCull = false;
    Texture_FreeAll();
    GR_D3D_Shutdown();
    g_GRDeviceFactory = GpuDevice_Create;
    SDL_DestroyWindow(window_);
    SdlVideo_Shutdown();
    SDL_Quit();
  }

  // Every vertex drawn since the last call, in drawing order (the open batch drawn first).
  static std::vector<GRTexturedVertex> Drawn() {
    GR_Batch_Flush();
    std::vector<GRTexturedVertex> result;
    for (const auto& d : g_recordingDevice->drawn) {
      EXPECT_EQ(d.stride, 24);
      EXPECT_EQ(d.topology, kGpuTopologyTriangleList);
      const size_t n = d.bytes.size() / sizeof(GRTexturedVertex);
      const size_t at = result.size();
      result.resize(at + n);
      std::memcpy(result.data() + at, d.bytes.data(), n * sizeof(GRTexturedVertex));
    }
    g_recordingDevice->drawn.clear();
    return result;
  }

  SDL_Window* window_ = nullptr;
  RenderHooks savedHooks_;
};

}  // namespace test
