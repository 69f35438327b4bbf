// Nine-slice drawing: a bitmap sprite's frame as a 3 x 3 grid of corners kept at pixel size and
// edges and centre filling the rest of the requested size. When every region stretches, the 54
// vertices are written straight from the 4 x 4 grid; otherwise each region's geometry (tiles,
// mirrored tiles, one copy, or nothing) is built once into the cache in the nine-slice data and
// replayed, moved, turned and coloured per draw.
#include <algorithm>
#include <cmath>
#include <cstdint>

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/sprite_draw.h"
#include "platform/matrix.h"
#include "render/vertex_batch.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "sprite/texture_table.h"

namespace {

// These are the values of the tilemode entries. A value with no name here, such as 3, still takes
// the tile path in RebuildCache, where the tile counts stay at 1 and the region gets a single copy
// at pixel size.
constexpr int32_t kStretch = 0;
constexpr int32_t kRepeat = 1;
constexpr int32_t kMirror = 2;
constexpr int32_t kHide = 4;
// Tiles of one region beyond this many are not built: no screen shows them, and the cache must
// not grow without bound for absurd draw sizes.
constexpr double kMaxTilesPerRegion = 1 << 20;

// The frame's image on its texture: position on the page, crop offset and size in frame pixels.
struct Source {
  // Borrowed from the texture table and looked up again on each draw; it stays null when
  // ResolveSource fails before the lookup.
  const TextureSlot* slot = nullptr;
  float sx = 0, sy = 0, ox = 0, oy = 0, cw = 0, ch = 0;
};

// Fills the source from a texture page entry, or from a texture of the frame's own when the sprite
// has no page entries. The second case leaves sx, sy, ox and oy alone, so callers must pass a
// fresh Source whose zeros are still in place. On false the contents may be half filled.
bool ResolveSource(const CSprite& sprite, int32_t frame, Source* out) {
  int32_t texture = -1;
  if (sprite.has_frames) {
    const TexturePageEntry* e =
        static_cast<size_t>(frame) < sprite.frames.size() ? sprite.frames[frame] : nullptr;
    if (e == nullptr) return false;
    texture = e->texture;
    out->sx = e->x;
    out->sy = e->y;
    out->ox = e->xOffset;
    out->oy = e->yOffset;
    out->cw = e->cropWidth;
    out->ch = e->cropHeight;
  } else {
    // A negative frame turns into a huge size_t and fails this same test.
    if (static_cast<size_t>(frame) >= sprite.textures.size()) return false;
    texture = sprite.textures[frame];
    out->cw = static_cast<float>(sprite.width);
    out->ch = static_cast<float>(sprite.height);
  }
  if (!Texture_Exists(texture)) return false;
  out->slot = Texture_GetRecord(texture);
  return out->slot != nullptr && out->slot->texture != nullptr;
}

// One axis of the grid: source and destination lines and the centre scale.
struct Axis {
  float src[4];
  float dst[4];
  float centreScale;
};

// 'size' is the unsigned draw size, 'full' the frame size, 'a' and 'b' the two borders.
Axis BuildAxis(float size, float full, float a, float b) {
  const float centre = full - a - b;
  float first = a, last = b, scale = 0.0f;
  if (a > size) {
    first = size;
    last = 0.0f;
  } else if (a + b > size) {
    last = size - a;
  } else {
    // No centre column (the borders cover the frame) leaves the centre empty.
    scale = centre != 0.0f ? (size - a - b) / centre : 0.0f;
  }
  Axis axis;
  axis.src[0] = 0.0f;
  axis.src[1] = first;
  axis.src[2] = first + centre;
  axis.src[3] = first + centre + last;
  axis.dst[0] = 0.0f;
  axis.dst[1] = first;
  axis.dst[2] = first + centre * scale;
  axis.dst[3] = axis.dst[2] + last;
  axis.centreScale = scale;
  return axis;
}

// The tile mode of region (row, column): corners always stretch.
int32_t RegionMode(const CNineSliceData& d, int32_t row, int32_t col) {
  // The tilemode entries run left, top, right, bottom, centre; -1 marks the corners, which have no
  // entry.
  static constexpr int32_t kIndex[3][3] = {{-1, 1, -1}, {0, 4, 2}, {-1, 3, -1}};
  const int32_t i = kIndex[row][col];
  return i < 0 ? kStretch : d.tilemode[i];
}

uint32_t ColourWord(uint32_t colour, float alpha) {
  return Colour_SetAlpha(colour, Colour_FloatToByte(alpha));
}

// The point transform of a draw: translation(-ox, -oy) x rotation(angle) x translation(x, y),
// or a plain translation when the angle is 0.
struct Placement {
  bool turned = false;
  float c = 1.0f, s = 0.0f;
  float ox = 0.0f, oy = 0.0f, x = 0.0f, y = 0.0f;

