// libFuzzer entry point: the input is a vector data block (a ".qbs" file). Reading must never
// touch a byte outside the input nor allocate what the block cannot fill; a block that reads must
// hold only indices that name what they point at, and its bitmaps (JPEG with a separate zlib
// alpha block among them) and ramps must decode to whole images.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "read_pixels.h"
#include "sprite/vector_sprite.h"
#include "sprite/vector_sprite_load.h"
#include "vm/errors.h"

namespace {

void CheckPart(const VectorSubshapePart& part) {
  const size_t verts = part.vertices.size() / 2;
  for (uint16_t i : part.triangles) {
    if (i >= verts) __builtin_trap();
  }
  for (uint16_t i : part.fringe_edges) {
    if (i >= verts) __builtin_trap();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_SuppressErrors = true;  // a decoder's fatal error only sets the error flag
  VectorData d;
  std::string error;
  if (!VectorData_Read(data, size, &d, &error)) {
    if (error.empty() || !d.objects.empty()) __builtin_trap();
    return 0;
  }
  for (const VectorObject& o : d.objects) {
    for (const VectorStyleGroup& g : o.groups) {
      for (const VectorSubshape& s : g.subshapes) {
        CheckPart(s.fill);
        CheckPart(s.line);
        if (s.fill.style_index >= static_cast<int32_t>(g.fill_styles.size())) __builtin_trap();
        if (s.line.style_index >= static_cast<int32_t>(g.line_colours.size())) __builtin_trap();
      }
      for (const VectorFillStyle& f : g.fill_styles) {
        if (f.kind != kVectorFillGradient) continue;
        int32_t w = 0, h = 0;
        const std::vector<uint32_t> ramp = VectorGradient_Ramp(f, &w, &h);
        if (ramp.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) __builtin_trap();
      }
    }
    std::vector<uint32_t> pixels;
    if (VectorBitmap_DecodeRaw(d, data, size, o, &pixels) &&
        pixels.size() != static_cast<size_t>(o.width) * static_cast<size_t>(o.height)) {
      __builtin_trap();
    }
    // Every kind of bitmap, the encoded ones and their separate alpha blocks included (a JPEG
    // declaring a huge frame only costs time).
    int32_t w = 0, h = 0;
    pixels.clear();
    if (o.kind == kVectorObjectBitmap && !JpegDeclaresHugeFrame(data, size) &&
        VectorBitmap_Decode(d, data, size, o, &pixels, &w, &h) &&
        pixels.size() != static_cast<size_t>(w) * static_cast<size_t>(h)) {
      __builtin_trap();
    }
  }
  for (const VectorFrame& f : d.timeline.frames) {
    for (const VectorPlacedObject& p : f.objects) {
      if (p.object_index < 0 || static_cast<size_t>(p.object_index) >= d.objects.size()) {
        __builtin_trap();
      }
    }
  }
  const size_t maskBytes = static_cast<size_t>(d.timeline.mask_width) *
                           static_cast<size_t>(d.timeline.mask_height);
  for (const auto& m : d.masks) {
    if (m.size() != maskBytes) __builtin_trap();
  }
  return 0;
}
