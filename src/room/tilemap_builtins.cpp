// The tile word, tilemap, draw and tile set built-ins. Every handler starts with its default
// result, checks its argument count, then finds its tilemap (element kind 5) by id in the target
// room; a missing room, element or tile set changes nothing. Stores never mask the word; the
// tile-index checks and drawing use the effective word (cell AND mask AND global mask). Sizes
// are checked before any block is made, so every cell index lies inside its block.
#include "room/tilemap_builtins.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <iterator>
#include <string>

#include "data/game_image.h"
#include "draw/cull_rect.h"
#include "platform/console.h"
#include "platform/memory_manager.h"
#include "room/background.h"
#include "room/layer.h"
#include "room/layer_args.h"
#include "room/layer_draw.h"
#include "room/layer_internal.h"
#include "room/room.h"
#include "room/room_list.h"
#include "value/instance.h"
#include "vm/arguments.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace {

// These are nineteen one bits, so the largest tile index a word can hold is 524287. The three
// flags below lie above this field, and bits 19 to 27 and bit 31 belong to none of the four
// constants.
constexpr uint32_t kTileIndexMask = 0x7FFFF;
constexpr uint32_t kTileMirror = 1u << 28;
constexpr uint32_t kTileFlip = 1u << 29;
constexpr uint32_t kTileRotate = 1u << 30;

// The word argument: the low 32 bits of the value, so a word read back passes through whole.
uint32_t WordArg(int32_t argc, const RValue* args, int32_t index) {
  // Signed and unsigned forms of a word meet here: 2147483649 and -2147483647 both become
  // 0x80000001, so the results of tilemap_get and of the tile_set_* handlers can be passed on
  // alike.
  return static_cast<uint32_t>(ArgGetInt32(argc, args, index));
}

// ---------------------------------------------------------------------------------------------
// Tile data words

bool WordCount(RValue& result, int32_t argc, int32_t expected, const char* name) {
  // The -1 is written before the check, so a caller that gets false can simply return and the
  // script sees -1.
  RValue_SetReal(&result, -1.0);
  return LayerArgs_CheckCount(argc, expected, name);
}

// Bit is a mask with one bit set, not a bit number: GetBit<kTileFlip> tests the word against
// 0x20000000.
template <uint32_t Bit>
void GetBit(RValue& result, int32_t argc, RValue* args, const char* name) {
  if (WordCount(result, argc, 1, name)) {
    RValue_SetReal(&result, (WordArg(argc, args, 0) & Bit) != 0 ? 1.0 : 0.0);
  }
}

// Setters give the new word as a signed 32-bit number.
template <uint32_t Bit>
void SetBit(RValue& result, int32_t argc, RValue* args, const char* name) {
  if (!WordCount(result, argc, 2, name)) return;
  uint32_t word = WordArg(argc, args, 0);
  // The test is strict, so exactly 0.5 clears the bit, as do negative values and NaN, while 1 sets
  // it. The other 31 bits of the word stay as they were.
  word = ArgGetFloat(argc, args, 1) > 0.5f ? word | Bit : word & ~Bit;
  RValue_SetReal(&result, static_cast<int32_t>(word));
}

void F_TileGetEmpty(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (WordCount(r, argc, 1, "tile_get_empty")) {
    // Only the index field counts: 0x10000000, a mirrored word with index 0, is still empty.
    RValue_SetReal(&r, (WordArg(argc, args, 0) & kTileIndexMask) == 0 ? 1.0 : 0.0);
  }
}
void F_TileGetIndex(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (WordCount(r, argc, 1, "tile_get_index")) {
    // The masked value is at most 524287, so it is never negative, even for a word with bit 31
    // set.
    RValue_SetReal(&r, WordArg(argc, args, 0) & kTileIndexMask);
  }
}
void F_TileGetMirror(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetBit<kTileMirror>(r, argc, args, "tile_get_mirror");
}
void F_TileGetFlip(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetBit<kTileFlip>(r, argc, args, "tile_get_flip");
}
void F_TileGetRotate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetBit<kTileRotate>(r, argc, args, "tile_get_rotate");
}
void F_TileSetEmpty(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (WordCount(r, argc, 1, "tile_set_empty")) {
    // Emptying clears the index and keeps the flags: 0x10000005 becomes 0x10000000. The result is
    // therefore not 0 for a mirrored, flipped or rotated tile.
    RValue_SetReal(&r, static_cast<int32_t>(WordArg(argc, args, 0) & ~kTileIndexMask));
  }
}
// The index is not masked: bits above the index field land in the upper bits.
void F_TileSetIndex(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (!WordCount(r, argc, 2, "tile_set_index")) return;
  // The old index must be cleared before the OR, or the two would mix: replacing index 5 by 2
  // would give 7. With word 0x10000005 and index 2 the result is 0x10000002.
  const uint32_t word = (WordArg(argc, args, 0) & ~kTileIndexMask) | WordArg(argc, args, 1);
  RValue_SetReal(&r, static_cast<int32_t>(word));
}
void F_TileSetMirror(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetBit<kTileMirror>(r, argc, args, "tile_set_mirror");
}
void F_TileSetFlip(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetBit<kTileFlip>(r, argc, args, "tile_set_flip");
}
void F_TileSetRotate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetBit<kTileRotate>(r, argc, args, "tile_set_rotate");
}

