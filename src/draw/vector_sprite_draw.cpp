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
#include "platform/console.h"
#include "platform/matrix.h"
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

struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};
static_assert(sizeof(ColourVertex) == 16);

struct SavedStates {
  int32_t samplerU, samplerV, ref, enable, func, pass, colourWrite, zWrite;
};

// Colours of one draw: the draw colour with its alpha, and with alpha 0 (fringes).
struct DrawColours {
  uint32_t withAlpha;
  uint32_t withoutAlpha;
};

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

Matrix44 Mul(const Matrix44& a, const Matrix44& b) {
  Matrix44 r;
  Matrix_Multiply(r, a, b);
  return r;
}

// c (x) k: each channel of c times the channel of k, shifted right by 8.
uint32_t Modulate(uint32_t c, uint32_t k) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) r |= ((((c >> s) & 0xFF) * ((k >> s) & 0xFF)) >> 8) << s;
  return r;
}

// t(v) = (mult x v) >> 8 + add per channel (red, green, blue, alpha), limited to 0..255.
uint32_t Transform(uint32_t c, const std::array<int32_t, 4>& mult,
                   const std::array<int32_t, 4>& add) {
  uint32_t r = 0;
  for (size_t i = 0; i < 4; ++i) {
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

const TexturePageEntry* EntryAt(const CSprite& s, int32_t index) {
  if (index < 0 || static_cast<size_t>(index) >= s.frames.size()) return nullptr;
  return s.frames[static_cast<size_t>(index)];
}

// Whether the fill can be drawn and with which texture; sets the sampler addressing.
bool PrepareFill(const CSprite& sprite, const VectorData& data, const VectorFillStyle& style,
                 FillTexture* out) {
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
      const Matrix44 page = Mul(Scale((e->w - 1) * tw, (e->h - 1) * th), Translation(e->x * tw, e->y * th));
      out->texture = Texture_Get(e->texture);
      out->uv = Mul(Mul(fill, square), page);
    } else {
      if (!Texture_Exists(style.ramp_texture)) return false;
      out->texture = Texture_Get(style.ramp_texture);
      out->uv = Mul(fill, square);
    }
    GPUState_SetSamplerState(0, kSamplerAddressU, kAddressClamp);
    GPUState_SetSamplerState(0, kSamplerAddressV, kAddressClamp);
    return out->texture != nullptr;
  }
  if (style.kind != kVectorFillBitmap || style.bitmap_object < 0) return false;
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
    const float ow = e->originalWidth != 0 ? e->originalWidth : 1;
    const float oh = e->originalHeight != 0 ? e->originalHeight : 1;
    const Matrix44 page = Mul(Scale(e->w / ow * slot->uScale, e->h / oh * slot->vScale),
                              Translation(e->x * slot->uScale, e->y * slot->vScale));
    out->texture = Texture_Get(e->texture);
    out->uv = Mul(fill, page);
  }
  const int32_t mode = (style.fill_type & 1) != 0 ? kAddressClamp : kAddressWrap;
  GPUState_SetSamplerState(0, kSamplerAddressU, mode);
  GPUState_SetSamplerState(0, kSamplerAddressV, mode);
  return out->texture != nullptr;
}

// Emits the triangles of one part, in reservations that fit the batch.
void EmitTriangles(const VectorSubshapePart& part, const Affine& m, uint32_t colour,
                   const FillTexture* tex) {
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
      const size_t vi = part.triangles[static_cast<size_t>(3 * first + i)];
      const float px = part.vertices[2 * vi], py = part.vertices[2 * vi + 1];
      float x, y;
      m.Apply(px, py, &x, &y);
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
  }
}

