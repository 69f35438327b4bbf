// Copying a room's layers into another room (a live room from its template): every layer with its
// settings, effect parameters and elements, keeping the source's layer and element ids. Copied
// instance elements hold only the instance id; the room start links them to their instances.
#include <algorithm>
#include <cstring>

#include "data/game_image.h"
#include "platform/memory_manager.h"
#include "room/effects.h"
#include "room/layer.h"
#include "room/layer_internal.h"
#include "room/layer_scripts.h"

namespace {

template <typename T>
T* Take(LayerElementKind kind) {
  return static_cast<T*>(LayerElementPool_Alloc(kind));
}

void* CopyBlock(const void* source, size_t bytes) {
  if (source == nullptr || bytes == 0) return nullptr;
  void* block = MemoryManager::Alloc(bytes, __FILE__, __LINE__, false);
  if (block != nullptr) std::memcpy(block, source, bytes);
  return block;
}

// A copy of 'source' of its kind, or null for an element that is not copied (a background
// without data, a kind outside 1 to 8). The copy keeps the source's id and name.
CLayerElement* CopyElement(const CLayerElement* source) {
  CLayerElement* copy = nullptr;
  switch (source->kind) {
    case LayerElementKind::Background: {
      const auto* s = static_cast<const CLayerBackgroundElement*>(source);
      if (s->data == nullptr) return nullptr;
      auto* d = Take<CLayerBackgroundElement>(source->kind);
      d->data = LayerBackgroundData_Alloc();
      if (d->data != nullptr) *d->data = *s->data;
      copy = d;
      break;
    }
    case LayerElementKind::Instance: {
      auto* d = Take<CLayerInstanceElement>(source->kind);
      d->instanceId = static_cast<const CLayerInstanceElement*>(source)->instanceId;
      d->id = source->id;
      return d;  // no name: the instance is named by its id
    }
    case LayerElementKind::OldTilemap: {
      const auto* s = static_cast<const CLayerOldTilemapElement*>(source);
      if (s->blocks.first == nullptr) return nullptr;
      auto* d = Take<CLayerOldTilemapElement>(source->kind);
      for (const TileBlock* b = s->blocks.first; b != nullptr; b = b->next) {
        TileBlock* block = TileBlockPool_Take();
        std::memcpy(block->cells, b->cells, sizeof block->cells);
        block->used = b->used;
        block->prev = d->blocks.last;
        block->next = nullptr;
        (d->blocks.last != nullptr ? d->blocks.last->next : d->blocks.first) = block;
        d->blocks.last = block;
        ++d->blocks.count;
      }
      d->isSetUp = true;
      d->id = source->id;
      return d;  // neither the tile count nor the name is copied
    }
    case LayerElementKind::Sprite: {
      const auto* s = static_cast<const CLayerSpriteElement*>(source);
      auto* d = Take<CLayerSpriteElement>(source->kind);
      d->sprite = s->sprite;
      d->imageIndex = s->imageIndex;
      d->seqHeadPos = s->imageIndex;
      d->imageSpeed = s->imageSpeed;
      d->speedType = s->speedType;
      d->xScale = s->xScale;
      d->yScale = s->yScale;
      d->angle = s->angle;
      d->blend = s->blend;
      d->alpha = s->alpha;
      d->x = s->x;
      d->y = s->y;
      copy = d;
      break;
    }
    case LayerElementKind::Tilemap: {
      const auto* s = static_cast<const CLayerTilemapElement*>(source);
      auto* d = Take<CLayerTilemapElement>(source->kind);
      d->tileset = s->tileset;
      d->x = s->x;
      d->y = s->y;
      d->width = s->width;
      d->height = s->height;
      d->frame = s->frame;
      // The copy owns its cells, so the live room never writes into the template's.
      const size_t cells = static_cast<size_t>(s->width > 0 ? s->width : 0) *
                           static_cast<size_t>(s->height > 0 ? s->height : 0);
      d->cells = static_cast<uint32_t*>(CopyBlock(s->cells, cells * sizeof(uint32_t)));
      copy = d;
      break;
    }
    case LayerElementKind::ParticleSystem: {
      auto* d = static_cast<CLayerParticleElement*>(LayerElementPool_AllocParticle());
      d->particleSystem = static_cast<const CLayerParticleElement*>(source)->particleSystem;
      copy = d;
      break;
    }
    case LayerElementKind::Tile: {
      const auto* s = static_cast<const CLayerTileElement*>(source);
      auto* d = Take<CLayerTileElement>(source->kind);
      d->visible = s->visible;
      d->sprite = s->sprite;
      d->x = s->x;
      d->y = s->y;
      d->width = s->width;
      d->height = s->height;
      d->xScale = s->xScale;
      d->yScale = s->yScale;
      d->angle = s->angle;
      d->blend = s->blend;
      d->alpha = s->alpha;
      d->left = s->left;
      d->top = s->top;
      copy = d;
      break;
    }
    case LayerElementKind::Sequence: {
      const auto* s = static_cast<const CLayerSequenceElement*>(source);
      auto* d = static_cast<CLayerSequenceElement*>(LayerElementPool_AllocSequence());
      d->sequence = s->sequence;
      d->sequenceInstance = s->sequenceInstance;
      d->x = s->x;
      d->y = s->y;
      d->speed = s->speed;
      d->speedType = s->speedType;
      d->xScale = s->xScale;
      d->yScale = s->yScale;
      d->angle = s->angle;
      d->blend = s->blend;
      d->alpha = s->alpha;
      d->headPos = s->headPos;
      copy = d;
      break;
    }
    default:
      return nullptr;
  }
  copy->id = source->id;
  copy->name = source->name;
  return copy;
}

// A layer's script value: numbers are copied; a function object stays with the source.
void CopyNumber(RValue* dst, const RValue* src) {
  const uint32_t kind = src->Kind();
  if (kind == kKindReal || kind == kKindInt32 || kind == kKindInt64 || kind == kKindBool) {
    RValue_Assign(dst, src);
  }
}

}  // namespace

