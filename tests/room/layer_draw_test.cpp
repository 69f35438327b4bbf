// Layer and tile drawing seen in the vertices the device draws: the visible cell range of a
// tilemap and its exact origin, the corners of mirrored, flipped and turned tiles, runs of
// reserved quads and the vertices given back, tile words and frames the tile set cannot show,
// the per-tile path of trimmed page entries, layer order and depth, the colour fill of a
// background element without a sprite, and the end of a layer's walk at a deactivated instance.
#include "room/layer_draw.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <vector>

#include "data/game_image.h"
#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "draw/textured_draws.h"
#include "platform/chunk_reader.h"
#include "render/vertex_batch.h"
#include "room/background.h"
#include "room/layer.h"
#include "room/layer_internal.h"
#include "room/room.h"
#include "room/room_list.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "sprite/texture_table.h"
#include "support/object_cleanup.h"
#include "value/instance.h"

namespace layer_draw_test {

namespace {

using test::DrawnVertex;

constexpr int32_t kTileSet = 0;
constexpr uint32_t kMirror = 1u << 28, kFlip = 1u << 29, kRotate = 1u << 30;
constexpr float kTile = 8.0f;

// A 64 x 32 texture cut into 8 x 8 tiles, 8 to a row: tile id t sits at u = (t % 8) / 8,
// v = (t / 8) / 4. Two frames per tile; the frame table shows tile 1 as ids 1 then 2, tile 2 as
// id 3 then nothing, tile 3 as ids 9 then 10.
class LayerDrawTest : public test::TexturedDrawTest {
 protected:
  void SetUp() override {
    TexturedDrawTest::SetUp();
    if (HasFatalFailure()) return;
    LayerSystem_ResetForTest();
    LayerSystem_Init();
    g_GameFile.header.newBehaviour = true;
    texture_ = Texture_CreateEmpty(64, 32, false, 0, 0);
    ASSERT_GE(texture_, 0);
    for (uint32_t id : {0u, 0u, 1u, 2u, 3u, 0u, 9u, 10u}) {
      const size_t at = frames_.size();
      frames_.resize(at + 4);
      WriteLE32(frames_.data() + at, id);
    }
    auto set = std::make_unique<CBackground>();
    *set = MakeSet();
    set->textureId = texture_;
    Background_SetForTest(kTileSet, std::move(set), "ts");
  }
  void TearDown() override {
    for (CLayerTilemapElement* e : maps_) e->cells = nullptr;  // the test's own storage
    Room_ClearLayers(&room_);
    if (Room_Current() == &room_) Room_SetCurrent(-1, nullptr);
    LayerSystem_ResetForTest();
    Background_ClearAll();
    Sprite_Init();
    g_GameFile.header.newBehaviour = false;
    test::FreeCollectableObjects();
    TexturedDrawTest::TearDown();
  }

  CBackground MakeSet() {
    CBackground b;
    b.width = 64;
    b.height = 32;
    b.tileWidth = b.tileHeight = 8;
    b.tileColumns = 8;
    b.framesPerTile = 2;
    b.tileCount = 4;
    b.tileFrameTable = frames_.data();
    return b;
  }

  // A w x h tilemap of 'word' in every cell (cells owned by the test).
  CLayerTilemapElement* Map(int32_t w, int32_t h, uint32_t word, float frame = 0.0f) {
    auto& cells = cells_.emplace_back(static_cast<size_t>(w) * h, word);
    auto* e = static_cast<CLayerTilemapElement*>(LayerElementPool_Alloc(LayerElementKind::Tilemap));
    e->tileset = kTileSet;
    e->width = w;
    e->height = h;
    e->frame = frame;
    e->cells = cells.data();
    maps_.push_back(e);
    return e;
  }
  void Add(CLayer* layer, CLayerElement* e) {
    e->id = nextId_++;
    Layer_InsertElement(&room_, layer, e, true);
  }

