// Streamed Ogg sounds end to end: a game plays compressed sounds held in its data file, the
// runner streams them through its decoder threads to SDL's "disk" driver, and the file's frames
// are measured: the tone is there from start to end with no dropout at the 16 KB buffer joins,
// the voice ends by itself when the stream does, and a looping stream goes on past its length.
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

namespace audio_stream_output_test {

namespace {

using e2e::Call;
using e2e::I32;
using e2e::Real;
using e2e::Str;
using e2e::Store;
using e2e::Var;

constexpr uint32_t kRate = 48000;  // the device's mixing rate; the streams use it too
constexpr double kAmplitude = 0.4;

struct StreamRun {
  std::vector<int16_t> frames;  // interleaved stereo
  std::string log;
};

// Runs 'game' (audio engine on) to SDL's disk driver; returns the mixed frames and the log.
StreamRun RunToDisk(test::GameHarness& h, e2e::Game game) {
  const std::string file = h.dir() + "/mix.raw";
  game.optionFlags = kOptnAudioEngine;
  test::GameRunOptions options;
  options.timeoutMs = 60'000;
  options.environment = {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILE", file}};
  const test::GameRunResult r = e2e::RunGameIn(h, game, options);
  EXPECT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  StreamRun run;
  run.frames = e2e::ReadDiskAudio(file);
  run.log = r.log;
  return run;
}

// A step event that runs 'play' in frame 2, 'check' in frame 3 and 'last' then ends the game in
// frame 'frames'.
std::string Steps(const std::string& play, const std::string& check, const std::string& last,
                  int32_t frames) {
  const std::string n = Var("n");
  return Store("n", n + I32(1) + "add.v.v\n") + n + I32(2) + "set.v.v eq\nbf a\n" + play +
         "a:\n" + n + I32(3) + "set.v.v eq\nbf b\n" + check + "b:\n" + n + I32(frames) +
         "set.v.v eq\nbf c\n" + last + e2e::GameEnd() + "c:\nexit.i\n";
}

// Plays asset 0 (a compressed sound of 'seconds' of a 440 Hz tone) in the second frame with
// 'loop', logs audio_is_playing in frame 3 and in the last frame ('frames'), then ends.
StreamRun PlayStream(double seconds, int32_t loop, int32_t frames) {
  const std::vector<uint8_t> ogg = test::OggSine(440.0, kRate, 1, seconds, kAmplitude, 0.0, 0.8);
  EXPECT_FALSE(ogg.empty());
  test::GameHarness h;
  e2e::Game game;
  game.create = Store("n", I32(0)) + "exit.i\n";
  const std::string playing = e2e::Show(Call("audio_is_playing", {Var("v")}));
  game.step = Steps(Store("v", Call("audio_play_sound", {I32(0), Real("1"), I32(loop)})), playing,
                    playing, frames);
  game.assets = [&ogg](test::DataFileWriter& w) {
    w.audio().data.push_back(ogg);
    w.audio().sounds.push_back(
        test::SoundDef{.name = "snd_stream", .fileName = "s.ogg", .flags = 102, .dataIndex = 0});
  };
  return RunToDisk(h, game);
}

// The peak of the left channel in each 5 ms window (a 440 Hz tone has two peaks in each).
std::vector<int32_t> Peaks(const std::vector<int16_t>& frames) {
  constexpr size_t kWindow = kRate / 200;
  std::vector<int32_t> peaks;
  for (size_t at = 0; at + kWindow * 2 <= frames.size(); at += kWindow * 2) {
    int32_t peak = 0;
    for (size_t i = 0; i < kWindow; ++i) peak = std::max(peak, std::abs(int32_t{frames[at + 2 * i]}));
    peaks.push_back(peak);
  }
  return peaks;
}

// The windows from the first loud one to the last loud one, and whether any between dips.
struct Span {
  size_t first = 0, last = 0, quiet = 0;
};
Span Measure(const std::vector<int32_t>& peaks, int32_t loud) {
  Span s;
  while (s.first < peaks.size() && peaks[s.first] < loud) ++s.first;
  s.last = s.first;
  for (size_t i = s.first; i < peaks.size(); ++i) {
    if (peaks[i] >= loud) s.last = i;
  }
  for (size_t i = s.first; i <= s.last && i < peaks.size(); ++i) s.quiet += peaks[i] < loud ? 1 : 0;
  return s;
}

// Two seconds of tone: about 24 buffer joins, every one inside the measured span.
TEST(AudioStreamOutput, AStreamedToneReachesTheDeviceWholeAndItsVoiceEnds) {
  const StreamRun run = PlayStream(2.0, 0, 200);
  // A straight-ahead mono source gives each side about 0.7 of the tone.
  const int32_t loud = static_cast<int32_t>(32767 * kAmplitude * 0.7 * 0.6);
  const Span s = Measure(Peaks(run.frames), loud);
  ASSERT_LT(s.first, s.last) << "no tone in " << run.frames.size() / 2 << " frames";
  EXPECT_EQ(s.quiet, 0u) << "dropouts between " << s.first << " and " << s.last;
  const double seconds = static_cast<double>(s.last - s.first + 1) / 200.0;
  EXPECT_NEAR(seconds, 2.0, 0.03);
  EXPECT_NE(run.log.find("1\n"), std::string::npos) << run.log;
  EXPECT_NE(run.log.find("1\n0\n###game_end###"), std::string::npos)
      << "playing after the start, not at the end: " << run.log;
}

// A half-second stream that loops plays on for the whole run without a gap at its wraps.
TEST(AudioStreamOutput, ALoopingStreamPlaysOnPastItsLength) {
  const StreamRun run = PlayStream(0.5, 1, 120);
  const int32_t loud = static_cast<int32_t>(32767 * kAmplitude * 0.7 * 0.6);
  const Span s = Measure(Peaks(run.frames), loud);
  ASSERT_LT(s.first, s.last);
  EXPECT_EQ(s.quiet, 0u) << "dropouts between " << s.first << " and " << s.last;
  EXPECT_GT(static_cast<double>(s.last - s.first) / 200.0, 1.2);
  EXPECT_NE(run.log.find("1\n1\n###game_end###"), std::string::npos) << run.log;
}

// A stream made from a file with audio_create_stream plays from the file; destroying it stops
// its voice; a missing file and a bad id are refused with their messages.
TEST(AudioStreamOutput, AStreamFromAFilePlaysAndIsDestroyed) {
  const std::vector<uint8_t> ogg = test::OggSine(440.0, kRate, 2, 1.0, kAmplitude, 0.0, 0.8);
  ASSERT_FALSE(ogg.empty());
  test::GameHarness h;
  e2e::Game game;
  game.files = [&ogg](test::GameHarness& harness) {
    harness.WriteBytes(std::string(ogg.begin(), ogg.end()), harness.dir() + "/music.ogg");
  };
  game.create = Store("n", I32(0)) + e2e::Log("begin") +
                Store("s", Call("audio_create_stream", {Str("music.ogg")})) +
                e2e::Show(Var("s")) +
                e2e::Show(Call("audio_create_stream", {Str("missing.ogg")})) +
                e2e::Show(Call("audio_destroy_stream", {I32(12)})) + "exit.i\n";
  const std::string playing = e2e::Show(Call("audio_is_playing", {Var("v")}));
  game.step = Steps(Store("v", Call("audio_play_sound", {Var("s"), Real("1"), I32(1)})), playing,
                    playing + e2e::Show(Call("audio_destroy_stream", {Var("s")})) + playing +
                        e2e::Show(Call("audio_destroy_stream", {Var("s")})) + e2e::Log("end"),
                    150);
  const StreamRun run = RunToDisk(h, game);
  const size_t begin = run.log.find("begin\n");
  ASSERT_NE(begin, std::string::npos) << run.log;
  EXPECT_EQ(run.log.substr(begin, run.log.find("end\n", begin) + 4 - begin),
            "begin\ncreate stream 300000\n300000\n"
            "audio_create_stream : could not file file 'missing.ogg'\n-1\n"
            "audio_destroy_stream : Invalid stream id: 12\n-1\n"
            "**********************************.\nEntering main loop.\n"
            "**********************************.\n"
            "1\n1\n1\n0\n-1\nend\n")
      << run.log;
  const int32_t loud = static_cast<int32_t>(32767 * kAmplitude * 0.7 * 0.6);
  const Span s = Measure(Peaks(run.frames), loud);
  ASSERT_LT(s.first, s.last);
  EXPECT_EQ(s.quiet, 0u) << "dropouts between " << s.first << " and " << s.last;
  EXPECT_GT(static_cast<double>(s.last - s.first) / 200.0, 1.5) << "looped past its second";
}

// A sync group through its built-ins: members refused and taken, the group plays its stems
// together on one source to the device, reports its place, stops and goes.
TEST(AudioStreamOutput, ASyncGroupThroughItsBuiltins) {
  const std::vector<uint8_t> low = test::OggSine(300.0, kRate, 1, 2.0, kAmplitude, 0.0, 0.8);
  const std::vector<uint8_t> high = test::OggSine(600.0, kRate, 1, 2.0, kAmplitude, 0.0, 0.8);
  ASSERT_FALSE(low.empty() || high.empty());
  test::GameHarness h;
  e2e::Game game;
  game.assets = [&](test::DataFileWriter& w) {
    w.audio().data.push_back(low);
    w.audio().data.push_back(high);
    w.audio().data.push_back(
        test::PcmWave(1, kRate, 16, test::SineSamples(440.0, kRate, kRate, 1, 0.3)));
    w.audio().sounds.push_back(
        test::SoundDef{.name = "snd_low", .fileName = "l.ogg", .flags = 102, .dataIndex = 0});
    w.audio().sounds.push_back(
        test::SoundDef{.name = "snd_high", .fileName = "h.ogg", .flags = 102, .dataIndex = 1});
    w.audio().sounds.push_back(
        test::SoundDef{.name = "snd_wave", .fileName = "w.wav", .dataIndex = 2});
  };
  const auto join = [](const std::string& function, const std::vector<std::string>& args) {
    return e2e::Show(Call(function, args));
  };
  game.create = Store("n", I32(0)) + e2e::Log("begin") +
                Store("g", Call("audio_create_sync_group", {I32(0)})) + e2e::Show(Var("g")) +
                join("audio_play_in_sync_group", {Var("g"), I32(2)}) +
                join("audio_play_in_sync_group", {Var("g"), I32(9)}) +
                join("audio_play_in_sync_group", {Var("g"), I32(0)}) +
                join("audio_play_in_sync_group", {Var("g"), I32(1)}) +
                join("audio_sync_group_is_playing", {Var("g")}) +
                join("audio_sync_group_is_playing", {I32(5)}) +
                join("audio_sync_group_get_track_pos", {I32(5)}) + "exit.i\n";
  const std::string pos = Call("audio_sync_group_get_track_pos", {Var("g")}) + Real("0.5") +
                          "set.v.v gt\nconv.b.v\ncall.i show_debug_message 1\npopz.v\n";
  game.step = Steps(Call("audio_start_sync_group", {Var("g")}) + "popz.v\n",
                    join("audio_sync_group_is_playing", {Var("g")}),
                    pos + Call("audio_stop_sync_group", {Var("g")}) + "popz.v\n" +
                        join("audio_sync_group_is_playing", {Var("g")}) +
                        Call("audio_destroy_sync_group", {Var("g")}) + "popz.v\n" +
                        join("audio_sync_group_get_track_pos", {Var("g")}) + e2e::Log("end"),
                    90);
  const StreamRun run = RunToDisk(h, game);
  const size_t begin = run.log.find("begin\n");
  ASSERT_NE(begin, std::string::npos) << run.log;
  EXPECT_EQ(run.log.substr(begin, run.log.find("end\n", begin) + 4 - begin),
            "begin\n0\nError: cannot play uncompressed sounds in a sync group\n-1\n"
            "Error: no sound exists for soundid 9\n-1\n0\n1\n0\n0\n-1\n"
            "**********************************.\nEntering main loop.\n"
            "**********************************.\n"
            "1\n1\n0\n-1\nend\n")
      << run.log;
  // Both stems sound together from the group's source.
  const int32_t loud = static_cast<int32_t>(32767 * kAmplitude * 0.7 * 0.6);
  const Span s = Measure(Peaks(run.frames), loud);
  ASSERT_LT(s.first, s.last);
  EXPECT_EQ(s.quiet, 0u);
  std::vector<int16_t> mid(run.frames.begin() + static_cast<long>((s.first + 40) * 480),
                           run.frames.begin() + static_cast<long>((s.first + 90) * 480));
  EXPECT_GT(test::ToneLevel(mid, 2, 0, 300.0, kRate), 0.1);
  EXPECT_GT(test::ToneLevel(mid, 2, 0, 600.0, kRate), 0.1);
}

}  // namespace

}  // namespace audio_stream_output_test
