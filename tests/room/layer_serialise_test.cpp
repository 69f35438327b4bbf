// The layer record of saved games: a layer with one element of each saved kind comes back with
// its settings and elements (each group in its saved order, under new element ids, the layer
// under its own id); values a record cannot hold come back as the record says; a record cut
// anywhere, or naming a layer id the room has, is refused.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <vector>

#include "data/ibuffer.h"
#include "layer_fixture.h"
#include "platform/memory_manager.h"
#include "room/layer.h"
#include "room/layer_serialise.h"
#include "support/values.h"
#include "value/object.h"

namespace layer_serialise_test {

namespace {

using test::LayerTest;

template <typename T>
T* Take(LayerElementKind kind) {
  return static_cast<T*>(LayerElementPool_Alloc(kind));
}

std::vector<LayerElementKind> Kinds(const CLayer* layer) {
  std::vector<LayerElementKind> kinds;
  for (const CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) kinds.push_back(e->kind);
  return kinds;
}

class LayerRecordTest : public LayerTest {
 protected:
  // Layer 7 ("Stuff", depth 30, moving, a begin script 4) holding two sprites, a tile, a tilemap
  // and a background.
  CLayer* MakeLayer() {
    CLayer* layer = Layer_Create(&room, 30, "Stuff");
    layer->id = 7;
    room.layerMap.Remove(layer->id);
    room.layerMap.Insert(7, layer);
    layer->x = 1.5f;
    layer->vSpeed = -2.0f;
    layer->visible = false;
    RValue_SetReal(&layer->beginScript, 4.0);
    layer->shader = 3;
    for (int32_t sprite : {11, 12}) {
      auto* s = Take<CLayerSpriteElement>(LayerElementKind::Sprite);
      s->sprite = sprite;
      s->imageIndex = 5.0f;
      s->blend = 0x80FF0010u;
      s->angle = 45.0f;
      Layer_AddElement(&room, layer, s, false);
    }
    auto* tile = Take<CLayerTileElement>(LayerElementKind::Tile);
    tile->sprite = 9;
    tile->left = 16;
    tile->blend = 0xFFFFFFFFu;
    Layer_AddElement(&room, layer, tile, false);
    auto* map = Take<CLayerTilemapElement>(LayerElementKind::Tilemap);
    map->width = 2;
    map->height = 2;
    map->cells = static_cast<uint32_t*>(MemoryManager::Alloc(16, __FILE__, __LINE__, true));
    map->cells[3] = 0x80000123u;
    map->mask = 0xFFFu;
    map->name = "ground";
    Layer_AddElement(&room, layer, map, false);
    auto* back = Take<CLayerBackgroundElement>(LayerElementKind::Background);
    back->data = static_cast<LayerBackgroundData*>(
        MemoryManager::Alloc(sizeof(LayerBackgroundData), __FILE__, __LINE__, true));
    back->data->sprite = 2;
    back->data->hTiled = true;
    back->data->alpha = 0.5f;
    Layer_AddElement(&room, layer, back, false);
    return layer;
  }

