// The layer side of particle systems: elements taken and destroyed in the current room, the
// pending-depth list, the names saved between a room's end and the next one's start, and the
// layer built-ins. Depths given to the layers are the system's depth truncated toward zero.
#include "room/particle_layers.h"

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "draw/particle_system.h"
#include "room/layer.h"
#include "room/layer_args.h"
#include "room/layer_draw.h"
#include "room/layer_internal.h"
#include "room/room.h"
#include "room/room_draw.h"
#include "room/room_list.h"
#include "value/rvalue.h"
#include "vm/arguments.h"
#include "vm/builtins.h"

namespace {

// Scratch state shared by the hooks, the flush and the room-end and room-start steps. savedNames
// and hasSavedName are both indexed by system index and must keep equal lengths; pendingDepth
// holds system indices without duplicates.
struct LayerState {
  std::vector<int32_t> pendingDepth;  // systems whose element moves at the next flush
  // Per system, between a room end and the next start: its layer's name, or none.
  std::vector<std::string> savedNames;
  std::vector<bool> hasSavedName;
};
LayerState g_State;

// The depth truncated toward zero, within the 32-bit range (NaN: 0) for any depth a script sets.
int32_t LayerDepth(float depth) {
  // NaN is the one value unequal to itself. It would pass through the clamp unchanged, and
  // converting it to an integer is undefined.
  if (!(depth == depth)) return 0;
  // The clamp runs in double because a float cannot hold 2147483647 exactly. A depth of -3.7 gives
  // -3, and 3e9 gives 2147483647.
  return static_cast<int32_t>(std::clamp(static_cast<double>(depth), -2147483648.0, 2147483647.0));
}

// Gives an element that names its system by index. The system points back through the element id
// in layerElement, which the caller stores once the element is linked.
CLayerParticleElement* NewElement(int32_t system) {
  auto* e = static_cast<CLayerParticleElement*>(LayerElementPool_AllocParticle());
  if (e != nullptr) e->particleSystem = system;
  return e;
}

// Adds 'e' at 'depth' on a dynamic layer of the current room; its id, or -1 (element given back).
int32_t AddAtDepth(CLayerParticleElement* e, int32_t depth) {
  if (e == nullptr) return -1;
  const int32_t id = Layer_AddElementAtDepth(Room_Current(), depth, e, true, true);
  if (id < 0) LayerElementPool_Return(e);
  return id;
}

// Negative ids are ignored, so callers pass a system's layerElement without testing it. The
// system's own field is not touched: the caller overwrites it afterwards.
void DestroyElement(int32_t elementId) {
  if (elementId < 0) return;
  if (CRoom* room = Room_Current()) Layer_DestroyElementById(room, elementId, false, false);
}

// Links an element for a new system and returns its id, or -1. Without a layer id it goes to depth
// 0 and layerDepth is left as it was; otherwise layerDepth receives the depth of the layer the
// element landed on.
int32_t AttachNew(int32_t index, int32_t layerId, float* layerDepth) {
  if (layerId == -1) return AddAtDepth(NewElement(index), 0);
  CRoom* target = Layer_GetTargetRoom();
  CLayer* layer = target != nullptr ? Layer_FindById(target, layerId) : nullptr;
  // Checked before an element is taken, so an unknown layer id leaves nothing to give back.
  if (layer == nullptr) return -1;
  CLayerParticleElement* e = NewElement(index);
  if (e == nullptr) return -1;
  int32_t id = -1;
  // Elements live in the current room. When the target is another room, the layer found there
  // serves only as a check and the element goes to depth 0 here.
  if (target != Room_Current()) {
    id = AddAtDepth(e, 0);
  } else {
    id = Layer_AddElement(target, layer, e, true);
    if (id < 0) LayerElementPool_Return(e);
  }
  // The id is tested first because on failure the element has already gone back to the pool and
  // must not be read.
  if (id >= 0 && e->layer != nullptr) *layerDepth = static_cast<float>(e->layer->depth);
  return id;
}

void ResetLayer(int32_t index) {
  CParticleSystem* s = ParticleSystem_Get(index);
  CRoom* room = Room_Current();
  if (s == nullptr) return;
  CLayer* layer = nullptr;
  // A system already on a layer of depth 0 keeps its element and therefore its element id.
  if (room != nullptr && Layer_FindElementById(room, s->layerElement, &layer) != nullptr &&
      layer != nullptr && layer->depth == 0) {
    return;
  }
  DestroyElement(s->layerElement);
  s->layerElement = AddAtDepth(NewElement(index), 0);
}

void DepthChanged(int32_t index) {
  auto& list = g_State.pendingDepth;
  // A repeated change keeps its first place: changes to systems 4, 2, 4 leave the list 4, 2. The
  // flush reads the depth from the system itself, so the latest value counts.
  if (std::find(list.begin(), list.end(), index) == list.end()) list.push_back(index);
}

bool UsesLayers() { return Layer_GameUsesLayers(); }

// ---- Built-ins ----

void F_PartSystemCreateLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, -1.0);
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) return;
  const bool persistent = argc >= 2 && ArgGetBool(argc, args, 1);
  RValue_SetReal(&result, ParticleSystem_Create(layer->id, persistent));
}

