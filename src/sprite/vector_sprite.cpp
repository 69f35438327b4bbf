// Reads vector data blocks word by word. Every count is checked against the words left in the
// block before anything is allocated, and every stored index against what it names, so a damaged
// or hostile ".qbs" file is refused with a reason instead of being read past its end.
#include "sprite/vector_sprite.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace {

// 200 twips are 10 pixels. Only the timeline, frame and placed-object bounds are scaled while
// reading; vertices and matrices keep their stored units.
constexpr float kTwipsToPixels = 0.05f;
// Decoded masks of one block may hold at most this many bytes in all.
constexpr uint64_t kMaxMaskBytes = uint64_t{1} << 26;
// A raw bitmap object may hold at most this many pixels.
constexpr uint64_t kMaxBitmapPixels = uint64_t{1} << 26;

// A cursor over a block it does not own. The first failure sticks: later reads return 0 and do not
// advance, so callers can read several fields and test Failed() once, before they rely on the
// values. m_pos never exceeds m_size, which keeps every "m_size - m_pos" from wrapping.
class BlockReader {
 public:
  BlockReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Failed() const { return !m_error.empty(); }
  const std::string& Error() const { return m_error; }
  size_t Pos() const { return m_pos; }
  // Trailing bytes that do not fill a word are not counted: 11 bytes left are 2 words.
  size_t WordsLeft() const { return (m_size - m_pos) / 4; }
  void Fail(const char* why) {
    // Only the first reason is kept, as it lies closest to the cause. The byte position is always
    // appended, so the text is never empty and Failed() can rely on it.
    if (m_error.empty()) m_error = std::string(why) + " (byte " + std::to_string(m_pos) + ")";
  }
  uint32_t U32() {
    if (Failed()) return 0;
    if (m_size - m_pos < 4) {
      Fail("the block ends inside a word");
      return 0;
    }
    uint32_t v;
    // Copying the bytes allows a block at any alignment; the word takes the host's byte order.
    std::memcpy(&v, m_data + m_pos, 4);
    m_pos += 4;
    return v;
  }
  int32_t I32() { return static_cast<int32_t>(U32()); }
  float F32() {
    const uint32_t w = U32();
    float f;
    std::memcpy(&f, &w, 4);
    return f;
  }
  // The upper half of the word is dropped before any range check: 0x00010002 is read, and checked,
  // as 2.
  uint16_t Index() { return static_cast<uint16_t>(U32() & 0xFFFF); }
  void Skip(size_t words) {
    for (size_t i = 0; i < words; ++i) U32();
  }
  // Skips 'bytes' bytes padded to a multiple of 4.
  void SkipPadded(uint64_t bytes) {
    if (Failed()) return;
    // A run of 5 bytes takes 8. The length is 64-bit so that neither the rounding nor a sum of
    // several 32-bit lengths can wrap.
    const uint64_t padded = (bytes + 3) & ~uint64_t{3};
    if (padded > m_size - m_pos) {
      Fail("a byte run longer than the block");
      return;
    }
    m_pos += static_cast<size_t>(padded);
  }
  // A count of items of 'words' words each that must fit in what is left.
  uint32_t Count(uint32_t words, const char* what) {
    const int32_t n = I32();
    if (Failed()) return 0;
    // 'words' is the least an item can take, so this bounds the allocation that follows; reading
    // the items still checks each word. With 30 words left and 25 per item, a count of 1 passes
    // and 2 (50 words) is refused.
    if (n < 0 || static_cast<uint64_t>(n) * words > WordsLeft()) {
      Fail(what);
      return 0;
    }
    return static_cast<uint32_t>(n);
  }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
  std::string m_error;
};

VectorMatrix ReadMatrix(BlockReader& r) {
  // These are separate declarators because their initialisers run from left to right. As arguments
  // of one call the reads could happen in any order and mix up the fields.
  const float a = r.F32(), c = r.F32(), tx = r.F32(), b = r.F32(), d = r.F32(), ty = r.F32();
  return VectorMatrix_FromStored(a, c, tx, b, d, ty);
}

