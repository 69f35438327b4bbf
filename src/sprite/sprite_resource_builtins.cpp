// The sprite resource built-ins. Each reads only the arguments passed (the accessors answer a
// default past the count) and hands the work to the sprite list and the sprite record.
// sprite_flush and sprite_prefetch (and their array forms) answer -1 for a missing sprite: a
// failure, where 0 would read as the success of a bitmap sprite.
#include "sprite/sprite_resource_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <vector>

#include "platform/console.h"
#include "render/textures.h"
#include "render/vertex_batch.h"
#include "sprite/bitmap32.h"
#include "sprite/nine_slice.h"
#include "sprite/png_writer.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "value/array.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

namespace {

// The sprite named by the first argument, or null when that slot is empty or outside the list.
// Callers must test for null before using it.
CSprite* ArgSprite(int32_t argc, const RValue* args) {
  return Sprite_Get(ArgGetInt32(argc, args, 0));
}

// Reports the index the script passed. It only prints; the caller still has to set its own result
// and return.
void NotFound(int32_t argc, const RValue* args) {
  g_pRuntimeConsole->Output("Sprite id %d not found\n", ArgGetInt32(argc, args, 0));
}

// Called after a change to a sprite's origin, box or masks, so that instances using it have their
// bounding boxes refreshed. Without a hook nothing happens.
void RefreshInstances(int32_t index) {
  if (g_SpriteListHooks.refreshInstances != nullptr) g_SpriteListHooks.refreshInstances(index);
}

// Puts an object into the result. The old value is freed first, while its fields are still intact;
// once they are overwritten it could no longer be reached.
void SetObjectResult(RValue& result, QBObjectBase* object) {
  RValue_Free(&result);
  result.pObj = object;
  result.flags = 0;
  result.kind = kKindObject;
}

// A box edge as a whole number, truncated towards zero.
double Truncated(float edge) { return std::trunc(static_cast<double>(edge)); }

// ---- Queries ----

void F_SpriteExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, Sprite_Exists(ArgGetInt32(argc, args, 0)) ? 1.0 : 0.0);
}

// The name of a slot; the list itself answers "<undefined>" for an empty one, and a null name
// becomes empty text here.
void F_SpriteGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = Sprite_GetName(ArgGetInt32(argc, args, 0));
  RValueSetString(&result, name != nullptr ? name : "");
}

// One integer field of the sprite, -1 for a missing sprite.
template <int32_t CSprite::*Field>
void F_SpriteField(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The field is a template argument, so each entry in the table below gets its own function from
  // this one body, with no lookup at run time.
  const CSprite* s = ArgSprite(argc, args);
  RValue_SetReal(&result, s != nullptr ? s->*Field : -1.0);
}

// One box edge, cut to a whole number: 31.9 reads as 31 and -0.5 as 0. A missing sprite answers
// -1, which a script cannot tell from a real edge at -1.
template <float CSprite::*Edge>
void F_SpriteEdge(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CSprite* s = ArgSprite(argc, args);
  RValue_SetReal(&result, s != nullptr ? Truncated(s->*Edge) : -1.0);
}

// This runner's sprites carry no sequence, so the stored speed is the speed.
void F_SpriteGetSpeed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CSprite* s = ArgSprite(argc, args);
  // Unlike the plain field queries, the speed functions also print a message for a missing sprite
  // before they answer -1.
  if (s == nullptr) NotFound(argc, args);
  RValue_SetReal(&result, s != nullptr ? s->playback_speed : -1.0);
}

// Answers the stored speed type as it is; its meaning is not interpreted here.
void F_SpriteGetSpeedType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CSprite* s = ArgSprite(argc, args);
  if (s == nullptr) NotFound(argc, args);
  RValue_SetReal(&result, s != nullptr ? s->playback_speed_type : -1.0);
}

// Stores speed and type together, so both must be passed to change either. Neither value is
// checked, and a missing sprite is reported and changes nothing.
void F_SpriteSetSpeed(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CSprite* s = ArgSprite(argc, args);
  if (s == nullptr) {
    NotFound(argc, args);
    return;
  }
  s->playback_speed = ArgGetFloat(argc, args, 1);
  s->playback_speed_type = ArgGetInt32(argc, args, 2);
}

