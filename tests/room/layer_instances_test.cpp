// Instances on layers: placing, depth following and merging, removal, deactivated ordering,
// and the room start and end passes.
#include <gtest/gtest.h>

#include <vector>

#include "layer_fixture.h"
#include "platform/console.h"
#include "room/layer.h"
#include "support/capture_console.h"

namespace layer_instances_test {

namespace {

using test::LayerTest;

// Adds console capture to the shared layer fixture, so a test can compare the exact text that a
// refused operation prints, or check that a sequence printed nothing.
class LayerInstanceTest : public LayerTest {
 protected:
  void SetUp() override {
    LayerTest::SetUp();
  }
  void TearDown() override {
    LayerTest::TearDown();
  }
  // As a member it is constructed before SetUp runs and destroyed after TearDown, so it spans the
  // whole life of the layers under test.
  test::ConsoleCapture console_{g_pRuntimeConsole};
};

// Depths are cut toward zero, not rounded down: -3.7 gives layer depth -3 and -0.5 gives 0.
// Placing also writes the layer's whole-number depth back to the instance, so 99.9 reads 99
// afterwards.
TEST_F(LayerInstanceTest, PlacedInstancesLandOnDynamicLayersOfTheirTruncatedDepth) {
  CLayer* named = Layer_Create(&room, 0, "Instances");
  struct Row {
    float depth;
    int32_t layerDepth;
  };
  int32_t nextId = 100100;
  for (const Row& row : {Row{0.0f, 0}, Row{-0.5f, 0}, Row{99.9f, 99}, Row{-3.7f, -3}}) {
    SCOPED_TRACE(row.depth);
    CInstance* instance = MakeInstance(nextId++, row.depth);
    Layer_PlaceInstance(&room, instance);
    CLayer* layer = Layer_FindById(&room, LayerIdOf(instance));
    ASSERT_NE(layer, nullptr);
    EXPECT_TRUE(OnLayer(instance));
    EXPECT_TRUE(layer->dynamic);
    // The named layer has depth 0 as well, so for the first two rows this shows that an equal
    // depth is not enough: placing by depth passes over layers that are not dynamic.
    EXPECT_NE(layer, named);
    EXPECT_EQ(layer->depth, row.layerDepth);
    EXPECT_EQ(instance->depth, static_cast<float>(row.layerDepth));
  }
  // The dynamic layer of depth 0 follows the named one and is shared.
  EXPECT_EQ(named->next->depth, 0);
  EXPECT_TRUE(named->next->dynamic);
  // The two are the instances from 0.0 and -0.5, which both truncate to 0; the second joins the
  // layer made for the first.
  EXPECT_EQ(named->next->elements.count, 2);
}

// The stored id wins over the depth: the instance starts at depth 0 but lands on the layer at 40
// and takes that depth.
TEST_F(LayerInstanceTest, AStoredLayerIdIsUsedWhenTheLayerExists) {
  CLayer* named = Layer_Create(&room, 40, "Named");
  CInstance* instance = MakeInstance(100001, 0);
  instance->layer = named->id;
  Layer_PlaceInstance(&room, instance);
  EXPECT_EQ(Layer_GetInstanceLayer(&room, 100001), named->id);
  EXPECT_EQ(instance->depth, 40.0f);
}

TEST_F(LayerInstanceTest, OlderGamesKeepInstancesOffLayers) {
  // SetUp switched this on. TearDown sets it to false in any case, so the test need not restore
  // it.
  g_GameFile.header.newBehaviour = false;
  CInstance* instance = MakeInstance(100001, 0);
  Layer_PlaceInstance(&room, instance);
  EXPECT_FALSE(OnLayer(instance));
  EXPECT_EQ(room.layers.count, 0);
}

TEST_F(LayerInstanceTest, ASecondAddIsRefusedWithOneMessage) {
  CLayer* layer = Layer_Create(&room, 0, "l");
  CInstance* instance = MakeInstance(100001, 0);
  Layer_AddInstance(&room, layer, instance);
  // Clears the flag by hand while the element is still in the list, so the second add must be
  // refused on other evidence than the flag.
  instance->instanceFlags &= ~kInstanceFlagOnLayer;
  Layer_AddInstance(&room, layer, instance);
  EXPECT_EQ(console_.text, "Attempting to add instance 100001 multiple times to a layer\n");
  EXPECT_EQ(layer->elements.count, 1);
}

TEST_F(LayerInstanceTest, RemovalFromTheWrongLayerChangesNothing) {
  CLayer* a = Layer_Create(&room, 0, "a");
  CLayer* b = Layer_Create(&room, 0, "b");
  CInstance* instance = MakeInstance(100001, 0);
  Layer_AddInstance(&room, a, instance);
  // The message names the layer passed in, b, not the one that holds the instance. The flag and
  // the element on a must survive the failed call, or the proper removal below would have nothing
  // to undo.
  Layer_RemoveInstanceFromLayer(&room, b, instance);
  EXPECT_EQ(console_.text, "Layer system integrity compromised, instance 100001 not on layer " +
                               std::to_string(b->id) + "\n");
  EXPECT_TRUE(OnLayer(instance));
  EXPECT_EQ(a->elements.count, 1);
  Layer_RemoveInstance(&room, instance);
  EXPECT_FALSE(OnLayer(instance));
  EXPECT_EQ(LayerIdOf(instance), -1);
  EXPECT_EQ(a->elements.count, 0);
  EXPECT_NE(Layer_FindById(&room, a->id), nullptr);  // a named layer stays when emptied
}

// Going from 100 to 110 keeps the layer id and changes the layer's own depth; going from 110 to
// 130 is a change of 20 and ends on a different layer.
TEST_F(LayerInstanceTest, ALoneInstanceTakesItsDynamicLayerAlongForSmallDepthChanges) {
  CInstance* instance = MakeInstance(100001, 100);
  Layer_PlaceInstance(&room, instance);
  CLayer* layer = Layer_FindById(&room, LayerIdOf(instance));
  ASSERT_NE(layer, nullptr);
  // Kept as a number because the layer itself is gone after the second move; from then on it may
  // only be looked up by id, not reached through the old pointer.
  int32_t layerId = layer->id;
  instance->depth = 110;
  Layer_UpdateInstanceDepth(&room, instance);
  EXPECT_EQ(LayerIdOf(instance), layerId);
  EXPECT_EQ(layer->depth, 110);
  // A change of 20 or more moves it to another layer and the emptied one goes.
  instance->depth = 130;
  Layer_UpdateInstanceDepth(&room, instance);
  EXPECT_EQ(Layer_FindById(&room, layerId), nullptr);
  CLayer* moved = Layer_FindById(&room, LayerIdOf(instance));
  ASSERT_NE(moved, nullptr);
  EXPECT_EQ(moved->depth, 130);
  EXPECT_EQ(room.layers.count, 1);
}

// The change is again 10, but here a dynamic layer already stands at 110. Instead of two dynamic
// layers sharing a depth, the mover's layer disappears and its element joins the resident's.
TEST_F(LayerInstanceTest, ALoneDynamicLayerMergesIntoOneOfTheNewDepth) {
  CInstance* mover = MakeInstance(100001, 100);
  CInstance* resident = MakeInstance(100002, 110);
  Layer_PlaceInstance(&room, mover);
  Layer_PlaceInstance(&room, resident);
  int32_t moverLayer = LayerIdOf(mover);
  int32_t residentLayer = LayerIdOf(resident);
  ASSERT_NE(moverLayer, residentLayer);
  mover->depth = 110;
  Layer_UpdateInstanceDepth(&room, mover);
  EXPECT_EQ(Layer_FindById(&room, moverLayer), nullptr);
  EXPECT_EQ(LayerIdOf(mover), residentLayer);
  CLayer* merged = Layer_FindById(&room, residentLayer);
  ASSERT_NE(merged, nullptr);
  EXPECT_EQ(merged->elements.count, 2);
  // Merging has to rewrite each moved element's back pointer; one left pointing at the removed
  // layer would dangle.
  EXPECT_EQ(merged->elements.last->layer, merged);
  EXPECT_EQ(Layer_GetInstanceLayer(&room, 100001), residentLayer);
}

// A change of 5 would let a lone dynamic layer follow its instance. A named layer stays where it
// is, even when emptied, and the instance goes to a dynamic layer at 105.
TEST_F(LayerInstanceTest, AnInstanceOnANamedLayerLeavesItWhenItsDepthChanges) {
  CLayer* named = Layer_Create(&room, 100, "Named");
  CInstance* instance = MakeInstance(100001, 100);
  Layer_AddInstance(&room, named, instance);
  instance->depth = 105;
  Layer_UpdateInstanceDepth(&room, instance);
  CLayer* layer = Layer_FindById(&room, LayerIdOf(instance));
  ASSERT_NE(layer, nullptr);
  EXPECT_TRUE(layer->dynamic);
  EXPECT_EQ(layer->depth, 105);
  EXPECT_EQ(named->elements.count, 0);
}

TEST_F(LayerInstanceTest, DeactivatedInstancesGatherAtTheEnd) {
  CLayer* layer = Layer_Create(&room, 0, "l");
  CInstance* a = MakeInstance(100001, 0);
  CInstance* b = MakeInstance(100002, 0);
  Layer_AddInstance(&room, layer, a);
  Layer_AddInstance(&room, layer, b);
  auto* sprite = LayerElementPool_Alloc(LayerElementKind::Sprite);
  Layer_AddElement(&room, layer, sprite, false);
  // Held across the resorts to show that the same element is relinked, not replaced by a new one.
  CLayerElement* elementOfB = InstanceElementMap_Find(&room, 100002);
  b->instanceFlags |= kInstanceFlagDeactivated;
  Layer_ResortInstance(&room, b);
  EXPECT_EQ(layer->elements.last, elementOfB);
  b->instanceFlags &= ~kInstanceFlagDeactivated;
  // Once active again, the element goes to the front of the list, not back to its earlier place.
  Layer_ResortInstance(&room, b);
  EXPECT_EQ(layer->elements.first, elementOfB);
  // Both deactivated: a walk from the end gathers them behind the sprite, order reversed.
  a->instanceFlags |= kInstanceFlagDeactivated;
  b->instanceFlags |= kInstanceFlagDeactivated;
  // At this point b is first and a stands somewhere behind it. The walk from the end meets a
  // before b, so a is appended first and b last, giving sprite, a, b.
  Layer_MoveDeactivatedToEnd(layer);
  EXPECT_EQ(layer->elements.first, sprite);
  EXPECT_EQ(sprite->next, InstanceElementMap_Find(&room, 100001));
  EXPECT_EQ(layer->elements.last, elementOfB);
  EXPECT_EQ(layer->elements.count, 3);
  // Elements are appended to the list while it is being walked, so a wrong link could close it
  // into a loop that a plain count would not reveal.
  EXPECT_FALSE(LayerElementList_HasCycle(&layer->elements));
}

// Release cuts the link between element and instance on both sides, leaving the element only its
// instance id. Setup finds instance 100007 again by that id and reuses the waiting element, so the
// count stays 1.
TEST_F(LayerInstanceTest, RoomEndReleasesAndRoomStartRelinksByInstanceId) {
  CLayer* layer = Layer_Create(&room, 5, "l");
  CInstance* instance = MakeInstance(100007, 5);
  Layer_AddInstance(&room, layer, instance);
  CLayerInstanceElement* element = InstanceElementMap_Find(&room, 100007);
  Room_ReleaseLayerElements(&room);
  EXPECT_FALSE(OnLayer(instance));
  EXPECT_EQ(element->instance, nullptr);
  EXPECT_FALSE(element->isSetUp);
  EXPECT_EQ(layer->elements.count, 1);  // the element stays as a placeholder
  Room_SetupLayerElements(&room);
  EXPECT_TRUE(OnLayer(instance));
  EXPECT_EQ(element->instance, instance);
  EXPECT_EQ(LayerIdOf(instance), layer->id);
  EXPECT_EQ(layer->elements.count, 1);
}

// After the release, a still holds a placeholder for instance 100001. Adding the instance to b has
// to take that placeholder off a, otherwise one id would have elements on two layers and the
// lookup by id could name the wrong one.
TEST_F(LayerInstanceTest, AReleasedElementOnAnotherLayerIsNotReusedAcrossLayers) {
  CLayer* a = Layer_Create(&room, 0, "a");
  CLayer* b = Layer_Create(&room, 0, "b");
  CInstance* instance = MakeInstance(100001, 0);
  Layer_AddInstance(&room, a, instance);
  Room_ReleaseLayerElements(&room);
  Layer_AddInstance(&room, b, instance);
  EXPECT_EQ(LayerIdOf(instance), b->id);
  EXPECT_EQ(a->elements.count, 0);
  EXPECT_EQ(b->elements.count, 1);
  EXPECT_EQ(Layer_GetInstanceLayer(&room, 100001), b->id);
  Layer_RemoveInstance(&room, instance);
  // Neither the repeated-add message nor the integrity message may appear: the leftover
  // placeholder does not count as a second add, and the removal finds the instance on b.
  EXPECT_TRUE(console_.text.empty()) << console_.text;
}

TEST_F(LayerInstanceTest, InstanceElementsWithoutAnInstanceStayNotSetUp) {
  CLayer* layer = Layer_Create(&room, 0, "l");
  auto* e = static_cast<CLayerInstanceElement*>(LayerElementPool_Alloc(LayerElementKind::Instance));
  // No instance with this id was created, so there is nothing to link; the element must be left
  // unlinked and marked as not set up.
  e->instanceId = 123456;
  Layer_AddElement(&room, layer, e, true);
  EXPECT_FALSE(e->isSetUp);
  EXPECT_EQ(e->instance, nullptr);
}

}  // namespace

}  // namespace layer_instances_test
