// Vector frames through the vertex batch. Clip masks count up in the stencil buffer: a mask
// increments where it covers, later objects draw where the stencil equals the open mask count,
// and a mask whose depth range has ended is drawn again with decrement. Shapes come triangulated
// from the data block; only the points are transformed here.
#include "draw/vector_sprite_draw.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "draw/draw_depth.h"
#include "draw/gpu_state.h"
#include "draw/shader_table.h"
#include "platform/console.h"
#include "platform/matrix.h"
#include "render/display.h"
#include "render/render_states.h"
#include "render/vertex_batch.h"
#include "sprite/sprite.h"
#include "sprite/texture_table.h"
#include "sprite/vector_sprite.h"

namespace {

// Render-state values used by the stencil walk.
constexpr int32_t kCmpEqual = 3;
constexpr int32_t kCmpAlways = 8;
constexpr int32_t kOpKeep = 1;
constexpr int32_t kOpIncrWrap = 7;
constexpr int32_t kOpDecrWrap = 8;
constexpr int32_t kSamplerAddressU = 2;
constexpr int32_t kSamplerAddressV = 3;
constexpr int32_t kAddressWrap = 0;
constexpr int32_t kAddressClamp = 1;

// The vertex of untextured parts; textured ones use the 24-byte GRTexturedVertex.
struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};
// The batch is given the stride as a literal 16, so padding or a new member would misplace the
// vertices after the first.
static_assert(sizeof(ColourVertex) == 16);

// Filled by position in VectorSprite_Draw. The members share one type, so a changed order would
// compile and restore the wrong states.
struct SavedStates {
  int32_t samplerU, samplerV, ref, enable, func, pass, colourWrite, zWrite;
};

// Colours of one draw: the draw colour with its alpha, and with alpha 0 (fringes).
struct DrawColours {
  uint32_t withAlpha;
  uint32_t withoutAlpha;
};

// The part of a 4 x 4 matrix that moves flat points, with points as row vectors and the
// translation in row 3. Depth is left out because vertices take the drawing depth.
struct Affine {
  float m00, m10, m30, m01, m11, m31;
  void Apply(float x, float y, float* ox, float* oy) const {
    *ox = m00 * x + m10 * y + m30;
    *oy = m01 * x + m11 * y + m31;
  }
};

Affine AffineOf(const Matrix44& m) {
  return {m.At(0, 0), m.At(1, 0), m.At(3, 0), m.At(0, 1), m.At(1, 1), m.At(3, 1)};
}

Matrix44 ToMatrix(const VectorMatrix& v) {
  Matrix44 m;
  // Copies the full 16 elements, so a VectorMatrix must be at least that large and use the same
  // element order.
  std::memcpy(m.m, v.data(), sizeof(m.m));
  return m;
}

Matrix44 Translation(float x, float y) {
  Matrix44 m = kMatrixIdentity;
  m.At(3, 0) = x;
  m.At(3, 1) = y;
  return m;
}

Matrix44 Scale(float x, float y) {
  Matrix44 m = kMatrixIdentity;
  m.At(0, 0) = x;
  m.At(1, 1) = y;
  return m;
}

// With row vectors a is applied first and b second, so nested calls read in the order the steps
// happen to a point.
Matrix44 Mul(const Matrix44& a, const Matrix44& b) {
  Matrix44 r;
  Matrix_Multiply(r, a, b);
  return r;
}

// c (x) k: each channel of c times the channel of k, shifted right by 8.
uint32_t Modulate(uint32_t c, uint32_t k) {
  uint32_t r = 0;
  // The shift divides by 256 rather than 255, so full times full gives 65025 >> 8 = 254, not 255.
  for (int s = 0; s < 32; s += 8) r |= ((((c >> s) & 0xFF) * ((k >> s) & 0xFF)) >> 8) << s;
  return r;
}