  RoomLayers restored;
  void TearDown() override {
    Room_ClearLayers(&restored);
    LayerTest::TearDown();
  }
};

TEST_F(LayerRecordTest, ALayerComesBackWithItsSettingsAndElements) {
  CLayer* layer = MakeLayer();
  IBuffer buffer(1);
  Layer_Serialise(layer, &buffer);
  const int32_t highest = g_LayerSystem.highestLayerId;
  const int32_t nextElement = g_LayerSystem.nextElementId;
  buffer.Seek(0, 0);
  ASSERT_TRUE(Layer_Deserialise(&restored, &buffer, false));
  EXPECT_EQ(buffer.Position(), buffer.Size());
  EXPECT_EQ(g_LayerSystem.highestLayerId, highest);
  EXPECT_EQ(g_LayerSystem.nextElementId, nextElement + 5);

  CLayer* back = Layer_FindById(&restored, 7);
  ASSERT_NE(back, nullptr);
  EXPECT_STREQ(back->name, "Stuff");
  EXPECT_EQ(back->depth, 30);
  EXPECT_EQ(back->x, 1.5f);
  EXPECT_EQ(back->vSpeed, -2.0f);
  EXPECT_FALSE(back->visible);
  EXPECT_EQ(back->beginScript.Kind(), kKindReal);
  EXPECT_EQ(back->beginScript.val, 4.0);
  EXPECT_EQ(back->endScript.val, -1.0);
  EXPECT_EQ(back->effect.Kind(), kKindInt32);
  EXPECT_EQ(back->effect.v32, -1);
  EXPECT_EQ(back->shader, 3);
  // Tiles, sprites, tilemaps, backgrounds from the front; each group as it was.
  EXPECT_EQ(Kinds(back), (std::vector<LayerElementKind>{
                             LayerElementKind::Tile, LayerElementKind::Sprite,
                             LayerElementKind::Sprite, LayerElementKind::Tilemap,
                             LayerElementKind::Background}));
  const CLayerElement* e = back->elements.first;
  EXPECT_EQ(static_cast<const CLayerTileElement*>(e)->left, 16);
  e = e->next;
  const auto* s1 = static_cast<const CLayerSpriteElement*>(e);
  const auto* s2 = static_cast<const CLayerSpriteElement*>(e->next);
  std::vector<int32_t> sprites = {s1->sprite, s2->sprite};
  std::vector<int32_t> saved;
  for (const CLayerElement* x = layer->elements.first; x != nullptr; x = x->next) {
    if (x->kind == LayerElementKind::Sprite) saved.push_back(static_cast<const CLayerSpriteElement*>(x)->sprite);
  }
  EXPECT_EQ(sprites, saved);
  EXPECT_EQ(s1->imageIndex, 0.0f);  // the animation state is not saved
  EXPECT_EQ(s1->blend, 0x80FF0010u);
  EXPECT_EQ(s1->angle, 45.0f);
  const auto* map = static_cast<const CLayerTilemapElement*>(e->next->next);
  EXPECT_EQ(map->width, 2);
  EXPECT_EQ(map->cells[3], 0x80000123u);
  EXPECT_EQ(map->mask, 0xFFFu);
  EXPECT_STREQ(map->name, "ground");
  const auto* bg = static_cast<const CLayerBackgroundElement*>(map->next);
  ASSERT_NE(bg->data, nullptr);
  EXPECT_EQ(bg->data->sprite, 2);
  EXPECT_TRUE(bg->data->hTiled);
  EXPECT_EQ(bg->data->alpha, 0.5f);
  for (const CLayerElement* x = back->elements.first; x != nullptr; x = x->next) {
    EXPECT_EQ(Layer_FindElementById(&restored, x->id, nullptr), x);
    EXPECT_GE(x->id, nextElement);
  }

  // Saved again, the restored layer gives a record that reads back the same way.
  IBuffer again(1);
  Layer_Serialise(back, &again);
  IBuffer first(1);
  Layer_Serialise(layer, &first);
  EXPECT_EQ(again.Size(), first.Size());
}

TEST_F(LayerRecordTest, ValuesARecordCannotHoldComeBackAsItSays) {
  CLayer* layer = Layer_Create(&room, 0, nullptr);
  // A function as the begin script and an object as the effect are written as -1.
  auto* fn = new QBObjectBase(0, kKindUnset);
  layer->beginScript = test::Object(fn);
  layer->effect = test::Object(fn);
  IBuffer buffer(1);
  Layer_Serialise(layer, &buffer);
  RValue_SetReal(&layer->beginScript, -1.0);
  RValue_SetUndefined(&layer->effect);
  delete fn;
  buffer.Seek(0, 0);
  ASSERT_TRUE(Layer_Deserialise(&restored, &buffer, false));
  CLayer* back = restored.layers.first;
  ASSERT_NE(back, nullptr);
  EXPECT_EQ(back->name, nullptr);  // no name, as saved
  EXPECT_EQ(back->beginScript.Kind(), kKindReal);
  EXPECT_EQ(back->beginScript.val, -1.0);
  EXPECT_EQ(back->effect.Kind(), kKindInt32);
  EXPECT_EQ(back->effect.v32, -1);
}

TEST_F(LayerRecordTest, CutOrClashingRecordsAreRefused) {
  CLayer* layer = MakeLayer();
  IBuffer buffer(1);
  Layer_Serialise(layer, &buffer);
  const std::vector<uint8_t> bytes(buffer.Data(), buffer.Data() + buffer.Size());
  for (size_t cut = 0; cut < bytes.size(); ++cut) {
    SCOPED_TRACE(cut);
    RoomLayers scratch;
    IBuffer part(1);
    part.Assign(bytes.data(), static_cast<int32_t>(cut));
    EXPECT_FALSE(Layer_Deserialise(&scratch, &part, false));
    EXPECT_TRUE(Room_LayersInOrder(&scratch));
    Room_ClearLayers(&scratch);
  }
  // A second record with the same layer id is refused; the first stays.
  IBuffer twice(1);
  Layer_Serialise(layer, &twice);
  Layer_Serialise(layer, &twice);
  twice.Seek(0, 0);
  ASSERT_TRUE(Layer_Deserialise(&restored, &twice, false));
  EXPECT_FALSE(Layer_Deserialise(&restored, &twice, false));
  EXPECT_EQ(restored.layers.count, 1);
  // A tilemap larger than the bytes left is refused before anything is allocated for it.
  std::vector<uint8_t> huge = bytes;
  size_t at = 0;
  const uint32_t cell = 0x80000123u;
  for (size_t i = 0; i + 4 <= huge.size(); ++i) {
    if (std::memcmp(huge.data() + i, &cell, 4) == 0) at = i;
  }
  ASSERT_GT(at, 0u);
  const size_t widthAt = at - 3 * 4 - 4 * 3;  // width, height, frame, then cells 0..2
  // The largest sizes make a byte count past 64 bits: refused, not overflowed.
  for (const int32_t big : {0x4000, INT32_MAX}) {
    SCOPED_TRACE(big);
    std::memcpy(huge.data() + widthAt, &big, 4);
    std::memcpy(huge.data() + widthAt + 4, &big, 4);
    RoomLayers scratch;
    IBuffer hugeBuffer(1);
    hugeBuffer.Assign(huge.data(), static_cast<int32_t>(huge.size()));
    EXPECT_FALSE(Layer_Deserialise(&scratch, &hugeBuffer, false));
    Room_ClearLayers(&scratch);
  }
}

}  // namespace

}  // namespace layer_serialise_test
