// Drawing a room's layers: from the deepest layer to the nearest, each visible layer's begin
// hook, shader and begin script, then its elements in list order by kind (backgrounds, instances
// by their Draw event or default drawing, sprites, old-style tilemaps, tilemaps, particle systems,
// tiles; sequence elements are drawn by their sequences), then its end script, shader reset and
// end hook. Tilemaps go straight into the vertex batch, visiting only the cells inside the cull
// rectangle. Main thread only, inside a frame.
#pragma once

#include <cstdint>

#include "draw/cull_rect.h"
#include "value/rvalue.h"

class CInstance;
struct CBackground;
struct CLayer;
struct CLayerTilemapElement;

// What layer drawing asks of subsystems that plug in later (effects, shaders, particle systems).
// A null entry does nothing.
struct LayerDrawHooks {
  // Calls method 'name' of the layer's effect object with the layer id as argument; the layer's
  // 'effect' is known to hold an effect object.
  void (*callEffectMethod)(CLayer* layer, const char* name) = nullptr;
  // True when 'effect' holds an effect object (false when null: none exists yet).
  bool (*isEffectObject)(const RValue& effect) = nullptr;
  void (*shaderSet)(int32_t shader) = nullptr;
  void (*shaderReset)() = nullptr;
  // True while a script shader is set (false when null).
  bool (*userShaderSet)() = nullptr;
  void (*particleSystemDraw)(int32_t particleSystem) = nullptr;
};
extern LayerDrawHooks g_LayerDrawHooks;

// Draws every layer of the current room against the view's cull rectangle, then flushes the
// vertex batch.
void Room_DrawLayers(const CullRect& rect);
// Draws one instance: its Draw event when its object handles it (recorded as the instance being
// drawn for the event's time), else its sprite's default drawing. The caller checks visibility.
void Layer_DrawInstance(CInstance* instance);
// The drawing depth of a layer's content: the forced depth when one is set, else the layer's.
void Layer_SetDrawDepth(const CLayer* layer);
// Opens a layer for a pass of event 'type'/'number': its effect's "layer_begin" hook (when the
// effect is enabled), its shader, its begin script. True when a shader was set, which
// Layer_End then resets after the end script and before the "layer_end" hook.
bool Layer_Begin(CLayer* layer, int32_t type, int32_t number);
void Layer_End(CLayer* layer, bool shaderSet, int32_t type, int32_t number);
// Runs a layer's begin or end script (a method, or a script index; -1 runs nothing) with
// event_object, event_type and event_number set to the layer id, 'type' and 'number'.
void Layer_RunScript(int32_t layerId, const RValue& script, int32_t type, int32_t number);
// Calls the layer effect's method 'name' (nothing for a null layer or name, or without an effect
// object), with the event variables set as in Layer_RunScript.
void Layer_CallEffectHook(CLayer* layer, const char* name, int32_t type, int32_t number);
// Draws the tilemap's cells inside 'rect'. With a layer the origin is the element's position
// plus the layer's and the depth is the current drawing depth; without one the origin is (x, y)
// and the vertices take 'depth'.
void DrawTilemap(const CullRect& rect, CLayer* layer, CLayerTilemapElement* element, float x,
                 float y, float depth);
// Draws one tile of a tile set at (x, y): the tile data word (masked by the global tile mask)
// at animation frame 'frame', in the draw colour and alpha.
void DrawTile(CBackground* tileset, uint32_t word, int32_t frame, float x, float y, float depth);
