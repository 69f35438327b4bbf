// Spatialisation: the speaker arrangements and panning table, the pan index, and the gains and
// pitch factor of a source from its position, distance model, cone, gain limits and velocity.
// Expected gains are worked out by hand from the angles of the arrangements.
#include "audio/alu.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "mixer_env.h"
#include "support/capture_console.h"

namespace alu_panning_test {

namespace {

// The share of each of two speakers when the sound lies midway between them; the squares add up to
// 1, which keeps the energy constant.
constexpr float kCos45 = 0.70710677f;

// These tests play and mix nothing. They write fields straight into a source record, call
// ALu_CalcSourceParams and compare the gains it returns. The fixture doesn't build a panning table
// itself, so a test calls Open before it asks for parameters.
class Panning : public test::MixerTest {
 protected:
  ALsource* Source() {
    const uint32_t id = NewSource();
    // A new source is expected at the tail of the list, which the id check confirms. Turning the
    // distance model off leaves only the pan in the gains until a test picks a model.
    ALsource* s = context_->activeTail;
    EXPECT_EQ(s->id, id);
    s->distanceModel = AL_NONE;
    return s;
  }
  ALuSourceParams Params(const ALsource* s, float gain = 1.0f) {
    ALuSourceParams p;
    ALu_CalcSourceParams(s, context_, &device_, gain, &p);
    return p;
  }
  void Open(int32_t format) {
    // The format comes first because ALu_InitPanning builds the arrangement from it. Calling Open
    // again in the same test replaces the table.
    device_.format = format;
    ALu_InitPanning(&device_);
  }
};

void ExpectGains(const ALuSourceParams& p, const std::vector<float>& want, const char* what) {
  // Every gain slot is checked: those beyond the expected list must be 0, so a two-value stereo
  // expectation also proves that nothing reaches other channels.
  for (size_t i = 0; i < kALGainCount; ++i) {
    EXPECT_NEAR(p.gains[i], i < want.size() ? want[i] : 0.0f, 2e-5f) << what << " " << i;
  }
}

TEST(MixerPanIndex, Directions) {
  struct Case {
    // re points ahead and im to the right, and the full circle has 512 steps: 90 degrees gives 512
    // / 4 = 128, and (1, -1), at 315 degrees, gives 448. The 1e-30 pair has to keep its direction
    // although its squares underflow to 0 in a float. A NaN gives index 0, and infinite inputs
    // still land on an index inside the table.
    float re, im;
    int32_t want;
  } cases[] = {{1, 0, 0},      {0, 1, 128},   {-1, 0, 256},     {0, -1, 384},
               {1, 1, 64},     {-1, 1, 192},  {-1, -1, 320},    {1, -1, 448},
               {0, 0, 0},      {1e-30f, -1e-30f, 448},          {NAN, 1, 0},
               {INFINITY, 1, 0}, {INFINITY, INFINITY, 0},       {-INFINITY, -INFINITY, 256}};
  for (const Case& c : cases) {
    EXPECT_EQ(ALu_PanIndex(c.re, c.im), c.want) << c.re << ", " << c.im;
  }
}

TEST_F(Panning, ArrangementsAndTables) {
  struct Case {
    int32_t format;
    int32_t channels;
    // Channel numbers keep their meaning across formats while frame positions do not: position 4
    // is channel 4 in 5.1 but channel 7 in 6.1 and 7.1. Channel 3 is the LFE.
    std::vector<int32_t> order;  // the channel at each frame position
  } cases[] = {
      {AL_FORMAT_MONO16, 1, {2}},
      {AL_FORMAT_STEREO_FLOAT32, 2, {0, 1}},
      {AL_FORMAT_QUAD16, 4, {0, 1, 4, 5}},
      {AL_FORMAT_51CHN16, 6, {0, 1, 2, 3, 4, 5}},
      {AL_FORMAT_61CHN8, 7, {0, 1, 2, 3, 7, 8, 6}},
      {AL_FORMAT_71CHN32, 8, {0, 1, 2, 3, 7, 8, 4, 5}},
  };
  for (const Case& c : cases) {
    Open(c.format);
    EXPECT_EQ(device_.outputChannels, c.channels) << c.format;
    for (int32_t i = 0; i < c.channels; ++i) {
      EXPECT_EQ(device_.speakerChannels[i], c.order[static_cast<size_t>(i)]) << c.format << i;
    }
    // Energy is kept in every direction, and the LFE channel is never panned.
    for (int32_t p = 0; p < kALuPanTableSize; ++p) {
      float energy = 0.0f;
      for (const float g : device_.panningTable[p]) energy += g * g;
      ASSERT_NEAR(energy, 1.0f, 1e-5f) << c.format << " entry " << p;
      ASSERT_EQ(device_.panningTable[p][kALuChannelLFE], 0.0f);
    }
  }
  Open(AL_FORMAT_STEREO16);
  // Entry 0 is straight ahead, midway between the two speakers. Entry 128 is fully right and entry
  // 384, three quarters of the way round, fully left.
  EXPECT_NEAR(device_.panningTable[0][0], kCos45, 1e-6f);
  EXPECT_NEAR(device_.panningTable[0][1], kCos45, 1e-6f);
  EXPECT_NEAR(device_.panningTable[128][0], 0.0f, 1e-6f);
  EXPECT_NEAR(device_.panningTable[128][1], 1.0f, 1e-6f);
  EXPECT_NEAR(device_.panningTable[384][0], 1.0f, 1e-6f);

  device_.outputChannels = 5;  // a format without an arrangement: count kept, table empty
  Open(AL_FORMAT_MONO_DOUBLE_EXT);
  EXPECT_EQ(device_.outputChannels, 5);
  // The stereo table built just before held 0.707 here and 1 in the entry checked next, so the
  // zeros show that the old table is cleared and not left in place.
  EXPECT_EQ(device_.panningTable[0][0], 0.0f);
  EXPECT_EQ(device_.panningTable[128][1], 0.0f);
}

TEST_F(Panning, StereoGainsFollowTheDirection) {
  Open(AL_FORMAT_STEREO16);
  struct Case {
    const char* what;
    // Ahead is -z and right is +x. For "ahead and right" the direction lies halfway from the
    // centre to the right speaker, which gives sin 22.5 = 0.3827 on the left and cos 22.5 = 0.9239
    // on the right; the squares again add up to 1.
    float x, y, z;
    float left, right;
  } cases[] = {
      {"ahead", 0, 0, -2, kCos45, kCos45},
      {"right", 2, 0, 0, 0, 1},
      {"left", -2, 0, 0, 1, 0},
      {"behind", 0, 0, 2, kCos45, kCos45},
      {"at the listener", 0, 0, 0, kCos45, kCos45},
      {"ahead and right", 1, 0, -1, 0.38268343f, 0.92387953f},
      {"height is not panned", 0, 5, -2, kCos45, kCos45},
      // Inside the reference distance the sound spreads: half direct, half ambient.
      {"close on the right", 0.5f, 0, 0, 0.5f * kCos45, 0.5f + 0.5f * kCos45},
  };
  for (const Case& c : cases) {
    // A new source for each case, so that only the position differs from the defaults.
    ALsource* s = Source();
    s->position[0] = c.x;
    s->position[1] = c.y;
    s->position[2] = c.z;
    ExpectGains(Params(s, 0.5f), {0.5f * c.left, 0.5f * c.right}, c.what);
  }

  // The listener turned to face +x: a source at +x is ahead, one at +z to its right.
  const float orientation[6] = {3, 0, 0, 0, 2, 0};
  // Forward (3, 0, 0) and up (0, 2, 0) are deliberately not unit length, so the result must not
  // depend on their size. Forward cross up gives +z as the listener's right.
  alListenerfv(AL_ORIENTATION, orientation);
  alListener3f(AL_POSITION, 10, 0, 0);
  ALsource* s = Source();
  // Two units ahead of the listener at x = 10, which keeps it outside the reference distance and
  // free of the ambient spread.
  s->position[0] = 12;
  ExpectGains(Params(s), {kCos45, kCos45}, "turned: ahead");
  s->position[0] = 10;
  s->position[2] = 3;
  ExpectGains(Params(s), {0, 1}, "turned: right");
  s->relative = 1;  // relative positions ignore the listener
  s->position[0] = -3;
  s->position[2] = 0;
  ExpectGains(Params(s), {1, 0}, "relative: left");
}

TEST_F(Panning, OtherSpeakerLayouts) {
  ALsource* s = Source();
  s->position[2] = -3;  // ahead
  Open(AL_FORMAT_MONO16);
  ExpectGains(Params(s), {1}, "mono ahead");
  s->position[0] = 3;
  s->position[2] = 3;
  ExpectGains(Params(s), {1}, "mono behind right");
  s->position[0] = s->position[2] = 0;
  ExpectGains(Params(s), {1}, "mono at the listener");

  Open(AL_FORMAT_51CHN16);  // FL FR FC LFE BL BR
  s->position[2] = -3;
  // The centre speaker lies exactly ahead and takes the whole 0.5. The LFE gets the same 0.5 on
  // top of that, since it stands apart from the pan and its energy.
  ExpectGains(Params(s, 0.5f), {0, 0, 0.5f, 0.5f, 0, 0}, "5.1 ahead: centre, LFE unpanned");
  s->position[0] = -3;
  s->position[2] = 3;
  const ALuSourceParams back = Params(s, 0.5f);
  EXPECT_EQ(back.gains[3], 0.5f) << "LFE keeps the whole gain from any direction";
  EXPECT_GT(back.gains[4], back.gains[5]) << "behind on the left: back left leads";

  Open(AL_FORMAT_QUAD16);  // FL FR BL BR
  // 45 degrees to the left is exactly where the quad layout has its front left speaker, so no
  // other speaker gets a share. The distance, 1.41, is beyond the reference, so nothing is spread
  // either.
  s->position[0] = -1;
  s->position[2] = -1;
  ExpectGains(Params(s), {1, 0, 0, 0}, "quad front left");
  s->position[0] = 1;
  s->position[2] = 1;
  ExpectGains(Params(s), {0, 0, 0, 1}, "quad back right");
}

// Gains through flat sources: attenuation, cone and limits without the pan.
TEST_F(Panning, DistanceModels) {
  Open(AL_FORMAT_STEREO16);
  struct Case {
    const char* what;
    int32_t model;
    // Inverse gives 1 / (1 + 9) = 0.1, and clamping the distance to 5 gives 1 / 5. Linear gives 1
    // - 4 / 8 = 0.5, and exponent 4^-2 = 0.0625. The fades multiply by the square root of the
    // linear part: (10 - 5) / (10 - 1) = 0.5556 has the root 0.7454, so inverse gives 0.2 * 0.7454
    // = 0.1491 and exponent 0.04 * 0.7454 = 0.0298. Where the reference is 0 or the range is
    // empty, the expected gain is 1 instead of the result of a division by 0.
    float dist, ref, max, roll;
    float want;
  } cases[] = {
      {"inverse", AL_INVERSE_DISTANCE, 10, 1, 3.4e38f, 1, 0.1f},
      {"inverse clamped at the maximum", AL_INVERSE_DISTANCE_CLAMPED, 10, 1, 5, 1, 0.2f},
      {"clamped, maximum below reference", AL_INVERSE_DISTANCE_CLAMPED, 10, 1, 0.5f, 1, 1},
      {"inverse inside the reference, limited by the maximum gain", AL_INVERSE_DISTANCE, 0.5f, 1,
       3.4e38f, 1, 1},
      {"inverse, zero reference", AL_INVERSE_DISTANCE, 10, 0, 3.4e38f, 1, 1},
      {"linear", AL_LINEAR_DISTANCE, 5, 1, 9, 1, 0.5f},
      {"linear clamped past the maximum", AL_LINEAR_DISTANCE_CLAMPED, 20, 1, 9, 1, 0},
      {"linear, maximum equal to reference", AL_LINEAR_DISTANCE, 20, 1, 1, 1, 1},
      {"exponent", AL_EXPONENT_DISTANCE, 4, 1, 3.4e38f, 2, 0.0625f},
      {"exponent clamped", AL_EXPONENT_DISTANCE_CLAMPED, 4, 1, 2, 1, 0.5f},
      {"linear fade with inverse", AL_LINEAR_FADE_INVERSE_DISTANCE, 5, 1, 10, 1, 0.14907120f},
      {"linear fade with exponent", AL_LINEAR_FADE_EXPONENT_DISTANCE, 5, 1, 10, 2, 0.029814240f},
      {"linear fade, maximum not above reference", AL_LINEAR_FADE_INVERSE_DISTANCE, 5, 1, 1, 1, 1},
      {"none", AL_NONE, 10, 1, 5, 1, 1},
      {"unknown model", 0x1234, 10, 1, 5, 1, 1},
  };
  for (const Case& c : cases) {
    ALsource* s = Source();
    s->flat = 1;
    s->distanceModel = c.model;
    s->position[2] = -c.dist;
    s->referenceDistance = c.ref;
    s->maxDistance = c.max;
    s->rolloffFactor = c.roll;
    const ALuSourceParams p = Params(s);
    ExpectGains(p, {c.want, c.want}, c.what);
    EXPECT_EQ(p.pitchFactor, 1.0f) << c.what;
  }
}

TEST_F(Panning, ConesAndGainLimits) {
  Open(AL_FORMAT_STEREO16);
  struct Case {
    const char* what;
    float dx, dy, dz;  // the source's direction; the source stands ahead of the listener
    // The angle off the axis is compared with the cone angles directly, not with half of them. At
    // 60 degrees the fade from 30 to 90 is half done, so the gain is 1 + 0.5 * (0.2 - 1) = 0.6. In
    // the last row the maximum brings the gain to 0.2, the minimum lifts it to 0.5, and the
    // listener's 0.5 then halves it to 0.25, below the source's minimum.
    float inner, outer, outerGain;
    float minGain, maxGain, listenerGain;
    float want;
  } cases[] = {
      {"facing the listener", 0, 0, 1, 30, 90, 0.2f, 0, 1, 1, 1},
      {"60 degrees off, half through the fade", 0.8660254f, 0, 0.5f, 30, 90, 0.2f, 0, 1, 1, 0.6f},
      {"at the outer edge", 1, 0, 0, 30, 90, 0.2f, 0, 1, 1, 0.2f},
      {"facing away", 0, 0, -1, 30, 90, 0.2f, 0, 1, 1, 0.2f},
      {"no direction counts as 90 degrees", 0, 0, 0, 30, 90, 0.2f, 0, 1, 1, 0.2f},
      {"on the edge of a cone without a fade zone", 0, 0, 1, 0, 0, 0.2f, 0, 1, 1, 1},
      {"default cone", 0, 0, -1, 360, 360, 0, 0, 1, 1, 1},
      {"maximum gain", 0, 0, 1, 360, 360, 0, 0, 0.3f, 1, 0.3f},
      {"minimum applied after maximum", 0, 0, 1, 360, 360, 0, 0.5f, 0.2f, 1, 0.5f},
      {"listener gain after the limits", 0, 0, 1, 360, 360, 0, 0.5f, 0.2f, 0.5f, 0.25f},
  };
  for (const Case& c : cases) {
    ALsource* s = Source();
    s->flat = 1;
    s->position[2] = -2;
    s->direction[0] = c.dx;
    s->direction[1] = c.dy;
    s->direction[2] = c.dz;
    s->coneInnerAngle = c.inner;
    s->coneOuterAngle = c.outer;
    s->coneOuterGain = c.outerGain;
    s->minGain = c.minGain;
    s->maxGain = c.maxGain;
    // This belongs to the shared context and not to the source, so each case must set it or it
    // would inherit the value of the one before.
    context_->listenerGain = c.listenerGain;
    ExpectGains(Params(s), {c.want, c.want}, c.what);
  }
}

TEST_F(Panning, DopplerPitchFactor) {
  Open(AL_FORMAT_STEREO16);
  struct Case {
    const char* what;
    // The factor is (343.3 - listener speed) / (343.3 - source speed), both measured along the
    // line from source to listener. A source coming closer at 34.33 gives 343.3 / 308.97 = 1.111,
    // and a listener doing the same gives 377.63 / 343.3 = 1.1. Above the speed of sound the
    // expected 343.3 is what a divisor held at 1 gives, so the factor stays finite and positive.
    float sourceVz, listenerVz;
    uint8_t relative, flat;
    float sourceFactor;
    float want;
  } cases[] = {
      {"still", 0, 0, 0, 0, 1, 1},
      {"source approaching", 34.33f, 0, 0, 0, 1, 343.3f / (343.3f - 34.33f)},
      {"listener approaching", 0, -34.33f, 0, 0, 1, (343.3f + 34.33f) / 343.3f},
      {"source receding", -34.33f, 0, 0, 0, 1, 343.3f / (343.3f + 34.33f)},
      {"faster than sound is limited", 1000, 0, 0, 0, 1, 343.3f},
      {"no Doppler factor", 34.33f, 0, 0, 0, 0, 1},
      {"relative: the listener's velocity counts as 0", 0, -34.33f, 1, 0, 1, 1},
      {"flat", 34.33f, 0, 0, 1, 1, 1},
  };
  for (const Case& c : cases) {
    ALsource* s = Source();
    s->position[2] = -10;  // ahead; the listener lies towards +z from the source
    s->velocity[2] = c.sourceVz;
    s->relative = c.relative;
    s->flat = c.flat;
    s->dopplerFactor = c.sourceFactor;
    context_->listenerVelocity[2] = c.listenerVz;
    EXPECT_NEAR(Params(s).pitchFactor, c.want, c.want * 1e-5f) << c.what;
  }
}

TEST_F(Panning, FlatSourcesIgnoreTheirPosition) {
  Open(AL_FORMAT_51CHN16);
  ALsource* s = Source();
  s->flat = 1;
  // At the listener, to the right, and behind on the left at a height: directions that would give
  // three different pans. All six 5.1 outputs, LFE included, must hold the plain gain each time.
  const float positions[][3] = {{0, 0, 0}, {5, 0, 0}, {-1, 2, 7}};
  for (const auto& pos : positions) {
    for (int i = 0; i < 3; ++i) s->position[i] = pos[i];
    ExpectGains(Params(s, 0.75f), {0.75f, 0.75f, 0.75f, 0.75f, 0.75f, 0.75f}, "flat");
  }
}

TEST_F(Panning, NonFinitePositionsStayInsideTheTable) {
  Open(AL_FORMAT_STEREO16);
  // 3.4e38 is finite, but its square overflows a float to infinity, so a length computed from it
  // is no better than one from the infinite inputs.
  const float bad[] = {NAN, INFINITY, -INFINITY, 3.4e38f};
  for (float v : bad) {
    ALsource* s = Source();
    s->distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
    s->position[0] = v;
    s->position[2] = v;
    s->velocity[2] = v;
    const ALuSourceParams p = Params(s);  // AddressSanitizer sees any read outside the table
    // The left and right gains are not compared, as no particular pan is required for such input.
    // Only the slots beyond stereo must stay 0.
    for (int i = 2; i < kALGainCount; ++i) EXPECT_EQ(p.gains[i], 0.0f);
  }
}

TEST(MixerSpeakerText, AnglesNamesAndOrder) {
  // Angles are radians here and degrees in the text. Channels 0, 1, 2 and 6 answer to the names
  // fl, fr, fc and bc, starting at -90, 90, 0 and 180 degrees.
  float angles[4] = {-1.5707964f, 1.5707964f, 0.0f, 3.1415927f};
  int32_t channels[4] = {0, 1, 2, 6};
  test::ConsoleCapture console(g_pDebugConsole);
  // Blanks and empty items are skipped, and "sl" without a value and "=3" without a name pass
  // without a message. The refused 200 leaves fc at its old 0. That makes fl 45, fr -45, fc 0 and
  // bc -180, which sorts to channels 6, 1, 2, 0.
  ALu_ParseSpeakerArrangement("layout", "fl = 45,, fr=-45 ,  bogus=5, fc=200, sl, =3, bc=  -180",
                              angles, channels, 4);
  EXPECT_EQ(console.text,
            "Unknown speaker for layout: \"bogus\"\n"
            "Invalid angle for speaker \"fc\": 200\n");
  // Sorted by angle, each channel moving with its angle.
  const int32_t wantChannels[4] = {6, 1, 2, 0};
  const float wantAngles[4] = {-3.1415927f, -0.7853982f, 0.0f, 0.7853982f};
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(channels[i], wantChannels[i]) << i;
    EXPECT_NEAR(angles[i], wantAngles[i], 1e-6f) << i;
  }

  // Given in descending order on purpose, so that a sort would show as a swap.
  float same[2] = {0.5f, -0.5f};
  int32_t sameChannels[2] = {0, 1};
  ALu_ParseSpeakerArrangement("layout", "", same, sameChannels, 2);  // empty: not even sorted
  EXPECT_EQ(sameChannels[0], 0);
  EXPECT_EQ(same[0], 0.5f);
}

}  // namespace

}  // namespace alu_panning_test
