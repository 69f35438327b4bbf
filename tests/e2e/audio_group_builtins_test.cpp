// The audio group built-ins end to end: a game whose sounds live in "audiogroup%d.dat" files
// beside it loads a group, hears of the finished load through its Save-Load event, plays the
// group's sound, unloads it (which fades its voices out) and sets a group's gain; a missing file
// and one that is not a group file are refused with their messages and the game goes on.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"
#include "support/audio_writers.h"

namespace audio_group_builtins_test {

namespace {

using e2e::Call;
using e2e::I32;
using e2e::Real;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;

constexpr int32_t kOther = 7;
constexpr int32_t kSaveLoadEvent = 72;

std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}
std::string Play(int32_t sound) {
  return Call("audio_play_sound", {I32(sound), Real("1"), I32(1)});
}

std::vector<uint8_t> Tone() {
  return test::PcmWave(1, 22050, 16, test::SineSamples(440.0, 22050, 22050, 1, 0.5));
}

TEST(AudioGroupBuiltins, LoadEventPlayUnloadAndRefusedFiles) {
  e2e::Game game;
  game.assets = [](test::DataFileWriter& w) {
    test::AudioChunksDef& a = w.audio();
    a.groups = {"audiogroup_default", "grp_extra", "grp_missing", "grp_broken"};
    a.data.push_back(Tone());
    a.sounds.push_back(test::SoundDef{.name = "snd_main", .fileName = "m.wav", .dataIndex = 0});
    for (int32_t g = 1; g <= 3; ++g) {
      a.sounds.push_back(test::SoundDef{.name = "snd_group" + std::to_string(g),
                                        .fileName = "g.wav",
                                        .group = g,
                                        .dataIndex = 0});
    }
  };
  game.files = [](test::GameHarness& h) {
    const std::vector<uint8_t> file = test::AudioGroupFile({Tone()});
    h.WriteBytes(std::string(file.begin(), file.end()), h.dir() + "/audiogroup1.dat");
    h.WriteBytes("not a group file", h.dir() + "/audiogroup3.dat");
  };
  game.optionFlags = kOptnAudioEngine;
  game.create =
      e2e::Log("begin") + Show(Call("audio_group_is_loaded", {I32(0)})) +
      Show(Call("audio_group_is_loaded", {I32(1)})) + Show(Play(1)) +
      Show(Call("audio_group_name", {I32(1)})) + Show(Call("audio_group_name", {I32(9)})) +
      Show(Call("audio_group_load", {I32(0)})) + Show(Call("audio_group_load", {I32(2)})) +
      Show(Call("audio_group_load", {I32(3)})) + Show(Call("audio_group_load", {I32(1)})) +
      Show(Call("audio_group_load", {I32(1)})) + Store("n", I32(0)) + "exit.i\n";
  // Once loaded: the group's sound plays; the unload fades it out and ends two ticks later.
  game.events.push_back({kOther, kSaveLoadEvent,
                         Show(Call("ds_map_find_value", {Var("async_load"), Str("type")})) +
                             Show(Call("ds_map_find_value", {Var("async_load"), Str("group_id")})) +
                             Show(Call("audio_group_is_loaded", {I32(1)})) +
                             Show(Call("audio_group_load_progress", {I32(1)})) +
                             Store("v", Play(1)) + Show(Call("audio_is_playing", {Var("v")})) +
                             Do("audio_group_set_gain", {I32(1), Real("0.25"), I32(0)}) +
                             Show(Call("audio_sound_get_gain", {I32(1)})) +
                             Show(Call("audio_sound_get_gain", {I32(0)})) +
                             Show(Call("audio_group_unload", {I32(1)})) +
                             Show(Call("audio_is_playing", {Var("v")})) +
                             Show(Call("audio_group_is_loaded", {I32(1)})) +
                             Store("unloading", I32(1)) + "exit.i\n"});
  game.step = Store("n", Var("n") + I32(1) + "add.v.v\n") + Var("n") + I32(90) +
              "set.v.v eq\nbf skip\n" + e2e::Log("end") + e2e::GameEnd() + "skip:\nexit.i\n";
  test::GameRunOptions options;
  options.environment = {{"SDL_AUDIODRIVER", "dummy"}};
  options.timeoutMs = 30'000;
  const test::GameRunResult r = e2e::RunGame(game, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r),
            "1\n0\nsnd_group1: Audio Group 1 is not loaded\n-1\ngrp_extra\n<undefined>\n0\n"
            "Failed to load audiogroup2.dat\n0\nFormat error loading audiogroup3.dat\n0\n"
            "Audio group 1 -> Loading...\n1\n0\n"
            "Audio group 1 -> Loaded\naudiogroup_load\n1\n1\n100\n1\n0.25\n1\n"
            "Audio group 1 -> Unloading...\n1\n0\n0\nAudio group 1 -> Unloaded\n")
      << e2e::Describe(r);
}

}  // namespace

}  // namespace audio_group_builtins_test
