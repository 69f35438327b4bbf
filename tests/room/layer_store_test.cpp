// The layer store: ids, depth order, element order, the element cache, destroy and merge.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "layer_fixture.h"
#include "platform/memory_manager.h"
#include "room/layer.h"

namespace layer_store_test {

namespace {

using test::LayerTest;

// The cast holds because the pool is asked for the Sprite kind. The element belongs to no layer
// until an add call links it and gives it an id.
CLayerSpriteElement* NewSprite() {
  return static_cast<CLayerSpriteElement*>(LayerElementPool_Alloc(LayerElementKind::Sprite));
}

TEST_F(LayerTest, LayerIdsCountUpFromTheFloor) {
  // The exact ids here need the layer counter to be at its start when the test begins. Named and
  // dynamic layers draw from that one counter, so the dynamic layer gets 2.
  EXPECT_EQ(Layer_Create(&room, 0, "a")->id, 1);
  EXPECT_EQ(Layer_CreateDynamic(&room, 0)->id, 2);
  // The floor counts as used: with 12 the next layer gets 13, not 12.
  Layer_SetNewLayerIdFloor(12);
  EXPECT_EQ(Layer_Create(&room, 0, nullptr)->id, 13);
  Layer_SetNewLayerIdFloor(5);  // a lower floor never reuses an id
  EXPECT_EQ(Layer_Create(&room, 0, nullptr)->id, 14);
}

TEST_F(LayerTest, NewLayersFollowEqualDepthsAndRaisedLayersLeadThem) {
  CLayer* first = Layer_Create(&room, 100, "first");
  CLayer* deep = Layer_Create(&room, 200, "deep");
  CLayer* a = Layer_Create(&room, 100, "a");
  CLayer* b = Layer_Create(&room, 100, "b");
  CLayer* front = Layer_Create(&room, -5, "front");
  // The list runs from the smallest depth to the greatest, and equal depths keep creation order:
  // -5, then the three at 100 as they were made, then 200.
  EXPECT_EQ(LayerIds(), (std::vector<int32_t>{front->id, first->id, a->id, b->id, deep->id}));
  // Going from 200 to 100 is a move to a smaller depth, so the layer lands ahead of the ones
  // already at 100, unlike a new layer, which goes behind them.
  Layer_SetDepth(&room, deep, 100, false);
  EXPECT_EQ(LayerIds(), (std::vector<int32_t>{front->id, deep->id, first->id, a->id, b->id}));
  // Going from 100 to 150 passes a and b. Nothing is left at 200, so this layer ends up last.
  Layer_SetDepth(&room, first, 150, false);
  EXPECT_EQ(LayerIds(), (std::vector<int32_t>{front->id, deep->id, a->id, b->id, first->id}));
  Layer_SetDepth(&room, front, 100, false);  // a move to a greater depth goes after equal depths
  EXPECT_EQ(LayerIds(), (std::vector<int32_t>{deep->id, a->id, b->id, front->id, first->id}));
  // Changing a depth relinks the list only. The layer keeps its id, so the lookup by id must still
  // give the same record.
  EXPECT_TRUE(Room_LayersInOrder(&room));
  EXPECT_EQ(Layer_FindById(&room, deep->id), deep);
}

TEST_F(LayerTest, FindsLayersByNameIgnoringCaseAndByDepth) {
  Layer_CreateDynamic(&room, 10);
  CLayer* named = Layer_Create(&room, 10, "Background");
  EXPECT_EQ(Layer_FindByName(&room, "bACKGROUND"), named);
  EXPECT_EQ(Layer_FindByName(&room, "other"), nullptr);
  // Both layers have depth 10. The dynamic one was made first and so leads the list, and the
  // search by depth returns the first match rather than the named layer.
  EXPECT_EQ(Layer_FindByDepth(&room, 10, false), room.layers.first);
  EXPECT_EQ(Layer_FindByDepth(&room, 11, false), nullptr);
  EXPECT_EQ(Layer_GetDepthById(&room, named->id), 10);
  // An unknown id and a null room both give -1. Depths may be negative, so a caller can't tell
  // this answer from a layer that really lies at -1.
  EXPECT_EQ(Layer_GetDepthById(&room, 999), -1);
  EXPECT_EQ(Layer_GetDepthById(nullptr, named->id), -1);
  // Positions count from zero, so 1 is the second and last layer, and 2 is already past the end.
  EXPECT_EQ(Layer_GetNth(&room, 1), named);
  EXPECT_EQ(Layer_GetNth(&room, 2), nullptr);
}

TEST_F(LayerTest, ElementsGoAfterActiveInstancesMostRecentFirst) {
  CLayer* layer = Layer_Create(&room, 0, "l");
  CInstance* i1 = MakeInstance(100001, 0);
  CInstance* i2 = MakeInstance(100002, 0);
  Layer_AddInstance(&room, layer, i1);
  Layer_AddInstance(&room, layer, i2);
  int32_t s1 = Layer_AddElement(&room, layer, NewSprite(), false);
  int32_t s2 = Layer_AddElement(&room, layer, NewSprite(), false);
  int32_t s3 = Layer_AddElement(&room, layer, NewSprite(), false);
  std::vector<int32_t> ids = ElementIds(layer);
  ASSERT_EQ(ids.size(), 5u);
  // The first two places belong to the instance elements, whose own order is not checked here.
  // Each sprite goes in directly behind them, pushing earlier sprites back, which gives s3, s2,
  // s1.
  EXPECT_EQ((std::vector<int32_t>{ids[2], ids[3], ids[4]}), (std::vector<int32_t>{s3, s2, s1}));
  EXPECT_EQ(layer->elements.count, 5);
  EXPECT_EQ(Layer_GetInstanceLayer(&room, 100001), layer->id);
  EXPECT_EQ(Layer_GetInstanceLayer(&room, 100003), -1);
  // Adding behind the instances relinks the middle of the list, where a wrong link could make a
  // walk over it endless.
  EXPECT_FALSE(LayerElementList_HasCycle(&layer->elements));
}

TEST_F(LayerTest, ElementIdsAreNeverReusedAndTheCacheForgetsRemovedElements) {
  CLayer* layer = Layer_Create(&room, 0, "l");
  int32_t a = Layer_AddElement(&room, layer, NewSprite(), false);
  int32_t b = Layer_AddElement(&room, layer, NewSprite(), false);
  // Element ids start at 0, so 0 is a valid id and failure has to be tested as -1, not as zero.
  EXPECT_EQ(a, 0);
  EXPECT_EQ(b, 1);
  CLayer* found = nullptr;
  CLayerElement* element = Layer_FindElementById(&room, a, &found);
  ASSERT_NE(element, nullptr);
  EXPECT_EQ(found, layer);
  // A successful search leaves its element in the room's cache. The repeated search below must
  // agree with it, and may pass null when the layer is not wanted.
  EXPECT_EQ(room.lastFoundElement, element);
  EXPECT_EQ(Layer_FindElementById(&room, a, nullptr), element);
  Layer_DestroyElementById(&room, a, false, false);
  // Destroying the element has to empty the cache too, or the next search for id a could return an
  // element the room no longer has.
  EXPECT_EQ(room.lastFoundElement, nullptr);
  EXPECT_EQ(Layer_FindElementById(&room, a, nullptr), nullptr);
  EXPECT_EQ(Layer_AddElement(&room, layer, NewSprite(), false), 2);
  EXPECT_EQ(Layer_AddElement(nullptr, layer, NewSprite(), false), -1);
}

TEST_F(LayerTest, AddAtDepthUsesOrMakesTheRightLayer) {
  CLayer* named = Layer_Create(&room, 50, "n");
  CLayerElement* e = NewSprite();
  // No layer lies at 60 and the last argument is false, so none is made. The element stays
  // unlinked after the -1, which is why it can be added again below.
  EXPECT_EQ(Layer_AddElementAtDepth(&room, 60, e, false, false), -1);
  EXPECT_EQ(e->layer, nullptr);
  EXPECT_GE(Layer_AddElementAtDepth(&room, 50, e, false, false), 0);
  EXPECT_EQ(e->layer, named);
  CLayerElement* d = NewSprite();
  // With the last argument true the named layer at 50 is passed over and a dynamic one is made. It
  // follows the rule for equal depths and comes directly after the named layer.
  EXPECT_GE(Layer_AddElementAtDepth(&room, 50, d, false, true), 0);
  ASSERT_NE(d->layer, nullptr);
  EXPECT_TRUE(d->layer->dynamic);
  EXPECT_EQ(d->layer->prev, named);
}

TEST_F(LayerTest, DestroyingAnEmptiedDynamicLayerOnlyWhenAsked) {
  for (bool destroyLayer : {true, false}) {
    SCOPED_TRACE(destroyLayer);
    CLayer* layer = Layer_CreateDynamic(&room, 7);
    // The id is copied now because the layer may be gone after the element is destroyed.
    int32_t layerId = layer->id;
    int32_t id = Layer_AddElement(&room, layer, NewSprite(), false);
    Layer_DestroyElementById(&room, id, destroyLayer, false);
    EXPECT_EQ(Layer_FindById(&room, layerId) == nullptr, destroyLayer);
    // The record may be read only in the pass that keeps the layer. In the other pass it no longer
    // belongs to the room.
    if (!destroyLayer) {
      EXPECT_EQ(layer->elements.count, 0);
    }
    // In the first pass the layer is already gone, so this call must accept an id the room lacks.
    // In the second it removes the kept layer, so both passes end with none.
    Layer_Destroy(&room, layerId);
  }
  EXPECT_EQ(room.layers.count, 0);
}

TEST_F(LayerTest, DestroyingALayerDestroysItsInstancesExceptTheKeptId) {
  // The hook's lambda captures nothing, so the list must be static to be reached from it. It is
  // cleared because a static keeps its contents if the test runs again in the same process.
  static std::vector<int32_t> destroyed;
  destroyed.clear();
  g_LayerDestroyInstanceHook = [](int32_t id) { destroyed.push_back(id); };
  CLayer* layer = Layer_Create(&room, 0, "l");
  CInstance* instance = MakeInstance(100005, 0);
  Layer_AddInstance(&room, layer, instance);
  auto* kept = static_cast<CLayerInstanceElement*>(LayerElementPool_Alloc(LayerElementKind::Instance));
  // An instance element with id -14 is the exception: it goes with the layer, but the hook must
  // not be called for it.
  kept->instanceId = -14;
  Layer_AddElement(&room, layer, kept, false);
  Layer_AddElement(&room, layer, NewSprite(), false);
  Layer_Destroy(&room, layer->id);
  EXPECT_EQ(destroyed, (std::vector<int32_t>{100005}));
  // The hook only records ids, so the instance still exists here. Its layer flag and layer id must
  // have been reset by destroying the layer, not by the instance's own end.
  EXPECT_FALSE(OnLayer(instance));
  EXPECT_EQ(LayerIdOf(instance), -1);
  EXPECT_EQ(room.layers.count, 0);
  EXPECT_EQ(InstanceElementMap_Find(&room, 100005), nullptr);
}

TEST_F(LayerTest, ClearingUnlinksInstancesWithoutDestroyingThem) {
  g_LayerDestroyInstanceHook = [](int32_t) { FAIL() << "no instance is destroyed by a clear"; };
  CLayer* layer = Layer_Create(&room, 0, "l");
  CInstance* instance = MakeInstance(100001, 0);
  Layer_AddInstance(&room, layer, instance);
  Room_ClearLayers(&room);
  EXPECT_FALSE(OnLayer(instance));
  EXPECT_EQ(room.layers.first, nullptr);
  EXPECT_EQ(room.layerMap.Count(), 0u);
  EXPECT_EQ(room.elementMap.Count(), 0u);
  // The maps stay usable after a clear.
  CLayer* again = Layer_Create(&room, 0, "again");
  EXPECT_EQ(Layer_FindById(&room, again->id), again);
}

TEST_F(LayerTest, PooledRecordsComeBackWithTheirDefaults) {
  CLayer* layer = Layer_Create(&room, 3, "named");
  // These fields are moved off their defaults so that a record reused without a reset would show
  // up below.
  layer->visible = false;
  layer->shader = 4;
  int32_t id = layer->id;
  Layer_Destroy(&room, id);
  CLayer* reused = Layer_Create(&room, 0, nullptr);
  EXPECT_EQ(reused, layer);  // the pool hands out the record given back last
  EXPECT_TRUE(reused->visible);
  EXPECT_EQ(reused->shader, -1);
  EXPECT_EQ(reused->name, nullptr);
  // The two unset values differ in kind: a script without a value is the real number -1, while an
  // effect is undefined.
  EXPECT_EQ(reused->beginScript.Kind(), kKindReal);
  EXPECT_EQ(reused->beginScript.val, -1.0);
  EXPECT_EQ(reused->effect.Kind(), kKindUndefined);
  // Taking more records than the first growth step still works.
  for (int i = 0; i < 100; ++i) ASSERT_NE(Layer_CreateDynamic(&room, i), nullptr);
  // The reused layer plus the 100 dynamic ones.
  EXPECT_EQ(room.layers.count, 101);
}

// A live room's layers are copies of its template's: same ids and depths in the same order, none
// dynamic, each layer's elements reversed, instance elements waiting for their instances, and
// nothing shared that the live room may change.
TEST_F(LayerTest, CopiedLayersKeepIdsAndOwnWhatTheyMayChange) {
  CLayer* a = Layer_Create(&room, 10, "Alpha");
  CLayer* dyn = Layer_CreateDynamic(&room, 20);
  a->shader = 4;
  a->hSpeed = 1.5f;
  a->visible = false;
  a->effectParams = static_cast<LayerEffectParams*>(
      MemoryManager::Alloc(sizeof(LayerEffectParams), __FILE__, __LINE__, true));
  new (a->effectParams) LayerEffectParams();
  a->effectParams->effectName = static_cast<char*>(MemoryManager::Alloc(8, __FILE__, __LINE__, true));
  std::strcpy(a->effectParams->effectName, "_blur");
  CLayerSpriteElement* sprite = NewSprite();
  sprite->sprite = 3;
  sprite->imageIndex = 2.0f;
  const int32_t spriteId = Layer_AddElement(&room, a, sprite, false);
  auto* tilemap = static_cast<CLayerTilemapElement*>(LayerElementPool_Alloc(LayerElementKind::Tilemap));
  tilemap->width = 2;
  tilemap->height = 1;
  // Two cells of four bytes each.
  tilemap->cells = static_cast<uint32_t*>(MemoryManager::Alloc(8, __FILE__, __LINE__, true));
  tilemap->cells[1] = 77;
  const int32_t tilemapId = Layer_AddElement(&room, a, tilemap, false);
  auto* held = static_cast<CLayerInstanceElement*>(LayerElementPool_Alloc(LayerElementKind::Instance));
  // No instance with this id is made, so the copy has an element whose instance is still to come.
  held->instanceId = 100042;
  const int32_t heldId = Layer_AddElement(&room, dyn, held, false);
  auto* empty = static_cast<CLayerBackgroundElement*>(LayerElementPool_Alloc(LayerElementKind::Background));
  Layer_AddElement(&room, dyn, empty, false);  // a background without data is not copied
  // Copied elements keep their ids, so the copy must not move this counter.
  const int32_t nextElementId = g_LayerSystem.nextElementId;

  RoomLayers live;
  Layer_Create(&live, 0, "stale");  // replaced by the copy
  Room_CopyLayers(&live, &room);
  EXPECT_EQ(g_LayerSystem.nextElementId, nextElementId);
  ASSERT_EQ(live.layers.count, 2);
  CLayer* ca = live.layers.first;
  CLayer* cd = ca->next;
  EXPECT_EQ(ca->id, a->id);
  EXPECT_EQ(cd->id, dyn->id);
  EXPECT_EQ(Layer_FindById(&live, a->id), ca);
  EXPECT_EQ(Layer_FindByName(&live, "stale"), nullptr);
  EXPECT_STREQ(ca->name, "Alpha");
  // The name is compared as a pointer as well: each layer needs its own text, so that freeing or
  // changing one leaves the other intact.
  EXPECT_NE(ca->name, a->name);
  EXPECT_EQ(ca->depth, 10);
  EXPECT_EQ(ca->shader, 4);
  EXPECT_EQ(ca->hSpeed, 1.5f);
  EXPECT_FALSE(ca->visible);
  EXPECT_FALSE(cd->dynamic);
  ASSERT_NE(ca->effectParams, nullptr);
  EXPECT_NE(ca->effectParams, a->effectParams);
  EXPECT_STREQ(ca->effectParams->effectName, "_blur");

  // Elements keep their ids in reverse order; the sprite starts its sequence head at its image.
  std::vector<int32_t> sourceOrder = ElementIds(a);
  std::vector<int32_t> copyOrder = ElementIds(ca);
  // The source holds the tilemap before the sprite, as the latest element leads. The copy
  // therefore has the sprite first.
  EXPECT_EQ(copyOrder, (std::vector<int32_t>(sourceOrder.rbegin(), sourceOrder.rend())));
  CLayer* found = nullptr;
  auto* cs = static_cast<CLayerSpriteElement*>(Layer_FindElementById(&live, spriteId, &found));
  ASSERT_NE(cs, nullptr);
  EXPECT_EQ(found, ca);
  EXPECT_EQ(cs->sprite, 3);
  EXPECT_EQ(cs->seqHeadPos, 2.0f);
  auto* ct = static_cast<CLayerTilemapElement*>(Layer_FindElementById(&live, tilemapId, nullptr));
  ASSERT_NE(ct, nullptr);
  // Shared cells would let the write below change the template's tilemap, so the test stops here
  // if the pointers match.
  ASSERT_NE(ct->cells, tilemap->cells);
  EXPECT_EQ(ct->cells[1], 77u);
  ct->cells[1] = 5;
  EXPECT_EQ(tilemap->cells[1], 77u);
  // Only the instance element is left, as the background had no data.
  EXPECT_EQ(ElementIds(cd), std::vector<int32_t>{heldId});
  // The instance id already leads to its layer, although the element has no instance to point to
  // yet.
  EXPECT_EQ(Layer_GetInstanceLayer(&live, 100042), dyn->id);
  EXPECT_EQ(InstanceElementMap_Find(&live, 100042)->instance, nullptr);

  // A copy from or to no room changes nothing.
  Room_CopyLayers(&live, nullptr);
  Room_CopyLayers(nullptr, &room);
  EXPECT_EQ(live.layers.count, 2);
  // This room is a local the fixture can't reach, so its layers have to be cleared here.
  Room_ClearLayers(&live);
}

}  // namespace

}  // namespace layer_store_test
