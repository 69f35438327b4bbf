// The layer built-ins: create, find, query, change, list, move and destroy a room's layers, move
// and read elements by id, the layer scripts, the target room and the forced drawing depth. They
// follow the argument conventions of layer_args.h: the result starts as the real -1, a wrong
// argument count is a run-time error, and a missing room, layer or element is silent or one
// console line.
#include "room/layer_builtins.h"

#include <algorithm>
#include <cstdio>
#include <iterator>
#include <vector>

#include "instance/instance_id_map.h"
#include "instance/instance_registry.h"
#include "room/layer_args.h"
#include "room/layer_internal.h"
#include "room/layer_scripts.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/array.h"
#include "value/instance.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/method_calls.h"

// Implements the script-facing layer functions and the table that makes them known to the script
// system. A call takes its room from the target-room setting, finds its layer or element in that
// room through the shared argument helpers, then reads or changes it directly or hands it to the
// layer system. The target room and the forced depth live in the global layer state, so they hold
// from one call to the next until a script changes them. Registration covers the table here first
// and then the element built-ins declared here.
void LayerElement_RegisterBuiltins();

namespace {

constexpr float kMaxForcedDepth = 16000.0f;
constexpr int32_t kFirstInstanceId = 100000;  // numbers above 99999 name instances, not objects

// An array of the ids as reals.
void SetIdArray(RValue& result, const std::vector<int32_t>& ids) {
  // The array is put into the result before it is sized, so a failed Resize still leaves an array
  // there. The fields are overwritten without a release, so the result must not own anything yet.
  RefDynamicArrayOfRValue* array = ArrayCreate();
  result.pArray = array;
  result.flags = 0;
  result.kind = kKindArray;
  if (!array->Resize(static_cast<int32_t>(ids.size()))) return;
  for (size_t i = 0; i < ids.size(); ++i)
    RValue_SetReal(array->Item(static_cast<int32_t>(i)), ids[i]);
}

// The target room's layer for argument 0 after the count check, or null; 'name' heads the
// count error.
CLayer* CheckedLayer(int32_t argc, RValue* args, int32_t expected, const char* name) {
  // Null stands for both a wrong count, already reported, and a missing layer, which is silent
  // here. Callers that want a console line for a missing layer do the two steps themselves.
  if (!LayerArgs_CheckCount(argc, expected, name)) return nullptr;
  return LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
}

void F_LayerCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  // This is a minimum and not an exact count: the name is optional, and arguments after the second
  // are ignored.
  if (argc < 1) {
    ReportError("layer_create() - must have at least 1 argument");
    return;
  }
  const int32_t depth = ArgGetInt32(argc, args, 0);
  // Without a name the pointer stays null, which makes Layer_CreateNamed build one from the new
  // id. An empty string is still a given name and is kept.
  const char* name = argc >= 2 ? ArgGetString(argc, args, 1) : nullptr;
  RValue_SetReal(&result, Layer_CreateNamed(Layer_GetTargetRoom(), depth, name));
}

// The result stays -1 after a successful destroy as well, so a script can't tell success from
// failure by it.
void F_LayerDestroy(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, "layer_destroy")) return;
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_destroy", "layer not found in current room");
    return;
  }
  Layer_Destroy(Layer_GetTargetRoom(), layer->id);
}

// There are three results: -1 for a wrong count, 0 for no such layer and 1 for a layer that was
// found.
void F_LayerExists(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, "layer_exists")) return;
  RValue_SetReal(&result, LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0) != nullptr ? 1 : 0);
}

// The argument is always a name: a number is looked up as its text.
void F_LayerGetId(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, "layer_get_id")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  if (CLayer* layer = Layer_FindByName(room, ArgGetString(argc, args, 0)))
    RValue_SetReal(&result, layer->id);
}

// The room's non-dynamic layers of one depth; an array of the single -1 when there are none.
void F_LayerGetIdAtDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  std::vector<int32_t> ids;
  CRoom* room = Layer_GetTargetRoom();
  // A wrong count or a missing room skips the search and falls through to the same array with a
  // single -1, so this function returns an array on those paths too.
  if (LayerArgs_CheckCountText(argc, 1, "layer_get_id_at_depth() - takes a single argument") &&
      room != nullptr) {
    const int32_t depth = ArgGetInt32(argc, args, 0);
    // The layers come in list order. With the ids 3 and 7 at depth 100 and a dynamic layer 9 at
    // the same depth, the result for 100 is [3, 7].
    for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
      if (!l->dynamic && l->depth == depth) ids.push_back(l->id);
    }
  }
  if (ids.empty()) ids.push_back(-1);
  SetIdArray(result, ids);
}