// t(v) = (mult x v) >> 8 + add per channel (red, green, blue, alpha), limited to 0..255.
uint32_t Transform(uint32_t c, const std::array<int32_t, 4>& mult,
                   const std::array<int32_t, 4>& add) {
  uint32_t r = 0;
  for (size_t i = 0; i < 4; ++i) {
    // A mult of 256 keeps a channel as it is; 128 with an add of 10 turns 200 into 110. The 64-bit
    // product cannot overflow before the clamp.
    const int64_t v = ((int64_t{mult[i]} * ((c >> (8 * i)) & 0xFF)) >> 8) + add[i];
    r |= static_cast<uint32_t>(std::clamp<int64_t>(v, 0, 255)) << (8 * i);
  }
  return r;
}

// Texture coordinates for a textured fill: u = p x uv-matrix.
struct FillTexture {
  GRTexture* texture = nullptr;
  Matrix44 uv = kMatrixIdentity;
};

// Null for an index outside the frames, which callers treat as nothing to sample.
const TexturePageEntry* EntryAt(const CSprite& s, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= s.frames.size()) return nullptr;
  return s.frames[static_cast<size_t>(index)];
}

// Whether the fill can be drawn and with which texture; sets the sampler addressing.
bool PrepareFill(const CSprite& sprite, const VectorData& data, const VectorFillStyle& style,
                 FillTexture* out) {
  // A solid fill needs no texture and leaves the sampler states alone.
  if (style.kind == kVectorFillSolid) return true;
  const Matrix44 fill = ToMatrix(style.matrix);
  if (style.kind == kVectorFillGradient) {
    // Gradient space is -16384..16384 on both axes: mapped onto 0..1.
    const Matrix44 square = Mul(Scale(1.0f / 32768.0f, 1.0f / 32768.0f), Translation(0.5f, 0.5f));
    if (style.tpe_index >= 0) {
      const TexturePageEntry* e = EntryAt(sprite, style.tpe_index);
      if (e == nullptr || !Texture_Exists(e->texture)) return false;
      const TextureSlot* slot = Texture_GetRecord(e->texture);
      const float tw = slot->uScale, th = slot->vScale;  // 1 / texture size
      // The span is one texel short of the entry, so the far end of the gradient stays inside it:
      // an entry 64 wide at 10 is sampled from 10 to 73.
      const Matrix44 page = Mul(Scale((e->w - 1) * tw, (e->h - 1) * th), Translation(e->x * tw, e->y * th));
      out->texture = Texture_Get(e->texture);
      // A point goes from shape space to gradient space, then to 0..1, then into the entry's
      // rectangle on the page.
      out->uv = Mul(Mul(fill, square), page);
    } else {
      // A ramp with a texture of its own fills that texture, so 0..1 is used directly, without a
      // page step.
      if (!Texture_Exists(style.ramp_texture)) return false;
      out->texture = Texture_Get(style.ramp_texture);
      out->uv = Mul(fill, square);
    }
    GPUState_SetSamplerState(0, kSamplerAddressU, kAddressClamp);
    GPUState_SetSamplerState(0, kSamplerAddressV, kAddressClamp);
    return out->texture != nullptr;
  }
  // Returning false makes DrawShape leave out this fill and its fringe; the line part is still
  // drawn.
  if (style.kind != kVectorFillBitmap || style.bitmap_object < 0) return false;
  // Only the lower bound is tested above, so the loaded data must keep this index inside objects.
  const VectorObject& bitmap = data.objects[static_cast<size_t>(style.bitmap_object)];
  if (bitmap.tpe_index < 0) {
    if (!Texture_Exists(bitmap.texture)) return false;
    const TextureSlot* slot = Texture_GetRecord(bitmap.texture);
    out->texture = Texture_Get(bitmap.texture);
    out->uv = Mul(fill, Scale(slot->uScale, slot->vScale));
  } else {
    const TexturePageEntry* e = EntryAt(sprite, bitmap.tpe_index);
    if (e == nullptr || !Texture_Exists(e->texture)) return false;
    const TextureSlot* slot = Texture_GetRecord(e->texture);
    // The fill matrix yields pixels of the original bitmap, while the entry may be stored smaller.
    // With 100 pixels stored as 50, pixel 80 lands 40 texels into the entry. A size of 0 counts as
    // 1 to avoid dividing by it.
    const float ow = e->originalWidth != 0 ? e->originalWidth : 1;
    const float oh = e->originalHeight != 0 ? e->originalHeight : 1;
    const Matrix44 page = Mul(Scale(e->w / ow * slot->uScale, e->h / oh * slot->vScale),
                              Translation(e->x * slot->uScale, e->y * slot->vScale));
    out->texture = Texture_Get(e->texture);
    out->uv = Mul(fill, page);
  }
  // The low bit of fill_type picks clamping over repeating. The mode stays set until a later
  // textured fill changes it or VectorSprite_Draw restores the saved one.
  const int32_t mode = (style.fill_type & 1) != 0 ? kAddressClamp : kAddressWrap;
  GPUState_SetSamplerState(0, kSamplerAddressU, mode);
  GPUState_SetSamplerState(0, kSamplerAddressV, mode);
  return out->texture != nullptr;
}

