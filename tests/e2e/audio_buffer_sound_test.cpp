// Buffer sounds, play queues and recording end to end: games run by the real runner make sounds
// from byte buffers (every stretch checked against the buffer), queue stretches and hear of each
// finished or discarded one through the Audio Playback event, and record from SDL's disk
// capture device, whose samples arrive in Audio Recording events as 16-bit mono at 16 kHz.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"

namespace audio_buffer_sound_test {

namespace {

using e2e::Call;
using e2e::Case;
using e2e::I32;
using e2e::Real;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;

constexpr int32_t kOther = 7;
constexpr int32_t kRecordingEvent = 73;
constexpr int32_t kPlaybackEvent = 74;
constexpr int32_t kBufferFixed = 0;
constexpr int32_t kBufferGrow = 1;
constexpr int32_t kBufferU8 = 1;
constexpr int32_t kBufferS16 = 4;

std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}
std::string AsyncValue(const std::string& key) {
  return Call("ds_map_find_value", {Var("async_load"), Str(key)});
}
// A fixed buffer of 'size' bytes, every one written with 'fill' (so all are used).
std::string FilledBuffer(const std::string& name, int32_t size, int32_t fill = 128) {
  return Store(name, Call("buffer_create", {I32(size), I32(kBufferFixed), I32(1)})) +
         Do("buffer_fill", {Var(name), I32(0), I32(kBufferU8), I32(fill), I32(size)});
}
std::string Create(const std::string& buffer, int32_t format, int32_t rate, int32_t offset,
                   int32_t length, int32_t channels) {
  return Call("audio_create_buffer_sound",
              {buffer, I32(format), I32(rate), I32(offset), I32(length), I32(channels)});
}
// Ends the game at step 'frames'; the step counter lives in "n".
std::string EndAtStep(int32_t frames, const std::string& before = "") {
  return Store("n", Var("n") + I32(1) + "add.v.v\n") + Var("n") + I32(frames) +
         "set.v.v eq\nbf skip\n" + before + e2e::Log("end") + e2e::GameEnd() + "skip:\nexit.i\n";
}

test::GameRunResult RunAudioGame(const e2e::Game& game, std::vector<std::pair<std::string, std::string>> env =
                                                   {{"SDL_AUDIODRIVER", "dummy"}}) {
  test::GameRunOptions options;
  options.environment = std::move(env);
  options.timeoutMs = 30'000;
  return e2e::RunGame(game, options);
}

TEST(AudioBufferSound, StretchesAreCheckedAgainstTheBuffer) {
  const std::string setup = FilledBuffer("b", 44100) + FilledBuffer("small", 8) +
                            Store("g", Call("buffer_create", {I32(16), I32(kBufferGrow), I32(1)})) +
                            Store("e", Call("buffer_create", {I32(16), I32(kBufferFixed), I32(1)}));
  const auto [code, expected] = e2e::ScriptOfCases(setup, {
      {"u8 mono and s16 stereo over the same bytes last a second",
       Store("a", Create(Var("b"), kBufferU8, 44100, 0, 0, 0)) + Show(Var("a")) +
           Show(Call("audio_sound_length", {Var("a")})) +
           Show(Call("audio_sound_length", {Create(Var("b"), kBufferS16, 11025, 0, 0, 1)})),
       "100000\n1\n1\n"},
      {"rates are clamped to 1,000 .. 48,000",
       Show(Call("audio_sound_length", {Create(Var("b"), kBufferU8, 500, 0, 0, 0)})) +
           Show(Call("audio_sound_length", {Create(Var("b"), kBufferU8, 96000, 0, 0, 0)})),
       "44.10\n0.92\n"},
      {"an offset and a length pick the stretch; a negative offset counts as 0",
       Show(Call("audio_sound_length", {Create(Var("b"), kBufferU8, 1000, 100, 500, 0)})) +
           Show(Call("audio_sound_length", {Create(Var("b"), kBufferU8, 1000, 44000, 0, 0)})) +
           Show(Call("audio_sound_length", {Create(Var("small"), kBufferU8, 1000, -50, 4, 0)})),
       "0.50\n0.10\n0.00\n"},
      {"stretches past the used bytes are refused",
       Show(Create(Var("small"), kBufferU8, 1000, 4, 5, 0)) +
           Show(Create(Var("small"), kBufferU8, 1000, 0, -4, 0)) +
           Show(Create(Var("small"), kBufferU8, 1000, 2147483647, 2147483647, 0)),
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 4 length "
       "5-1\n"
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset 0 length "
       "-4-1\n"
       "audio_create_buffer_sound: not enough data in buffer to create sound with offset "
       "2147483647 length 2147483647-1\n"},
      {"missing, growing and empty buffers are refused",
       Show(Create(I32(99), kBufferU8, 1000, 0, 0, 0)) +
           Show(Create(Var("g"), kBufferU8, 1000, 0, 0, 0)) +
           Show(Create(Var("e"), kBufferU8, 1000, 0, 0, 0)),
       "audio_create_buffer_sound: Invalid buffer id: 99\n-1\n"
       "audio_create_buffer_sound: unsupported buffer type (buffer_grow)\n-1\n"
       "audio_create_buffer_sound: not queueing data, buffer 3 is empty\n-1\n"},
      {"an odd byte count of 16-bit samples is refused by the mixer",
       Show(Create(Var("small"), kBufferS16, 1000, 0, 3, 0)),
       "OpenAL error: 40963 (Audio_CreateBufferSound(2))\n"
       "audio_create_buffer_sound: can't create buffer from this data - please check the "
       "parameters-1\n"},
      {"a buffer sound plays, and freeing it stops its voice",
       Store("v", Call("audio_play_sound", {Var("a"), Real("1"), I32(1)})) +
           Show(Call("audio_is_playing", {Var("v")})) +
           Show(Call("audio_free_buffer_sound", {Var("a")})) +
           Show(Call("audio_is_playing", {Var("v")})) +
           Show(Call("audio_free_buffer_sound", {Var("a")})) +
           Show(Call("audio_free_buffer_sound", {I32(100999)})),
       "1\n1\n0\n0\n0\n"},
      {"a freed slot is taken again first",
       Show(Create(Var("b"), kBufferU8, 44100, 0, 0, 0)), "100000\n"},
  });
  e2e::Game game;
  game.create = code;
  game.optionFlags = kOptnAudioEngine;
  const test::GameRunResult r = RunAudioGame(game);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r), expected) << e2e::Describe(r);
}

