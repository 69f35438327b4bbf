// The fx_* and layer_*fx built-ins: effects made by name, their parameters read and written as
// members of the effect's host, and effects attached to room layers.
#include <cstring>
#include <iterator>

#include "room/effects.h"
#include "room/layer_args.h"
#include "room/layer_scripts.h"
#include "room/room.h"
#include "value/array.h"
#include "value/gc.h"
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

// Exposes effect objects and the effects held by room layers to scripts. Each built-in first puts
// a default number in the result, then checks its arguments, and replaces the default only when it
// has something to return. The definition decides which parameter names exist, while the values
// themselves live as members of the effect's host object. The layer_* functions find a layer in
// the target room and keep its effect and the room's list of effect layer ids in step.
constexpr uint32_t kMemberFlags = kFlagEnumerable | kFlagConfigurable | kFlagWritable;

QBObjectBase* g_ParameterObjectPrototype = nullptr;

// Frees the old value before overwriting it, since a result already holding a string or object
// would otherwise lose its reference. The built-ins call it first, which leaves a defined number
// behind on each early return.
void SetReal(RValue& result, double d) {
  RValue_Free(&result);
  RValue_SetReal(&result, d);
}

// The downcast is valid only after the object kind check, so numbers, strings, structs and null
// objects all give null and the caller reports its own error.
EffectInstance* Instance(const RValue& value) {
  return RValueIsEffectObject(&value) ? static_cast<EffectInstance*>(value.pObj) : nullptr;
}

// The definition's parameter named exactly 'name', or null.
const EffectParameter* FindParameter(const EffectInstance* fx, const char* name) {
  // A null name is refused because strcmp needs two strings, and a null host because callers go
  // straight on to use it for the member access.
  if (fx->host == nullptr || fx->definition == nullptr || name == nullptr) return nullptr;
  for (int32_t i = 0; i < fx->definition->parameterCount; ++i) {
    const char* p = fx->definition->parameters[i].name;
    if (p != nullptr && std::strcmp(p, name) == 0) return &fx->definition->parameters[i];
  }
  return nullptr;
}

bool HasParameters(const EffectInstance* fx) {
  return fx->host != nullptr && fx->definition != nullptr && fx->definition->parameterCount > 0;
}

void F_FxCreate(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 1) {
    ReportError("fx_create() - wrong number of arguments");
    return;
  }
  EffectInstance* fx = EffectCreate(ArgGetString(argc, args, 0));
  if (fx == nullptr) return;
  RValue_Free(&result);
  result.kind = kKindObject;
  result.flags = 0;
  result.pObj = fx;
}

void F_FxGetName(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 1) return ReportError("fx_get_name() - wrong number of arguments");
  EffectInstance* fx = Instance(args[0]);
  if (fx == nullptr) return ReportError("fx_get_name() - parameter should be an FX object");
  // Without a definition there is no name to give and the result stays -1; a definition whose name
  // is null gives an empty string instead.
  if (fx->definition == nullptr) return;
  RValue_Free(&result);
  RValueSetRefString(&result, fx->definition->name != nullptr ? fx->definition->name : "");
}

void F_FxGetParameterNames(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 1) return ReportError("fx_get_parameter_names() - wrong number of arguments");
  EffectInstance* fx = Instance(args[0]);
  if (fx == nullptr) return ReportError("fx_get_parameter_names() - parameter should be an FX object");
  if (!HasParameters(fx)) return;
  RValue_Free(&result);
  RValue_CreateRealArray(&result, 0);
  // A nameless parameter still gets an entry, an empty string, so index i here is index i in the
  // definition. fx_get_parameters skips such a parameter instead.
  for (int32_t i = 0; i < fx->definition->parameterCount; ++i) {
    RValue name{};
    RValueSetRefString(&name, fx->definition->parameters[i].name != nullptr ? fx->definition->parameters[i].name : "");
    RValue_ArrayPush(&result, &name);
    RValue_Free(&name);
  }
}