// Under a script shader, solid fills and lines sample the sprite's first frame at its top-left
// texel: a shader reading its base texture then sees that texel rather than nothing bound.
bool PrepareSolidTexture(const CSprite& sprite, FillTexture* out) {
  // Without a script shader solid parts stay untextured and go out in the 16-byte format.
  if (Shader_WantedRecord() == nullptr) return false;
  const TexturePageEntry* e = EntryAt(sprite, 0);
  if (e == nullptr || !Texture_Exists(e->texture)) return false;
  const TextureSlot* slot = Texture_GetRecord(e->texture);
  Matrix44 uv = Translation(e->x * slot->uScale, e->y * slot->vScale);
  // With the diagonal at 0 only the translation is left, so whatever the point, the coordinates
  // are the entry's top-left corner.
  uv.At(0, 0) = 0.0f;
  uv.At(1, 1) = 0.0f;
  out->texture = Texture_Get(e->texture);
  out->uv = uv;
  return out->texture != nullptr;
}

// Writes one vertex of either format.
void PutVertex(void* mem, int32_t i, const FillTexture* tex, const Affine& uv, float px, float py,
               float x, float y, float z, uint32_t colour) {
  // This choice must agree with the stride the callers reserve, 24 bytes with a texture and 16
  // without.
  if (tex != nullptr) {
    auto* v = static_cast<GRTexturedVertex*>(mem) + i;
    uv.Apply(px, py, &v->u, &v->v);
    v->colour = colour;
    v->x = x;
    v->y = y;
    v->z = z;
  } else {
    static_cast<ColourVertex*>(mem)[i] = {x, y, z, colour};
  }
}