// Three stretches of a queue play one after another and are reported in order as each finishes;
// two queued later and discarded by freeing the queue are reported as shut down.
TEST(AudioBufferSound, QueueReportsEachStretchInOrder) {
  e2e::Game game;
  game.optionFlags = kOptnAudioEngine;
  std::string create = e2e::Log("begin") + Store("n", I32(0)) +
                       Store("q", Call("audio_create_play_queue", {I32(kBufferS16), I32(16000), I32(0)}));
  for (int i = 0; i < 5; ++i) create += FilledBuffer("b" + std::to_string(i), 1600 * (i + 1), 0);
  for (int i = 0; i < 3; ++i) {
    create += Show(Call("audio_queue_sound", {Var("q"), Var("b" + std::to_string(i)), I32(0), I32(0)}));
  }
  create += Store("v", Call("audio_play_sound", {Var("q"), Real("1"), I32(0)})) + Show(Var("v")) +
            Show(Call("audio_play_sound", {Var("q"), Real("1"), I32(0)})) +
            Show(Call("audio_queue_sound", {I32(200007), Var("b0"), I32(0), I32(0)})) + "exit.i\n";
  game.create = create;
  game.events.push_back({kOther, kPlaybackEvent,
                         Show(AsyncValue("queue_id")) + Show(AsyncValue("buffer_id")) +
                             Show(AsyncValue("queue_shutdown")) + "exit.i\n"});
  // Long after the three have played (0.45 s of audio): two more, then the queue is freed.
  const std::string late =
      e2e::Log("late") + Do("audio_queue_sound", {Var("q"), Var("b3"), I32(0), I32(0)}) +
      Do("audio_queue_sound", {Var("q"), Var("b4"), I32(0), I32(0)}) +
      Show(Call("audio_free_play_queue", {Var("q")})) +
      Show(Call("audio_free_play_queue", {Var("q")})) +
      Show(Call("buffer_exists", {Var("b0")})) + Do("buffer_delete", {Var("b0")}) +
      Show(Call("buffer_exists", {Var("b0")}));
  game.step = Var("n") + I32(60) + "set.v.v eq\nbf notyet\n" + late + "notyet:\n" + EndAtStep(70);
  const test::GameRunResult r = RunAudioGame(game);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r),
            "create queue 200000\n400001\n400001\n400001\n400001\n-1\n"
            "audio_queue_buffer_sound : Invalid queue id: 200007\n-1\n"
            "200000\n0\n0\n200000\n1\n0\n200000\n2\n0\n"
            "late\n1\n0\n1\n0\n"
            "200000\n3\n1\n200000\n4\n1\n")
      << e2e::Describe(r);
}