// Answers 0 whatever is passed; the arguments are not read.
void F_SpriteGetTpe(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

// Accepted but without effect: it serves both cache size names in the table, reads no argument and
// answers 0.
void F_SpriteSetCacheSize(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, 0.0);
}

// ---- Nine-slice objects ----

void F_SpriteGetNineslice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The count must match exactly. The error is raised before the sprite is looked up, so it takes
  // precedence over a missing sprite.
  if (argc != 1) {
    ReportErrorText("Invalid number of arguments to sprite_get_nineslice() - should be 1 argument");
    RValue_SetReal(&result, -1.0);
    return;
  }
  CSprite* s = ArgSprite(argc, args);
  if (s == nullptr) {
    NotFound(argc, args);
    RValue_SetReal(&result, -1.0);
    return;
  }
  // The nine-slice data is made on the first request and stored in the sprite, so merely asking
  // for it gives the sprite one.
  if (s->nineslice == nullptr) {
    CNineSliceData* data = NineSlice_Create();
    if (data == nullptr) {
      RValue_SetReal(&result, -1.0);
      return;
    }
    s->SetNineSlice(data);
  }
  // The script receives the sprite's own object, not a copy, so changes made through it act on the
  // sprite.
  SetObjectResult(result, s->nineslice);
}

void F_SpriteSetNineslice(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 2) {
    ReportErrorText(
        "Invalid number of arguments passed to sprite_set_nineslice() - should be 2 arguments");
    return;
  }
  CSprite* s = ArgSprite(argc, args);
  if (s == nullptr) {
    NotFound(argc, args);
    return;
  }
  const RValue* value = ArgGet(argc, args, 1);
  // The cast further down is unchecked, so the value must first be shown to be an object, not
  // null, and of the nine-slice kind. The order matters, because each test makes the next one
  // valid to evaluate.
  if (value != nullptr && value->Kind() == kKindObject && value->pObj != nullptr &&
      value->pObj->objectKind == kObjectKindNineSlice) {
    s->SetNineSlice(static_cast<CNineSliceData*>(value->pObj));
    return;
  }
  const uint32_t kind = value != nullptr ? value->Kind() : kKindUndefined;
  // Only a number equal to -1 removes the nine-slice. The kind is tested before converting, so
  // text or undefined reaches the message below instead of being read as a number.
  const bool number = kind == kKindReal || kind == kKindInt32 || kind == kKindInt64;
  if (number && ArgGetInt32(argc, args, 1) == -1) {
    s->SetNineSlice(nullptr);
    return;
  }
  g_pRuntimeConsole->Output(
      "Invalid second argument passed to sprite_set_nineslice() - should be a nineslice "
      "object\n");
}

void F_SpriteNinesliceCreate(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // Makes a nine-slice object that belongs to no sprite yet; sprite_set_nineslice attaches it. If
  // creation fails the result is left as it was.
  CNineSliceData* data = NineSlice_Create();
  if (data != nullptr) SetObjectResult(result, data);
}

// ---- Adding, replacing, deleting ----

// Two forms by the count passed: (file, count, remove background, smooth, x, y) or, with 8,
// (file, count, precise, remove background, smooth, preload, x, y). Any other count is refused.
void F_SpriteAdd(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  const char* path = ArgGetString(argc, args, 0);
  const int32_t count = ArgGetInt32(argc, args, 1);
  // Stays -1 when the count fits neither form, so a refused call answers the same as a failed
  // load.
  int32_t index = -1;
  if (argc == 6) {
    // The short form has no place for precise and preload and passes false for both. For example
    // ("a.png", 4, 1, 0, 16, 16) cuts 4 frames, removes the background, does not smooth, and sets
    // the origin to 16, 16. Flags count as set when above 0, so 0.5 is true and -1 is false.
    index = Sprite_Add(path, count, false, ArgGetReal(argc, args, 2) > 0,
                       ArgGetReal(argc, args, 3) > 0, false, ArgGetInt32(argc, args, 4),
                       ArgGetInt32(argc, args, 5));
  } else if (argc == 8) {
    index = Sprite_Add(path, count, ArgGetReal(argc, args, 2) > 0, ArgGetReal(argc, args, 3) > 0,
                       ArgGetReal(argc, args, 4) > 0, ArgGetReal(argc, args, 5) > 0,
                       ArgGetInt32(argc, args, 6), ArgGetInt32(argc, args, 7));
  }
  RValue_SetReal(&result, index);
}