// Reads 'count' index words into 'out', each below 'limit'.
void ReadIndices(BlockReader& r, uint64_t count, uint32_t limit, std::vector<uint16_t>* out,
                 const char* what) {
  // The resize trusts 'count', so the caller must have checked it against the block first, as
  // ReadSubshape does. Reading stops at the first bad index and leaves the rest 0.
  out->resize(static_cast<size_t>(count));
  for (auto& v : *out) {
    v = r.Index();
    if (v >= limit) r.Fail(what);
    if (r.Failed()) return;
  }
}

void ReadPoints(BlockReader& r, uint64_t count, std::vector<float>* out) {
  out->resize(static_cast<size_t>(count) * 2);
  for (auto& v : *out) v = r.F32();
}

bool ReadFillStyle(BlockReader& r, const VectorData& data, size_t objectsRead,
                   VectorFillStyle* style) {
  style->kind = r.I32();
  if (style->kind == kVectorFillSolid) {
    style->colour = r.U32();
  } else if (style->kind == kVectorFillGradient) {
    style->gradient_type = r.I32();
    // Formats below 8 store no word here, so reading one would shift everything after it.
    style->tpe_index = data.version >= 8 ? r.I32() : -1;
    style->matrix = ReadMatrix(r);
    r.Skip(3);
    const uint32_t n = r.Count(2, "a gradient record count past the block");
    style->records.resize(n);
    for (auto& rec : style->records) {
      rec.ratio = r.I32();
      rec.colour = r.U32();
    }
  } else if (style->kind == kVectorFillBitmap) {
    style->fill_type = r.I32();
    const int32_t id = r.I32();
    style->matrix = ReadMatrix(r);
    r.Skip(3);
    style->bitmap_object = -1;
    // Only objects already read are searched. The table has its full size by now, and later
    // records still have id 0, which could match by mistake. With duplicate ids the first wins;
    // with no match the style keeps -1.
    for (size_t i = 0; i < objectsRead; ++i) {
      if (data.objects[i].id == id) {
        style->bitmap_object = static_cast<int32_t>(i);
        break;
      }
    }
  } else {
    // An unknown kind is treated as absent and takes no words beyond the kind itself, so the next
    // style starts right after it.
    style->kind = 0;
  }
  return !r.Failed();
}

// Reads one part's header-given arrays; vertex-indexed arrays are checked against its vertices.
bool ReadSubshape(BlockReader& r, int32_t version, const VectorStyleGroup& group,
                  VectorSubshape* s) {
  r.U32();  // not used
  const int32_t fillStyle = r.I32();
  const int32_t lineStyle = r.I32();
  // These counts are taken raw, because no single one shows whether the arrays fit. Their sum is
  // checked below, before anything is resized.
  const uint32_t fillVerts = r.U32(), pairs = r.U32(), fillTris = r.U32();
  const uint32_t lineVerts = r.U32(), lineTris = r.U32();
  uint32_t fillEdges = 0, fillOffsets = 0, lineEdges = 0, lineOffsets = 0;
  // The header is 8 words long before format 5, 10 in format 5 and 12 from format 6. Counts that
  // are not stored stay 0, and their arrays come out empty.
  if (version >= 5) {
    fillEdges = r.U32();
    fillOffsets = r.U32();
  }
  if (version >= 6) {
    lineEdges = r.U32();
    lineOffsets = r.U32();
  }
  if (r.Failed()) return false;
  // Words the arrays take, in 64 bits so that no sum of stored counts can wrap.
  const uint64_t words = uint64_t{fillVerts} * 2 + uint64_t{pairs} * 2 + uint64_t{fillTris} * 3 +
                         uint64_t{lineVerts} * 2 + uint64_t{lineTris} * 3 +
                         uint64_t{fillEdges} * 2 + uint64_t{fillOffsets} * 2 +
                         uint64_t{lineEdges} * 2 + uint64_t{lineOffsets} * 2;
  // For example, 4 fill vertices and 2 fill triangles need 4 x 2 + 2 x 3 = 14 words. Once this
  // passes, the array reads below cannot run out of block; only a bad index can still fail.
  if (words > r.WordsLeft()) {
    r.Fail("subshape arrays longer than the block");
    return false;
  }
  // A style index outside its group becomes -1 and does not fail the block, unlike a bad vertex
  // index.
  s->fill.style_index =
      fillStyle >= 0 && static_cast<size_t>(fillStyle) < group.fill_styles.size() ? fillStyle : -1;
  s->line.style_index =
      lineStyle >= 0 && static_cast<size_t>(lineStyle) < group.line_colours.size() ? lineStyle
                                                                                     : -1;
  // The reads from here on follow the stored order of the arrays and cannot be rearranged.
  ReadPoints(r, fillVerts, &s->fill.vertices);
  // The second pairs are not drawn; they name fill vertices like the triangles do.
  ReadIndices(r, uint64_t{pairs} * 2, 0x10000, &s->second_pairs, "");
  ReadIndices(r, uint64_t{fillTris} * 3, fillVerts, &s->fill.triangles,
              "a fill triangle index past its vertices");
  ReadPoints(r, lineVerts, &s->line.vertices);
  ReadIndices(r, uint64_t{lineTris} * 3, lineVerts, &s->line.triangles,
              "a line triangle index past its vertices");
  ReadIndices(r, uint64_t{fillEdges} * 2, fillVerts, &s->fill.fringe_edges,
              "a fill fringe edge past its vertices");
  ReadPoints(r, fillOffsets, &s->fill.fringe_offsets);
  ReadIndices(r, uint64_t{lineEdges} * 2, lineVerts, &s->line.fringe_edges,
              "a line fringe edge past its vertices");
  ReadPoints(r, lineOffsets, &s->line.fringe_offsets);
  return !r.Failed();
}

