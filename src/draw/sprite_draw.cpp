// The drawing side of CSprite: frame selection, culling against the world bounds, and dispatch by
// kind. Bitmap frames go to the texture-page quads; enabled nine-slice sprites to the nine-slice
// drawing. Vector and skeleton drawing are not part of this runner: those sprites draw nothing.
#include "draw/sprite_draw.h"

#include <cmath>
#include <cstdint>

#include "draw/cull_rect.h"
#include "draw/draw_hooks.h"
#include "draw/sprite_draw_builtins.h"
#include "draw/texture_draw.h"
#include "draw/vector_sprite_draw.h"
#include "platform/console.h"
#include "render/render_hooks.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "value/instance.h"
#include "vm/errors.h"

// Draws sprites: each drawing method of CSprite picks a frame, in some cases tests the position
// against the world bounds, and hands over to vector, nine-slice, texture-page or plain texture
// drawing. Draw and DrawInstance share DrawTransformed, and DrawSimple and DrawInstanceSimple
// share DrawUntransformed; the other shapes choose the path themselves. Each method returns at
// once for a sprite without sub-images, which also keeps the frame wrapping from dividing by zero.
// A bitmap draw that fails is not a script error: it prints a console line and the caller goes on.
CInstance* Draw_CurrentInstance = nullptr;

