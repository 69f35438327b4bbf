// Ogg streaming channels rendered offline: a flat source on a float device at the stream's own
// rate, so the mixed output is the decoded PCM itself and is compared sample for sample with a
// whole-file decode (a gap, a repeat or a lost block at a buffer join shows as a mismatch).
// The channels are stepped on the test thread; one test runs the real decoder threads and
// checks that none is left after shut-down. Ogg files are encoded at test time.
#include <dirent.h>
#include <gtest/gtest.h>
#include <tremor/ivorbisfile.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/alu.h"
#include "audio/audio_sound.h"
#include "audio/audio_voice.h"
#include "audio/ogg_decoder.h"
#include "audio/ogg_stream.h"
#include "ogg_stream_env.h"
#include "platform/console.h"
#include "support/audio_writers.h"
#include "support/capture_console.h"
#include "support/temp_dir.h"

namespace ogg_stream_test {

namespace {

using test::DecodeWhole;
using test::kBlock;
using test::kRate;
using test::kSources;
using OggStream = test::OggStreamTest;

// Three seconds of a tone: 16 buffers of 8,192 frames, every join inside the output.
TEST_F(OggStream, AStreamPlaysItsDecodedSamplesWithoutAGapAtTheBufferJoins) {
  const std::vector<uint8_t> ogg = test::OggSine(440.0, kRate, 1, 3.0, 0.5, 0.05);
  ASSERT_FALSE(ogg.empty());
  int32_t channels = 0;
  const std::vector<float> want = DecodeWhole(ogg, &channels);
  ASSERT_EQ(channels, 1);
  cAudio_Sound sound;
  MemorySound(&sound, ogg);
  voice_.sourceIndex = 5;
  voice_.playing = 1;
  ASSERT_EQ(g_OggAudio.PlaySound(&sound, &voice_), 1);  // channel 5: thread 1, slot 1
  const std::vector<float> got = RunToEnd(5, 400);
  // The mixer does not play the very last frame of a queue that ends; every other one matches.
  EXPECT_EQ(FirstMismatch(got, 0, want, 0, want.size() - 1), -1);
  // Everything after the stream's end is silence, and the end was noticed within two blocks.
  ASSERT_GE(got.size(), want.size());
  EXPECT_LE(got.size(), want.size() + 2 * kBlock);
  for (size_t i = want.size(); i < got.size(); ++i) ASSERT_EQ(got[i], 0.0f) << i;
  EXPECT_EQ(g_OggAudio.FindChannel(5)->active, 0);
  EXPECT_EQ(voice_.playing, 0) << "the decoder ends the voice";
}

// A looping sound whose length is not a multiple of a buffer wraps inside a buffer, twice.
TEST_F(OggStream, ALoopingStreamWrapsInsideABufferWithoutAGap) {
  const std::vector<uint8_t> ogg = test::OggSine(441.0, kRate, 2, 0.3, 0.5);
  ASSERT_FALSE(ogg.empty());
  int32_t channels = 0;
  const std::vector<float> once = DecodeWhole(ogg, &channels);
  ASSERT_EQ(channels, 2);
  ASSERT_NE(once.size() % (kOggHalfBytes / 4), 0u);
  std::vector<float> want;
  for (int i = 0; i < 4; ++i) want.insert(want.end(), once.begin(), once.end());
  cAudio_Sound sound;
  MemorySound(&sound, ogg);
  voice_.sourceIndex = 0;
  voice_.loop = 1;
  ASSERT_EQ(g_OggAudio.PlaySound(&sound, &voice_), 0);
  std::vector<float> got;
  while (got.size() < 3 * once.size()) Step(&got);
  EXPECT_EQ(FirstMismatch(got, 0, want, 0, 3 * once.size()), -1);
  EXPECT_EQ(g_OggAudio.FindChannel(0)->active, 1);
}

// A seek restarts the output at the frame of that time; pausing holds it there.
TEST_F(OggStream, SeekingAndPausingAStream) {
  const std::vector<uint8_t> ogg = test::OggSine(300.0, kRate, 1, 2.0, 0.5, 0.05);
  ASSERT_FALSE(ogg.empty());
  int32_t channels = 0;
  const std::vector<float> want = DecodeWhole(ogg, &channels);
  cAudio_Sound sound;
  MemorySound(&sound, ogg);
  voice_.sourceIndex = 2;
  ASSERT_GE(g_OggAudio.PlaySound(&sound, &voice_), 0);
  std::vector<float> got;
  for (int i = 0; i < 10; ++i) Step(&got);
  g_OggAudio.SetChannelPosition(2, 1.0f);
  std::vector<float> after;
  Step(&after);  // the pass moves the stream; the block plays from there
  for (int i = 0; i < 20; ++i) Step(&after);
  EXPECT_EQ(FirstMismatch(after, 0, want, kRate, after.size()), -1);


  // Paused: silence, and nothing lost when it goes on.
  g_OggAudio.PauseChannel(2);
  std::vector<float> paused;
  for (int i = 0; i < 30; ++i) Step(&paused);
  for (const float v : paused) ASSERT_EQ(v, 0.0f);
  g_OggAudio.ResumeChannel(2, &voice_);
  std::vector<float> resumed;
  for (int i = 0; i < 10; ++i) Step(&resumed);
  EXPECT_EQ(FirstMismatch(resumed, 0, want, kRate + after.size(), resumed.size()), -1);

  // A seek while paused leaves it paused at the new place.
  g_OggAudio.PauseChannel(2);
  g_OggAudio.SetChannelPosition(2, 0.5f);
  std::vector<float> still;
  for (int i = 0; i < 5; ++i) Step(&still);
  for (const float v : still) ASSERT_EQ(v, 0.0f);
  g_OggAudio.ResumeChannel(2, &voice_);
  std::vector<float> fromHalf;
  for (int i = 0; i < 5; ++i) Step(&fromHalf);
  EXPECT_EQ(FirstMismatch(fromHalf, 0, want, kRate / 2, fromHalf.size()), -1);

  // A stop ends the stream at the next pass.
  g_OggAudio.StopChannel(2);
  std::vector<float> stopped;
  for (int i = 0; i < 2; ++i) Step(&stopped);
  for (const float v : stopped) ASSERT_EQ(v, 0.0f);
  EXPECT_EQ(g_OggAudio.FindChannel(2)->active, 0);
}

// The Ogg page checksum (polynomial 0x04c11db7, no reflection, zero start).
uint32_t OggCrc(const uint8_t* p, size_t n) {
  uint32_t crc = 0;
  for (size_t i = 0; i < n; ++i) {
    crc ^= static_cast<uint32_t>(p[i]) << 24;
    for (int b = 0; b < 8; ++b) crc = (crc & 0x80000000u) ? (crc << 1) ^ 0x04c11db7u : crc << 1;
  }
  return crc;
}

// The stream with its identification header's sample rate replaced and the page re-signed.
std::vector<uint8_t> WithRate(std::vector<uint8_t> ogg, uint32_t rate) {
  const size_t segments = ogg[26];
  size_t bodyBytes = 0;
  for (size_t i = 0; i < segments; ++i) bodyBytes += ogg[27 + i];
  const size_t body = 27 + segments;
  // "\x01vorbis", version (4), channels (1), rate (4).
  for (int i = 0; i < 4; ++i) ogg[body + 12 + i] = static_cast<uint8_t>(rate >> (8 * i));
  for (int i = 0; i < 4; ++i) ogg[22 + i] = 0;
  const uint32_t crc = OggCrc(ogg.data(), body + bodyBytes);
  for (int i = 0; i < 4; ++i) ogg[22 + i] = static_cast<uint8_t>(crc >> (8 * i));
  return ogg;
}

// Hostile streams end their channel (and so their voice) with a message; nothing is read
// outside the data, and the other channels play on.
TEST_F(OggStream, HostileStreamsEndTheirVoiceWithAMessage) {
  const std::vector<uint8_t> good = test::OggSine(440.0, kRate, 1, 0.5, 0.5);
  ASSERT_GT(good.size(), 200u);
  std::vector<uint8_t> corrupt = good;
  for (size_t i = 100; i < corrupt.size(); i += 7) corrupt[i] ^= 0x5A;
  std::vector<uint8_t> cut(good.begin(), good.begin() + static_cast<long>(good.size() / 3));
  // The re-signed page must still open at a normal rate, or the huge-rate case proves nothing.
  ASSERT_EQ(WithRate(good, 44100), good);
  struct Case {
    const char* name;
    std::vector<uint8_t> data;
    const char* message;  // expected in the console; null: none needed
  };
  const std::vector<Case> cases = {
      {"empty", {}, "ov_open_callbacks error"},
      {"garbage", std::vector<uint8_t>(5000, 0x4F), "ov_open_callbacks error"},
      {"corrupt pages", corrupt, nullptr},
      {"cut short", cut, nullptr},
      {"huge rate", WithRate(good, 0x7FFFFFF0u), "refused"},
      {"zero rate", WithRate(good, 0), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    test::ConsoleCapture console(g_pOutputConsole);
    cAudio_Sound bad;
    MemorySound(&bad, c.data);
    if (c.data.empty()) bad.compressedData = nullptr;
    cAudio_Sound fine;
    MemorySound(&fine, good);
    CNoise badVoice, fineVoice;
    badVoice.sourceIndex = 1;
    badVoice.playing = 1;
    fineVoice.sourceIndex = 3;
    fineVoice.loop = 1;
    ASSERT_GE(g_OggAudio.PlaySound(&bad, &badVoice), 0);
    ASSERT_GE(g_OggAudio.PlaySound(&fine, &fineVoice), 0);
    std::vector<float> out;
    for (int i = 0; i < 200 && g_OggAudio.FindChannel(1)->active != 0; ++i) Step(&out);
    EXPECT_EQ(g_OggAudio.FindChannel(1)->active, 0);
    EXPECT_EQ(g_OggAudio.FindChannel(1)->state, kOggIdle);
    EXPECT_EQ(g_OggAudio.FindChannel(3)->active, 1) << "the other stream plays on";
    g_OggAudio.Update();
    if (c.message != nullptr) {
      EXPECT_NE(console.text.find("ThreadIndex:(1): "), std::string::npos) << console.text;
      EXPECT_NE(console.text.find(c.message), std::string::npos) << console.text;
    }
    g_OggAudio.StopChannel(3);
    Step(&out);
  }
}

// A stream from a file that is cut short while it plays ends its voice with a message.
TEST_F(OggStream, AFileCutShortMidPlayEndsItsVoiceWithAMessage) {
  test::TempDir dir;
  const std::vector<uint8_t> ogg = test::OggSine(440.0, kRate, 2, 4.0, 0.5, 0.05);
  ASSERT_FALSE(ogg.empty());
  const std::string path = dir.path() + "/stream.ogg";
  FILE* f = std::fopen(path.c_str(), "wb");
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(std::fwrite(ogg.data(), 1, ogg.size(), f), ogg.size());
  std::fclose(f);
  cAudio_Sound sound;
  sound.name = path;
  sound.streamedFromFile = 1;
  sound.compressed = 1;
  sound.resolvedPath = path;
  voice_.sourceIndex = 4;
  voice_.playing = 1;
  test::ConsoleCapture console(g_pOutputConsole);
  ASSERT_GE(g_OggAudio.PlaySound(&sound, &voice_), 0);
  std::vector<float> out;
  for (int i = 0; i < 20; ++i) Step(&out);
  ASSERT_EQ(truncate(path.c_str(), static_cast<off_t>(ogg.size() / 4)), 0);
  for (int i = 0; i < 400 && g_OggAudio.FindChannel(4)->active != 0; ++i) Step(&out);
  EXPECT_EQ(g_OggAudio.FindChannel(4)->active, 0);
  EXPECT_EQ(voice_.playing, 0);
  EXPECT_LT(out.size(), static_cast<size_t>(2 * kRate)) << "ended near the cut, not at 4 s";
  g_OggAudio.Update();
  EXPECT_NE(console.text.find("ThreadIndex:(0): "), std::string::npos) << console.text;
  EXPECT_TRUE(console.text.find("ended early") != std::string::npos ||
              console.text.find("ov_read error") != std::string::npos)
      << console.text;
}

int32_t ThreadsOfProcess() {
  int32_t n = 0;
  DIR* d = opendir("/proc/self/task");
  if (d == nullptr) return -1;
  while (dirent* e = readdir(d)) n += e->d_name[0] != '.' ? 1 : 0;
  closedir(d);
  return n;
}

// 32 streams at once on the real decoder threads: four threads start on use, every stream
// plays, and shut-down leaves no thread behind.
TEST_F(OggStream, ThirtyTwoStreamsOnTheDecoderThreadsAndNoThreadLeftAtShutdown) {
  g_OggAudio.Shutdown();
  g_OggAudio.SetThreadsOff(false);
  g_OggAudio.Init(kOggThreadCount, kSources);
  const int32_t before = ThreadsOfProcess();
  const std::vector<uint8_t> ogg = test::OggSine(440.0, kRate, 1, 1.0, 0.1);
  ASSERT_FALSE(ogg.empty());
  std::vector<cAudio_Sound> sounds(kSources);
  std::vector<CNoise> voices(kSources);
  for (int32_t i = 0; i < kSources; ++i) {
    MemorySound(&sounds[static_cast<size_t>(i)], ogg);
    voices[static_cast<size_t>(i)].sourceIndex = i;
    voices[static_cast<size_t>(i)].loop = 1;
    ASSERT_EQ(g_OggAudio.PlaySound(&sounds[static_cast<size_t>(i)], &voices[static_cast<size_t>(i)]),
              i / kOggThreadCount);
  }
  EXPECT_EQ(g_OggAudio.RunningThreads(), kOggThreadCount);
  EXPECT_EQ(ThreadsOfProcess(), before + kOggThreadCount);
  // Every source gets its two buffers queued and plays within a generous wait.
  int32_t playing = 0;
  for (int wait = 0; wait < 400 && playing < kSources; ++wait) {
    usleep(10000);
    playing = 0;
    for (const uint32_t s : g_AudioEngine.sourceIds) {
      int32_t state = 0;
      alGetSourcei(s, AL_SOURCE_STATE, &state);
      playing += state == AL_PLAYING ? 1 : 0;
    }
  }
  EXPECT_EQ(playing, kSources);
  g_OggAudio.Shutdown();
  EXPECT_EQ(g_OggAudio.RunningThreads(), 0);
  EXPECT_EQ(ThreadsOfProcess(), before);
  for (const uint32_t s : g_AudioEngine.sourceIds) {
    int32_t queued = -1;
    alGetSourcei(s, AL_BUFFERS_QUEUED, &queued);
    EXPECT_EQ(queued, 0) << "no source keeps a buffer of a freed block";
  }
}

}  // namespace

}  // namespace ogg_stream_test