void DrawShape(const CSprite& sprite, const VectorData& data, const VectorObject& shape,
               const Affine& m, const DrawColours& colours, const VectorPlacedObject& placed) {
  if (shape.kind != kVectorObjectShape) return;
  for (const VectorStyleGroup& g : shape.groups) {
    for (const VectorSubshape& s : g.subshapes) {
      const VectorSubshapePart& fill = s.fill;
      if (fill.style_index >= 0 && fill.TriangleCount() > 0) {
        if (fill.VertexCount() > kVectorMaxSubshapeVerts) {
          g_pRuntimeConsole->Output("SWF subshape has too many verts!!\n");
          continue;  // the whole subshape, line part too
        }
        const VectorFillStyle& style = g.fill_styles[static_cast<size_t>(fill.style_index)];
        FillTexture tex;
        if (PrepareFill(sprite, data, style, &tex)) {
          if (style.kind == kVectorFillSolid) {
            const uint32_t c = Transform(Modulate(style.colour, colours.withAlpha),
                                         placed.colour_mult, placed.colour_add);
            EmitTriangles(fill, m, c, nullptr);
          } else {
            const uint32_t c = Transform(colours.withAlpha, placed.colour_mult, placed.colour_add);
            EmitTriangles(fill, m, c, &tex);
          }
        }
      }
      const VectorSubshapePart& line = s.line;
      if (line.style_index >= 0 && line.TriangleCount() > 0 &&
          line.VertexCount() <= kVectorMaxSubshapeVerts) {
        const uint32_t c = Transform(Modulate(g.line_colours[static_cast<size_t>(line.style_index)],
                                              colours.withAlpha),
                                     placed.colour_mult, placed.colour_add);
        EmitTriangles(line, m, c, nullptr);
      }
    }
  }
}

void DrawObject(const CSprite& sprite, const VectorData& data, const VectorPlacedObject& p,
                const Matrix44& spriteMatrix, const DrawColours& colours) {
  if (p.present == 0) return;
  const Affine m = AffineOf(Mul(ToMatrix(p.matrix), spriteMatrix));
  DrawShape(sprite, data, data.objects[static_cast<size_t>(p.object_index)], m, colours, p);
}

void BeginMaskClear() {
  GPUState_SetRenderState(kRSStencilFunc, kCmpAlways);
  GPUState_SetRenderState(kRSStencilPass, kOpDecrWrap);
  GPUState_SetRenderState(kRSColourWriteEnable, 0);
  GPUState_SetRenderState(kRSZWriteEnable, 0);
}

}  // namespace