  Placement(float angle, float originX, float originY, float px, float py)
      : ox(originX), oy(originY), x(px), y(py) {
    // At angle 0 no matrix is built and Apply only adds offsets, so unturned draws pick up no
    // rounding from a rotation.
    if (angle != 0.0f) {
      Matrix44 r;
      Matrix_BuildRotationZ(r, angle);
      turned = true;
      c = r.At(0, 0);
      // Item (1, 0) is what local y adds to x under the row vector rule. With c = 0 and s = 1, a
      // point 10 to the right of the origin lands at (x, y - 10).
      s = r.At(1, 0);
    }
  }
  void Apply(float lx, float ly, float* outX, float* outY) const {
    const float px = lx - ox, py = ly - oy;
    if (!turned) {
      *outX = px + x;
      *outY = py + y;
      return;
    }
    // Row vector times the rotation: (px, py) x [[c, -s], [s, c]].
    *outX = px * c + py * s + x;
    *outY = -px * s + py * c + y;
  }
};

// The order is fixed by the corner arrays in DrawDirect and AddQuad: top before bottom, left
// before right. Change them together.
enum Corner { kTL, kTR, kBL, kBR };
// Both triangles share the top right to bottom left diagonal. The mirrored list walks each
// triangle backwards, which cancels the reversal of winding that a flip on one axis causes.
constexpr int32_t kSameFacing[6] = {kTL, kTR, kBL, kBL, kTR, kBR};
constexpr int32_t kMirroredFacing[6] = {kBL, kTR, kTL, kBR, kTR, kBL};

const int32_t* TriangleOrder(float width, float height) {
  // Flipping both axes is a half turn and keeps the winding, so only differing signs need the
  // mirrored list.
  return (width < 0.0f) == (height < 0.0f) ? kSameFacing : kMirroredFacing;
}

// The all-stretch draw: 54 vertices written from the 4 x 4 grid.
void DrawDirect(const CNineSliceData& d, const CSprite& sprite, const Source& src, float x, float y,
                float width, float height, float angle, uint32_t colour, float alpha,
                bool ignoreOrigin) {
  // The grid is laid out for the unsigned size, and the signs are applied to the finished points.
  // A negative width thus mirrors the picture around the origin without touching the texture
  // coordinates.
  const float m = std::fabs(width), v = std::fabs(height);
  const float signX = width < 0.0f ? -1.0f : 1.0f, signY = height < 0.0f ? -1.0f : 1.0f;
  const float W = static_cast<float>(sprite.width), H = static_cast<float>(sprite.height);
  Axis ax = BuildAxis(m, W, static_cast<float>(d.left), static_cast<float>(d.right));
  Axis ay = BuildAxis(v, H, static_cast<float>(d.top), static_cast<float>(d.bottom));
  // The source grid clamped into the trimmed image.
  for (float& g : ax.src) {
    // Lines outside the trimmed image move to its edge; otherwise the coordinates below would
    // reach into whatever lies next to it on the texture page.
    if (src.ox > 0.0f && g < src.ox) g = src.ox;
    if (src.ox + src.cw < W && g > src.ox + src.cw) g = src.ox + src.cw;
  }
  for (float& g : ay.src) {
    if (src.oy > 0.0f && g < src.oy) g = src.oy;
    if (src.oy + src.ch < H && g > src.oy + src.ch) g = src.oy + src.ch;
  }
  float U[4], V[4], X[4], Y[4];
  for (int32_t i = 0; i < 4; ++i) {
    // Three steps: frame pixels to pixels inside the trimmed image, then to page pixels, then to
    // texture coordinates.
    U[i] = (ax.src[i] - src.ox + src.sx) * src.slot->uScale;
    V[i] = (ay.src[i] - src.oy + src.sy) * src.slot->vScale;
  }
  X[0] = ax.src[0];
  X[1] = ax.src[1];
  X[2] = X[1] + (ax.src[2] - ax.src[1]) * ax.centreScale;
  X[3] = X[2] + (ax.src[3] - ax.src[2]);
  Y[0] = ay.src[0];
  Y[1] = ay.src[1];
  Y[2] = Y[1] + (ay.src[2] - ay.src[1]) * ay.centreScale;
  Y[3] = Y[2] + (ay.src[3] - ay.src[2]);
  // The origin scales with the draw and follows its sign: xoffset 16 in a 32 pixel sprite becomes
  // 50 at width 100 and -50 at width -100.
  const float originX = ignoreOrigin ? 0.0f : m / W * static_cast<float>(sprite.xoffset) * signX;
  const float originY = ignoreOrigin ? 0.0f : v / H * static_cast<float>(sprite.yoffset) * signY;
  const Placement place(angle, originX, originY, x, y);
  float px[4][4], py[4][4];  // [row][column]
  for (int32_t r = 0; r < 4; ++r) {
    for (int32_t c = 0; c < 4; ++c) place.Apply(X[c] * signX, Y[r] * signY, &px[r][c], &py[r][c]);
  }
  const uint32_t word = ColourWord(colour, alpha);
  const float z = Draw_GetDepth();
  const int32_t* order = TriangleOrder(width, height);
  // 54 is 9 regions of 2 triangles with 3 vertices each; 24 is the vertex size in bytes, six
  // 4-byte values.
  auto* out = static_cast<GRTexturedVertex*>(
      GR_Batch_AllocVerts(kPrimTriangleList, src.slot->texture, 24, 54));
  if (out == nullptr) return;
  for (int32_t r = 0; r < 3; ++r) {
    for (int32_t c = 0; c < 3; ++c) {
      const int32_t cornerRow[4] = {r, r, r + 1, r + 1};
      const int32_t cornerCol[4] = {c, c + 1, c, c + 1};
      for (int32_t k = 0; k < 6; ++k) {
        const int32_t rr = cornerRow[order[k]], cc = cornerCol[order[k]];
        *out++ = {U[cc], V[rr], word, px[rr][cc], py[rr][cc], z};
      }
    }
  }
}

// Appends one quad (local positions, texture coordinates) in the facing order.
void AddQuad(CNineSliceData& d, const int32_t* order, float l, float t, float r, float b, float uL,
             float vT, float uR, float vB, float signX, float signY) {
  // The signs go into the cached positions, which is why the cache key must hold the signed width
  // and height.
  const float xs[4] = {l, r, l, r}, ys[4] = {t, t, b, b};
  const float us[4] = {uL, uR, uL, uR}, vs[4] = {vT, vT, vB, vB};
  for (int32_t k = 0; k < 6; ++k) {
    const int32_t c = order[k];
    d.AddCacheVertex(xs[c] * signX, ys[c] * signY, us[c], vs[c]);
  }
}

}  // namespace

