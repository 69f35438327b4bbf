// The sprite information built-ins. A negative frame stands for the calling instance's image
// index rounded down; other frames wrap over the sprite's frame count.
#include "draw/sprite_info_builtins.h"

#include <cmath>
#include <cstdint>
#include <iterator>

#include "draw/draw_hooks.h"
#include "sprite/nine_slice.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "value/instance.h"
#include "value/object.h"
#include "value/property.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/array_builtins.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// Turns script queries about a sprite into plain values: an eight-number array of texture
// coordinates, a pointer-kind texture handle, or a struct describing the whole sprite. Each
// handler looks the sprite up first and leaves early when there is none. The two per-frame queries
// then obtain the frame through FrameArg, while the struct query walks the stored frames and lets
// AddFrame build one nested struct for each. The handlers only read the sprite, and they build
// their answers in the result value or in scoped temporaries that release themselves.
constexpr const char* kMissing = "Trying to get texture from non-existing sprite.";

// The frame argument; a negative one becomes the instance's image index rounded down.
int32_t FrameArg(CInstance* self, int32_t argc, const RValue* args) {
  // Without a calling instance there is no image index to use, so a negative frame is returned
  // unchanged and the code that receives it has to cope with it.
  int32_t frame = ArgGetInt32(argc, args, 1);
  if (frame >= 0 || self == nullptr) return frame;
  const float index = g_DrawHooks.instanceImageIndex != nullptr
                          ? g_DrawHooks.instanceImageIndex(self)
                          : self->imageIndex;
  // Rounding down differs from a cast for negative values: 2.7 gives 2, but -0.5 gives -1, which
  // Wrapped later turns into the last frame.
  const double f = std::floor(static_cast<double>(index));
  // Only NaN differs from itself. It must be caught here because it would pass both range tests
  // below and reach the cast.
  if (!(f == f)) return 0;
  // Converting a double outside the int32 range is undefined in C++, so the limits are applied
  // before the cast.
  if (f <= static_cast<double>(INT32_MIN)) return INT32_MIN;
  if (f >= static_cast<double>(INT32_MAX)) return INT32_MAX;
  return static_cast<int32_t>(f);
}

// 'frame' mod 'count', never negative (count > 0).
int32_t Wrapped(int32_t frame, int32_t count) {
  // The remainder takes the sign of 'frame' in C++, hence the correction: with count 4, frame 5
  // gives 1, while -1 gives -1 and then 3. A count of zero would divide by zero, so callers test
  // it first.
  const int32_t n = frame % count;
  return n < 0 ? n + count : n;
}

// Answers left, top, right and bottom as texture fractions, then the x and y offsets and the width
// and height ratios. The sprite and its type are checked before the frame is worked out, so a
// refused call never consults the image index.
void F_SpriteGetUvs(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const CSprite* s = Sprite_Get(ArgGetInt32(argc, args, 0));
  if (s == nullptr) {
    ReportErrorText(kMissing);
    return;
  }
  if (s->type != kSpriteTypeBitmap) {
    ReportErrorText("sprite_get_uvs: not supported for vector sprites");
    return;
  }
  const int32_t frame = FrameArg(self, argc, args);
  const TexturePageEntry* e = nullptr;
  // The positive count makes the division in Wrapped valid. The size test after it covers a frame
  // list shorter than num_subimages; 'e' then stays null and the whole-texture answer is used.
  if (s->num_subimages > 0 && s->has_frames) {
    const int32_t n = Wrapped(frame, s->num_subimages);
    if (static_cast<size_t>(n) < s->frames.size()) e = s->frames[static_cast<size_t>(n)];
  }
  const TextureSlot* slot = e != nullptr ? Texture_GetRecord(e->texture) : nullptr;
  // The negated comparison rejects NaN as well as zero and negative scales. A null 'e' also ends
  // here, since it leaves 'slot' null, so 'e' can be dereferenced below.
  if (slot == nullptr || !(slot->uScale > 0.0f) || !(slot->vScale > 0.0f)) {
    RValue_CreateRealArray(&result, 8, 0.0, 0.0, 1.0, 1.0, 0.0, 0.0, 1.0, 1.0);
    return;
  }
  // The scales turn texture pixels into fractions: with uScale 1/1024, a left edge at x = 256
  // becomes 0.25.
  const double u = slot->uScale;
  const double v = slot->vScale;
  // The cast keeps the ratio from being an integer division: 48 of 64 gives 0.75 rather than 0. A
  // zero original size yields 1.0 instead of dividing by zero.
  const double fracW = e->originalWidth != 0 ? static_cast<double>(e->w) / e->originalWidth : 1.0;
  const double fracH =
      e->originalHeight != 0 ? static_cast<double>(e->h) / e->originalHeight : 1.0;
  RValue_CreateRealArray(&result, 8, e->x * u, e->y * v, (e->x + e->cropWidth) * u,
                         (e->y + e->cropHeight) * v, static_cast<double>(e->xOffset),
                         static_cast<double>(e->yOffset), fracW, fracH);
}