// A layer that lies at depth -1 gives the same number as a missing one; the console line marks the
// missing case.
void F_LayerGetDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, "layer_get_depth")) return;
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_get_depth", "layer not found in current room");
    return;
  }
  RValue_SetReal(&result, layer->depth);
}

// Moves the layer to its new depth (before the layers of that depth when it goes up, after them
// when it goes down); its instances take the depth and are re-sorted after the current stage.
void F_LayerDepth(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCountText(argc, 2, "layer_depth() - wrong number of parameters")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_depth", "can't find specified layer");
    return;
  }
  const int32_t depth = ArgGetInt32(argc, args, 1);
  // Setting the depth a layer already has changes nothing: it keeps its place among the layers of
  // that depth, and its instances are not queued.
  if (depth == layer->depth) return;
  Layer_SetDepth(room, layer, depth, false);
  for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    // The kind must be tested before the cast, since the instance pointer belongs to the instance
    // element and not to the common element type.
    if (e->kind != LayerElementKind::Instance) continue;
    CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    // An element built from room data starts with an instance number alone, so the pointer can
    // still be null.
    if (instance == nullptr) continue;
    // The new depth is written before the instance is queued, so the later sort finds it.
    instance->depth = static_cast<float>(depth);
    InstanceRegistry_AddPendingChange(instance);
  }
}

void F_LayerGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCountText(argc, 1, "layer_get_name() - takes a layer name or ID")) return;
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_get_name", "can't find specified layer");
    return;
  }
  // A layer whose record has no name text holds a null name, which is given to the script as an
  // empty string.
  RValueSetString(&result, layer->name != nullptr ? layer->name : "");
}

void F_LayerGetAll(RValue& result, CInstance*, CInstance*, int32_t argc, RValue*) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCountText(argc, 0, "layer_get_all() - doesn't take any arguments")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  std::vector<int32_t> ids;
  for (CLayer* l = room->layers.first; l != nullptr; l = l->next) {
    // Dynamic layers are left out, as in layer_get_id_at_depth. A room without other layers gives
    // an empty array here, not an array holding -1.
    if (!l->dynamic) ids.push_back(l->id);
  }
  SetIdArray(result, ids);
}

void F_LayerGetAllElements(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCountText(argc, 1, "layer_get_all_elements() - takes one argument")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) return;
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_get_all_elements", "can't find specified layer");
    return;
  }
  std::vector<int32_t> ids;
  // Elements of all kinds are listed together in layer order; layer_get_element_type tells a
  // script which kind an id has.
  for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) ids.push_back(e->id);
  SetIdArray(result, ids);
}

// ---- Offsets, speeds and visibility ----

void SetLayerFloat(RValue& result, int32_t argc, RValue* args, const char* name,
                   float CLayer::*field) {
  // The member pointer picks the field, so the four setters share this body. The result remains -1
  // after a successful write too, and a missing layer is passed over without a console line.
  RValue_SetReal(&result, -1);
  if (CLayer* layer = CheckedLayer(argc, args, 2, name)) layer->*field = ArgGetFloat(argc, args, 1);
}

// A wrong count gives -1, a missing layer gives 0, and a found layer gives the field. A script
// therefore can't tell a missing layer from one whose value is 0 without asking layer_exists.
void GetLayerFloat(RValue& result, int32_t argc, RValue* args, const char* name,
                   float CLayer::*field) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, name)) return;
  // The default changes from -1 to 0 once the count is right, so the order of these two steps
  // decides what each failure returns.
  RValue_SetReal(&result, 0);
  if (CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0)) {
    RValue_SetReal(&result, layer->*field);
  }
}