bool ReadShape(BlockReader& r, VectorData& data, size_t objectsRead, VectorObject* o) {
  for (auto& b : o->shape_bounds) b = r.F32();
  // A group takes at least the three count words read at the top of the loop.
  const uint32_t groups = r.Count(3, "a style group count past the block");
  o->groups.resize(groups);
  for (auto& g : o->groups) {
    const uint32_t f = r.Count(1, "a fill style count past the block");
    const uint32_t l = r.Count(1, "a line colour count past the block");
    const uint32_t s = r.Count(8, "a subshape count past the block");
    if (r.Failed()) return false;
    g.fill_styles.resize(f);
    // Styles and line colours must be in place before the subshapes, because ReadSubshape checks
    // style indices against the sizes of these lists.
    for (auto& style : g.fill_styles) {
      if (!ReadFillStyle(r, data, objectsRead, &style)) return false;
    }
    g.line_colours.resize(l);
    for (auto& c : g.line_colours) c = r.U32();
    g.subshapes.resize(s);
    for (auto& sub : g.subshapes) {
      if (!ReadSubshape(r, data.version, g, &sub)) return false;
    }
  }
  return !r.Failed();
}

bool ReadBitmapObject(BlockReader& r, const VectorData& data, VectorObject* o) {
  o->bitmap_type = r.I32();
  o->width = r.I32();
  o->height = r.I32();
  // From format 8 the object only names a page entry, and no image bytes follow it in the block.
  if (data.version >= 8) {
    o->tpe_index = r.I32();
    return !r.Failed();
  }
  o->tpe_index = -1;
  const uint64_t d = r.U32(), a = r.U32(), c = r.U32();
  if (r.Failed()) return false;
  // Only offsets are kept, so the same block must still be at hand when VectorBitmap_DecodeRaw
  // runs. The three runs lie back to back with padding after the last alone: lengths 10, 0 and 8
  // take 18 bytes, padded to 20.
  o->data_offset = r.Pos();
  o->data_size = static_cast<size_t>(std::min<uint64_t>(d, r.WordsLeft() * 4));
  o->alpha_offset = o->data_offset + o->data_size;
  o->alpha_size = static_cast<size_t>(std::min<uint64_t>(a, r.WordsLeft() * 4));
  o->table_offset = o->alpha_offset + o->alpha_size;
  o->table_size = static_cast<size_t>(std::min<uint64_t>(c, r.WordsLeft() * 4));
  // This refuses a total that runs past the block, so in a block that reads without error none of
  // the sizes above was cut short.
  r.SkipPadded(d + a + c);
  return !r.Failed();
}