// ---------------------------------------------------------------------------------------------
// Finding tilemaps

struct FoundTilemap {
  // Null means the lookup failed, whatever the reason.
  CLayerTilemapElement* map = nullptr;
  // This may be null beside a valid map unless the lookup asked for onLayer, so only such callers
  // may read it without a test.
  CLayer* layer = nullptr;
};

// Chooses whether a failed lookup writes a console line; the value handed back is the same either
// way.
enum class Missing { kSilent, kConsole };

// The tilemap named by argument 0 in the target room; 'onLayer' also wants it on a layer.
FoundTilemap FindTilemap(int32_t argc, RValue* args, const char* name, Missing missing,
                         bool onLayer) {
  FoundTilemap found;
  found.map = LayerArgs_ElementAs<CLayerTilemapElement>(Layer_GetTargetRoom(), argc, args, 0,
                                                        LayerElementKind::Tilemap, &found.layer);
  // When the lookup yields an element but no layer, the element's own layer pointer is used
  // instead.
  if (found.map != nullptr && found.layer == nullptr) found.layer = found.map->layer;
  // Dropping the map here turns one without a layer into an ordinary miss, so the console line
  // below covers it too. PixelToCell relies on this when it reads the layer's offsets.
  if (onLayer && found.layer == nullptr) found.map = nullptr;
  if (found.map == nullptr && missing == Missing::kConsole) {
    LayerArgs_Console(name, "couldn't find specified tilemap");
  }
  return found;
}

// The tilemap of argument 0 after the -1 default and a count check.
CLayerTilemapElement* CheckedTilemap(RValue& result, int32_t argc, RValue* args, int32_t expected,
                                     const char* name, Missing missing = Missing::kSilent) {
  // The field setters built on this never replace the -1, so tilemap_x and its like give -1 after
  // a successful store as well as after a miss.
  RValue_SetReal(&result, -1.0);
  if (!LayerArgs_CheckCount(argc, expected, name)) return nullptr;
  return FindTilemap(argc, args, name, missing, false).map;
}

// The word goes out unsigned, so one with bit 31 set reads as a large positive number, up to
// 4294967295. The tile_set_* handlers give the same bits as a signed number.
void PutWord(RValue& result, uint32_t word) { RValue_SetReal(&result, word); }

uint32_t EffectiveIndex(const CLayerTilemapElement* map, uint32_t word) {
  // A narrow mask can bring a large index back into range: with an element mask of 0xFF and a full
  // global mask, word 0x105 (index 261) has the effective index 5.
  return map->mask & g_LayerSystem.globalTileMask & word & kTileIndexMask;
}

void ReportCorrupted(const char* name, const char* end = "") {
  // Callers use this for a map without a cell block, which includes a map created with a width or
  // height of 0. The end text lets a caller close the message with a line break.
  ReportError("%s() - tilemap element corrupted%s", name, end);
}

// ---------------------------------------------------------------------------------------------
// Creating and destroying

