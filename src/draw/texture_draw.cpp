// Texture and texture-page drawing. Each shape works out its four corners as offsets from a pivot,
// turns them only when the angle reaches the shape's threshold (so the common unrotated draw
// never calls sine or cosine), and writes six vertices of one of three orders straight into the
// batch memory, or, for the orders that repeat two of the six, the four it needs as a batch quad.
// The colour of the k-th vertex is always corner colour {0, 1, 2, 2, 3, 0}[k], whatever corner
// that vertex sits on; texture coordinates follow the corners.
#include "draw/texture_draw.h"

#include <cmath>
#include <cstdint>

#include "draw/cull_rect.h"
#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "render/render_hooks.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"

namespace {

constexpr float kTurnThreshold = 0.001f;         // radians; plain, part and page-entry draws
constexpr float kGeneralTurnThreshold = 0.0001f; // radians; the general shapes
constexpr float kMinTiledScale = 0.0001f;
// Coordinates beyond this many pixels have no drawable meaning; limiting them keeps the tiling
// arithmetic inside 64-bit integers.
constexpr double kCoordLimit = 1e9;


enum Corner : uint8_t { kTL, kTR, kBR, kBL };

// The corners of the six vertices of a quad in each order, and the corner colour of each vertex.
constexpr uint8_t kOrderA[6] = {kTL, kTR, kBR, kBR, kBL, kTL};
constexpr uint8_t kOrderB[6] = {kTL, kTR, kBL, kTR, kBR, kBL};
constexpr uint8_t kOrderC[6] = {kBL, kTL, kTR, kTR, kBR, kBL};
constexpr uint8_t kColourOfVertex[6] = {0, 1, 2, 2, 3, 0};

struct Corners {
  float x[4], y[4];  // TL, TR, BR, BL
};

struct TexRect {
  float uL, vT, uR, vB;
};

// A turn: sine and cosine of an angle that reaches its threshold.
struct Turn {
  bool on = false;
  float s = 0.0f, c = 1.0f;
};

Turn TurnFor(float angle, float threshold) {
  if (!(std::fabs(angle) >= threshold)) return {};
  return {true, std::sin(angle), std::cos(angle)};
}

// The rectangle (left, top)..(right, bottom), given as offsets from the pivot (px, py), turned
// about the pivot.
Corners PlaceRect(float px, float py, float left, float top, float right, float bottom,
                  const Turn& turn) {
  if (!turn.on) {
    // Written out corner by corner: the unturned quad is every sprite's common case, and filling
    // the offset arrays first makes the compiler read them back as vectors right after storing
    // them as scalars, which stalls on each draw.
    const float l = px + left, r = px + right, t = py + top, b = py + bottom;
    return {{l, r, r, l}, {t, t, b, b}};
  }
  const float dx[4] = {left, right, right, left};
  const float dy[4] = {top, top, bottom, bottom};
  Corners q;
  for (int32_t i = 0; i < 4; ++i) {
    q.x[i] = px + turn.c * dx[i] + turn.s * dy[i];
    q.y[i] = py - turn.s * dx[i] + turn.c * dy[i];
  }
  return q;
}

void WriteQuad(GRTexturedVertex* out, const uint8_t (&order)[6], const Corners& q, const TexRect& t,
               const uint32_t c[4], float z) {
  const float u[4] = {t.uL, t.uR, t.uR, t.uL};
  const float v[4] = {t.vT, t.vT, t.vB, t.vB};
  for (int32_t k = 0; k < 6; ++k) {
    const uint8_t corner = order[k];
    out[k] = {u[corner], v[corner], c[kColourOfVertex[k]], q.x[corner], q.y[corner], z};
  }
}

// Whether an order's six vertices are four corners as 0, 1, 2, 2, 3, 0, each corner with one
// colour: such a quad goes to the batch as its four corners.
constexpr bool IsBatchQuad(const uint8_t (&order)[6]) {
  return order[3] == order[2] && order[5] == order[0] &&
         kColourOfVertex[3] == kColourOfVertex[2] && kColourOfVertex[5] == kColourOfVertex[0];
}
static_assert(IsBatchQuad(kOrderA) && IsBatchQuad(kOrderC) && !IsBatchQuad(kOrderB));
// The vertices of the six that such a quad keeps (3 and 5 repeat 2 and 0).
constexpr uint8_t kQuadOfSix[4] = {0, 1, 2, 4};

// The four vertices of a batch quad whose six would be written in 'order'.
void WriteBatchQuad(GRTexturedVertex* out, const uint8_t (&order)[6], const Corners& q,
                    const TexRect& t, const uint32_t c[4], float z) {
  const float u[4] = {t.uL, t.uR, t.uR, t.uL};
  const float v[4] = {t.vT, t.vT, t.vB, t.vB};
  for (int32_t k = 0; k < 4; ++k) {
    const uint8_t six = kQuadOfSix[k];
    const uint8_t corner = order[six];
    out[k] = {u[corner], v[corner], c[kColourOfVertex[six]], q.x[corner], q.y[corner], z};
  }
}

// One quad of a triangle list: four corners when the order allows, else six vertices.
void EmitQuad(GRTexture* texture, const uint8_t (&order)[6], const Corners& q, const TexRect& t,
              const uint32_t c[4]) {
  const float z = Draw_GetDepth();
  if (!IsBatchQuad(order)) {
    auto* out =
        static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, texture, 24, 6));
    if (out != nullptr) [[likely]] WriteQuad(out, order, q, t, c, z);
    return;
  }
  GRTexturedVertex* out = GR_Batch_AllocQuads(texture, 1);
  if (out != nullptr) [[likely]] WriteBatchQuad(out, order, q, t, c, z);
}