// Emits the fringe of one part: a quad per fringe edge from the inner points (inner colour) to
// the points moved out by their offsets times 'width' (outer colour). Edges whose vertices have
// no offset are left out.
void EmitFringe(const VectorSubshapePart& part, const Affine& m, float width, uint32_t inner,
                uint32_t outer, const FillTexture* tex) {
  // Offsets are stored as x, y pairs, one pair per vertex.
  const size_t offsets = part.fringe_offsets.size() / 2;
  std::vector<size_t> edges;
  for (size_t e = 0; e + 1 < part.fringe_edges.size(); e += 2) {
    if (part.fringe_edges[e] < offsets && part.fringe_edges[e + 1] < offsets) edges.push_back(e);
  }
  // Counted in whole edges of six vertices, so no quad is split between two reservations.
  const int32_t perBatch = GR_Batch_MaxVerts() / 6;
  const float z = Draw_GetDepth();
  const Affine uv = tex != nullptr ? AffineOf(tex->uv) : Affine{};
  const auto total = static_cast<int32_t>(edges.size());
  for (int32_t first = 0; first < total; first += perBatch) {
    const int32_t n = std::min(perBatch, total - first);
    void* mem = GR_Batch_AllocVerts(kPrimTriangleList, tex != nullptr ? tex->texture : nullptr,
                                    tex != nullptr ? 24 : 16, 6 * n);
    // When a reservation fails, the rest of this fringe is dropped; batches already written stay.
    if (mem == nullptr) return;
    for (int32_t k = 0; k < n; ++k) {
      const size_t e = edges[static_cast<size_t>(first + k)];
      struct Point {
        float px, py, x, y;
      } in[2], out[2];
      for (int j = 0; j < 2; ++j) {
        const size_t vi = part.fringe_edges[e + static_cast<size_t>(j)];
        const float px = part.vertices[2 * vi], py = part.vertices[2 * vi + 1];
        const float dx = part.fringe_offsets[2 * vi] * width;
        const float dy = part.fringe_offsets[2 * vi + 1] * width;
        in[j] = {px, py, 0, 0};
        m.Apply(px, py, &in[j].x, &in[j].y);
        // The offset moves by the matrix's 2 x 2 part only.
        out[j] = {px + dx, py + dy, in[j].x + m.m00 * dx + m.m10 * dy,
                  in[j].y + m.m01 * dx + m.m11 * dy};
      }
      // Two triangles share the diagonal from in[1] to out[0]. The outer points also carry moved
      // fill coordinates, so a texture continues across the fringe.
      const Point* tri[6] = {&in[0], &in[1], &out[0], &out[0], &in[1], &out[1]};
      for (int32_t t = 0; t < 6; ++t) {
        // Places 2, 3 and 5 of the list above are the outer points; the list and this test must
        // change together.
        const uint32_t c = (t == 2 || t == 3 || t == 5) ? outer : inner;
        PutVertex(mem, 6 * k + t, tex, uv, tri[t]->px, tri[t]->py, tri[t]->x, tri[t]->y, z, c);
      }
    }
  }
}

// Emits the triangles of one part, in reservations that fit the batch.
void EmitTriangles(const VectorSubshapePart& part, const Affine& m, uint32_t colour,
                   const FillTexture* tex) {
  // Whole triangles per reservation: a batch limit of 1000 vertices gives 333 triangles, or 999
  // vertices.
  const int32_t perBatch = GR_Batch_MaxVerts() / 3;
  const float z = Draw_GetDepth();
  const Affine uv = tex != nullptr ? AffineOf(tex->uv) : Affine{};
  const int32_t total = part.TriangleCount();
  for (int32_t first = 0; first < total; first += perBatch) {
    const int32_t n = std::min(perBatch, total - first);
    void* mem = GR_Batch_AllocVerts(kPrimTriangleList, tex != nullptr ? tex->texture : nullptr,
                                    tex != nullptr ? 24 : 16, 3 * n);
    if (mem == nullptr) return;
    for (int32_t i = 0; i < 3 * n; ++i) {
      // Indices run on across reservations, while the vertex position i restarts at 0 in each of
      // them.
      const size_t vi = part.triangles[static_cast<size_t>(3 * first + i)];
      const float px = part.vertices[2 * vi], py = part.vertices[2 * vi + 1];
      float x, y;
      m.Apply(px, py, &x, &y);
      PutVertex(mem, i, tex, uv, px, py, x, y, z, colour);
    }
  }
}

// Anti-aliasing of one object: on, and the fringe width in shape units.
struct Fringe {
  bool on = false;
  float width = 1.0f;
};

