// The draw_sprite family: each reads its sub-image first (a negative one becomes the calling
// instance's image index, rounded down), then checks the sprite, then reads the rest of its
// arguments from the last to the first, and calls the sprite's draw operation.
#include "draw/sprite_draw_builtins.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "draw/draw_colour.h"
#include "draw/draw_hooks.h"
#include "draw/sprite_draw.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// Implements the script functions that draw sprites and those that hold the skeleton blend and
// vector anti-aliasing settings. Most drawing handlers get their sprite and frame from
// SpriteAndFrame, convert the remaining arguments and call one CSprite method. The stretched, part
// and tiled functions each come as a plain and an ext form that share a worker, where the plain
// form fills in white, the current draw alpha and, where it applies, a scale of 1. Settings live
// in file-level variables written by the handlers and exposed by the accessors at the end. Three
// tables bind script names to handlers, each with its own registering function.
constexpr uint32_t kWhite = 0xFFFFFF;

bool g_swfAA = false;
// Kept within 0..1 by its setter, and stored whether or not anti-aliasing is on.
float g_swfAALevel = 1.0f;
bool g_skeletonBlendModes = false;

// Follows the same rule as the helper of this name in sprite_draw.cpp; the two must agree, or
// draw_self and the instance draws would show different frames. The instance must not be null.
float ImageIndexOf(const CInstance* instance) {
  if (g_DrawHooks.instanceImageIndex != nullptr) return g_DrawHooks.instanceImageIndex(instance);
  return instance->imageIndex;
}