LayerEffectParams* LayerEffectParams_Copy(const LayerEffectParams* source) {
  if (source == nullptr) return nullptr;
  auto* copy = static_cast<LayerEffectParams*>(
      MemoryManager::Alloc(sizeof(LayerEffectParams), __FILE__, __LINE__, true));
  if (copy == nullptr) return nullptr;
  new (copy) LayerEffectParams();
  copy->effectName = Layer_CopyText(source->effectName);
  copy->affectsSingleLayer = source->affectsSingleLayer;
  if (source->count > 0 && source->params != nullptr) {
    copy->params = static_cast<LayerEffectParam*>(MemoryManager::Alloc(
        sizeof(LayerEffectParam) * static_cast<size_t>(source->count), __FILE__, __LINE__, true));
    if (copy->params == nullptr) return copy;
    copy->count = source->count;
    for (int32_t i = 0; i < source->count; ++i) {
      const LayerEffectParam& s = source->params[i];
      LayerEffectParam& d = copy->params[i];
      new (&d) LayerEffectParam();
      d.name = Layer_CopyText(s.name);
      d.kind = s.kind;
      d.count = s.count;
      const size_t n = static_cast<size_t>(s.count > 0 ? s.count : 0);
      if (s.values == nullptr || n == 0) continue;
      switch (s.kind) {
        case 1:
        case 2: d.values = CopyBlock(s.values, n * 4); break;
        case 3: d.values = CopyBlock(s.values, n); break;
        case 4: {
          auto** texts = static_cast<char**>(
              MemoryManager::Alloc(n * sizeof(char*), __FILE__, __LINE__, true));
          if (texts == nullptr) break;
          for (size_t t = 0; t < n; ++t) texts[t] = Layer_CopyText(static_cast<char**>(s.values)[t]);
          d.values = texts;
          break;
        }
        default: break;
      }
    }
  }
  return copy;
}

void Room_CopyLayers(RoomLayers* dst, const RoomLayers* src) {
  if (dst == nullptr || src == nullptr || dst == src) return;
  Room_ClearLayers(dst);
  RoomLayers_InitMaps(dst);
  dst->effectLayerIds.clear();
  for (const CLayer* s = src->layers.first; s != nullptr; s = s->next) {
    CLayer* layer = LayerPool_Take();
    layer->id = s->id;
    layer->depth = s->depth;
    layer->x = s->x;
    layer->y = s->y;
    layer->hSpeed = s->hSpeed;
    layer->vSpeed = s->vSpeed;
    layer->visible = s->visible;
    layer->dynamic = false;  // a copied layer is never destroyed for being empty
    CopyNumber(&layer->beginScript, &s->beginScript);
    CopyNumber(&layer->endScript, &s->endScript);
    // The effect is shared with the source (the room template's effects are made once, at game
    // start), held through the layer's collector proxy.
    Layer_SetFX(layer, &s->effect);
    if (RValueIsEffectObject(&layer->effect) &&
        std::find(dst->effectLayerIds.begin(), dst->effectLayerIds.end(), layer->id) == dst->effectLayerIds.end()) {
      dst->effectLayerIds.push_back(layer->id);
    }
    layer->effectEnabled = s->effectEnabled;
    layer->effectEnabledRequested = s->effectEnabledRequested;
    layer->shader = s->shader;
    layer->effectParams = LayerEffectParams_Copy(s->effectParams);
    layer->name = s->name == nullptr || IsInGameFile(s->name) ? s->name : Layer_CopyText(s->name);
    for (const CLayerElement* e = s->elements.first; e != nullptr; e = e->next) {
      if (CLayerElement* copy = CopyElement(e)) Layer_InsertElement(dst, layer, copy, false);
    }
    // The source is in depth order already, so each copy goes to the end.
    LayerList_InsertBefore(&dst->layers, nullptr, layer);
    dst->layerMap.Insert(layer->id, layer);
  }
}