// The wrappers from here to layer_get_vspeed pair a script name with a field. The name is used in
// the argument-count error, so it has to match the one in the table below.
void F_LayerX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetLayerFloat(r, argc, args, "layer_x", &CLayer::x);
}
void F_LayerY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetLayerFloat(r, argc, args, "layer_y", &CLayer::y);
}
void F_LayerHSpeed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetLayerFloat(r, argc, args, "layer_hspeed", &CLayer::hSpeed);
}
void F_LayerVSpeed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetLayerFloat(r, argc, args, "layer_vspeed", &CLayer::vSpeed);
}
void F_LayerGetX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetLayerFloat(r, argc, args, "layer_get_x", &CLayer::x);
}
void F_LayerGetY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetLayerFloat(r, argc, args, "layer_get_y", &CLayer::y);
}
void F_LayerGetHSpeed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetLayerFloat(r, argc, args, "layer_get_hspeed", &CLayer::hSpeed);
}
void F_LayerGetVSpeed(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetLayerFloat(r, argc, args, "layer_get_vspeed", &CLayer::vSpeed);
}

void F_LayerSetVisible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 2, "layer_set_visible")) return;
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_set_visible", "could not find specified layer in current room");
    return;
  }
  // Just the layer's own flag changes; its elements are not touched. The result stays -1.
  layer->visible = ArgGetBool(argc, args, 1);
}

void F_LayerGetVisible(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 1, "layer_get_visible")) return;
  // From here on a missing layer reads as 0, the same as a hidden one, but it also prints a
  // console line.
  RValue_SetReal(&result, 0);
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_get_visible", "could not find specified layer in current room");
    return;
  }
  RValue_SetReal(&result, layer->visible ? 1 : 0);
}

// ---- Scripts and shader ----

void SetScript(RValue& result, int32_t argc, RValue* args, bool begin) {
  RValue_SetReal(&result, -1);
  const char* name = begin ? "layer_script_begin" : "layer_script_end";
  CLayer* layer = CheckedLayer(argc, args, 2, name);
  if (layer == nullptr) return;
  const RValue* value = ArgGet(argc, args, 1);
  begin ? Layer_SetBeginScript(layer, value, name) : Layer_SetEndScript(layer, value, name);
  // The layer is asked after the setter has run, not the argument before it. A call that leaves
  // the layer without a script therefore does not bring the script instance into being.
  if (begin ? Layer_HasBeginScript(layer) : Layer_HasEndScript(layer)) Layer_EnsureScriptInstance();
}

void GetScript(RValue& result, int32_t argc, RValue* args, bool begin) {
  RValue_SetReal(&result, -1);
  CLayer* layer =
      CheckedLayer(argc, args, 1, begin ? "layer_get_script_begin" : "layer_get_script_end");
  // The stored value is assigned to the result as it is, whatever its kind. The result held a
  // plain real until now, and it keeps that -1 when the layer is missing.
  if (layer != nullptr) RValue_Assign(&result, begin ? &layer->beginScript : &layer->endScript);
}

void F_LayerScriptBegin(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetScript(r, argc, args, true);
}
void F_LayerScriptEnd(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetScript(r, argc, args, false);
}
void F_LayerGetScriptBegin(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetScript(r, argc, args, true);
}
void F_LayerGetScriptEnd(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetScript(r, argc, args, false);
}

// The number is stored as given, and a missing layer is passed over silently. The result is -1 in
// either case.
void F_LayerShader(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (CLayer* layer = CheckedLayer(argc, args, 2, "layer_shader"))
    layer->shader = ArgGetInt32(argc, args, 1);
}

// With a wrong count or no such layer the result is -1; otherwise it is the stored number.
void F_LayerGetShader(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (CLayer* layer = CheckedLayer(argc, args, 1, "layer_get_shader"))
    RValue_SetReal(&result, layer->shader);
}

// ---- Target room and forced depth (no count checks; the setters leave the result as it is) ----

void F_LayerSetTargetRoom(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  g_LayerSystem.targetRoom = ArgGetInt32(argc, args, 0);
}

void F_LayerResetTargetRoom(RValue&, CInstance*, CInstance*, int32_t, RValue*) {
  // -1 is the value that Layer_GetTargetRoom takes as no target set.
  g_LayerSystem.targetRoom = -1;
}

void F_LayerGetTargetRoom(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  // This is the stored setting and not the room it resolves to: it is -1 while no target is set,
  // even though the built-ins then act on the current room.
  RValue_SetReal(&result, g_LayerSystem.targetRoom);
}