void CNineSliceData::AddCacheVertex(float x, float y, float u, float v) {
  // Both arrays grow by one pair per vertex, so vertex i sits at 2i and 2i + 1 in each. Draw takes
  // its vertex count from the uvs alone and relies on this.
  cache_positions.push_back(x);
  cache_positions.push_back(y);
  cache_uvs.push_back(u);
  cache_uvs.push_back(v);
}

void CNineSliceData::FreeCache() {
  // Swapping with an empty vector gives the memory back; clear(), as used in RebuildCache, would
  // keep the capacity.
  std::vector<float>().swap(cache_positions);
  std::vector<float>().swap(cache_uvs);
}

void CNineSliceData::RebuildCache(float width, float height, int32_t frame, const CSprite* sprite) {
  // The key is stored before anything can fail, so a frame that does not resolve leaves an empty
  // cache that Draw does not rebuild until the key changes or cache_dirty is set.
  cache_width = width;
  cache_height = height;
  cache_sprite = sprite->index;
  cache_frame = frame;
  cache_positions.clear();
  cache_uvs.clear();
  cache_dirty = false;
  ++cache_rebuilds;
  Source src;
  if (!ResolveSource(*sprite, frame, &src)) return;
  const float m = std::fabs(width), v = std::fabs(height);
  const float signX = width < 0.0f ? -1.0f : 1.0f, signY = height < 0.0f ? -1.0f : 1.0f;
  const float W = static_cast<float>(sprite->width), H = static_cast<float>(sprite->height);
  const Axis ax = BuildAxis(m, W, static_cast<float>(left), static_cast<float>(right));
  const Axis ay = BuildAxis(v, H, static_cast<float>(top), static_cast<float>(bottom));
  // Kept beside the geometry rather than baked into it, so draws with and without the origin can
  // share one cache.
  cache_origin_x = m / W * static_cast<float>(sprite->xoffset) * signX;
  cache_origin_y = v / H * static_cast<float>(sprite->yoffset) * signY;
  const int32_t* order = TriangleOrder(width, height);
  const float us = src.slot->uScale, vs = src.slot->vScale;
  for (int32_t row = 0; row < 3; ++row) {
    for (int32_t col = 0; col < 3; ++col) {
      const int32_t mode = RegionMode(*this, row, col);
      float sl = ax.src[col], sr = ax.src[col + 1], st = ay.src[row], sb = ay.src[row + 1];
      float dl = ax.dst[col], dr = ax.dst[col + 1], dt = ay.dst[row], db = ay.dst[row + 1];
      // Written as !(a < b), the tests also drop NaN, and they keep the divisors sr - sl and sb -
      // st below above zero.
      if (mode == kHide || !(sl < sr) || !(st < sb) || sr < src.ox || sb < src.oy) continue;
      if (mode == kStretch) {
        if (sl < src.ox) {
          // The destination edge moves by the same share as the source edge. Source 8..24 trimmed
          // at 12 loses a quarter, so destination 8..92 starts at 29.
          dl += (src.ox - sl) / (sr - sl) * (dr - dl);
          sl = src.ox;
          if (dl >= dr) continue;
        }
        if (st < src.oy) {
          dt += (src.oy - st) / (sb - st) * (db - dt);
          st = src.oy;
          if (dt >= db) continue;
        }
        // From here the source lines count from the trimmed image's corner, so they compare
        // directly with cw and ch.
        sl -= src.ox;
        sr -= src.ox;
        st -= src.oy;
        sb -= src.oy;
        if (sl > src.cw || st > src.ch) continue;
        if (sr > src.cw) {
          // Uses the already moved sl and dl, which still match each other, and must run before sr
          // is overwritten.
          dr = dl + (src.cw - sl) / (sr - sl) * (dr - dl);
          sr = src.cw;
          if (dl >= dr) continue;
        }
        if (sb > src.ch) {
          db = dt + (src.ch - st) / (sb - st) * (db - dt);
          sb = src.ch;
          if (dt >= db) continue;
        }
        AddQuad(*this, order, dl, dt, dr, db, (sl + src.sx) * us, (st + src.sy) * vs,
                (sr + src.sx) * us, (sb + src.sy) * vs, signX, signY);
        continue;
      }
      // Tiles at pixel size: repeat and mirror fill the region, every other mode draws one copy.
      const float SW = sr - sl, SH = sb - st;
      double n = 1.0, k = 1.0;
      if (mode == kRepeat || mode == kMirror) {
        // A region 84 wide with 16 pixel tiles gives 5.25, so 6 columns; the last one is cut
        // further down.
        n = std::ceil(static_cast<double>(dr - dl) / SW);
        k = std::ceil(static_cast<double>(db - dt) / SH);
        // Must come before the casts to int32. The negated comparisons also reject NaN.
        if (!(n >= 0.0) || !(k >= 0.0) || n * k > kMaxTilesPerRegion) continue;
      }
      // d..f and e..g are the parts of a tile cell that hold image. The trimmed rest stays as a
      // gap in each tile, so the spacing remains SW by SH.
      float d = 0.0f, e = 0.0f;
      if (sl < src.ox) {
        d = src.ox - sl;
        if (d >= SW) continue;
        sl = src.ox;
      }
      if (st < src.oy) {
        e = src.oy - st;
        if (e >= SH) continue;
        st = src.oy;
      }
      sl -= src.ox;
      sr -= src.ox;
      st -= src.oy;
      sb -= src.oy;
      if (sl > src.cw || st > src.ch) continue;
      float f = SW, g = SH;
      if (sr > src.cw) {
        // A source of 8..24 on an image trimmed to 20 wide, with no left trim, gives f = 12: the
        // last 4 pixels of each tile stay empty.
        f = (src.cw - sl) / (sr - sl) * (SW - d) + d;
        if (d >= f) continue;
        sr = src.cw;
      }
      if (sb > src.ch) {
        g = (src.ch - st) / (sb - st) * (SH - e) + e;
        if (e >= g) continue;
        sb = src.ch;
      }
      const int32_t columns = static_cast<int32_t>(n), rows = static_cast<int32_t>(k);
      for (int32_t j = 0; j < rows; ++j) {
        const float tileTop = dt + static_cast<float>(j) * SH;
        float y0 = tileTop + e, y1 = tileTop + g, v0 = st, v1 = sb;
        // Odd tiles swap their coordinates and also the side of the gap: a 16 pixel tile filled
        // from 4 to 16 is filled from 0 to 12 when mirrored.
        if (mode == kMirror && (j & 1) != 0) {
          y0 = tileTop + (SH - g);
          y1 = tileTop + (SH - e);
          v0 = sb;
          v1 = st;
        }
        if (y1 > db) {
          // Cuts the image instead of squeezing it. A tile at 80..96 cut at 84 keeps a quarter of
          // its coordinate span, and since the span is signed this works for mirrored tiles too.
          // It needs the old y1, so y1 is set afterwards.
          v1 = v0 + (db - y0) / (y1 - y0) * (v1 - v0);
          y1 = db;
        }
        for (int32_t i = 0; i < columns; ++i) {
          const float tileLeft = dl + static_cast<float>(i) * SW;
          float x0 = tileLeft + d, x1 = tileLeft + f, u0 = sl, u1 = sr;
          if (mode == kMirror && (i & 1) != 0) {
            x0 = tileLeft + (SW - f);
            x1 = tileLeft + (SW - d);
            u0 = sr;
            u1 = sl;
          }
          if (x1 > dr) {
            u1 = u0 + (dr - x0) / (x1 - x0) * (u1 - u0);
            x1 = dr;
          }
          AddQuad(*this, order, x0, y0, x1, y1, (u0 + src.sx) * us, (v0 + src.sy) * vs,
                  (u1 + src.sx) * us, (v1 + src.sy) * vs, signX, signY);
        }
      }
    }
  }
}