namespace {

constexpr float kDegToRad = 3.1415927f / 180.0f;
constexpr const char* kNineSliceRefusal =
    "This function can't be used to draw sprites that have nine-slice drawing enabled";

// A sprite may carry nine-slice data that is switched off; it then draws as a plain bitmap.
bool NineSliceOn(const CSprite& s) { return s.nineslice != nullptr && s.nineslice->enabled; }

// A float frame rounded down and wrapped; NaN and infinities give frame 0.
int32_t WrapFloatFrame(double frame, int32_t count) {
  // Must come before the arithmetic: fmod of an infinity is NaN, and converting NaN to an integer
  // is undefined.
  if (!std::isfinite(frame)) return 0;
  // With 4 frames, 5.7 floors to 5 and wraps to 1, while -0.5 floors to -1 and wraps to 3.
  double r = std::fmod(std::floor(frame), static_cast<double>(count));
  if (r < 0.0) r += count;
  const int32_t f = static_cast<int32_t>(r);
  return f < count ? f : 0;
}

// An instance's image index truncated toward zero and wrapped. An index already inside the
// frames (the usual case, which the animation keeps) is its own frame without the division.
int32_t WrapInstanceFrame(float index, int32_t count) {
  // NaN fails both comparisons and falls through to the finite test below.
  if (index >= 0.0f && index < static_cast<float>(count)) {
    const auto f = static_cast<int32_t>(index);
    if (f < count) return f;
  }
  if (!std::isfinite(index)) return 0;
  // Truncation differs from WrapFloatFrame for negative fractions: with 4 frames, -0.5 becomes 0
  // and stays frame 0, while -1.5 becomes -1 and wraps to 3.
  double r = std::fmod(std::trunc(static_cast<double>(index)), static_cast<double>(count));
  if (r < 0.0) r += count;
  const int32_t f = static_cast<int32_t>(r);
  return f < count ? f : 0;
}

// The hook, when installed, takes the place of the instance's own field.
float ImageIndexOf(const CInstance* instance) {
  if (g_DrawHooks.instanceImageIndex != nullptr) return g_DrawHooks.instanceImageIndex(instance);
  return instance->imageIndex;
}

// The newer-engine exception to culling: an active camera that is not a plain 2-D one.
bool DrawnAnyway() {
  // A hook that is not installed counts as a no, so without both of them culling has no exception.
  const bool newer = g_RenderHooks.newerBehaviour != nullptr && g_RenderHooks.newerBehaviour();
  return newer && g_DrawHooks.activeCameraIs3D != nullptr && g_DrawHooks.activeCameraIs3D();
}

// True when the square of half-side r about (x, y) touches or overlaps the world bounds; a NaN
// in any comparison culls. The bounds are brought up to date first.
bool InsideWorld(float x, float y, float r) {
  Graphics_UpdateCullRect();
  if (Graphics_NoCull) return true;
  const WorldBounds& b = Graphics_GetWorldBounds();
  // Each term is an edge test with the position moved across: with minX 0 and x -10, a radius of
  // 10 touches and passes, and 9 fails. A negative radius asks the centre to lie that far inside:
  // with minX 0 and r -3, x 5 passes and x 2 fails.
  if (r >= b.minX - x && r >= x - b.maxX && r >= b.minY - y && r >= y - b.maxY) return true;
  return DrawnAnyway();
}

// The radius test of the four transformed and simple draws; skeleton sprites are never culled.
bool PassesCull(const CSprite& s, float x, float y, float r) {
  if (s.type == kSpriteTypeSkeleton) {
    // The result is not used here, but the bounds are refreshed on this path just as InsideWorld
    // does on the other.
    Graphics_UpdateCullRect();
    return true;
  }
  return InsideWorld(x, y, r);
}

TexturePageEntry* EntryOf(const CSprite& s, int32_t frame) {
  // The cast turns a negative frame into a huge number, so one comparison covers both ends. The
  // null for a missing entry goes straight on to the TPE calls.
  return static_cast<size_t>(frame) < s.frames.size() ? s.frames[frame] : nullptr;
}

int32_t TextureOf(const CSprite& s, int32_t frame) {
  // -1 stands for a missing texture and is passed on to the Texture calls.
  return static_cast<size_t>(frame) < s.textures.size() ? s.textures[frame] : -1;
}

bool HasImages(const CSprite& s) { return s.has_frames || !s.textures.empty(); }

// The number tells which method and which path failed: each caller passes its own pair, one for
// the texture-page entry and one for the plain texture. Keep the numbers distinct when adding a
// caller; 0, used by Draw for both, prints no number.
void ReportDrawFailure(const CSprite& s, int32_t number) {
  const char* name = s.name != nullptr ? s.name : "";
  if (number == 0) {
    g_pRuntimeConsole->Output("Error attempting to draw sprite %s\n", name);
  } else {
    g_pRuntimeConsole->Output("Error attempting to draw sprite (%d) %s\n", number, name);
  }
}

// The transformed bitmap draw of Draw and DrawInstance; failure numbers for the entry and the
// texture path.
void DrawBitmap(const CSprite& s, int32_t frame, float x, float y, float xscale, float yscale,
                float angle, uint32_t colour, float alpha, int32_t entryError,
                int32_t textureError) {
  // The TPE and Texture draws take radians, while the vector and nine-slice draws are given the
  // angle in degrees, so the conversion belongs here and not in the callers.
  const float radians = angle * 3.1415927f / 180.0f;
  const float xo = static_cast<float>(s.xoffset), yo = static_cast<float>(s.yoffset);
  // has_frames decides which store the frame comes from: texture-page entries when set, texture
  // ids otherwise. The two are never mixed within a draw.
  if (s.has_frames) {
    if (!TPE_Draw(EntryOf(s, frame), xo, yo, x, y, xscale, yscale, radians, colour, alpha))
      ReportDrawFailure(s, entryError);
  } else if (!Texture_Draw(TextureOf(s, frame), xo, yo, x, y, xscale, yscale, radians, colour,
                           alpha)) {
    ReportDrawFailure(s, textureError);
  }
}

void DrawBitmapSimple(const CSprite& s, int32_t frame, float x, float y, int32_t entryError,
                      int32_t textureError) {
  // Without scale or rotation the origin is just subtracted: x 100 with an xoffset of 16 puts the
  // left edge at 84.
  const float left = x - static_cast<float>(s.xoffset), top = y - static_cast<float>(s.yoffset);
  if (s.has_frames) {
    if (!TPE_DrawSimple(EntryOf(s, frame), left, top)) ReportDrawFailure(s, entryError);
  } else if (!Texture_DrawSimple(TextureOf(s, frame), left, top)) {
    ReportDrawFailure(s, textureError);
  }
}

// Dispatch of the transformed draws by kind: skeleton sprites have no drawing here.
void DrawTransformed(const CSprite& s, int32_t frame, float x, float y, float xscale, float yscale,
                     float angle, uint32_t colour, float alpha, int32_t entryError,
                     int32_t textureError) {
  if (s.type == kSpriteTypeVector) {
    VectorSprite_Draw(s, frame, static_cast<float>(s.xoffset), static_cast<float>(s.yoffset), x,
                      y, xscale, yscale, angle, colour, alpha, Sprite_SwfAAEnabled(),
                      Sprite_SwfAALevel());
    return;
  }
  if (s.type == kSpriteTypeSkeleton) return;
  // Tested after the vector and skeleton kinds, so nine-slice settings on those have no effect.
  if (NineSliceOn(s)) {
    // Nine-slice drawing takes a target size instead of a scale: a width of 64 with an xscale of 2
    // asks for 128. The sprite's texture draws are bypassed, so no failure number applies.
    s.nineslice->Draw(x, y, static_cast<float>(s.width) * xscale,
                      static_cast<float>(s.height) * yscale, angle, colour, alpha, frame, &s,
                      false);
    return;
  }
  DrawBitmap(s, frame, x, y, xscale, yscale, angle, colour, alpha, entryError, textureError);
}

// Dispatch of the simple draws; nine-slice sprites are drawn white and opaque (the draw alpha is
// not applied to them).
void DrawUntransformed(const CSprite& s, int32_t frame, float x, float y, int32_t entryError,
                       int32_t textureError) {
  if (s.type == kSpriteTypeVector) {
    VectorSprite_Draw(s, frame, static_cast<float>(s.xoffset), static_cast<float>(s.yoffset), x,
                      y, 1.0f, 1.0f, 0.0f, 0xFFFFFFFFu, 1.0f, Sprite_SwfAAEnabled(),
                      Sprite_SwfAALevel());
    return;
  }
  if (s.type == kSpriteTypeSkeleton) return;
  if (NineSliceOn(s)) {
    s.nineslice->Draw(x, y, static_cast<float>(s.width), static_cast<float>(s.height), 0.0f,
                      0xFFFFFFFFu, 1.0f, frame, &s, false);
    return;
  }
  DrawBitmapSimple(s, frame, x, y, entryError, textureError);
}

float ScaledRadius(const CSprite& s, float xscale, float yscale) {
  const float r = static_cast<float>(s.radius);
  // The absolute values keep a mirrored sprite's radius positive: radius 10 with scales -3 and 2
  // gives 30. Using the larger scale for both axes may keep a sprite that is just outside, but
  // does not shrink the tested square below either scaled radius.
  return std::fmax(std::fabs(r * xscale), std::fabs(r * yscale));
}

}  // namespace

