// Layer records of saved games, written and read through the buffer's typed values.
#include "room/layer_serialise.h"

#include "data/ibuffer.h"
#include "platform/memory_manager.h"
#include "room/layer_internal.h"
#include "room/room_save_io.h"

#include <cmath>
#include <string>
#include <unordered_set>

namespace {

// Restored tilemap names: elements never own their names, so the texts read from saved games
// are kept here, one copy per distinct name, for the rest of the run.
std::unordered_set<std::string> g_SavedElementNames;

const char* KeepElementName(const std::string& name) {
  return g_SavedElementNames.insert(name).first->c_str();
}

// A script or effect value as the record holds it: a number as its integer, anything else
// (a function, an effect object, undefined) as -1.
int32_t ValueAsSavedInt(const RValue& value) {
  const uint32_t kind = value.Kind();
  double d = -1.0;
  if (kind == kKindReal || kind == kKindBool) {
    d = value.val;
  } else if (kind == kKindInt32) {
    return value.v32;
  } else if (kind == kKindInt64) {
    d = static_cast<double>(value.v64);
  }
  if (!std::isfinite(d) || d <= -2147483649.0 || d >= 2147483648.0) return -1;
  return static_cast<int32_t>(d);
}

template <typename T>
T* Take(LayerElementKind kind) {
  return static_cast<T*>(LayerElementPool_Alloc(kind));
}

// Links a restored element with the next element id. Each group goes to the front of the layer
// (a restored layer has no instance elements yet), in the order it was saved: 'after' is the
// group's element linked last, null before its first.
void Link(RoomLayers* room, CLayer* layer, CLayerElement* element, bool setUp,
          CLayerElement** after) {
  element->id = g_LayerSystem.nextElementId++;
  ElementList_InsertAfter(&layer->elements, *after, element);
  element->layer = layer;
  room->elementMap.Insert(element->id, element);
  *after = element;
  if (setUp) LayerElement_Setup(room, layer, element);
}

bool ReadBackground(SaveReader& in, RoomLayers* room, CLayer* layer, bool setUp,
                    CLayerElement** after) {
  LayerBackgroundData d{};
  d.visible = in.Bool();
  d.foreground = in.Bool();
  d.sprite = in.S32();
  d.hTiled = in.Bool();
  d.vTiled = in.Bool();
  d.xScale = in.F32();
  d.yScale = in.F32();
  d.stretch = in.Bool();
  d.blend = static_cast<uint32_t>(in.S32());
  d.alpha = in.F32();
  d.imageIndex = in.F32();
  d.imageSpeed = in.F32();
  d.speedType = in.S32();
  if (!in.ok()) return false;
  auto* e = Take<CLayerBackgroundElement>(LayerElementKind::Background);
  e->data = LayerBackgroundData_Alloc();
  if (e->data != nullptr) *e->data = d;
  Link(room, layer, e, setUp, after);
  return true;
}

bool ReadTilemap(SaveReader& in, RoomLayers* room, CLayer* layer, bool setUp,
                    CLayerElement** after) {
  const int32_t tileset = in.S32();
  bool nameIsNull = false;
  const std::string name = in.Text(&nameIsNull);
  const float x = in.F32();
  const float y = in.F32();
  const int32_t width = in.S32();
  const int32_t height = in.S32();
  const float frame = in.F32();
  if (!in.ok() || width < 0 || height < 0) return false;
  // Every cell takes four bytes: a size the bytes left cannot hold is refused before anything
  // is allocated.
  const int64_t cells = static_cast<int64_t>(width) * height;
  if (cells > in.Left() / 4) return false;
  uint32_t* words = nullptr;
  if (cells > 0) {
    words = static_cast<uint32_t*>(MemoryManager::Alloc(static_cast<size_t>(cells) * 4, __FILE__,
                                                        __LINE__, true));
    if (words == nullptr) return false;
    for (int64_t i = 0; i < cells; ++i) words[i] = in.U32();
  }
  const uint32_t mask = in.U32();
  if (!in.ok()) {
    MemoryManager::Free(words);
    return false;
  }
  auto* e = Take<CLayerTilemapElement>(LayerElementKind::Tilemap);
  e->tileset = tileset;
  e->name = nameIsNull ? nullptr : KeepElementName(name);
  e->x = x;
  e->y = y;
  e->width = width;
  e->height = height;
  e->frame = frame;
  e->cells = words;
  e->mask = mask;
  Link(room, layer, e, setUp, after);
  return true;
}

bool ReadSprite(SaveReader& in, RoomLayers* room, CLayer* layer, bool setUp,
                    CLayerElement** after) {
  CLayerSpriteElement s;
  s.sprite = in.S32();
  s.imageSpeed = in.F32();
  s.speedType = in.S32();
  s.xScale = in.F32();
  s.yScale = in.F32();
  s.angle = in.F32();
  s.blend = static_cast<uint32_t>(in.S32());
  s.alpha = in.F32();
  s.x = in.F32();
  s.y = in.F32();
  if (!in.ok()) return false;
  auto* e = Take<CLayerSpriteElement>(LayerElementKind::Sprite);
  e->sprite = s.sprite;
  e->imageSpeed = s.imageSpeed;
  e->speedType = s.speedType;
  e->xScale = s.xScale;
  e->yScale = s.yScale;
  e->angle = s.angle;
  e->blend = s.blend;
  e->alpha = s.alpha;
  e->x = s.x;
  e->y = s.y;
  e->imageIndex = 0.0f;  // the animation state is not saved: a restored sprite starts at image 0
  Link(room, layer, e, setUp, after);
  return true;
}

bool ReadTile(SaveReader& in, RoomLayers* room, CLayer* layer, CLayerElement** after) {
  CLayerTileElement t;
  t.visible = in.Bool();
  t.sprite = in.S32();
  t.x = in.F32();
  t.y = in.F32();
  t.width = in.S32();
  t.height = in.S32();
  t.xScale = in.F32();
  t.yScale = in.F32();
  t.angle = in.F32();
  t.blend = in.U32();
  t.alpha = in.F32();
  t.left = in.S32();
  t.top = in.S32();
  if (!in.ok()) return false;
  auto* e = Take<CLayerTileElement>(LayerElementKind::Tile);
  e->visible = t.visible;
  e->sprite = t.sprite;
  e->x = t.x;
  e->y = t.y;
  e->width = t.width;
  e->height = t.height;
  e->xScale = t.xScale;
  e->yScale = t.yScale;
  e->angle = t.angle;
  e->blend = t.blend;
  e->alpha = t.alpha;
  e->left = t.left;
  e->top = t.top;
  Link(room, layer, e, false, after);
  return true;
}

// The elements of one kind, in list order.
template <typename Fn>
void ForEachOfKind(const CLayer* layer, LayerElementKind kind, Fn&& fn) {
  for (const CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    if (e->kind == kind) fn(e);
  }
}

int32_t CountOfKind(const CLayer* layer, LayerElementKind kind) {
  int32_t n = 0;
  ForEachOfKind(layer, kind, [&n](const CLayerElement*) { ++n; });
  return n;
}

// Minimum bytes of one record of each group: its fixed values (a tilemap's name at least its
// zero byte).
constexpr int32_t kBackgroundBytes = 13 * 4;
constexpr int32_t kTilemapBytes = 7 * 4 + 1;
constexpr int32_t kSpriteBytes = 10 * 4;
constexpr int32_t kTileBytes = 13 * 4;

}  // namespace

