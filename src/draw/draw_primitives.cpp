// The 2-D primitives and the circle table. Every shape reserves its vertices in the batch and
// fills them in place before its next renderer call; the circle table is computed once per
// precision change, never per shape.
#include "draw/draw_primitives.h"

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/draw_hooks.h"
#include "draw/graphics_state.h"
#include "render/clear_read_back.h"
#include "render/vertex_batch.h"
#include "sprite/texture_table.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
// This bounds both tables below and must stay a multiple of 4, because Draw_RoundRectCore splits
// the circle into four equal arcs.
constexpr int32_t kMaxPrecision = 64;
constexpr int32_t kClearAll = 7;  // colour, depth and stencil
// Added to primitive coordinates as each shape says; nothing changes it.
constexpr float kPixelOffset = 1.0f;

// A quad fan (0, 1, 2, 3) as the two triangles it is made of. Quads are written as triangle
// lists: a list joins the open batch, where the batch gives every fan a draw of its own (10,000
// filled rectangles are one draw instead of 10,000).
constexpr int32_t kQuadAsTriangles[6] = {0, 1, 2, 0, 2, 3};

// The untextured vertex, 16 bytes: position, colour.
struct ColourVertex {
  float x, y, z;
  uint32_t colour;
};
// AllocColour passes the literal 16 as the vertex size, so a change of layout has to change both.
static_assert(sizeof(ColourVertex) == 16);

// This must match what the tables hold. Before the first FillTable the tables are all zero
// although the value is already 24, and a round shape would shrink to its centre points, so
// Draw_InitCircleTable has to run before any drawing.
int32_t g_precision = 24;
// Entries 0..precision are in use; the table has room for the largest precision and spares.
float g_cos[kMaxPrecision + 4];
float g_sin[kMaxPrecision + 4];

// The slot is read again at each allocation, so a shape uses whatever white texture is set at that
// moment; without a slot the batch is given null.
GRTexture* WhiteTexture() {
  const TextureSlot* slot = g_GraphicsState.whiteTextureEntry;
  return slot != nullptr ? slot->texture : nullptr;
}

// The caller must fill all 'count' vertices before its next renderer call. A null result means
// that no vertices were reserved, and the shape is then dropped.
ColourVertex* AllocColour(int32_t prim, int32_t count) {
  return static_cast<ColourVertex*>(GR_Batch_AllocVerts(prim, WhiteTexture(), 16, count));
}

// The 24-byte vertices are filled in the order u, v, colour, x, y, z. Shapes leave u and v at 0,
// as they only sample the white texture.
GRTexturedVertex* AllocTextured(int32_t prim, int32_t count) {
  return static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(prim, WhiteTexture(), 24, count));
}

// The colour's low 24 bits with the draw alpha byte.
uint32_t WithDrawAlpha(uint32_t colour) { return Colour_SetAlpha(colour, Draw_GetAlphaByte()); }

// x plus 0.01 when it is a whole number, so a right or bottom edge never lies on a pixel
// boundary.
float NudgeWhole(float x) { return x == std::floor(x) ? x + 0.01f : x; }

void FillTable(int32_t precision) {
  g_precision = precision;
  // The loop includes entry 'precision', a full turn, so that shapes can read entry i + 1 or close
  // an outline without wrapping the index. At precision 24, entry 6 is a quarter turn and entry 24
  // lies back on entry 0, up to rounding.
  for (int32_t i = 0; i <= precision; ++i) {
    const float angle = 2.0f * static_cast<float>(i) * kPi / static_cast<float>(precision);
    g_cos[i] = std::cos(angle);
    g_sin[i] = std::sin(angle);
  }
}

