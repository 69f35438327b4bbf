// Layer and element drawing. Layers are drawn from the deepest (the end of the room's list) to the
// nearest; each element kind goes to the sprite, texture or batch drawing it needs. Tilemaps are
// the hot path: a tilemap writes its visible cells straight into the vertex batch, reserving
// vertices in runs of up to kTilemapRunQuads quads and giving back what the last run did not
// use, so a whole screen of tiles costs a few reservations and no per-tile call.
// Tile data words are hostile as far as drawing is concerned (scripts store them unchecked): a
// tile index or frame outside the tile set's frame table draws nothing.
#include "room/layer_draw.h"

#include <algorithm>
#include <cmath>

#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/gpu_state.h"
#include "draw/graphics_state.h"
#include "draw/sprite_draw.h"
#include "instance/event_dispatch.h"
#include "instance/instance_walk.h"
#include "instance/object_types.h"
#include "platform/matrix.h"
#include "render/render_states.h"
#include "render/vertex_batch.h"
#include "room/background.h"
#include "room/camera.h"
#include "room/layer.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/method_calls.h"
#include "vm/scripts.h"

LayerDrawHooks g_LayerDrawHooks;

namespace {

// The batch takes at most 16384 vertices in one reservation: 2730 quads of six.
constexpr int32_t kTilemapRunQuads = 16384 / 6;
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 1u << 28;
constexpr uint32_t kTileFlip = 1u << 29;
constexpr uint32_t kTileRotate = 1u << 30;
constexpr uint32_t kOpaqueWhite = 0xFFFFFFFFu;

// ---------------------------------------------------------------------------------------------
// Event variables and scripts

// Sets event_object, event_type and event_number for the life of the scope.
class EventScope {
 public:
  EventScope(int32_t object, int32_t type, int32_t number)
      : object_(g_CurrentEventObject), type_(g_CurrentEventType), number_(g_CurrentEventNumber) {
    g_CurrentEventObject = object;
    g_CurrentEventType = type;
    g_CurrentEventNumber = number;
  }
  ~EventScope() {
    g_CurrentEventObject = object_;
    g_CurrentEventType = type_;
    g_CurrentEventNumber = number_;
  }
  EventScope(const EventScope&) = delete;
  EventScope& operator=(const EventScope&) = delete;