// Width x height words, all 0; null for an empty map. 'ok' is false when the size is refused
// (negative or beyond kTilemapMaxCells) or memory runs out.
uint32_t* NewCells(int32_t width, int32_t height, bool* ok) {
  *ok = false;
  // The signs have to be tested before multiplying: -2 by -3 gives 6 and would pass the limit
  // below.
  if (width < 0 || height < 0) return nullptr;
  // The product is formed in 64 bits because two 32-bit sizes can exceed 32 bits: 65536 by 65536
  // is 4294967296.
  const int64_t count = int64_t{width} * height;
  // The limit itself is allowed: 16384 by 16384 is exactly 2^28 cells and passes, while 16385 by
  // 16384 is refused. 'ok' is still false at this return.
  if (count > kTilemapMaxCells) return nullptr;
  *ok = true;
  // Here null goes with a true 'ok', so callers must test 'ok' and not the pointer to learn of a
  // failure.
  if (count == 0) return nullptr;
  auto* cells = static_cast<uint32_t*>(MemoryManager::Alloc(
      static_cast<uint64_t>(count) * sizeof(uint32_t), __FILE__, __LINE__, true));
  // 'ok' was already set for an accepted size, so a failed allocation has to take it back.
  if (cells == nullptr) *ok = false;
  return cells;
}

void F_LayerTilemapCreate(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 6, "layer_tilemap_create")) return;
  CRoom* room = Layer_GetTargetRoom();
  // The layer is resolved before anything is allocated, so an unknown layer leaves nothing to
  // release.
  CLayer* layer = LayerArgs_Layer(room, argc, args, 0);
  if (layer == nullptr) {
    ReportErrorText("layer_tilemap_create() - could not find specified layer in current room\n");
    return;
  }
  // The sizes are used as given. A 0 is accepted here and makes a map without cells, whereas
  // TilemapElement_Resize raises it to 1.
  const int32_t width = ArgGetInt32(argc, args, 4), height = ArgGetInt32(argc, args, 5);
  bool ok = false;
  // The cells are made before the element is taken from the pool, so a refused size leaves no
  // element to hand back.
  uint32_t* cells = NewCells(width, height, &ok);
  if (!ok) {
    g_pRuntimeConsole->Output("layer_tilemap_create() - tilemap size %d by %d refused\n", width,
                              height);
    return;
  }
  auto* map =
      static_cast<CLayerTilemapElement*>(LayerElementPool_Alloc(LayerElementKind::Tilemap));
  // The fields are filled before the element is added to the layer. The mask and frame are not
  // written here and keep what the pool gave them.
  map->tileset = ArgGetInt32(argc, args, 3);
  map->x = ArgGetFloat(argc, args, 1);
  map->y = ArgGetFloat(argc, args, 2);
  map->width = width;
  map->height = height;
  map->cells = cells;
  // The script's result is what adding the element returns. The target room need not be the
  // running one, and the last argument is true only when they are the same.
  RValue_SetReal(&r, Layer_AddElement(room, layer, map, room == Room_Current()));
}

void F_LayerTilemapDestroy(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 1, "layer_tilemap_destroy")) return;
  if (CRoom* room = Layer_GetTargetRoom()) {
    // The id alone picks the element, as this handler tests no kind. The result stays -1 whether
    // or not something was destroyed.
    Layer_DestroyElementById(room, ArgGetInt32(argc, args, 0), true, false);
  }
}

void F_LayerTilemapExists(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 2, "layer_tilemap_exists")) return;
  // From here on a miss reads as 0, so -1 is left to mean a wrong argument count.
  RValue_SetReal(&r, 0.0);
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_tilemap_exists", "specified tilemap not found");
    return;
  }
  // The search covers the named layer only, so a tilemap that lies on another layer of the room
  // gives 0.
  const CLayerElement* e = Layer_FindElementInLayer(layer, ArgGetInt32(argc, args, 1));
  RValue_SetReal(&r, e != nullptr && e->kind == LayerElementKind::Tilemap ? 1.0 : 0.0);
}

// The tilemap a room's tilemap layer was built with carries the layer's name.
void F_LayerTilemapGetId(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 1, "layer_tilemap_get_id")) return;
  CLayer* layer = LayerArgs_Layer(Layer_GetTargetRoom(), argc, args, 0);
  if (layer == nullptr) {
    LayerArgs_Console("layer_tilemap_get_id", "specified tilemap not found");
    return;
  }
  const CLayerElement* e = Layer_FindElementByNameInLayer(layer, layer->name);
  // The kind is tested because an element of another kind could bear the layer's name; then the
  // result stays -1.
  if (e != nullptr && e->kind == LayerElementKind::Tilemap) RValue_SetReal(&r, e->id);
}

// ---------------------------------------------------------------------------------------------
// Fields