// (sprite, file, count, remove background, smooth, x, y) or, with 9, (sprite, file, count,
// precise, remove background, smooth, preload, x, y).
void F_SpriteReplace(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  const int32_t index = ArgGetInt32(argc, args, 0);
  // A missing sprite or a wrong count answers -1, which keeps it apart from the 0 of a replacement
  // that was tried and did not finish.
  if (!Sprite_Exists(index) || (argc != 7 && argc != 9)) return;
  const char* path = ArgGetString(argc, args, 1);
  const int32_t count = ArgGetInt32(argc, args, 2);
  bool done = false;
  if (argc == 7) {
    // Here the short form passes true for precise and preload, where the short form of sprite_add
    // passes false.
    done = Sprite_Replace(index, path, count, true, ArgGetReal(argc, args, 3) > 0,
                          ArgGetReal(argc, args, 4) > 0, true, ArgGetInt32(argc, args, 5),
                          ArgGetInt32(argc, args, 6));
  } else {
    done = Sprite_Replace(index, path, count, ArgGetReal(argc, args, 3) > 0,
                          ArgGetReal(argc, args, 4) > 0, ArgGetReal(argc, args, 5) > 0,
                          ArgGetReal(argc, args, 6) > 0, ArgGetInt32(argc, args, 7),
                          ArgGetInt32(argc, args, 8));
  }
  // A URL also answers 0, because Sprite_Replace returns false while the download is still to
  // come; 0 therefore does not prove a failure.
  RValue_SetReal(&result, done ? 1.0 : 0.0);
}

void F_SpriteDelete(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  // Checked here so that a missing sprite answers -1 rather than the 0 of a refused deletion.
  if (!Sprite_Exists(index)) {
    RValue_SetReal(&result, -1.0);
    return;
  }
  RValue_SetReal(&result, Sprite_Delete(index) ? 1.0 : 0.0);
}

// ---- Origin and box ----

void F_SpriteSetOffset(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CSprite* s = ArgSprite(argc, args);
  if (s == nullptr) return;
  s->xoffset = ArgGetInt32(argc, args, 1);
  s->yoffset = ArgGetInt32(argc, args, 2);
  // The corner radius is measured from the origin, so it has to be recomputed after the move and
  // before the instances are refreshed.
  s->ComputeBoundingBox();
  RefreshInstances(s->index);
}

void F_SpriteSetBBoxMode(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CSprite* s = ArgSprite(argc, args);
  if (s == nullptr) return;
  // SetBBoxMode ignores an unknown or unchanged mode; the instances are refreshed in either case,
  // which costs time but changes no result.
  s->SetBBoxMode(ArgGetInt32(argc, args, 1));
  RefreshInstances(s->index);
}

void F_SpriteSetBBox(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CSprite* s = ArgSprite(argc, args);
  if (s == nullptr) return;
  // Takes effect only in manual mode, so a script has to call sprite_set_bbox_mode first. In the
  // other modes the edges are dropped without a message.
  s->SetBoundingBox({ArgGetFloat(argc, args, 1), ArgGetFloat(argc, args, 2),
                     ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4)});
  RefreshInstances(s->index);
}

// (sprite, separate masks, bbox mode, left, top, right, bottom, kind, tolerance): rebuilds the
// masks in the given shape; the tolerance (0 to 255) is compared with the alpha byte.
void F_SpriteCollisionMask(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CSprite* s = ArgSprite(argc, args);
  // A sprite without frames has nothing to build masks from and is skipped silently, like a
  // missing one.
  if (s == nullptr || s->num_subimages <= 0) return;
  if (s->type != kSpriteTypeBitmap) {
    ReportErrorText("sprite_collision_mask: not supported for vector sprites");
    return;
  }
  // Marks the sprite as using masks only once it is known to be a bitmap sprite, so a refused call
  // leaves the flag alone.
  s->use_mask = true;
  // Moves the tolerance into the alpha byte's place, as SetCollisionMask compares whole words
  // without shifting. 128 becomes 0x80000000; with 255 no pixel exceeds it and a precise mask is
  // empty. Only the low 8 bits survive, so 256 acts as 0.
  const uint32_t tolerance = static_cast<uint32_t>(ArgGetInt32(argc, args, 8)) << 24;
  s->SetCollisionMask(ArgGetReal(argc, args, 1) > 0, ArgGetInt32(argc, args, 2),
                      {ArgGetFloat(argc, args, 3), ArgGetFloat(argc, args, 4),
                       ArgGetFloat(argc, args, 5), ArgGetFloat(argc, args, 6)},
                      ArgGetInt32(argc, args, 7), tolerance);
  // Last, because the instances need the box that SetCollisionMask has just written.
  RefreshInstances(s->index);
}