void F_SpriteGetTexture(RValue& result, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  const CSprite* s = Sprite_Get(ArgGetInt32(argc, args, 0));
  if (s == nullptr) {
    ReportErrorText(kMissing);
    return;
  }
  // Vector and skeleton sprites are refused separately so that the message names the kind. The -1
  // is stored before the error is reported.
  if (s->type == kSpriteTypeVector || s->type == kSpriteTypeSkeleton) {
    RValue_SetReal(&result, -1.0);
    ReportErrorText(s->type == kSpriteTypeVector
                        ? "sprite_get_texture: not supported for vector sprites"
                        : "sprite_get_texture: not supported for skeleton based sprites");
    return;
  }
  // The frame goes on without wrapping here, unlike in sprite_get_uvs, which indexes the frame
  // list itself.
  const intptr_t texture = s->GetTexturePageEntry(FrameArg(self, argc, args));
  // The fields are written directly below, so whatever the result held must be released first.
  RValue_Free(&result);
  result.v64 = static_cast<int64_t>(texture);
  result.flags = 0;
  result.kind = kKindPtr;
}

// One frame's page entry as a struct.
void AddFrame(RValue* array, const TexturePageEntry* e) {
  ScopedRValue item;
  // A missing entry still pushes an element, which keeps the later array positions equal to their
  // frame numbers.
  if (e != nullptr) {
    QBObjectBase* frame = RValueSetNewStruct(&item.v);
    if (frame == nullptr) return;
    Object_SetupPrototype(frame);
    frame->AddRealMember("x", e->x, kFlagsAllMember);
    frame->AddRealMember("y", e->y, kFlagsAllMember);
    frame->AddRealMember("w", e->w, kFlagsAllMember);
    frame->AddRealMember("h", e->h, kFlagsAllMember);
    frame->AddRealMember("x_offset", e->xOffset, kFlagsAllMember);
    frame->AddRealMember("y_offset", e->yOffset, kFlagsAllMember);
    frame->AddRealMember("crop_width", e->cropWidth, kFlagsAllMember);
    frame->AddRealMember("crop_height", e->cropHeight, kFlagsAllMember);
    frame->AddRealMember("original_width", e->originalWidth, kFlagsAllMember);
    frame->AddRealMember("original_height", e->originalHeight, kFlagsAllMember);
    frame->AddRealMember("texture", e->texture, kFlagsAllMember);
  }
  RValue_ArrayPush(array, &item.v);
}