void F_TilemapTileset(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (auto* m = CheckedTilemap(r, argc, args, 2, "tilemap_tileset")) {
    // The id is stored without being looked up. Handlers that need the tile set resolve it through
    // Background_Get each time they run.
    m->tileset = ArgGetInt32(argc, args, 1);
  }
}
void F_TilemapX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // The position is relative to the layer: the pixel handlers add the layer's own offset to it.
  if (auto* m = CheckedTilemap(r, argc, args, 2, "tilemap_x")) m->x = ArgGetFloat(argc, args, 1);
}
void F_TilemapY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (auto* m = CheckedTilemap(r, argc, args, 2, "tilemap_y")) m->y = ArgGetFloat(argc, args, 1);
}

// Field is a pointer to member of deduced type, so float, signed and unsigned fields share this
// one body. A double holds each 32-bit integer exactly, and an unsigned mask comes out positive.
template <auto Field>
void GetField(RValue& r, int32_t argc, RValue* args, const char* name,
              Missing missing = Missing::kSilent) {
  if (auto* m = CheckedTilemap(r, argc, args, 1, name, missing)) {
    RValue_SetReal(&r, static_cast<double>(m->*Field));
  }
}
void F_TilemapGetX(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CLayerTilemapElement::x>(r, argc, args, "tilemap_get_x");
}
void F_TilemapGetY(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CLayerTilemapElement::y>(r, argc, args, "tilemap_get_y");
}
void F_TilemapGetWidth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CLayerTilemapElement::width>(r, argc, args, "tilemap_get_width");
}
void F_TilemapGetHeight(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CLayerTilemapElement::height>(r, argc, args, "tilemap_get_height");
}
void F_TilemapGetTileset(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CLayerTilemapElement::tileset>(r, argc, args, "tilemap_get_tileset");
}
void F_TilemapGetFrame(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CLayerTilemapElement::frame>(r, argc, args, "tilemap_get_frame", Missing::kConsole);
}
void F_TilemapGetMask(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetField<&CLayerTilemapElement::mask>(r, argc, args, "tilemap_get_mask", Missing::kConsole);
}
void F_TilemapSetMask(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (auto* m = CheckedTilemap(r, argc, args, 2, "tilemap_set_mask", Missing::kConsole)) {
    // The stored cell words are not touched, so bits hidden by a narrow mask come back when the
    // mask is widened again.
    m->mask = ArgGetUInt32(argc, args, 1);
  }
}

template <bool Width>
void GetTileSize(RValue& r, int32_t argc, RValue* args, const char* name) {
  const auto* m = CheckedTilemap(r, argc, args, 1, name);
  if (m == nullptr) return;
  // The map holds only a tile set id, so the tile size is read from the set at each call and
  // follows a change made by tilemap_tileset. An unknown id is reported and leaves -1.
  const CBackground* set = Background_Get(m->tileset);
  if (set == nullptr) {
    ReportError("%s() - could not find tileset for this map", name);
    return;
  }
  RValue_SetReal(&r, Width ? set->tileWidth : set->tileHeight);
}
void F_TilemapGetTileWidth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetTileSize<true>(r, argc, args, "tilemap_get_tile_width");
}
void F_TilemapGetTileHeight(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  GetTileSize<false>(r, argc, args, "tilemap_get_tile_height");
}

// One body serves both dimensions: Width picks which of them argument 1 replaces, and the other is
// passed on as it stands.
template <bool Width>
void SetSize(RValue& r, int32_t argc, RValue* args, const char* name) {
  auto* m = CheckedTilemap(r, argc, args, 2, name);
  if (m == nullptr) return;
  const int32_t size = ArgGetInt32(argc, args, 1);
  // Sizes below 1 are raised to 1 inside the call, so a negative size is not refused; only one
  // over the cell limit or a failed allocation is. Setting the width of a 0 by 0 map to 5 gives 5
  // by 1.
  if (!TilemapElement_Resize(m, Width ? size : m->width, Width ? m->height : size)) {
    g_pRuntimeConsole->Output("%s() - tilemap size %d by %d refused\n", name,
                              Width ? size : m->width, Width ? m->height : size);
  }
}
void F_TilemapSetWidth(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetSize<true>(r, argc, args, "tilemap_set_width");
}
void F_TilemapSetHeight(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetSize<false>(r, argc, args, "tilemap_set_height");
}

void F_TilemapGetGlobalMask(RValue& r, CInstance*, CInstance*, int32_t, RValue*) {
  PutWord(r, g_LayerSystem.globalTileMask);
}
void F_TilemapSetGlobalMask(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (LayerArgs_CheckCount(argc, 1, "tilemap_set_global_mask")) {
    // This one mask is shared by all tilemaps and is combined with each map's own, so the change
    // also alters which indices the two tilemap_set handlers accept.
    g_LayerSystem.globalTileMask = ArgGetUInt32(argc, args, 0);
  }
}