void DrawShape(const CSprite& sprite, const VectorData& data, const VectorObject& shape,
               const Affine& m, const DrawColours& colours, const VectorPlacedObject& placed,
               const Fringe& aa, const FillTexture* solidTexture) {
  if (shape.kind != kVectorObjectShape) return;
  for (const VectorStyleGroup& g : shape.groups) {
    for (const VectorSubshape& s : g.subshapes) {
      const VectorSubshapePart& fill = s.fill;
      if (fill.style_index >= 0 && fill.TriangleCount() > 0) {
        if (fill.VertexCount() > kVectorMaxSubshapeVerts) {
          g_pRuntimeConsole->Output("SWF subshape has too many verts!!\n");
          continue;  // the whole subshape, line part too
        }
        const bool fringe = aa.on && !fill.fringe_offsets.empty();
        if (fringe && fill.fringe_offsets.size() / 2 > size_t{kVectorMaxSubshapeVerts}) {
          g_pRuntimeConsole->Output("SWF subshape has too many aa verts!!\n");
          continue;
        }
        const VectorFillStyle& style = g.fill_styles[static_cast<size_t>(fill.style_index)];
        FillTexture tex;
        if (PrepareFill(sprite, data, style, &tex)) {
          const bool solid = style.kind == kVectorFillSolid;
          // A textured fill gets its own colour from the texture, so its vertices carry just the
          // draw colour; a solid fill multiplies its colour in here.
          const uint32_t inner =
              Transform(solid ? Modulate(style.colour, colours.withAlpha) : colours.withAlpha,
                        placed.colour_mult, placed.colour_add);
          // The alpha going in is 0, so the outer alpha is whatever fringe_colour_add supplies,
          // after clamping.
          const uint32_t outer =
              Transform(solid ? Modulate(style.colour, colours.withoutAlpha) : colours.withoutAlpha,
                        placed.colour_mult, placed.fringe_colour_add);
          // Fringe and triangles use the same inner colour, so they meet without a step. A null
          // solidTexture selects untextured vertices.
          if (fringe) EmitFringe(fill, m, aa.width, inner, outer, solid ? solidTexture : &tex);
          EmitTriangles(fill, m, inner, solid ? solidTexture : &tex);
        }
      }
      // Line parts index at most 65,536 vertices (16-bit indices): drawn whatever their count.
      const VectorSubshapePart& line = s.line;
      if (line.style_index >= 0 && line.TriangleCount() > 0) {
        const uint32_t lc = g.line_colours[static_cast<size_t>(line.style_index)];
        // Lines have plain colours, so they follow the solid path and need no PrepareFill.
        const uint32_t inner =
            Transform(Modulate(lc, colours.withAlpha), placed.colour_mult, placed.colour_add);
        const uint32_t outer = Transform(Modulate(lc, colours.withoutAlpha), placed.colour_mult,
                                         placed.fringe_colour_add);
        if (aa.on && !line.fringe_offsets.empty()) EmitFringe(line, m, aa.width, inner, outer, solidTexture);
        EmitTriangles(line, m, inner, solidTexture);
      }
    }
  }
}

