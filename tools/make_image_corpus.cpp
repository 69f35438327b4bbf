// Writes the seed corpora of the image decoder fuzzers, one folder per decoder: small PNGs of
// every colour type (with tRNS and interlacing), grey and RGB JPEGs (baseline and progressive),
// GIFs with local and global maps and transparency, and fioq/2zoq blobs.
// Usage: make_image_corpus DIR  (writes DIR/png, DIR/jpeg, DIR/gif, DIR/blob)
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/image_writers.h"
#include "support/texture_blob_encoder.h"

namespace {

namespace fs = std::filesystem;

// The folder must already exist, since opening an ofstream creates the file but not its directory;
// main makes the folders first.
void Write(const fs::path& dir, const std::string& name, const std::vector<uint8_t>& bytes) {
  std::ofstream out(dir / name, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void WritePngs(const fs::path& dir) {
  // Pairs of colour type and bit depth. Each pair gives two seeds, the even number plain and the
  // odd one interlaced.
  const int kinds[][2] = {{0, 1}, {0, 4}, {0, 16}, {2, 8}, {2, 16}, {3, 2}, {3, 8}, {4, 8}, {6, 8}, {6, 16}};
  int n = 0;
  for (const auto& k : kinds) {
    for (bool interlaced : {false, true}) {
      test::PngDescription d;
      d.width = 9;
      d.height = 7;
      d.colourType = k[0];
      d.bitDepth = k[1];
      d.interlaced = interlaced;
      const int channels = test::PngChannels(d.colourType);
      // Samples are taken modulo this, so they fit the bit depth. For colour type 3 they are also
      // palette indices, and the palette below gets exactly this many RGB entries: depth 2 gives 4
      // levels, samples 0 to 3 and 12 palette bytes.
      const uint32_t levels = d.bitDepth == 16 ? 65536 : (1u << d.bitDepth);
      for (uint32_t i = 0; i < d.width * d.height * channels; ++i) d.samples.push_back(static_cast<uint16_t>((i * 37) % levels));
      if (d.colourType == 3) {
        for (uint32_t i = 0; i < levels * 3; ++i) d.palette.push_back(static_cast<uint8_t>(i * 11));
        // Covers just the first two palette entries; PNG treats entries past the end of tRNS as
        // opaque.
        d.trnsAlpha = {0, 128};
      } else if (d.colourType == 0 || d.colourType == 2) {
        // Colour types 4 and 6 carry their own alpha channel, and PNG forbids tRNS there, so they
        // skip both branches.
        d.trnsKey = interlaced;
      }
      Write(dir, "seed" + std::to_string(n++) + ".png", test::WritePng(d));
    }
  }
}

void WriteJpegs(const fs::path& dir) {
  int n = 0;
  for (int components : {1, 3}) {
    for (bool progressive : {false, true}) {
      std::vector<uint8_t> px(static_cast<size_t>(19) * 13 * components);
      // The cast wraps at 256, so byte 37 is 259 - 256 = 3.
      for (size_t i = 0; i < px.size(); ++i) px[i] = static_cast<uint8_t>(i * 7);
      Write(dir, "seed" + std::to_string(n++) + ".jpg", test::WriteJpeg(19, 13, components, px, 80, progressive));
    }
  }
}

void WriteGifs(const fs::path& dir) {
  int n = 0;
  for (bool local : {false, true}) {
    for (bool interlaced : {false, true}) {
      test::GifDescription g;
      g.screenWidth = 8;
      g.screenHeight = 6;
      // Twelve bytes make four RGB entries, matching the raster's indices 0 to 3.
      for (int i = 0; i < 12; ++i) g.globalMap.push_back(static_cast<uint8_t>(i * 20));
      test::GifFrame f;
      // Shifted by one, the 7-pixel frame ends exactly at the 8-pixel screen edge.
      f.left = local ? 1 : 0;
      f.width = 7;
      f.height = 6;
      f.interlaced = interlaced;
      for (int i = 0; i < 42; ++i) f.raster.push_back(static_cast<uint8_t>(i % 4));
      // Reversing bytes also swaps the channels: the first entry becomes 220, 200, 180.
      if (local) f.localMap = std::vector<uint8_t>(g.globalMap.rbegin(), g.globalMap.rend());
      f.transparent = {2};
      g.frames = {f, f};
      Write(dir, "seed" + std::to_string(n++) + ".gif", test::WriteGif(g));
    }
  }
}

void WriteBlobs(const fs::path& dir) {
  std::vector<uint32_t> px(static_cast<size_t>(24) * 10);
  // The first 120 pixels, five rows of 24, change at every step; the other five rows are one long
  // run of a single colour.
  for (size_t i = 0; i < px.size(); ++i) px[i] = i < 120 ? static_cast<uint32_t>(i * 0x01020305u) : 0xFF336699u;
  Write(dir, "seed0.fioq", test::EncodeFioq(px.data(), 24, 10));
  Write(dir, "seed1.2zoq", test::EncodeTwoZoq(px.data(), 24, 10));
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_image_corpus DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  for (const char* sub : {"png", "jpeg", "gif", "blob"}) fs::create_directories(dir / sub);
  WritePngs(dir / "png");
  WriteJpegs(dir / "jpeg");
  WriteGifs(dir / "gif");
  WriteBlobs(dir / "blob");
  return 0;
}