// Runs after the whole object table has been read, since every placed object is checked against
// it.
bool ReadTimeline(BlockReader& r, const uint8_t* block, VectorData& data) {
  VectorTimeline& t = data.timeline;
  r.U32();  // kept, not used
  // A frame takes at least 5 words: its object count and four bounds.
  const uint32_t frames = r.Count(5, "a frame count past the block");
  t.left = r.F32() * kTwipsToPixels;
  t.right = r.F32() * kTwipsToPixels;
  t.top = r.F32() * kTwipsToPixels;
  t.bottom = r.F32() * kTwipsToPixels;
  const uint32_t masks = r.Count(1, "a mask count past the block");
  t.mask_width = r.I32();
  t.mask_height = r.I32();
  if (r.Failed()) return false;
  if (masks > 0) {
    // Run-length data can expand far beyond its stored size, so the words left in the block don't
    // bound the decoded masks; this limit does. 64 masks of 1024 x 1024 come to exactly 2^26 bytes
    // and still pass. Without masks the size is not checked, as nothing is allocated from it.
    if (t.mask_width < 0 || t.mask_height < 0 ||
        uint64_t{masks} * static_cast<uint64_t>(t.mask_width) *
                static_cast<uint64_t>(t.mask_height) > kMaxMaskBytes) {
      r.Fail("a mask size out of range");
      return false;
    }
  }
  t.frames.resize(frames);
  for (auto& f : t.frames) {
    // 25 words is the exact size of one object: 4 fields, 8 colour values, 4 bounds, 6 matrix
    // floats and 3 skipped words.
    const uint32_t placed = r.Count(25, "a placed object count past the block");
    f.left = r.F32() * kTwipsToPixels;
    f.right = r.F32() * kTwipsToPixels;
    f.top = r.F32() * kTwipsToPixels;
    f.bottom = r.F32() * kTwipsToPixels;
    if (r.Failed()) return false;
    f.objects.resize(placed);
    for (auto& p : f.objects) {
      p.present = r.I32();
      p.object_index = r.I32();
      p.depth = r.I32();
      p.clip_depth = r.I32();
      // Stored blue, green, red, alpha; kept red, green, blue, alpha.
      for (int i : {2, 1, 0, 3}) p.colour_mult[static_cast<size_t>(i)] = r.I32();
      for (int i : {2, 1, 0, 3}) p.colour_add[static_cast<size_t>(i)] = r.I32();
      // The copy has to come after colour_add is read; clearing red here leaves colour_add itself
      // as stored.
      p.fringe_colour_add = p.colour_add;
      p.fringe_colour_add[0] = 0;
      for (auto& b : p.bounds) b = r.F32() * kTwipsToPixels;
      p.matrix = ReadMatrix(r);
      r.Skip(3);  // the matrix's third column, not used
      if (r.Failed()) return false;
      if (p.object_index < 0 || static_cast<size_t>(p.object_index) >= data.objects.size()) {
        r.Fail("a placed object outside the object table");
        return false;
      }
    }
  }
  data.masks.resize(masks);
  for (auto& m : data.masks) {
    const uint32_t len = r.U32();
    // The start is noted before the skip, and decoding waits until the skip has succeeded, so the
    // decoder only sees bytes inside the block. It gets the unpadded length, or padding bytes
    // would count as runs.
    const size_t at = r.Pos();
    r.SkipPadded(len);
    if (r.Failed()) return false;
    VectorMask_DecodeRle(block + at, len, t.mask_width, t.mask_height, &m);
  }
  return true;
}

// The bytes 10 20 30 FF (hex) give the word 0xFF102030.
uint32_t PixelFromBytes(const uint8_t* e) {
  // Stored e0 e1 e2 e3 as blue, green, red, alpha: the word has red lowest.
  return uint32_t{e[2]} | uint32_t{e[1]} << 8 | uint32_t{e[0]} << 16 | uint32_t{e[3]} << 24;
}

}  // namespace