// The shape units that make 'level' pixels on screen under the object matrix: R is half the
// larger on-screen length of the unit vectors.
float FringeWidth(const Matrix44& object, float level) {
  Matrix44 world, view, proj;
  GR_D3D_GetMatrix(2, world.m);
  GR_D3D_GetMatrix(0, view.m);
  GR_D3D_GetMatrix(1, proj.m);
  // The object matrix comes first and the projection last, taking shape units all the way to clip
  // space.
  const Matrix44 all = Mul(Mul(Mul(object, world), view), proj);
  const float z = Draw_GetDepth();
  const float vw = static_cast<float>(g_GRDisplay.viewport[2]);
  const float vh = static_cast<float>(g_GRDisplay.viewport[3]);
  float sx[3], sy[3];
  const float pts[3][2] = {{0, 0}, {1, 0}, {0, 1}};
  for (int i = 0; i < 3; ++i) {
    const float x = pts[i][0], y = pts[i][1];
    float out[4];
    for (int c = 0; c < 4; ++c) {
      // The point is (x, y, depth, 1), because a perspective view scales differently at other
      // depths.
      out[c] = x * all.At(0, c) + y * all.At(1, c) + z * all.At(2, c) + all.At(3, c);
    }
    // A w of 0 is replaced by 1 to avoid a division by zero.
    const float w = out[3] != 0 ? out[3] : 1.0f;
    // Clip space is 2 wide across the viewport, so these lengths come out doubled; the 0.5 below
    // halves them again.
    sx[i] = out[0] / w * vw;
    sy[i] = out[1] / w * vh;
  }
  const auto len = [&](int i) {
    const float d = std::sqrt((sx[i] - sx[0]) * (sx[i] - sx[0]) + (sy[i] - sy[0]) * (sy[i] - sy[0]));
    // A NaN length fails the comparison and becomes 0.
    return d > 0 ? d : 0.0f;
  };
  // If one shape unit covers 0.05 pixels, the doubled length is 0.1 and r is 0.05, so level 1
  // gives a fringe 20 units wide, one pixel. The larger axis decides when the scales differ.
  const float r = 0.5f * std::max(len(1), len(2));
  // An object squeezed to nothing has r = 0 and takes the level itself as its width.
  return r > 0 ? level / r : level;
}

void DrawObject(const CSprite& sprite, const VectorData& data, const VectorPlacedObject& p,
                const Matrix44& spriteMatrix, const DrawColours& colours, bool antiAlias,
                float aaLevel, const FillTexture* solidTexture) {
  // The object's own placement applies first, then that of the whole sprite.
  const Matrix44 object = Mul(ToMatrix(p.matrix), spriteMatrix);
  Fringe aa;
  if (antiAlias) aa = {true, FringeWidth(object, std::clamp(aaLevel, 0.0f, 1.0f))};
  // Tested before object_index is used, so an absent object needs no valid index.
  if (p.present == 0) return;
  DrawShape(sprite, data, data.objects[static_cast<size_t>(p.object_index)], AffineOf(object),
            colours, p, aa, solidTexture);
}

// Prepares the second drawing of a mask, which takes back its increments without touching colour
// or depth. The stencil enable is left to the caller and must already be on.
void BeginMaskClear() {
  GPUState_SetRenderState(kRSStencilFunc, kCmpAlways);
  GPUState_SetRenderState(kRSStencilPass, kOpDecrWrap);
  GPUState_SetRenderState(kRSColourWriteEnable, 0);
  GPUState_SetRenderState(kRSZWriteEnable, 0);
}

}  // namespace