// ---------------------------------------------------------------------------------------------
// Cells

bool InMap(const CLayerTilemapElement* m, int32_t x, int32_t y) {
  // The upper bounds are exclusive, so a map with a width or height of 0 contains no cell at all.
  return x >= 0 && x < m->width && y >= 0 && y < m->height;
}
uint32_t& Cell(CLayerTilemapElement* m, int32_t x, int32_t y) {
  // Cells lie row by row: in a map 10 wide, (3, 2) is entry 23. The caller must have checked or
  // clamped x and y first and know that the cell block exists.
  return m->cells[static_cast<int64_t>(y) * m->width + x];
}

void F_TilemapGet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  auto* m = CheckedTilemap(r, argc, args, 3, "tilemap_get", Missing::kConsole);
  if (m == nullptr) return;
  if (m->cells == nullptr) {
    ReportCorrupted("tilemap_get");
    return;
  }
  const int32_t x = ArgGetInt32(argc, args, 1), y = ArgGetInt32(argc, args, 2);
  // A position outside the map silently keeps the -1. No stored word can be mistaken for it,
  // because words are given as unsigned numbers.
  if (InMap(m, x, y)) PutWord(r, Cell(m, x, y));
}

void F_TilemapSet(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCountText(argc, 4, "tilemap_set() - wrong number of arguments\n")) return;
  // Past the count check every failure reads as false, so -1 marks a wrong argument count.
  RValue_SetBool(&r, false);
  auto* m = FindTilemap(argc, args, "tilemap_set", Missing::kConsole, false).map;
  if (m == nullptr) return;
  if (m->cells == nullptr) {
    g_pRuntimeConsole->Output("tilemap_set() - tilemap is 0 by 0, not setting anything\n");
    return;
  }
  // The word sits at argument 1, so the cell position comes one place later than in tilemap_get.
  const int32_t x = ArgGetInt32(argc, args, 2), y = ArgGetInt32(argc, args, 3);
  if (!InMap(m, x, y)) return;
  const uint32_t word = WordArg(argc, args, 1);
  const CBackground* set = Background_Get(m->tileset);
  // Raising a negative count to 0 matters, since cast to unsigned it would be huge and let every
  // index pass. With 10 tiles, indices 0 to 9 are accepted; with none, even index 0 is refused. If
  // the tile set is unknown, the check is skipped and the word is stored.
  if (set != nullptr && EffectiveIndex(m, word) >= static_cast<uint32_t>(std::max(set->tileCount, 0))) {
    g_pRuntimeConsole->Output("tilemap_set() - tile index outside tile set size\n");
    return;
  }
  // The masks served the check only; the cell gets the word with all its bits.
  Cell(m, x, y) = word;
  RValue_SetBool(&r, true);
}

// A pixel of the room as a cell of a tilemap on a layer: its column and row, unclamped. False
// (after the report) for a map without cells or tile set, false silently outside the map.
struct PixelCell {
  // Filled only when PixelToCell returns true, so the struct must not be read after a false
  // return.
  CLayerTilemapElement* map = nullptr;
  int32_t column = 0, row = 0;
};

bool PixelToCell(int32_t argc, RValue* args, const char* name, const char* end, int32_t xArg,
                 PixelCell* out) {
  // The map must be on a layer, because the layer's offset is part of the position worked out
  // below.
  const FoundTilemap found = FindTilemap(argc, args, name, Missing::kConsole, true);
  CLayerTilemapElement* m = found.map;
  if (m == nullptr) return false;
  if (m->cells == nullptr) {
    ReportCorrupted(name, end);
    return false;
  }
  const CBackground* set = Background_Get(m->tileset);
  if (set == nullptr) {
    ReportError("%s() - could not find tileset for this map%s", name, end);
    return false;
  }
  // The pixel is made relative to the map's corner: with the map at 10 on a layer at 20, pixel 94
  // gives 64, which is column 2 for tiles 32 wide. The y argument must directly follow the x
  // argument.
  const float dx = ArgGetFloat(argc, args, xArg) - (m->x + found.layer->x);
  const float dy = ArgGetFloat(argc, args, xArg + 1) - (m->y + found.layer->y);
  // The spans are taken as doubles, since a tile size times a large map width could overflow 32
  // bits.
  const double spanX = static_cast<double>(set->tileWidth) * m->width;
  const double spanY = static_cast<double>(set->tileHeight) * m->height;
  // The condition is written as a negated range so that NaN, which fails every comparison, is
  // turned away. A tile size of 0 gives an empty span and also leaves here, which keeps the
  // divisions below from dividing by zero.
  if (!(dx >= 0.0f && dx < spanX && dy >= 0.0f && dy < spanY)) return false;
  const float rw = 1.0f / static_cast<float>(set->tileWidth);
  const float rh = 1.0f / static_cast<float>(set->tileHeight);
  out->map = m;
  // Multiplying by a rounded reciprocal can land just past the true quotient, so a pixel at the
  // far edge may yield a column equal to the width. Callers that index cells therefore clamp
  // first.
  out->column = static_cast<int32_t>(std::floor(dx * rw));
  out->row = static_cast<int32_t>(std::floor(dy * rh));
  return true;
}

