// Decode throughput of a 2048 x 2048 texture page, reported as bytes of pixels out per second:
// PNG through Image_Load beside libpng's simplified reader on the same file in the same run
// (the yardstick), and the same page as "fioq" and "2zoq" blobs. The page mixes flat areas,
// gradients and noise, like a packed sprite sheet. Each benchmark checks its pixels once
// against the page before timing.
#include <benchmark/benchmark.h>
#include <png.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "sprite/image_decode.h"
#include "support/image_writers.h"
#include "support/texture_blob_encoder.h"

namespace {

constexpr int kSide = 2048;
// 2048 * 2048 * 4 = 16,777,216 bytes of pixels, the amount credited to each decode whatever the
// size of its input.
constexpr int64_t kPageBytes = int64_t{kSide} * kSide * 4;

// The page as 32-bit pixels with red in the low byte and alpha in the high one, made once and
// shared. It is both the source of every encoded form and the reference each decoder's output is
// compared with.
const std::vector<uint32_t>& Page() {
  static const std::vector<uint32_t> page = [] {
    std::vector<uint32_t> px(static_cast<size_t>(kSide) * kSide);
    uint32_t s = 0x2545F491u;
    for (int y = 0; y < kSide; ++y) {
      for (int x = 0; x < kSide; ++x) {
        s ^= s << 13;
        s ^= s >> 17;
        s ^= s << 5;
        const int cell = ((y / 256) * 8 + x / 256) % 4;
        uint32_t v = 0;  // cell 0: transparent gap between sprites
        // Gradient of blue across and green down, opaque: x = 300, y = 10 gives 0xFF2C0A00, as 300
        // & 0xFF is 0x2C.
        if (cell == 1) v = 0xFF000000u | ((x & 0xFF) * 0x010000u) | ((y & 0xFF) * 0x0100u);
        // The base has zero low nibbles, so the noise moves each channel, alpha included, by at
        // most 15.
        if (cell == 2) v = (s & 0x0F0F0F0Fu) | 0xF0406080u;
        // A checkerboard of 16-pixel squares, opaque against half transparent.
        if (cell == 3) v = ((x / 16 + y / 16) & 1) ? 0xFF2050E0u : 0x80FFFFFFu;
        px[static_cast<size_t>(y) * kSide + x] = v;
      }
    }
    return px;
  }();
  return page;
}

// Encoded once, so both PNG readers get the same bytes.
const std::vector<uint8_t>& PagePng() {
  static const std::vector<uint8_t> png = [] {
    test::PngDescription d;
    d.width = kSide;
    d.height = kSide;
    // Colour type 6 is RGB with alpha, so the samples go in red first: 0xFF2050E0 becomes E0, 50,
    // 20, FF.
    d.colourType = 6;
    for (uint32_t v : Page()) {
      for (int c = 0; c < 4; ++c) d.samples.push_back(static_cast<uint16_t>((v >> (8 * c)) & 0xFF));
    }
    return test::WritePng(d);
  }();
  return png;
}

void Fail(benchmark::State& state, const char* what) {
  state.SkipWithError(what);
  std::fprintf(stderr, "image_decode_bench: %s\n", what);
}

void BM_PngImageLoad(benchmark::State& state) {
  const std::vector<uint8_t>& png = PagePng();
  int32_t w = 0, h = 0;
  const uint32_t* px = Image_Load(png.data(), static_cast<uint32_t>(png.size()), &w, &h, false);
  // The size is tested before the copy, so pixels are read only when the full page is there. The
  // comparison also has to precede Image_FreeDecoder, which releases the pixels.
  const bool same = px != nullptr && w == kSide && h == kSide && std::vector<uint32_t>(px, px + Page().size()) == Page();
  Image_FreeDecoder();
  if (!same) return Fail(state, "Image_Load gave other pixels");
  for (auto _ : state) {
    benchmark::DoNotOptimize(Image_Load(png.data(), static_cast<uint32_t>(png.size()), &w, &h, false));
    Image_FreeDecoder();
  }
  state.SetBytesProcessed(state.iterations() * kPageBytes);
}
BENCHMARK(BM_PngImageLoad)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_PngLibpngSimplified(benchmark::State& state) {
  const std::vector<uint8_t>& png = PagePng();
  std::vector<uint32_t> out(Page().size());
  for (auto _ : state) {
    png_image image{};
    // The simplified API requires the version to be set, and the rest of the structure zeroed,
    // before reading begins.
    image.version = PNG_IMAGE_VERSION;
    png_image_begin_read_from_memory(&image, png.data(), png.size());
    // Set between the two calls: the first fills in the file's own format, the second converts to
    // the one asked for here. The row stride of 0 below means rows without padding.
    image.format = PNG_FORMAT_RGBA;
    png_image_finish_read(&image, nullptr, out.data(), 0, nullptr);
    benchmark::DoNotOptimize(out.data());
  }
  // Compared after the loop, on the pixels the last pass left in the buffer.
  if (out != Page()) return Fail(state, "the simplified reader gave other pixels");
  state.SetBytesProcessed(state.iterations() * kPageBytes);
}
BENCHMARK(BM_PngLibpngSimplified)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

// Shared by both blob formats. The decoded buffer belongs to the caller, so each pass ends with
// Image_FreeBuffer, and that release is part of the measured time.
void BlobDecode(benchmark::State& state, const std::vector<uint8_t>& blob) {
  int32_t w = 0, h = 0;
  uint32_t* px = Image_DecodeCompressedTexture(blob.data(), static_cast<uint32_t>(blob.size()), &w, &h);
  const bool same = px != nullptr && w == kSide && h == kSide && std::vector<uint32_t>(px, px + Page().size()) == Page();
  Image_FreeBuffer(px);
  if (!same) return Fail(state, "the blob decoder gave other pixels");
  for (auto _ : state) {
    px = Image_DecodeCompressedTexture(blob.data(), static_cast<uint32_t>(blob.size()), &w, &h);
    benchmark::DoNotOptimize(px);
    Image_FreeBuffer(px);
  }
  state.SetBytesProcessed(state.iterations() * kPageBytes);
  // Lets the two formats be compared by size as well as speed, since both encode the same page.
  state.counters["blob_bytes"] = static_cast<double>(blob.size());
}

void BM_Fioq(benchmark::State& state) {
  // Static because the function runs again for every repetition; the page is encoded once, outside
  // the timed loop.
  static const std::vector<uint8_t> blob = test::EncodeFioq(Page().data(), kSide, kSide);
  BlobDecode(state, blob);
}
BENCHMARK(BM_Fioq)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

void BM_TwoZoq(benchmark::State& state) {
  static const std::vector<uint8_t> blob = test::EncodeTwoZoq(Page().data(), kSide, kSide);
  BlobDecode(state, blob);
}
BENCHMARK(BM_TwoZoq)->Unit(benchmark::kMillisecond)->Repetitions(5)->ReportAggregatesOnly(true);

}  // namespace
