// The renderer on a hidden off-screen window for the drawing benchmarks: started with the heap
// settings of the runner, each frame cleared, set up with a pixel projection, presented and
// waited for (one pixel read back waits until the frame is rasterised), and shut down again.
#pragma once

#include <SDL.h>
#include <stdlib.h>

#include <time.h>

#include <cstdint>

#include "host/gpu_device.h"
#include "host/sdl_video.h"
#include "platform/memory_manager.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/textures.h"

namespace bench {

// CPU time of the whole process (every thread, the software rasteriser's included) in ms.
inline double ProcessCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1e3 + static_cast<double>(t.tv_nsec) / 1e6;
}

struct GlFrame {
  SDL_Window* window = nullptr;
  int32_t width = 0;
  int32_t height = 0;

  // False when no window or device could be made. 'factory' makes the device (OpenGL by default).
  bool Start(int32_t w, int32_t h, GRDeviceFactory factory = GpuDevice_Create) {
    width = w;
    height = h;
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    MemoryManager::Init();
    if (!SdlVideo_Init()) return false;
    window = SDL_CreateWindow("bench", 0, 0, w, h, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
    if (window == nullptr) return false;
    g_GRDeviceFactory = factory;
    return GR_D3D_InitDevice(window, w, h, 0);
  }

  // Opens a frame drawing into a viewport of the given size (the whole frame when 0).
  void Begin(int32_t viewportWidth = 0, int32_t viewportHeight = 0) {
    GR_D3D_StartFrame();
    GR_D3D_SetViewport(0, 0, viewportWidth > 0 ? viewportWidth : width,
                       viewportHeight > 0 ? viewportHeight : height);
    const float projection[16] = {2.0f / width, 0, 0, 0, 0, -2.0f / height, 0, 0,
                                  0, 0, 1, 0, -1, 1, 0, 1};
    GR_D3D_SetMatrix(1, projection);
    GR_D3D_Clear(0xFF202020u, 1.0f, 3);
  }

  void End() {
    GR_D3D_FinishFrame();
    GR_D3D_Present();
    uint8_t* p = GR_Texture_ReadPixels(GR_Texture_Screen(), 0, 0, 1, 1);
    MemoryManager::Free(p);
  }

  // Shuts the renderer down; the caller frees its textures first.
  void Stop() {
    GR_Surface_SetTarget(0, nullptr);
    GR_D3D_Shutdown();
    SDL_DestroyWindow(window);
    SdlVideo_Shutdown();
    SDL_Quit();
  }
};

}  // namespace bench