TextureSlot* PageSlot(const TexturePageEntry* e) {
  return e != nullptr ? Texture_GetRecord(e->texture) : nullptr;
}

// A crop size of 0 is taken as 1, and written back so the entry stays that way.
void FixCrop(TexturePageEntry* e) {
  if (e->cropWidth == 0) e->cropWidth = 1;
  if (e->cropHeight == 0) e->cropHeight = 1;
}

// The entry's source rectangle in texture coordinates.
TexRect SourceRect(const TexturePageEntry& e, const TextureSlot& slot) {
  return {e.x * slot.uScale, e.y * slot.vScale, (e.x + e.w) * slot.uScale,
          (e.y + e.h) * slot.vScale};
}

// A texel rectangle of a texture-table entry in texture coordinates.
TexRect TexelRect(const TextureSlot& slot, float left, float top, float width, float height) {
  return {left * slot.uScale, top * slot.vScale, (left + width) * slot.uScale,
          (top + height) * slot.vScale};
}

// A part of the untrimmed frame, clipped to the trimmed image.
struct PagePart {
  float x, y, width, height;  // pivot and size in frame pixels after clipping
  TexRect tex;
  Turn turn;
};

// Clips the part (left, top, width, height) drawn at (x, y) to the entry's trimmed image: the
// edges cut away move the pivot along the turned axes. False when nothing is left.
bool ClipPagePart(TexturePageEntry* e, const TextureSlot& slot, float left, float top, float width,
                  float height, float x, float y, float xscale, float yscale, float angle,
                  float threshold, PagePart* part) {
  FixCrop(e);
  Turn turn = TurnFor(angle, threshold);
  const bool clipsLeft = e->xOffset > left, clipsTop = e->yOffset > top;
  // Moving the pivot along a turned edge needs the true sine and cosine, also below the
  // threshold; an angle of exactly 0 needs neither.
  if (!turn.on && angle != 0.0f && (clipsLeft || clipsTop)) {
    turn.s = std::sin(angle);
    turn.c = std::cos(angle);
  }
  float partLeft = left - e->xOffset, partTop = top - e->yOffset;
  if (clipsLeft) {
    const float d = e->xOffset - left;
    partLeft = 0.0f;
    width -= d;
    x += d * turn.c * xscale;
    y -= d * turn.s * yscale;
  }
  if (clipsTop) {
    const float d = e->yOffset - top;
    partTop = 0.0f;
    height -= d;
    x += d * turn.s * xscale;
    y += d * turn.c * yscale;
  }
  if (partLeft + width > e->cropWidth) width = e->cropWidth - partLeft;
  if (partTop + height > e->cropHeight) height = e->cropHeight - partTop;
  if (!(width > 0.0f) || !(height > 0.0f)) return false;
  // A page may hold the image at another scale than the frame: frame pixels to source texels.
  const float rx = static_cast<float>(e->w) / e->cropWidth;
  const float ry = static_cast<float>(e->h) / e->cropHeight;
  const float sourceLeft = e->x + partLeft * rx, sourceTop = e->y + partTop * ry;
  part->x = x;
  part->y = y;
  part->width = width;
  part->height = height;
  part->tex = {sourceLeft * slot.uScale, sourceTop * slot.vScale,
               (sourceLeft + width * rx) * slot.uScale, (sourceTop + height * ry) * slot.vScale};
  part->turn = turn;
  return true;
}

