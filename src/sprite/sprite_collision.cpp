// The per-pixel collision tests of a sprite drawn by an instance: against a point, a rectangle,
// an ellipse, a line, and another sprite (in the default mode's pixel-centre sampling and in the
// compatibility mode's whole pixels). Each walks only the overlap of the boxes the caller has
// already found overlapping, stops at the first solid pixel, and reads a mask only where the
// sprite has masks (a mask-less precise sprite is solid in its whole box).
#include "sprite/sprite.h"

#include <algorithm>
#include <cmath>

#include "vm/maths_builtins.h"

namespace {

constexpr float kPi = 3.1415927f;
// Coordinates are clamped to this many pixels before being made integers, so a huge or
// non-finite box cannot overflow a loop counter.
constexpr double kCoordinateLimit = 1073741824.0;

// NaN has to be caught first: std::clamp would hand it back unchanged, and casting it to an
// integer is undefined. Infinities become plus or minus the limit.
int64_t ToWhole(double v) {
  if (std::isnan(v)) return 0;
  return static_cast<int64_t>(std::clamp(v, -kCoordinateLimit, kCoordinateLimit));
}
int64_t Trunc(double v) { return ToWhole(std::trunc(v)); }
int64_t Floor(double v) { return ToWhole(std::floor(v)); }

// A world point mapped into frame pixels of a sprite drawn at (x, y) with its scales and angle.
struct FrameMapping {
  float x, y, xscale, yscale, sinA, cosA, xoffset, yoffset;

  // The angle is in degrees and negated here, because Map undoes the drawing rotation. The
  // position is used as given, so the caller decides on any half-pixel shift.
  FrameMapping(const CSprite& s, float px, float py, float xs, float ys, float angle)
      : x(px), y(py), xscale(xs), yscale(ys),
        sinA(std::sin(-angle * kPi / 180.0f)), cosA(std::cos(-angle * kPi / 180.0f)),
        xoffset(static_cast<float>(s.xoffset)), yoffset(static_cast<float>(s.yoffset)) {}

  // Inverts drawing in reverse order: remove the position, turn back, divide by the scale, add the
  // origin. At angle 90 with scale 1 and origin 0, sinA is -1 and cosA 0, so a point 10 pixels
  // above the position (dy = -10) gives u = 10, v = 0. A zero scale would divide by zero.
  void Map(float wx, float wy, float* u, float* v) const {
    const float dx = wx - x, dy = wy - y;
    *u = (dy * sinA + dx * cosA) / xscale + xoffset;
    *v = (dy * cosA - dx * sinA) / yscale + yoffset;
  }
  // Here u depends on wx alone and v on wy alone, so a caller may pass 0 for one axis and ignore
  // its result, as CollideSprite does.
  void MapUnrotated(float wx, float wy, float* u, float* v) const {
    *u = (wx - x) / xscale + xoffset;
    *v = (wy - y) / yscale + yoffset;
  }
};

// The mask byte at (column, row); false outside the frame or the mask.
bool Solid(const CSprite& s, const SpriteMask& m, int64_t column, int64_t row) {
  // Must precede the index: a negative value would wrap as size_t, and a column past the width
  // would read a pixel of the next row.
  if (column < 0 || row < 0 || column >= s.width || row >= s.height) return false;
  // Row by row, one byte per pixel: in a frame 10 wide, column 3 of row 2 is byte 23.
  const size_t k = static_cast<size_t>(row) * static_cast<size_t>(s.width) +
                   static_cast<size_t>(column);
  // A mask with fewer bytes than the frame has pixels reads as empty past its end.
  return k < m.pixels.size() && m.pixels[k] != 0;
}

// The inclusive whole-pixel region where the box and the shape's rectangle overlap.
struct Region {
  int64_t left, top, right, bottom;
};
// Boxes that do not meet can give left > right or top > bottom, and the callers' inclusive loops
// then run no steps. Edges are truncated, so a right edge of 12.9 ends the walk at pixel 12.
Region Overlap(const SpriteRect& box, const SpriteRect& rect) {
  return {Trunc(std::max(box.left, rect.left)), Trunc(std::max(box.top, rect.top)),
          Trunc(std::min(box.right, rect.right)), Trunc(std::min(box.bottom, rect.bottom))};
}

// Compares with zero only: a full turn of 360 still goes through the rotated mapping.
bool IsUnrotated(float angle) { return std::fabs(angle) < 0.0001f; }

// The sampling window of one sprite in the default instance test: the frame's box, clamped to
// the frame when the sprite reads masks.
struct Window {
  // u0 and v0 are inclusive, u1 and v1 exclusive. A NaN coordinate fails the comparisons and so
  // lies outside.
  float u0, u1, v0, v1;
  bool Holds(float u, float v) const { return u >= u0 && u < u1 && v >= v0 && v < v1; }
  bool HoldsU(float u) const { return u >= u0 && u < u1; }
  bool HoldsV(float v) const { return v >= v0 && v < v1; }
};
Window WindowOf(const CSprite& s) {
  // The sprite's right and bottom bounds name the last pixel included, hence the + 1: bounds 2 to
  // 5 hold u from 2 up to but not including 6.
  Window w{s.bbox_left, s.bbox_right + 1.0f, s.bbox_top, s.bbox_bottom + 1.0f};
  if (s.use_mask) {
    w.u0 = std::max(w.u0, 0.0f);
    w.v0 = std::max(w.v0, 0.0f);
    w.u1 = std::min(w.u1, static_cast<float>(s.width));
    w.v1 = std::min(w.v1, static_cast<float>(s.height));
  }
  return w;
}

// floor and ceil as the sampling grid takes them: through a shift by 32768 and truncation.
int64_t ShiftFloor(double v) { return Trunc(v + 32768.0) - 32768; }
// Truncating the distance below 32768 rounds v up: 2.3 gives 32765.7, then 32765, then 3. This
// equals ceil only while v is at most 32768.
int64_t ShiftCeil(double v) { return 32768 - Trunc(32768.0 - v); }

}  // namespace

