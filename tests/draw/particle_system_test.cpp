// Particle types, systems and emitters without a device: the type table and its setters, the
// ageing, spawning, motion and looks of an update, bursts from each emitter shape and
// distribution, the console lines of missing systems and types, and a seeded run that repeats
// exactly. Drawing is checked end to end on pixels (tests/e2e/particles_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "draw/particle_system.h"
#include "draw/particle_types.h"
#include "platform/colour.h"
#include "platform/console.h"
#include "platform/random.h"
#include "support/capture_console.h"

namespace particle_system_test {

namespace {

class Particles : public ::testing::Test {
 protected:
  void SetUp() override {
    Particle_Init();
    Random_SetSeed(1);
  }
  void TearDown() override { Particle_Init(); }

  // A system holding one type of the given life; both indices.
  void OneOfLife(int32_t life, int32_t* ps, int32_t* t) {
    *ps = ParticleSystem_Create(-1, true);
    *t = ParticleType_Create();
    ParticleType_SetLife(*t, life, life);
  }
  static const CParticle& At(int32_t ps, int32_t i) {
    return ParticleSystem_Get(ps)->particles[static_cast<size_t>(i)];
  }
};

// ---- Types ----

TEST_F(Particles, TypeSlotsAreReusedLowestFirst) {
  EXPECT_EQ(ParticleType_Create(), 0);
  EXPECT_EQ(ParticleType_Create(), 1);
  ParticleType_Destroy(0);
  EXPECT_FALSE(ParticleType_Exists(0));
  EXPECT_EQ(ParticleType_CountLive(), 1);
  EXPECT_EQ(ParticleType_Create(), 0);
  EXPECT_EQ(ParticleType_Create(), 2);
}

TEST_F(Particles, SettersWriteTheirFieldsAndBadIndicesNothing) {
  const int32_t t = ParticleType_Create();
  struct Row {
    const char* what;
    void (*set)(int32_t);
    bool (*holds)(const CParticleType&);
  };
  const Row rows[] = {
      {"alpha2 sets the middle to the mean", [](int32_t i) { ParticleType_SetAlpha2(i, 1, 0); },
       [](const CParticleType& p) {
         return p.alphaStart == 1 && p.alphaMiddle == 0.5f && p.alphaEnd == 0;
       }},
      {"alpha1 sets all three", [](int32_t i) { ParticleType_SetAlpha1(i, 0.25f); },
       [](const CParticleType& p) {
         return p.alphaStart == 0.25f && p.alphaMiddle == 0.25f && p.alphaEnd == 0.25f;
       }},
      {"sprite keeps the shape", [](int32_t i) {
         ParticleType_SetShape(i, 7);
         ParticleType_SetSprite(i, 3, false, true, true);
       },
       [](const CParticleType& p) {
         return p.shape == 7 && p.sprite == 3 && !p.animate && p.stretch && p.randomFrame;
       }},
      {"shape resets the sprite", [](int32_t i) {
         ParticleType_SetSprite(i, 3, true, false, false);
         ParticleType_SetShape(i, 2);
       },
       [](const CParticleType& p) { return p.shape == 2 && p.sprite == -1; }},
      {"colour1 after colour3 keeps the other two", [](int32_t i) {
         ParticleType_SetColour3(i, 1, 2, 3);
         ParticleType_SetColour1(i, 9);
       },
       [](const CParticleType& p) {
         return p.colourMode == 0 && p.colour[0] == 9 && p.colour[1] == 2 && p.colour[2] == 3;
       }},
      {"hsv writes six values in order", [](int32_t i) {
         ParticleType_SetColourHSV(i, 1, 2, 3, 4, 5, 6);
       },
       [](const CParticleType& p) {
         const int32_t want[6] = {1, 2, 3, 4, 5, 6};
         return p.colourMode == 4 && std::memcmp(p.colour, want, sizeof want) == 0;
       }},
      {"mix keeps values four to six", [](int32_t i) {
         ParticleType_SetColourRGB(i, 1, 2, 3, 4, 5, 6);
         ParticleType_SetColourMix(i, 7, 8);
       },
       [](const CParticleType& p) {
         return p.colourMode == 5 && p.colour[0] == 7 && p.colour[1] == 8 && p.colour[2] == 3 &&
                p.colour[5] == 6;
       }},
      {"clear keeps additive and values four to six", [](int32_t i) {
         ParticleType_SetBlend(i, true);
         ParticleType_SetColourRGB(i, 1, 2, 3, 4, 5, 6);
         ParticleType_SetGravity(i, 2, 10);
         ParticleType_Clear(i);
       },
       [](const CParticleType& p) {
         return p.additive && p.colourMode == 0 && p.colour[0] == 0xFFFFFF &&
                p.colour[2] == 0xFFFFFF && p.colour[3] == 4 && p.colour[5] == 6 &&
                p.gravAmount == 0 && p.gravDir == 270 && p.lifeMin == 100;
       }},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    r.set(t);
    EXPECT_TRUE(r.holds(*ParticleType_Get(t)));
    // The same setters on indices that name no type change nothing and do not crash.
    r.set(-1);
    r.set(t + 1);
  }
  EXPECT_FALSE(ParticleType_Exists(-1));
  EXPECT_FALSE(ParticleType_Exists(t + 1));
  EXPECT_FALSE(ParticleType_Get(ParticleType_Create())->additive);  // a new type starts normal
}

// ---- Life, death and step spawns ----

TEST_F(Particles, ALifeOfTwentyDiesInItsTwentiethUpdateLeavingItsDeathSpawns) {
  int32_t ps, t;
  OneOfLife(20, &ps, &t);
  const int32_t death = ParticleType_Create();
  ParticleType_SetLife(death, 50, 50);
  ParticleType_SetDeath(t, 3, death);
  ParticleType_SetSpeed(t, 2, 2, 0, 0);  // moving right, so its last place is known
  ParticleSystem_CreateParticles(ps, 10, 10, t, 1);
  for (int32_t step = 0; step < 19; ++step) {
    ASSERT_EQ(ParticleSystem_CountParticles(ps), 1);
    EXPECT_EQ(At(ps, 0).age, step);
    ParticleSystem_Update(ps);
  }
  EXPECT_EQ(At(ps, 0).age, 19);
  const float lastX = At(ps, 0).x;
  ParticleSystem_Update(ps);
  ASSERT_EQ(ParticleSystem_CountParticles(ps), 3);
  for (int32_t i = 0; i < 3; ++i) {
    EXPECT_EQ(At(ps, i).type, death);
    EXPECT_EQ(At(ps, i).age, 1);  // aged in the pass that made them
    EXPECT_FLOAT_EQ(At(ps, i).xprevious, lastX);
  }
}

// A type that dies at once and spawns itself at death (or two types that spawn each other)
// would make and age newborns without end in one pass. Newborns of newborns wait for the next
// step, and a system stops growing at its limit.
TEST_F(Particles, DeathSpawnCyclesEndEachPassAndStayBounded) {
  int32_t ps, a;
  OneOfLife(1, &ps, &a);
  const int32_t b = ParticleType_Create();
  ParticleType_SetLife(b, 1, 1);
  ParticleType_SetDeath(a, 2, b);
  ParticleType_SetDeath(b, 2, a);
  ParticleSystem_CreateParticles(ps, 0, 0, a, 1);
  ParticleSystem_Update(ps);
  // a died (2 b), each b was aged and died (4 a), which wait.
  EXPECT_EQ(ParticleSystem_CountParticles(ps), 4);
  // Four times as many each step until the limit; a full system makes no spawns, so the
  // generation that fills it dies out without heirs.
  int32_t most = 0;
  for (int32_t step = 0; step < 12; ++step) {
    ParticleSystem_Update(ps);
    most = std::max(most, ParticleSystem_CountParticles(ps));
    EXPECT_LE(ParticleSystem_CountParticles(ps), kMaxParticlesPerSystem) << step;
  }
  EXPECT_GE(most, 4 * 4 * 4 * 4 * 4 * 4 * 4 * 4 * 4);
}

TEST_F(Particles, NegativeStepNumbersSpawnWithChanceOneIn) {
  int32_t ps, t;
  OneOfLife(1000000, &ps, &t);
  const int32_t spark = ParticleType_Create();
  ParticleType_SetLife(spark, 1000000, 1000000);
  ParticleType_SetStep(t, -4, spark);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 100);
  for (int32_t step = 0; step < 40; ++step) ParticleSystem_Update(ps);
  const int32_t sparks = ParticleSystem_CountParticles(ps) - 100;
  EXPECT_NEAR(sparks, 1000, 120);  // 4,000 chances of 1 in 4
}

// ---- Motion and looks ----

TEST_F(Particles, GravityFromRestPullsDown) {
  int32_t ps, t;
  OneOfLife(100, &ps, &t);
  ParticleType_SetGravity(t, 0.5f, 270);
  ParticleSystem_CreateParticles(ps, 50, 50, t, 1);
  ParticleSystem_Update(ps);
  EXPECT_NEAR(At(ps, 0).direction, 270, 1e-3);
  EXPECT_FLOAT_EQ(At(ps, 0).speed, 0.5f);
  EXPECT_NEAR(At(ps, 0).x, 50, 1e-4);
  EXPECT_NEAR(At(ps, 0).y, 50.5, 1e-4);
}

TEST_F(Particles, AlphaAndColourFollowTheAge) {
  int32_t ps, t;
  OneOfLife(10, &ps, &t);
  ParticleType_SetAlpha2(t, 1, 0);
  ParticleType_SetColour2(t, 0x000000, 0x0000FF);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
  EXPECT_FLOAT_EQ(At(ps, 0).alpha, 1);
  for (int32_t i = 0; i < 5; ++i) ParticleSystem_Update(ps);
  EXPECT_FLOAT_EQ(At(ps, 0).alpha, 0.5f);
  EXPECT_EQ(At(ps, 0).colour, MergeColour(0, 0xFF, 0.5f));
  for (int32_t i = 0; i < 4; ++i) ParticleSystem_Update(ps);
  EXPECT_NEAR(At(ps, 0).alpha, 0.1f, 1e-6);
}

TEST_F(Particles, BirthColoursOfEveryMode) {
  const int32_t ps = ParticleSystem_Create(-1, true);
  const int32_t t = ParticleType_Create();
  // Ranges of one value draw nothing, so each mode's colour is known exactly.
  ParticleType_SetColourRGB(t, 10, 10, 20, 20, 30, 30);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
  EXPECT_EQ(At(ps, 0).colour, 10u + 20u * 256 + 30u * 65536);
  ParticleType_SetColourHSV(t, 85, 85, 255, 255, 255, 255);  // a third of the way round: green
  ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
  HSVColour hsv;
  HSVColour_Set(hsv, 85, 255, 255);
  EXPECT_EQ(At(ps, 1).colour, HSVToColour(hsv));
  EXPECT_EQ(At(ps, 1).colour & 0xFF00u, 0xFF00u);
  ParticleType_SetColour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
  EXPECT_EQ(At(ps, 2).colour, 0x0000FFu);
  ParticleType_SetColourMix(t, 0x000000, 0xFFFFFF);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
  const uint32_t mixed = At(ps, 3).colour;
  EXPECT_EQ(mixed & 0xFF, (mixed >> 8) & 0xFF);  // a grey between the two
}

// ---- Creation failures and emitters ----

TEST_F(Particles, MissingSystemsTypesAndEmittersPrintTheirLines) {
  test::ConsoleCapture console(g_pOutputConsole);
  const int32_t ps = ParticleSystem_Create(-1, true);
  ParticleSystem_CreateParticles(ps + 1, 0, 0, 0, 1);
  ParticleSystem_CreateParticles(ps, 0, 0, 5, 1);
  ParticleEmitter_SetStream(ps + 1, 0, 0, 1);
  ParticleEmitter_SetStream(ps, 0, 0, 1);
  EXPECT_EQ(console.text,
            "part_particles_create :: particle system does not exist!\n"
            "part_particles_create :: particle type does not exist!\n"
            "part_emitter_stream :: particle system does not exist!\n"
            "part_emitter_stream :: specified emitter does not exist\n");
  EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
}

TEST_F(Particles, EmitterSlotsStreamsAndBursts) {
  int32_t ps, t;
  OneOfLife(1000, &ps, &t);
  const int32_t e0 = ParticleEmitter_Create(ps), e1 = ParticleEmitter_Create(ps);
  EXPECT_EQ(e1, 1);
  ParticleEmitter_Destroy(ps, e0);
  EXPECT_EQ(ParticleEmitter_CountLive(), 1);
  // A stream on a slot not in use is stored, but runs only once an emitter is made there, and
  // creation zeroes it.
  ParticleEmitter_SetStream(ps, e0, t, 5);
  ParticleSystem_Update(ps);
  EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
  EXPECT_EQ(ParticleEmitter_Create(ps), e0);
  ParticleSystem_Update(ps);
  EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
  ParticleEmitter_Burst(ps, e0, t, 0);
  EXPECT_EQ(ParticleSystem_CountParticles(ps), 0);
  int32_t made = 0;
  for (int32_t k = 0; k < 3000; ++k) {
    const int32_t before = ParticleSystem_CountParticles(ps);
    ParticleEmitter_Burst(ps, e0, t, -3);
    const int32_t n = ParticleSystem_CountParticles(ps) - before;
    ASSERT_LE(n, 1);
    made += n;
  }
  EXPECT_NEAR(made, 1000, 90);
  const int32_t before = ParticleSystem_CountParticles(ps);
  ParticleEmitter_Burst(ps, e0, t, INT32_MIN);  // one with a chance of 1 in 2^31
  EXPECT_LE(ParticleSystem_CountParticles(ps) - before, 1);
  ParticleSystem_Clear(ps, true);
  EXPECT_EQ(ParticleEmitter_CountLive(), 0);
  EXPECT_FALSE(ParticleEmitter_Exists(ps, e0));
}

struct RegionCase {
  int32_t shape, distribution;
  bool (*inside)(double u, double v);  // u, v: the point's place in the region, 0..1
};

TEST_F(Particles, BurstPointsLieInsideTheirRegionShape) {
  const RegionCase cases[] = {
      {0, 0, [](double u, double v) { return u >= 0 && u <= 1 && v >= 0 && v <= 1; }},
      {1, 0, [](double u, double v) {
         return (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) <= 0.25 + 1e-6;
       }},
      {2, 1, [](double u, double v) { return std::fabs(u - 0.5) + std::fabs(v - 0.5) <= 0.5 + 1e-6; }},
      {1, 2, [](double u, double v) {
         return (u - 0.5) * (u - 0.5) + (v - 0.5) * (v - 0.5) <= 0.25 + 1e-6;
       }},
      {3, 2, [](double u, double v) { return std::fabs(u - v) < 1e-5; }},
      {3, 0, [](double u, double v) { return std::fabs(u - v) < 1e-5; }},
  };
  for (const RegionCase& c : cases) {
    SCOPED_TRACE(testing::Message() << "shape " << c.shape << " distribution " << c.distribution);
    Particle_Init();
    int32_t ps, t;
    OneOfLife(10, &ps, &t);
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_SetRegion(ps, e, 100, 300, 50, 150, c.shape, c.distribution);
    ParticleEmitter_Burst(ps, e, t, 500);
    ASSERT_EQ(ParticleSystem_CountParticles(ps), 500);
    int32_t outside = 0;
    double meanU = 0;
    for (int32_t i = 0; i < 500; ++i) {
      const double u = (At(ps, i).x - 100) / 200, v = (At(ps, i).y - 50) / 100;
      outside += c.inside(u, v) ? 0 : 1;
      meanU += u / 500;
    }
    EXPECT_EQ(outside, 0);
    EXPECT_NEAR(meanU, 0.5, 0.06);
  }
  // A region of one x puts every point on it.
  Particle_Init();
  int32_t ps, t;
  OneOfLife(10, &ps, &t);
  const int32_t e = ParticleEmitter_Create(ps);
  ParticleEmitter_SetRegion(ps, e, 40, 40, 0, 100, 0, 1);
  ParticleEmitter_Burst(ps, e, t, 50);
  for (int32_t i = 0; i < 50; ++i) EXPECT_EQ(At(ps, i).x, 40.0f);
}

TEST_F(Particles, GaussianCrowdsTheMiddleAndInverseTheEnds) {
  auto share = [this](int32_t distribution) {
    Particle_Init();
    int32_t ps, t;
    OneOfLife(10, &ps, &t);
    const int32_t e = ParticleEmitter_Create(ps);
    ParticleEmitter_SetRegion(ps, e, 0, 1, 0, 0, 3, distribution);  // a line: u alone
    ParticleEmitter_Burst(ps, e, t, 2000);
    int32_t middle = 0;
    for (int32_t i = 0; i < 2000; ++i) middle += std::fabs(At(ps, i).x - 0.5f) < 0.25f ? 1 : 0;
    return middle / 2000.0;
  };
  EXPECT_NEAR(share(0), 0.5, 0.05);
  EXPECT_GT(share(1), 0.75);
  EXPECT_LT(share(2), 0.25);
}

TEST_F(Particles, ClearResetsTheSystemsFieldsAndFreesItsContents) {
  int32_t ps, t;
  OneOfLife(100, &ps, &t);
  ParticleSystem_SetPosition(ps, 100, 5);
  ParticleSystem_SetDepth(ps, -40);
  ParticleSystem_SetDrawOrder(ps, false);
  ParticleSystem_SetAutoUpdate(ps, false);
  ParticleSystem_SetAutoDraw(ps, false);
  ParticleEmitter_Create(ps);
  ParticleSystem_CreateParticles(ps, 0, 0, t, 3);
  ParticleSystem_Clear(ps, true);
  const CParticleSystem& s = *ParticleSystem_Get(ps);
  EXPECT_EQ(s.x, 0.0f);
  EXPECT_EQ(s.y, 0.0f);
  EXPECT_EQ(s.depth, 0.0f);
  EXPECT_TRUE(s.oldToNew && s.autoUpdate && s.autoDraw);
  EXPECT_EQ(s.count, 0);
  EXPECT_TRUE(s.emitters.empty());
  EXPECT_EQ(ParticleEmitter_CountLive(), 0);
  // A destroyed system's slot is taken by the next one; its emitters are gone.
  ParticleSystem_Destroy(ps);
  EXPECT_FALSE(ParticleSystem_Exists(ps));
  EXPECT_EQ(ParticleSystem_Create(-1, true), ps);
  EXPECT_FALSE(ParticleEmitter_Exists(ps, 0));
}

// ---- Reproducibility ----

// Every emitter shape and distribution streaming for 200 steps: positions, colours and sizes
// are the same for the same seed and differ for another.
std::vector<float> SeededRun(uint32_t seed) {
  Particle_Init();
  Random_SetSeed(seed);
  const int32_t ps = ParticleSystem_Create(-1, true);
  const int32_t t = ParticleType_Create();
  ParticleType_SetLife(t, 20, 60);
  ParticleType_SetSpeed(t, 0.5f, 2, -0.01f, 0.3f);
  ParticleType_SetDirection(t, 0, 360, 1, 10);
  ParticleType_SetSize(t, 0.2f, 0.6f, 0.001f, 0.1f);
  ParticleType_SetColourHSV(t, 0, 255, 100, 255, 100, 255);
  ParticleType_SetGravity(t, 0.05f, 270);
  for (int32_t shape = 0; shape < 4; ++shape) {
    for (int32_t d = 0; d < 3; ++d) {
      const int32_t e = ParticleEmitter_Create(ps);
      ParticleEmitter_SetRegion(ps, e, 10.0f * shape, 10.0f * shape + 40, 5.0f * d, 5.0f * d + 30,
                                shape, d);
      ParticleEmitter_SetStream(ps, e, t, shape == 3 ? -2 : 1);
    }
  }
  for (int32_t step = 0; step < 200; ++step) ParticleSystem_Update(ps);
  std::vector<float> out;
  for (int32_t i = 0; i < ParticleSystem_CountParticles(ps); ++i) {
    const CParticle& p = ParticleSystem_Get(ps)->particles[static_cast<size_t>(i)];
    out.insert(out.end(), {p.x, p.y, p.size, static_cast<float>(p.colour)});
  }
  return out;
}

TEST_F(Particles, ASeedRepeatsARunExactly) {
  const std::vector<float> a = SeededRun(7), b = SeededRun(7), c = SeededRun(8);
  ASSERT_GT(a.size(), 400u);
  EXPECT_EQ(a, b);
  EXPECT_NE(a, c);
}


// Colour mode 4 against Python's colorsys: hue, saturation and value on 0..255 scales (each
// clamped there), converted at birth; ranges of one value draw nothing.
TEST_F(Particles, HsvColoursAgreeWithColorsys) {
  const int32_t triples[][3] = {{0, 255, 255},   {42, 128, 200}, {170, 64, 255}, {255, 255, 255},
                                {300, -5, 128},  {100, 33, 17},  {85, 255, 255}, {213, 200, 90},
                                {-20, 300, 300}, {128, 0, 77}};
  std::string program = "import colorsys\n";
  const int32_t ps = ParticleSystem_Create(-1, true);
  const int32_t t = ParticleType_Create();
  for (const auto& c : triples) {
    ParticleType_SetColourHSV(t, c[0], c[0], c[1], c[1], c[2], c[2]);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
    program += "h, s, v = [min(max(x, 0), 255) / 255 for x in (" + std::to_string(c[0]) + ", " +
               std::to_string(c[1]) + ", " + std::to_string(c[2]) + ")]\n"
               "print(' '.join(str(int(x * 255 + 0.5)) for x in colorsys.hsv_to_rgb(h % 1.0, s, v)))\n";
  }
  const std::string path = testing::TempDir() + "particle_hsv.py";
  FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_NE(f, nullptr);
  std::fputs(program.c_str(), f);
  std::fclose(f);
  FILE* pipe = popen(("python3 " + path).c_str(), "r");
  ASSERT_NE(pipe, nullptr);
  for (size_t i = 0; i < std::size(triples); ++i) {
    int r = -1, g = -1, b = -1;
    ASSERT_EQ(std::fscanf(pipe, "%d %d %d", &r, &g, &b), 3) << "python3 gave too little";
    const uint32_t c = At(ps, static_cast<int32_t>(i)).colour;
    SCOPED_TRACE(testing::Message() << "hsv " << triples[i][0] << " " << triples[i][1] << " "
                                    << triples[i][2]);
    EXPECT_NEAR(static_cast<int>(c & 0xFF), r, 1);
    EXPECT_NEAR(static_cast<int>((c >> 8) & 0xFF), g, 1);
    EXPECT_NEAR(static_cast<int>((c >> 16) & 0xFF), b, 1);
  }
  pclose(pipe);
}

// Colours over life for modes 1 and 2, and modes 0, 3 and 5 staying as born.
TEST_F(Particles, ColourModesOverLife) {
  struct Row {
    const char* what;
    void (*set)(int32_t);
    int32_t updates;
    uint32_t expected;  // the colour after that many updates of a life of 10
  };
  const Row rows[] = {
      {"one colour", [](int32_t t) { ParticleType_SetColour1(t, 0x123456); }, 5, 0x123456},
      {"two colours halfway", [](int32_t t) { ParticleType_SetColour2(t, 0x000000, 0x0000C8); }, 5,
       0x000064},
      {"three colours halfway: the second", [](int32_t t) {
         ParticleType_SetColour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
       },
       5, 0x00FF00},
      {"three colours at three quarters", [](int32_t t) {
         ParticleType_SetColour3(t, 0x0000FF, 0x00FF00, 0xFF0000);
       },
       8, MergeColour(0x00FF00, 0xFF0000, 0.6f)},
      {"rgb keeps its birth colour", [](int32_t t) {
         ParticleType_SetColourRGB(t, 1, 1, 2, 2, 3, 3);
       },
       5, 0x030201},
      {"mix keeps its birth colour", [](int32_t t) { ParticleType_SetColourMix(t, 0x404040, 0x404040); },
       5, 0x404040},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Particle_Init();
    int32_t ps, t;
    OneOfLife(10, &ps, &t);
    row.set(t);
    ParticleSystem_CreateParticles(ps, 0, 0, t, 1);
    for (int32_t i = 0; i < row.updates; ++i) ParticleSystem_Update(ps);
    EXPECT_EQ(At(ps, 0).colour, row.expected);
  }
}

}  // namespace

}  // namespace particle_system_test
