// Vector sprite data: the records read from a vector data block (a vector SPRT entry's body or a
// ".qbs" file), the gradient colour ramp and the run-length collision masks.
//
// Invariant: a block that reads without error holds only counts and indices inside itself: every
// triangle and fringe-edge index names a vertex of its own part, every placed object names an
// object of the table, every style index is -1 or names a style of its group, and every mask holds
// exactly width x height bytes. Readers of the records need no checks of their own.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

using VectorMatrix = std::array<float, 16>;  // 4 x 4, row-major, for row vectors

constexpr int32_t kVectorObjectShape = 1;
constexpr int32_t kVectorObjectBitmap = 2;
constexpr int32_t kVectorFillSolid = 1;
constexpr int32_t kVectorFillGradient = 2;
constexpr int32_t kVectorFillBitmap = 3;
constexpr int32_t kVectorGradientLinear = 0;
constexpr int32_t kVectorGradientRadial = 1;

struct VectorGradientRecord {
  int32_t ratio = 0;     // 0 .. 255 as stored
  uint32_t colour = 0;   // alpha in the top byte, red lowest
};

struct VectorFillStyle {
  int32_t kind = 0;                       // 0: absent
  uint32_t colour = 0;                    // solid
  int32_t gradient_type = 0;              // gradient: 0 linear, 1 radial
  int32_t tpe_index = -1;                 // gradient: baked ramp's page entry, -1 = own ramp
  VectorMatrix matrix{};                  // gradient or bitmap matrix
  std::vector<VectorGradientRecord> records;
  int32_t ramp_texture = -1;              // texture-table index of the own ramp, -1 = none
  int32_t fill_type = 0;                  // bitmap: bit 0 set = clipped fill
  int32_t bitmap_object = -1;             // bitmap: index into the object table, -1 = none
};

// One part (fill or line) of a subshape.
struct VectorSubshapePart {
  std::vector<float> vertices;            // x, y pairs, in twips
  std::vector<uint16_t> triangles;        // three vertex indices per triangle
  std::vector<uint16_t> fringe_edges;     // two vertex indices per edge
  std::vector<float> fringe_offsets;      // x, y per fringe offset
  int32_t style_index = -1;               // fill style or line colour, -1 = none
  int32_t VertexCount() const { return static_cast<int32_t>(vertices.size() / 2); }
  int32_t TriangleCount() const { return static_cast<int32_t>(triangles.size() / 3); }
};

struct VectorSubshape {
  VectorSubshapePart fill;
  VectorSubshapePart line;
  std::vector<uint16_t> second_pairs;     // kept, not drawn
};

struct VectorStyleGroup {
  std::vector<VectorFillStyle> fill_styles;
  std::vector<uint32_t> line_colours;
  std::vector<VectorSubshape> subshapes;
};

struct VectorObject {
  int32_t kind = 0;
  int32_t id = 0;
  std::array<float, 4> shape_bounds{};    // shape: kept as stored
  std::vector<VectorStyleGroup> groups;   // shape
  // Bitmap object: the image is described by offsets into the block (below format 8).
  int32_t bitmap_type = 0;
  int32_t width = 0, height = 0;
  int32_t tpe_index = -1;                 // from format 8: page entry it draws from
  size_t data_offset = 0, data_size = 0;
  size_t alpha_offset = 0, alpha_size = 0;
  size_t table_offset = 0, table_size = 0;
  int32_t texture = -1;                   // own texture-table index, -1 until made
};

struct VectorPlacedObject {
  int32_t present = 0;
  int32_t object_index = 0;
  int32_t depth = 0;
  int32_t clip_depth = 0;
  std::array<int32_t, 4> colour_mult{};   // red, green, blue, alpha; 256 = 1.0
  std::array<int32_t, 4> colour_add{};
  std::array<int32_t, 4> fringe_colour_add{};  // colour add with red 0
  std::array<float, 4> bounds{};          // pixels, kept
  VectorMatrix matrix{};
};

struct VectorFrame {
  std::vector<VectorPlacedObject> objects;
  float left = 0, right = 0, top = 0, bottom = 0;  // pixels
};

struct VectorTimeline {
  std::vector<VectorFrame> frames;
  float left = 0, right = 0, top = 0, bottom = 0;  // pixels
  int32_t mask_width = 0, mask_height = 0;
};

struct VectorData {
  int32_t version = 4;
  size_t jpeg_tables_offset = 0, jpeg_tables_size = 0;
  std::vector<VectorObject> objects;
  VectorTimeline timeline;
  std::vector<std::vector<uint8_t>> masks;  // decoded, mask_width x mask_height each
};

// ---- Reading ----
// Reads a whole block into 'out' (cleared first). False with a short reason in 'error' when a
// count, index or length does not fit the block; 'out' is then cleared.
bool VectorData_Read(const uint8_t* block, size_t size, VectorData* out, std::string* error);
// The matrix of the six stored floats a, c, tx, b, d, ty (x' = a x + c y + tx, y' = b x + d y + ty).
VectorMatrix VectorMatrix_FromStored(float a, float c, float tx, float b, float d, float ty);
// Decodes RLE mask bytes into 'out' (width x height bytes, 1 solid): each byte is a run of
// (b & 0x7F) + 1 pixels of value b >> 7; runs stop at the mask's end, a short stream leaves 0s.
void VectorMask_DecodeRle(const uint8_t* bytes, size_t size, int32_t width, int32_t height,
                          std::vector<uint8_t>* out);

// ---- Gradients ----
// The gradient's colour at position p (clamped to 0 .. 255); 0 without records.
uint32_t VectorGradient_ColourAt(const VectorFillStyle& style, int32_t p);
// The ramp pixels of a gradient style: 256 x 1 for linear, 64 x 64 for radial; empty for any
// other type. Width and height are set.
std::vector<uint32_t> VectorGradient_Ramp(const VectorFillStyle& style, int32_t* width,
                                          int32_t* height);

// ---- Bitmaps in raw layouts ----
// Pixels of a bitmap object of type 5 to 9 (colour-mapped or direct 32-bit); false for other
// types or data too short for the given size. Colour indices past the table give 0.
bool VectorBitmap_DecodeRaw(const VectorData& data, const uint8_t* block, size_t size,
                            const VectorObject& object, std::vector<uint32_t>* pixels);