// ---- Shapes ----

bool CSprite::CollidePoint(int32_t frame, const SpriteRect& box, float x, float y, float xscale,
                           float yscale, float angle, float px, float py) {
  (void)box;
  EnsureMasks();
  const SpriteMask* m = MaskForFrame(frame);
  // Tested before the frame count, so a sprite without a mask hits even when it has no frames; the
  // caller's box test has already decided.
  if (m == nullptr) return true;
  if (num_subimages <= 0) return false;
  // Moving the sprite back by half a pixel makes a whole coordinate sample a pixel's centre: with
  // x = 10, origin 0 and scale 1, px = 10 maps to u = 0.5, which is column 0.
  const FrameMapping map(*this, x - 0.5f, y - 0.5f, xscale, yscale, angle);
  float u, v;
  if (IsUnrotated(angle)) {
    map.MapUnrotated(px, py, &u, &v);
  } else {
    map.Map(px, py, &u, &v);
  }
  return Solid(*this, *m, Floor(u), Floor(v));
}

bool CSprite::CollideRect(int32_t frame, const SpriteRect& box, float x, float y, float xscale,
                          float yscale, float angle, const SpriteRect& rect) {
  EnsureMasks();
  const SpriteMask* m = MaskForFrame(frame);
  if (m == nullptr) return true;
  if (num_subimages <= 0) return false;
  const Region g = Overlap(box, rect);
  // Scales are compared exactly, so a scale of 1.0001 takes the mapped path and its different
  // rounding.
  const bool plain = xscale == 1.0f && yscale == 1.0f && IsUnrotated(angle);
  const FrameMapping map(*this, x - 0.5f, y - 0.5f, xscale, yscale, angle);
  for (int64_t c = g.left; c <= g.right; ++c) {
    for (int64_t r = g.top; r <= g.bottom; ++r) {
      int64_t column, row;
      if (plain) {
        // Truncation toward zero: the column just left of the frame reads as column 0.
        column = Trunc(static_cast<double>(c) - (x - 0.5f) + xoffset);
        row = Trunc(static_cast<double>(r) - (y - 0.5f) + yoffset);
      } else {
        float u, v;
        map.Map(static_cast<float>(c), static_cast<float>(r), &u, &v);
        // Floor, unlike the truncation in the plain case, keeps a sample just left of or above the
        // frame outside it.
        column = Floor(u);
        row = Floor(v);
      }
      if (Solid(*this, *m, column, row)) return true;
    }
  }
  return false;
}

