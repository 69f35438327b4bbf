// A video's sound end to end: a game opens a video written at test time whose second stream is a
// tone, sets the video's volume, and the runner mixes the sound to SDL's "disk" driver; the
// file's 16-bit stereo frames carry the tone at the tone's level times the volume, and a pause
// silences it.
#include <gtest/gtest.h>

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
#include "support/video_writer.h"

namespace video_sound_output_test {

namespace {

using e2e::Call;
using e2e::I32;
using e2e::Real;
using e2e::Store;
using e2e::Str;
using e2e::Var;

constexpr uint32_t kRate = 48000;  // the device's mixing rate
constexpr double kTone = 440.0;
constexpr double kAmplitude = 0.5;

std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}

struct Output {
  std::vector<int16_t> frames;  // interleaved stereo
  std::string log;
};

// Runs a game that opens a ten-second video with the tone at 22.05 kHz mono, sets its volume to
// 'volume' in the create event, runs 'atFrame30' in the 30th step and ends in the 120th. The disk
// driver writes in real time, so the file's time runs with the game's.
Output Played(double volume, const std::string& atFrame30 = "") {
  test::GameHarness h;
  const std::string file = h.dir() + "/mix.raw";
  const std::string video = h.dir() + "/tone.mkv";
  test::SolidVideo solid;
  solid.colours.assign(100, 0x4080C0);
  solid.toneHz = kTone;
  solid.toneAmplitude = kAmplitude;
  solid.sampleRate = 22050;
  solid.toneChannels = 1;
  EXPECT_EQ(test::WriteSolidColourVideo(video, solid), "");
  e2e::Game game;
  game.create = Do("video_open", {Str(video)}) +
                Do("video_set_volume", {Real(std::to_string(volume))}) +
                e2e::Show(Str("volume ") + Call("string", {Call("video_get_volume")}) +
                          "add.v.v\n") +
                Store("n", I32(0)) + "exit.i\n";
  game.step = Store("n", Var("n") + I32(1) + "add.v.v\n") + Var("n") + I32(30) +
              "set.v.v eq\nbf later\n" + atFrame30 + "later:\n" + Var("n") + I32(120) +
              "set.v.v eq\nbf skip\n" + e2e::GameEnd() + "skip:\nexit.i\n";
  game.optionFlags = kOptnAudioEngine;
  test::GameRunOptions options;
  options.timeoutMs = 30'000;
  options.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}};
  const test::GameRunResult r = e2e::RunGameIn(h, game, options);
  EXPECT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  Output out;
  out.frames = e2e::ReadDiskAudio(file);
  out.log = r.log;
  return out;
}

struct Span {
  size_t from, to;  // sample indices
};
// From 100 ms after the first sound to 200 ms before the file's end.
Span Sounding(const std::vector<int16_t>& frames) {
  size_t first = 0;
  while (first < frames.size() && std::abs(frames[first]) < 64) ++first;
  const size_t from = first / 2 * 2 + size_t{kRate} / 10 * 2;
  const size_t tail = size_t{kRate} / 5 * 2;
  if (frames.size() < from + tail) return {0, 0};
  return {from, frames.size() - tail};
}

// 400 ms of the file ending 200 ms before its end (where the game's end cuts the sound off);
// none when the file is no longer than a second.
std::vector<int16_t> LateWindow(const std::vector<int16_t>& frames) {
  const auto ms = [](size_t n) {
    return static_cast<std::ptrdiff_t>(size_t{kRate} * n / 1000 * 2);
  };
  if (frames.size() <= size_t{kRate} * 2) return {};
  return {frames.end() - ms(600), frames.end() - ms(200)};
}

TEST(VideoSoundOutput, TheToneReachesTheOutputAtTheVideosVolume) {
  const struct {
    double volume;
    const char* shown;  // what video_get_volume answered right after the set
  } kCases[] = {{1.0, "1"}, {0.4, "0.40"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE("volume " + std::to_string(c.volume));
    const Output out = Played(c.volume);
    EXPECT_NE(out.log.find(std::string("volume ") + c.shown + "\n"), std::string::npos)
        << out.log;
    const std::vector<int16_t> steady = e2e::DiskAudioWindow(out.frames, 100, 500);
    ASSERT_FALSE(steady.empty());
    for (uint16_t channel : {0, 1}) {
      EXPECT_NEAR(test::ToneLevel(steady, 2, channel, kTone, kRate), kAmplitude * c.volume, 0.02)
          << "channel " << channel;
      // The 22.05 kHz source played as if at the mixer's rate would sound here.
      EXPECT_LT(test::ToneLevel(steady, 2, channel, kTone * 22050 / kRate, kRate), 0.02);
    }
    // Still sounding at the end of the run (so the pause below is what silences it).
    const std::vector<int16_t> last = LateWindow(out.frames);
    ASSERT_FALSE(last.empty());
    EXPECT_NEAR(test::ToneLevel(last, 2, 0, kTone, kRate), kAmplitude * c.volume, 0.02);
    // And without a break between: the left channel's second difference stays that of a
    // 440 Hz sine (under 60 at half scale) from the steady start to the late window's end.
    const Span run = Sounding(out.frames);
    ASSERT_GT(run.to, run.from + size_t{kRate});  // a second of sound at least
    size_t breaks = 0;
    for (size_t i = run.from + 4; i < run.to; i += 2) {
      const int32_t d = 2 * out.frames[i - 2] - out.frames[i - 4] - out.frames[i];
      if (std::abs(d) > 400) ++breaks;
    }
    EXPECT_EQ(breaks, 0u) << "over " << (run.to - run.from) / 2 << " frames";
  }
}

// A pause in the 30th frame stops the sound with the picture.
TEST(VideoSoundOutput, APauseSilencesTheSound) {
  const Output out = Played(1.0, Do("video_pause"));
  const std::vector<int16_t> before = e2e::DiskAudioWindow(out.frames, 100, 300);
  ASSERT_FALSE(before.empty());
  EXPECT_NEAR(test::ToneLevel(before, 2, 0, kTone, kRate), kAmplitude, 0.02);
  // The game runs three seconds after the pause: the late window is well past it.
  const std::vector<int16_t> after = LateWindow(out.frames);
  ASSERT_FALSE(after.empty());
  EXPECT_LT(test::ToneLevel(after, 2, 0, kTone, kRate), 0.01);
}

}  // namespace

}  // namespace video_sound_output_test