void ClampIntoMap(PixelCell* c) {
  // Call this only after PixelToCell succeeded: its range test passes only with a width and height
  // of at least 1, which keeps the upper bound from falling below 0 as std::clamp requires.
  c->column = std::clamp(c->column, 0, c->map->width - 1);
  c->row = std::clamp(c->row, 0, c->map->height - 1);
}

void F_TilemapGetAtPixel(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 3, "tilemap_get_at_pixel")) return;
  PixelCell c;
  if (!PixelToCell(argc, args, "tilemap_get_at_pixel", "", 1, &c)) return;
  // The clamp must come before Cell, which does no bounds check of its own.
  ClampIntoMap(&c);
  PutWord(r, Cell(c.map, c.column, c.row));
}

void F_TilemapSetAtPixel(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 4, "tilemap_set_at_pixel")) return;
  RValue_SetBool(&r, false);
  PixelCell c;
  // The position starts at argument 2 because the word takes argument 1. The line break goes on
  // the end of this handler's error texts.
  if (!PixelToCell(argc, args, "tilemap_set_at_pixel", "\n", 2, &c)) return;
  ClampIntoMap(&c);
  const uint32_t word = WordArg(argc, args, 1);
  const CBackground* set = Background_Get(c.map->tileset);
  // The set needs no null test: PixelToCell has just resolved the same id and returns false when
  // it is unknown. This is where the handler differs from tilemap_set, which stores even without a
  // tile set.
  if (EffectiveIndex(c.map, word) >= static_cast<uint32_t>(std::max(set->tileCount, 0))) {
    g_pRuntimeConsole->Output("tilemap_set_at_pixel() - tile index outside tile set count\n");
    return;
  }
  Cell(c.map, c.column, c.row) = word;
  RValue_SetBool(&r, true);
}

template <bool Column>
void CellAtPixel(RValue& r, int32_t argc, RValue* args, const char* name) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 3, name)) return;
  PixelCell c;
  // The column or row is given without the clamp that the two word handlers apply.
  if (PixelToCell(argc, args, name, "", 1, &c)) RValue_SetReal(&r, Column ? c.column : c.row);
}
void F_TilemapGetCellXAtPixel(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CellAtPixel<true>(r, argc, args, "tilemap_get_cell_x_at_pixel");
}
void F_TilemapGetCellYAtPixel(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CellAtPixel<false>(r, argc, args, "tilemap_get_cell_y_at_pixel");
}

void F_TilemapClear(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 2, "tilemap_clear")) return;
  // Unlike tilemap_get and tilemap_set, this asks for a map that is on a layer, and a miss leaves
  // no console line.
  CLayerTilemapElement* m = FindTilemap(argc, args, "tilemap_clear", Missing::kSilent, true).map;
  if (m == nullptr) return;
  if (m->cells == nullptr) {
    ReportCorrupted("tilemap_clear");
    return;
  }
  // Every cell gets the given word whole, not necessarily 0, and its index is not compared with
  // the tile set's size. The count is multiplied in 64 bits, and the result stays -1 after success
  // too.
  std::fill_n(m->cells, int64_t{m->width} * m->height, WordArg(argc, args, 1));
}

// ---------------------------------------------------------------------------------------------
// Drawing

float CallerDepth(CInstance* self) { return static_cast<float>(GetObjectDepth(self)); }