// ---- Saving ----

// The bitmap's words as bytes, lowest first: red, green, blue, alpha for decoded images.
std::vector<uint8_t> BytesOf(const CBitmap32& bitmap) {
  std::vector<uint8_t> bytes(static_cast<size_t>(bitmap.GetByteSize()));
  // The test keeps memcpy away from an empty vector, whose data pointer may be null; passing null
  // is not allowed even for 0 bytes.
  if (!bytes.empty()) std::memcpy(bytes.data(), bitmap.GetPixels().data(), bytes.size());
  return bytes;
}

// A frame's bitmap, or null when the number is out of range, the slot is empty or the bitmap is
// not valid. The negative test comes first, since the cast would turn -1 into a huge index. The
// sprite keeps ownership.
const CBitmap32* FrameBitmap(const CSprite& s, int32_t frame) {
  if (frame < 0 || static_cast<size_t>(frame) >= s.bitmaps.size()) return nullptr;
  const CBitmap32* b = s.bitmaps[static_cast<size_t>(frame)].get();
  return b != nullptr && b->IsValid() ? b : nullptr;
}

// (sprite, frame, file name): one frame bitmap as a PNG file. Sprites drawing from the data
// file's pages keep no bitmaps, so there is nothing to save.
void F_SpriteSave(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CSprite* s = ArgSprite(argc, args);
  if (s == nullptr) return;
  if (s->type != kSpriteTypeBitmap) {
    ReportErrorText("sprite_save: not supported for vector sprites");
    return;
  }
  const int32_t frame = ArgGetInt32(argc, args, 1);
  // The frame must lie below the sprite's frame count as well as inside the bitmap list, because
  // the two need not have the same length.
  const CBitmap32* bitmap = frame < s->num_subimages ? FrameBitmap(*s, frame) : nullptr;
  if (bitmap == nullptr) {
    g_pRuntimeConsole->Output("sprite_save() failed - no bitmap data available\n");
    return;
  }
  const std::vector<uint8_t> bytes = BytesOf(*bitmap);
  ScreenSavePNG(ArgGetString(argc, args, 2), bytes.data(), bitmap->GetWidth(),
                bitmap->GetHeight());
}

// (sprite, file name): every frame side by side on opaque black, frame i at x = i x width.
void F_SpriteSaveStrip(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const CSprite* s = ArgSprite(argc, args);
  const char* name = ArgGetString(argc, args, 1);
  if (s == nullptr || name == nullptr || name[0] == '\0' || s->num_subimages <= 0) return;
  if (s->type != kSpriteTypeBitmap) {
    ReportErrorText("sprite_save_strip: not supported for vector sprites");
    return;
  }
  // Multiplied in 64 bits, since width times frame count can exceed a 32-bit integer before the
  // size check below sees it.
  const int64_t stripWidth = int64_t{s->width} * s->num_subimages;
  // At 4 bytes a pixel, this limit keeps the strip's byte size within a signed 32-bit integer. 600
  // frames of 1024 x 1024 are 629,145,600 pixels, above the limit of 536,870,911, and are refused.
  // It also makes the narrowing of the strip width on the next line exact.
  if (s->width <= 0 || s->height <= 0 || stripWidth * s->height > INT32_MAX / 4) return;
  CBitmap32 strip(static_cast<int32_t>(stripWidth), s->height, 0x000000u);
  if (!strip.IsValid()) return;
  std::span<uint32_t> out = strip.GetPixels();
  for (int32_t i = 0; i < s->num_subimages; ++i) {
    const CBitmap32* frame = FrameBitmap(*s, i);
    // One missing frame gives up the whole strip. Nothing has been written yet, so no partial file
    // is left behind.
    if (frame == nullptr) {
      g_pRuntimeConsole->Output("sprite_save_strip() failed - Missing bitmap data\n");
      return;
    }
    const std::span<const uint32_t> in = frame->GetPixels();
    // Frames may differ in size from the sprite: a larger one is cut to its cell so it cannot
    // spill into its neighbour, and a smaller one leaves the fill showing.
    const int32_t w = std::min(frame->GetWidth(), s->width);
    const int32_t h = std::min(frame->GetHeight(), s->height);
    for (int32_t y = 0; y < h; ++y) {
      // The source steps by the frame's own width, the target by the strip's. With 4 frames of
      // width 32, row 3 of frame 2 starts at 3 x 128 + 2 x 32 = 448.
      std::copy_n(in.begin() + int64_t{y} * frame->GetWidth(), w,
                  out.begin() + y * stripWidth + int64_t{i} * s->width);
    }
  }
  const std::vector<uint8_t> bytes = BytesOf(strip);
  ScreenSavePNG(name, bytes.data(), strip.GetWidth(), strip.GetHeight());
}

