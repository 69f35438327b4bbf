// The background and sprite element built-ins: create, destroy, find, change and read the
// background (one image filling or tiling a layer) and sprite elements of the target room. A
// setter changes nothing, and a getter returns its default, when there is no room, no element
// of that id, or an element of another kind.
#include <cmath>
#include <iterator>
#include <type_traits>

#include "room/layer_args.h"
#include "room/layer_internal.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/fwrap.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

// Script functions that create, destroy, look up, change and read background and sprite elements,
// bound to their script names by one table passed to the VM. A handler first writes a fallback
// result, then checks the argument count, resolves the layer or element in the target room, and
// only then touches the data; because the fallback comes first, each early return leaves a defined
// result. Plain field setters and getters are generated by macros over four templates that take a
// pointer to member, so a change in how fields are read or written belongs in the templates.
// Nothing is kept here between calls: the state lives in the room's elements.
void LayerElement_RegisterBuiltins();

namespace {

// The background data of element argument 0 after the count check, or null.
LayerBackgroundData* CheckedBackground(int32_t argc, RValue* args, int32_t expected,
                                       const char* name) {
  // A wrong count ends as null before the room is looked up, so callers handle it the same way as
  // a missing element.
  if (!LayerArgs_CheckCount(argc, expected, name)) return nullptr;
  // The cast type and the kind constant describe the same element type and must be changed
  // together.
  auto* e = LayerArgs_ElementAs<CLayerBackgroundElement>(Layer_GetTargetRoom(), argc, args, 0,
                                                         LayerElementKind::Background);
  // An element may exist without data, so null here does not prove that the id is unknown.
  return e != nullptr ? e->data : nullptr;
}

// Returns the element itself, not a data block as CheckedBackground does, because a sprite's
// fields are stored directly in the element.
CLayerSpriteElement* CheckedSprite(int32_t argc, RValue* args, int32_t expected, const char* name) {
  if (!LayerArgs_CheckCount(argc, expected, name)) return nullptr;
  return LayerArgs_ElementAs<CLayerSpriteElement>(Layer_GetTargetRoom(), argc, args, 0,
                                                  LayerElementKind::Sprite);
}

// Links a new element into the layer (set up at once only in the current room); its id.
int32_t AddToLayer(CRoom* room, CLayer* layer, CLayerElement* element) {
  // The target room can differ from the running one, so the pointers are compared on each call.
  return Layer_AddElement(room, layer, element, room == Room_Current());
}

// ---- Backgrounds ----

void F_BackgroundCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Stays in place for a wrong count or an unknown layer and is replaced by the new id only at the
  // end.
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 2, "layer_background_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  // Tested before anything is allocated, so this return has no element or data to give back.
  if (layer == nullptr) {
    ReportError("layer_background_create() - could not find specified layer in current room");
    return;
  }
  // The static_cast is valid only because the kind asked of the pool is the one that matches the
  // type.
  auto* element =
      static_cast<CLayerBackgroundElement*>(LayerElementPool_Alloc(LayerElementKind::Background));
  // The data is an allocation separate from the element. It is filled first and attached before
  // AddToLayer, because adding to the current room sets the element up at once and it must not be
  // bare by then.
  LayerBackgroundData* data = LayerBackgroundData_Alloc();
  data->visible = true;
  // Stored as given; whether such a sprite exists is not checked here.
  data->sprite = ArgGetInt32(argc, args, 1);
  data->xScale = data->yScale = 1.0f;
  data->blend = 0xFFFFFFFFu;
  data->alpha = 1.0f;
  data->imageSpeed = 1.0f;
  element->data = data;
  RValue_SetReal(&result, AddToLayer(room, layer, element));
}

// Destroys the element of that id whatever its kind; a dynamic layer it empties goes too.
void DestroyElement(RValue& result, int32_t argc, RValue* args, const char* name) {
  // Also the result after a successful destroy, so a script cannot tell from it whether an element
  // was removed.
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, name)) return;
  Layer_DestroyElementById(Layer_GetTargetRoom(), ArgGetInt32(argc, args, 0), true, false);
}

void F_BackgroundDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DestroyElement(r, argc, args, "layer_background_destroy");
}