// The four corners of a thick line from (x1, y1) to (x2, y2), offset; false for zero length.
bool ThickLineCorners(float x1, float y1, float x2, float y2, float width, float (&px)[4],
                      float (&py)[4]) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  // A line without length has no direction, and the next lines would divide by zero.
  if (!(length != 0.0f)) return false;
  const float h = width / 2.0f;
  // This is the line's direction turned by a quarter and scaled to half the width. From (0, 0) to
  // (10, 0) with width 4, h is 2, ox is 0 and oy is 2; after the offset the corners are (1, 3),
  // (11, 3), (11, -1) and (1, -1).
  const float ox = dy * h / length, oy = dx * h / length;
  x1 += kPixelOffset;
  y1 += kPixelOffset;
  x2 += kPixelOffset;
  y2 += kPixelOffset;
  px[0] = x1 - ox; py[0] = y1 + oy;
  px[1] = x2 - ox; py[1] = y2 + oy;
  px[2] = x2 + ox; py[2] = y2 - oy;
  px[3] = x1 + ox; py[3] = y1 - oy;
  return true;
}

}  // namespace

// ---- Circle precision ----

void Draw_SetCirclePrecision(int32_t n) {
  // 3 becomes 4, 30 becomes 28 and 100 becomes 64. The multiple of 4 lets a rounded rectangle
  // start each corner arc exactly on a table entry.
  if (n < 4) {
    n = 4;
  } else if (n > kMaxPrecision) {
    n = kMaxPrecision;
  } else {
    n -= n % 4;
  }
  // The table is refilled even when the precision does not change, which keeps the value and the
  // table in step.
  FillTable(n);
}

int32_t Draw_GetCirclePrecision() { return g_precision; }
void Draw_InitCircleTable() { FillTable(24); }

// An index outside the entries in use gives 0, so stale entries left by a higher precision are
// never handed out here.
float Draw_CircleCos(int32_t i) { return i >= 0 && i <= g_precision ? g_cos[i] : 0.0f; }
float Draw_CircleSin(int32_t i) { return i >= 0 && i <= g_precision ? g_sin[i] : 0.0f; }

// ---- Points and lines ----

void Draw_Point(float x, float y) { Draw_PointColour(x, y, Draw_GetColour()); }

void Draw_PointColour(float x, float y, uint32_t colour) {
  ColourVertex* v = AllocColour(kPrimPointList, 1);
  if (v == nullptr) return;
  // The given colour's own top byte is dropped in favour of the draw alpha, as in every shape that
  // takes its colours from the caller except the two Core functions.
  v[0] = {x + kPixelOffset, y + kPixelOffset, Draw_GetDepth(), WithDrawAlpha(colour)};
}

void Draw_Line(float x1, float y1, float x2, float y2) {
  const uint32_t c = Draw_GetColour();
  Draw_LineColour(x1, y1, x2, y2, c, c);
}

void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2) {
  const float z = Draw_GetDepth();
  ColourVertex* v = AllocColour(kPrimLineList, 2);
  if (v == nullptr) return;
  v[0] = {x1 + kPixelOffset, y1 + kPixelOffset, z, WithDrawAlpha(c1)};
  v[1] = {x2 + kPixelOffset, y2 + kPixelOffset, z, WithDrawAlpha(c2)};
}

void Draw_LineWidth(float x1, float y1, float x2, float y2, float width) {
  const uint32_t c = Draw_GetColour();
  Draw_LineWidthColour(x1, y1, x2, y2, width, c, c);
}

void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1,
                          uint32_t c2) {
  float px[4], py[4];
  if (!ThickLineCorners(x1, y1, x2, y2, width, px, py)) return;
  // Corners 0 and 3 lie at the line's start and corners 1 and 2 at its end, so this order makes
  // the colour run along the line and not across it.
  const uint32_t colours[4] = {WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c2),
                               WithDrawAlpha(c1)};
  const float z = Draw_GetDepth();
  // The 4-vertex fan as its two triangles, so thick lines batch with each other.
  ColourVertex* v = AllocColour(kPrimTriangleList, 6);
  if (v == nullptr) return;
  for (int32_t i = 0; i < 6; ++i) {
    const int32_t k = kQuadAsTriangles[i];
    v[i] = {px[k], py[k], z, colours[k]};
  }
}

// ---- Areas ----

void Draw_Rectangle(float x1, float y1, float x2, float y2, uint8_t outline) {
  const uint32_t c = Draw_GetColour();
  Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, outline);
}