void F_LayerForceDrawDepth(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (!LayerArgs_CheckCountText(argc, 2, "layer_force_draw_depth() - takes two parameters")) return;
  // The switch and the depth are stored together, so a call that turns forcing off still replaces
  // the depth.
  g_LayerSystem.drawDepthForced = ArgGetBool(argc, args, 0);
  const float depth = static_cast<float>(ArgGetInt32(argc, args, 1));
  // The depth is read as a whole number and then held within the limit on both sides: 20000
  // becomes 16000, -50000 becomes -16000, and 300 stays as it is.
  g_LayerSystem.forcedDrawDepth = std::clamp(depth, -kMaxForcedDepth, kMaxForcedDepth);
}

void F_LayerIsDrawDepthForced(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, g_LayerSystem.drawDepthForced ? 1 : 0);
}

// The depth is returned whether or not forcing is on, so a script has to ask
// layer_is_draw_depth_forced to know if it applies.
void F_LayerGetForcedDepth(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  RValue_SetReal(&result, g_LayerSystem.forcedDrawDepth);
}

// ---- Elements by id ----

// The element of argument 0 for the two element queries, or null after their console line.
CLayerElement* QueriedElement(int32_t argc, RValue* args, const char* name, const char* countText) {
  // The count text is a parameter of its own because the two queries report their full wording,
  // while 'name' heads the console lines.
  if (!LayerArgs_CheckCountText(argc, 1, countText)) return nullptr;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) {
    LayerArgs_Console(name, "room is invalid");
    return nullptr;
  }
  CLayerElement* element = LayerArgs_AnyElement(room, argc, args, 0);
  if (element == nullptr) LayerArgs_Console(name, "can't find specified element");
  return element;
}

void F_LayerGetElementLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  CLayerElement* element = QueriedElement(argc, args, "layer_get_element_layer",
                                          "layer_get_element_layer() - takes a single parameter");
  if (element == nullptr) return;
  // The layer is read from the element itself, so an element that is on no layer is told apart
  // from one that does not exist by its console line; both give -1.
  if (element->layer == nullptr) {
    LayerArgs_Console("layer_get_element_layer", "element is not on a valid layer");
    return;
  }
  RValue_SetReal(&result, element->layer->id);
}

void F_LayerGetElementType(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  CLayerElement* element = QueriedElement(argc, args, "layer_get_element_type",
                                          "layer_get_element_type() - takes a single parameter");
  // The result is the number of the element's kind. The helper has already printed why it found
  // nothing, so the -1 is simply kept here.
  if (element != nullptr) RValue_SetReal(&result, static_cast<double>(element->kind));
}

// Moves an element to the layer of that id; an instance keeps its depth.
void F_LayerElementMove(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCountText(argc, 2, "layer_element_move() - takes two parameters")) return;
  CRoom* room = Layer_GetTargetRoom();
  if (room == nullptr) {
    LayerArgs_Console("layer_element_move", "room is invalid");
    return;
  }
  // The element and the target layer are both found before anything is changed, so a failed call
  // leaves the element where it was.
  CLayerElement* element = LayerArgs_AnyElement(room, argc, args, 0);
  if (element == nullptr) {
    LayerArgs_Console("layer_element_move", "can't find specified element");
    return;
  }
  // Unlike most layer arguments, this one is read as an id even when it is a string, so a layer
  // can't be given by its name here.
  CLayer* target = LayerArgs_LayerById(room, argc, args, 1);
  if (target == nullptr) {
    LayerArgs_Console("layer_element_move", "can't find target layer");
    return;
  }
  Layer_MoveElement(room, element, target);
}

// 1 when the layer holds the instance (a number above 99999) or an instance of the object or a
// descendant (any other number); -1 otherwise, never 0.
void F_LayerHasInstance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1);
  if (!LayerArgs_CheckCount(argc, 2, "layer_has_instance")) return;
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_has_instance", "could not find specified layer in current room");
    return;
  }
  const int32_t which = ArgGetInt32(argc, args, 1);
  // The number alone decides the meaning: 100000 is looked up as an instance, 99999 is taken as an
  // object.
  if (which >= kFirstInstanceId) {
    const CInstance* instance = Instance_FindById(which);
    if (instance == nullptr) {
      LayerArgs_Console("layer_has_instance", "could not find specified instance");
      return;
    }
    // Both tests are needed: the layer number held by the instance counts just while its on-layer
    // flag is set.
    const bool on =
        (instance->instanceFlags & kInstanceFlagOnLayer) != 0 && instance->layer == layer->id;
    RValue_SetReal(&result, on ? 1 : -1);
    return;
  }
  // The first match ends the walk. When the loop runs out, the -1 set at the start is the answer,
  // with no console line.
  for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    if (e->kind != LayerElementKind::Instance) continue;
    const CInstance* instance = static_cast<CLayerInstanceElement*>(e)->instance;
    // Elements whose instance pointer is still null are passed over, so they do not count as a
    // match for the object.
    if (instance != nullptr && ObjectType_IsA(instance->objectIndex, which)) {
      RValue_SetReal(&result, 1);
      return;
    }
  }
}

