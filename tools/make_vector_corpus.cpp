// Writes the seed corpus of the vector block fuzzer: blocks of every format version with shapes,
// solid, gradient and bitmap fills, fringes, raw and JPEG-with-alpha bitmap objects, clip depths
// and RLE masks.
// Usage: make_vector_corpus DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "support/image_writers.h"
#include "support/vector_block_writer.h"

#include <zlib.h>

namespace fs = std::filesystem;

namespace {

// A 2 x 2 JPEG with its alpha as a separate zlib block (a 32-bit length, then the stream).
test::VecObjectDef JpegWithAlpha(int32_t id) {
  const std::vector<uint8_t> rgb(2 * 2 * 3, 200);
  const uint8_t alpha[4] = {0, 85, 170, 255};
  // compressBound gives the worst-case size, so the buffer can be allocated before compressing.
  // compress2 then overwrites packedSize with the real length, and the resize cuts off the unused
  // tail.
  uLongf packedSize = compressBound(sizeof alpha);
  std::vector<uint8_t> packed(4 + packedSize);
  compress2(packed.data() + 4, &packedSize, alpha, sizeof alpha, 9);
  packed.resize(4 + packedSize);
  // The length goes into the four reserved bytes lowest byte first, and only after compress2,
  // because it counts the compressed stream without the prefix itself.
  for (int i = 0; i < 4; ++i) packed[static_cast<size_t>(i)] = static_cast<uint8_t>(packedSize >> (8 * i));
  return {.kind = 2, .id = id, .bitmapType = 2, .data = test::WriteJpeg(2, 2, 3, rgb),
          .alpha = packed};
}

// Builds one block whose contents vary with the version, so the seeds together reach different
// branches: even versions use bitmap type 5 and gradient type 0, odd ones 6 and 1.
test::VectorBlockDef Seed(int32_t version, bool masks) {
  test::VectorBlockDef def;
  def.version = version;
  if (version == 4) def.jpegTables = {0xFF, 0xD8, 0xFF, 0xD9, 0};
  test::VecObjectDef bitmap{.kind = 2, .id = 3, .bitmapType = version % 2 == 0 ? 5 : 6,
                            .width = 2, .height = 2, .tpeIndex = 0,
                            .data = {0, 1, 0, 0, 1, 0, 0, 0, 9, 9, 9, 9, 9, 9, 9, 9},
                            .table = {1, 2, 3, 255, 4, 5, 6, 128}};
  test::VecObjectDef shape{.id = 4};
  test::VecGroupDef g;
  // The bitmap fill's bitmapId of 3 has to match the id of the bitmap object above.
  g.fills = {{.kind = 1},
             {.kind = 2, .gradientType = version % 2, .records = {{0, 0xFF0000FF}, {255, 0xFFFF0000}}},
             {.kind = 3, .fillType = 1, .bitmapId = 3}};
  g.lineColours = {0xFF00FF00};
  // One subshape per entry of g.fills, with sizes 400, 500 and 600; a new fill needs a higher loop
  // bound to be used.
  for (int32_t style = 0; style < 3; ++style) {
    test::VecSubshapeDef s = test::VecSquare(400.0f + 100.0f * style, style);
    s.lineStyle = 0;
    s.lineVerts = {0, 0, 20, 0, 20, 20};
    s.lineTris = {0, 1, 2};
    s.fillEdges = {0, 1, 1, 2, 2, 3, 3, 0};
    s.fillOffsets = {-1, -1, 1, -1, 1, 1, -1, 1};
    s.lineEdges = {0, 1};
    s.lineOffsets = {0, 1, 0, 1, 0, 1};
    g.subshapes.push_back(s);
  }
  shape.groups = {g};
  def.objects = {bitmap, shape};
  // Appended last, so the shape stays at index 1 in every version.
  if (version < 8) def.objects.push_back(JpegWithAlpha(5));
  // Here object is a position in def.objects, not an id: 1 is the shape, whose id is 4.
  def.frames = {{.placed = {{.object = 1, .depth = 1, .clipDepth = 2}, {.object = 1, .depth = 2}},
                 .bounds = {0, 600, 0, 600}},
                {.placed = {{.object = 1, .depth = 1}}, .bounds = {0, 400, 0, 400}}};
  def.bounds = {0, 600, 0, 600};
  if (masks) {
    def.maskWidth = 6;
    def.maskHeight = 4;
    // The 24 mask values are maskWidth times maskHeight, 6 * 4, so the three must change together.
    def.masks = {test::VectorMaskRle(std::vector<uint8_t>(24, 1)), {0x85, 0x00, 0x8F}};
  }
  return def;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_vector_corpus DIR\n");
    return 2;
  }
  const fs::path dir = argv[1];
  fs::create_directories(dir);
  // Numbers the files across both loops: version 4 gives seed0 without masks and seed1 with them,
  // and version 8 ends at seed9.
  int n = 0;
  for (int32_t version = 4; version <= 8; ++version) {
    for (bool masks : {false, true}) {
      const std::vector<uint8_t> bytes = test::WriteVectorBlock(Seed(version, masks));
      std::ofstream out(dir / ("seed" + std::to_string(n++) + ".qbs"), std::ios::binary);
      out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    }
  }
  return 0;
}