void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                          uint32_t c3, uint32_t c4, uint8_t outline) {
  // The corners are ordered before the offset goes on the right and bottom edges, so a
  // rectangle given from its bottom-right corner covers the same pixels.
  if (x1 > x2) std::swap(x1, x2);
  if (y1 > y2) std::swap(y1, y2);
  x2 += kPixelOffset;
  y2 += kPixelOffset;
  // The nudge comes after the offset: a right edge of 9 becomes 10 and then 10.01, while 9.5
  // becomes 10.5 and stays there.
  x2 = NudgeWhole(x2);
  y2 = NudgeWhole(y2);
  const float z = Draw_GetDepth();
  const float xs[4] = {x1, x2, x2, x1};
  const float ys[4] = {y1, y1, y2, y2};
  const uint32_t cs[4] = {WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3),
                          WithDrawAlpha(c4)};
  // There are three forms: 0 fills, 1 draws the border strip and the four corner points, and any
  // other value fills and adds the points.
  if (outline == 1) {
    GRTexturedVertex* v = AllocTextured(kPrimLineStrip, 5);
    if (v == nullptr) return;
    // The mask turns index 4 into corner 0, which closes the strip.
    for (int32_t i = 0; i < 5; ++i) v[i] = {0.0f, 0.0f, cs[i & 3], xs[i & 3], ys[i & 3], z};
  } else {
    // The fan (0, 1, 2, 3, 0) as the triangles that cover it.
    GRTexturedVertex* v = AllocTextured(kPrimTriangleList, 6);
    if (v == nullptr) return;
    for (int32_t i = 0; i < 6; ++i) {
      const int32_t k = kQuadAsTriangles[i];
      v[i] = {0.0f, 0.0f, cs[k], xs[k], ys[k], z};
    }
  }
  if (outline == 0) return;
  ColourVertex* p = AllocColour(kPrimPointList, 4);
  if (p == nullptr) {
    // The count must equal what was reserved above for this form, since the batch is told to take
    // back exactly those vertices.
    GR_Batch_ReturnVerts(outline == 1 ? 5 : 6);  // all of the rectangle or none
    return;
  }
  for (int32_t i = 0; i < 4; ++i) p[i] = {xs[i], ys[i], z, cs[i]};
}

void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint8_t outline) {
  const uint32_t c = Draw_GetColour();
  Draw_TriangleColour(x1, y1, x2, y2, x3, y3, c, c, c, outline);
}

void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                         uint32_t c2, uint32_t c3, uint8_t outline) {
  const float z = Draw_GetDepth();
  const float xs[3] = {x1 + kPixelOffset, x2 + kPixelOffset, x3 + kPixelOffset};
  const float ys[3] = {y1 + kPixelOffset, y2 + kPixelOffset, y3 + kPixelOffset};
  const uint32_t cs[3] = {WithDrawAlpha(c1), WithDrawAlpha(c2), WithDrawAlpha(c3)};
  const bool closed = outline == 1;
  // The outline is a strip of four vertices whose last one repeats the first through i % 3; the
  // filled form needs just the three corners.
  const int32_t count = closed ? 4 : 3;
  GRTexturedVertex* v = AllocTextured(closed ? kPrimLineStrip : kPrimTriangleList, count);
  if (v == nullptr) return;
  for (int32_t i = 0; i < count; ++i) v[i] = {0.0f, 0.0f, cs[i % 3], xs[i % 3], ys[i % 3], z};
}

void Draw_Circle(float x, float y, float r, uint8_t outline) {
  const uint32_t c = Draw_GetColour();
  // The draw colour already holds the draw alpha in its top byte, so it goes to the core
  // unchanged; Draw_CircleColour has to put the alpha into its callers' words first.
  Draw_EllipseCore(x - r, y - r, x + r, y + r, c, c, outline);
}

void Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, uint8_t outline) {
  Draw_EllipseCore(x - r, y - r, x + r, y + r, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void Draw_Ellipse(float x1, float y1, float x2, float y2, uint8_t outline) {
  const uint32_t c = Draw_GetColour();
  Draw_EllipseCore(x1, y1, x2, y2, c, c, outline);
}

void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                        uint8_t outline) {
  Draw_EllipseCore(x1, y1, x2, y2, WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                      uint8_t outline) {
  // Both corners move by the same amount, so the centre shifts by one pixel and the radii stay as
  // they were. The absolute differences below let the box be given from any corner.
  x1 += kPixelOffset;
  y1 += kPixelOffset;
  x2 += kPixelOffset;
  y2 += kPixelOffset;
  const float rx = std::fabs(x1 - x2) / 2.0f, ry = std::fabs(y1 - y2) / 2.0f;
  const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
  const float z = Draw_GetDepth();
  const int32_t n = g_precision;
  if (outline == 1) {
    // One vertex per step plus the last table entry, which returns to the start and closes the
    // strip. The centre colour is not used in this form.
    ColourVertex* v = AllocColour(kPrimLineStrip, n + 1);
    if (v == nullptr) return;
    for (int32_t i = 0; i <= n; ++i) v[i] = {rx * g_cos[i] + cx, ry * g_sin[i] + cy, z, edge};
    return;
  }
  // Each step is a triangle of its own that repeats the centre, so precision 24 takes 72 vertices.
  // As a list it can join the open batch, which a fan could not.
  ColourVertex* v = AllocColour(kPrimTriangleList, 3 * n);
  if (v == nullptr) return;
  for (int32_t i = 0; i < n; ++i) {
    v[3 * i] = {cx, cy, z, centre};
    v[3 * i + 1] = {rx * g_cos[i] + cx, ry * g_sin[i] + cy, z, edge};
    // At the last step i + 1 equals n, which is why the table must hold that extra entry.
    v[3 * i + 2] = {rx * g_cos[i + 1] + cx, ry * g_sin[i + 1] + cy, z, edge};
  }
}

void Draw_RoundRect(float x1, float y1, float x2, float y2, float xsize, float ysize,
                    uint8_t outline) {
  const uint32_t c = Draw_GetColour();
  Draw_RoundRectColour(x1, y1, x2, y2, xsize, ysize, c, c, outline);
}

void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xsize, float ysize,
                          uint32_t c1, uint32_t c2, uint8_t outline) {
  // The core expects an ordered box, so the corners are sorted here. The nudge comes before the
  // core's offset: 9 becomes 9.01 and then 10.01, the same edge as a rectangle gets.
  const float right = NudgeWhole(std::max(x1, x2));
  const float bottom = NudgeWhole(std::max(y1, y2));
  Draw_RoundRectCore(std::min(x1, x2), std::min(y1, y2), right, bottom, xsize, ysize,
                     WithDrawAlpha(c1), WithDrawAlpha(c2), outline);
}

void Draw_RoundRectCore(float x1, float y1, float x2, float y2, float xs, float ys, uint32_t centre,
                        uint32_t edge, uint8_t outline) {
  x1 += kPixelOffset;
  y1 += kPixelOffset;
  x2 += kPixelOffset;
  y2 += kPixelOffset;
  const float w = std::fabs(x2 - x1), h = std::fabs(y2 - y1);
  // xs and ys are the full width and height of the corner ellipse, not its radii, and they are
  // limited to the box so that opposite arcs cannot cross.
  const float rx = std::min(w, xs), ry = std::min(h, ys);
  const float cx = (x1 + x2) / 2.0f, cy = (y1 + y2) / 2.0f;
  // These are the distances from the box's centre to the arc centres. With w 100 and rx 20, hx is
  // 40; the arc adds 20 / 2, so it reaches 50, the edge of the box.
  const float hx = w / 2.0f - rx / 2.0f, hy = h / 2.0f - ry / 2.0f;
  const int32_t n = g_precision, q = n / 4;
  const float z = Draw_GetDepth();
  // The count is one centre, four arcs of q + 1 vertices and one closing vertex. With n 24 and q 6
  // that is 1 + 28 + 1 = 30, which is n + 6; a change to the loops below must keep this sum.
  GRTexturedVertex* v = AllocTextured(outline == 1 ? kPrimLineStrip : kPrimTriangleFan, n + 6);
  if (v == nullptr) return;
  v[0] = {0.0f, 0.0f, centre, cx, cy, z};
  // The four arcs, each from its first angle to its last inclusive, about its corner's centre.
  const float arcX[4] = {cx + hx, cx - hx, cx - hx, cx + hx};
  const float arcY[4] = {cy + hy, cy + hy, cy - hy, cy - hy};
  int32_t k = 1;
  // Neighbouring arcs both use the table entry where they meet, each about its own centre, and the
  // step between those two vertices forms a straight side.
  for (int32_t arc = 0; arc < 4; ++arc) {
    for (int32_t i = arc * q; i <= (arc + 1) * q; ++i) {
      v[k++] = {0.0f, 0.0f, edge, arcX[arc] + rx * g_cos[i] / 2.0f,
                arcY[arc] + ry * g_sin[i] / 2.0f, z};
    }
  }
  v[k] = v[1];
  // An outline must not pass through the centre, so the first vertex is replaced by the first arc
  // vertex; the strip then starts with a segment of no length.
  if (outline == 1) v[0] = v[1];
}

// ---- Composite shapes ----

void Draw_Arrow(float x1, float y1, float x2, float y2, float size) {
  const float dx = x2 - x1, dy = y2 - y1;
  const float length = std::sqrt(dx * dx + dy * dy);
  if (!(length != 0.0f)) return;
  // The head is never longer than the arrow itself. From (0, 0) to (10, 0) with size 6, the tip is
  // (11, 1) and the base runs from (5, 3) to (5, -1), so the base is two thirds as wide as the
  // head is long.
  const float m = std::min(length, size);
  const float hx = dx * m / length, hy = dy * m / length;
  const uint32_t c = Draw_GetColour();
  const float z = Draw_GetDepth();
  ColourVertex* shaft = AllocColour(kPrimLineList, 2);
  if (shaft == nullptr) return;
  shaft[0] = {x1 + kPixelOffset, y1 + kPixelOffset, z, c};
  shaft[1] = {x2 + kPixelOffset, y2 + kPixelOffset, z, c};
  GRTexturedVertex* head = AllocTextured(kPrimTriangleList, 3);
  if (head == nullptr) {
    // The shaft's two vertices are already written, so they are handed back when the head finds no
    // room.
    GR_Batch_ReturnVerts(2);  // all of the arrow or none
    return;
  }
  head[0] = {0.0f, 0.0f, c, x2 - hx - hy / 3.0f + kPixelOffset, y2 - hy + hx / 3.0f + kPixelOffset, z};
  head[1] = {0.0f, 0.0f, c, x2 + kPixelOffset, y2 + kPixelOffset, z};
  head[2] = {0.0f, 0.0f, c, x2 - hx + hy / 3.0f + kPixelOffset, y2 - hy - hx / 3.0f + kPixelOffset, z};
}

void Draw_Button(float x1, float y1, float x2, float y2, bool up) {
  // These words carry no alpha, because Draw_TriangleColour puts the draw alpha in. A pressed
  // button swaps them, which lights the bottom-right half instead.
  uint32_t light = 0xFFFFFF, dark = 0x808080;
  if (!up) std::swap(light, dark);
  Draw_TriangleColour(x1, y1, x2, y1, x1, y2, light, light, light, 0);
  Draw_TriangleColour(x1, y2, x2, y1, x2, y2, dark, dark, dark, 0);
  const uint32_t c = Draw_GetColour();
  // The face starts two pixels inside the box and covers the middle of both triangles, leaving
  // their outer rim visible as the bevel.
  Draw_RectangleColour(x1 + 2.0f, y1 + 2.0f, x2 - 2.0f, y2 - 2.0f, c, c, c, c, 0);
}

void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back,
                    uint32_t minColour, uint32_t midColour, uint32_t maxColour, int32_t direction,
                    bool showBack, bool showBorder) {
  if (showBack) {
    Draw_RectangleColour(x1, y1, x2, y2, back, back, back, back, 0);
    // This border surrounds the whole bar, so it is drawn before the switch below narrows the box
    // to the filled part.
    if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, 1);
  }
  // NaN counts as nothing to show.
  const float r = amount > 100.0f ? 100.0f : (amount > 0.0f ? amount : 0.0f);
  if (r == 0.0f) return;
  const float k = r / 100.0f;
  // Only one edge moves, and the opposite one stays fixed. With x from 0 to 200 and an amount of
  // 25, the default direction ends at 50 and direction 1 starts at 150.
  switch (direction) {
    case 1: x1 = x2 - (x2 - x1) * k; break;
    case 2: y2 = y1 + (y2 - y1) * k; break;
    case 3: y1 = y2 - (y2 - y1) * k; break;
    default: x2 = x1 + (x2 - x1) * k; break;
  }
  // The colour blends from minimum to middle over 0..50 and from middle to maximum over 50..100:
  // 25 is halfway through the first blend, 75 halfway through the second, and 50 gives the middle
  // colour.
  const uint32_t c = r <= 50.0f ? Colour_Merge(minColour, midColour, r / 50.0f)
                                : Colour_Merge(midColour, maxColour, (r - 50.0f) / 50.0f);
  Draw_RectangleColour(x1, y1, x2, y2, c, c, c, c, 0);
  if (showBorder) Draw_RectangleColour(x1, y1, x2, y2, 0, 0, 0, 0, 1);
}

