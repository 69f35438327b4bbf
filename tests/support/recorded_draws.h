// The renderer started on a device that records every draw: tests read back the vertices the
// device was given, whatever their format, to check what a drawing routine emitted.
#pragma once

#include <SDL.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <cstring>
#include <memory>
#include <vector>

#include "host/sdl_video.h"
#include "render/display.h"
#include "render/render_hooks.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"
#include "support/faulty_device.h"

namespace test {

// One vertex as drawn, from the 16-byte (position, colour) or 24-byte (uv, colour, position)
// built-in format.
struct DrawnVertex {
  float x = 0, y = 0, z = 0;
  uint32_t colour = 0;
  float u = 0, v = 0;
};

// One draw call: its topology (fans arrive as triangle lists), stride and vertices.
struct DrawnCall {
  int32_t topology = 0;
  int32_t stride = 0;
  std::vector<DrawnVertex> vertices;
};

inline FaultyDevice*& RecordingDevice() {
  static FaultyDevice* device = nullptr;
  return device;
}

inline int32_t CreateRecordingDevice(SDL_Window*, int32_t driverType,
                                     std::unique_ptr<GpuDevice>* out) {
  if (driverType != kGpuDriverHardware) return kGpuErrorUnsupported;
  auto device = std::make_unique<FaultyDevice>();
  device->recordDraws = true;
  RecordingDevice() = device.get();
  *out = std::move(device);
  return kGpuOk;
}

class RecordedDrawsFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    unsetenv("SDL_VIDEODRIVER");
    ASSERT_TRUE(SdlVideo_Init());
    window_ = SDL_CreateWindow("recorded draws", 0, 0, 64, 64, SDL_WINDOW_HIDDEN);
    ASSERT_NE(window_, nullptr);
    g_GRDeviceFactory = CreateRecordingDevice;
    ASSERT_TRUE(GR_D3D_InitDevice(window_, 64, 64, 0));
    Calls();  // whatever start-up drew
  }

  void TearDown() override {
    Texture_FreeAll();
    GR_D3D_Shutdown();
    g_GRDeviceFactory = GpuDevice_Create;
    SDL_DestroyWindow(window_);
    SdlVideo_Shutdown();
    SDL_Quit();
  }

  // Every draw since the last call, the open batch drawn first.
  static std::vector<DrawnCall> Calls() {
    GR_Batch_Flush();
    std::vector<DrawnCall> calls;
    for (const auto& d : RecordingDevice()->drawn) {
      DrawnCall call{d.topology, d.stride, {}};
      const size_t n = d.stride > 0 ? d.bytes.size() / static_cast<size_t>(d.stride) : 0;
      for (size_t i = 0; i < n; ++i) {
        const uint8_t* at = d.bytes.data() + i * static_cast<size_t>(d.stride);
        DrawnVertex v;
        if (d.stride == 16) {
          std::memcpy(&v.x, at, 4);
          std::memcpy(&v.y, at + 4, 4);
          std::memcpy(&v.z, at + 8, 4);
          std::memcpy(&v.colour, at + 12, 4);
        } else if (d.stride == 24) {
          GRTexturedVertex t;
          std::memcpy(&t, at, sizeof t);
          v = {t.x, t.y, t.z, t.colour, t.u, t.v};
        }
        call.vertices.push_back(v);
      }
      calls.push_back(std::move(call));
    }
    RecordingDevice()->drawn.clear();
    return calls;
  }

  SDL_Window* window_ = nullptr;
};

}  // namespace test
