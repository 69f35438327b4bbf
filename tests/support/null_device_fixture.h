// The renderer started on the no-device implementation of the GPU device: every renderer path
// runs (batch, ring, textures, targets, states) without OpenGL, fast, and device buffers are CPU
// memory. Each test runs in a process of its own.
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
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(SdlVideo_Init()) << SDL_GetError();
    window_ = SDL_CreateWindow("no device", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr) << SDL_GetError();
    g_GRDeviceFactory = CreateNoDevice;
    GR_States_SetDefaults();
    ASSERT_TRUE(GR_D3D_InitDevice(window_, 64, 64, 0));
  }

  void TearDown() override {
    while (GR_Surface_CurrentLevel() > 0) GR_Surface_PopTarget();
    for (int32_t slot = 0; slot < 4; ++slot) GR_Surface_SetTarget(slot, nullptr);
    GR_D3D_Shutdown();
    g_GRDeviceFactory = GpuDevice_Create;
    g_RenderHooks = RenderHooks{};
    if (window_ != nullptr) SDL_DestroyWindow(window_);
    SdlVideo_Shutdown();
    SDL_Quit();
  }

  SDL_Window* window_ = nullptr;
};

}  // namespace test