 private:
  int32_t object_, type_, number_;
};

// The instance layer scripts given as script indexes run on, made on first need. The global
// container keeps it alive while the layer system points to it.
CInstance* LayerScriptInstance() {
  if (g_LayerSystem.scriptInstance == nullptr && g_InternalObjectIndex < 0) return nullptr;
  return ScriptInstance_Hold(&g_LayerSystem.scriptInstance);
}

// ---------------------------------------------------------------------------------------------
// Tile sets

// Where a tile set's tiles lie on its texture. 'perTile' marks a trimmed page entry, whose tiles
// are drawn one by one through the page-entry drawing with the entry's scale (sx, sy).
struct TileTexture {
  GRTexture* texture = nullptr;
  float uBase = 0, vBase = 0, uSize = 0, vSize = 0, uStep = 0, vStep = 0;
  float sx = 1, sy = 1;
  bool perTile = false;
};

// False when the tile set has nothing to draw with: no texture, a tile or image of no size, or
// no columns (a tile set without a tile grid).
bool TileSetTexture(const CBackground* set, TileTexture* t) {
  const float w = static_cast<float>(set->tileWidth), h = static_cast<float>(set->tileHeight);
  const float bx = static_cast<float>(set->outputBorderX);
  const float by = static_cast<float>(set->outputBorderY);
  if (set->tileWidth <= 0 || set->tileHeight <= 0 || set->tileColumns <= 0) return false;
  if (Texture_Exists(set->textureId)) {
    const float tw = static_cast<float>(Background_GetWidth(set));
    const float th = static_cast<float>(Background_GetHeight(set));
    if (tw <= 0 || th <= 0) return false;
    t->texture = Texture_Get(set->textureId);
    t->uBase = bx / tw;
    t->vBase = by / th;
    t->uSize = w / tw;
    t->vSize = h / th;
    t->uStep = (2 * bx + w) / tw;
    t->vStep = (2 * by + h) / th;
    return true;
  }
  const TexturePageEntry* e = set->texturePageEntry;
  if (e == nullptr || !Texture_Exists(e->texture) || e->originalWidth <= 0 || e->originalHeight <= 0) {
    return false;
  }
  t->sx = static_cast<float>(e->w) / static_cast<float>(e->originalWidth);
  t->sy = static_cast<float>(e->h) / static_cast<float>(e->originalHeight);
  t->perTile = e->xOffset != 0 || e->yOffset != 0 || e->cropWidth != e->originalWidth ||
               e->cropHeight != e->originalHeight;
  if (t->perTile) return true;
  const TextureSlot* slot = Texture_GetRecord(e->texture);
  const float us = slot->uScale, vs = slot->vScale;
  t->texture = slot->texture;
  t->uBase = static_cast<float>(e->x) * us + bx * us * t->sx;
  t->vBase = static_cast<float>(e->y) * vs + by * vs * t->sy;
  t->uSize = w * us * t->sx;
  t->vSize = h * vs * t->sy;
  t->uStep = 2 * bx * us * t->sx + t->uSize;
  t->vStep = 2 * by * vs * t->sy + t->vSize;
  return true;
}

// The frame an animated tile shows at 'frame' (truncated): -1 when the frame is not a number of
// the tile set's frames, so that Background_TileFrame answers 0.
int32_t TileFrameIndex(float frame, int32_t framesPerTile) {
  if (!(frame > -1.0f && frame < static_cast<float>(framesPerTile))) return -1;
  return static_cast<int32_t>(frame);
}

// Writes one tile's two triangles (top-left, top-right, bottom-left) and (bottom-left,
// top-right, bottom-right) at x0, y0. Mirror swaps the texture's left and right, flip its top
// and bottom; rotate turns the image a quarter clockwise.
void WriteTileQuad(GRTexturedVertex* v, const TileTexture& t, const CBackground* set, uint32_t id,
                   uint32_t word, float x0, float y0, float z, uint32_t colour) {
  const uint32_t columns = static_cast<uint32_t>(set->tileColumns);
  const float tu = static_cast<float>(id % columns), tv = static_cast<float>(id / columns);
  float l = tu * t.uStep + t.uBase, r = l + t.uSize;
  float top = tv * t.vStep + t.vBase, b = top + t.vSize;
  if ((word & kTileMirror) != 0) std::swap(l, r);
  if ((word & kTileFlip) != 0) std::swap(top, b);
  const float x1 = x0 + static_cast<float>(set->tileWidth);
  const float y1 = y0 + static_cast<float>(set->tileHeight);
  GRTexturedVertex tl{l, top, colour, x0, y0, z}, tr{r, top, colour, x1, y0, z};
  GRTexturedVertex bl{l, b, colour, x0, y1, z}, br{r, b, colour, x1, y1, z};
  if ((word & kTileRotate) != 0) {
    tl.u = l, tl.v = b;
    tr.u = l, tr.v = top;
    bl.u = r, bl.v = b;
    br.u = r, br.v = top;
  }
  v[0] = tl, v[1] = tr, v[2] = bl;
  v[3] = bl, v[4] = tr, v[5] = br;
}

// One tile through the page-entry drawing (a trimmed entry): the source rectangle of tile 'id'
// drawn at the cell origin (ox, oy), flipped by negative scales and turned by -90 degrees.
void DrawTileGeneral(const CBackground* set, const TileTexture& t, uint32_t id, uint32_t word,
                     float ox, float oy, uint32_t colour, float alpha) {
  const uint32_t columns = static_cast<uint32_t>(set->tileColumns);
  const float tu = static_cast<float>(id % columns), tv = static_cast<float>(id / columns);
  const float w = static_cast<float>(set->tileWidth), h = static_cast<float>(set->tileHeight);
  const float bx = static_cast<float>(set->outputBorderX) * t.sx;
  const float by = static_cast<float>(set->outputBorderY) * t.sy;
  const bool mirror = (word & kTileMirror) != 0, flip = (word & kTileFlip) != 0;
  const bool rotate = (word & kTileRotate) != 0;
  const float x = rotate ? ox + (flip ? 0 : h) : ox + (mirror ? w : 0);
  const float y = rotate ? oy + (mirror ? w : 0) : oy + (flip ? h : 0);
  Background_DrawGeneral(set, tu * (2 * bx + w * t.sx) + bx, tv * (2 * by + h * t.sy) + by,
                         w * t.sx, h * t.sy, x, y, (mirror ? -1.0f : 1.0f) / t.sx,
                         (flip ? -1.0f : 1.0f) / t.sy, rotate ? -90.0f : 0.0f, colour, colour,
                         colour, colour, alpha);
}

// The cell range [first, end) of one axis that a cull span covers, from the truncated origin.
void CellRange(float low, float high, float origin, int32_t size, int32_t count, int32_t* first,
               int32_t* end) {
  const double o = std::trunc(static_cast<double>(origin));
  const double a = std::trunc((static_cast<double>(low) - o) / size);
  const double b = std::trunc((static_cast<double>(high) - o + size) / size);
  *first = static_cast<int32_t>(std::clamp(a, 0.0, static_cast<double>(count)));
  *end = static_cast<int32_t>(std::clamp(b, 0.0, static_cast<double>(count)));
}

// The batch path: the visible cells row by row into runs of reserved quads.
void DrawTilemapBatched(const CullRect& rect, const CBackground* set, const TileTexture& t,
                        const CLayerTilemapElement* e, float ox, float oy, float z) {
  int32_t col0, colEnd, row0, rowEnd;
  CellRange(rect.left, rect.right, ox, set->tileWidth, e->width, &col0, &colEnd);
  CellRange(rect.top, rect.bottom, oy, set->tileHeight, e->height, &row0, &rowEnd);
  if (row0 >= rowEnd || col0 >= colEnd) return;
  const uint32_t mask = e->mask & g_LayerSystem.globalTileMask;
  const int32_t frame = TileFrameIndex(e->frame, set->framesPerTile);
  const float w = static_cast<float>(set->tileWidth), h = static_cast<float>(set->tileHeight);
  int64_t cellsLeft = int64_t{rowEnd - row0} * (colEnd - col0);
  GRTexturedVertex* run = nullptr;
  int32_t quadsLeft = 0;
  for (int32_t row = row0; row < rowEnd; ++row) {
    const uint32_t* cells = e->cells + static_cast<int64_t>(row) * e->width;
    for (int32_t col = col0; col < colEnd; ++col, --cellsLeft) {
      const uint32_t word = cells[col] & mask;
      const uint32_t index = word & kTileIndexMask;
      if (index == 0) continue;
      const uint32_t id = Background_TileFrame(set, index, frame);
      if (id == 0) continue;
      if (quadsLeft == 0) {
        quadsLeft = static_cast<int32_t>(std::min<int64_t>(cellsLeft, kTilemapRunQuads));
        run = static_cast<GRTexturedVertex*>(
            GR_Batch_AllocVerts(kPrimTriangleList, t.texture, 24, quadsLeft * 6));
        if (run == nullptr) return;  // the runs before stay whole quads
      }
      WriteTileQuad(run, t, set, id, word, static_cast<float>(col) * w + ox,
                    static_cast<float>(row) * h + oy, z, kOpaqueWhite);
      run += 6;
      --quadsLeft;
    }
  }
  if (quadsLeft > 0) GR_Batch_ReturnVerts(quadsLeft * 6);
}

// The per-tile path: every cell, without culling, at the current drawing depth.
void DrawTilemapPerTile(const CBackground* set, const TileTexture& t,
                        const CLayerTilemapElement* e, float ox, float oy) {
  const uint32_t mask = e->mask & g_LayerSystem.globalTileMask;
  const int32_t frame = TileFrameIndex(e->frame, set->framesPerTile);
  const float w = static_cast<float>(set->tileWidth), h = static_cast<float>(set->tileHeight);
  for (int32_t row = 0; row < e->height; ++row) {
    for (int32_t col = 0; col < e->width; ++col) {
      const uint32_t word = e->cells[static_cast<int64_t>(row) * e->width + col] & mask;
      const uint32_t index = word & kTileIndexMask;
      if (index == 0) continue;
      const uint32_t id = Background_TileFrame(set, index, frame);
      if (id == 0) continue;
      DrawTileGeneral(set, t, id, word, ox + static_cast<float>(col) * w,
                      oy + static_cast<float>(row) * h, kOpaqueWhite, 1.0f);
    }
  }
}

// ---------------------------------------------------------------------------------------------
// Element kinds

// An instance element: its Draw event with the instance recorded as the one being drawn, or its
// sprite's default drawing.
void DrawInstanceElement(CInstance* i) {
  constexpr uint32_t kNotDrawn =
      kInstanceFlagDestroyed | kInstanceFlagDrawnBySequence | kInstanceFlagDeferredDestroy;
  if ((i->instanceFlags & kInstanceFlagVisible) == 0 || (i->instanceFlags & kNotDrawn) != 0) return;
  if (i->objectType == nullptr) return;
  Layer_DrawInstance(i);
}

// Fills the whole target with a colour: identity matrices, culling and fog off, one strip.
void FillTarget(uint32_t colour) {
  float world[16], view[16], projection[16];
  GR_D3D_GetMatrix(2, world);
  GR_D3D_GetMatrix(0, view);
  GR_D3D_GetMatrix(1, projection);
  GR_D3D_SetViewProjection(kMatrixIdentity.m, kMatrixIdentity.m, kMatrixIdentity.m);
  GPUState_Push();
  GPUState_SetRenderState(kRSCullMode, 0);
  GPUState_SetRenderState(kRSFogEnable, 0);
  const TextureSlot* white = g_GraphicsState.whiteTextureEntry;
  GRTexture* texture = white != nullptr ? white->texture : nullptr;
  static constexpr float kCorners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  const bool userShader = g_LayerDrawHooks.userShaderSet != nullptr && g_LayerDrawHooks.userShaderSet();
  if (userShader) {
    auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleStrip, texture, 24, 4));
    if (v != nullptr) {
      for (int32_t k = 0; k < 4; ++k) {
        v[k] = {(kCorners[k][0] + 1) / 2, (kCorners[k][1] + 1) / 2, colour, kCorners[k][0],
                kCorners[k][1], 1.0f};
      }
    }
  } else {
    struct ColourVertex {
      float x, y, z;
      uint32_t colour;
    };
    auto* v = static_cast<ColourVertex*>(GR_Batch_AllocVerts(kPrimTriangleStrip, texture, 16, 4));
    if (v != nullptr) {
      for (int32_t k = 0; k < 4; ++k) v[k] = {kCorners[k][0], kCorners[k][1], 1.0f, colour};
    }
  }
  GR_Batch_Flush();
  GR_D3D_SetViewProjection(world, view, projection);
  GPUState_Pop();
}

