// What emitters sound like, end to end: games play looping tones on emitters placed around the
// listener, the runner mixes them to SDL's "disk" driver, and the file's 16-bit stereo frames
// are measured tone by tone. Each falloff model attenuates three emitters at three distances as
// the distance rules give; an emitter beside the listener lands in one channel, which the
// listener's orientation decides.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "e2e/disk_audio.h"
#include "game/options.h"
#include "support/audio_writers.h"

namespace audio_emitter_output_test {

namespace {

using e2e::Call;
using e2e::I32;
using e2e::Real;
using e2e::Store;
using e2e::Var;

constexpr uint32_t kRate = 48000;     // the device's mixing rate
constexpr double kAmplitude = 0.3;    // of full scale, per tone
constexpr double kStraight = 0.7071;  // a stereo pair's gain for a source straight ahead
const double kTones[] = {300.0, 500.0, 700.0};

std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}
std::string Num(double v) { return Real(std::to_string(v)); }

// One second of each tone (whole cycles, so the loop is seamless), as assets 0, 1, 2.
void AddTones(test::DataFileWriter& w) {
  for (size_t i = 0; i < std::size(kTones); ++i) {
    w.audio().data.push_back(
        test::PcmWave(1, kRate, 16, test::SineSamples(kTones[i], kRate, kRate, 1, kAmplitude)));
    w.audio().sounds.push_back(test::SoundDef{.name = "snd_tone" + std::to_string(i),
                                              .fileName = "tone.wav",
                                              .dataIndex = static_cast<int32_t>(i)});
  }
}

struct Placed {
  double x, z;
};

// Runs a game that plays tone i on an emitter at placed[i] (falloff reference 100, maximum
// 1000, factor 1) under falloff 'model', after 'setup' in the create event; the tones start in
// the second frame, once the listener has reached the mixer, and play until the 60th. The disk
// driver writes in real time, so the file's time runs with the game's. Returns the mixed frames.
std::vector<int16_t> Mixed(int32_t model, const std::vector<Placed>& placed,
                           const std::string& setup = "", const std::string& afterPlay = "") {
  test::GameHarness h;
  const std::string file = h.dir() + "/mix.raw";
  std::string create = setup + Do("audio_falloff_set_model", {I32(model)});
  std::string play;
  for (size_t i = 0; i < placed.size(); ++i) {
    const std::string e = "e" + std::to_string(i);
    create += Store(e, Call("audio_emitter_create")) +
              Do("audio_emitter_position", {Var(e), Num(placed[i].x), Num(0), Num(placed[i].z)}) +
              Do("audio_emitter_falloff", {Var(e), Num(100), Num(1000), Num(1)});
    play += Do("audio_play_sound_on", {Var(e), I32(static_cast<int32_t>(i)), I32(1), Num(1)});
  }
  e2e::Game game;
  game.create = create + Store("n", I32(0)) + "exit.i\n";
  game.step = Store("n", Var("n") + I32(1) + "add.v.v\n") + Var("n") + I32(2) +
              "set.v.v eq\nbf later\n" + play + afterPlay + "later:\n" + Var("n") + I32(60) +
              "set.v.v eq\nbf skip\n" + e2e::GameEnd() + "skip:\nexit.i\n";
  game.assets = AddTones;
  game.optionFlags = kOptnAudioEngine;
  test::GameRunOptions options;
  options.timeoutMs = 30'000;
  options.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}};
  const test::GameRunResult r = e2e::RunGameIn(h, game, options);
  EXPECT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  return e2e::ReadDiskAudio(file);
}

// The steady part of the sound: from 100 ms after its start, 250 ms long.
std::vector<int16_t> Steady(const std::vector<int16_t>& frames) {
  return e2e::DiskAudioWindow(frames, 100, 250);
}

// The attenuation of an emitter 'd' straight ahead under each model (reference 100, maximum
// 1000, factor 1), capped at the source's maximum gain of 1.
double Attenuation(int32_t model, double d) {
  constexpr double ref = 100.0, max = 1000.0;
  const double dc = std::clamp(d, ref, max);
  double a = 1.0;
  switch (model) {
    case 1:
      a = ref / d;
      break;
    case 2:
      a = ref / dc;
      break;
    case 3:
      a = 1.0 - (std::min(d, max) - ref) / (max - ref);
      break;
    case 4:
      a = 1.0 - (std::min(dc, max) - ref) / (max - ref);
      break;
    case 5:
      a = std::pow(d / ref, -1.0);
      break;
    case 6:
      a = std::pow(dc / ref, -1.0);
      break;
    case 7:
      a = std::pow((max - dc) / (max - ref), dc / max) * (ref / dc);
      break;
    case 8:
      a = std::pow((max - dc) / (max - ref), dc / max) * std::pow(dc / ref, -1.0);
      break;
    default:
      break;
  }
  return std::clamp(a, 0.0, 1.0);
}