// ---- Paths ----

bool Draw_Path(int32_t path, float x, float y, bool absolute) {
  const auto position = g_DrawHooks.pathPosition;
  float x0 = 0.0f, y0 = 0.0f, length = 0.0f;
  // Asking for fraction 0 yields the path's first point and its total length in one call, and it
  // also tells whether the path exists.
  if (position == nullptr || !position(path, 0.0f, &x0, &y0, &length)) return false;
  // Taking the first point away here lets the loop add x and y in both modes; the strip then
  // starts exactly at the caller's position.
  if (!absolute) {
    x -= x0;
    y -= y0;
  }
  const float quarter = std::nearbyint(length * 0.25f);
  // Beyond the batch's size a path has no drawable meaning; NaN draws nothing.
  if (!(quarter >= 1.0f)) return true;
  const bool closed = g_DrawHooks.pathClosed != nullptr && g_DrawHooks.pathClosed(path);
  // The size is compared as a float before any cast, because a huge length would not fit an
  // integer. Longer paths get the batch's maximum and so wider steps.
  const int32_t v = quarter + (closed ? 1.0f : 0.0f) < static_cast<float>(GR_Batch_MaxVerts())
                        ? static_cast<int32_t>(quarter) + (closed ? 1 : 0)
                        : GR_Batch_MaxVerts();
  const uint32_t c = Draw_GetColour();
  const float z = Draw_GetDepth();
  ColourVertex* out = AllocColour(kPrimLineStrip, v);
  if (out == nullptr) return true;
  // An open path 40 pixels long gives 10 vertices at fractions 0, 0.1 and so on up to about 0.9.
  const float step = 1.0f / static_cast<float>(v);
  float f = 0.0f;
  for (int32_t k = 0; k < v; ++k) {
    float px = 0.0f, py = 0.0f, unused = 0.0f;
    position(path, f, &px, &py, &unused);
    out[k] = {px + x, py + y, z, c};
    f += step;
  }
  return true;
}

// ---- Clear ----

void Draw_Clear(uint32_t colour) {
  // Vertices still waiting in the batch were drawn before the clear in program order; without the
  // flush they would appear on top of the cleared target.
  GR_Batch_Flush();
  GR_D3D_Clear(colour, 1.0f, kClearAll);
}

void Draw_ClearAlpha(uint32_t colour, float alpha) {
  // The alpha is ORed in, so 'colour' should come with an empty top byte; bits already set there
  // remain.
  Draw_Clear(colour | static_cast<uint32_t>(Colour_FloatToByte(alpha)) << 24);
}