double LimitCoord(double v) {
  if (!(v > -kCoordLimit)) return -kCoordLimit;  // NaN included
  return v < kCoordLimit ? v : kCoordLimit;
}

// The first tile position along one axis: v rounded, then, when tiled, moved back by whole tiles
// to the last tile start at or before the area's start that still reaches into the area.
int64_t FirstTile(float v, int64_t tile, bool tiled, float areaStart) {
  int64_t p = static_cast<int64_t>(std::nearbyint(LimitCoord(v)));
  if (!tiled) return p;
  const int64_t r = p % tile;  // the sign of p
  p = r > 0 ? r - tile : r;
  const double start = LimitCoord(areaStart);
  const double skip = std::floor((start - static_cast<double>(p + tile)) / static_cast<double>(tile));
  if (skip > 0) p += static_cast<int64_t>(skip) * tile;
  while (static_cast<double>(p + tile) < start) p += tile;
  return p;
}

// A scaled size truncated to whole pixels; 0 for anything not positive.
int64_t TileSize(float size) {
  return size >= 1.0f ? static_cast<int64_t>(LimitCoord(size)) : 0;
}

// How many tiles of 'tile' fit in 'span', truncated; at most 2^28, so that rows x columns x 6
// vertices stays a 64-bit count.
int64_t TileCount(float span, float tile) {
  constexpr double kMaxTiles = 268435456.0;
  const double n = static_cast<double>(span) / static_cast<double>(tile);
  if (!(n >= 1.0)) return 0;
  return n < kMaxTiles ? static_cast<int64_t>(n) : static_cast<int64_t>(kMaxTiles);
}

}  // namespace

// ---- Plain ----

bool Texture_Draw(int32_t index, float xorig, float yorig, float x, float y, float xscale,
                  float yscale, float angle, uint32_t colour, float alpha) {
  TextureSlot* slot = Texture_GetRecord(index);
  if (slot == nullptr) return false;
  if (slot->width == 0 || slot->height == 0) {
    slot->width = 8;
    slot->height = 8;
    slot->uScale = 0.125f;
    slot->vScale = 0.125f;
  }
  const float left = -xscale * xorig, top = -yscale * yorig;
  const Corners q = PlaceRect(x, y, left, top, left + slot->width * xscale,
                              top + slot->height * yscale, TurnFor(angle, kTurnThreshold));
  const uint32_t c = Colour_SetAlpha(colour, Colour_FloatToByte(alpha));
  const uint32_t colours[4] = {c, c, c, c};
  EmitQuad(slot->texture, kOrderA, q, TexelRect(*slot, 0, 0, slot->width, slot->height), colours);
  return true;
}

bool TPE_Draw(TexturePageEntry* entry, float xorig, float yorig, float x, float y, float xscale,
              float yscale, float angle, uint32_t colour, float alpha) {
  TextureSlot* slot = PageSlot(entry);
  if (slot == nullptr) return false;
  FixCrop(entry);
  const float left = xscale * (entry->xOffset - xorig), top = yscale * (entry->yOffset - yorig);
  const Corners q = PlaceRect(x, y, left, top, left + entry->cropWidth * xscale,
                              top + entry->cropHeight * yscale, TurnFor(angle, kTurnThreshold));
  EmitQuad(slot->texture, kOrderA, q, SourceRect(*entry, *slot),
           Draw_GetVertexColours(colour, alpha));
  return true;
}

