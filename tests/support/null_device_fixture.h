// The renderer started on the no-device implementation of the GPU device: every renderer path
// runs (batch, ring, textures, targets, states) without OpenGL, fast, and device buffers are CPU
// memory. The render hooks a test changes go back to what they were when it ends.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include "host/gpu_device.h"
#include "host/sdl_video.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/render_states.h"
#include "render/textures.h"
#include "render/vertex_batch.h"

namespace test {

inline int32_t CreateNoDevice(SDL_Window*, int32_t driverType, std::unique_ptr<GpuDevice>* out) {
  if (driverType != kGpuDriverHardware) return kGpuErrorUnsupported;
  *out = GpuDevice_CreateNull(64, 64);
  return kGpuOk;
}

class NullDeviceFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHooks_ = g_RenderHooks;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(SdlVideo_Init()) << SDL_GetError();
    window_ = SDL_CreateWindow("no device", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    g_GRDeviceFactory = CreateNoDevice;
    GR_States_SetDefaults();
    // The batch as the program starts it: earlier tests in this process grew its array.
    GR_Batch_FreeArray();
    ASSERT_TRUE(GR_D3D_InitDevice(window_, 64, 64, 0));
  }

  void TearDown() override {
    while (GR_Surface_CurrentLevel() > 0) GR_Surface_PopTarget();
    for (int32_t slot = 0; slot < 4; ++slot) GR_Surface_SetTarget(slot, nullptr);
    GR_D3D_Shutdown();
    g_GRDeviceFactory = GpuDevice_Create;
    g_RenderHooks = savedHooks_;  // as start-up installed them, for the tests after this one
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SdlVideo_Shutdown();
    SDL_Quit();
  }

  SDL_Window* window_ = nullptr;
  RenderHooks savedHooks_;
};

}  // namespace test