void CNineSliceData::Draw(float x, float y, float width, float height, float angle, uint32_t colour,
                          float alpha, int32_t frame, const CSprite* sprite, bool ignoreOrigin) {
  if (sprite == nullptr || sprite->type != kSpriteTypeBitmap || sprite->num_subimages <= 0) return;
  // Wrapped before it meets the cache key, so frame numbers that wrap to the same image share one
  // cache.
  const int32_t f = Sprite_WrapFrame(frame, sprite->num_subimages);
  const bool allStretch = std::all_of(std::begin(tilemode), std::end(tilemode),
                                      [](int32_t mode) { return mode == kStretch; });
  if (allStretch) {
    Source src;
    if (!ResolveSource(*sprite, f, &src)) return;
    DrawDirect(*this, *sprite, src, x, y, width, height, angle, colour, alpha, ignoreOrigin);
    return;
  }
  // There is one cache per nine-slice data, so drawing it at two sizes in turn rebuilds it each
  // time. Position, angle, colour, alpha and depth are applied on replay and are not part of the
  // key.
  if (cache_dirty || cache_width != width || cache_height != height || cache_frame != f ||
      cache_sprite != sprite->index) {
    RebuildCache(width, height, f, sprite);
  }
  Source src;
  // The cache holds no texture, so the slot is resolved again for each draw.
  if (!ResolveSource(*sprite, cache_frame, &src) || cache_uvs.empty()) return;
  const Placement place(angle, ignoreOrigin ? 0.0f : cache_origin_x,
                        ignoreOrigin ? 0.0f : cache_origin_y, x, y);
  const uint32_t word = ColourWord(colour, alpha);
  const float z = Draw_GetDepth();
  const size_t total = cache_uvs.size() / 2;
  // Rounded down to whole triangles, for example 1000 to 999, so that no triangle is split between
  // two allocations.
  const size_t chunk = static_cast<size_t>(GR_Batch_MaxVerts() / 3) * 3;
  for (size_t at = 0; at < total; at += chunk) {
    const size_t count = std::min(chunk, total - at);
    auto* out = static_cast<GRTexturedVertex*>(
        GR_Batch_AllocVerts(kPrimTriangleList, src.slot->texture, 24, static_cast<int32_t>(count)));
    if (out == nullptr) return;  // the chunks before stay whole triangles
    for (size_t i = at; i < at + count; ++i) {
      float px, py;
      place.Apply(cache_positions[2 * i], cache_positions[2 * i + 1], &px, &py);
      *out++ = {cache_uvs[2 * i], cache_uvs[2 * i + 1], word, px, py, z};
    }
  }
}
