// Recording 100 frames of 320 x 240 into an animated GIF, in milliseconds per frame:
// "gif_add_surface_save" runs the built-ins as a game does (gif_open, 100 gif_add_surface of a
// surface on the off-screen OpenGL device with a NeuQuant palette each, gif_save to a file);
// "gif_add_surface_cube" the same with the fixed colour cube. The yardstick, in the same run, is
// giflib's own encoding loop (EGifPutImageDesc and EGifPutLine per frame) on frames already
// reduced to 256-colour indices, that is the encoding alone without any colour reduction.
// The frames are a moving picture of flat areas, gradients and noise.
#include <SDL.h>
#include <benchmark/benchmark.h>
#include <gif_lib.h>
#include <stdlib.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "game/gif_builtins.h"
#include "draw/gif_writer.h"
#include "draw/surfaces.h"
#include "host/sdl_video.h"
#include "platform/sandbox.h"
#include "render/clear_read_back.h"
#include "render/display.h"
#include "render/textures.h"
#include "sprite/texture_table.h"
#include "support/temp_dir.h"
#include "support/values.h"
#include "value/rvalue.h"
#include "vm/builtins.h"

namespace {

constexpr int32_t kWidth = 320, kHeight = 240, kFrames = 100;

// Builds picture n as tightly packed rows of four bytes per pixel with alpha 255. The result
// depends on n alone, so each run records the same pictures. The noise generator is seeded from n
// and steps once per pixel whatever the band, so the noise changes from frame to frame.
std::vector<uint8_t> Frame(int32_t n) {
  std::vector<uint8_t> px(static_cast<size_t>(kWidth) * kHeight * 4);
  uint32_t s = 0x9E3779B9u + static_cast<uint32_t>(n);
  for (int32_t y = 0; y < kHeight; ++y) {
    for (int32_t x = 0; x < kWidth; ++x) {
      s ^= s << 13;
      s ^= s >> 17;
      s ^= s << 5;
      uint8_t* p = &px[(static_cast<size_t>(y) * kWidth + x) * 4];
      // Bands slide one row and two columns per frame. At n = 0, pixel (0, 0) is in band 0 (flat),
      // (80, 0) in band 1 (gradient) and (80, 40) in band 2, with noise in red and green. The
      // gradients stay within a byte: red reaches 319 * 3 / 4 = 239 and blue (319 + 239 + 99) / 3
      // = 219.
      const int32_t band = ((y + n) / 40 + (x + 2 * n) / 80) % 3;
      p[0] = band == 0 ? 40 : band == 1 ? static_cast<uint8_t>(x * 3 / 4) : static_cast<uint8_t>(s);
      p[1] = band == 0 ? 90 : band == 1 ? static_cast<uint8_t>(y) : static_cast<uint8_t>(s >> 8);
      p[2] = band == 0 ? 160 : static_cast<uint8_t>((x + y + n) / 3);
      p[3] = 255;
    }
  }
  return px;
}

// Made on the first call and kept for the process, about 31 MB. The built-ins and giflib are fed
// from the same pixels, so their times can be compared.
const std::vector<std::vector<uint8_t>>& Frames() {
  static const std::vector<std::vector<uint8_t>> frames = [] {
    std::vector<std::vector<uint8_t>> f;
    for (int32_t n = 0; n < kFrames; ++n) f.push_back(Frame(n));
    return f;
  }();
  return frames;
}

// The folder is made once, but the sandbox is pointed at it on every call. Record calls this for
// that effect alone.
test::TempDir& SaveDir() {
  static test::TempDir dir;
  Sandbox_SetSaveDirectory(dir.path().c_str());
  return dir;
}

// Runs a built-in by name through its registered handler. An unknown name gives -99 and a result
// that is not a real gives -98, so a caller that tests for 0 catches both. Arguments are not freed
// here; a string stays the caller's to release.
double Call(const char* name, std::vector<RValue> args) {
  int32_t id = -1;
  if (!CodeFindFunctionId(name, &id)) return -99;
  RValue result;
  RValue_SetUndefined(&result);
  CodeBuiltinEntry(id)->handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()),
                                args.data());
  return result.Kind() == kKindReal ? result.val : -98;
}

RValue Num(double d) {
  RValue v;
  RValue_SetReal(&v, d);
  return v;
}