// ---- Part and general ----

bool Texture_DrawPart(int32_t index, float left, float top, float width, float height, float x,
                      float y, float xscale, float yscale, float angle, uint32_t colour,
                      float alpha) {
  TextureSlot* slot = Texture_GetRecord(index);
  if (slot == nullptr) return false;
  const Corners q =
      PlaceRect(x, y, 0, 0, width * xscale, height * yscale, TurnFor(angle, kTurnThreshold));
  const uint32_t c = Colour_SetAlpha(colour, Colour_FloatToByte(alpha));
  const uint32_t colours[4] = {c, c, c, c};
  EmitQuad(slot->texture, kOrderA, q, TexelRect(*slot, left, top, width, height), colours);
  return true;
}

bool TPE_DrawPart(TexturePageEntry* entry, float left, float top, float width, float height,
                  float x, float y, float xscale, float yscale, float angle, uint32_t colour,
                  float alpha) {
  TextureSlot* slot = PageSlot(entry);
  if (slot == nullptr) return false;
  PagePart p;
  if (!ClipPagePart(entry, *slot, left, top, width, height, x, y, xscale, yscale, angle,
                    kTurnThreshold, &p)) {
    return true;
  }
  const Corners q = PlaceRect(p.x, p.y, 0, 0, p.width * xscale, p.height * yscale, p.turn);
  EmitQuad(slot->texture, kOrderB, q, p.tex, Draw_GetVertexColours(colour, alpha));
  return true;
}

bool Texture_DrawGeneral(int32_t index, float left, float top, float width, float height, float x,
                         float y, float xscale, float yscale, float angle, uint32_t c1,
                         uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  TextureSlot* slot = Texture_GetRecord(index);
  if (slot == nullptr) return false;
  const uint8_t a = Colour_FloatToByte(alpha);
  const uint32_t colours[4] = {Colour_SetAlpha(c1, a), Colour_SetAlpha(c2, a), Colour_SetAlpha(c3, a),
                               Colour_SetAlpha(c4, a)};
  const Corners q = PlaceRect(x, y, 0, 0, width * xscale, height * yscale,
                              TurnFor(angle, kGeneralTurnThreshold));
  EmitQuad(slot->texture, kOrderA, q, TexelRect(*slot, left, top, width, height), colours);
  return true;
}

bool TPE_DrawGeneral(TexturePageEntry* entry, float left, float top, float width, float height,
                     float x, float y, float xscale, float yscale, float angle, uint32_t c1,
                     uint32_t c2, uint32_t c3, uint32_t c4, float alpha) {
  TextureSlot* slot = PageSlot(entry);
  if (slot == nullptr) return false;
  PagePart p;
  if (!ClipPagePart(entry, *slot, left, top, width, height, x, y, xscale, yscale, angle,
                    kGeneralTurnThreshold, &p)) {
    return true;
  }
  const Corners q = PlaceRect(p.x, p.y, 0, 0, p.width * xscale, p.height * yscale, p.turn);
  const uint8_t a = Draw_AlphaByteRounded(alpha);
  uint32_t c[4] = {Colour_SetAlpha(c1, a), Colour_SetAlpha(c2, a), Colour_SetAlpha(c3, a), Colour_SetAlpha(c4, a)};
  if (Draw_GetCornerIds()) Draw_SetCornerBits(c);
  Texture_DrawQuad(slot->texture, q.x[kTL], q.y[kTL], q.x[kTR], q.y[kTR], q.x[kBR], q.y[kBR],
                   q.x[kBL], q.y[kBL], p.tex.uL, p.tex.vT, p.tex.uR, p.tex.vB, c[0], c[1], c[2],
                   c[3]);
  return true;
}