void F_FxGetParameter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 2) return ReportError("fx_get_parameter() - wrong number of arguments");
  EffectInstance* fx = Instance(args[0]);
  if (fx == nullptr) return ReportError("fx_get_parameter() - first parameter should be an FX object");
  const EffectParameter* p = FindParameter(fx, ArgGetString(argc, args, 1));
  if (p == nullptr) return;
  const RValue* member = fx->host->GetMemberByName(p->name);
  RValue_Free(&result);
  if (member != nullptr) RValue_Assign(&result, member);
}

void F_FxGetParameters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 1) return ReportError("fx_get_parameters() - wrong number of arguments");
  EffectInstance* fx = Instance(args[0]);
  if (fx == nullptr) return ReportError("fx_get_parameters() - parameter should be an FX object");
  if (!HasParameters(fx)) return;
  auto* params = new QBObjectBase(0, kKindUnset);
  ObjectClass_TakeTableIndex(params);
  QBObjectBase_SetupBuiltinClass(params, &g_ParameterObjectPrototype, "EffectParameterObject",
                                 "[[EffectParameterObject]]", nullptr, 0);
  RValue_Free(&result);
  result.kind = kKindObject;
  result.flags = 0;
  result.pObj = params;
  for (int32_t i = 0; i < fx->definition->parameterCount; ++i) {
    const char* name = fx->definition->parameters[i].name;
    if (name == nullptr) continue;
    const RValue* member = fx->host->GetMemberByName(name);
    if (member != nullptr) params->AddValueMember(name, member, kMemberFlags);
  }
}

void F_FxGetSingleLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, 0);
  if (argc != 1) return ReportError("fx_get_single_layer() - wrong number of arguments");
  EffectInstance* fx = Instance(args[0]);
  if (fx == nullptr) return ReportError("fx_get_single_layer() - parameter should be an FX object");
  if (fx->host == nullptr || !fx->host->HasMember("kxAffectsSingleLayerOnly")) return;
  const RValue* flag = fx->host->FindMemberByName("kxAffectsSingleLayerOnly");
  // ArgGetBool works on an argument list, so the member is passed as a list of one to get the same
  // truth conversion as script arguments. The result is then exactly 0 or 1.
  if (flag != nullptr && ArgGetBool(1, flag, 0)) SetReal(result, 1);
}

void F_FxSetParameter(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The setters return -1 on success as well, so the result tells a script nothing about whether
  // the value was stored.
  SetReal(result, -1);
  if (argc < 3) return ReportError("fx_set_parameter() - wrong number of arguments");
  EffectInstance* fx = Instance(args[0]);
  if (fx == nullptr) return ReportError("fx_set_parameter() - first parameter should be an FX object");
  const EffectParameter* p = FindParameter(fx, ArgGetString(argc, args, 1));
  if (p == nullptr) return;
  // A single value is stored without wrapping, so an array passed as the third argument does not
  // end up inside another array.
  if (argc == 3) {
    fx->host->AddValueMember(p->name, &args[2], kMemberFlags);
    return;
  }
  // Several values become one array member: arguments (fx, name, 1, 0.5, 0) have argc 5, so the
  // loop takes indices 2 to 4 and stores [1, 0.5, 0].
  RValue array{};
  RValue_CreateRealArray(&array, 0);
  for (int32_t i = 2; i < argc; ++i) RValue_ArrayPush(&array, &args[i]);
  fx->host->AddValueMember(p->name, &array, kMemberFlags);
  RValue_Free(&array);
}

void F_FxSetParameters(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 2) return ReportError("fx_set_parameters() - wrong number of arguments");
  EffectInstance* fx = Instance(args[0]);
  if (fx == nullptr) return ReportError("fx_set_parameters() - first parameter should be an FX object");
  if (args[1].Kind() != kKindObject || args[1].pObj == nullptr) {
    return ReportError("fx_set_parameters() - second parameter should be a parameter struct");
  }
  if (!HasParameters(fx)) return;
  QBObjectBase* source = args[1].pObj;
  // Walks the definition rather than the struct: members the effect does not declare are ignored,
  // and declared ones absent from the struct keep their present value on the host.
  for (int32_t i = 0; i < fx->definition->parameterCount; ++i) {
    const char* name = fx->definition->parameters[i].name;
    if (name == nullptr || !source->HasMember(name)) continue;
    const RValue* value = source->FindMemberByName(name);
    if (value != nullptr) fx->host->AddValueMember(name, value, kMemberFlags);
  }
}

