// Writes vector data blocks word by word in the order the runner reads them.
#include "support/vector_block_writer.h"

#include <cstring>

namespace test {
namespace {

// Grows the block as one flat byte list. Integers are split lowest byte first, so the output
// doesn't depend on the host's byte order. All writers but Bytes append whole 4-byte words, so the
// block stays word-aligned as long as every Bytes run is followed by Pad before the next word.
class Words {
 public:
  void U32(uint32_t v) {
    for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<uint8_t>(v >> (8 * i)));
  }
  void I32(int32_t v) { U32(static_cast<uint32_t>(v)); }
  void F32(float f) {
    uint32_t w;
    std::memcpy(&w, &f, 4);
    U32(w);
  }
  void Bytes(const std::vector<uint8_t>& b) { bytes.insert(bytes.end(), b.begin(), b.end()); }
  // Pads by the length of the whole block, not of the last run, so runs can be joined first: 5, 3
  // and 1 bytes after an aligned position make 9 and get three zeros.
  void Pad() {
    while (bytes.size() % 4 != 0) bytes.push_back(0);
  }
  void Matrix(const VecMatrixDef& m) {
    for (float f : m) F32(f);
    for (int i = 0; i < 3; ++i) U32(0);  // the third column, not read
  }
  void Floats(const std::vector<float>& v) {
    for (float f : v) F32(f);
  }
  // Each 16-bit index takes a full 32-bit word.
  void Indices(const std::vector<uint16_t>& v) {
    for (uint16_t i : v) U32(i);
  }
  std::vector<uint8_t> bytes;
};

// A kind other than 1, 2 or 3 writes its kind word and nothing more. The version must be the one
// in the block's header, since a gradient is one word shorter below version 8.
void WriteFill(Words& w, int32_t version, const VecFillDef& f) {
  w.I32(f.kind);
  if (f.kind == 1) {
    w.U32(f.colour);
  } else if (f.kind == 2) {
    w.I32(f.gradientType);
    if (version >= 8) w.I32(f.tpeIndex);
    w.Matrix(f.matrix);
    w.U32(static_cast<uint32_t>(f.records.size()));
    for (const auto& [ratio, colour] : f.records) {
      w.I32(ratio);
      w.U32(colour);
    }
  } else if (f.kind == 3) {
    w.I32(f.fillType);
    w.I32(f.bitmapId);
    w.Matrix(f.matrix);
  }
}

void WriteSubshape(Words& w, int32_t version, const VecSubshapeDef& s) {
  w.U32(0);
  w.I32(s.fillStyle);
  w.I32(s.lineStyle);
  // Counts are in elements, not stored numbers: 8 floats give 4 vertices. The arrays are then
  // written whole, so their lengths must be multiples of 2 or 3 for the counts to match.
  w.U32(static_cast<uint32_t>(s.fillVerts.size() / 2));
  w.U32(static_cast<uint32_t>(s.pairs.size() / 2));
  w.U32(static_cast<uint32_t>(s.fillTris.size() / 3));
  w.U32(static_cast<uint32_t>(s.lineVerts.size() / 2));
  w.U32(static_cast<uint32_t>(s.lineTris.size() / 3));
  // Version 5 adds the fill fringe and version 6 the line fringe. Below those versions both the
  // counts and the arrays are left out, even when the definition fills them.
  const bool fillFringe = version >= 5, lineFringe = version >= 6;
  if (fillFringe) {
    w.U32(static_cast<uint32_t>(s.fillEdges.size() / 2));
    w.U32(static_cast<uint32_t>(s.fillOffsets.size() / 2));
  }
  if (lineFringe) {
    w.U32(static_cast<uint32_t>(s.lineEdges.size() / 2));
    w.U32(static_cast<uint32_t>(s.lineOffsets.size() / 2));
  }
  w.Floats(s.fillVerts);
  w.Indices(s.pairs);
  w.Indices(s.fillTris);
  w.Floats(s.lineVerts);
  w.Indices(s.lineTris);
  if (fillFringe) {
    w.Indices(s.fillEdges);
    w.Floats(s.fillOffsets);
  }
  if (lineFringe) {
    w.Indices(s.lineEdges);
    w.Floats(s.lineOffsets);
  }
}

void WriteObject(Words& w, int32_t version, const VecObjectDef& o) {
  w.I32(o.kind);
  w.I32(o.id);
  if (o.kind == 1) {
    for (float f : o.bounds) w.F32(f);
    w.U32(static_cast<uint32_t>(o.groups.size()));
    for (const auto& g : o.groups) {
      // All three counts come before the first array of the group.
      w.U32(static_cast<uint32_t>(g.fills.size()));
      w.U32(static_cast<uint32_t>(g.lineColours.size()));
      w.U32(static_cast<uint32_t>(g.subshapes.size()));
      for (const auto& f : g.fills) WriteFill(w, version, f);
      for (uint32_t c : g.lineColours) w.U32(c);
      for (const auto& s : g.subshapes) WriteSubshape(w, version, s);
    }
  } else if (o.kind == 2) {
    w.I32(o.bitmapType);
    w.I32(o.width);
    w.I32(o.height);
    // From version 8 a bitmap ends with its index; its data, alpha and table are ignored.
    if (version >= 8) {
      w.I32(o.tpeIndex);
      return;
    }
    w.U32(static_cast<uint32_t>(o.data.size()));
    w.U32(static_cast<uint32_t>(o.alpha.size()));
    w.U32(static_cast<uint32_t>(o.table.size()));
    w.Bytes(o.data);
    w.Bytes(o.alpha);
    w.Bytes(o.table);
    w.Pad();
  }
}

}  // namespace