// 1 when layer argument 0 holds element argument 1 and it is of 'kind'.
void ElementExists(RValue& result, int32_t argc, RValue* args, const char* name,
                   LayerElementKind kind) {
  // Two fallbacks in turn: -1 is left only by a wrong count, while 0 below means the question was
  // valid and the answer is no.
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 2, name)) return;
  RValue_SetReal(&result, 0);
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  // The search covers only the given layer, so an element on another layer of the same room gives
  // 0.
  const CLayerElement* e = Layer_FindElementInLayer(layer, ArgGetInt32(argc, args, 1));
  if (e == nullptr || e->kind != kind) return;
  // A background without its data counts as another kind.
  const bool bare = kind == LayerElementKind::Background &&
                    static_cast<const CLayerBackgroundElement*>(e)->data == nullptr;
  if (!bare) RValue_SetReal(&result, 1);
}

void F_BackgroundExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ElementExists(r, argc, args, "layer_background_exists", LayerElementKind::Background);
}

// The background a room's background layer was built with carries the layer's name.
void F_BackgroundGetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, "layer_background_get_id")) return;
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  // The lookup below uses the layer's name as its key, so a layer without one has nothing to
  // search for and keeps -1.
  if (layer == nullptr || layer->name == nullptr) return;
  // A layer named "Sky" yields the element named "Sky". F_BackgroundCreate assigns no name itself,
  // so scripts should keep the id it returns.
  const CLayerElement* e = Layer_FindElementByNameInLayer(layer, layer->name);
  if (e != nullptr && e->kind == LayerElementKind::Background) RValue_SetReal(&result, e->id);
}

// T is deduced from the member pointer, so the field's declared type selects the argument reader
// at compile time. A type not listed falls to the last branch: a double field added later would be
// read as a 32-bit integer and lose its fraction unless it gets a branch of its own.
template <typename T>
void SetBackground(RValue& result, int32_t argc, RValue* args, const char* name,
                   T LayerBackgroundData::*field) {
  // Setters give -1 on success too; the result carries no information.
  RValue_SetReal(&result, -1);
  LayerBackgroundData* data = CheckedBackground(argc, args, 2, name);
  if (data == nullptr) return;
  if constexpr (std::is_same_v<T, bool>) {
    data->*field = ArgGetBool(argc, args, 1);
  } else if constexpr (std::is_same_v<T, float>) {
    data->*field = ArgGetFloat(argc, args, 1);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    // The cast keeps the bit pattern, so an argument read as -1 is stored as 0xFFFFFFFF.
    data->*field = static_cast<uint32_t>(ArgGetInt32(argc, args, 1));
  } else {
    data->*field = ArgGetInt32(argc, args, 1);
  }
}

// Tells two failures apart: a wrong count gives -1, a missing element gives 'missing'. For
// layer_background_get_xscale that means -1 for a wrong count and 1 for an unknown id.
template <typename T>
void GetBackground(RValue& result, int32_t argc, RValue* args, const char* name,
                   T LayerBackgroundData::*field, double missing) {
  RValue_SetReal(&result, -1);
  // CheckedBackground repeats this check, but returns null for both failures; testing here first
  // is what keeps -1 for the count error.
  if (!LayerArgs_CheckCount(argc, 1, name)) return;
  RValue_SetReal(&result, missing);
  if (LayerBackgroundData* data = CheckedBackground(argc, args, 1, name)) {
    if constexpr (std::is_same_v<T, bool>) {
      RValue_SetReal(&result, data->*field ? 1 : 0);
    } else {
      // Unsigned fields widen without a sign, so 0xFFFFFFFF reads back as 4294967295, not -1. A
      // float field comes back at float precision: 0.1 reads as about 0.100000001.
      RValue_SetReal(&result, static_cast<double>(data->*field));
    }
  }
}

// The whole part of the index, wrapped into the sprite's frames (a sprite without frames keeps
// the value).
void F_BackgroundIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  LayerBackgroundData* data = CheckedBackground(argc, args, 2, "layer_background_index");
  if (data == nullptr) return;
  // Truncation is toward zero and comes before the wrap: 2.9 becomes 2, and -0.5 becomes zero, so
  // it selects the first frame instead of wrapping.
  const float whole = std::trunc(ArgGetFloat(argc, args, 1));
  // With 4 frames, 5.7 is cut to 5 and stored as 1. The frame count is that of the sprite held
  // now, so set the sprite before the index.
  data->imageIndex = fwrap(whole, static_cast<float>(Sprite_GetFrameCount(data->sprite)));
}