// SDL's disk driver reads the capture device's samples from a file: half of full scale. The
// first event's buffer is played as a sound while the game goes on.
TEST(AudioBufferSound, RecordingArrivesAsSixteenBitMonoBuffers) {
  const std::string input = ::testing::TempDir() + "/rec61-capture-" +
                            std::to_string(::getpid()) + ".raw";
  {
    std::ofstream out(input, std::ios::binary);
    const std::vector<float> samples(32000, 0.5f);
    out.write(reinterpret_cast<const char*>(samples.data()),
              static_cast<std::streamsize>(samples.size() * sizeof(float)));
  }
  e2e::Game game;
  game.optionFlags = kOptnAudioEngine;
  game.create =
      e2e::Log("begin") + Store("n", I32(0)) + Store("got", I32(0)) +
      Show(Call("audio_start_recording", {I32(0)})) + Store("c", Call("audio_get_recorder_count")) +
      Show(Var("c")) + Store("m", Call("audio_get_recorder_info", {I32(0)})) +
      Show(Call("ds_map_find_value", {Var("m"), Str("data_format")})) +
      Show(Call("ds_map_find_value", {Var("m"), Str("sample_rate")})) +
      Show(Call("ds_map_find_value", {Var("m"), Str("channels")})) +
      Show(Call("audio_get_recorder_info", {I32(1)})) +
      Show(Call("audio_get_recorder_info", {I32(2)})) +
      Show(Call("audio_start_recording", {I32(1)})) +
      Show(Call("audio_start_recording", {I32(2)})) +
      Show(Call("audio_start_recording", {I32(0)})) +
      Show(Call("audio_start_recording", {I32(0)})) +
      Show(Call("audio_stop_recording", {I32(5)})) + "exit.i\n";
  // The first event: its recorder, two bytes a sample, more than a tenth of a second, and its
  // newest sample at half of full scale (16383, high byte 63; a fast buffer is read by bytes);
  // the device reads its file in real time.
  game.events.push_back(
      {kOther, kRecordingEvent,
       Var("got") + I32(0) + "set.v.v eq\nbf done\n" + Show(AsyncValue("channel_index")) +
           Store("len", AsyncValue("data_len")) +
           Show(Var("len") + Call("buffer_get_size", {AsyncValue("buffer_id")}) + "set.v.v eq\nconv.b.v\n") +
           Show(Var("len") + I32(3200) + "set.v.v gt\nconv.b.v\n") +
           Show(Call("buffer_peek", {AsyncValue("buffer_id"), Var("len") + I32(1) + "sub.v.v\n",
                                     I32(kBufferU8)})) +
           Store("rb", AsyncValue("buffer_id")) +
           Store("s", Create(Var("rb"), kBufferS16, 16000, 0, 0, 0)) +
           Store("sv", Call("audio_play_sound", {Var("s"), Real("1"), I32(1)})) +
           Store("got", I32(1)) + "done:\nexit.i\n"});
  // The event's buffer outlives its event while a sound made from it plays; freeing the sound
  // lets the buffer go.
  game.step = EndAtStep(90, Show(Var("got")) + Show(Call("buffer_exists", {Var("rb")})) +
                                Show(Call("audio_is_playing", {Var("sv")})) +
                                Show(Call("audio_free_buffer_sound", {Var("s")})) +
                                Do("buffer_delete", {Var("rb")}) +
                                Show(Call("buffer_exists", {Var("rb")})) + Show(Call("audio_stop_recording", {I32(0)})) +
                                Show(Call("audio_stop_recording", {I32(0)})));
  const test::GameRunResult r =
      RunAudioGame(game, {{"SDL_AUDIODRIVER", "disk"}, {"SDL_DISKAUDIOFILEIN", input},
                 {"SDL_DISKAUDIOFILE", "/dev/null"}});
  std::remove(input.c_str());
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r),
            "audio_start_recording: device 0 not available\n-1\n1\n4\n16000\n0\n"
            "audio_get_recorder_info: device 1 no longer attached\n-1\n"
            "audio_get_recorder_info: device 2 not available\n-1\n"
            "audio_start_recording: device 1 not available\n-1\n"
            "audio_start_recording: device 2 out of range\n-1\n0\n"
            "audio_start_recording: device 0 already recording\n-1\n"
            "audio_stop_recording : recorder 5 is not currently recording\n-1\n"
            "0\n1\n1\n63\n1\n1\n1\n1\n0\n0\n"
            "audio_stop_recording : recorder 0 is not currently recording\n-1\n")
      << e2e::Describe(r);
}

}  // namespace

}  // namespace audio_buffer_sound_test