void DrawBackgroundElement(const CullRect& rect, const CLayer* layer, const LayerBackgroundData* d) {
  if (!d->visible) return;
  CSprite* sprite = Sprite_Get(d->sprite);
  if (sprite == nullptr) {
    FillTarget(Colour_SetAlpha(d->blend, Colour_FloatToByte(d->alpha)));
    return;
  }
  float xs = d->xScale, ys = d->yScale;
  const CRoom* room = Room_Current();
  if (d->stretch && room != nullptr) {
    xs = static_cast<float>(room->width) / static_cast<float>(sprite->width);
    ys = static_cast<float>(room->height) / static_cast<float>(sprite->height);
  }
  // Backgrounds are placed by their top-left corner whatever the sprite's origin.
  const int32_t xoffset = sprite->xoffset, yoffset = sprite->yoffset;
  sprite->xoffset = sprite->yoffset = 0;
  const float frame = std::isfinite(d->imageIndex) ? std::trunc(d->imageIndex) : 0.0f;
  sprite->DrawTiled(static_cast<int32_t>(std::clamp(frame, -2147483648.0f, 2147483520.0f)),
                    layer->x, layer->y, xs, ys, d->hTiled, d->vTiled, rect.left, rect.top,
                    rect.right - rect.left, rect.bottom - rect.top, d->blend, d->alpha);
  sprite->xoffset = xoffset;
  sprite->yoffset = yoffset;
}