void LayerBackgroundData_Serialise(const LayerBackgroundData* d, IBuffer* buffer) {
  SaveWriter out(buffer);
  out.Bool(d->visible);
  out.Bool(d->foreground);
  out.S32(d->sprite);
  out.Bool(d->hTiled);
  out.Bool(d->vTiled);
  out.F32(d->xScale);
  out.F32(d->yScale);
  out.Bool(d->stretch);
  out.S32(static_cast<int32_t>(d->blend));
  out.F32(d->alpha);
  out.F32(d->imageIndex);
  out.F32(d->imageSpeed);
  out.S32(d->speedType);
}

void Layer_Serialise(const CLayer* layer, IBuffer* buffer) {
  SaveWriter out(buffer);
  out.S32(layer->id);
  out.Text(layer->name);
  out.S32(layer->depth);
  out.F32(layer->x);
  out.F32(layer->y);
  out.F32(layer->hSpeed);
  out.F32(layer->vSpeed);
  out.Bool(layer->visible);
  out.Bool(layer->dynamic);
  out.S32(ValueAsSavedInt(layer->beginScript));
  out.S32(ValueAsSavedInt(layer->endScript));
  out.S32(ValueAsSavedInt(layer->effect));
  out.S32(layer->shader);

  // Backgrounds without data have nothing to write; they are left out of the count as well.
  int32_t backgrounds = 0;
  ForEachOfKind(layer, LayerElementKind::Background, [&backgrounds](const CLayerElement* e) {
    if (static_cast<const CLayerBackgroundElement*>(e)->data != nullptr) ++backgrounds;
  });
  out.S32(backgrounds);
  ForEachOfKind(layer, LayerElementKind::Background, [buffer](const CLayerElement* e) {
    const auto* b = static_cast<const CLayerBackgroundElement*>(e);
    if (b->data != nullptr) LayerBackgroundData_Serialise(b->data, buffer);
  });

  out.S32(CountOfKind(layer, LayerElementKind::Tilemap));
  ForEachOfKind(layer, LayerElementKind::Tilemap, [&out](const CLayerElement* e) {
    const auto* t = static_cast<const CLayerTilemapElement*>(e);
    const bool hasCells = t->cells != nullptr && t->width > 0 && t->height > 0;
    out.S32(t->tileset);
    out.Text(t->name);
    out.F32(t->x);
    out.F32(t->y);
    out.S32(hasCells ? t->width : 0);
    out.S32(hasCells ? t->height : 0);
    out.F32(t->frame);
    if (hasCells) {
      const int64_t cells = static_cast<int64_t>(t->width) * t->height;
      for (int64_t i = 0; i < cells; ++i) out.U32(t->cells[i]);
    }
    out.U32(t->mask);
  });

  out.S32(CountOfKind(layer, LayerElementKind::Sprite));
  ForEachOfKind(layer, LayerElementKind::Sprite, [&out](const CLayerElement* e) {
    const auto* s = static_cast<const CLayerSpriteElement*>(e);
    out.S32(s->sprite);
    out.F32(s->imageSpeed);
    out.S32(s->speedType);
    out.F32(s->xScale);
    out.F32(s->yScale);
    out.F32(s->angle);
    out.U32(s->blend);
    out.F32(s->alpha);
    out.F32(s->x);
    out.F32(s->y);
  });

  out.S32(CountOfKind(layer, LayerElementKind::Tile));
  ForEachOfKind(layer, LayerElementKind::Tile, [&out](const CLayerElement* e) {
    const auto* t = static_cast<const CLayerTileElement*>(e);
    out.Bool(t->visible);
    out.S32(t->sprite);
    out.F32(t->x);
    out.F32(t->y);
    out.S32(t->width);
    out.S32(t->height);
    out.F32(t->xScale);
    out.F32(t->yScale);
    out.F32(t->angle);
    out.U32(t->blend);
    out.F32(t->alpha);
    out.S32(t->left);
    out.S32(t->top);
  });
}