  int32_t texture_ = -1;
  std::vector<uint8_t> frames_;
  std::vector<std::vector<uint32_t>> cells_;
  std::vector<CLayerTilemapElement*> maps_;
  CRoom room_;
  int32_t nextId_ = 1;
};

TEST_F(LayerDrawTest, TilemapCulledByTruncatedOriginDrawnAtExactOrigin) {
  // Cells 1 and 2 of a row of 4 touch the span 8.5..16.5 from the truncated origin 0; culled from
  // the exact origin 0.75 cell 0 would be drawn too.
  CLayerTilemapElement* map = Map(4, 3, 1);
  DrawTilemap({8.5f, 8.5f, 16.5f, 9.0f}, nullptr, map, 0.75f, 0.25f, 3.0f);
  const std::vector<DrawnVertex> v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  const float xs[2] = {8.75f, 16.75f};
  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE(q);
    EXPECT_FLOAT_EQ(v[6 * q].x, xs[q]);          // top-left
    EXPECT_FLOAT_EQ(v[6 * q].y, 8.25f);          // row 1
    EXPECT_FLOAT_EQ(v[6 * q + 5].x, xs[q] + kTile);  // bottom-right
    EXPECT_FLOAT_EQ(v[6 * q + 5].y, 16.25f);
    EXPECT_EQ(v[6 * q].z, 3.0f);
    EXPECT_EQ(v[6 * q].colour, 0xFFFFFFFFu);
  }
  // A span left of the map draws nothing.
  DrawTilemap({-40.0f, 0.0f, -9.0f, 8.0f}, nullptr, map, 0.75f, 0.25f, 3.0f);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(LayerDrawTest, MirrorFlipAndRotateCorners) {
  // Tile 3 frame 0 is id 9: u 0.125..0.25, v 0.25..0.5.
  constexpr float L = 0.125f, R = 0.25f, T = 0.25f, B = 0.5f;
  struct UV {
    float u, v;
  };
  struct Case {
    const char* name;
    uint32_t bits;
    UV tl, tr, bl, br;
  };
  const Case cases[] = {
      {"plain", 0, {L, T}, {R, T}, {L, B}, {R, B}},
      {"mirror", kMirror, {R, T}, {L, T}, {R, B}, {L, B}},
      {"flip", kFlip, {L, B}, {R, B}, {L, T}, {R, T}},
      {"mirror and flip", kMirror | kFlip, {R, B}, {L, B}, {R, T}, {L, T}},
      {"rotate", kRotate, {L, B}, {L, T}, {R, B}, {R, T}},
      {"rotate, mirror", kRotate | kMirror, {R, B}, {R, T}, {L, B}, {L, T}},
      {"rotate, flip", kRotate | kFlip, {L, T}, {L, B}, {R, T}, {R, B}},
      {"rotate, mirror and flip", kRotate | kMirror | kFlip, {R, T}, {R, B}, {L, T}, {L, B}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DrawTilemap({0, 0, 8, 8}, nullptr, Map(1, 1, 3 | c.bits), 0.0f, 0.0f, 0.0f);
    const std::vector<DrawnVertex> v = Drawn();
    ASSERT_EQ(v.size(), 6u);
    // Triangles (top-left, top-right, bottom-left) and (bottom-left, top-right, bottom-right).
    const UV want[6] = {c.tl, c.tr, c.bl, c.bl, c.tr, c.br};
    const float wantX[6] = {0, 8, 0, 0, 8, 8}, wantY[6] = {0, 0, 8, 8, 0, 8};
    for (int k = 0; k < 6; ++k) {
      SCOPED_TRACE(k);
      EXPECT_FLOAT_EQ(v[k].u, want[k].u);
      EXPECT_FLOAT_EQ(v[k].v, want[k].v);
      EXPECT_EQ(v[k].x, wantX[k]);
      EXPECT_EQ(v[k].y, wantY[k]);
    }
  }
}

// 3000 visible cells in runs of at most 2730 quads. The first ten cells are empty; the first run
// is reserved at the eleventh and the second at cell 2740 for the 260 cells left. Cell 2900 shows
// animation entry 0: it still counted toward that run, and its quad is given back.
TEST_F(LayerDrawTest, TilemapRunsAndReturnedVertices) {
  CLayerTilemapElement* map = Map(60, 50, 1, 1.0f);
  for (int i = 0; i < 10; ++i) map->cells[i] = 0;
  map->cells[2900] = 2;
  const int64_t allocs = g_GRBatchCounters.allocCalls;
  DrawTilemap({0, 0, 480, 400}, nullptr, map, 0.0f, 0.0f, 0.0f);
  EXPECT_EQ(g_GRBatchCounters.allocCalls - allocs, 2);
  const std::vector<DrawnVertex> v = Drawn();
  ASSERT_EQ(v.size(), 2989u * 6);
  // Frame 1 of tile 1 is id 2; the first quad is cell 10's, the last the last cell's.
  EXPECT_FLOAT_EQ(v[0].u, 0.25f);
  EXPECT_FLOAT_EQ(v[0].x, 80.0f);
  EXPECT_FLOAT_EQ(v.back().x, 480.0f);
  EXPECT_FLOAT_EQ(v.back().y, 400.0f);
}

TEST_F(LayerDrawTest, TilesTheSetCannotShowDrawNothing) {
  struct Case {
    const char* name;
    uint32_t word;
    float frame;
    void (*change)(CBackground* set);
    size_t mapVertices;
    size_t tileVertices;  // DrawTile takes the frame's remainder by the frames per tile
  };
  const Case cases[] = {
      {"tile 1 is drawn", 1, 0.0f, nullptr, 6, 6},
      {"index 0 is empty", 0 | kMirror, 0.0f, nullptr, 0, 0},
      {"animation entry 0", 2, 1.0f, nullptr, 0, 0},
      {"index past the tile count", 4, 0.0f, nullptr, 0, 0},
      {"index far past the table", 0x7FFFF, 0.0f, nullptr, 0, 0},
      {"frame past the frames per tile", 1, 2.0f, nullptr, 0, 6},
      {"negative frame", 1, -1.5f, nullptr, 0, 0},
      {"tile set without columns", 1, 0.0f, [](CBackground* s) { s->tileColumns = 0; }, 0, 0},
      {"tile set without tile width", 1, 0.0f, [](CBackground* s) { s->tileWidth = 0; }, 0, 0},
      {"tile set without a texture", 1, 0.0f, [](CBackground* s) { s->textureId = -1; }, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CBackground* set = Background_Get(kTileSet);
    const CBackground saved = MakeSet();
    if (c.change != nullptr) c.change(set);
    DrawTilemap({0, 0, 8, 8}, nullptr, Map(1, 1, c.word, c.frame), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(Drawn().size(), c.mapVertices);
    DrawTile(set, c.word, static_cast<int32_t>(c.frame), 0.0f, 0.0f, 0.0f);
    EXPECT_EQ(Drawn().size(), c.tileVertices);
    set->tileColumns = saved.tileColumns;
    set->tileWidth = saved.tileWidth;
    set->textureId = texture_;
  }
  // The global tile mask and the tilemap's own mask apply to every word drawn.
  CLayerTilemapElement* map = Map(1, 1, 1);
  map->mask = 0x7FFFFFFE;
  DrawTilemap({0, 0, 8, 8}, nullptr, map, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(Drawn().empty());
  g_LayerSystem.globalTileMask = 0;
  DrawTile(Background_Get(kTileSet), 1, 0, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(Drawn().empty());
}

TEST_F(LayerDrawTest, DrawTileUsesTheDrawColourAndTakesTheFramesRemainder) {
  Draw_SetColour(0x204080);
  Draw_SetAlpha(0.5f);
  DrawTile(Background_Get(kTileSet), 3 | kFlip, 3, 16.0f, 24.0f, -5.0f);
  const std::vector<DrawnVertex> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  // Frame 3 of two is frame 1: id 10 at u 0.25..0.375, flipped.
  EXPECT_FLOAT_EQ(v[0].u, 0.25f);
  EXPECT_FLOAT_EQ(v[0].v, 0.5f);
  EXPECT_EQ(v[0].x, 16.0f);
  EXPECT_EQ(v[0].y, 24.0f);
  EXPECT_EQ(v[0].z, -5.0f);
  EXPECT_EQ(v[0].colour, Colour_SetAlpha(0x204080, Draw_GetAlphaByte()));
  // A negative frame keeps its sign: tile 3 at frame -1 reads tile 2's second entry (empty).
  DrawTile(Background_Get(kTileSet), 3, -1, 0.0f, 0.0f, 0.0f);
  EXPECT_TRUE(Drawn().empty());
  // ... and tile 2 at frame -1 tile 1's second entry, id 2.
  DrawTile(Background_Get(kTileSet), 2, -1, 0.0f, 0.0f, 0.0f);
  const std::vector<DrawnVertex> w = Drawn();
  ASSERT_EQ(w.size(), 6u);
  EXPECT_FLOAT_EQ(w[0].u, 0.25f);
}

// A trimmed page entry draws tile by tile through the page-entry drawing: every cell, unculled,
// at its cell, with the draw alpha taken as 0..1.
TEST_F(LayerDrawTest, TrimmedEntryDrawsTileByTile) {
  // The whole 64 x 32 texture as a 64 x 34 frame whose bottom two rows were trimmed away.
  TexturePageEntry entry{0, 0, 64, 32, 0, 0, 64, 32, 64, 34, static_cast<int16_t>(texture_)};
  CBackground* set = Background_Get(kTileSet);
  set->textureId = -1;
  set->texturePageEntry = &entry;
  DrawTilemap({0, 0, 1, 1}, nullptr, Map(2, 1, 1 | kMirror), 4.0f, 2.0f, 0.0f);
  const std::vector<DrawnVertex> v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  for (int q = 0; q < 2; ++q) {
    SCOPED_TRACE(q);
    float minX = 1e9f, maxX = -1e9f, minY = 1e9f, maxY = -1e9f;
    for (int k = 0; k < 6; ++k) {
      minX = std::min(minX, v[6 * q + k].x), maxX = std::max(maxX, v[6 * q + k].x);
      minY = std::min(minY, v[6 * q + k].y), maxY = std::max(maxY, v[6 * q + k].y);
    }
    EXPECT_NEAR(minX, 4.0f + 8.0f * q, 1e-3);
    EXPECT_NEAR(maxX, 12.0f + 8.0f * q, 1e-3);
    EXPECT_NEAR(minY, 2.0f, 1e-3);
    EXPECT_NEAR(maxY, 10.0f, 1e-3);
  }
  Draw_SetColour(0xFFFFFF);
  Draw_SetAlpha(0.5f);
  DrawTile(set, 1, 0, 0.0f, 0.0f, 0.0f);
  const std::vector<DrawnVertex> t = Drawn();
  ASSERT_EQ(t.size(), 6u);
  const uint32_t alpha = t[0].colour >> 24;
  EXPECT_GE(alpha, 127u);
  EXPECT_LE(alpha, 128u);
}

TEST_F(LayerDrawTest, LayersDrawDeepestFirstAtTheirDepth) {
  Room_SetCurrent(0, &room_);
  CLayer* near = Layer_Create(&room_, -50, "near");
  CLayer* hidden = Layer_Create(&room_, 20, "hidden");
  CLayer* deep = Layer_Create(&room_, 100, "deep");
  hidden->visible = false;
  Add(near, Map(1, 1, 1));
  Add(hidden, Map(1, 1, 1));
  Add(deep, Map(1, 1, 1));
  const CullRect rect{0, 0, 64, 64};
  Room_DrawLayers(rect);
  std::vector<DrawnVertex> v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[0].z, 100.0f);
  EXPECT_EQ(v[6].z, -50.0f);

  g_LayerSystem.drawDepthForced = true;
  g_LayerSystem.forcedDrawDepth = 7.0f;
  Room_DrawLayers(rect);
  v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_EQ(v[0].z, 7.0f);
  EXPECT_EQ(v[6].z, 7.0f);
}

// The elements after a deactivated instance's element are not drawn (they would be further
// deactivated instances in a consistent layer); the layers after it are.
TEST_F(LayerDrawTest, DeactivatedInstanceEndsTheLayersWalk) {
  Room_SetCurrent(0, &room_);
  CLayer* layer = Layer_Create(&room_, 0, "layer");
  CLayer* other = Layer_Create(&room_, -1, "other");
  Add(layer, Map(1, 1, 1));
  auto* instance = new CInstance(0.0f, 0.0f, 100001, 0, false);
  instance->instanceFlags |= kInstanceFlagDeactivated;
  auto* ie = static_cast<CLayerInstanceElement*>(LayerElementPool_Alloc(LayerElementKind::Instance));
  ie->instanceId = instance->id;
  ie->instance = instance;
  Add(layer, ie);
  Add(layer, Map(1, 1, 3));
  Add(other, Map(1, 1, 3 | kMirror));
  Room_DrawLayers({0, 0, 64, 64});
  const std::vector<DrawnVertex> v = Drawn();
  ASSERT_EQ(v.size(), 12u);
  EXPECT_FLOAT_EQ(v[0].u, 0.125f);  // tile 1 on the first layer
  EXPECT_FLOAT_EQ(v[6].u, 0.25f);   // the mirrored tile 3 on the other layer
}

TEST_F(LayerDrawTest, BackgroundWithoutSpriteFillsTheTarget) {
  Room_SetCurrent(0, &room_);
  CLayer* layer = Layer_Create(&room_, 0, "bg");
  auto* e = static_cast<CLayerBackgroundElement*>(LayerElementPool_Alloc(LayerElementKind::Background));
  e->data = LayerBackgroundData_Alloc();
  *e->data = {.visible = true, .sprite = -1, .blend = 0x102030, .alpha = 0.5f};
  Add(layer, e);
  Room_DrawLayers({100, 100, 110, 110});
  const std::vector<test::DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].stride, 16);
  ASSERT_EQ(calls[0].vertices.size(), 4u);
  const float corners[4][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}};
  for (int k = 0; k < 4; ++k) {
    SCOPED_TRACE(k);
    EXPECT_EQ(calls[0].vertices[k].x, corners[k][0]);
    EXPECT_EQ(calls[0].vertices[k].y, corners[k][1]);
    EXPECT_EQ(calls[0].vertices[k].z, 1.0f);
    EXPECT_EQ(calls[0].vertices[k].colour, 0x7F102030u);  // alpha 0.5 x 255 truncated
  }
  // Invisible: nothing.
  e->data->visible = false;
  Room_DrawLayers({100, 100, 110, 110});
  EXPECT_TRUE(Calls().empty());
}

TEST_F(LayerDrawTest, BackgroundsDrawThroughTheirEntryOrTheirTexture) {
  TexturePageEntry entry{16, 8, 32, 16, 0, 0, 32, 16, 32, 16, static_cast<int16_t>(texture_)};
  CBackground* set = Background_Get(kTileSet);
  Background_DrawPart(set, 0, 0, 32, 16, 0, 0, 1, 1, 0xFFFFFF, 1.0f);
  std::vector<DrawnVertex> v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].u, 0.0f);
  set->texturePageEntry = &entry;
  Background_DrawPart(set, 0, 0, 32, 16, 0, 0, 1, 1, 0xFFFFFF, 1.0f);
  v = Drawn();
  ASSERT_EQ(v.size(), 6u);
  EXPECT_FLOAT_EQ(v[0].u, 0.25f);
  EXPECT_FLOAT_EQ(v[0].v, 0.25f);
  set->texturePageEntry = nullptr;
  set->textureId = -1;
  Background_DrawPart(set, 0, 0, 32, 16, 0, 0, 1, 1, 0xFFFFFF, 1.0f);
  Background_DrawStretched(set, 0, 0, 1, 1, true, true, 0, 0, 64, 64, 0xFFFFFF, 1.0f);
  EXPECT_TRUE(Drawn().empty());
  set->textureId = texture_;
}

// Tiles and old-style tilemap cells are parts of a sprite's first frame, culled against the
// rectangle (edges included) at the layer's offset; invisible ones and missing sprites draw
// nothing.
TEST_F(LayerDrawTest, TilesAndOldTilemapCellsAreCulledPartsOfTheirSprite) {
  TexturePageEntry frame{0, 0, 64, 32, 0, 0, 64, 32, 64, 32, static_cast<int16_t>(texture_)};
  Sprite_SetSlotCount(1);
  auto sprite = std::make_unique<CSprite>();
  sprite->width = 64;
  sprite->height = 32;
  sprite->num_subimages = 1;
  sprite->has_frames = true;
  sprite->frames = {&frame};
  Sprite_SetSlot(0, std::move(sprite), "spr_sheet");
  Room_SetCurrent(0, &room_);
  CLayer* layer = Layer_Create(&room_, 0, "assets");
  layer->x = 10.0f;
  struct Case {
    const char* name;
    float x;     // the element's x; the layer adds 10, the part is 8 wide at scale 2
    bool visible;
    int32_t sprite;
    size_t vertices;
  };
  const Case cases[] = {
      {"inside", 20.0f, true, 0, 6},
      {"right edge touches the rectangle's left", -26.0f, true, 0, 6},
      {"one pixel short of it", -26.5f, true, 0, 0},
      {"left edge on the rectangle's right", 90.0f, true, 0, 6},
      {"past it", 90.5f, true, 0, 0},
      {"invisible", 20.0f, false, 0, 0},
      {"missing sprite", 20.0f, true, 3, 0},
  };
  const CullRect rect{0, 0, 100, 50};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto* tile = static_cast<CLayerTileElement*>(LayerElementPool_Alloc(LayerElementKind::Tile));
    tile->visible = c.visible;
    tile->sprite = c.sprite;
    tile->x = c.x;
    tile->y = 4.0f;
    tile->width = 8;
    tile->height = 8;
    tile->left = 16;
    tile->top = 8;
    tile->xScale = tile->yScale = 2.0f;
    tile->blend = 0x00FF00;
    tile->alpha = 0.5f;
    Add(layer, tile);
    Room_DrawLayers(rect);
    std::vector<DrawnVertex> v = Drawn();
    ASSERT_EQ(v.size(), c.vertices);
    if (!v.empty()) {
      EXPECT_FLOAT_EQ(v[0].x, c.x + 10.0f);
      EXPECT_FLOAT_EQ(v[0].y, 4.0f);
      EXPECT_FLOAT_EQ(v[0].u, 0.25f);
      EXPECT_FLOAT_EQ(v[0].v, 0.25f);
      EXPECT_EQ(v[0].colour & 0xFFFFFFu, 0x00FF00u);
      EXPECT_NEAR(static_cast<int>(v[0].colour >> 24), 127.5, 0.5);
    }
    Layer_RemoveElement(&room_, layer, tile, false);

    auto* old = static_cast<CLayerOldTilemapElement*>(LayerElementPool_Alloc(LayerElementKind::OldTilemap));
    TileBlock* block = TileBlockPool_Take();
    block->used = 1;
    const float words[11] = {c.x, 4, static_cast<float>(c.sprite), 16, 8, 8, 8, 0, 1, 2, 2};
    std::memcpy(block->cells[0].words, words, sizeof words);
    block->cells[0].blend = static_cast<float>(0x00FF00);
    block->cells[0].alpha = 0.5f;
    block->cells[0].visible = c.visible ? 1 : 0;
    old->blocks.first = old->blocks.last = block;
    old->blocks.count = 1;
    Add(layer, old);
    Room_DrawLayers(rect);
    v = Drawn();
    ASSERT_EQ(v.size(), c.vertices);
    if (!v.empty()) {
      EXPECT_FLOAT_EQ(v[0].x, c.x + 10.0f);
    }
    Layer_RemoveElement(&room_, layer, old, false);
  }
}

}  // namespace

}  // namespace layer_draw_test