// A float word of a tile record as an integer: truncated, 0 when it is not a number or lies
// outside the 32-bit range (the words of copied records are not always numbers).
int32_t WordToInt(float word) {
  if (!(word > -2147483648.0f && word < 2147483648.0f)) return 0;
  return static_cast<int32_t>(word);
}

// A colour kept as a float: its low 24 bits, 0 when it is not a number of the 32-bit range.
uint32_t WordToColour(float word) {
  if (!(word >= 0.0f && word < 4294967296.0f)) return 0;
  return static_cast<uint32_t>(word) & 0xFFFFFFu;
}

// A part of a sprite's first frame, culled against the rectangle first.
void DrawSpritePartCulled(const CullRect& rect, int32_t spriteIndex, float left, float top,
                          float width, float height, float x, float y, float xs, float ys,
                          uint32_t blend, float alpha) {
  const CSprite* sprite = Sprite_Get(spriteIndex);
  if (sprite == nullptr || !CullRect_Touches(rect, x, y, x + width * xs, y + height * ys)) return;
  sprite->DrawPart(0, left, top, width, height, x, y, xs, ys, blend, alpha);
}

// Old-style tilemap cells hold the words of a tile record: x, y, sprite, source left, top,
// width, height, depth, id, x scale, y scale.
void DrawOldTilemap(const CullRect& rect, const CLayer* layer, const CLayerOldTilemapElement* e) {
  for (const TileBlock* block = e->blocks.first; block != nullptr; block = block->next) {
    for (int32_t k = 0; k < block->used && k < 32; ++k) {
      const TileBlockCell& c = block->cells[k];
      if (c.visible == 0) continue;
      const float* w = c.words;
      DrawSpritePartCulled(rect, WordToInt(w[2]), w[3], w[4], w[5], w[6], w[0] + layer->x,
                           w[1] + layer->y, w[9], w[10],
                           WordToColour(c.blend), c.alpha);
    }
  }
}