void F_DrawTile(RValue& r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  RValue_SetReal(&r, -1.0);
  if (!LayerArgs_CheckCount(argc, 5, "draw_tile")) return;
  // Argument 0 is a tile set id here, not an element id, so no tilemap or room is involved.
  CBackground* set = Background_Get(ArgGetInt32(argc, args, 0));
  if (set == nullptr) {
    LayerArgs_Console("draw_tile", "couldn't find specified tilemap");
    return;
  }
  const uint32_t word = WordArg(argc, args, 1);
  // The index is compared as it stands in the word: no element exists to supply a mask, and the
  // global mask is not applied either. For a set of 10 tiles, 0 to 9 pass.
  if ((word & kTileIndexMask) >= static_cast<uint32_t>(std::max(set->tileCount, 0))) {
    LayerArgs_Console("draw_tile", "tile index outside tile set count");
    return;
  }
  // The word goes on whole so that the flag bits reach the drawing code, and the depth is taken
  // from the calling instance.
  DrawTile(set, word, ArgGetInt32(argc, args, 2), ArgGetFloat(argc, args, 3),
           ArgGetFloat(argc, args, 4), CallerDepth(self));
}

// The map's own position and its layer's offsets are not used: its origin is (x, y).
void F_DrawTilemap(RValue& r, CInstance* self, CInstance*, int32_t argc, RValue* args) {
  auto* m = CheckedTilemap(r, argc, args, 3, "draw_tilemap", Missing::kConsole);
  if (m == nullptr) return;
  if (m->cells == nullptr) {
    ReportCorrupted("draw_tilemap");
    return;
  }
  // The lookup did not ask for a layer, so a tilemap without one can be drawn as well.
  DrawTilemap(Graphics_GetCullRect(), nullptr, m, ArgGetFloat(argc, args, 1),
              ArgGetFloat(argc, args, 2), CallerDepth(self));
}

// ---------------------------------------------------------------------------------------------
// Tile sets

const char kNoBackground[] = "Trying to get texture from non-existing background.";

void PutTexture(RValue& r, const CBackground* set) {
  // Whatever r held is released first, so r must already be a valid value; a fresh local has to be
  // initialised before it comes here.
  RValue_Free(&r);
  r.v64 = static_cast<int64_t>(Background_GetTexture(set));
  r.flags = 0;
  r.kind = kKindPtr;
}

void F_TilesetGetTexture(RValue& r, CInstance*, CInstance*, int32_t argc, RValue* args) {
  // No -1 default is written here: for an unknown tile set r keeps what the caller had put in it.
  const CBackground* set = Background_Get(ArgGetInt32(argc, args, 0));
  if (set == nullptr) {
    ReportErrorText(kNoBackground);
    return;
  }
  PutTexture(r, set);
}

// The uvs of the tile set's texture value, as texture_get_uvs gives them.
void F_TilesetGetUvs(RValue& r, CInstance* self, CInstance* other, int32_t argc, RValue* args) {
  const CBackground* set = Background_Get(ArgGetInt32(argc, args, 0));
  if (set == nullptr) {
    ReportErrorText(kNoBackground);
    return;
  }
  int32_t id = -1;
  // The handler is found by name at each call. The id is checked against the table's bounds
  // because it is used as an index below; if the lookup fails, r is left as it was.
  if (!CodeFindFunctionId("texture_get_uvs", &id) || id < 0 || id >= g_BuiltinCount) return;
  RValue texture;
  // PutTexture releases the old content first, so this local must not reach it uninitialised.
  RValue_SetUndefined(&texture);
  PutTexture(texture, set);
  // The local stands in as a one-entry argument list, and the called handler writes straight into
  // this handler's result.
  g_BuiltinFunctions[id].handler(r, self, other, 1, &texture);
}

