// The tile element built-ins (element kind 7): a rectangle of a sprite's image placed on a layer.
// Setters and getters act only on an element of that kind; getters give their default for any
// other id. Count errors quote the built-in's name, except the four plain ones.
#include <iterator>
#include <string>

#include "room/layer.h"
#include "room/layer_args.h"
#include "room/room.h"
#include "room/room_list.h"
#include "room/tilemap_builtins.h"
#include "value/array.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// The quoted count check: "\"<name>\"() - wrong number of arguments" (layer_tile_alpha's
// text has no closing quote).
bool QuotedCount(int32_t argc, int32_t expected, const char* name) {
  // The usual case returns before the string below is built.
  if (argc == expected) return true;
  // The std::string makes the comparison below one of text; comparing the two char pointers would
  // compare addresses.
  const std::string n(name);
  if (n == "layer_tile_alpha") {
    ReportErrorText("\"layer_tile_alpha() - wrong number of arguments");
  } else {
    ReportError("\"%s\"() - wrong number of arguments", name);
  }
  return false;
}

CLayerTileElement* TileArg(int32_t argc, RValue* args) {
  // Callers must test for null. Nothing is reported here, so a setter given an unknown id just
  // does nothing.
  return LayerArgs_ElementAs<CLayerTileElement>(Layer_GetTargetRoom(), argc, args, 0,
                                                LayerElementKind::Tile);
}

// The tile of argument 0 after the -1 default and the quoted count check.
CLayerTileElement* CheckedTile(RValue& r, int32_t argc, RValue* args, int32_t expected,
                               const char* name) {
  // The setters built on this leave the -1 in place, so it is their result after a successful
  // store too.
  RValue_SetReal(&r, -1.0);
  if (!QuotedCount(argc, expected, name)) return nullptr;
  return TileArg(argc, args);
}

void F_LayerTileCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 8, "layer_tile_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  // The layer is resolved before an element is taken from the pool, so an unknown layer leaves
  // nothing to hand back.
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_tile_create", "could not find specified layer in current room");
    return;
  }
  auto* t = static_cast<CLayerTileElement*>(LayerElementPool_Alloc(LayerElementKind::Tile));
  // The arguments run layer, x, y, sprite, left, top, width, height, so the sprite comes after the
  // position.
  t->sprite = ArgGetInt32(argc, args, 3);
  t->x = ArgGetFloat(argc, args, 1);
  t->y = ArgGetFloat(argc, args, 2);
  // The rectangle is stored as given; it is not compared here with the size of the sprite's image.
  t->left = ArgGetInt32(argc, args, 4);
  t->top = ArgGetInt32(argc, args, 5);
  t->width = ArgGetInt32(argc, args, 6);
  t->height = ArgGetInt32(argc, args, 7);
  // Visibility is set outright, while the scales, alpha and blend are not written here and keep
  // the values the pool gave them.
  t->visible = true;
  // The element is complete before it joins the layer. The last argument is true only when the
  // target room is also the running room.
  RValue_SetReal(&r, Layer_AddElement(room, layer, t, room == Room_Current()));
}

void F_LayerTileDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 1, "layer_tile_destroy")) return;
  if (CRoom* room = Layer_GetTargetRoom()) {
    // No kind is tested here, so the id alone decides what is destroyed, and the script gets -1 in
    // each case.
    Layer_DestroyElementById(room, ArgGetInt32(argc, args, 0), true, false);
  }
}

// One argument: any element with that id; two: a tile element on that layer.
void F_LayerTileExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  // Two counts are valid, which the shared check with its single expected count cannot express.
  if (argc != 1 && argc != 2) {
    ReportErrorText("layer_tile_exists() - takes one or two parameters");
    return;
  }
  // From here a miss reads as 0, and -1 is left to mean a wrong count.
  RValue_SetReal(&r, 0.0);
  CRoom* room = Layer_GetTargetRoom();
  if (argc == 1) {
    // With one argument the kind is not looked at, so the id of a tilemap also gives 1.
    if (LayerArgs_AnyElement(room, argc, args, 0) != nullptr) RValue_SetReal(&r, 1.0);
    return;
  }
  // With two arguments the first is the layer and the element id moves to argument 1. An unknown
  // layer leaves the element null and the answer 0.
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  const CLayerElement* e =
      layer != nullptr ? Layer_FindElementInLayer(layer, ArgGetInt32(argc, args, 1)) : nullptr;
  if (e != nullptr && e->kind == LayerElementKind::Tile) RValue_SetReal(&r, 1.0);
}