void DrawElement(const CullRect& rect, CLayer* layer, CLayerElement* e) {
  switch (e->kind) {
    case LayerElementKind::Background:
      if (auto* d = static_cast<CLayerBackgroundElement*>(e)->data) DrawBackgroundElement(rect, layer, d);
      break;
    case LayerElementKind::Sprite: {
      auto* s = static_cast<CLayerSpriteElement*>(e);
      if (const CSprite* sprite = Sprite_Get(s->sprite)) {
        sprite->Draw(s->imageIndex, s->x + layer->x, s->y + layer->y, s->xScale, s->yScale,
                     s->angle, s->blend, s->alpha);
      }
      break;
    }
    case LayerElementKind::OldTilemap:
      DrawOldTilemap(rect, layer, static_cast<CLayerOldTilemapElement*>(e));
      break;
    case LayerElementKind::Tilemap:
      DrawTilemap(rect, layer, static_cast<CLayerTilemapElement*>(e), 0.0f, 0.0f, 0.0f);
      break;
    case LayerElementKind::ParticleSystem:
      if (g_LayerDrawHooks.particleSystemDraw != nullptr) {
        g_LayerDrawHooks.particleSystemDraw(static_cast<CLayerParticleElement*>(e)->particleSystem);
      }
      break;
    case LayerElementKind::Tile: {
      const auto* t = static_cast<CLayerTileElement*>(e);
      if (!t->visible) break;
      DrawSpritePartCulled(rect, t->sprite, static_cast<float>(t->left), static_cast<float>(t->top),
                           static_cast<float>(t->width), static_cast<float>(t->height),
                           t->x + layer->x, t->y + layer->y, t->xScale, t->yScale, t->blend,
                           t->alpha);
      break;
    }
    default:  // instances are walked by the caller; sequences draw themselves
      break;
  }
}

