// Saving a 1920 x 1080 screen as PNG, in milliseconds per save: "encode" is the runner's PNG
// writer on pixels in memory (encode plus one file write), "libpng_simplified" is libpng's own
// simplified writer on the same pixels in the same run (the yardstick), and "screen_save" is the
// whole capture as the built-in does it: the screen texture read back from the OpenGL device
// (Mesa's software rasteriser on SDL's off-screen driver), made opaque, encoded and written.
// The picture mixes flat areas, gradients and noise, like a game screen.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <png.h>
#include <stdlib.h>

#include <cstdint>
#include <string>
#include <vector>

#include "host/sdl_video.h"
#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/textures.h"
#include "sprite/png_writer.h"
#include "support/temp_dir.h"

namespace {

constexpr int32_t kWidth = 1920, kHeight = 1080;

const std::vector<uint8_t>& Screen() {
  static const std::vector<uint8_t> screen = [] {
    std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4);
    uint32_t s = 0x9E3779B9u;
    for (int32_t y = 0; y < kHeight; ++y) {
      for (int32_t x = 0; x < kWidth; ++x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
        const int32_t band = (y / 120 + x / 240) % 3;
        p[0] = band == 0 ? 40 : band == 1 ? static_cast<uint8_t>(x / 8) : static_cast<uint8_t>(s);
        p[1] = band == 0   ? 90
               : band == 1 ? static_cast<uint8_t>(y / 5)
                           : static_cast<uint8_t>(s >> 8);
        p[2] = band == 0 ? 160 : static_cast<uint8_t>((x + y) / 12);
        p[3] = 255;
      }
    }
    return px;
  }();
  return screen;
}

test::TempDir& SaveDir() {
  static test::TempDir dir;
  Sandbox_SetSaveDirectory(dir.path().c_str());
  return dir;
}

void CountBytes(benchmark::State& state) {
  state.counters["bytes_in"] = static_cast<double>(Screen().size());
}

void BM_Encode(benchmark::State& state) {
  SaveDir();
  const std::vector<uint8_t>& px = Screen();
  for (auto _ : state) {
    if (!ScreenSavePNG("shot.png", px.data(), kWidth, kHeight)) state.SkipWithError("save failed");
  }
  CountBytes(state);
}

void BM_LibpngSimplified(benchmark::State& state) {
  const std::string path = SaveDir().File("anchor.png");
  const std::vector<uint8_t>& px = Screen();
  for (auto _ : state) {
    png_image image{};
    image.version = PNG_IMAGE_VERSION;
    image.width = kWidth;
    image.height = kHeight;
    image.format = PNG_FORMAT_RGBA;
    if (png_image_write_to_file(&image, path.c_str(), 0, px.data(), 0, nullptr) == 0) {
      state.SkipWithError(image.message);
    }
  }
  CountBytes(state);
}

// The whole capture on the off-screen OpenGL device, the screen texture holding the picture.
void BM_ScreenSave(benchmark::State& state) {
  SaveDir();
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  SDL_Window* window = nullptr;
  if (SdlVideo_Init()) {
    window =
        SDL_CreateWindow("bench", 0, 0, kWidth, kHeight, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  }
  if (window == nullptr || !GR_D3D_InitDevice(window, kWidth, kHeight, 0)) {
    state.SkipWithError("no OpenGL device");
    return;
  }
  GR_Texture_WritePixels(Screen().data(), GR_Texture_Screen(), 0, 0, kWidth, kHeight);
  for (auto _ : state) {
    uint8_t* px = GR_Screen_ReadPixels(0, 0, kWidth, kHeight);
    if (px == nullptr) {
      state.SkipWithError("read-back failed");
      break;
    }
    PixelRows_MakeOpaque(px, kHeight, kWidth);
    ScreenSavePNG("screen.png", px, kWidth, kHeight);
    MemoryManager::Free(px);
  }
  CountBytes(state);
  GR_D3D_Shutdown();
  SDL_DestroyWindow(window);
  SdlVideo_Shutdown();
  SDL_Quit();
}

BENCHMARK(BM_Encode)->Name("encode")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_LibpngSimplified)
    ->Name("libpng_simplified")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_ScreenSave)->Name("screen_save")->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