void VectorSprite_Draw(const CSprite& sprite, int32_t frame, float xOrigin, float yOrigin, float x,
                       float y, float xscale, float yscale, float angle, uint32_t colour,
                       float alpha) {
  const VectorData* data = sprite.vector_data.get();
  if (data == nullptr || data->timeline.frames.empty()) return;
  const auto count = static_cast<int64_t>(data->timeline.frames.size());
  int64_t f = frame % count;
  if (f < 0) f += count;
  const VectorFrame& vf = data->timeline.frames[static_cast<size_t>(f)];

  const SavedStates saved = {
      GPUState_GetSamplerState(0, kSamplerAddressU), GPUState_GetSamplerState(0, kSamplerAddressV),
      GPUState_GetRenderState(kRSStencilRef),        GPUState_GetRenderState(kRSStencilEnable),
      GPUState_GetRenderState(kRSStencilFunc),       GPUState_GetRenderState(kRSStencilPass),
      GPUState_GetRenderState(kRSColourWriteEnable), GPUState_GetRenderState(kRSZWriteEnable)};
  const auto restoreWrites = [&saved] {
    GPUState_SetRenderState(kRSColourWriteEnable, saved.colourWrite);
    GPUState_SetRenderState(kRSZWriteEnable, saved.zWrite);
  };

  const float a = std::clamp(alpha * 255.0f, 0.0f, 255.0f);
  const uint32_t rgb = colour & 0x00FFFFFF;
  const DrawColours colours = {rgb | static_cast<uint32_t>(a) << 24, rgb};
  Matrix44 rotation;
  Matrix_BuildRotationZ(rotation, angle);
  const Matrix44 spriteMatrix =
      Mul(Mul(Mul(Translation(-xOrigin * 20.0f, -yOrigin * 20.0f), Scale(xscale * 0.05f, yscale * 0.05f)),
              rotation),
          Translation(x, y));

  std::vector<const VectorPlacedObject*> masks;
  masks.reserve(vf.objects.size());
  int32_t m = 0;
  for (const VectorPlacedObject& p : vf.objects) {
    // Close the masks whose depth range ended before this object.
    for (size_t i = 0; i < masks.size();) {
      if (masks[i]->clip_depth < p.depth) {
        BeginMaskClear();
        DrawObject(sprite, *data, *masks[i], spriteMatrix, colours);
        GPUState_SetRenderState(kRSStencilRef, m - 1);
        GPUState_SetRenderState(kRSStencilFunc, kCmpEqual);
        GPUState_SetRenderState(kRSStencilPass, kOpKeep);
        restoreWrites();
        --m;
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
      GPUState_SetRenderState(kRSStencilFunc, kCmpAlways);
      GPUState_SetRenderState(kRSStencilPass, kOpIncrWrap);
      GPUState_SetRenderState(kRSColourWriteEnable, 0);
      GPUState_SetRenderState(kRSZWriteEnable, 0);
    }
    if (m == 0) GPUState_SetRenderState(kRSStencilEnable, 0);
    DrawObject(sprite, *data, p, spriteMatrix, colours);
    if (isMask) {
      GPUState_SetRenderState(kRSStencilRef, m);
      GPUState_SetRenderState(kRSStencilFunc, kCmpEqual);
      GPUState_SetRenderState(kRSStencilPass, kOpKeep);
      restoreWrites();
    }
  }
  if (!masks.empty()) {
    BeginMaskClear();
    for (const VectorPlacedObject* p : masks) DrawObject(sprite, *data, *p, spriteMatrix, colours);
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
  if (!tiled) return {at, 1};
  const double c = std::fmod(std::fmod(at - areaStart - offset, size) + size, size);
  const double first = areaStart + offset + (c > 0 ? c - size : c);
  const double n = std::ceil(areaSize / size) + 1;
  return {first, n > 0 && n == n ? static_cast<int64_t>(std::min(n, double(kVectorMaxTiles))) : 0};
}

}  // namespace

void VectorSprite_DrawTiled(const CSprite& sprite, int32_t frame, float x, float y, float xscale,
                            float yscale, bool htiled, bool vtiled, float areaLeft, float areaTop,
                            float areaWidth, float areaHeight, uint32_t colour, float alpha) {
  if (xscale == 0 || yscale == 0) return;
  const double w = std::fabs(xscale) * sprite.width, h = std::fabs(yscale) * sprite.height;
  // A zero-size tile would need a zero divisor for the column or row count: nothing is drawn.
  if ((htiled && !(w > 0)) || (vtiled && !(h > 0))) return;
  double ox = sprite.xoffset * double(xscale), oy = sprite.yoffset * double(yscale);
  if (ox < 0) ox += w;
  if (oy < 0) oy += h;
  const TileSpan cols = Span(htiled, x, areaLeft, areaWidth, w, ox);
  const TileSpan rows = Span(vtiled, y, areaTop, areaHeight, h, oy);
  if (cols.count * rows.count > kVectorMaxTiles) return;
  const auto xo = static_cast<float>(sprite.xoffset), yo = static_cast<float>(sprite.yoffset);
  for (int64_t r = 0; r < rows.count; ++r) {
    for (int64_t c = 0; c < cols.count; ++c) {
      VectorSprite_Draw(sprite, frame, xo, yo, static_cast<float>(cols.first + double(c) * w),
                        static_cast<float>(rows.first + double(r) * h), xscale, yscale, 0.0f,
                        colour, alpha);
    }
  }
}