TEST(AudioEmitterOutput, EachFalloffModelAttenuatesThreeDistancesByItsRule) {
  const std::vector<Placed> placed = {{0, 50}, {0, 400}, {0, 2000}};
  for (int32_t model = 0; model <= 8; ++model) {
    SCOPED_TRACE("model " + std::to_string(model));
    const std::vector<int16_t> steady = Steady(Mixed(model, placed));
    ASSERT_FALSE(steady.empty());
    for (size_t i = 0; i < placed.size(); ++i) {
      const double expected = kAmplitude * kStraight * Attenuation(model, placed[i].z);
      for (uint16_t channel : {0, 1}) {
        EXPECT_NEAR(test::ToneLevel(steady, 2, channel, kTones[i], kRate), expected, 0.01)
            << "distance " << placed[i].z << " channel " << channel;
      }
    }
  }
}

// With the listener looking along +z and up +y (the start-up orientation) the right-hand axis
// is -x, so an emitter at x = +100 sounds in the left channel; with up -y (the screen's y
// pointing down) it sounds in the right one.
TEST(AudioEmitterOutput, AnEmitterBesideTheListenerSoundsOnTheSideItsOrientationGives) {
  const std::vector<Placed> beside = {{100, 0}};
  const std::vector<int16_t> start = Steady(Mixed(0, beside));
  ASSERT_FALSE(start.empty());
  EXPECT_NEAR(test::ToneLevel(start, 2, 0, kTones[0], kRate), kAmplitude, 0.01);
  EXPECT_NEAR(test::ToneLevel(start, 2, 1, kTones[0], kRate), 0.0, 0.01);
  const std::vector<int16_t> flipped = Steady(
      Mixed(0, beside,
            Do("audio_listener_orientation", {Num(0), Num(0), Num(1), Num(0), Num(-1), Num(0)})));
  ASSERT_FALSE(flipped.empty());
  EXPECT_NEAR(test::ToneLevel(flipped, 2, 0, kTones[0], kRate), 0.0, 0.01);
  EXPECT_NEAR(test::ToneLevel(flipped, 2, 1, kTones[0], kRate), kAmplitude, 0.01);
}

}  // namespace

namespace {

// A sound fade of 500 ms to silence, started with the play: the level falls along it and is
// gone once it has ended.
TEST(AudioEmitterOutput, ASoundFadeShapesTheOutputEnvelope) {
  const std::vector<int16_t> frames =
      Mixed(0, {{0, 50}}, "", Do("audio_sound_gain", {I32(0), Num(0), I32(500)}));
  const double full = kAmplitude * kStraight;
  const struct {
    uint32_t fromMs, ms;
    double level, tolerance;  // of 'full'
  } kWindows[] = {{0, 40, 0.96, 0.08}, {200, 100, 0.5, 0.1}, {600, 60, 0.0, 0.02}};
  for (const auto& w : kWindows) {
    const std::vector<int16_t> part = e2e::DiskAudioWindow(frames, w.fromMs, w.ms);
    ASSERT_FALSE(part.empty()) << w.fromMs;
    EXPECT_NEAR(test::ToneLevel(part, 2, 0, kTones[0], kRate) / full, w.level, w.tolerance)
        << "from " << w.fromMs << " ms";
  }
}

}  // namespace

namespace {

// A pitch of 2 doubles the tone's frequency; a pitch past the limit is taken as 256 and an
// emitter's pitch multiplies the sound's.
TEST(AudioEmitterOutput, PitchMovesTheToneAndEmittersMultiplyIt) {
  const double full = kAmplitude * kStraight;
  const std::vector<int16_t> doubled =
      Steady(Mixed(0, {{0, 50}}, "", Do("audio_sound_pitch", {I32(0), Num(2)})));
  ASSERT_FALSE(doubled.empty());
  EXPECT_NEAR(test::ToneLevel(doubled, 2, 0, 2 * kTones[0], kRate) / full, 1.0, 0.05);
  EXPECT_NEAR(test::ToneLevel(doubled, 2, 0, kTones[0], kRate) / full, 0.0, 0.05);
  const std::vector<int16_t> onEmitter =
      Steady(Mixed(0, {{0, 50}}, "",
                   Do("audio_sound_pitch", {I32(0), Num(0.5)}) +
                       Do("audio_emitter_pitch", {Var("e0"), Num(3)})));
  ASSERT_FALSE(onEmitter.empty());
  EXPECT_NEAR(test::ToneLevel(onEmitter, 2, 0, 1.5 * kTones[0], kRate) / full, 1.0, 0.05);
}

}  // namespace

}  // namespace audio_emitter_output_test