// Sets up the device, surfaces and built-ins, times the recording, and takes it all down again.
// The library may call this several times while it settles the iteration count, so each call has
// to leave the process ready for another start.
void Record(benchmark::State& state, bool quantise) {
  SaveDir();
  // Cleared before SDL starts, because SDL chooses its video driver when it is initialised.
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
  CodeClearBuiltins();
  Gif_RegisterBuiltins();
  // One surface per frame, filled before timing: the timed part is the recording.
  std::vector<int32_t> surfaces;
  for (int32_t n = 0; n < kFrames; ++n) {
    const int32_t id = Surface_Create(kWidth, kHeight, -1);
    // The pixels go straight into the surface's texture, with no drawing involved.
    GR_Texture_WritePixels(Frames()[n].data(), Texture_Get(Surface_GetTexture(id)), 0, 0, kWidth,
                           kHeight);
    surfaces.push_back(id);
  }
  for (auto _ : state) {
    // One iteration is a whole recording: open, 100 frames, save. The surfaces are only read, so
    // every iteration records the same input.
    const double gif = Call("gif_open", {Num(kWidth), Num(kHeight)});
    for (const int32_t id : surfaces) {
      std::vector<RValue> args = {Num(gif), Num(id), Num(4)};
      // The three-argument form above takes the NeuQuant path; the form with three more arguments,
      // all 0 here, takes the fixed cube.
      if (!quantise) args = {Num(gif), Num(id), Num(4), Num(0), Num(0), Num(0)};
      if (Call("gif_add_surface", args) != 0) state.SkipWithError("frame refused");
    }
    std::vector<RValue> save = {Num(gif), test::StringValue("anim.gif")};
    if (Call("gif_save", save) != 0) state.SkipWithError("save failed");
    // A new file name string is made in each iteration, so it is released in each one too.
    RValue_Free(&save[1]);
  }
  // The rate is 0.1 * iterations / seconds, that is frames per millisecond, and kInvert turns it
  // into milliseconds per frame. Ten iterations in 2 s give 0.5, shown as 2 ms.
  state.counters["ms_per_frame"] = benchmark::Counter(
      kFrames * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  // Taken down in the reverse order of the setup: surfaces before the device that holds their
  // textures, the device before its window, the window before SDL.
  Surface_FreeAll();
  CodeClearBuiltins();
  GR_D3D_Shutdown();
  SDL_DestroyWindow(window);
  SdlVideo_Shutdown();
  SDL_Quit();
}

void BM_Quantised(benchmark::State& state) { Record(state, true); }
void BM_Cube(benchmark::State& state) { Record(state, false); }

// Output callback for giflib, which collects the file in the vector given to EGifOpen as user
// data. Returning the full length reports success; giflib treats a shorter count as a write error.
int WriteFile(GifFileType* gif, const GifByteType* bytes, int length) {
  auto* out = static_cast<std::vector<uint8_t>*>(gif->UserData);
  out->insert(out->end(), bytes, bytes + length);
  return length;
}

// giflib alone: frames reduced to cube indices before timing, then encoded line by line.
void BM_GiflibLines(benchmark::State& state) {
  std::vector<std::vector<GifByteType>> indexed;
  for (const auto& f : Frames()) {
    std::vector<GifByteType> idx(static_cast<size_t>(kWidth) * kHeight);
    for (size_t i = 0; i < idx.size(); ++i) {
      // Packs red into the low byte and drops alpha: 40, 90, 160 becomes 0xA05A28.
      idx[i] = GifCube_Index(f[i * 4] | f[i * 4 + 1] << 8 | f[i * 4 + 2] << 16);
    }
    indexed.push_back(std::move(idx));
  }
  // Entry i is the cube's colour for index i, so the palette matches the indices computed above.
  GifColorType colours[256];
  for (int32_t i = 0; i < 256; ++i) {
    GifCube_Colour(i, &colours[i].Red, &colours[i].Green, &colours[i].Blue);
  }
  const std::string path = SaveDir().File("anchor.gif");
  for (auto _ : state) {
    std::vector<uint8_t> out;
    int error = 0;
    GifFileType* gif = EGifOpen(&out, WriteFile, &error);
    ColorMapObject* map = GifMakeMapObject(256, colours);
    // Has to come before EGifPutScreenDesc, which writes the version into the file header.
    EGifSetGifVersion(gif, true);
    EGifPutScreenDesc(gif, kWidth, kHeight, 8, 0, map);
    for (auto& frame : indexed) {
      // The map is passed again for each image, so every frame carries its own local colour table
      // besides the global one.
      EGifPutImageDesc(gif, 0, 0, kWidth, kHeight, false, map);
      for (int32_t y = 0; y < kHeight; ++y) {
        EGifPutLine(gif, frame.data() + static_cast<size_t>(y) * kWidth, kWidth);
      }
    }
    // Closing writes the trailer through WriteFile, so the vector holds a complete file only after
    // this call. giflib works on its own copies of the map, which leaves this one to be freed
    // here.
    EGifCloseFile(gif, &error);
    GifFreeMapObject(map);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (f != nullptr) {
      std::fwrite(out.data(), 1, out.size(), f);
      std::fclose(f);
    }
  }
  state.counters["ms_per_frame"] = benchmark::Counter(
      kFrames * 1e-3, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
}

// Wall time is used because the default, CPU time of the main thread, would leave out waits for
// the device and the disk.
BENCHMARK(BM_Quantised)
    ->Name("gif_add_surface_save")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Cube)->Name("gif_add_surface_cube")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_GiflibLines)
    ->Name("giflib_putline_anchor")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
