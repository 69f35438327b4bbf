// The vector data block reader over blocks the test writer builds: every record read back in its
// field order, the header and format-version forms, gradient colours and ramps, RLE masks, raw
// bitmap layouts, and damaged blocks (cut short, counts and indices out of range) refused cleanly.
#include "sprite/vector_sprite.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/vector_block_writer.h"

namespace vector_sprite_test {

namespace {

using test::VecFillDef;
using test::VecFrameDef;
using test::VecGroupDef;
using test::VecObjectDef;
using test::VecPlacedDef;
using test::VecSubshapeDef;
using test::VectorBlockDef;
using test::WriteVectorBlock;

constexpr uint32_t kRed = 0xFF0000FF, kBlue = 0xFFFF0000, kGreen = 0xFF00FF00;

// A shape of one group with a solid, a linear gradient and a bitmap fill (naming id 7), one line
// colour and a solid square; a bitmap object id 7; one frame placing both.
VectorBlockDef FullBlock(int32_t version) {
  VectorBlockDef def;
  def.version = version;
  VecObjectDef bitmap;
  bitmap.kind = 2;
  bitmap.id = 7;
  bitmap.bitmapType = 6;
  bitmap.width = 1;
  bitmap.height = 1;
  bitmap.tpeIndex = 3;
  bitmap.data = {1, 2, 3, 4};
  VecObjectDef shape;
  shape.id = 9;
  shape.bounds = {1, 2, 3, 4};
  VecGroupDef g;
  g.fills.push_back({.kind = 1, .colour = kGreen});
  g.fills.push_back({.kind = 2, .gradientType = 0, .tpeIndex = 5,
                     .matrix = {2, 3, 4, 5, 6, 7}, .records = {{0, kRed}, {255, kBlue}}});
  g.fills.push_back({.kind = 3, .fillType = 1, .bitmapId = 7});
  g.fills.push_back({.kind = 3, .bitmapId = 99});
  g.lineColours = {0x80112233};
  VecSubshapeDef sq = test::VecSquare(200, 1);
  sq.lineStyle = 0;
  sq.pairs = {0, 1};
  sq.lineVerts = {0, 0, 10, 0, 10, 10};
  sq.lineTris = {0, 1, 2};
  sq.fillEdges = {0, 1, 1, 2};
  sq.fillOffsets = {1, 0, 0, 1};
  sq.lineEdges = {2, 0};
  sq.lineOffsets = {0.5f, 0.5f};
  g.subshapes.push_back(sq);
  shape.groups.push_back(g);
  def.objects = {bitmap, shape};
  VecPlacedDef p;
  p.object = 1;
  p.depth = 2;
  p.clipDepth = 4;
  p.mult = {10, 20, 30, 40};
  p.add = {1, 2, 3, 4};
  p.bounds = {20, 40, 60, 80};
  p.matrix = {1.5f, 0.25f, 100, -0.25f, 2, 200};
  def.frames.push_back({.placed = {p, {.object = 0}}, .bounds = {0, 400, 20, 600}});
  def.bounds = {0, 1000, 0, 500};
  return def;
}

// Reads a block, failing the test with the reader's reason when it is refused.
VectorData MustRead(const std::vector<uint8_t>& block) {
  VectorData data;
  std::string error;
  EXPECT_TRUE(VectorData_Read(block.data(), block.size(), &data, &error)) << error;
  return data;
}

void PutWord(std::vector<uint8_t>* block, size_t at, uint32_t v) {
  std::memcpy(block->data() + at, &v, 4);
}

// ---- Records ----

TEST(VectorDataTest, ReadsEveryRecordOfAFullBlockInItsFieldOrder) {
  for (int32_t version : {5, 6, 7, 8}) {
    SCOPED_TRACE(version);
    const VectorData d = MustRead(WriteVectorBlock(FullBlock(version)));
    EXPECT_EQ(d.version, version);
    ASSERT_EQ(d.objects.size(), 2u);
    const VectorObject& bmp = d.objects[0];
    EXPECT_EQ(bmp.kind, kVectorObjectBitmap);
    EXPECT_EQ(bmp.id, 7);
    EXPECT_EQ(bmp.tpe_index, version >= 8 ? 3 : -1);
    EXPECT_EQ(bmp.data_size, version >= 8 ? 0u : 4u);

    const VectorObject& shape = d.objects[1];
    ASSERT_EQ(shape.groups.size(), 1u);
    const VectorStyleGroup& g = shape.groups[0];
    ASSERT_EQ(g.fill_styles.size(), 4u);
    EXPECT_EQ(g.fill_styles[0].colour, kGreen);
    const VectorFillStyle& grad = g.fill_styles[1];
    EXPECT_EQ(grad.kind, kVectorFillGradient);
    EXPECT_EQ(grad.tpe_index, version >= 8 ? 5 : -1);
    ASSERT_EQ(grad.records.size(), 2u);
    EXPECT_EQ(grad.records[1].ratio, 255);
    EXPECT_EQ(grad.records[1].colour, kBlue);
    // a, c, tx, b, d, ty = 2..7 land in m00, m10, m30, m01, m11, m31.
    EXPECT_EQ(grad.matrix[0], 2);
    EXPECT_EQ(grad.matrix[4], 3);
    EXPECT_EQ(grad.matrix[12], 4);
    EXPECT_EQ(grad.matrix[1], 5);
    EXPECT_EQ(grad.matrix[5], 6);
    EXPECT_EQ(grad.matrix[13], 7);
    EXPECT_EQ(grad.matrix[10], 1);
    EXPECT_EQ(grad.matrix[15], 1);
    EXPECT_EQ(grad.matrix[2], 0);
    EXPECT_EQ(g.fill_styles[2].fill_type, 1);
    EXPECT_EQ(g.fill_styles[2].bitmap_object, 0);   // the earlier object with id 7
    EXPECT_EQ(g.fill_styles[3].bitmap_object, -1);  // no object has id 99
    ASSERT_EQ(g.line_colours.size(), 1u);
    EXPECT_EQ(g.line_colours[0], 0x80112233u);

    ASSERT_EQ(g.subshapes.size(), 1u);
    const VectorSubshape& s = g.subshapes[0];
    EXPECT_EQ(s.fill.style_index, 1);
    EXPECT_EQ(s.line.style_index, 0);
    EXPECT_EQ(s.fill.VertexCount(), 4);
    EXPECT_EQ(s.fill.TriangleCount(), 2);
    EXPECT_EQ(s.fill.vertices[2], 200.0f);  // twips, kept as stored
    EXPECT_EQ(s.second_pairs, (std::vector<uint16_t>{0, 1}));
    EXPECT_EQ(s.line.triangles, (std::vector<uint16_t>{0, 1, 2}));
    EXPECT_EQ(s.fill.fringe_edges, (std::vector<uint16_t>{0, 1, 1, 2}));
    EXPECT_EQ(s.fill.fringe_offsets, (std::vector<float>{1, 0, 0, 1}));
    // Line fringes exist only from format 6 on.
    EXPECT_EQ(s.line.fringe_edges.size(), version >= 6 ? 2u : 0u);
    EXPECT_EQ(s.line.fringe_offsets.size(), version >= 6 ? 2u : 0u);

    const VectorTimeline& t = d.timeline;
    EXPECT_FLOAT_EQ(t.right, 50.0f);
    EXPECT_FLOAT_EQ(t.bottom, 25.0f);
    ASSERT_EQ(t.frames.size(), 1u);
    const VectorFrame& f = t.frames[0];
    EXPECT_FLOAT_EQ(f.right, 20.0f);
    EXPECT_FLOAT_EQ(f.top, 1.0f);
    EXPECT_FLOAT_EQ(f.bottom, 30.0f);
    ASSERT_EQ(f.objects.size(), 2u);
    const VectorPlacedObject& p = f.objects[0];
    EXPECT_EQ(p.object_index, 1);
    EXPECT_EQ(p.depth, 2);
    EXPECT_EQ(p.clip_depth, 4);
    EXPECT_EQ(p.colour_mult, (std::array<int32_t, 4>{10, 20, 30, 40}));
    EXPECT_EQ(p.colour_add, (std::array<int32_t, 4>{1, 2, 3, 4}));
    EXPECT_EQ(p.fringe_colour_add, (std::array<int32_t, 4>{0, 2, 3, 4}));
    EXPECT_FLOAT_EQ(p.bounds[3], 4.0f);
    EXPECT_EQ(p.matrix[12], 100);
    EXPECT_EQ(p.matrix[13], 200);
    EXPECT_EQ(p.matrix[1], -0.25f);
    EXPECT_EQ(f.objects[1].object_index, 0);
  }
}

TEST(VectorDataTest, HeaderFormsGiveTheJpegTablesAndTheVersion) {
  // First word 12: twelve bytes of tables and format 4, whose subshapes have no fringe counts.
  VectorBlockDef v4;
  v4.version = 4;
  v4.jpegTables = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
  VecObjectDef shape;
  shape.groups.push_back({.fills = {{}}, .subshapes = {test::VecSquare(20)}});
  v4.objects = {shape};
  v4.frames = {{.placed = {{}}}};
  std::vector<uint8_t> block = WriteVectorBlock(v4);
  uint32_t first;
  std::memcpy(&first, block.data(), 4);
  ASSERT_EQ(first, 12u);
  VectorData d = MustRead(block);
  EXPECT_EQ(d.version, 4);
  EXPECT_EQ(d.jpeg_tables_offset, 4u);
  EXPECT_EQ(d.jpeg_tables_size, 12u);
  ASSERT_EQ(d.objects.size(), 1u);
  EXPECT_EQ(d.objects[0].groups[0].subshapes[0].fill.TriangleCount(), 2);

  // Top bit set, low bits 0: no tables, the version from the next word. Odd table lengths pad.
  for (size_t tables : {0u, 5u}) {
    VectorBlockDef v8 = FullBlock(8);
    v8.jpegTables.assign(tables, 0xAB);
    d = MustRead(WriteVectorBlock(v8));
    EXPECT_EQ(d.version, 8);
    EXPECT_EQ(d.jpeg_tables_size, tables);
    EXPECT_EQ(d.objects.size(), 2u);
  }
}

TEST(VectorDataTest, StyleIndicesOutsideTheirGroupMeanNone) {
  VectorBlockDef def = FullBlock(8);
  VecSubshapeDef& s = def.objects[1].groups[0].subshapes[0];
  s.fillStyle = 4;   // four fill styles: 0..3
  s.lineStyle = -1;
  VectorData d = MustRead(WriteVectorBlock(def));
  EXPECT_EQ(d.objects[1].groups[0].subshapes[0].fill.style_index, -1);
  EXPECT_EQ(d.objects[1].groups[0].subshapes[0].line.style_index, -1);
}

// ---- Gradients ----

TEST(VectorGradientTest, ColourAtInterpolatesBetweenRecords) {
  VectorFillStyle style;
  style.records = {{0, kRed}, {255, kBlue}};
  const uint32_t mid = VectorGradient_ColourAt(style, 128);
  EXPECT_NEAR(static_cast<int>(mid & 0xFF), 127, 2);          // red falls
  EXPECT_NEAR(static_cast<int>((mid >> 16) & 0xFF), 127, 2);  // blue rises
  EXPECT_EQ(mid >> 24, 0xFFu - 1);  // (t * 255) >> 8 + ((256 - t) * 255) >> 8 loses one
  struct Case {
    std::vector<VectorGradientRecord> records;
    int32_t p;
    uint32_t want;
  };
  const Case cases[] = {
      {{}, 10, 0},                                       // no records
      {{{100, kRed}, {200, kBlue}}, 50, kRed},           // before the first ratio
      {{{0, kRed}, {100, kBlue}}, 180, kBlue},           // past the last ratio
      {{{0, kRed}, {100, kBlue}}, 100, kBlue},           // on a ratio: t = 256
      {{{0, kRed}, {100, kBlue}}, 999, kBlue},           // clamped to 255
      {{{50, kRed}, {200, kBlue}}, -5, kRed},            // clamped to 0
      {{{0, kGreen}, {0, kRed}, {255, kBlue}}, 0, kGreen},
  };
  for (const Case& c : cases) {
    VectorFillStyle s;
    s.records = c.records;
    EXPECT_EQ(VectorGradient_ColourAt(s, c.p), c.want) << c.p;
  }
}

TEST(VectorGradientTest, RampsAreLinearRowsOrRadialSquares) {
  VectorFillStyle style;
  style.records = {{0, kRed}, {255, kBlue}};
  int32_t w = 0, h = 0;
  std::vector<uint32_t> ramp = VectorGradient_Ramp(style, &w, &h);
  ASSERT_EQ(w, 256);
  ASSERT_EQ(h, 1);
  for (int32_t i : {0, 77, 128, 255}) EXPECT_EQ(ramp[size_t(i)], VectorGradient_ColourAt(style, i));

  style.gradient_type = kVectorGradientRadial;
  style.records = {{0, kRed}, {128, kGreen}, {255, kBlue}};
  ramp = VectorGradient_Ramp(style, &w, &h);
  ASSERT_EQ(w, 64);
  ASSERT_EQ(h, 64);
  EXPECT_EQ(ramp[31 * 64 + 31], kRed);  // the centre
  for (size_t corner : {0u, 63u, 63u * 64u, 63u * 64u + 63u}) EXPECT_EQ(ramp[corner], kBlue);
  // Column 62 of the centre row is 31 pixels out: position 255.
  EXPECT_EQ(ramp[31 * 64 + 62], kBlue);

  style.gradient_type = 2;
  EXPECT_TRUE(VectorGradient_Ramp(style, &w, &h).empty());
  EXPECT_EQ(w, 0);
}

// ---- Masks ----

TEST(VectorMaskTest, RleRunsFillTheMaskAndStopAtItsEnd) {
  std::vector<uint8_t> m;
  const uint8_t bytes[] = {0x85, 0x00, 0x81};
  VectorMask_DecodeRle(bytes, 3, 4, 3, &m);
  EXPECT_EQ(m, (std::vector<uint8_t>{1, 1, 1, 1, 1, 1, 0, 1, 1, 0, 0, 0}));
  // A run past the end is cut at the mask's last pixel.
  const uint8_t longRun[] = {0xFF, 0xFF};
  VectorMask_DecodeRle(longRun, 2, 3, 2, &m);
  EXPECT_EQ(m, (std::vector<uint8_t>(6, 1)));
  VectorMask_DecodeRle(longRun, 2, 0, 5, &m);
  EXPECT_TRUE(m.empty());
}

TEST(VectorMaskTest, BlockMasksDecodeToTheTimelineSize) {
  VectorBlockDef def = FullBlock(8);
  def.maskWidth = 5;
  def.maskHeight = 3;
  const std::vector<uint8_t> a = {0, 1, 1, 1, 0, 1, 1, 1, 1, 1, 0, 0, 0, 0, 1};
  const std::vector<uint8_t> b(15, 1);
  def.masks = {test::VectorMaskRle(a), test::VectorMaskRle(b), {0x80}};
  const VectorData d = MustRead(WriteVectorBlock(def));
  ASSERT_EQ(d.masks.size(), 3u);
  EXPECT_EQ(d.masks[0], a);
  EXPECT_EQ(d.masks[1], b);
  std::vector<uint8_t> shortOne(15, 0);
  shortOne[0] = 1;
  EXPECT_EQ(d.masks[2], shortOne);
  EXPECT_EQ(d.timeline.mask_width, 5);
}

// ---- Raw bitmaps ----

TEST(VectorBitmapTest, RawLayoutsGiveRedLowestWords) {
  VectorBlockDef def;
  def.version = 7;
  VecObjectDef direct{.kind = 2, .id = 1, .bitmapType = 6, .width = 2, .height = 1,
                      .data = {0x10, 0x20, 0x30, 0x40, 0x50, 0x60, 0x70, 0x80}};
  // Two colours; a 3 x 2 picture of indices, rows padded to 4 bytes; index 5 has no colour.
  VecObjectDef mapped{.kind = 2, .id = 2, .bitmapType = 5, .width = 3, .height = 2,
                      .data = {0, 1, 5, 9, 1, 1, 0, 9},
                      .table = {0x01, 0x02, 0x03, 0xFF, 0xAA, 0xBB, 0xCC, 0x80}};
  VecObjectDef jpeg{.kind = 2, .id = 3, .bitmapType = 1, .width = 2, .height = 2, .data = {1, 2}};
  def.objects = {direct, mapped, jpeg};
  def.frames = {{}};
  const std::vector<uint8_t> block = WriteVectorBlock(def);
  const VectorData d = MustRead(block);
  std::vector<uint32_t> px;
  ASSERT_TRUE(VectorBitmap_DecodeRaw(d, block.data(), block.size(), d.objects[0], &px));
  EXPECT_EQ(px, (std::vector<uint32_t>{0x40102030, 0x80506070}));
  ASSERT_TRUE(VectorBitmap_DecodeRaw(d, block.data(), block.size(), d.objects[1], &px));
  EXPECT_EQ(px, (std::vector<uint32_t>{0xFF010203, 0x80AABBCC, 0, 0x80AABBCC, 0x80AABBCC,
                                       0xFF010203}));
  EXPECT_FALSE(VectorBitmap_DecodeRaw(d, block.data(), block.size(), d.objects[2], &px));
}

// ---- Damaged blocks ----

TEST(VectorDataTest, EveryShortenedBlockIsRefused) {
  const std::vector<uint8_t> whole = WriteVectorBlock(FullBlock(8));
  VectorData d;
  for (size_t n = 0; n < whole.size(); ++n) {
    std::string error;
    EXPECT_FALSE(VectorData_Read(whole.data(), n, &d, &error)) << n;
    EXPECT_FALSE(error.empty());
    EXPECT_TRUE(d.objects.empty());
  }
  std::string error;
  EXPECT_FALSE(VectorData_Read(nullptr, 0, &d, &error));
}

TEST(VectorDataTest, CountsAndIndicesOutsideTheBlockAreRefused) {
  // Word positions in the FullBlock(8) layout: header 2 words, object count, bitmap object
  // (kind, id, type, width, height, page entry) = words 3..8, shape kind and id 9..10, bounds
  // 11..14, group count 15, fill/line/subshape counts 16..18.
  const std::vector<uint8_t> whole = WriteVectorBlock(FullBlock(8));
  const VectorData good = MustRead(whole);
  ASSERT_EQ(good.objects.size(), 2u);
  // The subshape header follows the four fill styles and the line colour.
  const size_t fills = 2 + (1 + 1 + 1 + 9 + 1 + 4) + (1 + 2 + 9) + (1 + 2 + 9);
  const size_t sub = 19 + fills + 1;
  struct Case {
    const char* what;
    size_t word;
    uint32_t value;
  };
  const Case cases[] = {
      {"object count", 2, 0x7FFFFFFF},
      {"negative object count", 2, 0xFFFFFFFF},
      {"group count", 15, 0x10000000},
      {"subshape count", 18, 0x40000000},
      {"gradient records", 19 + 2 + 1 + 1 + 1 + 9, 0x7FFFFFF0},
      {"fill vertex count", sub + 3, 0xFFFFFFFF},
      {"fill triangle count", sub + 5, 0x80000000},
      {"fringe offset count", sub + 9, 0x40000000},
      {"JPEG table length", 0, 0xFFFFFFF0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bad = whole;
    PutWord(&bad, c.word * 4, c.value);
    VectorData d;
    std::string error;
    EXPECT_FALSE(VectorData_Read(bad.data(), bad.size(), &d, &error)) << c.what;
  }
}

TEST(VectorDataTest, IndicesNamingNothingAreRefused) {
  struct Case {
    const char* what;
    void (*damage)(VectorBlockDef&);
  };
  const Case cases[] = {
      {"fill triangle", [](VectorBlockDef& d) { d.objects[1].groups[0].subshapes[0].fillTris[5] = 4; }},
      {"line triangle", [](VectorBlockDef& d) { d.objects[1].groups[0].subshapes[0].lineTris[0] = 3; }},
      {"fill fringe edge", [](VectorBlockDef& d) { d.objects[1].groups[0].subshapes[0].fillEdges[3] = 9; }},
      {"line fringe edge", [](VectorBlockDef& d) { d.objects[1].groups[0].subshapes[0].lineEdges[0] = 3; }},
      {"placed object", [](VectorBlockDef& d) { d.frames[0].placed[1].object = 2; }},
      {"negative placed object", [](VectorBlockDef& d) { d.frames[0].placed[0].object = -1; }},
      {"huge masks", [](VectorBlockDef& d) { d.maskWidth = 1 << 15; d.maskHeight = 1 << 15; d.masks = {{0}}; }},
      {"negative mask size", [](VectorBlockDef& d) { d.maskWidth = -4; d.maskHeight = 2; d.masks = {{0}}; }},
  };
  for (const Case& c : cases) {
    VectorBlockDef def = FullBlock(8);
    c.damage(def);
    const std::vector<uint8_t> block = WriteVectorBlock(def);
    VectorData d;
    std::string error;
    EXPECT_FALSE(VectorData_Read(block.data(), block.size(), &d, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
  }
  // The highest index that names something is read.
  VectorBlockDef def = FullBlock(8);
  def.objects[1].groups[0].subshapes[0].fillTris[5] = 3;
  MustRead(WriteVectorBlock(def));
}

}  // namespace

}  // namespace vector_sprite_test