// ---- Stretched and simple ----

bool TPE_DrawPos(TexturePageEntry* entry, float x1, float y1, float x2, float y2, float x3,
                 float y3, float x4, float y4, uint32_t colour, float alpha) {
  TextureSlot* slot = PageSlot(entry);
  if (slot == nullptr) return false;
  const Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
  EmitQuad(slot->texture, kOrderA, q, SourceRect(*entry, *slot),
           Draw_GetVertexColours(colour, alpha));
  return true;
}

bool Texture_DrawSimple(int32_t index, float x, float y) {
  TextureSlot* slot = Texture_GetRecord(index);
  if (slot == nullptr) return false;
  const Corners q = PlaceRect(x, y, 0, 0, slot->width, slot->height, Turn{});
  EmitQuad(slot->texture, kOrderA, q, TexelRect(*slot, 0, 0, slot->width, slot->height),
           Draw_GetVertexColours(0xFFFFFFFFu, Draw_GetAlpha()));
  return true;
}

bool TPE_DrawSimple(TexturePageEntry* entry, float x, float y) {
  TextureSlot* slot = PageSlot(entry);
  if (slot == nullptr) return false;
  FixCrop(entry);
  const Corners q = PlaceRect(x + entry->xOffset, y + entry->yOffset, 0, 0, entry->cropWidth,
                              entry->cropHeight, Turn{});
  EmitQuad(slot->texture, kOrderA, q, SourceRect(*entry, *slot),
           Draw_GetVertexColours(0xFFFFFFFFu, Draw_GetAlpha()));
  return true;
}

// ---- Tiled ----

bool Texture_DrawTiled(int32_t index, float xorig, float yorig, float x, float y, float xscale,
                       float yscale, bool htiled, bool vtiled, float areaX, float areaY,
                       float areaW, float areaH, uint32_t colour, float alpha) {
  TextureSlot* slot = Texture_GetRecord(index);
  if (slot == nullptr) return false;
  // Tiles step by whole pixels while each quad keeps its exact scaled size.
  const float quadWidth = slot->width * xscale, quadHeight = slot->height * yscale;
  const int64_t tileWidth = TileSize(quadWidth), tileHeight = TileSize(quadHeight);
  if (tileWidth <= 0 || tileHeight <= 0) return false;
  const uint32_t c = Colour_SetAlpha(colour, Draw_AlphaByteRounded(alpha));
  const float uR = slot->width * slot->uScale, vB = slot->height * slot->vScale;
  const float shiftX = -xscale * xorig, shiftY = -yscale * yorig;
  const double areaRight = LimitCoord(areaX) + LimitCoord(areaW);
  const double areaBottom = LimitCoord(areaY) + LimitCoord(areaH);
  const float z = Draw_GetDepth();
  for (int64_t tx = FirstTile(x, tileWidth, htiled, areaX); static_cast<double>(tx) < areaRight;
       tx += tileWidth) {
    for (int64_t ty = FirstTile(y, tileHeight, vtiled, areaY);
         static_cast<double>(ty) < areaBottom; ty += tileHeight) {
      const float left = static_cast<float>(tx) + shiftX, top = static_cast<float>(ty) + shiftY;
      const float right = static_cast<float>(tx) + quadWidth + shiftX;
      const float bottom = static_cast<float>(ty) + quadHeight + shiftY;
      auto* v = static_cast<GRTexturedVertex*>(
          GR_Batch_AllocVerts(kPrimTriangleFan, slot->texture, 24, 4));
      if (v == nullptr) return true;
      v[0] = {0.0f, 0.0f, c, left, top, z};
      v[1] = {uR, 0.0f, c, right, top, z};
      v[2] = {uR, vB, c, right, bottom, z};
      v[3] = {0.0f, vB, c, left, bottom, z};
      if (!vtiled) break;
    }
    if (!htiled) break;
  }
  return true;
}

