// The free-list pools of layer, element and tile-block records. A pool grows by a step that
// doubles each time it runs dry; every record is reset to its kind's values when it is made and
// when it comes back, and records go back to the memory manager only at shut-down.
#include "room/layer_internal.h"

#include <cstring>
#include <new>
#include <vector>

#include "data/game_image.h"
#include "platform/memory_manager.h"
#include "room/layer_scripts.h"

// Shared by the layer files: it carries the element id counter, the layer-script instance, the
// global tile mask and the flag that says the pools are filled.
LayerSystemState g_LayerSystem;
void (*g_LayerDestroyInstanceHook)(int32_t instanceId) = nullptr;

namespace {

template <typename T>
void ResetRecord(T* record) {
  *record = T{};
}

template <>
void ResetRecord<CLayer>(CLayer* layer) {
  *layer = CLayer{};
  // A layer without scripts holds the real number -1 in both script values, and its effect is
  // undefined. The assignment above overwrites without releasing, so anything the layer owned must
  // be released before a reset.
  layer->beginScript.val = -1.0;
  layer->beginScript.kind = kKindReal;
  layer->endScript.val = -1.0;
  layer->endScript.kind = kKindReal;
  layer->effect.v64 = 0;
  layer->effect.kind = kKindUndefined;
}

template <typename T, LayerElementKind K>
void ResetElement(T* element) {
  *element = T{};
  // Set after the wipe, because LayerElementPool_Return picks the pool by this field.
  element->kind = K;
}

// A pool of one record kind, linked through the records' own next and prev.
template <typename T>
struct FreeListPool {
  T* first = nullptr;
  // The tail of the free list. It is set when a record enters an empty list and cleared when the
  // last one is taken.
  T* last = nullptr;
  int32_t freeCount = 0;
  int32_t ownershipMode = 3;
  // Records to add the next time the pool runs dry. A pool started with 32 adds 32, then 64, then
  // 128.
  int32_t growthStep = 0;
  int32_t initialCount = 0;
  // Records are carved out of these blocks and cannot be freed one by one.
  std::vector<T*> blocks;  // every block allocated, freed at shut-down
  void (*reset)(T*) = nullptr;

  // Records enter at the front, so the one returned last is the next one taken. Both links are
  // overwritten, so a record must be off any other list before it comes here.
  void Push(T* record) {
    record->prev = nullptr;
    record->next = first;
    if (first != nullptr) first->prev = record;
    first = record;
    if (last == nullptr) last = record;
    ++freeCount;
  }
  // Allocates one block for all the new records, constructs each in place and resets it before it
  // joins the free list. Pushing at the front means the block's last record is handed out first.
  void Grow(int32_t count) {
    T* block = static_cast<T*>(
        MemoryManager::Alloc(sizeof(T) * static_cast<uint64_t>(count), __FILE__, __LINE__, true));
    blocks.push_back(block);
    for (int32_t i = 0; i < count; ++i) {
      T* record = new (block + i) T{};
      reset(record);
      Push(record);
    }
  }
  void Init(int32_t count, void (*resetFn)(T*)) {
    reset = resetFn;
    initialCount = count;
    growthStep = count;
    Grow(count);
  }
  T* Take() {
    if (first == nullptr) {
      // The fallback to 1 guarantees at least one record, so the head read below is not null.
      Grow(growthStep > 0 ? growthStep : 1);
      growthStep *= 2;
    }
    T* record = first;
    // The cast is needed because a record's links may have its base type, as with the elements,
    // which are linked as CLayerElement.
    first = static_cast<T*>(record->next);
    if (first != nullptr) first->prev = nullptr; else last = nullptr;
    record->next = nullptr;
    record->prev = nullptr;
    --freeCount;
    return record;
  }
  void Give(T* record) {
    // The reset comes first because it wipes the whole record; after the push it would erase the
    // free-list links.
    reset(record);
    Push(record);
  }
  // Every record dies with its block, whether it is free or still in use, so no pointer to one may
  // be used afterwards. No destructors run.
  void Free() {
    for (T* block : blocks) MemoryManager::Free(block);
    blocks.clear();
    first = last = nullptr;
    freeCount = 0;
  }
};

// One pool for each element kind, plus layers and tile blocks. A new kind needs its entry here as
// well as in the init, shut-down, alloc and return functions below.
struct Pools {
  FreeListPool<CLayer> layers;
  FreeListPool<CLayerBackgroundElement> backgrounds;
  FreeListPool<CLayerInstanceElement> instances;
  FreeListPool<CLayerOldTilemapElement> oldTilemaps;
  FreeListPool<CLayerSpriteElement> sprites;
  FreeListPool<CLayerTilemapElement> tilemaps;
  FreeListPool<CLayerParticleElement> particles;
  FreeListPool<CLayerTileElement> tiles;
  FreeListPool<CLayerSequenceElement> sequences;
  FreeListPool<TileBlock> tileBlocks;
};

Pools& ThePools() {
  // Constructed on the first call, so the pools do not depend on the order in which global objects
  // are initialised.
  static Pools pools;
  return pools;
}

void ResetTileBlock(TileBlock* block) { *block = TileBlock{}; }

// Frees what a pooled record may still own at shut-down.
void FreeOwnedData(CLayer* layer) {
  Layer_FreeText(layer->name);
  LayerEffectParams_Free(layer->effectParams);
  RValue_Release(&layer->beginScript);
  RValue_Release(&layer->endScript);
  RValue_Release(&layer->effect);
}

}  // namespace

