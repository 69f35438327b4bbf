// The sprite copy and edit built-ins. Each reads only the arguments passed, checks the sprites
// in a fixed order (missing, then vector, then skeleton; destination before source) and hands
// the work to the sprite list and the sprite record.
#include "sprite/sprite_edit_builtins.h"

#include <cstdint>
#include <iterator>

#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// The hook is optional; while none is set, sprite edits simply go without a refresh.
void RefreshInstances(int32_t index) {
  if (g_SpriteListHooks.refreshInstances != nullptr) g_SpriteListHooks.refreshInstances(index);
}

// The refusal texts of a two-sprite edit, in the order they are checked.
struct PairTexts {
  // One text serves for either sprite missing, while the other refusals name the side at fault.
  const char* missing;
  const char* destinationVector;
  const char* sourceVector;
  const char* destinationSkeleton;
  const char* sourceSkeleton;
};

// Reports the first refusal that applies to the pair; true when the edit may go ahead.
bool CheckPair(const CSprite* destination, const CSprite* source, const PairTexts& texts) {
  // The chain settles on a single text. The null test leads because the later ones read both
  // records. Both vector tests precede the skeleton ones, so a skeleton destination with a vector
  // source is refused with sourceVector.
  const char* refusal = nullptr;
  if (destination == nullptr || source == nullptr) {
    refusal = texts.missing;
  } else if (destination->type == kSpriteTypeVector) {
    refusal = texts.destinationVector;
  } else if (source->type == kSpriteTypeVector) {
    refusal = texts.sourceVector;
  } else if (destination->type == kSpriteTypeSkeleton) {
    refusal = texts.destinationSkeleton;
  } else if (source->type == kSpriteTypeSkeleton) {
    refusal = texts.sourceSkeleton;
  }
  if (refusal == nullptr) return true;
  ReportErrorText(refusal);
  return false;
}

// Refuses vector and skeleton sprites before any slot is added; in those cases the handler leaves
// 'result' unwritten.
void F_SpriteDuplicate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t index = ArgGetInt32(argc, args, 0);
  const CSprite* s = Sprite_Get(index);
  // A missing sprite passes both type checks without an error, and Sprite_Duplicate then returns
  // -1, which becomes the script's result.
  if (s != nullptr && s->type == kSpriteTypeVector) {
    ReportErrorText("sprite_duplicate: not supported for vector sprites");
    return;
  }
  if (s != nullptr && s->type == kSpriteTypeSkeleton) {
    ReportErrorText("sprite_duplicate: not supported for skeleton based sprites");
    return;
  }
  RValue_SetReal(&result, Sprite_Duplicate(index));
}

// Overwrites the destination's record in place, so its index and name stay the same. Assigning a
// sprite to itself passes the checks, changes nothing in CopyFrom and still refreshes the
// instances.
void F_SpriteAssign(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t destination = ArgGetInt32(argc, args, 0);
  const int32_t source = ArgGetInt32(argc, args, 1);
  static constexpr PairTexts kTexts = {
      "Cannot assign to or from non-existing sprite",
      "sprite_assign: not supported for vector sprites - destination sprite is a vector sprite",
      "sprite_assign: not supported for vector sprites - source sprite is a vector sprite",
      "sprite_assign: not supported for skeleton based sprites - destination sprite is a "
      "skeleton sprite",
      "sprite_assign: not supported for skeleton based sprites - source sprite is a skeleton "
      "sprite",
  };
  // Sprite_Assign could fill an empty slot, but a missing destination is refused here first, so
  // scripts can only assign over a sprite that exists.
  if (!CheckPair(Sprite_Get(destination), Sprite_Get(source), kTexts)) return;
  if (!Sprite_Assign(destination, source)) {
    ReportErrorText("Error assigning a sprite.");
    return;
  }
  // The destination's size, origin and bounding box may have changed under an unchanged index.
  RefreshInstances(destination);
}

void F_SpriteMerge(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int32_t destination = ArgGetInt32(argc, args, 0);
  CSprite* to = Sprite_Get(destination);
  const CSprite* from = Sprite_Get(ArgGetInt32(argc, args, 1));
  static constexpr PairTexts kTexts = {
      "Cannot merge to or from non-existing sprite",
      "sprite_merge: not supported for vector sprites - destination sprite is a vector sprite",
      "sprite_merge: not supported for vector sprites - source sprite is a vector sprite",
      "sprite_merge: not supported for skeleton based sprites - destination sprite is a "
      "skeleton sprite",
      "sprite_merge: not supported for skeleton based sprites - source sprite is a skeleton "
      "sprite",
  };
  // This looks only at existence and type. Whether both sprites hold editable frame bitmaps is
  // checked inside Merge, which reports its own errors.
  if (!CheckPair(to, from, kTexts)) return;
  // Both indices may name the same sprite: three frames merged with themselves become six. Merge
  // returns no result, so the refresh does not depend on one.
  to->Merge(*from);
  RefreshInstances(destination);
}

void F_SpriteSetAlphaFromSprite(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CSprite* to = Sprite_Get(ArgGetInt32(argc, args, 0));
  const CSprite* from = Sprite_Get(ArgGetInt32(argc, args, 1));
  // Unlike assign and merge, a missing sprite ends the call without an error.
  if (to == nullptr || from == nullptr) return;
  // The test is for anything but a bitmap sprite, so a skeleton sprite is refused with the vector
  // text as well. CheckPair is not used here.
  if (to->type != kSpriteTypeBitmap) {
    ReportErrorText(
        "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change is a "
        "vector sprite");
    return;
  }
  if (from->type != kSpriteTypeBitmap) {
    ReportErrorText(
        "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
        "transparency from is a vector sprite");
    return;
  }
  // No instance refresh follows, because this edit leaves the sprite's size, origin and bounding
  // box fields as they were.
  to->SetAlphaFromSprite(*from);
}

// The number in each row matches how many arguments its handler reads: one for sprite_duplicate,
// two for the others. Keep it in step when a handler changes.
constexpr BuiltinDef kEditBuiltins[] = {
    {"sprite_set_alpha_from_sprite", F_SpriteSetAlphaFromSprite, 2},
    {"sprite_duplicate", F_SpriteDuplicate, 1},
    {"sprite_assign", F_SpriteAssign, 2},
    {"sprite_merge", F_SpriteMerge, 2},
};

}  // namespace

void Sprite_RegisterEditBuiltins() {
  // The count comes from the array itself, so a new row needs no other change here.
  CodeRegisterBuiltins(kEditBuiltins, std::size(kEditBuiltins));
}
