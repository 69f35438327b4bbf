// sprite_create_from_surface takes two forms by the count passed: (surface, x, y, width, height,
// remove background, smooth, x origin, y origin) or, with 11, (surface, x, y, width, height,
// precise, remove background, smooth, preload, x origin, y origin). Any other count is refused.
// A rectangle that cannot be grabbed (no device, no such surface) leaves no sprite behind and
// answers -1, so a script can tell the failure from a new sprite.
// sprite_add_from_surface appends the grabbed rectangle to an existing bitmap sprite that holds
// its frame bitmaps; a rectangle that cannot be grabbed is reported on the console and adds
// nothing.
#include "draw/sprite_surface_builtins.h"

#include <iterator>
#include <memory>

#include "draw/surfaces.h"
#include "platform/console.h"
#include "sprite/bitmap.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

void F_SpriteCreateFromSurface(RValue& result, CInstance*, CInstance*, int32_t argc,
                               RValue* args) {
  RValue_SetReal(&result, -1.0);
  if (argc != 9 && argc != 11) return;
  const bool full = argc == 11;
  const bool precise = full ? ArgGetReal(argc, args, 5) > 0 : true;
  const bool removeBackground = ArgGetReal(argc, args, full ? 6 : 5) > 0;
  const bool smooth = ArgGetReal(argc, args, full ? 7 : 6) > 0;
  const bool preload = full ? ArgGetReal(argc, args, 8) > 0 : false;
  const int32_t xOrigin = ArgGetInt32(argc, args, full ? 9 : 7);
  const int32_t yOrigin = ArgGetInt32(argc, args, full ? 10 : 8);
  std::unique_ptr<TBitmap> bitmap =
      Surface_CopyToBitmap(ArgGetInt32(argc, args, 0), ArgGetInt32(argc, args, 1),
                           ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3),
                           ArgGetInt32(argc, args, 4));
  if (bitmap == nullptr) return;
  const int32_t index = Sprite_AddEmpty();
  CSprite* s = Sprite_Get(index);
  if (s == nullptr) return;
  s->LoadFromBitmap(bitmap.get(), precise, removeBackground, smooth, preload, xOrigin, yOrigin,
                    !removeBackground);
  RValue_SetReal(&result, index);
}

// (sprite, surface, x, y, width, height, remove background, smooth).
void F_SpriteAddFromSurface(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  CSprite* s = Sprite_Get(index);
  if (s == nullptr) return;
  if (s->type != kSpriteTypeBitmap) {
    ReportErrorText("sprite_add_from_surface: not supported with vector sprites");
    return;
  }
  if (!s->HasFrameBitmaps()) {
    ReportErrorText(
        "sprite_add_from_surface() requires the destination sprite to have been duplicated");
    return;
  }
  const int32_t surface = ArgGetInt32(argc, args, 1);
  std::unique_ptr<TBitmap> bitmap =
      Surface_CopyToBitmap(surface, ArgGetInt32(argc, args, 2), ArgGetInt32(argc, args, 3),
                           ArgGetInt32(argc, args, 4), ArgGetInt32(argc, args, 5));
  if (bitmap == nullptr) {
    g_pRuntimeConsole->Output("sprite_add_from_surface: cannot read surface %d\n", surface);
    return;
  }
  const bool removeBackground = ArgGetReal(argc, args, 6) > 0;
  s->AddFrameFromBitmap(bitmap.get(), removeBackground, ArgGetReal(argc, args, 7) > 0,
                        !removeBackground);
  if (g_SpriteListHooks.refreshInstances != nullptr) g_SpriteListHooks.refreshInstances(index);
}

constexpr BuiltinDef kSurfaceSpriteBuiltins[] = {
    {"sprite_create_from_surface", F_SpriteCreateFromSurface, 9},
    {"sprite_add_from_surface", F_SpriteAddFromSurface, 8},
};

}  // namespace

void Sprite_RegisterSurfaceBuiltins() {
  CodeRegisterBuiltins(kSurfaceSpriteBuiltins, std::size(kSurfaceSpriteBuiltins));
}
