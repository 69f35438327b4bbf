// The layer store: a room's depth-ordered layers, the eight kinds of layer element they hold, the
// per-kind free-list pools every record is taken from and given back to, and the program-wide id
// counters. Invariants: a room's layer list is ascending by depth and every layer in it is in the
// room's layer map under its id; every element of a layer points back to it and is in the room's
// element map; every linked instance element is in the room's instance map under its instance id,
// and its instance has the on-layer flag and that layer's id. Records never go back to the memory
// manager while the program runs. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "room/room_id_maps.h"
#include "value/rvalue.h"

class CInstance;
class Layer_GCProxy;
struct CLayer;
struct CLayerElement;
struct CLayerInstanceElement;

// ---- Element kinds ----
enum class LayerElementKind : uint32_t {
  Background = 1,
  Instance = 2,
  OldTilemap = 3,
  Sprite = 4,
  Tilemap = 5,
  ParticleSystem = 6,
  Tile = 7,
  Sequence = 8,
};

// ---- Effect parameters taken from the room data ----
struct LayerEffectParam {
  char* name = nullptr;     // heap text
  int32_t kind = 0;         // 1 floats, 2 ints, 3 bytes, 4 texts
  int32_t count = 0;        // number of values
  void* values = nullptr;   // heap block: 4 bytes a value (kinds 1, 2), 1 (kind 3), char* (kind 4)
};

struct LayerEffectParams {
  char* effectName = nullptr;            // heap text
  int32_t count = 0;
  LayerEffectParam* params = nullptr;    // heap array of 'count'
  bool affectsSingleLayer = true;        // false for an effect layer
};

// Frees a parameter's name, its text values and its value block.
void LayerEffectParam_Free(LayerEffectParam* param);
// Frees a whole block and everything it owns; null does nothing.
void LayerEffectParams_Free(LayerEffectParams* params);

// ---- Records ----
struct LayerElementList {
  CLayerElement* first = nullptr;
  CLayerElement* last = nullptr;
  int32_t count = 0;
  int32_t steppedCount = 0;  // background, sprite and tilemap elements: the ones a step advances
  int32_t ownershipMode = 1;
};

struct CLayer {
  int32_t id = -1;
  int32_t depth = 0;
  float x = 0.0f, y = 0.0f;
  float hSpeed = 0.0f, vSpeed = 0.0f;   // added to x and y once a step
  bool visible = true;
  bool beingDestroyed = false;           // set while Layer_Destroy works on it
  bool dynamic = false;                  // made by the runner for instances of one depth
  char* name = nullptr;                  // may point into the game data image
  RValue beginScript{};                  // real -1: none
  RValue endScript{};
  bool effectEnabled = true;
  bool effectEnabledRequested = true;
  RValue effect{};                       // undefined: none
  LayerEffectParams* effectParams = nullptr;  // owned
  int32_t shader = -1;
  LayerElementList elements;
  CLayer* next = nullptr;
  CLayer* prev = nullptr;
  Layer_GCProxy* gcProxy = nullptr;
};

struct CLayerElement {
  LayerElementKind kind = LayerElementKind::Background;
  int32_t id = -1;
  bool isSetUp = false;
  const char* name = nullptr;            // never owned by the element
  CLayer* layer = nullptr;
  CLayerElement* next = nullptr;
  CLayerElement* prev = nullptr;
};

struct LayerBackgroundData {
  bool visible = false;
  bool foreground = false;
  int32_t sprite = 0;
  bool hTiled = false, vTiled = false;
  float xScale = 0.0f, yScale = 0.0f;
  bool stretch = false;
  uint32_t blend = 0;                    // 24-bit colour
  float alpha = 0.0f;
  float imageIndex = 0.0f;
  float imageSpeed = 0.0f;
  int32_t speedType = 0;
};

struct CLayerBackgroundElement : CLayerElement {
  LayerBackgroundData* data = nullptr;   // owned, freed when the element is removed
};

