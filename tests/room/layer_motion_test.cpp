// Layer motion seen in the layer and element fields after CRoom::UpdateLayers: layer offsets,
// frame advance of background and sprite elements by speed type with the one-period wrap,
// tilemap animation time, the early end of a layer's walk at a deactivated instance, and older
// games, whose layers do not move.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>

#include "data/game_image.h"
#include "platform/timing.h"
#include "room/background.h"
#include "room/layer.h"
#include "room/layer_internal.h"
#include "room/room.h"
#include "sprite/sprite.h"
#include "sprite/sprite_list.h"
#include "support/object_cleanup.h"
#include "value/instance.h"

namespace layer_motion_test {

namespace {

constexpr int32_t kSprite = 0;       // 4 frames, playback speed 2
constexpr int32_t kSkeleton = 1;     // a skeleton sprite without skeleton data
constexpr int32_t kNoSprite = 7;
constexpr int32_t kTileSet = 0;      // 4 frames per tile, 250 ms a frame

CFrameTimer g_Timer;

class LayerMotionTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LayerSystem_ResetForTest();
    LayerSystem_Init();
    g_GameFile.header.newBehaviour = true;
    g_Timer = CFrameTimer{};
    g_Timer.fps = 60.0;
    g_RoomHooks.gameSpeedTimer = [] { return &g_Timer; };
    Sprite_SetSlotCount(2);
    auto sprite = std::make_unique<CSprite>();
    sprite->num_subimages = 4;
    sprite->playback_speed = 2.0f;
    Sprite_SetSlot(kSprite, std::move(sprite), "spr");
    auto skeleton = std::make_unique<CSprite>();
    skeleton->type = kSpriteTypeSkeleton;
    skeleton->num_subimages = kSkeletonFrameCount;
    Sprite_SetSlot(kSkeleton, std::move(skeleton), "skel");
    auto set = std::make_unique<CBackground>();
    set->framesPerTile = 4;
    set->frameLength = 250'000;
    Background_SetForTest(kTileSet, std::move(set), "ts");
    layer_ = Layer_Create(&room_, 0, "layer");
  }
  void TearDown() override {
    Room_ClearLayers(&room_);
    LayerSystem_ResetForTest();
    Background_ClearAll();
    Sprite_Init();
    g_RoomHooks.gameSpeedTimer = nullptr;
    g_GameFile.header.newBehaviour = false;
    test::FreeCollectableObjects();
  }

  template <typename T>
  T* Append(LayerElementKind kind, CLayer* layer = nullptr) {
    auto* e = static_cast<T*>(LayerElementPool_Alloc(kind));
    e->id = nextId_++;
    Layer_InsertElement(&room_, layer != nullptr ? layer : layer_, e, true);
    return e;
  }
  LayerBackgroundData* AppendBackground(int32_t sprite, int32_t speedType, float speed, float index) {
    auto* e = Append<CLayerBackgroundElement>(LayerElementKind::Background);
    e->data = LayerBackgroundData_Alloc();
    *e->data = {.visible = true, .sprite = sprite, .imageIndex = index, .imageSpeed = speed,
                .speedType = speedType};
    return e->data;
  }
  CLayerSpriteElement* AppendSprite(int32_t sprite, int32_t speedType, float speed, float index,
                                    CLayer* layer = nullptr) {
    auto* e = Append<CLayerSpriteElement>(LayerElementKind::Sprite, layer);
    e->sprite = sprite;
    e->speedType = speedType;
    e->imageSpeed = speed;
    e->imageIndex = index;
    return e;
  }
  CInstance* AppendInstance(uint32_t flags) {
    auto* instance = new CInstance(0.0f, 0.0f, 100001 + nextId_, 0, false);
    instance->instanceFlags |= flags;
    auto* e = Append<CLayerInstanceElement>(LayerElementKind::Instance);
    e->instanceId = instance->id;
    e->instance = instance;
    return instance;
  }

  CRoom room_;
  CLayer* layer_ = nullptr;
  int32_t nextId_ = 1;
};

TEST_F(LayerMotionTest, ElementFramesAdvanceAndWrapOnce) {
  struct Case {
    const char* name;
    bool background;  // else a sprite element
    int32_t sprite;
    int32_t speedType;  // 1 per game frame, else per second
    float speed;
    float start;
    float expected;
  };
  // 60 frames a second; the sprite has 4 frames and a playback speed of 2.
  const Case cases[] = {
      {"background past the end", true, kSprite, 1, 1.0f, 3.5f, 0.5f},
      {"background below 0", true, kSprite, 1, -1.0f, 0.2f, 3.2f},
      {"background, more than a period: one wrap", true, kSprite, 1, 9.0f, 0.5f, 5.5f},
      {"background per second: speed / fps", true, kSprite, 0, 30.0f, 0.0f, 0.5f},
      {"background without a sprite never wraps", true, kNoSprite, 1, 1.0f, 5.0f, 6.0f},
      {"skeleton sprite counts one frame", true, kSkeleton, 1, 0.75f, 0.5f, 0.25f},
      {"sprite per frame", false, kSprite, 1, 1.0f, 3.5f, 0.5f},
      {"sprite per second: x playback speed", false, kSprite, 0, 30.0f, 0.0f, 1.0f},
      {"sprite per second below 0", false, kSprite, 0, -30.0f, 0.5f, 3.5f},
      {"missing sprite per frame", false, kNoSprite, 1, 1.0f, 5.0f, 6.0f},
      {"missing sprite per second keeps its frame", false, kNoSprite, 0, 30.0f, 2.0f, 2.0f},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    float* index;
    if (c.background) {
      index = &AppendBackground(c.sprite, c.speedType, c.speed, c.start)->imageIndex;
    } else {
      index = &AppendSprite(c.sprite, c.speedType, c.speed, c.start)->imageIndex;
    }
    room_.UpdateLayers();
    EXPECT_NEAR(*index, c.expected, 1e-5f);
  }
}