bool Layer_Deserialise(RoomLayers* room, IBuffer* buffer, bool isCurrentRoom) {
  if (room == nullptr || buffer == nullptr) return false;
  SaveReader in(buffer);
  const int32_t id = in.S32();
  bool nameIsNull = false;
  const std::string name = in.Text(&nameIsNull);
  const int32_t depth = in.S32();
  const float x = in.F32();
  const float y = in.F32();
  const float hSpeed = in.F32();
  const float vSpeed = in.F32();
  const bool visible = in.Bool();
  const bool dynamic = in.Bool();
  const int32_t beginScript = in.S32();
  const int32_t endScript = in.S32();
  const int32_t effect = in.S32();
  const int32_t shader = in.S32();
  // Two layers with one id would break the room's layer map.
  if (!in.ok() || Layer_FindById(room, id) != nullptr) return false;

  CLayer* layer = LayerPool_Take();
  layer->id = id;
  layer->name = nameIsNull ? nullptr : Layer_CopyText(name.c_str());
  layer->depth = depth;
  layer->x = x;
  layer->y = y;
  layer->hSpeed = hSpeed;
  layer->vSpeed = vSpeed;
  layer->visible = visible;
  layer->dynamic = dynamic;
  RValue_Release(&layer->beginScript);
  RValue_SetReal(&layer->beginScript, beginScript);
  RValue_Release(&layer->endScript);
  RValue_SetReal(&layer->endScript, endScript);
  RValue_Release(&layer->effect);
  layer->effect.v64 = 0;
  layer->effect.v32 = effect;
  layer->effect.flags = 0;
  layer->effect.kind = kKindInt32;
  layer->shader = shader;
  // Linked at once, so the room owns the layer and everything read into it from here on. (The
  // instance layer scripts run on is made when a script first runs.)
  Room_InsertLayer(room, layer);

  CLayerElement* after = nullptr;
  int32_t n = in.Count(kBackgroundBytes);
  for (int32_t i = 0; i < n; ++i) {
    if (!ReadBackground(in, room, layer, isCurrentRoom, &after)) return false;
  }
  after = nullptr;
  n = in.Count(kTilemapBytes);
  for (int32_t i = 0; i < n; ++i) {
    if (!ReadTilemap(in, room, layer, isCurrentRoom, &after)) return false;
  }
  after = nullptr;
  n = in.Count(kSpriteBytes);
  for (int32_t i = 0; i < n; ++i) {
    if (!ReadSprite(in, room, layer, isCurrentRoom, &after)) return false;
  }
  after = nullptr;
  n = in.Count(kTileBytes);
  for (int32_t i = 0; i < n; ++i) {
    if (!ReadTile(in, room, layer, &after)) return false;
  }
  return in.ok();
}