void F_LayerTileRegion(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 5, "layer_tile_region")) return;
  CLayerTileElement* t = TileArg(argc, args);
  if (t == nullptr) return;
  // All four values are replaced at once and stored unchecked; position, scale and sprite stay as
  // they are.
  t->left = ArgGetInt32(argc, args, 1);
  t->top = ArgGetInt32(argc, args, 2);
  t->width = ArgGetInt32(argc, args, 3);
  t->height = ArgGetInt32(argc, args, 4);
}

void F_LayerTileGetRegion(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 1, "layer_tile_get_region")) return;
  const CLayerTileElement* t = TileArg(argc, args);
  if (t == nullptr) return;
  RefDynamicArrayOfRValue* array = ArrayCreate();
  // The result holds only the number -1 at this point, so it can be overwritten without releasing
  // anything. The array is attached before it is resized, so it already belongs to the result if
  // the resize fails.
  r.pArray = array;
  r.flags = 0;
  r.kind = kKindArray;
  if (!array->Resize(4)) return;
  const int32_t values[4] = {t->left, t->top, t->width, t->height};
  // The order matches arguments 1 to 4 of layer_tile_region, so entries 0 to 3 can be passed
  // straight back to it.
  for (int32_t i = 0; i < 4; ++i) RValue_SetReal(array->Item(i), values[i]);
}

// The parameter takes float members only. The blend colour, sprite and visibility have other types
// and therefore handlers of their own.
template <float CLayerTileElement::*Field>
void SetFloat(RValue& r, int32_t argc, RValue* args, const char* name) {
  if (CLayerTileElement* t = CheckedTile(r, argc, args, 2, name)) {
    t->*Field = ArgGetFloat(argc, args, 1);
  }
}
void F_LayerTileX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetFloat<&CLayerTileElement::x>(r, argc, args, "layer_tile_x");
}
void F_LayerTileY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetFloat<&CLayerTileElement::y>(r, argc, args, "layer_tile_y");
}
void F_LayerTileXscale(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetFloat<&CLayerTileElement::xScale>(r, argc, args, "layer_tile_xscale");
}
void F_LayerTileYscale(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetFloat<&CLayerTileElement::yScale>(r, argc, args, "layer_tile_yscale");
}
void F_LayerTileAlpha(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetFloat<&CLayerTileElement::alpha>(r, argc, args, "layer_tile_alpha");
}

// The colour is read whole (as a double, truncated, its low 32 bits kept), so colours with an
// alpha byte keep every bit.
void F_LayerTileBlend(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CLayerTileElement* t = CheckedTile(r, argc, args, 2, "layer_tile_blend")) {
    // Going through 64 bits matters for colours above the signed 32-bit range: 0xFF0000FF is
    // 4278190335 and keeps its top byte. A value of -1 becomes 0xFFFFFFFF.
    t->blend = static_cast<uint32_t>(ArgGetInt64(argc, args, 1));
  }
}

void F_LayerTileChange(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CLayerTileElement* t = CheckedTile(r, argc, args, 2, "layer_tile_change")) {
    // Only the sprite id changes, so the stored rectangle now applies to the new sprite's image.
    t->sprite = ArgGetInt32(argc, args, 1);
  }
}

// Any value but 0 shows the tile (a NaN too).
void F_LayerTileVisible(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (CLayerTileElement* t = CheckedTile(r, argc, args, 2, "layer_tile_visible")) {
    // This is a test against 0, not the 0.5 threshold of the tile word setters: 0.3 and -1 both
    // show the tile here.
    t->visible = ArgGetFloat(argc, args, 1) != 0.0f;
  }
}

