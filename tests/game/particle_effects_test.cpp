// The effects' frame scale from the game speed and the measured rate, and the lives it gives.
#include "game/particle_effects.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "draw/particle_system.h"
#include "draw/particle_types.h"
#include "game/data_file.h"
#include "game/main_loop.h"
#include "platform/timing.h"
#include "support/test_room.h"

namespace particle_effects_test {

namespace {

class EffectScale : public ::testing::Test {
 protected:
  void SetUp() override {
    savedNewer_ = g_GameFile.header.newBehaviour;
    savedTimer_ = g_GameTimer;
    savedFps_ = g_Fps;
    g_GameFile.header.newBehaviour = true;
    savedHooks_ = g_ParticleLayerHooks;
    g_ParticleLayerHooks = ParticleLayerHooks{};  // no room here: systems without layers
    Particle_Init();
    Effect_Reset();
  }
  void TearDown() override {
    Particle_Init();
    Effect_Reset();
    g_GameFile.header.newBehaviour = savedNewer_;
    g_GameTimer = savedTimer_;
    g_Fps = savedFps_;
    g_ParticleLayerHooks = savedHooks_;
  }
  ParticleLayerHooks savedHooks_;
  bool savedNewer_ = false;
  CFrameTimer savedTimer_;
  int32_t savedFps_ = 0;
};

TEST_F(EffectScale, FollowsTheGameSpeedUnlessTheRateFallsWellBelowIt) {
  struct Row {
    double speed;
    int32_t fps;
    float scale;
  };
  const Row rows[] = {{30, 30, 1.0f}, {30, 60, 1.0f}, {60, 30, 1.0f}, {60, 60, 0.5f},
                      {60, 55, 0.5f}, {60, 40, 0.75f}, {120, 100, 0.3f}};
  for (const Row& row : rows) {
    SCOPED_TRACE(testing::Message() << row.speed << " " << row.fps);
    FrameTimer_SetFPS(&g_GameTimer, row.speed);
    g_Fps = row.fps;
    EXPECT_FLOAT_EQ(Effect_GetFrameScale(), row.scale);
  }
}

// Kind 0 small at s = 0.5: 20 particles of life 20..30 and one of life 30; at s = 1 the first
// type's speed is 2 and its lives 10..15.
TEST_F(EffectScale, ScalesTheExplosionsLivesAndSpeed) {
  FrameTimer_SetFPS(&g_GameTimer, 60);
  g_Fps = 60;
  Effect_Create(false, 0, 10, 10, 0, 0xFF);
  const CParticleSystem* above = ParticleSystem_Get(1);
  ASSERT_NE(above, nullptr);
  ASSERT_EQ(above->count, 21);
  for (int32_t i = 0; i < 20; ++i) {
    EXPECT_GE(above->particles[i].life, 20);
    EXPECT_LE(above->particles[i].life, 30);
    EXPECT_FLOAT_EQ(above->particles[i].speed, 1.0f);
    EXPECT_EQ(above->particles[i].colour, 0xFFu);
  }
  EXPECT_EQ(above->particles[20].life, 30);
  EXPECT_EQ(above->particles[20].colour, 0u);
  EXPECT_FLOAT_EQ(ParticleType_Get(0)->sizeIncr, 0.025f);
  g_Fps = 20;
  Effect_Create(false, 0, 10, 10, 0, 0xFF);
  EXPECT_FLOAT_EQ(ParticleType_Get(0)->speedMin, 2.0f);
  EXPECT_EQ(ParticleType_Get(0)->lifeMin, 10);
  EXPECT_EQ(ParticleType_Get(0)->lifeMax, 15);
  EXPECT_EQ(ParticleType_CountLive(), 38);
}

TEST_F(EffectScale, SystemDepthsByFormat) {
  for (const bool newer : {true, false}) {
    Particle_Init();
    Effect_Reset();
    g_GameFile.header.newBehaviour = newer;
    Effect_Create(true, 12, 0, 0, 0, 0);  // makes nothing, but the systems all the same
    ASSERT_TRUE(ParticleSystem_Exists(0) && ParticleSystem_Exists(1));
    EXPECT_EQ(ParticleSystem_Get(0)->depth, newer ? 50.0f : 100000.0f);
    EXPECT_EQ(ParticleSystem_Get(1)->depth, newer ? -15000.0f : -100000.0f);
    EXPECT_EQ(ParticleSystem_Get(0)->count + ParticleSystem_Get(1)->count, 0);
  }
}

// Rain and snow ignore x and y: rain starts between x = 0 and 1.2 x the room width and y from
// -30 to -10 and falls at 260 degrees, turned along its motion; snow starts 60 further left.
// Without a room neither makes anything.
TEST_F(EffectScale, RainAndSnowCoverTheRoomTop) {
  FrameTimer_SetFPS(&g_GameTimer, 30);
  Effect_Create(false, 10, 500, 500, 2, 0);
  Effect_Create(false, 11, 500, 500, 2, 0);
  ASSERT_TRUE(ParticleSystem_Exists(1));
  EXPECT_EQ(ParticleSystem_Get(1)->count, 0);
  test::TestRoom room;
  room.room.width = 300;
  room.room.height = 200;
  for (int n = 0; n < 40; ++n) Effect_Create(false, 10, 500, 500, 2, 0);
  const CParticleSystem* above = ParticleSystem_Get(1);
  ASSERT_EQ(above->count, 40 * 9);
  float minX = 1e9f, maxX = -1e9f;
  for (int32_t i = 0; i < above->count; ++i) {
    const CParticle& p = above->particles[static_cast<size_t>(i)];
    minX = std::min(minX, p.x);
    maxX = std::max(maxX, p.x);
    EXPECT_GE(p.y, -30.0f);
    EXPECT_LT(p.y, -10.0f);
    EXPECT_EQ(p.direction, 260.0f);
    EXPECT_EQ(p.life, 40);  // a fifth of the room height
  }
  EXPECT_GE(minX, 0.0f);
  EXPECT_LT(maxX, 360.0f);
  EXPECT_GT(maxX - minX, 300.0f);  // spread over the whole width and beyond
  EXPECT_TRUE(ParticleType_Get(33)->angRelative);
  Effect_Create(false, 11, 0, 0, 0, 0);
  const CParticle& flake = above->particles[static_cast<size_t>(above->count - 1)];
  EXPECT_GE(flake.x, -60.0f);
  EXPECT_LT(flake.x, 300.0f);
  EXPECT_EQ(flake.life, 100);
}

}  // namespace

}  // namespace particle_effects_test