bool CSprite::CollideEllipse(int32_t frame, const SpriteRect& box, float x, float y, float xscale,
                             float yscale, float angle, const SpriteRect& rect) {
  EnsureMasks();
  const SpriteMask* m = MaskForFrame(frame);
  if (m == nullptr) return true;
  if (num_subimages <= 0) return false;
  const float cx = (rect.left + rect.right) / 2.0f, cy = (rect.top + rect.bottom) / 2.0f;
  const float rx = (rect.right - rect.left) / 2.0f, ry = (rect.bottom - rect.top) / 2.0f;
  // A flat ellipse has no inside to divide by: it is its rectangle.
  if (!(rx > 0.0f) || !(ry > 0.0f)) {
    // The negated tests also send inverted and NaN radii here, so the divisions below have
    // positive divisors.
    return CollideRect(frame, box, x, y, xscale, yscale, angle, rect);
  }
  const Region g = Overlap(box, rect);
  const bool plain = xscale == 1.0f && yscale == 1.0f && IsUnrotated(angle);
  const FrameMapping map(*this, x - 0.5f, y - 0.5f, xscale, yscale, angle);
  for (int64_t c = g.left; c <= g.right; ++c) {
    for (int64_t r = g.top; r <= g.bottom; ++r) {
      // Offsets are measured in radii, so the inside is a unit circle. For a rectangle from (0, 0)
      // to (10, 4), pixel (8, 3) gives 0.6 and 0.5, sum 0.61, inside; (9, 4) gives 0.8 and 1, sum
      // 1.64, outside. A sum of exactly 1 counts as inside.
      const float du = (static_cast<float>(c) - cx) / rx, dv = (static_cast<float>(r) - cy) / ry;
      if (du * du + dv * dv > 1.0f) continue;
      int64_t column, row;
      if (plain) {
        // Whole-number arithmetic with the position's fraction dropped: x = 10.7, origin 0 and c =
        // 10 give column 0. Here c = 9 gives -1 and misses, where the plain case of CollideRect
        // would read column 0.
        column = c - ToWhole(x) + xoffset;
        row = r - ToWhole(y) + yoffset;
      } else {
        float u, v;
        map.Map(static_cast<float>(c), static_cast<float>(r), &u, &v);
        column = Floor(u);
        row = Floor(v);
      }
      if (Solid(*this, *m, column, row)) return true;
    }
  }
  return false;
}

bool CSprite::CollideLine(int32_t frame, const SpriteRect& box, float x, float y, float xscale,
                          float yscale, float angle, float x1, float y1, float x2, float y2) {
  EnsureMasks();
  const SpriteMask* m = MaskForFrame(frame);
  if (m == nullptr) return true;
  if (num_subimages <= 0) return false;
  // An axis-aligned line goes to CollideRect as a rectangle without thickness. Only slanted lines
  // continue, so the slope divisions below never divide by zero.
  if (x1 == x2 || y1 == y2) {
    return CollideRect(frame, box, x, y, xscale, yscale, angle,
                       {x1, std::min(y1, y2), x2, std::max(y1, y2)});
  }
  const FrameMapping map(*this, x - 0.5f, y - 0.5f, xscale, yscale, angle);
  const auto hits = [&](float wx, float wy) {
    float u, v;
    map.Map(wx, wy, &u, &v);
    return Solid(*this, *m, Floor(u), Floor(v));
  };
  // Stepping along the longer axis moves the other coordinate by at most one pixel per step, so
  // the walk leaves no gaps.
  if (std::fabs(x2 - x1) >= std::fabs(y2 - y1)) {
    const float lx = std::min(x1, x2), hx = std::max(x1, x2);
    // Each y follows its own x through the swap: a line from (8, 1) to (2, 4) gets lx = 2, ly = 4,
    // hx = 8, hy = 1.
    const float ly = x1 <= x2 ? y1 : y2, hy = x1 <= x2 ? y2 : y1;
    const double last = std::min(box.right, hx);
    // The start is truncated, so the first sample may lie up to a pixel before the line or box
    // begins; the end is compared untruncated.
    for (int64_t c = Trunc(std::max(box.left, lx)); static_cast<double>(c) <= last; ++c) {
      const float cf = static_cast<float>(c);
      // With the line above, c = 4 gives y = 4 + 2 * (-3) / 6 = 3. The y is not limited to the
      // box, since Solid rejects samples outside the frame.
      if (hits(cf, ly + (cf - lx) * (hy - ly) / (hx - lx))) return true;
    }
  } else {
    // The same walk by rows for a steep line, with x carried along by the sort on y.
    const float ly = std::min(y1, y2), hy = std::max(y1, y2);
    const float lx = y1 <= y2 ? x1 : x2, hx = y1 <= y2 ? x2 : x1;
    const double last = std::min(box.bottom, hy);
    for (int64_t r = Trunc(std::max(box.top, ly)); static_cast<double>(r) <= last; ++r) {
      const float rf = static_cast<float>(r);
      if (hits(lx + (rf - ly) * (hx - lx) / (hy - ly), rf)) return true;
    }
  }
  return false;
}

// ---- Sprite against sprite ----