void F_PartSystemGetLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&result, ParticleSystem_GetLayer(ArgGetInt32(argc, args, 0)));
}

void F_PartSystemLayer(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The script gets -1 whether or not the move takes place.
  RValue_SetReal(&result, -1.0);
  if (CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 1)) {
    ParticleSystem_SetLayer(ArgGetInt32(argc, args, 0), layer->id);
  }
}

constexpr BuiltinDef kLayerDefs[] = {
    {"part_system_create_layer", F_PartSystemCreateLayer, 2},
    {"part_system_get_layer", F_PartSystemGetLayer, 1},
    {"part_system_layer", F_PartSystemLayer, 2},
};

}  // namespace

void ParticleLayer_InstallHooks() {
  g_ParticleLayerHooks.usesLayers = UsesLayers;
  g_ParticleLayerHooks.attachNew = AttachNew;
  g_ParticleLayerHooks.destroyElement = DestroyElement;
  g_ParticleLayerHooks.resetLayer = ResetLayer;
  g_ParticleLayerHooks.depthChanged = DepthChanged;
  g_LayerDrawHooks.particleSystemDraw = ParticleSystem_DrawOne;
  g_RoomDrawHooks.particleMaxDepth = ParticleSystem_MaxDepth;
  g_RoomDrawHooks.particleNextDepthBelow = ParticleSystem_NextDepthBelow;
  g_RoomDrawHooks.particleDrawAtDepth = ParticleSystem_DrawAtDepth;
  // Indices left from before the hooks were installed are dropped.
  g_State.pendingDepth.clear();
}

int32_t ParticleSystem_GetLayer(int32_t ind) {
  const CParticleSystem* s = ParticleSystem_Get(ind);
  CRoom* room = Room_Current();
  if (s == nullptr || s->layerElement < 0 || room == nullptr) return -1;
  CLayer* layer = nullptr;
  if (Layer_FindElementById(room, s->layerElement, &layer) == nullptr || layer == nullptr) return -1;
  return layer->id;
}

// The old element goes first, so even an unknown layer id leaves the system with a new element,
// placed at its own depth. On success the system takes over the layer's depth.
void ParticleSystem_SetLayer(int32_t ind, int32_t layerId) {
  CParticleSystem* s = ParticleSystem_Get(ind);
  if (s == nullptr || !UsesLayers()) return;
  DestroyElement(s->layerElement);
  s->layerElement = -1;
  CLayerParticleElement* e = NewElement(ind);
  CRoom* target = Layer_GetTargetRoom();
  CLayer* layer = target != nullptr ? Layer_FindById(target, layerId) : nullptr;
  if (e != nullptr && layer != nullptr && target == Room_Current()) {
    const int32_t id = Layer_AddElement(target, layer, e, true);
    if (id >= 0) {
      s->layerElement = id;
      s->depth = static_cast<float>(layer->depth);
      return;
    }
    LayerElementPool_Return(e);
    e = nullptr;
  }
  // Reached with an element when the layer was not found or the target is not the current room.
  if (e != nullptr) s->layerElement = AddAtDepth(e, LayerDepth(s->depth));
}