// Produces an ordinary function with the handler signature, because the table needs plain function
// pointers and the templates take extra parameters.
#define KR_BG_SET(fn, name, field)                                         \
  void fn(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { \
    SetBackground(r, argc, args, name, &LayerBackgroundData::field);       \
  }
// 'missing' is the answer for an absent element, not the value a new element starts with: alpha is
// created as 1 but reads 0 when the element is not found.
#define KR_BG_GET(fn, name, field, missing)                                   \
  void fn(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {    \
    GetBackground(r, argc, args, name, &LayerBackgroundData::field, missing); \
  }

// The name string is the one passed to the count check, while the table below decides what scripts
// can call; keep both spellings in step. The image index has a generated getter only, since
// setting it needs the wrapping in F_BackgroundIndex.
KR_BG_SET(F_BackgroundVisible, "layer_background_visible", visible)
KR_BG_SET(F_BackgroundHTiled, "layer_background_htiled", hTiled)
KR_BG_SET(F_BackgroundVTiled, "layer_background_vtiled", vTiled)
KR_BG_SET(F_BackgroundStretch, "layer_background_stretch", stretch)
KR_BG_SET(F_BackgroundXScale, "layer_background_xscale", xScale)
KR_BG_SET(F_BackgroundYScale, "layer_background_yscale", yScale)
KR_BG_SET(F_BackgroundBlend, "layer_background_blend", blend)
KR_BG_SET(F_BackgroundAlpha, "layer_background_alpha", alpha)
KR_BG_SET(F_BackgroundSpeed, "layer_background_speed", imageSpeed)
KR_BG_GET(F_BackgroundGetVisible, "layer_background_get_visible", visible, 1)
KR_BG_GET(F_BackgroundGetHTiled, "layer_background_get_htiled", hTiled, 0)
KR_BG_GET(F_BackgroundGetVTiled, "layer_background_get_vtiled", vTiled, 0)
KR_BG_GET(F_BackgroundGetStretch, "layer_background_get_stretch", stretch, 0)
KR_BG_GET(F_BackgroundGetXScale, "layer_background_get_xscale", xScale, 1)
KR_BG_GET(F_BackgroundGetYScale, "layer_background_get_yscale", yScale, 1)
KR_BG_GET(F_BackgroundGetBlend, "layer_background_get_blend", blend, 0)
KR_BG_GET(F_BackgroundGetAlpha, "layer_background_get_alpha", alpha, 0)
KR_BG_GET(F_BackgroundGetSpeed, "layer_background_get_speed", imageSpeed, 0)
KR_BG_GET(F_BackgroundGetSprite, "layer_background_get_sprite", sprite, -1)
KR_BG_GET(F_BackgroundGetIndex, "layer_background_get_index", imageIndex, -1)

// One handler under both names: the first name checked is the one reported.
void F_BackgroundSprite(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // Only the sprite index is written. The image index keeps its value and is not wrapped again for
  // the new sprite's frame count.
  SetBackground(r, argc, args, "layer_background_sprite", &LayerBackgroundData::sprite);
}

// ---- Sprites ----

void F_SpriteCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 4, "layer_sprite_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  // As for backgrounds, the layer is settled before the pool is asked for an element.
  if (layer == nullptr) {
    ReportError("layer_sprite_create() - could not find specified layer in current room\n");
    return;
  }
  auto* element =
      static_cast<CLayerSpriteElement*>(LayerElementPool_Alloc(LayerElementKind::Sprite));
  // Scripts pass layer, x, y, sprite, so the sprite is argument 3. Only these three fields are
  // set; scale, angle, blend, alpha and speed stay as the pool hands them out, so their starting
  // values are not decided here.
  element->sprite = ArgGetInt32(argc, args, 3);
  element->x = ArgGetFloat(argc, args, 1);
  element->y = ArgGetFloat(argc, args, 2);
  // Position and sprite are filled in before this call, since setup may run inside it.
  RValue_SetReal(&result, AddToLayer(room, layer, element));
}

void F_SpriteDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  DestroyElement(r, argc, args, "layer_sprite_destroy");
}

// The kind alone decides here: the data test in ElementExists applies to backgrounds, as a sprite
// element has no separate data block.
void F_SpriteExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  ElementExists(r, argc, args, "layer_sprite_exists", LayerElementKind::Sprite);
}