VectorMatrix VectorMatrix_FromStored(float a, float c, float tx, float b, float d, float ty) {
  // With row vectors the translation sits in the fourth row. With a = 2, c = 0 and tx = 100, the
  // point (10, 0) gets x = 2 x 10 + 100 = 120.
  VectorMatrix m{};
  m[0] = a;    // m00
  m[1] = b;    // m01
  m[4] = c;    // m10
  m[5] = d;    // m11
  m[10] = 1;   // m22
  m[12] = tx;  // m30
  m[13] = ty;  // m31
  m[15] = 1;   // m33
  return m;
}

void VectorMask_DecodeRle(const uint8_t* bytes, size_t size, int32_t width, int32_t height,
                          std::vector<uint8_t>* out) {
  // A width or height of zero or less gives an empty mask, and the loop below then does nothing.
  const size_t total =
      width > 0 && height > 0 ? static_cast<size_t>(width) * static_cast<size_t>(height) : 0;
  out->assign(total, 0);
  size_t at = 0;
  for (size_t i = 0; i < size && at < total; ++i) {
    // The byte 0x83 writes 4 pixels of 1, and 0x02 writes 3 pixels of 0. The minimum cuts a run
    // that would pass the end of the mask.
    const size_t run = std::min<size_t>((bytes[i] & 0x7F) + 1u, total - at);
    std::memset(out->data() + at, bytes[i] >> 7, run);
    at += run;
  }
}

bool VectorData_Read(const uint8_t* block, size_t size, VectorData* out, std::string* error) {
  *out = VectorData{};
  if (block == nullptr) {
    if (error != nullptr) *error = "no vector data";
    return false;
  }
  BlockReader r(block, size);
  const uint32_t first = r.U32();
  uint32_t jpegLength = first;
  out->version = 4;
  // The top bit tells the two headers apart. 0x80000010 followed by 8 means 16 bytes of tables in
  // format 8; a first word of 0x10 means 16 bytes in format 4, with no version word.
  if ((first & 0x80000000u) != 0) {
    jpegLength = first & 0x7FFFFFFFu;
    out->version = r.I32();
  }
  out->jpeg_tables_offset = r.Pos();
  out->jpeg_tables_size = jpegLength;
  r.SkipPadded(jpegLength);
  const uint32_t n = r.Count(2, "an object count past the block");
  out->objects.resize(n);
  // The results of ReadShape and ReadBitmapObject can be ignored, as the reader remembers a
  // failure and ends the loop. An object of another kind keeps its place in the table with just
  // its kind and id, so later object indices still match.
  for (size_t i = 0; i < n && !r.Failed(); ++i) {
    VectorObject& o = out->objects[i];
    o.kind = r.I32();
    o.id = r.I32();
    if (o.kind == kVectorObjectShape) {
      ReadShape(r, *out, i, &o);
    } else if (o.kind == kVectorObjectBitmap) {
      ReadBitmapObject(r, *out, &o);
    }
  }
  if (!r.Failed()) ReadTimeline(r, block, *out);
  // A failure at any depth ends up here, and the partly filled records are dropped so that callers
  // never see them.
  if (r.Failed()) {
    if (error != nullptr) *error = r.Error();
    *out = VectorData{};
    return false;
  }
  return true;
}

// Finds the two records around p and blends them channel by channel. The search takes the first
// record at or above p, so the ratios are expected in ascending order.
uint32_t VectorGradient_ColourAt(const VectorFillStyle& style, int32_t p) {
  const auto& recs = style.records;
  if (recs.empty()) return 0;
  p = std::clamp(p, 0, 255);
  if (p < recs[0].ratio) return recs[0].colour;
  size_t i = 1;
  while (i < recs.size() && recs[i].ratio < p) ++i;
  // p lies beyond the last record, whose colour extends to the end. A single record gives one
  // colour throughout.
  if (i >= recs.size()) return recs.back().colour;
  const int64_t r0 = recs[i - 1].ratio, r1 = recs[i].ratio;
  const uint32_t c0 = recs[i - 1].colour, c1 = recs[i].colour;
  // The blend weight runs from 0 to 256. For ratios 0 and 255, p = 128 gives 128 x 256 / 255 =
  // 128. Two records with the same ratio give 0, which avoids dividing by zero.
  const int64_t t = r1 == r0 ? 0 : ((p - r0) * 256) / (r1 - r0);
  uint32_t result = 0;
  for (int shift = 0; shift < 32; shift += 8) {
    const int64_t b0 = (c0 >> shift) & 0xFF, b1 = (c1 >> shift) & 0xFF;
    // Each product is rounded down on its own. With t = 128, blending 0 to 255 gives 127, and
    // blending 255 with 255 gives 127 + 127 = 254.
    const int64_t v = ((t * b1) >> 8) + (((256 - t) * b0) >> 8);
    result |= static_cast<uint32_t>(v & 0xFF) << shift;
  }
  return result;
}