void VectorSprite_Draw(const CSprite& sprite, int32_t frame, float xOrigin, float yOrigin, float x,
                       float y, float xscale, float yscale, float angle, uint32_t colour,
                       float alpha, bool antiAlias, float aaLevel) {
  const VectorData* data = sprite.vector_data.get();
  // An empty timeline also stops here, so the modulo below cannot divide by zero.
  if (data == nullptr || data->timeline.frames.empty()) return;
  const auto count = static_cast<int64_t>(data->timeline.frames.size());
  int64_t f = frame % count;
  // The remainder keeps the sign of the frame: with 10 frames, -1 becomes 9.
  if (f < 0) f += count;
  const VectorFrame& vf = data->timeline.frames[static_cast<size_t>(f)];

  // Read before PrepareFill and the mask steps change them. The restore is at the end of the
  // function, so a return added in between would leak these states into later drawing.
  const SavedStates saved = {
      GPUState_GetSamplerState(0, kSamplerAddressU), GPUState_GetSamplerState(0, kSamplerAddressV),
      GPUState_GetRenderState(kRSStencilRef),        GPUState_GetRenderState(kRSStencilEnable),
      GPUState_GetRenderState(kRSStencilFunc),       GPUState_GetRenderState(kRSStencilPass),
      GPUState_GetRenderState(kRSColourWriteEnable), GPUState_GetRenderState(kRSZWriteEnable)};
  const auto restoreWrites = [&saved] {
    GPUState_SetRenderState(kRSColourWriteEnable, saved.colourWrite);
    GPUState_SetRenderState(kRSZWriteEnable, saved.zWrite);
  };

  FillTexture solid;
  const FillTexture* solidTexture = PrepareSolidTexture(sprite, &solid) ? &solid : nullptr;
  // Truncated, not rounded: alpha 0.5 gives 127.
  const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
  const uint32_t rgb = colour & 0x00FFFFFF;
  const DrawColours colours = {rgb | static_cast<uint32_t>(a) << 24, rgb};
  Matrix44 rotation;
  Matrix_BuildRotationZ(rotation, angle);
  // Shape units are twentieths of a pixel. With origin 10, scale 2, position 100 and no turn,
  // shape x 300 becomes (300 - 200) x 0.1 + 100 = 110.
  const Matrix44 spriteMatrix =
      Mul(Mul(Mul(Translation(-xOrigin * 20.0f, -yOrigin * 20.0f), Scale(xscale * 0.05f, yscale * 0.05f)),
              rotation),
          Translation(x, y));

  std::vector<const VectorPlacedObject*> masks;
  masks.reserve(vf.objects.size());
  // The number of open masks, kept equal to masks.size(). Counting starts from 0, so the stencil
  // buffer must hold 0 where the sprite draws.
  int32_t m = 0;
  // Closing masks by depth works only when the objects are stored in rising depth order.
  for (const VectorPlacedObject& p : vf.objects) {
    // Close the masks whose depth range ended before this object.
    for (size_t i = 0; i < masks.size();) {
      // The end depth is inclusive: a mask with clip_depth 5 still clips an object at depth 5 and
      // is closed by one at depth 6.
      if (masks[i]->clip_depth < p.depth) {
        BeginMaskClear();
        // Drawn without a fringe, as when the mask was opened, so the decrement covers the same
        // pixels as the increment did.
        DrawObject(sprite, *data, *masks[i], spriteMatrix, colours, false, 0, solidTexture);
        // With one mask fewer, visible pixels hold m - 1. If that is 0, the test is switched off
        // below before the object is drawn.
        GPUState_SetRenderState(kRSStencilRef, m - 1);
        GPUState_SetRenderState(kRSStencilFunc, kCmpEqual);
        GPUState_SetRenderState(kRSStencilPass, kOpKeep);
        restoreWrites();
        --m;
        // The next mask moves into position i, so i is not advanced here.
        masks.erase(masks.begin() + static_cast<std::ptrdiff_t>(i));
      } else {
        ++i;
      }
    }
    const bool isMask = p.clip_depth > 0;
    if (isMask) {
      masks.push_back(&p);
      ++m;
      GPUState_SetRenderState(kRSStencilEnable, 1);
      // The mask increments everywhere it covers, even outside the masks already open. With two
      // masks the overlap holds 2 and the rest at most 1, so testing for 2 leaves the overlap.
      GPUState_SetRenderState(kRSStencilFunc, kCmpAlways);
      GPUState_SetRenderState(kRSStencilPass, kOpIncrWrap);
      GPUState_SetRenderState(kRSColourWriteEnable, 0);
      GPUState_SetRenderState(kRSZWriteEnable, 0);
    }
    if (m == 0) GPUState_SetRenderState(kRSStencilEnable, 0);
    // A mask gets no fringe, since the fringe would count in the stencil as well and widen the
    // clipped area.
    DrawObject(sprite, *data, p, spriteMatrix, colours, antiAlias && !isMask, aaLevel, solidTexture);
    if (isMask) {
      // Set after the mask is drawn: from here objects pass where the stencil equals the new
      // count.
      GPUState_SetRenderState(kRSStencilRef, m);
      GPUState_SetRenderState(kRSStencilFunc, kCmpEqual);
      GPUState_SetRenderState(kRSStencilPass, kOpKeep);
      restoreWrites();
    }
  }
  // Masks still open after the last object are taken back too, so the next sprite finds the
  // stencil as this one did.
  if (!masks.empty()) {
    BeginMaskClear();
    for (const VectorPlacedObject* p : masks) DrawObject(sprite, *data, *p, spriteMatrix, colours, false, 0, solidTexture);
  }
  GPUState_SetSamplerState(0, kSamplerAddressU, saved.samplerU);
  GPUState_SetSamplerState(0, kSamplerAddressV, saved.samplerV);
  GPUState_SetRenderState(kRSStencilRef, saved.ref);
  GPUState_SetRenderState(kRSStencilEnable, saved.enable);
  GPUState_SetRenderState(kRSStencilFunc, saved.func);
  GPUState_SetRenderState(kRSStencilPass, saved.pass);
  restoreWrites();
}