// Sprites here carry no sequence (frame speed and type -1, no messages or frame info) and a
// skeleton sprite holds no skeleton data (no atlas, animation, skin, bone or slot members).
void F_SpriteGetInfo(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // An unknown sprite returns before the result is touched, so it keeps the value it had on entry.
  // No error is reported, unlike in the other two queries.
  const CSprite* s = Sprite_Get(ArgGetInt32(argc, args, 0));
  if (s == nullptr) return;
  RValue_Free(&result);
  QBObjectBase* info = RValueSetNewStruct(&result);
  if (info == nullptr) return;
  Object_SetupPrototype(info);
  info->AddRealMember("width", s->width, kFlagsAllMember);
  info->AddRealMember("height", s->height, kFlagsAllMember);
  info->AddRealMember("xoffset", s->xoffset, kFlagsAllMember);
  info->AddRealMember("yoffset", s->yoffset, kFlagsAllMember);
  info->AddBoolMember("transparent", s->transparent, kFlagsAllMember);
  info->AddBoolMember("smooth", s->smooth, kFlagsAllMember);
  info->AddBoolMember("preload", s->preload, kFlagsAllMember);
  info->AddRealMember("type", s->type, kFlagsAllMember);
  info->AddRealMember("bbox_left", s->bbox_left, kFlagsAllMember);
  info->AddRealMember("bbox_top", s->bbox_top, kFlagsAllMember);
  info->AddRealMember("bbox_right", s->bbox_right, kFlagsAllMember);
  info->AddRealMember("bbox_bottom", s->bbox_bottom, kFlagsAllMember);
  info->AddStringMember("name", s->name != nullptr ? s->name : "", kFlagsAllMember);
  // A skeleton sprite reports the fixed kSkeletonFrameCount instead of its stored count.
  info->AddRealMember("num_subimages",
                      s->type == kSpriteTypeSkeleton ? kSkeletonFrameCount : s->num_subimages,
                      kFlagsAllMember);
  info->AddRealMember("frame_speed", -1.0, kFlagsAllMember);
  info->AddRealMember("frame_type", -1.0, kFlagsAllMember);
  info->AddBoolMember("use_mask", s->use_mask, kFlagsAllMember);
  info->AddRealMember("num_masks", static_cast<double>(s->masks.size()), kFlagsAllMember);
  // Only bitmap sprites get a "frames" member, so a script has to check the type first. A bitmap
  // sprite without frames still gets the member, as an empty array.
  if (s->type == kSpriteTypeBitmap) {
    ScopedRValue frames;
    RValue_CreateRealArrayOf(&frames.v, static_cast<const double*>(nullptr), 0);
    const int32_t count = s->has_frames ? static_cast<int32_t>(s->frames.size()) : 0;
    for (int32_t i = 0; i < count; ++i) AddFrame(&frames.v, s->frames[static_cast<size_t>(i)]);
    info->AddValueMember("frames", &frames.v, kFlagsAllMember);
  }
  ScopedRValue nineslice;
  // The temporary borrows the sprite's pointer without taking a reference, so it must not still
  // hold the object when its scope ends. The member is added in both branches, so scripts can read
  // it without testing that it exists.
  if (s->nineslice != nullptr) {
    nineslice.v.pObj = s->nineslice;
    nineslice.v.flags = 0;
    nineslice.v.kind = kKindObject;
    info->AddValueMember("nineslice", &nineslice.v, kFlagsAllMember);
    RValue_SetUndefined(&nineslice.v);  // the sprite keeps the object; the copy took a reference
  } else {
    info->AddValueMember("nineslice", &nineslice.v, kFlagsAllMember);
  }
}

constexpr BuiltinDef kUvsBuiltins[] = {
    {"sprite_get_uvs", F_SpriteGetUvs, 2},
};

constexpr BuiltinDef kInfoBuiltins[] = {
    {"sprite_get_texture", F_SpriteGetTexture, 2},
    {"sprite_get_info", F_SpriteGetInfo, 1},
};

}  // namespace

void Sprite_RegisterUvsBuiltin() { CodeRegisterBuiltins(kUvsBuiltins, std::size(kUvsBuiltins)); }

void Sprite_RegisterInfoBuiltins() {
  CodeRegisterBuiltins(kInfoBuiltins, std::size(kInfoBuiltins));
}