bool CSprite::CollideSprite(int32_t frame1, const SpriteRect& box1, float x1, float y1,
                            float xscale1, float yscale1, float angle1, CSprite* other,
                            int32_t frame2, const SpriteRect& box2, float x2, float y2,
                            float xscale2, float yscale2, float angle2) {
  // The mappings divide by these scales, so a zero must be turned away before they are used.
  if (other == nullptr || xscale1 == 0.0f || yscale1 == 0.0f || xscale2 == 0.0f ||
      yscale2 == 0.0f) {
    return false;
  }
  EnsureMasks();
  other->EnsureMasks();
  // A null mask later means solid, which covers both a sprite that does not use masks and one that
  // should but has none for this frame.
  const SpriteMask* m1 = use_mask ? MaskForFrame(frame1) : nullptr;
  const SpriteMask* m2 = other->use_mask ? other->MaskForFrame(frame2) : nullptr;
  const Window w1 = WindowOf(*this), w2 = WindowOf(*other);
  const double eps = g_MathEpsilon;
  // The tolerance is the runtime's g_MathEpsilon, not the fixed one in IsUnrotated that the shape
  // tests use.
  const bool rotated1 = double{angle1} > eps || double{angle1} < -eps;
  const bool rotated2 = double{angle2} > eps || double{angle2} < -eps;
  // No half-pixel shift here: the grid below already samples at pixel centres.
  const FrameMapping map1(*this, x1, y1, xscale1, yscale1, angle1);
  const FrameMapping map2(*other, x2, y2, xscale2, yscale2, angle2);
  const double colStart = static_cast<double>(ShiftFloor(std::max(box1.left, box2.left))) + 0.5;
  // Exclusive end. An overlap from 3.7 to 6.2 starts at 3.5 and ends before 7, sampling 3.5, 4.5,
  // 5.5 and 6.5.
  const double colEnd = static_cast<double>(ShiftCeil(std::min(box1.right, box2.right)));
  const double rowStart = static_cast<double>(ShiftFloor(std::max(box1.top, box2.top))) + 0.5;
  const double rowEnd = static_cast<double>(ShiftCeil(std::min(box1.bottom, box2.bottom)));
  const auto maskHit = [](const CSprite& s, const SpriteMask* m, float u, float v) {
    // Truncation equals floor here: a mask is only read after its window, clamped to start at 0 or
    // later, has accepted the coordinates.
    return m == nullptr || Solid(s, *m, Trunc(u), Trunc(v));
  };
  if (!rotated1 && !rotated2) {
    for (double X = colStart; X < colEnd; X += 1.0) {
      float u1, u2, unused;
      map1.MapUnrotated(static_cast<float>(X), 0.0f, &u1, &unused);
      map2.MapUnrotated(static_cast<float>(X), 0.0f, &u2, &unused);
      // Without rotation u is fixed for the whole column, so one failed test skips all its rows.
      if (!w1.HoldsU(u1) || !w2.HoldsU(u2)) continue;
      for (double Y = rowStart; Y < rowEnd; Y += 1.0) {
        float v1, v2;
        map1.MapUnrotated(0.0f, static_cast<float>(Y), &unused, &v1);
        map2.MapUnrotated(0.0f, static_cast<float>(Y), &unused, &v2);
        // A sprite without use_mask is not tested by row; it counts as solid over the whole height
        // of the overlap.
        const bool ok1 = !use_mask || (w1.HoldsV(v1) && maskHit(*this, m1, u1, v1));
        const bool ok2 = !other->use_mask || (w2.HoldsV(v2) && maskHit(*other, m2, u2, v2));
        if (ok1 && ok2) return true;
      }
    }
    return false;
  }
  const auto sample = [&](const CSprite& s, const FrameMapping& map, bool rotated,
                          const Window& w, const SpriteMask* m, float X, float Y) {
    float u, v;
    if (rotated) {
      map.Map(X, Y, &u, &v);
    } else {
      map.MapUnrotated(X, Y, &u, &v);
    }
    // Once either sprite is turned, both windows are checked on both axes, also for sprites
    // without masks. The window test must come before the mask read.
    return w.Holds(u, v) && maskHit(s, m, u, v);
  };
  for (double X = colStart; X < colEnd; X += 1.0) {
    for (double Y = rowStart; Y < rowEnd; Y += 1.0) {
      const float fx = static_cast<float>(X), fy = static_cast<float>(Y);
      if (sample(*this, map1, rotated1, w1, m1, fx, fy) &&
          sample(*other, map2, rotated2, w2, m2, fx, fy)) {
        return true;
      }
    }
  }
  return false;
}