// Each row ties a script name to its handler and an argument count. Handlers that quote their name
// in messages hold their own copy of it, so a rename has to change both places.
constexpr BuiltinDef kTilemapBuiltins[] = {
    {"tile_get_empty", F_TileGetEmpty, 1},
    {"tile_get_index", F_TileGetIndex, 1},
    {"tile_get_mirror", F_TileGetMirror, 1},
    {"tile_get_flip", F_TileGetFlip, 1},
    {"tile_get_rotate", F_TileGetRotate, 1},
    {"tile_set_empty", F_TileSetEmpty, 1},
    {"tile_set_index", F_TileSetIndex, 2},
    {"tile_set_mirror", F_TileSetMirror, 2},
    {"tile_set_flip", F_TileSetFlip, 2},
    {"tile_set_rotate", F_TileSetRotate, 2},
    {"layer_tilemap_create", F_LayerTilemapCreate, 6},
    {"layer_tilemap_destroy", F_LayerTilemapDestroy, 1},
    {"layer_tilemap_exists", F_LayerTilemapExists, 2},
    {"layer_tilemap_get_id", F_LayerTilemapGetId, 1},
    {"tilemap_tileset", F_TilemapTileset, 2},
    {"tilemap_x", F_TilemapX, 2},
    {"tilemap_y", F_TilemapY, 2},
    {"tilemap_get_x", F_TilemapGetX, 1},
    {"tilemap_get_y", F_TilemapGetY, 1},
    {"tilemap_get_width", F_TilemapGetWidth, 1},
    {"tilemap_get_height", F_TilemapGetHeight, 1},
    {"tilemap_get_tileset", F_TilemapGetTileset, 1},
    {"tilemap_get_tile_width", F_TilemapGetTileWidth, 1},
    {"tilemap_get_tile_height", F_TilemapGetTileHeight, 1},
    {"tilemap_get_frame", F_TilemapGetFrame, 1},
    {"tilemap_set_width", F_TilemapSetWidth, 1},
    {"tilemap_set_height", F_TilemapSetHeight, 1},
    {"tilemap_get_mask", F_TilemapGetMask, 1},
    {"tilemap_set_mask", F_TilemapSetMask, 2},
    {"tilemap_get_global_mask", F_TilemapGetGlobalMask, 0},
    {"tilemap_set_global_mask", F_TilemapSetGlobalMask, 1},
    {"tilemap_get", F_TilemapGet, 3},
    {"tilemap_set", F_TilemapSet, 4},
    {"tilemap_get_at_pixel", F_TilemapGetAtPixel, 3},
    {"tilemap_set_at_pixel", F_TilemapSetAtPixel, 4},
    {"tilemap_get_cell_x_at_pixel", F_TilemapGetCellXAtPixel, 3},
    {"tilemap_get_cell_y_at_pixel", F_TilemapGetCellYAtPixel, 3},
    {"tilemap_clear", F_TilemapClear, 2},
    {"draw_tile", F_DrawTile, 5},
    {"draw_tilemap", F_DrawTilemap, 3},
    {"tileset_get_uvs", F_TilesetGetUvs, 1},
    {"tileset_get_texture", F_TilesetGetTexture, 1},
};

}  // namespace

bool TilemapElement_Resize(CLayerTilemapElement* element, int32_t width, int32_t height) {
  // An unchanged size returns before the minimum is applied, so a 0 by 0 map asked for 0 by 0
  // stays without cells.
  if (element->width == width && element->height == height) return true;
  width = std::max(width, 1);
  height = std::max(height, 1);
  // The raised size may match after all: a 1 by 1 map asked for 0 by 0 ends here without a new
  // block.
  if (element->width == width && element->height == height) return true;
  bool ok = false;
  // The new block is made before the element is touched, which is what leaves the map intact on
  // failure. Both sizes are at least 1 here, so a true 'ok' also means a real block.
  uint32_t* cells = NewCells(width, height, &ok);
  if (!ok) return false;
  if (element->cells != nullptr) {
    // Only the overlap is kept: going from 4 by 3 to 6 by 2 copies 2 rows of 4 words. Rows are
    // copied one at a time because the start of row 1 moves from entry 4 to entry 6; the last 2
    // words of each new row stay 0.
    const int32_t rows = std::min(height, element->height);
    const int32_t columns = std::min(width, element->width);
    for (int32_t y = 0; y < rows; ++y) {
      std::memcpy(cells + static_cast<int64_t>(y) * width,
                  element->cells + static_cast<int64_t>(y) * element->width,
                  static_cast<size_t>(columns) * sizeof(uint32_t));
    }
    // Cells may point into the loaded game file instead of a block of their own, and such memory
    // must not be freed. The old block can go only now, after its rows were copied.
    if (!IsInGameFile(element->cells)) MemoryManager::Free(element->cells);
  }
  // The block, width and height must change together, since Cell works out its index from the
  // width.
  element->cells = cells;
  element->width = width;
  element->height = height;
  return true;
}

void Tilemap_RegisterBuiltins() {
  CodeRegisterBuiltins(kTilemapBuiltins, std::size(kTilemapBuiltins));
  // The tile element handlers have their own table in another source file; calling it from here
  // lets one call register both groups.
  TileElement_RegisterBuiltins();
}