// A float rounded down into int32 range; NaN gives 0.
int32_t FloorToInt32(float value) {
  // Works in double because INT32_MAX has no exact float. The limits are tested before the cast,
  // as converting a value out of range is undefined.
  const double f = std::floor(static_cast<double>(value));
  // Only NaN differs from itself.
  if (!(f == f)) return 0;
  if (f <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (f >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(f);
}

// The common step: the sub-image, then the sprite; null (reported) when the sprite is missing.
const CSprite* SpriteAndFrame(CInstance* self, int32_t argc, const RValue* args, int32_t* frame) {
  *frame = ArgGetInt32(argc, args, 1);
  // With an image index of 2.7, a sub-image of -1 becomes 2. Without a calling instance the
  // negative value stays, and the CSprite method wraps it, so -1 then means the last frame.
  if (*frame < 0 && self != nullptr) *frame = FloorToInt32(ImageIndexOf(self));
  const int32_t index = ArgGetInt32(argc, args, 0);
  if (!Sprite_Exists(index)) {
    ReportErrorText("Trying to draw non-existing sprite.");
    return nullptr;
  }
  return Sprite_Get(index);
}

// Refuses vector and skeleton sprites for the shapes that draw bitmaps only.
bool RefusedKind(const CSprite& s, const char* name) {
  if (s.type == kSpriteTypeVector) {
    ReportError("%s: not supported for vector sprites", name);
    return true;
  }
  if (s.type == kSpriteTypeSkeleton) {
    ReportError("%s: not supported for skeleton based sprites", name);
    return true;
  }
  return false;
}

void F_DrawSelf(RValue&, CInstance* self, CInstance*, int32_t, RValue*) {
  if (self == nullptr) return;
  const CSprite* s = Sprite_Get(self->spriteIndex);
  if (s == nullptr) {
    ReportErrorText("Trying to draw non-existing sprite.");
    return;
  }
  Draw_CurrentInstance = self;
  // The image index goes in as a fraction, since Draw rounds it down and wraps it. Calling Draw
  // rather than DrawInstance makes a negative fraction show the last frame.
  s->Draw(ImageIndexOf(self), self->x, self->y, self->imageXScale, self->imageYScale,
          self->imageAngle, self->imageBlend, self->imageAlpha);
  Draw_CurrentInstance = nullptr;
}

void F_DrawSprite(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  int32_t frame = 0;
  const CSprite* s = SpriteAndFrame(self, argc, args, &frame);
  if (s == nullptr) return;
  const float y = ArgGetFloat(argc, args, 3);
  const float x = ArgGetFloat(argc, args, 2);
  s->DrawSimple(frame, x, y);
}

void F_DrawSpriteExt(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  int32_t frame = 0;
  const CSprite* s = SpriteAndFrame(self, argc, args, &frame);
  if (s == nullptr) return;
  const float alpha = ArgGetFloat(argc, args, 8);
  const uint32_t colour = static_cast<uint32_t>(ArgGetInt32(argc, args, 7));
  const float rot = ArgGetFloat(argc, args, 6);
  const float yscale = ArgGetFloat(argc, args, 5);
  const float xscale = ArgGetFloat(argc, args, 4);
  const float y = ArgGetFloat(argc, args, 3);
  const float x = ArgGetFloat(argc, args, 2);
  // Draw takes a float frame and floors it; whole numbers up to 16777216 survive the conversion
  // exactly.
  s->Draw(static_cast<float>(frame), x, y, xscale, yscale, rot, colour, alpha);
}

void F_DrawSpritePos(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Does not use SpriteAndFrame, so a negative sub-image is not replaced by the instance's image
  // index: DrawPos wraps it, and -1 is the last frame.
  const CSprite* s = Sprite_Get(ArgGetInt32(argc, args, 0));
  if (s == nullptr) {
    ReportErrorText("Trying to draw non-existing sprite.");
    return;
  }
  if (RefusedKind(*s, "draw_sprite_pos")) return;
  const float alpha = ArgGetFloat(argc, args, 10);
  float c[8];
  // Fills the four corner pairs x1, y1 to x4, y4 from arguments 2 to 9, starting with the last.
  for (int32_t i = 7; i >= 0; --i) c[i] = ArgGetFloat(argc, args, 2 + i);
  const int32_t frame = ArgGetInt32(argc, args, 1);
  // The colour is fixed to white; only the alpha comes from the script.
  s->DrawPos(frame, c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7], 0xFFFFFFFFu, alpha);
}

void StretchedWith(CInstance* self, int32_t argc, RValue* args, bool ext) {
  int32_t frame = 0;
  const CSprite* s = SpriteAndFrame(self, argc, args, &frame);
  if (s == nullptr) return;
  float alpha = Draw_GetAlpha();
  uint32_t colour = kWhite;
  // The ext form replaces both defaults, so the current draw alpha has no effect on it.
  if (ext) {
    alpha = ArgGetFloat(argc, args, 7);
    colour = static_cast<uint32_t>(ArgGetInt32(argc, args, 6));
  }
  const float h = ArgGetFloat(argc, args, 5);
  const float w = ArgGetFloat(argc, args, 4);
  const float y = ArgGetFloat(argc, args, 3);
  const float x = ArgGetFloat(argc, args, 2);
  s->DrawStretched(frame, x, y, w, h, colour, alpha);
}

void F_DrawSpriteStretched(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  StretchedWith(self, argc, args, false);
}

void F_DrawSpriteStretchedExt(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  StretchedWith(self, argc, args, true);
}

void PartWith(CInstance* self, int32_t argc, RValue* args, bool ext) {
  int32_t frame = 0;
  const CSprite* s = SpriteAndFrame(self, argc, args, &frame);
  if (s == nullptr) return;
  // Comes before the remaining arguments are read, and names the form the script called so that
  // the error points at the right function.
  if (RefusedKind(*s, ext ? "draw_sprite_part_ext" : "draw_sprite_part")) return;
  float alpha = Draw_GetAlpha(), xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = kWhite;
  // The four extra arguments follow the plain form's eight, so the indices read below this block
  // hold for both forms.
  if (ext) {
    alpha = ArgGetFloat(argc, args, 11);
    colour = static_cast<uint32_t>(ArgGetInt32(argc, args, 10));
    yscale = ArgGetFloat(argc, args, 9);
    xscale = ArgGetFloat(argc, args, 8);
  }
  const float y = ArgGetFloat(argc, args, 7);
  const float x = ArgGetFloat(argc, args, 6);
  const float height = ArgGetFloat(argc, args, 5);
  const float width = ArgGetFloat(argc, args, 4);
  const float top = ArgGetFloat(argc, args, 3);
  const float left = ArgGetFloat(argc, args, 2);
  s->DrawPart(frame, left, top, width, height, x, y, xscale, yscale, colour, alpha);
}

void F_DrawSpritePart(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  PartWith(self, argc, args, false);
}

void F_DrawSpritePartExt(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  PartWith(self, argc, args, true);
}

void F_DrawSpriteGeneral(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  int32_t frame = 0;
  const CSprite* s = SpriteAndFrame(self, argc, args, &frame);
  if (s == nullptr) return;
  if (RefusedKind(*s, "draw_sprite_general")) return;
  const float alpha = ArgGetFloat(argc, args, 15);
  uint32_t c[4];
  // The colours are arguments 11 to 14 and the alpha is 15; the nine floats below take arguments 2
  // to 10.
  for (int32_t i = 3; i >= 0; --i) c[i] = static_cast<uint32_t>(ArgGetInt32(argc, args, 11 + i));
  float f[9];  // left, top, width, height, x, y, xscale, yscale, rot
  for (int32_t i = 8; i >= 0; --i) f[i] = ArgGetFloat(argc, args, 2 + i);
  s->DrawGeneral(frame, f[0], f[1], f[2], f[3], f[4], f[5], f[6], f[7], f[8], c[0], c[1], c[2],
                 c[3], alpha);
}

void TiledWith(CInstance* self, int32_t argc, RValue* args, bool ext) {
  int32_t roomWidth = 0, roomHeight = 0;
  // Without a room there is no area to fill. This comes before the sprite is looked up, so a
  // missing sprite is not reported in that case.
  if (g_DrawHooks.roomSize == nullptr || !g_DrawHooks.roomSize(&roomWidth, &roomHeight)) {
    return;
  }
  int32_t frame = 0;
  const CSprite* s = SpriteAndFrame(self, argc, args, &frame);
  if (s == nullptr) return;
  float alpha = Draw_GetAlpha(), xscale = 1.0f, yscale = 1.0f;
  uint32_t colour = kWhite;
  if (ext) {
    alpha = ArgGetFloat(argc, args, 7);
    colour = static_cast<uint32_t>(ArgGetInt32(argc, args, 6));
    yscale = ArgGetFloat(argc, args, 5);
    xscale = ArgGetFloat(argc, args, 4);
  }
  const float y = ArgGetFloat(argc, args, 3);
  const float x = ArgGetFloat(argc, args, 2);
  // Tiles along both axes over the whole room, from (0, 0) to its size, whatever part of it is in
  // view.
  s->DrawTiled(frame, x, y, xscale, yscale, true, true, 0.0f, 0.0f, static_cast<float>(roomWidth),
               static_cast<float>(roomHeight), colour, alpha);
}

void F_DrawSpriteTiled(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  TiledWith(self, argc, args, false);
}

void F_DrawSpriteTiledExt(RValue&, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  TiledWith(self, argc, args, true);
}

void F_DrawEnableSkeletonBlendmodes(RValue& result, CInstance*, CInstance*, int32_t argc,
                                    RValue* args) {
  g_skeletonBlendModes = ArgGetBool(argc, args, 0);
  // Returns -1 to the script; the anti-aliasing setters below leave the result untouched.
  RValue_SetReal(&result, -1.0);
}

void F_DrawGetEnableSkeletonBlendmodes(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, g_skeletonBlendModes ? 1.0 : 0.0);
}

