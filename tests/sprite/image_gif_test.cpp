// GIF decoding: the first frame on the logical screen, colour maps, the transparent index of the
// graphics-control blocks, and hostile files. Test GIFs are written with giflib at test time.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "sprite/image_decode.h"
#include "support/capture_console.h"
#include "support/image_writers.h"

namespace image_gif_test {

namespace {

using Bytes = std::vector<uint8_t>;
using test::GifDescription;
using test::GifFrame;

struct Decoded {
  bool ok = false;
  // Size and pixels are meaningful only when ok is true.
  int32_t width = 0, height = 0;
  std::vector<uint32_t> pixels;
};
Decoded Decode(const Bytes& gif) {
  Decoded d;
  uint32_t* p = ReadGIF(gif.data(), static_cast<uint32_t>(gif.size()), &d.width, &d.height);
  if (p == nullptr) return d;
  d.ok = true;
  d.pixels.assign(p, p + static_cast<size_t>(d.width) * d.height);
  // ReadGIF's buffer goes back to MemoryManager, after the pixels have been copied.
  MemoryManager::Free(p);
  return d;
}

// Eight colours: entry i is (i * 30, 255 - i * 30, i).
Bytes EightColours(int shift = 0) {
  Bytes map;
  for (int i = 0; i < 8; ++i) {
    // The shift touches red alone, and with the shifts used here red stays at or below 213. Maps
    // with different shifts therefore differ in each entry.
    map.insert(map.end(), {static_cast<uint8_t>(i * 30 + shift), static_cast<uint8_t>(255 - i * 30), static_cast<uint8_t>(i)});
  }
  return map;
}

// Red lands in the low byte and alpha in the top one. Transparency clears alpha but keeps the
// colour: entry 5 is (150, 105, 5), so 0xFF056996 turns into 0x00056996.
uint32_t Colour(const Bytes& map, int i, bool transparent) {
  return map[i * 3] | map[i * 3 + 1] << 8 | map[i * 3 + 2] << 16 | (transparent ? 0u : 0xFF000000u);
}

// A frame covering a w x h screen whose raster runs through indices 0..7.
GifFrame FullFrame(int w, int h) {
  GifFrame f;
  f.width = w;
  f.height = h;
  // Steps of 3 modulo 8 visit all indices in the order 0, 3, 6, 1, 4, 7, 2, 5. At width 6 the rows
  // start with 0, 2, 4, 6, 0, so rows put back in the wrong interlace order are noticed.
  for (int i = 0; i < w * h; ++i) f.raster.push_back(static_cast<uint8_t>((i * 3) % 8));
  return f;
}

TEST(GifDecode, TransparentIndexComesFromTheLastMarkingBlock) {
  struct Case {
    const char* name;
    std::vector<int> blocks;  // -1: a block with the transparency flag clear
    int expected;             // -1: no transparent index
  };
  const Case cases[] = {
      {"no block", {}, -1},
      {"index 5", {5}, 5},
      {"the later of two blocks", {2, 5}, 5},
      {"a later block without the flag does not count", {5, -1}, 5},
      {"only a block without the flag", {-1}, -1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifDescription g;
    g.screenWidth = 5;
    g.screenHeight = 4;
    g.globalMap = EightColours();
    g.frames.push_back(FullFrame(5, 4));
    // The blocks are written in list order, and the last one with its flag set decides. For {5,
    // -1} the index stays 5.
    g.frames[0].transparent = c.blocks;
    Decoded d = Decode(test::WriteGif(g));
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 5);
    ASSERT_EQ(d.height, 4);
    for (size_t i = 0; i < d.pixels.size(); ++i) {
      const int index = g.frames[0].raster[i];
      // An expected index of -1 matches no raster value, so all pixels must then be opaque.
      ASSERT_EQ(d.pixels[i], Colour(g.globalMap, index, index == c.expected)) << i;
    }
  }
}

TEST(GifDecode, FramePlacementAndColourMaps) {
  struct Case {
    const char* name;
    bool global, local, interlaced, secondFrame;
    int left, top, frameW, frameH;
  };
  const Case cases[] = {
      {"global map", true, false, false, false, 0, 0, 6, 5},
      {"local map wins over the global one", true, true, false, false, 0, 0, 6, 5},
      {"local map alone", false, true, false, false, 0, 0, 6, 5},
      {"no colour map leaves the screen empty", false, false, false, false, 0, 0, 6, 5},
      {"frame smaller than the screen sits at its place", true, false, false, false, 2, 1, 3, 2},
      {"interlaced frame", true, false, true, false, 0, 0, 6, 5},
      {"later frames are not read", true, false, false, true, 0, 0, 6, 5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    GifDescription g;
    g.screenWidth = 6;
    g.screenHeight = 5;
    if (c.global) g.globalMap = EightColours();
    GifFrame f = FullFrame(c.frameW, c.frameH);
    f.left = c.left;
    f.top = c.top;
    f.interlaced = c.interlaced;
    // Red is 3 higher than in the global map, so decoding with the wrong map changes each pixel.
    if (c.local) f.localMap = EightColours(3);
    g.frames.push_back(f);
    if (c.secondFrame) {
      GifFrame other = FullFrame(6, 5);
      // A uniform frame of the full screen size would overwrite the first one visibly if it were
      // decoded.
      for (auto& i : other.raster) i = 1;
      g.frames.push_back(other);
    }
    Bytes file;
    if (c.global || c.local) {
      file = test::WriteGif(g);
    } else {
      // giflib writes no frame without a colour map: write one with a global map and take it out.
      g.globalMap = EightColours();
      file = test::WriteGif(g);
      g.globalMap.clear();
      // In the flags byte, 0x80 announces a global map and the low three bits hold 2, meaning 2^(2
      // + 1) = 8 entries.
      ASSERT_EQ(file[10] & 0x87, 0x82);  // a global map of 8 entries
      // Both steps are needed: the flag bits are cleared, and the 8 * 3 = 24 map bytes after the
      // 13-byte header are removed. Otherwise the map would be read as the next block.
      file[10] &= 0x78;
      file.erase(file.begin() + 13, file.begin() + 13 + 24);
    }
    Decoded d = Decode(file);
    ASSERT_TRUE(d.ok);
    ASSERT_EQ(d.width, 6);
    ASSERT_EQ(d.height, 5);
    // In the case without a map this is the cleared global one, so the expected screen is all
    // zeros.
    const Bytes& map = c.local ? f.localMap : g.globalMap;
    for (int y = 0; y < 5; ++y) {
      for (int x = 0; x < 6; ++x) {
        const bool inside = x >= c.left && x < c.left + c.frameW && y >= c.top && y < c.top + c.frameH;
        uint32_t expected = 0;
        // Screen coordinates are turned into frame coordinates: with the 3 x 2 frame at (2, 1),
        // screen pixel (3, 2) is raster[1 * 3 + 1], index 4. Pixels outside the frame stay 0.
        if (inside && !map.empty()) expected = Colour(map, f.raster[(y - c.top) * c.frameW + (x - c.left)], false);
        ASSERT_EQ(d.pixels[y * 6 + x], expected) << x << "," << y;
      }
    }
  }
}

TEST(GifDecode, HostileFilesFail) {
  // Compared with the captured console text character by character, so its spelling has to match
  // the decoder's message.
  const std::string kError = "ReadGIF :: a GIF error occured\n";
  GifDescription g;
  g.screenWidth = 6;
  g.screenHeight = 5;
  g.globalMap = EightColours();
  g.frames.push_back(FullFrame(6, 5));
  const Bytes good = test::WriteGif(g);
  GifDescription empty = g;
  empty.frames.clear();
  Bytes zeroScreen = good;
  // The screen width is a little-endian number in bytes 6 and 7; below, 01 40 reads as 0x4001 =
  // 16385.
  zeroScreen[6] = zeroScreen[7] = 0;
  Bytes wideScreen = good;
  wideScreen[6] = 0x01;  // 16385
  wideScreen[7] = 0x40;

  struct Case {
    const char* name;
    Bytes data;
    std::string lines;
  };
  // Files that fail before the 13-byte header is complete print nothing. Once the screen
  // descriptor is there, a failure prints the message exactly once.
  const Case cases[] = {
      {"not a GIF", Bytes{0x89, 'P', 'N', 'G', 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, ""},
      {"empty", Bytes{}, ""},
      {"cut inside the screen descriptor", Bytes(good.begin(), good.begin() + 9), ""},
      {"cut inside the image data", Bytes(good.begin(), good.end() - 6), kError},
      {"no image", test::WriteGif(empty), kError},
      {"screen of width 0", zeroScreen, kError},
      {"screen of width 16385", wideScreen, kError},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Made anew for each case and before the call, so the text holds only the lines of this one
    // decode.
    test::ConsoleCapture console(g_pRuntimeConsole);
    int32_t w = 0, h = 0;
    uint32_t* p = ReadGIF(c.data.data(), static_cast<uint32_t>(c.data.size()), &w, &h);
    EXPECT_EQ(p, nullptr);
    MemoryManager::Free(p);
    EXPECT_EQ(console.text, c.lines);
  }
}

}  // namespace

}  // namespace image_gif_test