TEST_F(LayerMotionTest, LayersMoveAndTilemapsAnimate) {
  layer_->hSpeed = 1.5f;
  layer_->vSpeed = -2.0f;
  auto* map = Append<CLayerTilemapElement>(LayerElementKind::Tilemap);
  map->tileset = kTileSet;
  map->frame = 3.9f;
  auto* stillMap = Append<CLayerTilemapElement>(LayerElementKind::Tilemap);
  stillMap->tileset = kTileSet;
  stillMap->frame = 1.0f;
  room_.UpdateLayers();
  room_.UpdateLayers();
  EXPECT_FLOAT_EQ(layer_->x, 3.0f);
  EXPECT_FLOAT_EQ(layer_->y, -4.0f);
  // 4 tile frames a second at 60 game frames: 1/15 of a frame each step, wrapped at 4.
  EXPECT_NEAR(map->frame, 3.9 + 2.0 / 15.0 - 4.0, 1e-5);
  EXPECT_NEAR(stillMap->frame, 1.0 + 2.0 / 15.0, 1e-5);

  // A tile set without a frame length, or a game without a frame rate, leaves the time alone.
  Background_Get(kTileSet)->frameLength = 0;
  room_.UpdateLayers();
  EXPECT_NEAR(stillMap->frame, 1.0 + 2.0 / 15.0, 1e-5);
}

// The elements of a deactivated instance end a layer's walk (they are the last of the list):
// what stands after one waits, and the next layer is advanced all the same.
TEST_F(LayerMotionTest, DeactivatedInstanceEndsTheLayersWalk) {
  CLayerSpriteElement* a = AppendSprite(kSprite, 1, 1.0f, 0.0f);
  AppendInstance(kInstanceFlagVisible);
  CLayerSpriteElement* b = AppendSprite(kSprite, 1, 1.0f, 0.0f);
  AppendInstance(kInstanceFlagDeactivated);
  CLayerSpriteElement* c = AppendSprite(kSprite, 1, 1.0f, 0.0f);
  CLayer* next = Layer_Create(&room_, 10, "next");
  CLayerSpriteElement* d = AppendSprite(kSprite, 1, 1.0f, 0.0f, next);
  room_.UpdateLayers();
  EXPECT_FLOAT_EQ(a->imageIndex, 1.0f);
  EXPECT_FLOAT_EQ(b->imageIndex, 1.0f);
  EXPECT_FLOAT_EQ(c->imageIndex, 0.0f);
  EXPECT_FLOAT_EQ(d->imageIndex, 1.0f);
}

// A layer whose elements are all instances is not walked; the elements that advance are
// counted as they join and leave a layer (insert, move, remove, and a merge of two layers), so
// each one still advances exactly while it is on a layer.
TEST_F(LayerMotionTest, OnlyLayersWithElementsThatAdvanceAreWalked) {
  AppendInstance(kInstanceFlagVisible);
  AppendInstance(kInstanceFlagVisible);
  EXPECT_EQ(layer_->elements.steppedCount, 0);
  CLayer* other = Layer_Create(&room_, 10, "other");
  CLayerSpriteElement* s = AppendSprite(kSprite, 1, 1.0f, 0.0f, other);
  EXPECT_EQ(other->elements.steppedCount, 1);
  room_.UpdateLayers();
  EXPECT_FLOAT_EQ(s->imageIndex, 1.0f);

  // Moved onto the layer of instances.
  Layer_MoveElement(&room_, s, layer_);
  EXPECT_EQ(other->elements.steppedCount, 0);
  EXPECT_EQ(layer_->elements.steppedCount, 1);
  room_.UpdateLayers();
  EXPECT_FLOAT_EQ(s->imageIndex, 2.0f);

  // Two dynamic layers merged at one depth: the merged layer keeps the count.
  CLayer* a = Layer_Create(&room_, 20, "a");
  CLayer* b = Layer_Create(&room_, 30, "b");
  a->dynamic = b->dynamic = true;
  CLayerSpriteElement* t = AppendSprite(kSprite, 1, 1.0f, 0.0f, a);
  CLayerSpriteElement* u = AppendSprite(kSprite, 1, 1.0f, 0.5f, b);
  Layer_SetDepth(&room_, a, 30, true);
  EXPECT_EQ(b->elements.steppedCount, 2);
  room_.UpdateLayers();
  EXPECT_FLOAT_EQ(t->imageIndex, 1.0f);
  EXPECT_FLOAT_EQ(u->imageIndex, 1.5f);

  Layer_RemoveElement(&room_, layer_, s, false);
  EXPECT_EQ(layer_->elements.steppedCount, 0);
  EXPECT_EQ(layer_->elements.count, 2);
}

TEST_F(LayerMotionTest, OlderGamesDoNotMoveLayers) {
  g_GameFile.header.newBehaviour = false;
  layer_->hSpeed = 4.0f;
  CLayerSpriteElement* s = AppendSprite(kSprite, 1, 1.0f, 0.0f);
  room_.UpdateLayers();
  EXPECT_EQ(layer_->x, 0.0f);
  EXPECT_EQ(s->imageIndex, 0.0f);
}

}  // namespace

}  // namespace layer_motion_test