// The number in a row equals the count its function checks, where it checks one; layer_create is
// the exception, as it also accepts a single argument. The names are repeated in the functions'
// own messages, so a renamed row needs both changed.
constexpr BuiltinDef kLayerBuiltins[] = {
    {"layer_create", F_LayerCreate, 2},
    {"layer_destroy", F_LayerDestroy, 1},
    {"layer_exists", F_LayerExists, 1},
    {"layer_get_id", F_LayerGetId, 1},
    {"layer_get_id_at_depth", F_LayerGetIdAtDepth, 1},
    {"layer_get_depth", F_LayerGetDepth, 1},
    {"layer_depth", F_LayerDepth, 2},
    {"layer_get_name", F_LayerGetName, 1},
    {"layer_get_all", F_LayerGetAll, 0},
    {"layer_get_all_elements", F_LayerGetAllElements, 1},
    {"layer_x", F_LayerX, 2},
    {"layer_y", F_LayerY, 2},
    {"layer_hspeed", F_LayerHSpeed, 2},
    {"layer_vspeed", F_LayerVSpeed, 2},
    {"layer_get_x", F_LayerGetX, 1},
    {"layer_get_y", F_LayerGetY, 1},
    {"layer_get_hspeed", F_LayerGetHSpeed, 1},
    {"layer_get_vspeed", F_LayerGetVSpeed, 1},
    {"layer_set_visible", F_LayerSetVisible, 2},
    {"layer_get_visible", F_LayerGetVisible, 1},
    {"layer_script_begin", F_LayerScriptBegin, 2},
    {"layer_script_end", F_LayerScriptEnd, 2},
    {"layer_get_script_begin", F_LayerGetScriptBegin, 1},
    {"layer_get_script_end", F_LayerGetScriptEnd, 1},
    {"layer_shader", F_LayerShader, 2},
    {"layer_get_shader", F_LayerGetShader, 1},
    {"layer_set_target_room", F_LayerSetTargetRoom, 1},
    {"layer_reset_target_room", F_LayerResetTargetRoom, 0},
    {"layer_get_target_room", F_LayerGetTargetRoom, 0},
    {"layer_force_draw_depth", F_LayerForceDrawDepth, 2},
    {"layer_is_draw_depth_forced", F_LayerIsDrawDepthForced, 0},
    {"layer_get_forced_depth", F_LayerGetForcedDepth, 0},
    {"layer_get_element_layer", F_LayerGetElementLayer, 1},
    {"layer_get_element_type", F_LayerGetElementType, 1},
    {"layer_element_move", F_LayerElementMove, 2},
    {"layer_has_instance", F_LayerHasInstance, 2},
};

}  // namespace

// Creates a layer and returns its id, making up a name when none is given. The name can't be built
// beforehand, because it contains the id that Layer_Create hands out.
int32_t Layer_CreateNamed(RoomLayers* room, int32_t depth, const char* name) {
  CLayer* layer = Layer_Create(room, depth, name);
  // The id is copied first, since the layer may go back to the pool before the return and must not
  // be read after that.
  const int32_t id = layer->id;
  if (name == nullptr) {
    char text[32];
    // The id is written in hexadecimal: id 26 gives "_layer_1a". At most 7 + 8 characters and the
    // end mark are needed, so 32 bytes are enough.
    std::snprintf(text, sizeof text, "%s_%x", "_layer", static_cast<unsigned>(id));
    Layer_SetName(layer, text);
  }
  // Without a room nothing holds the new layer, so it is returned to the pool here. The caller
  // still gets an id, but one that names no layer in a room.
  if (room == nullptr) LayerPool_Return(layer);
  return id;
}

// Has to run before scripts can call these functions by name. The table's length is taken from the
// table itself, so a new row needs no other change here.
void Layer_RegisterBuiltins() {
  CodeRegisterBuiltins(kLayerBuiltins, std::size(kLayerBuiltins));
  LayerElement_RegisterBuiltins();
}
