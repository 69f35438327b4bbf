// Writes vector data blocks (a vector sprite entry's body after its frames, or a whole ".qbs"
// file) from hand-built shapes, fill styles, gradients, bitmaps and timelines. Every count is
// written from the definition's arrays; tests that need a damaged block patch words afterwards.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace test {

// Six stored matrix floats a, c, tx, b, d, ty (x' = a x + c y + tx, y' = b x + d y + ty).
using VecMatrixDef = std::array<float, 6>;
constexpr VecMatrixDef kVecIdentity = {1, 0, 0, 0, 1, 0};

struct VecFillDef {
  int32_t kind = 1;                 // 1 solid, 2 gradient, 3 bitmap, other: absent
  uint32_t colour = 0xFF0000FF;     // solid: alpha top, red lowest
  int32_t gradientType = 0;         // 0 linear, 1 radial
  int32_t tpeIndex = -1;            // gradient, format 8 and later
  VecMatrixDef matrix = kVecIdentity;
  std::vector<std::pair<int32_t, uint32_t>> records{};  // gradient (ratio, colour)
  int32_t fillType = 0;             // bitmap
  int32_t bitmapId = 0;             // bitmap
};

struct VecSubshapeDef {
  int32_t fillStyle = 0, lineStyle = -1;
  std::vector<float> fillVerts{};            // x, y pairs
  std::vector<uint16_t> pairs{};             // two per pair
  std::vector<uint16_t> fillTris{};          // three per triangle
  std::vector<float> lineVerts{};
  std::vector<uint16_t> lineTris{};
  std::vector<uint16_t> fillEdges{};         // two per edge (format 5 and later)
  std::vector<float> fillOffsets{};          // x, y per offset
  std::vector<uint16_t> lineEdges{};         // format 6 and later
  std::vector<float> lineOffsets{};
};

struct VecGroupDef {
  std::vector<VecFillDef> fills{};
  std::vector<uint32_t> lineColours{};
  std::vector<VecSubshapeDef> subshapes{};
};

struct VecObjectDef {
  int32_t kind = 1;                 // 1 shape, 2 bitmap
  int32_t id = 0;
  std::array<float, 4> bounds{};    // shape
  std::vector<VecGroupDef> groups{};
  int32_t bitmapType = 6;           // bitmap
  int32_t width = 0, height = 0;
  int32_t tpeIndex = -1;            // bitmap, format 8 and later
  std::vector<uint8_t> data{}, alpha{}, table{};  // bitmap, below format 8
};

struct VecPlacedDef {
  int32_t present = 1, object = 0, depth = 1, clipDepth = 0;
  std::array<int32_t, 4> mult = {256, 256, 256, 256};  // red, green, blue, alpha
  std::array<int32_t, 4> add = {0, 0, 0, 0};
  std::array<float, 4> bounds{};                       // twips
  VecMatrixDef matrix = kVecIdentity;
};

struct VecFrameDef {
  std::vector<VecPlacedDef> placed{};
  std::array<float, 4> bounds{};    // left, right, top, bottom in twips
};

struct VectorBlockDef {
  int32_t version = 8;              // 4 writes the JPEG table length alone as the first word
  std::vector<uint8_t> jpegTables{};
  std::vector<VecObjectDef> objects{};
  std::vector<VecFrameDef> frames{};
  std::array<float, 4> bounds{};    // timeline left, right, top, bottom in twips
  int32_t maskWidth = 0, maskHeight = 0;
  std::vector<std::vector<uint8_t>> masks{};  // RLE bytes each
};

// The block's bytes.
std::vector<uint8_t> WriteVectorBlock(const VectorBlockDef& def);
// RLE bytes of a row-major mask (nonzero = solid), runs of at most 128 pixels.
std::vector<uint8_t> VectorMaskRle(const std::vector<uint8_t>& pixels);
// A one-subshape solid square of side 'twips' at (0, 0): two triangles over four vertices.
VecSubshapeDef VecSquare(float twips, int32_t fillStyle = 0);

}  // namespace test