// ---- Texture residency ----

// Loads or releases the device textures of one sprite's frames. Returns 0 for a bitmap sprite,
// -1 for one that cannot be handled and -1 for a missing sprite (reported as a failure, not as
// the success a bitmap sprite answers).
int32_t Residency(int32_t index, bool prefetch, const char* name) {
  // The name is that of the calling built-in and is used only in messages, so the single and array
  // forms can share this code.
  const CSprite* s = Sprite_Get(index);
  if (s == nullptr) {
    g_pRuntimeConsole->Output("%s: Sprite id %d not found\n", name, index);
    return -1;
  }
  if (s->type == kSpriteTypeVector) {
    g_pRuntimeConsole->Output("%s: not supported for vector sprites (sprite id %d)\n", name,
                              index);
    return -1;
  }
  if (s->type == kSpriteTypeSkeleton) {
    // No skeleton sprite of this runner holds loaded skeleton data.
    g_pRuntimeConsole->Output("%s: spine sprite does not have skeleton (sprite id %d)\n", name,
                              index);
    return -1;
  }
  for (int32_t i = 0; i < s->num_subimages; ++i) {
    int32_t texture = -1;
    // Frames with page entries name their texture there; other sprites hold one texture per frame.
    // A missing entry leaves -1 here.
    if (s->has_frames) {
      const TexturePageEntry* e =
          static_cast<size_t>(i) < s->frames.size() ? s->frames[static_cast<size_t>(i)] : nullptr;
      if (e != nullptr) texture = e->texture;
    } else if (static_cast<size_t>(i) < s->textures.size()) {
      texture = s->textures[static_cast<size_t>(i)];
    }
    GRTexture* t = Texture_Get(texture);
    // A frame without a texture is skipped and does not count as a failure, so the answer can be 0
    // with nothing loaded or released. Frames sharing one page handle the same texture repeatedly.
    if (t == nullptr) continue;
    if (prefetch) {
      GR_Texture_Prefetch(t);
    } else {
      GR_Texture_Flush(t);
    }
  }
  return 0;
}

template <bool Prefetch>
void F_SpriteResidency(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Drawing still waiting in the batch may use the textures about to be released, so it is sent
  // out first. Prefetching releases nothing and needs no flush.
  if (!Prefetch) GR_Batch_Flush();
  RValue_SetReal(&result, Residency(ArgGetInt32(argc, args, 0), Prefetch,
                                    Prefetch ? "sprite_prefetch" : "sprite_flush"));
}