void F_FxSetSingleLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 2) return ReportError("fx_set_single_layer() - wrong number of arguments");
  EffectInstance* fx = Instance(args[0]);
  if (fx == nullptr) return ReportError("fx_set_single_layer() - first parameter should be an FX object");
  // SetParameter reads a bool block as one byte per value, so the flag must be a byte and not a
  // wider type.
  const uint8_t flag = ArgGetBool(argc, args, 1) ? 1 : 0;
  fx->SetParameter("kxAffectsSingleLayerOnly", kEffectParamBool, 1, &flag);
}

void F_LayerSetFx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 2) return ReportError("layer_set_fx() - wrong number of arguments");
  if (!RValueIsEffectObject(&args[1])) return ReportError("layer_set_fx() - second parameter should be an FX object");
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  if (layer == nullptr) return;
  Layer_SetFX(layer, &args[1]);
  // The frame step and the room broadcasts visit only layers in this id list; without the entry
  // the effect would be attached but not stepped.
  room->AddEffectLayerId(layer->id);
}

void F_LayerGetFx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 1) return ReportError("layer_get_fx() - wrong number of arguments");
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr || !RValueIsEffectObject(&layer->effect)) return;
  RValue_Free(&result);
  RValue_Assign(&result, &layer->effect);
}

void F_LayerClearFx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  // The count error names layer_get_fx, as scripts have always seen it.
  if (argc != 1) return ReportError("layer_get_fx() - wrong number of arguments");
  CRoom* room = Layer_GetTargetRoom();
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  if (layer == nullptr) return;
  {
    // Releases the value with the layer's proxy as the current context, as EffectsFreeAll does.
    ContextStackScope holder(layer->gcProxy);
    RValue_Free(&layer->effect);
  }
  room->RemoveEffectLayerId(layer->id);
}

void F_LayerEnableFx(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, -1);
  if (argc != 2) return ReportError("layer_enable_fx() - wrong number of arguments");
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  // Only the request is stored. EffectsStepLayers copies it to effectEnabled, so switching takes
  // hold at the next step that visits this layer.
  if (layer != nullptr) layer->effectEnabledRequested = ArgGetBool(argc, args, 1);
}

void F_LayerFxIsEnabled(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, 1);
  if (argc != 1) return ReportError("layer_fx_is_enabled() - wrong number of arguments");
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  // Reads the request and not the applied state, so a script sees its own layer_enable_fx call at
  // once.
  if (layer != nullptr) SetReal(result, layer->effectEnabledRequested ? 1 : 0);
}

// The number is the argument count each handler insists on; fx_set_parameter has -1 because it
// takes three or more and tests that itself.
constexpr BuiltinDef kEffectBuiltins[] = {
    {"fx_create", F_FxCreate, 1},
    {"fx_get_name", F_FxGetName, 1},
    {"fx_get_parameter_names", F_FxGetParameterNames, 1},
    {"fx_get_parameter", F_FxGetParameter, 2},
    {"fx_get_parameters", F_FxGetParameters, 1},
    {"fx_get_single_layer", F_FxGetSingleLayer, 1},
    {"fx_set_parameter", F_FxSetParameter, -1},
    {"fx_set_parameters", F_FxSetParameters, 2},
    {"fx_set_single_layer", F_FxSetSingleLayer, 2},
    {"layer_set_fx", F_LayerSetFx, 2},
    {"layer_get_fx", F_LayerGetFx, 1},
    {"layer_clear_fx", F_LayerClearFx, 1},
    {"layer_enable_fx", F_LayerEnableFx, 2},
    {"layer_fx_is_enabled", F_LayerFxIsEnabled, 1},
};

}  // namespace

// Besides the script names this installs both hook sets. EffectCreate makes no filter while the
// findShader hook is null, and layer drawing reaches effects through the layer hooks.
void Effect_RegisterBuiltins() {
  CodeRegisterBuiltins(kEffectBuiltins, std::size(kEffectBuiltins));
  Effects_InstallLayerHooks();
  Effects_InstallShaderHooks();
}
