// Shared set-up of the layer tests: a fresh layer system, a room's layer state, a newer-behaviour
// game and instances entered in the id map; everything is freed after each test.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "game/data_file.h"
#include "instance/instance_id_map.h"
#include "instance/instance_state.h"
#include "room/layer.h"
#include "support/object_cleanup.h"
#include "value/instance.h"

namespace test {

class LayerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedDestroyHook_ = g_LayerDestroyInstanceHook;
    LayerSystem_ResetForTest();
    LayerSystem_Init();
    g_GameFile.header.newBehaviour = true;
  }
  void TearDown() override {
    Room_ClearLayers(&room);
    LayerSystem_ResetForTest();
    g_GameFile.header.newBehaviour = false;
    g_LayerDestroyInstanceHook = savedDestroyHook_;  // as start-up installed it, for later tests
    InstanceIdMap_Clear();
    FreeCollectableObjects();
  }

  // A new instance at 'depth' with 'id', entered in the id map.
  CInstance* MakeInstance(int32_t id, float depth) {
    auto* instance = new CInstance(0.0f, 0.0f, id, 0, false);
    instance->depth = depth;
    InstanceIdMap_Add(instance);
    return instance;
  }

  static bool OnLayer(const CInstance* instance) {
    return (instance->instanceFlags & kInstanceFlagOnLayer) != 0;
  }
  static int32_t LayerIdOf(CInstance* instance) { return instance->layer; }

  // Ids of a layer's elements from the first.
  static std::vector<int32_t> ElementIds(const CLayer* layer) {
    std::vector<int32_t> ids;
    for (const CLayerElement* e = layer->elements.first; e != nullptr; e = e->next) ids.push_back(e->id);
    return ids;
  }
  // Layer ids of the room from the first.
  std::vector<int32_t> LayerIds() const {
    std::vector<int32_t> ids;
    for (const CLayer* l = room.layers.first; l != nullptr; l = l->next) ids.push_back(l->id);
    return ids;
  }

  RoomLayers room;
  decltype(g_LayerDestroyInstanceHook) savedDestroyHook_ = nullptr;
};

}  // namespace test