bool TPE_DrawTiled(TexturePageEntry* entry, float xorig, float yorig, float x, float y,
                   float xscale, float yscale, bool htiled, bool vtiled, float areaX,
                   float areaY, float areaW, float areaH, uint32_t colour, float alpha) {
  TextureSlot* slot = PageSlot(entry);
  if (slot == nullptr) return false;
  if (!(xscale >= kMinTiledScale) || !(yscale >= kMinTiledScale)) return false;
  const bool newer = g_RenderHooks.newerBehaviour != nullptr && g_RenderHooks.newerBehaviour();
  const bool camera3D = g_DrawHooks.activeCameraIs3D != nullptr && g_DrawHooks.activeCameraIs3D();
  if ((newer && camera3D) || (!htiled && !vtiled)) {
    // Tiling follows the 2-D cull rectangle, which a 3-D camera does not bound.
    TPE_Draw(entry, xorig, yorig, x, y, xscale, yscale, 0.0f, colour, alpha);
    return true;
  }
  FixCrop(entry);
  // The tiles cover the cull rectangle, whatever area the caller names.
  const CullRect& view = Graphics_GetCullRect();
  const float tileWidth = entry->originalWidth * xscale;
  const float tileHeight = entry->originalHeight * yscale;
  if (!(tileWidth > 0.0f) || !(tileHeight > 0.0f)) return false;
  float spanWidth = tileWidth, spanHeight = tileHeight;
  if (htiled) {
    spanWidth = (((view.right - view.left) + (tileWidth - 1.0f)) / tileWidth + 2.0f) * tileWidth;
    x = std::fmod(x - view.left, tileWidth) + view.left - tileWidth;
  }
  if (vtiled) {
    spanHeight =
        (((view.bottom - view.top) + (tileHeight - 1.0f)) / tileHeight + 2.0f) * tileHeight;
    y = std::fmod(y - view.top, tileHeight) + view.top - tileHeight;
  }
  const int64_t columns = TileCount(spanWidth, tileWidth);
  const int64_t rows = TileCount(spanHeight, tileHeight);
  const float left0 = x + entry->xOffset * xscale, top0 = y + entry->yOffset * yscale;
  const float quadWidth = entry->cropWidth * xscale, quadHeight = entry->cropHeight * yscale;
  const TexRect tex = SourceRect(*entry, *slot);
  const uint32_t* colours = Draw_GetVertexColours(colour, alpha);
  const uint32_t c[4] = {colours[0], colours[1], colours[2], colours[3]};
  const float z = Draw_GetDepth();
  const int64_t maxVerts = GR_Batch_MaxVerts();
  int64_t remaining = rows * columns * 6;
  int64_t i = 0, j = 0;  // the next tile: column i of row j
  while (remaining > 0) {
    int64_t n = remaining < maxVerts ? remaining : maxVerts;
    if (n > 6) n -= n % 6;
    // Blocks of as many quads as six-vertex quads would fill the largest request with.
    GRTexturedVertex* v = GR_Batch_AllocQuads(slot->texture, static_cast<int32_t>(n / 6));
    if (v == nullptr) return true;  // the blocks before stay whole quads
    for (int64_t k = 0; k < n; k += 6, v += 4) {
      const float left = left0 + static_cast<float>(i) * tileWidth;
      const float top = top0 + static_cast<float>(j) * tileHeight;
      const Corners q = PlaceRect(left, top, 0, 0, quadWidth, quadHeight, Turn{});
      WriteBatchQuad(v, kOrderC, q, tex, c, z);
      if (++i == columns) {
        i = 0;
        ++j;
      }
    }
    remaining -= n;
  }
  return true;
}

// ---- Any GPU texture ----

void Texture_DrawQuad(GRTexture* texture, float x1, float y1, float x2, float y2, float x3,
                      float y3, float x4, float y4, float uL, float vT, float uR, float vB,
                      uint32_t c1, uint32_t c2, uint32_t c3, uint32_t c4) {
  const Corners q{{x1, x2, x3, x4}, {y1, y2, y3, y4}};
  const uint32_t colours[4] = {c1, c2, c3, c4};
  EmitQuad(texture, kOrderA, q, {uL, vT, uR, vB}, colours);
}