struct CLayerInstanceElement : CLayerElement {
  int32_t instanceId = -1;
  CInstance* instance = nullptr;         // null until set up
};

struct TileBlockCell {
  float words[11];                       // words 0 to 10 of a tile record
  float blend;
  float alpha;
  uint8_t visible;
};

struct TileBlock {
  TileBlockCell cells[32];
  int32_t used = 0;
  TileBlock* next = nullptr;
  TileBlock* prev = nullptr;
};

struct TileBlockList {
  TileBlock* first = nullptr;
  TileBlock* last = nullptr;
  int32_t count = 0;
  int32_t ownershipMode = 1;
};

struct CLayerOldTilemapElement : CLayerElement {
  int32_t* tileData = nullptr;           // count, then that many pointers to 48-byte tile records
  int32_t tileCount = 0;
  TileBlockList blocks;
};

struct CLayerSpriteElement : CLayerElement {
  int32_t sprite = -1;
  float seqHeadPos = 0.0f;
  float seqHeadDir = 1.0f;
  float imageIndex = 0.0f;
  float imageSpeed = 1.0f;
  int32_t speedType = 0;
  float xScale = 1.0f, yScale = 1.0f;
  float angle = 0.0f;
  uint32_t blend = 0xFFFFFFFFu;
  float alpha = 1.0f;
  float x = 0.0f, y = 0.0f;
};

struct CLayerTilemapElement : CLayerElement {
  int32_t tileset = -1;
  float x = 0.0f, y = 0.0f;
  int32_t width = 0, height = 0;         // cells
  float frame = 0.0f;
  uint32_t* cells = nullptr;             // width x height tile data words, row by row
  uint32_t mask = 0x7FFFFFFFu;
};

struct CLayerParticleElement : CLayerElement {
  int32_t particleSystem = -1;
};

struct CLayerTileElement : CLayerElement {
  bool visible = false;
  int32_t sprite = -1;
  float x = 0.0f, y = 0.0f;
  int32_t width = 0, height = 0;
  float xScale = 1.0f, yScale = 1.0f;
  float angle = 0.0f;
  uint32_t blend = 0xFFFFFFFFu;
  float alpha = 1.0f;
  int32_t left = 0, top = 0;             // source position
};

struct CLayerSequenceElement : CLayerElement {
  int32_t sequence = -1;
  int32_t sequenceInstance = -1;
  float speed = 1.0f;
  int32_t speedType = 0;
  float xScale = 1.0f, yScale = 1.0f;
  float angle = 0.0f;
  uint32_t blend = 0xFFFFFFFFu;
  float alpha = 1.0f;
  float x = 0.0f, y = 0.0f;
  float headPos = 0.0f;
  uint32_t overrideFlags = 0;
};

// ---- What a room holds for its layers ----
// CRoom carries one of these (as a base or member) and hands it to every function below.
template <typename T>
using IdHashMap = RoomIdMap<T>;

struct LayerList {
  CLayer* first = nullptr;
  CLayer* last = nullptr;
  int32_t count = 0;
  int32_t ownershipMode = 1;
};

struct RoomLayers {
  LayerList layers;                                  // ascending by depth
  IdHashMap<CLayer> layerMap{kRoomIdMapSize};
  IdHashMap<CLayerElement> elementMap{kRoomIdMapSize};
  CLayerElement* lastFoundElement = nullptr;         // one-entry cache of element lookups
  IdHashMap<CLayerInstanceElement> instanceMap{kRoomIdMapSize};
  std::vector<int32_t> sequenceElementIds;
  std::vector<int32_t> effectLayerIds;
};

// ---- The hidden script instance ----
// The runner's hidden instance that layer and camera scripts run on: made in *slot (of the
// internal object type, at (0, 0), id 0) when *slot is null, and kept by the global container
// while *slot holds it; the release hands it to the collector and empties *slot.
CInstance* ScriptInstance_Hold(CInstance** slot);
void ScriptInstance_Release(CInstance** slot);