bool CSprite::CollideSpriteOption(int32_t frame1, const SpriteRect& box1, float x1, float y1,
                                  float xscale1, float yscale1, float angle1, CSprite* other,
                                  int32_t frame2, const SpriteRect& box2, float x2, float y2,
                                  float xscale2, float yscale2, float angle2) {
  // Unlike CollideSprite, this also needs both sprites to have frames.
  if (other == nullptr || num_subimages <= 0 || other->num_subimages <= 0 || xscale1 == 0.0f ||
      yscale1 == 0.0f || xscale2 == 0.0f || yscale2 == 0.0f) {
    return false;
  }
  EnsureMasks();
  other->EnsureMasks();
  // Masks are taken whatever use_mask says, and the sprite's own bounds are not consulted: without
  // a mask the whole frame is solid.
  const SpriteMask* m1 = MaskForFrame(frame1);
  const SpriteMask* m2 = other->MaskForFrame(frame2);
  const Region g = Overlap(box1, box2);
  const double eps = g_MathEpsilon;
  const auto nearOne = [eps](float s) { return double{s} >= 1.0 - eps && double{s} <= 1.0 + eps; };
  const bool unscaled = nearOne(xscale1) && nearOne(yscale1) && nearOne(xscale2) && nearOne(yscale2);
  const auto turned = [eps](float a) { return double{a} < -eps || double{a} > eps; };
  const bool rotated = turned(angle1) || turned(angle2);
  // A pixel of one sprite: inside the frame and, with masks, solid.
  const auto hit = [](const CSprite& s, const SpriteMask* m, int64_t column, int64_t row) {
    // Solid makes this check too, but a sprite without a mask never reaches Solid and would
    // otherwise be solid everywhere.
    if (column < 0 || row < 0 || column >= s.width || row >= s.height) return false;
    return m == nullptr || Solid(s, *m, column, row);
  };
  if (unscaled && !rotated) {
    // World column of the frame's left edge, with the position rounded to a whole pixel: x1 = 10.4
    // and origin 4 give 6, so c = 8 reads column 2.
    const int64_t dx1 = ToWhole(std::nearbyint(double{x1})) - xoffset;
    const int64_t dy1 = ToWhole(std::nearbyint(double{y1})) - yoffset;
    const int64_t dx2 = ToWhole(std::nearbyint(double{x2})) - other->xoffset;
    const int64_t dy2 = ToWhole(std::nearbyint(double{y2})) - other->yoffset;
    for (int64_t c = g.left; c <= g.right; ++c) {
      for (int64_t r = g.top; r <= g.bottom; ++r) {
        if (hit(*this, m1, c - dx1, r - dy1) && hit(*other, m2, c - dx2, r - dy2)) return true;
      }
    }
    return false;
  }
  // A negative scale draws from the pixel on the other side of the position.
  const float sx1 = xscale1 < 0.0f ? x1 - 1.0f : x1, sy1 = yscale1 < 0.0f ? y1 - 1.0f : y1;
  // At scale -1, position 10 and origin 0, the shift to 9 makes pixel 9 read column 0 and pixel 10
  // miss; unshifted, pixel 10 would read column 0.
  const float sx2 = xscale2 < 0.0f ? x2 - 1.0f : x2, sy2 = yscale2 < 0.0f ? y2 - 1.0f : y2;
  const FrameMapping map1(*this, sx1, sy1, xscale1, yscale1, angle1);
  const FrameMapping map2(*other, sx2, sy2, xscale2, yscale2, angle2);
  const auto sample = [&](const CSprite& s, const FrameMapping& map, const SpriteMask* m, float X,
                          float Y) {
    float u, v;
    // The flag covers the pair, so one turned sprite sends both through the rotated mapping.
    if (!rotated) {
      map.MapUnrotated(X, Y, &u, &v);
      // Truncation lets u = -0.4 read column 0, so coordinates less than one pixel before the
      // frame still count.
      return hit(s, m, Trunc(u), Trunc(v));
    }
    map.Map(X, Y, &u, &v);
    // The range is tested before truncating, so here u = -0.4 misses. The negated form also
    // rejects NaN, which Trunc would turn into pixel 0.
    if (!(u >= 0.0f && u < static_cast<float>(s.width) && v >= 0.0f &&
          v < static_cast<float>(s.height))) {
      return false;
    }
    return hit(s, m, Trunc(u), Trunc(v));
  };
  for (int64_t c = g.left; c <= g.right; ++c) {
    for (int64_t r = g.top; r <= g.bottom; ++r) {
      const float fc = static_cast<float>(c), fr = static_cast<float>(r);
      if (sample(*this, map1, m1, fc, fr) && sample(*other, map2, m2, fc, fr)) return true;
    }
  }
  return false;
}