void ParticleSystem_AddToLayer(int32_t ind) {
  CParticleSystem* s = ParticleSystem_Get(ind);
  if (s == nullptr) return;
  DestroyElement(s->layerElement);
  s->layerElement = AddAtDepth(NewElement(ind), LayerDepth(s->depth));
}

void ParticleLayer_FlushPending() {
  if (g_State.pendingDepth.empty()) return;
  // A move may not add to the list, but take it whole first all the same.
  std::vector<int32_t> list;
  list.swap(g_State.pendingDepth);
  // In games without layer elements the list is still emptied, but nothing moves. Indices whose
  // system no longer exists are skipped by the call below.
  if (UsesLayers()) {
    for (const int32_t ind : list) ParticleSystem_AddToLayer(ind);
  }
}

void Particle_RoomEnd() {
  if (!UsesLayers()) return;
  const auto count = static_cast<size_t>(ParticleSystem_Count());
  g_State.savedNames.assign(count, std::string());
  g_State.hasSavedName.assign(count, false);
  CRoom* room = Room_Current();
  for (size_t i = 0; i < count; ++i) {
    const auto ind = static_cast<int32_t>(i);
    CParticleSystem* s = ParticleSystem_Get(ind);
    if (s == nullptr) continue;
    CLayer* layer = nullptr;
    if (s->layerElement >= 0) {
      // The layer must be looked up before the element is destroyed, since the element id is the
      // way to it.
      if (room == nullptr || Layer_FindElementById(room, s->layerElement, &layer) == nullptr) {
        layer = nullptr;
      }
      DestroyElement(s->layerElement);
      // Room start attaches just the systems marked -1.
      s->layerElement = -1;
    }
    if (s->destroyAtRoomEnd) {
      ParticleSystem_Destroy(ind);
      continue;
    }
    // Dynamic or unnamed layers are not remembered; such systems return by depth instead.
    if (layer != nullptr && !layer->dynamic && layer->name != nullptr && layer->name[0] != '\0') {
      g_State.savedNames[i] = layer->name;
      g_State.hasSavedName[i] = true;
    }
  }
}

void Particle_RoomStart() {
  if (!UsesLayers()) return;
  const auto count = static_cast<size_t>(ParticleSystem_Count());
  // Systems created since the room end have no entry yet, and the loop below indexes both lists up
  // to count.
  if (g_State.savedNames.size() < count) {
    g_State.savedNames.resize(count);
    g_State.hasSavedName.resize(count, false);
  }
  CRoom* room = Room_Current();
  for (size_t i = 0; i < count && room != nullptr; ++i) {
    const auto ind = static_cast<int32_t>(i);
    CParticleSystem* s = ParticleSystem_Get(ind);
    if (s == nullptr || s->layerElement != -1) continue;
    CLayerParticleElement* e = NewElement(ind);
    if (e == nullptr) continue;
    if (g_State.hasSavedName[i]) {
      const char* name = g_State.savedNames[i].c_str();
      CLayer* layer = Layer_FindByName(room, name);
      if (layer == nullptr) layer = Layer_Create(room, LayerDepth(s->depth), name);
      s->layerElement = Layer_AddElement(room, layer, e, true);
    }
    // Covers systems without a saved name as well as a failed add to the named layer.
    if (s->layerElement == -1) s->layerElement = AddAtDepth(e, LayerDepth(s->depth));
  }
  // Saved names serve one room start, so a later one cannot reuse them.
  g_State.savedNames.clear();
  g_State.hasSavedName.clear();
}

void ParticleLayer_RegisterBuiltins() {
  // The format is tested at the moment of this call; in older-format games these names are not
  // registered here.
  if (UsesLayers()) CodeRegisterBuiltins(kLayerDefs, std::size(kLayerDefs));
}