void F_DrawEnableSwfAa(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_swfAA = ArgGetBool(argc, args, 0);
}

void F_DrawSetSwfAaLevel(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float level = ArgGetFloat(argc, args, 0);
  // Clamps to 0..1: 2.5 is stored as 1 and -1 as 0. NaN fails both comparisons and is stored as 0.
  g_swfAALevel = level > 1.0f ? 1.0f : (level >= 0.0f ? level : 0.0f);
}

void F_DrawGetSwfAaLevel(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, g_swfAALevel);
}

// The number in each row is one more than the highest argument index its handler reads, as with
// draw_sprite_ext, which reads 0 to 8 and has 9. Change the two together.
constexpr BuiltinDef kDrawBuiltins[] = {
    {"draw_self", F_DrawSelf, 0},
    {"draw_sprite", F_DrawSprite, 4},
    {"draw_sprite_ext", F_DrawSpriteExt, 9},
    {"draw_sprite_pos", F_DrawSpritePos, 11},
    {"draw_sprite_stretched", F_DrawSpriteStretched, 6},
    {"draw_sprite_stretched_ext", F_DrawSpriteStretchedExt, 8},
    {"draw_sprite_part", F_DrawSpritePart, 8},
    {"draw_sprite_part_ext", F_DrawSpritePartExt, 12},
    {"draw_sprite_general", F_DrawSpriteGeneral, 16},
    {"draw_sprite_tiled", F_DrawSpriteTiled, 4},
    {"draw_sprite_tiled_ext", F_DrawSpriteTiledExt, 8},
};

// A table of its own, so that these names can be registered apart from the drawing functions.
constexpr BuiltinDef kSkeletonBlendBuiltins[] = {
    {"draw_enable_skeleton_blendmodes", F_DrawEnableSkeletonBlendmodes, 1},
    {"draw_get_enable_skeleton_blendmodes", F_DrawGetEnableSkeletonBlendmodes, 0},
};

constexpr BuiltinDef kSwfBuiltins[] = {
    {"draw_enable_swf_aa", F_DrawEnableSwfAa, 1},
    {"draw_set_swf_aa_level", F_DrawSetSwfAaLevel, 1},
    {"draw_get_swf_aa_level", F_DrawGetSwfAaLevel, 0},
};

}  // namespace

void Sprite_RegisterDrawBuiltins() {
  CodeRegisterBuiltins(kDrawBuiltins, std::size(kDrawBuiltins));
}

void Sprite_RegisterSkeletonBlendBuiltins() {
  CodeRegisterBuiltins(kSkeletonBlendBuiltins, std::size(kSkeletonBlendBuiltins));
}

void Sprite_RegisterSwfBuiltins() { CodeRegisterBuiltins(kSwfBuiltins, std::size(kSwfBuiltins)); }

// The vector draws ask for this and the level at each call, so a change by a script takes effect
// from the next sprite drawn.
bool Sprite_SwfAAEnabled() { return g_swfAA; }
float Sprite_SwfAALevel() { return g_swfAALevel; }
bool Sprite_SkeletonBlendModesEnabled() { return g_skeletonBlendModes; }