// ---- Module state ----
struct LayerSystemState {
  uint32_t globalTileMask = 0x7FFFFFFFu;
  int32_t targetRoom = -1;
  int32_t nextElementId = 0;
  int32_t highestLayerId = 0;
  int32_t layerIdFloor = 0;
  CInstance* scriptInstance = nullptr;
  bool initialised = false;
  bool drawDepthForced = false;  // every layer is drawn at 'forcedDrawDepth'
  float forcedDrawDepth = 0.0f;  // within -16000..16000
};
extern LayerSystemState g_LayerSystem;

// ---- Layer system ----
// Makes the pools once; every call resets the global tile mask.
void LayerSystem_Init();
// Frees every pooled record (program end); clears 'initialised'.
void LayerSystem_Shutdown();
// Test support: shuts down and zeroes the module state (counters included).
void LayerSystem_ResetForTest();

// ---- Layers ----
// A new named layer linked by depth (after layers of equal depth); 'name' is copied. A null room
// gives a layer that belongs to no room.
CLayer* Layer_Create(RoomLayers* room, int32_t depth, const char* name);
// A new nameless dynamic layer.
CLayer* Layer_CreateDynamic(RoomLayers* room, int32_t depth);
CLayer* Layer_FindById(RoomLayers* room, int32_t id);
// First layer from the lowest depth whose name equals 'text' ignoring case.
CLayer* Layer_FindByName(RoomLayers* room, const char* text);
int32_t Layer_GetDepthById(RoomLayers* room, int32_t id);  // -1 when missing
// First layer of 'depth' (dynamic only when asked), or null.
CLayer* Layer_FindByDepth(RoomLayers* room, int32_t depth, bool dynamicOnly);
CLayer* Layer_GetNth(RoomLayers* room, int32_t n);
// The room's layers from the deepest, as they stood when the walk began. Scripts run during a
// walk (layer scripts, Draw events) may destroy, add or move layers: each id is looked up again,
// so a destroyed layer is skipped and a pooled record is never followed, and a moved one is
// visited once. Layers added during the walk wait for the next one.
class LayerWalk {
 public:
  explicit LayerWalk(RoomLayers* room);
  // The next layer still in the room, or null at the end.
  CLayer* Next();

 private:
  static constexpr int32_t kInline = 64;
  RoomLayers* m_Room;
  int32_t m_Inline[kInline];
  std::vector<int32_t> m_More;  // used only by rooms of more than kInline layers
  const int32_t* m_Ids = m_Inline;
  int32_t m_Count = 0;
  int32_t m_At = 0;
};
// Links 'layer' by depth and maps it.
void Room_InsertLayer(RoomLayers* room, CLayer* layer);
bool Room_LayersInOrder(const RoomLayers* room);
// Frees the old name unless it lies in the game data image, stores a copy of 'text'.
void Layer_SetName(CLayer* layer, const char* text);
// Moves a layer to its place for 'depth'; merges an emptied dynamic layer into a dynamic one of
// the new depth when 'merge' is set and the depth grows.
void Layer_SetDepth(RoomLayers* room, CLayer* layer, int32_t depth, bool merge);
void Layer_SetDepthById(RoomLayers* room, int32_t id, int32_t depth, bool merge);
// Removes every element (destroying instances, bar id -14), unlinks and pools the layer.
void Layer_Destroy(RoomLayers* room, int32_t id);
void Layer_SetNewLayerIdFloor(int32_t value);
// Removes every element and layer (instances only unlinked) and releases the three maps'
// storage; they must be initialised again before use (RoomLayers_InitMaps).
void Room_ClearLayers(RoomLayers* room);
// Replaces dst's layers with copies of src's (same layer and element ids, none dynamic, copied
// instance elements not yet linked to instances; each layer's elements in reverse order), and
// empties dst's effect layer ids. Script and effect values are copied when they are numbers.
void Room_CopyLayers(RoomLayers* dst, const RoomLayers* src);
// A deep copy of an effect parameter block (null for null).
LayerEffectParams* LayerEffectParams_Copy(const LayerEffectParams* source);
// Gives the three maps fresh storage of 128 entries (LayerMap_Clear, ElementMap_Clear,
// InstanceElementMap_Clear together).
void RoomLayers_InitMaps(RoomLayers* room);
bool LayerElementList_HasCycle(const LayerElementList* list);