// A getter: the -1 default, the count check, then 'fallback' until the tile is found.
template <auto Field>
void GetTileField(RValue& r, int32_t argc, RValue* args, const char* name, double fallback) {
  RValue_SetReal(&r, -1.0);
  if (!QuotedCount(argc, 1, name)) return;
  // The default changes in two steps, so a wrong count gives -1 and a missing tile gives the
  // fallback. For layer_tile_get_xscale these are -1 and 1.
  RValue_SetReal(&r, fallback);
  if (const CLayerTileElement* t = TileArg(argc, args)) {
    // The cast lets one body serve all field types: a bool becomes 1 or 0, and an unsigned blend
    // stays positive even with its top bit set.
    RValue_SetReal(&r, static_cast<double>(t->*Field));
  }
}
void F_LayerTileGetX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetTileField<&CLayerTileElement::x>(r, argc, args, "layer_tile_get_x", 0.0);
}
void F_LayerTileGetY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetTileField<&CLayerTileElement::y>(r, argc, args, "layer_tile_get_y", 0.0);
}
void F_LayerTileGetXscale(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // A missing tile reads as unscaled, which a script cannot tell from a real tile with scale 1.
  GetTileField<&CLayerTileElement::xScale>(r, argc, args, "layer_tile_get_xscale", 1.0);
}
void F_LayerTileGetYscale(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetTileField<&CLayerTileElement::yScale>(r, argc, args, "layer_tile_get_yscale", 1.0);
}
void F_LayerTileGetAlpha(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetTileField<&CLayerTileElement::alpha>(r, argc, args, "layer_tile_get_alpha", 0.0);
}
void F_LayerTileGetBlend(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetTileField<&CLayerTileElement::blend>(r, argc, args, "layer_tile_get_blend", 0.0);
}
void F_LayerTileGetSprite(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The fallback equals the default for a wrong count, so -1 covers both cases for this getter.
  GetTileField<&CLayerTileElement::sprite>(r, argc, args, "layer_tile_get_sprite", -1.0);
}
void F_LayerTileGetVisible(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetTileField<&CLayerTileElement::visible>(r, argc, args, "layer_tile_get_visible", 0.0);
}

// The script names are repeated in the handlers for their messages, so renaming a row means
// changing the text there as well.
constexpr BuiltinDef kTileElementBuiltins[] = {
    {"layer_tile_create", F_LayerTileCreate, 8},
    {"layer_tile_destroy", F_LayerTileDestroy, 1},
    {"layer_tile_exists", F_LayerTileExists, 2},
    {"layer_tile_region", F_LayerTileRegion, 5},
    {"layer_tile_get_region", F_LayerTileGetRegion, 1},
    {"layer_tile_x", F_LayerTileX, 2},
    {"layer_tile_y", F_LayerTileY, 2},
    {"layer_tile_xscale", F_LayerTileXscale, 2},
    {"layer_tile_yscale", F_LayerTileYscale, 2},
    {"layer_tile_alpha", F_LayerTileAlpha, 2},
    {"layer_tile_blend", F_LayerTileBlend, 2},
    {"layer_tile_change", F_LayerTileChange, 2},
    {"layer_tile_visible", F_LayerTileVisible, 2},
    {"layer_tile_get_x", F_LayerTileGetX, 1},
    {"layer_tile_get_y", F_LayerTileGetY, 1},
    {"layer_tile_get_xscale", F_LayerTileGetXscale, 1},
    {"layer_tile_get_yscale", F_LayerTileGetYscale, 1},
    {"layer_tile_get_alpha", F_LayerTileGetAlpha, 1},
    {"layer_tile_get_blend", F_LayerTileGetBlend, 1},
    {"layer_tile_get_sprite", F_LayerTileGetSprite, 1},
    {"layer_tile_get_visible", F_LayerTileGetVisible, 1},
};

}  // namespace

void TileElement_RegisterBuiltins() {
  // Tilemap_RegisterBuiltins calls this, so start-up code that calls that function needs no second
  // call. The count comes from the table itself, so a new row is picked up without further
  // changes.
  CodeRegisterBuiltins(kTileElementBuiltins, std::size(kTileElementBuiltins));
}