// ---------------------------------------------------------------- Texts

char* Layer_CopyText(const char* text) {
  if (text == nullptr) return nullptr;
  size_t length = std::strlen(text);
  // The extra byte holds the terminator, so an empty text still gets a block of its own.
  char* copy = static_cast<char*>(MemoryManager::Alloc(length + 1, __FILE__, __LINE__, false));
  std::memcpy(copy, text, length + 1);
  return copy;
}

void Layer_FreeText(char* text) {
  // Text inside the game data image is part of a larger block and was not allocated on its own,
  // which is why a name can point there without being copied.
  if (text != nullptr && !IsInGameFile(text)) MemoryManager::Free(text);
}

void LayerEffectParam_Free(LayerEffectParam* param) {
  if (param == nullptr) return;
  Layer_FreeText(param->name);
  // For kind 4 the values are an array of text pointers, so each text is freed before the array
  // that holds them.
  if (param->kind == 4 && param->values != nullptr) {
    char** texts = static_cast<char**>(param->values);
    for (int32_t i = 0; i < param->count; ++i) Layer_FreeText(texts[i]);
  }
  if (param->values != nullptr) MemoryManager::Free(param->values);
  *param = LayerEffectParam{};
}

// Frees from the inside out: the name, what each parameter owns, the parameter array, then the
// record itself. The pointer is dead afterwards, so LayerPool_Return clears the layer's copy.
void LayerEffectParams_Free(LayerEffectParams* params) {
  if (params == nullptr) return;
  Layer_FreeText(params->effectName);
  for (int32_t i = 0; i < params->count; ++i) LayerEffectParam_Free(&params->params[i]);
  if (params->params != nullptr) MemoryManager::Free(params->params);
  MemoryManager::Free(params);
}

// ---------------------------------------------------------------- Pools

void LayerSystem_Init() {
  // The pools are filled once, however often this is called, while the tile mask below is set
  // again on each call. The take functions call this themselves when the pools are not ready.
  if (!g_LayerSystem.initialised) {
    Pools& p = ThePools();
    p.layers.Init(32, &ResetRecord<CLayer>);
    p.backgrounds.Init(32, &ResetElement<CLayerBackgroundElement, LayerElementKind::Background>);
    p.instances.Init(256, &ResetElement<CLayerInstanceElement, LayerElementKind::Instance>);
    p.oldTilemaps.Init(32, &ResetElement<CLayerOldTilemapElement, LayerElementKind::OldTilemap>);
    p.sprites.Init(64, &ResetElement<CLayerSpriteElement, LayerElementKind::Sprite>);
    p.tilemaps.Init(32, &ResetElement<CLayerTilemapElement, LayerElementKind::Tilemap>);
    p.particles.Init(32, &ResetElement<CLayerParticleElement, LayerElementKind::ParticleSystem>);
    p.tiles.Init(1024, &ResetElement<CLayerTileElement, LayerElementKind::Tile>);
    p.sequences.Init(32, &ResetElement<CLayerSequenceElement, LayerElementKind::Sequence>);
    p.tileBlocks.Init(32, &ResetTileBlock);
    g_LayerSystem.scriptInstance = nullptr;
    g_LayerSystem.initialised = true;
  }
  g_LayerSystem.globalTileMask = 0x7FFFFFFFu;
}

void LayerSystem_Shutdown() {
  if (g_LayerSystem.initialised) {
    Pools& p = ThePools();
    // This has to run before the layer pool frees its blocks, because the walk reads the records
    // inside them.
    for (CLayer* layer = p.layers.first; layer != nullptr; layer = layer->next) FreeOwnedData(layer);
    p.layers.Free();
    p.backgrounds.Free();
    p.instances.Free();
    p.oldTilemaps.Free();
    p.sprites.Free();
    p.tilemaps.Free();
    p.particles.Free();
    p.tiles.Free();
    p.sequences.Free();
    p.tileBlocks.Free();
  }
  g_LayerSystem.scriptInstance = nullptr;
  // With the flag cleared, the next take fills the pools again from their starting sizes.
  g_LayerSystem.initialised = false;
}