// The first element of that name decides: another kind gives -1 even when a later sprite
// element has the name.
void F_SpriteGetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 2, "layer_sprite_get_id")) return;
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) return;
  // The name comes from the script, unlike F_BackgroundGetId, which searches by the layer's own
  // name and so takes one argument less.
  const CLayerElement* e = Layer_FindElementByNameInLayer(layer, ArgGetString(argc, args, 1));
  if (e != nullptr && e->kind == LayerElementKind::Sprite) RValue_SetReal(&result, e->id);
}

// Counterpart of SetBackground, without a branch for bool. A flag added to the sprite element
// would be read as an integer, so give it a branch first.
template <typename T>
void SetSprite(RValue& result, int32_t argc, RValue* args, const char* name,
               T CLayerSpriteElement::*field) {
  // Left at -1 whether or not the field was changed.
  RValue_SetReal(&result, -1);
  CLayerSpriteElement* e = CheckedSprite(argc, args, 2, name);
  if (e == nullptr) return;
  if constexpr (std::is_same_v<T, float>) {
    e->*field = ArgGetFloat(argc, args, 1);
  } else if constexpr (std::is_same_v<T, uint32_t>) {
    e->*field = static_cast<uint32_t>(ArgGetInt32(argc, args, 1));
  } else {
    e->*field = ArgGetInt32(argc, args, 1);
  }
}

// Same two fallbacks as GetBackground: -1 for a wrong count, 'missing' when the id is unknown or
// names another kind of element.
template <typename T>
void GetSprite(RValue& result, int32_t argc, RValue* args, const char* name,
               T CLayerSpriteElement::*field, double missing) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, name)) return;
  RValue_SetReal(&result, missing);
  if (CLayerSpriteElement* e = CheckedSprite(argc, args, 1, name)) {
    RValue_SetReal(&result, static_cast<double>(e->*field));
  }
}

// The result is 0 throughout, also after a count error.
void F_SpriteIndex(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, 0);
  CLayerSpriteElement* e = CheckedSprite(argc, args, 2, "layer_sprite_index");
  // Goes through the element helper instead of a plain field write, which is why this setter is
  // not a KR_SP_SET line.
  if (e != nullptr) SpriteElement_SetImageIndex(e, ArgGetFloat(argc, args, 1));
}

