// A sprite's nine-slice settings as a script object (object kind 20, class "NineSlice"): border
// widths, the switch, the tile mode of each stretchable region, and the drawing code's geometry
// cache; and its properties "left", "top", "right", "bottom", "enabled" and "tilemode", read and
// written by name with an element index or none. Bad indices and bad arrays are reported as
// run-time errors before anything changes; an unknown tile mode inside a whole-array write is
// logged and stored as stretch (0). Writing a border marks the cache dirty; "enabled" does not.
// The collector owns every nine-slice object; a sprite keeps its own reachable through its
// Sprite_GCProxy (sprite/sprite_gc_proxy.h). Main thread only.
#pragma once

#include <cstdint>
#include <vector>

#include "value/object.h"

class CSprite;
struct GCDeferredFrees;
struct RValue;

// The object kind of nine-slice objects.
constexpr int32_t kObjectKindNineSlice = 20;

// The element index of an access that names no element.
constexpr int64_t kNineSliceNoIndex = INT32_MIN;
// Tile modes run from 0 (stretch) to this.
constexpr int32_t kNineSliceMaxTileMode = 4;

// The nine-slice settings of a sprite: border widths in frame pixels, the switch, and the tile
// mode (0 stretch to 4) of each of the five stretchable regions (left, top, right, bottom edge,
// centre). 'cache_dirty' asks the drawing code to rebuild its geometry; the cache fields below
// it belong to the drawing code (its bodies live with the drawing subsystem).
class CNineSliceData : public QBObjectBase {
 public:
  // Takes an object-table slot, object kind 20, class "NineSlice" with the shared prototype
  // "NineSlicePrototype" (made on first use); all borders 0, off, every mode stretch, cache dirty.
  CNineSliceData();
  ~CNineSliceData() override;
  // Frees the variables and deletes the object (on the main thread, or into the collector
  // thread's batch).
  void FreeInternal(bool keepSmallMap) override;
  void FreeVariablesDeferred(bool keepSmallMap, GCDeferredFrees* batch) override;

  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  bool enabled = false;
  int32_t tilemode[5] = {0, 0, 0, 0, 0};
  bool cache_dirty = true;

  // ---- Geometry cache of the tiled modes ----
  float cache_width = 0.0f;    // signed draw size the cache was built for
  float cache_height = 0.0f;
  int32_t cache_sprite = -1;   // index of the sprite it was built for
  int32_t cache_frame = -1;
  float cache_origin_x = 0.0f;  // the origin scaled to the draw, signs applied
  float cache_origin_y = 0.0f;
  std::vector<float> cache_positions;  // x, y per vertex (signs applied, origin not subtracted)
  std::vector<float> cache_uvs;        // u, v per vertex
  int32_t cache_rebuilds = 0;          // how many times the cache was rebuilt

  // Draws 'sprite''s frame as a 3 x 3 grid, draw size signed, angle in degrees.
  void Draw(float x, float y, float width, float height, float angle, uint32_t colour,
            float alpha, int32_t frame, const CSprite* sprite, bool ignoreOrigin);
  // Rebuilds the cache for one signed draw size, frame and sprite.
  void RebuildCache(float width, float height, int32_t frame, const CSprite* sprite);
  void AddCacheVertex(float x, float y, float u, float v);
  void FreeCache();
};

// A new empty nine-slice object, owned by the collector (freed once nothing reaches it).
CNineSliceData* NineSlice_Create();
// Forgets the shared prototype (shut-down and tests, once the object table is emptied).
void NineSlice_ForgetPrototype();

enum class NineSliceProperty { kLeft, kTop, kRight, kBottom, kEnabled, kTilemode };

// The property named 'name'; false for any other name.
bool NineSlice_FindProperty(const char* name, NineSliceProperty* out);
// 'result' (holding nothing, or left as it is after an error) becomes the property's value.
void NineSlice_GetProperty(const CNineSliceData& data, NineSliceProperty property, int64_t index,
                           RValue* result);
void NineSlice_SetProperty(CNineSliceData& data, NineSliceProperty property, int64_t index,
                           const RValue* value);