// The C++ remainder takes the sign of the dividend, so -1 % 4 is -1 and needs the count added to
// give 3. A count of 0 would divide by zero, hence the callers' test of num_subimages.
int32_t Sprite_WrapFrame(int32_t frame, int32_t count) {
  const int32_t r = frame % count;
  return r < 0 ? r + count : r;
}

void CSprite::Draw(float frame, float x, float y, float xscale, float yscale, float angle,
                   uint32_t colour, float alpha) const {
  if (num_subimages <= 0) return;
  const int32_t f = WrapFloatFrame(frame, num_subimages);
  // The radius is taken about (x, y), where the origin lands, so the test does not need the angle.
  if (!PassesCull(*this, x, y, ScaledRadius(*this, xscale, yscale))) return;
  DrawTransformed(*this, f, x, y, xscale, yscale, angle, colour, alpha, 0, 0);
}

// The sprite is drawn at its own size, so the unscaled radius serves for culling. The colour and
// alpha are not arguments here; the bitmap path leaves them to the simple draws.
void CSprite::DrawSimple(int32_t frame, float x, float y) const {
  if (num_subimages <= 0) return;
  const int32_t f = Sprite_WrapFrame(frame, num_subimages);
  if (!PassesCull(*this, x, y, static_cast<float>(radius))) return;
  DrawUntransformed(*this, f, x, y, 7, 6);
}

// Takes position, scale, angle, colour and alpha from the instance. The frame is truncated rather
// than floored, so an image index of -0.5 shows frame 0 here but the last frame through Draw.
void CSprite::DrawInstance(CInstance* instance) const {
  if (num_subimages <= 0 || instance == nullptr) return;
  const int32_t f = WrapInstanceFrame(ImageIndexOf(instance), num_subimages);
  const float xs = instance->imageXScale, ys = instance->imageYScale;
  if (!PassesCull(*this, instance->x, instance->y, ScaledRadius(*this, xs, ys))) return;
  DrawTransformed(*this, f, instance->x, instance->y, xs, ys, instance->imageAngle,
                  instance->imageBlend, instance->imageAlpha, 3, 4);
}