// Asks for the memory of the instance some elements after 'e'. The elements are small and
// mostly in cache, the instances they point to are not. The element ahead is found afresh from
// 'e' each time, while the list is whole: a Draw event may change the list.
// Always inlined, as the prefetch helpers of instance/instance_walk.h are.
[[gnu::always_inline]] inline void PrefetchInstanceAhead(const CLayerElement* e) {
  for (size_t n = 0; n < kInstancePrefetchAhead / 2 && e != nullptr; ++n) e = e->next;
  if (e != nullptr && e->kind == LayerElementKind::Instance) {
    const CInstance* i = static_cast<const CLayerInstanceElement*>(e)->instance;
    if (i != nullptr) Instance_PrefetchWalkFields(i);
  }
}

// A layer's elements in list order. The elements of deactivated instances are the last of the
// list, so the first of them ends the walk.
void DrawElements(const CullRect& rect, CLayer* layer) {
  for (CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) {
    PrefetchInstanceAhead(e);
    if (e->kind != LayerElementKind::Instance) {
      DrawElement(rect, layer, e);
      continue;
    }
    CInstance* i = static_cast<CLayerInstanceElement*>(e)->instance;
    if (i == nullptr) continue;
    if ((i->instanceFlags & kInstanceFlagDeactivated) != 0) return;
    DrawInstanceElement(i);
  }
}

void DrawLayer(const CullRect& rect, CLayer* layer) {
  Layer_SetDrawDepth(layer);
  const bool shader = Layer_Begin(layer, kEventDraw, 0);
  DrawElements(rect, layer);
  Layer_End(layer, shader, kEventDraw, 0);
}

}  // namespace

// ---- Layers ----

void Layer_DrawInstance(CInstance* i) {
  if (i->objectType != nullptr && Object_HasEvent(i->objectType, kEventDraw, 0)) {
    CInstance* const saved = Draw_CurrentInstance;
    Draw_CurrentInstance = i;
    PerformEventSafe(i, i, kEventDraw, 0);
    Draw_CurrentInstance = saved;
    return;
  }
  const CSprite* sprite = Sprite_Get(i->spriteIndex);
  if (sprite == nullptr) return;
  if ((i->instanceFlags & kInstanceFlagDefaultDraw) != 0) {
    sprite->DrawInstanceSimple(i);
  } else {
    sprite->DrawInstance(i);
  }
}

void Room_DrawLayers(const CullRect& rect) {
  CRoom* room = Room_Current();
  if (room == nullptr) return;
  LayerWalk walk(room);
  while (CLayer* layer = walk.Next()) {
    if (layer->visible) DrawLayer(rect, layer);
  }
  GR_Batch_Flush();
}

void Layer_SetDrawDepth(const CLayer* layer) {
  Draw_SetDepth(g_LayerSystem.drawDepthForced ? g_LayerSystem.forcedDrawDepth
                                              : static_cast<float>(layer->depth));
}

bool Layer_Begin(CLayer* layer, int32_t type, int32_t number) {
  if (layer->effectEnabled) Layer_CallEffectHook(layer, "layer_begin", type, number);
  const bool shader = layer->shader != -1;
  if (shader && g_LayerDrawHooks.shaderSet != nullptr) g_LayerDrawHooks.shaderSet(layer->shader);
  Layer_RunScript(layer->id, layer->beginScript, type, number);
  return shader;
}