std::vector<uint8_t> WriteVectorBlock(const VectorBlockDef& def) {
  Words w;
  const uint32_t j = static_cast<uint32_t>(def.jpegTables.size());
  if (def.version == 4) {
    w.U32(j);
  } else {
    // The top bit says that a version word follows. Five table bytes at version 8 give 0x80000005,
    // 8, the five bytes and three zeros.
    w.U32(j | 0x80000000u);
    w.I32(def.version);
  }
  w.Bytes(def.jpegTables);
  w.Pad();
  w.U32(static_cast<uint32_t>(def.objects.size()));
  for (const auto& o : def.objects) WriteObject(w, def.version, o);
  w.U32(0);
  w.U32(static_cast<uint32_t>(def.frames.size()));
  for (float f : def.bounds) w.F32(f);
  w.U32(static_cast<uint32_t>(def.masks.size()));
  w.I32(def.maskWidth);
  w.I32(def.maskHeight);
  for (const auto& f : def.frames) {
    w.U32(static_cast<uint32_t>(f.placed.size()));
    for (float b : f.bounds) w.F32(b);
    for (const auto& p : f.placed) {
      w.I32(p.present);
      w.I32(p.object);
      w.I32(p.depth);
      w.I32(p.clipDepth);
      for (int i : {2, 1, 0, 3}) w.I32(p.mult[static_cast<size_t>(i)]);  // stored b, g, r, a
      for (int i : {2, 1, 0, 3}) w.I32(p.add[static_cast<size_t>(i)]);
      for (float b : p.bounds) w.F32(b);
      w.Matrix(p.matrix);
    }
  }
  for (const auto& m : def.masks) {
    // The length leaves out the padding: a 5-byte mask writes 5 here but takes 8 bytes after it.
    w.U32(static_cast<uint32_t>(m.size()));
    w.Bytes(m);
    w.Pad();
  }
  // A member of a local isn't moved implicitly on return; without the move the whole block would
  // be copied.
  return std::move(w.bytes);
}

std::vector<uint8_t> VectorMaskRle(const std::vector<uint8_t>& pixels) {
  std::vector<uint8_t> out;
  size_t i = 0;
  while (i < pixels.size()) {
    const bool solid = pixels[i] != 0;
    // The run counts pixel i itself and stops at 128, because run - 1 has to fit in the low seven
    // bits. Runs may cross row ends. 130 solid pixels and 2 empty ones give 0xFF, 0x81, 0x01.
    size_t run = 1;
    while (run < 128 && i + run < pixels.size() && (pixels[i + run] != 0) == solid) ++run;
    out.push_back(static_cast<uint8_t>((solid ? 0x80 : 0) | (run - 1)));
    i += run;
  }
  return out;
}

VecSubshapeDef VecSquare(float twips, int32_t fillStyle) {
  VecSubshapeDef s;
  s.fillStyle = fillStyle;
  // The corners go round the square, so triangles 0-1-2 and 0-2-3 share the diagonal from corner 0
  // to corner 2.
  s.fillVerts = {0, 0, twips, 0, twips, twips, 0, twips};
  s.fillTris = {0, 1, 2, 0, 2, 3};
  return s;
}

}  // namespace test