// ---- Elements ----
// Records with the kind's pool values and no id.
CLayerElement* LayerElementPool_Alloc(LayerElementKind kind);
CLayerElement* LayerElementPool_AllocParticle();
CLayerElement* LayerElementPool_AllocSequence();
// Gives a new id, links and optionally sets up; -1 when room, layer or element is null.
int32_t Layer_AddElement(RoomLayers* room, CLayer* layer, CLayerElement* element, bool setUp);
int32_t Layer_AddElementAtDepth(RoomLayers* room, int32_t depth, CLayerElement* element, bool setUp,
                                bool dynamicOnly);
// Links and registers an element (no id given): appended, or by the element order rule.
void Layer_InsertElement(RoomLayers* room, CLayer* layer, CLayerElement* element, bool append);
CLayerElement* Layer_FindElementById(RoomLayers* room, int32_t id, CLayer** outLayer);
CLayerElement* Layer_FindElementInLayer(CLayer* layer, int32_t id);
CLayerElement* Layer_FindElementByNameInLayer(CLayer* layer, const char* text);
CLayerElement* Layer_FindElementByName(RoomLayers* room, const char* text, CLayer** outLayer);
int32_t Layer_GetInstanceLayer(RoomLayers* room, int32_t instanceId);  // -1 when none
void Layer_MoveElement(RoomLayers* room, CLayerElement* element, CLayer* layer);
void Layer_RemoveElement(RoomLayers* room, CLayer* layer, CLayerElement* element,
                         bool destroyInstance);
void Layer_DestroyElementById(RoomLayers* room, int32_t id, bool destroyEmptiedDynamicLayer,
                              bool destroyInstance);
void SpriteElement_SetImageIndex(CLayerSpriteElement* element, float index);
// Element-map and instance-map lookups.
CLayerInstanceElement* InstanceElementMap_Find(RoomLayers* room, int32_t instanceId);

// ---- Building from the ROOM chunk ----
// Builds the room's layers from a layer list (u32 count, then u32 file offsets of layer
// records) lying in the loaded game image. A malformed record stops the build with a console
// message; what was built so far stays. False when the data was malformed.
bool Room_BuildLayersFromData(RoomLayers* room, const uint8_t* layerList);

// ---- Instances on layers ----
// Whether layers hold instances: the game asks for the newer behaviour (version 2 or more).
bool Layer_GameUsesLayers();
void Layer_PlaceInstance(RoomLayers* room, CInstance* instance);
void Layer_AddInstance(RoomLayers* room, CLayer* layer, CInstance* instance);
void Layer_UpdateInstanceDepth(RoomLayers* room, CInstance* instance);
void Layer_RemoveInstance(RoomLayers* room, CInstance* instance);
void Layer_RemoveInstanceFromLayer(RoomLayers* room, CLayer* layer, CInstance* instance);
void Layer_ResortInstance(RoomLayers* room, CInstance* instance);
void Layer_MoveDeactivatedToEnd(CLayer* layer);
void LayerElement_Setup(RoomLayers* room, CLayer* layer, CLayerElement* element);
void LayerElement_Release(RoomLayers* room, CLayerElement* element);
// Room start: sets up every element and puts every instance of the id map onto a layer.
void Room_SetupLayerElements(RoomLayers* room);
// Room end: releases every element; layers and elements stay.
void Room_ReleaseLayerElements(RoomLayers* room);

// ---- What the layer store calls in the instance subsystem ----
// Destroys an instance with its Destroy event when a layer holding it is destroyed
// (Instance_Destroy(none, none, id, true, false)); null does nothing.
extern void (*g_LayerDestroyInstanceHook)(int32_t instanceId);