// Every element of the array in order; a missing, vector or skeleton sprite is reported and the
// rest are still handled. 0 when every element was handled, else -1.
template <bool Prefetch>
void F_SpriteResidencyMulti(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const char* name = Prefetch ? "sprite_prefetch_multi" : "sprite_flush_multi";
  RValue_SetReal(&result, -1.0);
  // Done once for the whole array, before any texture is released, and even when the argument then
  // turns out to be unusable.
  if (!Prefetch) GR_Batch_Flush();
  const RValue* v = ArgGet(argc, args, 0);
  if (v == nullptr || v->Kind() != kKindArray) {
    g_pRuntimeConsole->Output("%s: parameter should be array of sprite indices\n", name);
    return;
  }
  const RefDynamicArrayOfRValue* array = v->pArray;
  // A null item pointer is accepted for an array of length 0, which then answers 0 as there was
  // nothing to fail.
  if (array == nullptr || (array->length > 0 && array->items == nullptr)) {
    g_pRuntimeConsole->Output("%s: array parameter invalid\n", name);
    return;
  }
  bool all = true;
  for (int32_t i = 0; i < array->length; ++i) {
    // Residency stands on the left of && so that it runs for every element; the other way round,
    // the first failure would stop all later sprites from being handled.
    all = Residency(RValueToInt32(&array->items[i]), Prefetch, name) == 0 && all;
  }
  RValue_SetReal(&result, all ? 0.0 : -1.0);
}

// The script names and the functions behind them. For sprite_add and sprite_replace the number
// given is that of the short form (6 and 7); the functions themselves tell the long form by argc.
// A new field or edge query needs only another line with its member.
constexpr BuiltinDef kResourceBuiltins[] = {
    {"sprite_exists", F_SpriteExists, 1},
    {"sprite_get_name", F_SpriteGetName, 1},
    {"sprite_get_number", F_SpriteField<&CSprite::num_subimages>, 1},
    {"sprite_get_width", F_SpriteField<&CSprite::width>, 1},
    {"sprite_get_height", F_SpriteField<&CSprite::height>, 1},
    {"sprite_get_xoffset", F_SpriteField<&CSprite::xoffset>, 1},
    {"sprite_get_yoffset", F_SpriteField<&CSprite::yoffset>, 1},
    {"sprite_get_bbox_mode", F_SpriteField<&CSprite::bbox_mode>, 1},
    {"sprite_get_bbox_left", F_SpriteEdge<&CSprite::bbox_left>, 1},
    {"sprite_get_bbox_right", F_SpriteEdge<&CSprite::bbox_right>, 1},
    {"sprite_get_bbox_top", F_SpriteEdge<&CSprite::bbox_top>, 1},
    {"sprite_get_bbox_bottom", F_SpriteEdge<&CSprite::bbox_bottom>, 1},
    {"sprite_collision_mask", F_SpriteCollisionMask, 9},
    {"sprite_set_cache_size", F_SpriteSetCacheSize, 2},
    {"sprite_set_cache_size_ext", F_SpriteSetCacheSize, 3},
    {"sprite_get_tpe", F_SpriteGetTpe, 2},
    {"sprite_set_offset", F_SpriteSetOffset, 3},
    {"sprite_set_bbox_mode", F_SpriteSetBBoxMode, 2},
    {"sprite_set_bbox", F_SpriteSetBBox, 5},
    {"sprite_add", F_SpriteAdd, 6},
    {"sprite_replace", F_SpriteReplace, 7},
    {"sprite_delete", F_SpriteDelete, 1},
    {"sprite_save", F_SpriteSave, 3},
    {"sprite_save_strip", F_SpriteSaveStrip, 2},
    {"sprite_prefetch", F_SpriteResidency<true>, 1},
    {"sprite_prefetch_multi", F_SpriteResidencyMulti<true>, 1},
    {"sprite_flush", F_SpriteResidency<false>, 1},
    {"sprite_flush_multi", F_SpriteResidencyMulti<false>, 1},
    {"sprite_set_speed", F_SpriteSetSpeed, 3},
    {"sprite_get_speed_type", F_SpriteGetSpeedType, 1},
    {"sprite_get_speed", F_SpriteGetSpeed, 1},
    {"sprite_get_nineslice", F_SpriteGetNineslice, 1},
    {"sprite_set_nineslice", F_SpriteSetNineslice, 2},
    {"sprite_nineslice_create", F_SpriteNinesliceCreate, 0},
};

}  // namespace

// The only way into this file's functions, which are otherwise private to it. The table has static
// storage, so its entries outlive this call, and std::size keeps the count right as lines are
// added.
void Sprite_RegisterResourceBuiltins() {
  CodeRegisterBuiltins(kResourceBuiltins, std::size(kResourceBuiltins));
}