void CSprite::DrawInstanceSimple(CInstance* instance) const {
  if (num_subimages <= 0 || instance == nullptr) return;
  const float index = ImageIndexOf(instance);
  int32_t f = WrapInstanceFrame(index, num_subimages);
  // Replaces the frame chosen above for nine-slice sprites only. An index that is not finite keeps
  // the 0 that WrapInstanceFrame gave it.
  if (NineSliceOn(*this) && std::isfinite(index)) {
    // Nine-slice sprites wrap the whole index before truncating: -0.5 is the last frame.
    const double n = num_subimages;
    // The inner fmod keeps the sign, adding n makes the value non-negative, and the outer one
    // brings it back below n. With 4 frames, -0.5 becomes 3.5 and gives 3; 5.5 goes to 1.5, 5.5
    // and 1.5 and gives 1.
    const double wrapped = std::fmod(std::fmod(static_cast<double>(index), n) + n, n);
    f = static_cast<int32_t>(wrapped);
    if (f >= num_subimages) f = 0;
  }
  if (!PassesCull(*this, instance->x, instance->y, static_cast<float>(radius))) return;
  DrawUntransformed(*this, f, instance->x, instance->y, 9, 8);
}

void CSprite::DrawGeneral(int32_t frame, float left, float top, float width, float height, float x,
                          float y, float xscale, float yscale, float angle, uint32_t c1,
                          uint32_t c2, uint32_t c3, uint32_t c4, float alpha) const {
  // Vector and skeleton sprites leave here without a report; the script function refuses them with
  // an error before it calls this.
  if (num_subimages <= 0 || type != kSpriteTypeBitmap) return;
  const int32_t f = Sprite_WrapFrame(frame, num_subimages);
  // The centre test keeps the larger scale with its sign, so two negative scales give a negative
  // radius.
  const float s = std::fmax(xscale, yscale);
  const float theta = angle * kDegToRad;
  const float c = std::cos(theta), n = std::sin(theta);
  // Half the part's width and height, rotated and scaled, give its centre, with y growing
  // downwards. A 32 by 16 part at (100, 50) with scale 1 has its centre at (116, 58) for angle 0,
  // and at (108, 34) for angle 90.
  const float cx = x + (c * width / 2 + n * height / 2) * s;
  const float cy = y - (n * width / 2 - c * height / 2) * s;
  // Half the diagonal reaches every corner at any angle: a 30 by 40 part at scale 1 gives 25.
  const float r = std::sqrt(width * width + height * height) * s / 2;
  if (!InsideWorld(cx, cy, r)) return;
  // Comes after the culling, so a nine-slice sprite outside the world bounds is skipped without
  // the error.
  if (NineSliceOn(*this)) {
    ReportErrorText(kNineSliceRefusal);
    return;
  }
  const float radians = angle * 3.1415927f / 180.0f;
  if (has_frames) {
    if (!TPE_DrawGeneral(EntryOf(*this, f), left, top, width, height, x, y, xscale, yscale, radians,
                         c1, c2, c3, c4, alpha))
      ReportDrawFailure(*this, 14);
  } else if (!Texture_DrawGeneral(TextureOf(*this, f), left, top, width, height, x, y, xscale,
                                  yscale, radians, c1, c2, c3, c4, alpha)) {
    ReportDrawFailure(*this, 15);
  }
}

// Draws an unrotated rectangle of the frame. There is no culling, so unlike DrawGeneral a
// nine-slice sprite is refused wherever it is placed.
void CSprite::DrawPart(int32_t frame, float left, float top, float width, float height, float x,
                       float y, float xscale, float yscale, uint32_t colour, float alpha) const {
  if (num_subimages <= 0 || type != kSpriteTypeBitmap) return;
  const int32_t f = Sprite_WrapFrame(frame, num_subimages);
  if (NineSliceOn(*this)) {
    ReportErrorText(kNineSliceRefusal);
    return;
  }
  if (has_frames) {
    if (!TPE_DrawPart(EntryOf(*this, f), left, top, width, height, x, y, xscale, yscale, 0.0f,
                      colour, alpha))
      ReportDrawFailure(*this, 12);
  } else if (!Texture_DrawPart(TextureOf(*this, f), left, top, width, height, x, y, xscale, yscale,
                               0.0f, colour, alpha)) {
    ReportDrawFailure(*this, 13);
  }
}