void LayerSystem_ResetForTest() {
  LayerSystem_Shutdown();
  // Puts every field of the shared state back to its default, the element id counter included,
  // which a plain shut-down leaves alone.
  g_LayerSystem = LayerSystemState{};
}

CLayer* LayerPool_Take() {
  if (!g_LayerSystem.initialised) LayerSystem_Init();
  return ThePools().layers.Take();
}

// Releases what the layer owns before the pool resets it, since the reset would overwrite the
// pointers and leak what they refer to. The layer must already be unlinked from its room's list,
// because its links are reused for the free list.
void LayerPool_Return(CLayer* layer) {
  if (layer == nullptr) return;
  Layer_FreeText(layer->name);
  layer->name = nullptr;
  LayerEffectParams_Free(layer->effectParams);
  layer->effectParams = nullptr;
  Layer_ReleaseGCProxy(layer);
  RValue_Release(&layer->beginScript);
  RValue_Release(&layer->endScript);
  RValue_Release(&layer->effect);
  ThePools().layers.Give(layer);
}

// The element comes back with its kind set and its other fields at their defaults; the caller
// gives it an id and links it. A value outside the listed kinds gives null.
CLayerElement* LayerElementPool_Alloc(LayerElementKind kind) {
  if (!g_LayerSystem.initialised) LayerSystem_Init();
  Pools& p = ThePools();
  switch (kind) {
    case LayerElementKind::Background: return p.backgrounds.Take();
    case LayerElementKind::Instance: return p.instances.Take();
    case LayerElementKind::OldTilemap: return p.oldTilemaps.Take();
    case LayerElementKind::Sprite: return p.sprites.Take();
    case LayerElementKind::Tilemap: return p.tilemaps.Take();
    case LayerElementKind::ParticleSystem: return p.particles.Take();
    case LayerElementKind::Tile: return p.tiles.Take();
    case LayerElementKind::Sequence: return p.sequences.Take();
  }
  return nullptr;
}

CLayerElement* LayerElementPool_AllocParticle() {
  return LayerElementPool_Alloc(LayerElementKind::ParticleSystem);
}

CLayerElement* LayerElementPool_AllocSequence() {
  return LayerElementPool_Alloc(LayerElementKind::Sequence);
}

// The element's own kind decides both the pool and the cast, so it must not be changed while the
// element is in use. The caller unlinks the element and drops its map entries first, because the
// reset clears the id they are found by.
void LayerElementPool_Return(CLayerElement* element) {
  if (element == nullptr) return;
  Pools& p = ThePools();
  switch (element->kind) {
    case LayerElementKind::Background:
      p.backgrounds.Give(static_cast<CLayerBackgroundElement*>(element));
      break;
    case LayerElementKind::Instance:
      p.instances.Give(static_cast<CLayerInstanceElement*>(element));
      break;
    case LayerElementKind::OldTilemap:
      p.oldTilemaps.Give(static_cast<CLayerOldTilemapElement*>(element));
      break;
    case LayerElementKind::Sprite: p.sprites.Give(static_cast<CLayerSpriteElement*>(element)); break;
    case LayerElementKind::Tilemap:
      p.tilemaps.Give(static_cast<CLayerTilemapElement*>(element));
      break;
    case LayerElementKind::ParticleSystem:
      p.particles.Give(static_cast<CLayerParticleElement*>(element));
      break;
    case LayerElementKind::Tile: p.tiles.Give(static_cast<CLayerTileElement*>(element)); break;
    case LayerElementKind::Sequence:
      p.sequences.Give(static_cast<CLayerSequenceElement*>(element));
      break;
  }
}

TileBlock* TileBlockPool_Take() {
  if (!g_LayerSystem.initialised) LayerSystem_Init();
  return ThePools().tileBlocks.Take();
}

void TileBlockPool_Return(TileBlock* block) {
  if (block != nullptr) ThePools().tileBlocks.Give(block);
}

LayerBackgroundData* LayerBackgroundData_Alloc() {
  void* memory = MemoryManager::Alloc(sizeof(LayerBackgroundData), __FILE__, __LINE__, true);
  // Constructing in place applies the type's own member defaults on top of the zero fill.
  return new (memory) LayerBackgroundData{};
}