void Layer_End(CLayer* layer, bool shaderSet, int32_t type, int32_t number) {
  Layer_RunScript(layer->id, layer->endScript, type, number);
  if (shaderSet && g_LayerDrawHooks.shaderReset != nullptr) g_LayerDrawHooks.shaderReset();
  if (layer->effectEnabled) Layer_CallEffectHook(layer, "layer_end", type, number);
}

void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t number) {
  EventScope scope(layerId, type, number);
  if (script.Kind() == kKindObject) {
    CInstance* self = LayerScriptInstance();
    if (self == nullptr) self = g_CameraManager.scriptInstance;
    RValue result{};
    CallMethod(self, self, &result, 0, &script, nullptr);
    RValue_Release(&result);
    return;
  }
  const int32_t id = ArgGetInt32(1, &script, 0);
  if (id == -1) return;
  CInstance* instance = LayerScriptInstance();
  if (instance == nullptr) return;
  instance->instanceFlags |= kInstanceFlagOnLayer;
  instance->layer = layerId;
  RValue result{};
  Script_Execute(id, instance, instance, 0, &result, nullptr);
  instance->instanceFlags &= ~kInstanceFlagOnLayer;
  instance->layer = -1;
  RValue_Release(&result);
}

void Layer_CallEffectHook(CLayer* layer, const char* name, int32_t type, int32_t number) {
  if (layer == nullptr || name == nullptr) return;
  if (g_LayerDrawHooks.isEffectObject == nullptr || !g_LayerDrawHooks.isEffectObject(layer->effect)) return;
  if (g_LayerDrawHooks.callEffectMethod == nullptr) return;
  EventScope scope(layer->id, type, number);
  g_LayerDrawHooks.callEffectMethod(layer, name);
}

// ---- Tiles ----

void DrawTilemap(const CullRect& rect, CLayer* layer, CLayerTilemapElement* element, float x,
                 float y, float depth) {
  if (element == nullptr || element->cells == nullptr) return;
  const CBackground* set = Background_Get(element->tileset);
  TileTexture t;
  if (set == nullptr || !TileSetTexture(set, &t)) return;
  const float ox = layer != nullptr ? element->x + layer->x : x;
  const float oy = layer != nullptr ? element->y + layer->y : y;
  if (t.perTile) {
    DrawTilemapPerTile(set, t, element, ox, oy);
  } else {
    DrawTilemapBatched(rect, set, t, element, ox, oy, layer != nullptr ? Draw_GetDepth() : depth);
  }
}

void DrawTile(CBackground* tileset, uint32_t word, int32_t frame, float x, float y, float depth) {
  TileTexture t;
  if (tileset == nullptr || tileset->framesPerTile <= 0 || !TileSetTexture(tileset, &t)) return;
  word &= g_LayerSystem.globalTileMask;
  const uint32_t index = word & kTileIndexMask;
  if (index == 0 || index >= static_cast<uint32_t>(tileset->tileCount)) return;
  // The remainder takes the sign of 'frame': a negative frame reads the frames of the tile
  // before, as long as the entry stays inside the table.
  const int64_t entry = int64_t{index} * tileset->framesPerTile + frame % tileset->framesPerTile;
  if (entry < 0) return;
  const uint32_t id = Background_TileFrame(tileset, static_cast<uint32_t>(entry / tileset->framesPerTile),
                                           static_cast<int32_t>(entry % tileset->framesPerTile));
  if (id == 0) return;
  const uint32_t colour = Colour_SetAlpha(Draw_GetColour(), Draw_GetAlphaByte());
  if (t.perTile) {
    DrawTileGeneral(tileset, t, id, word, x, y, Draw_GetColour(), Draw_GetAlpha());
    return;
  }
  auto* v = static_cast<GRTexturedVertex*>(GR_Batch_AllocVerts(kPrimTriangleList, t.texture, 24, 6));
  if (v != nullptr) WriteTileQuad(v, t, tileset, id, word, x, y, depth, colour);
}