std::vector<uint32_t> VectorGradient_Ramp(const VectorFillStyle& style, int32_t* width,
                                          int32_t* height) {
  std::vector<uint32_t> pixels;
  *width = *height = 0;
  // Any other gradient type leaves both sizes 0 and the pixels empty.
  if (style.gradient_type == kVectorGradientLinear) {
    *width = 256;
    *height = 1;
    pixels.resize(256);
    for (int32_t i = 0; i < 256; ++i) pixels[static_cast<size_t>(i)] = VectorGradient_ColourAt(style, i);
  } else if (style.gradient_type == kVectorGradientRadial) {
    *width = *height = 64;
    pixels.resize(64 * 64);
    for (int32_t row = 0; row < 64; ++row) {
      for (int32_t col = 0; col < 64; ++col) {
        const double dist = std::sqrt(double((col - 31) * (col - 31) + (row - 31) * (row - 31)));
        // The centre is texel (31, 31), and a distance of 31 maps to position 255. The corner (63,
        // 63) is about 45.25 away and gives 372, which VectorGradient_ColourAt clamps to 255.
        const int32_t p = static_cast<int32_t>(dist / 31.0 * 255.0);
        pixels[static_cast<size_t>(row * 64 + col)] = VectorGradient_ColourAt(style, p);
      }
    }
  }
  return pixels;
}

// 'block' must be the block the object was read from, because the object holds offsets into it.
bool VectorBitmap_DecodeRaw(const VectorData& data, const uint8_t* block, size_t size,
                            const VectorObject& o, std::vector<uint32_t>* pixels) {
  (void)data;
  pixels->clear();
  if (o.kind != kVectorObjectBitmap || o.bitmap_type < 5 || o.bitmap_type > 9) return false;
  if (o.width <= 0 || o.height <= 0 ||
      static_cast<uint64_t>(o.width) * static_cast<uint64_t>(o.height) > kMaxBitmapPixels) {
    return false;
  }
  // Each offset is tested first so that the subtraction after it cannot wrap.
  if (o.data_offset > size || o.data_size > size - o.data_offset ||
      o.table_offset > size || o.table_size > size - o.table_offset) {
    return false;
  }
  const uint8_t* d = block + o.data_offset;
  const size_t w = static_cast<size_t>(o.width), h = static_cast<size_t>(o.height);
  pixels->assign(w * h, 0);
  // Types 5 and 8 store one byte per pixel, an index into a table of 4-byte colours. Types 6, 7
  // and 9 store 4 bytes per pixel directly.
  if (o.bitmap_type == 5 || o.bitmap_type == 8) {
    // Indexed rows are padded to a multiple of 4 bytes: with w = 5 the stride is 8, and the pixel
    // at x = 1, y = 2 is byte 17.
    const size_t stride = (w + 3) & ~size_t{3};
    const size_t entries = o.table_size / 4;
    const uint8_t* table = block + o.table_offset;
    for (size_t y = 0; y < h; ++y) {
      for (size_t x = 0; x < w; ++x) {
        const size_t at = y * stride + x;
        if (at >= o.data_size) return true;  // short data: the rest stays 0
        const size_t index = d[at];
        if (index < entries) (*pixels)[y * w + x] = PixelFromBytes(table + index * 4);
      }
    }
  } else {
    // 4-byte pixels need no row padding, so the image is one continuous run. Pixels beyond the
    // stored data stay 0, and surplus data is ignored.
    const size_t n = std::min(o.data_size / 4, w * h);
    for (size_t i = 0; i < n; ++i) (*pixels)[i] = PixelFromBytes(d + i * 4);
  }
  return true;
}