// The four corners are given outright, so the origin, scale and angle play no part, and there is
// no culling.
void CSprite::DrawPos(int32_t frame, float x1, float y1, float x2, float y2, float x3, float y3,
                      float x4, float y4, uint32_t colour, float alpha) const {
  if (num_subimages <= 0) return;
  const int32_t f = Sprite_WrapFrame(frame, num_subimages);
  if (NineSliceOn(*this)) {
    ReportErrorText(kNineSliceRefusal);
    return;
  }
  // Only texture-page frames can be drawn this way; a sprite with plain textures draws nothing and
  // reports nothing.
  if (!has_frames) return;
  if (!TPE_DrawPos(EntryOf(*this, f), x1, y1, x2, y2, x3, y3, x4, y4, colour, alpha))
    ReportDrawFailure(*this, 5);
}

void CSprite::DrawStretched(int32_t frame, float x, float y, float w, float h, uint32_t colour,
                            float alpha) const {
  if (num_subimages <= 0) return;
  const int32_t f = Sprite_WrapFrame(frame, num_subimages);
  // Written as a negated test so that a NaN size is refused too. The sprite's own size must be
  // positive because the scales divide by it.
  if (!(w > 0.0f) || !(h > 0.0f) || width <= 0 || height <= 0) return;
  // A target width of 128 for a sprite 64 wide gives a scale of 2.
  const float xs = w / static_cast<float>(width), ys = h / static_cast<float>(height);
  if (type == kSpriteTypeVector) {
    // The frame's top-left goes to (x, y): the origin is not applied.
    VectorSprite_Draw(*this, f, 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha,
                      Sprite_SwfAAEnabled(), Sprite_SwfAALevel());
    return;
  }
  if (NineSliceOn(*this)) {
    // Passes the target size as it is, and true as the last argument where the other nine-slice
    // draws pass false.
    nineslice->Draw(x, y, w, h, 0.0f, colour, alpha, f, this, true);
    return;
  }
  // A sprite with neither frames nor textures ends quietly here instead of printing a failure.
  if (!HasImages(*this)) return;
  if (has_frames) {
    if (!TPE_Draw(EntryOf(*this, f), 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha))
      ReportDrawFailure(*this, 10);
  } else if (!Texture_Draw(TextureOf(*this, f), 0.0f, 0.0f, x, y, xs, ys, 0.0f, colour, alpha)) {
    ReportDrawFailure(*this, 11);
  }
}

// Does not repeat the sprite itself: the flags for each axis and the area to fill go on to the
// tiled draw of the chosen path. The position is not culled, since the tiles may cover the area
// even when (x, y) lies far outside it.
void CSprite::DrawTiled(int32_t frame, float x, float y, float xscale, float yscale, bool htiled,
                        bool vtiled, float areaLeft, float areaTop, float areaWidth,
                        float areaHeight, uint32_t colour, float alpha) const {
  if (num_subimages <= 0) return;
  const int32_t f = Sprite_WrapFrame(frame, num_subimages);
  if (type == kSpriteTypeVector) {
    VectorSprite_DrawTiled(*this, f, x, y, xscale, yscale, htiled, vtiled, areaLeft, areaTop,
                           areaWidth, areaHeight, colour, alpha, Sprite_SwfAAEnabled(),
                           Sprite_SwfAALevel());
    return;
  }
  if (NineSliceOn(*this)) {
    ReportErrorText(kNineSliceRefusal);
    return;
  }
  if (!HasImages(*this)) return;
  const float xo = static_cast<float>(xoffset), yo = static_cast<float>(yoffset);
  if (has_frames) {
    if (!TPE_DrawTiled(EntryOf(*this, f), xo, yo, x, y, xscale, yscale, htiled, vtiled, areaLeft,
                       areaTop, areaWidth, areaHeight, colour, alpha))
      ReportDrawFailure(*this, 16);
  } else if (!Texture_DrawTiled(TextureOf(*this, f), xo, yo, x, y, xscale, yscale, htiled, vtiled,
                                areaLeft, areaTop, areaWidth, areaHeight, colour, alpha)) {
    ReportDrawFailure(*this, 17);
  }
}

// The result has two meanings: the address of a texture-page entry when has_frames is set, and a
// texture id otherwise. A missing entry comes back as a null address, while -1 means there is
// nothing to return, so a caller must allow for both.
intptr_t CSprite::GetTexturePageEntry(int32_t frame) const {
  if (type == kSpriteTypeVector || num_subimages <= 0) return -1;
  const int32_t f = Sprite_WrapFrame(frame, num_subimages);
  if (has_frames) return reinterpret_cast<intptr_t>(EntryOf(*this, f));
  if (!textures.empty()) return TextureOf(*this, f);
  return -1;
}