#define KR_SP_SET(fn, name, field)                                         \
  void fn(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { \
    SetSprite(r, argc, args, name, &CLayerSpriteElement::field);           \
  }
#define KR_SP_GET(fn, name, field, missing)                                \
  void fn(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) { \
    GetSprite(r, argc, args, name, &CLayerSpriteElement::field, missing);  \
  }

// These write the stored field and nothing else, so layer_sprite_change leaves the image index as
// it was. An absent element reads as scale 1, sprite and index -1, and 0 for the rest.
KR_SP_SET(F_SpriteX, "layer_sprite_x", x)
KR_SP_SET(F_SpriteY, "layer_sprite_y", y)
KR_SP_SET(F_SpriteXScale, "layer_sprite_xscale", xScale)
KR_SP_SET(F_SpriteYScale, "layer_sprite_yscale", yScale)
KR_SP_SET(F_SpriteAngle, "layer_sprite_angle", angle)
KR_SP_SET(F_SpriteAlpha, "layer_sprite_alpha", alpha)
KR_SP_SET(F_SpriteBlend, "layer_sprite_blend", blend)
KR_SP_SET(F_SpriteSpeed, "layer_sprite_speed", imageSpeed)
KR_SP_SET(F_SpriteChange, "layer_sprite_change", sprite)
KR_SP_GET(F_SpriteGetX, "layer_sprite_get_x", x, 0)
KR_SP_GET(F_SpriteGetY, "layer_sprite_get_y", y, 0)
KR_SP_GET(F_SpriteGetXScale, "layer_sprite_get_xscale", xScale, 1)
KR_SP_GET(F_SpriteGetYScale, "layer_sprite_get_yscale", yScale, 1)
KR_SP_GET(F_SpriteGetAngle, "layer_sprite_get_angle", angle, 0)
KR_SP_GET(F_SpriteGetAlpha, "layer_sprite_get_alpha", alpha, 0)
KR_SP_GET(F_SpriteGetBlend, "layer_sprite_get_blend", blend, 0)
KR_SP_GET(F_SpriteGetSpeed, "layer_sprite_get_speed", imageSpeed, 0)
KR_SP_GET(F_SpriteGetSprite, "layer_sprite_get_sprite", sprite, -1)
KR_SP_GET(F_SpriteGetIndex, "layer_sprite_get_index", imageIndex, -1)

#undef KR_BG_SET
#undef KR_BG_GET
#undef KR_SP_SET
#undef KR_SP_GET

constexpr BuiltinDef kElementBuiltins[] = {
    {"layer_background_create", F_BackgroundCreate, 2},
    {"layer_background_destroy", F_BackgroundDestroy, 1},
    {"layer_background_exists", F_BackgroundExists, 2},
    {"layer_background_get_id", F_BackgroundGetId, 1},
    {"layer_background_visible", F_BackgroundVisible, 2},
    {"layer_background_htiled", F_BackgroundHTiled, 2},
    {"layer_background_vtiled", F_BackgroundVTiled, 2},
    {"layer_background_stretch", F_BackgroundStretch, 2},
    {"layer_background_xscale", F_BackgroundXScale, 2},
    {"layer_background_yscale", F_BackgroundYScale, 2},
    {"layer_background_blend", F_BackgroundBlend, 2},
    {"layer_background_alpha", F_BackgroundAlpha, 2},
    {"layer_background_speed", F_BackgroundSpeed, 2},
    {"layer_background_sprite", F_BackgroundSprite, 2},
    {"layer_background_change", F_BackgroundSprite, 2},
    {"layer_background_index", F_BackgroundIndex, 2},
    {"layer_background_get_visible", F_BackgroundGetVisible, 1},
    {"layer_background_get_htiled", F_BackgroundGetHTiled, 1},
    {"layer_background_get_vtiled", F_BackgroundGetVTiled, 1},
    {"layer_background_get_stretch", F_BackgroundGetStretch, 1},
    {"layer_background_get_xscale", F_BackgroundGetXScale, 1},
    {"layer_background_get_yscale", F_BackgroundGetYScale, 1},
    {"layer_background_get_blend", F_BackgroundGetBlend, 1},
    {"layer_background_get_alpha", F_BackgroundGetAlpha, 1},
    {"layer_background_get_speed", F_BackgroundGetSpeed, 1},
    {"layer_background_get_sprite", F_BackgroundGetSprite, 1},
    {"layer_background_get_index", F_BackgroundGetIndex, 1},
    {"layer_sprite_create", F_SpriteCreate, 4},
    {"layer_sprite_destroy", F_SpriteDestroy, 1},
    {"layer_sprite_exists", F_SpriteExists, 2},
    {"layer_sprite_get_id", F_SpriteGetId, 2},
    {"layer_sprite_x", F_SpriteX, 2},
    {"layer_sprite_y", F_SpriteY, 2},
    {"layer_sprite_xscale", F_SpriteXScale, 2},
    {"layer_sprite_yscale", F_SpriteYScale, 2},
    {"layer_sprite_angle", F_SpriteAngle, 2},
    {"layer_sprite_alpha", F_SpriteAlpha, 2},
    {"layer_sprite_blend", F_SpriteBlend, 2},
    {"layer_sprite_speed", F_SpriteSpeed, 2},
    {"layer_sprite_change", F_SpriteChange, 2},
    {"layer_sprite_index", F_SpriteIndex, 2},
    {"layer_sprite_get_x", F_SpriteGetX, 1},
    {"layer_sprite_get_y", F_SpriteGetY, 1},
    {"layer_sprite_get_xscale", F_SpriteGetXScale, 1},
    {"layer_sprite_get_yscale", F_SpriteGetYScale, 1},
    {"layer_sprite_get_angle", F_SpriteGetAngle, 1},
    {"layer_sprite_get_alpha", F_SpriteGetAlpha, 1},
    {"layer_sprite_get_blend", F_SpriteGetBlend, 1},
    {"layer_sprite_get_speed", F_SpriteGetSpeed, 1},
    {"layer_sprite_get_sprite", F_SpriteGetSprite, 1},
    {"layer_sprite_get_index", F_SpriteGetIndex, 1},
};

}  // namespace

// The third column of the table repeats the count each handler checks for itself, so a change to a
// function's arguments has to be made in both places. A handler missing from the table cannot be
// reached under its script name.
void LayerElement_RegisterBuiltins() {
  // The table has static storage, so the pointer stays valid after this returns, and std::size
  // keeps the count right when rows are added.
  CodeRegisterBuiltins(kElementBuiltins, std::size(kElementBuiltins));
}