namespace {

// The first tile position and the tile count along one axis.
struct TileSpan {
  double first;
  int64_t count;
};

TileSpan Span(bool tiled, double at, double areaStart, double areaSize, double size, double offset) {
  // An untiled axis keeps the given position; VectorSprite_Draw applies the origin itself.
  if (!tiled) return {at, 1};
  // The second fmod brings negative remainders into 0..size as well.
  const double c = std::fmod(std::fmod(at - areaStart - offset, size) + size, size);
  // Steps back to a tile that starts at or before the area. Position 70, size 32, area from 0 and
  // offset 0 give c = 6 and first = -26, from which three tiles lead back to 70.
  const double first = areaStart + offset + (c > 0 ? c - size : c);
  // The extra tile makes up for the part of the first one lying before the area: 100 / 32 rounds
  // up to 4, so 5 tiles are drawn.
  const double n = std::ceil(areaSize / size) + 1;
  // A NaN or negative count becomes 0. The cap comes before the cast, so an infinite count
  // converts to a valid integer.
  return {first, n > 0 && n == n ? static_cast<int64_t>(std::min(n, double(kVectorMaxTiles))) : 0};
}

}  // namespace

void VectorSprite_DrawTiled(const CSprite& sprite, int32_t frame, float x, float y, float xscale,
                            float yscale, bool htiled, bool vtiled, float areaLeft, float areaTop,
                            float areaWidth, float areaHeight, uint32_t colour, float alpha,
                            bool antiAlias, float aaLevel) {
  if (xscale == 0 || yscale == 0) return;
  const double w = std::fabs(xscale) * sprite.width, h = std::fabs(yscale) * sprite.height;
  // A zero-size tile would need a zero divisor for the column or row count: nothing is drawn.
  if ((htiled && !(w > 0)) || (vtiled && !(h > 0))) return;
  double ox = sprite.xoffset * double(xscale), oy = sprite.yoffset * double(yscale);
  // A negative scale mirrors the image about its origin. Offset 8 in a tile 32 wide at scale -1
  // gives -8 + 32 = 24, the distance from the tile's left edge to the origin.
  if (ox < 0) ox += w;
  if (oy < 0) oy += h;
  const TileSpan cols = Span(htiled, x, areaLeft, areaWidth, w, ox);
  const TileSpan rows = Span(vtiled, y, areaTop, areaHeight, h, oy);
  // Past the limit nothing is drawn, rather than part of the area.
  if (cols.count * rows.count > kVectorMaxTiles) return;
  const auto xo = static_cast<float>(sprite.xoffset), yo = static_cast<float>(sprite.yoffset);
  for (int64_t r = 0; r < rows.count; ++r) {
    for (int64_t c = 0; c < cols.count; ++c) {
      // Positions are computed from the first tile in doubles instead of being added up, so
      // rounding errors do not grow across the area.
      VectorSprite_Draw(sprite, frame, xo, yo, static_cast<float>(cols.first + double(c) * w),
                        static_cast<float>(rows.first + double(r) * h), xscale, yscale, 0.0f,
                        colour, alpha, antiAlias, aaLevel);
    }
  }
}
