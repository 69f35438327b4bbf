// The video's sound without an output device: test videos carrying a tone are played onto a mixer
// context that nothing mixes, so the source's queue fills and stays put. The queued samples are
// the tone converted to 16-bit stereo at 48 kHz (its level and its frequency survive the
// conversion); pause, resume and close act on the source, and the source's gain is the volume.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <cstdint>
#include <string>
#include <thread>
#include <vector>

#include "audio/al.h"
#include "audio/video_player.h"
#include "audio/video_player_internal.h"
#include "support/audio_writers.h"
#include "support/temp_dir.h"
#include "support/video_writer.h"

namespace video_sound_test {

namespace {

using Clock = std::chrono::steady_clock;

constexpr uint32_t kMixRate = 48000;
constexpr size_t kFullQueueSamples = 8 * 4096 * 2;  // every buffer queued, stereo

template <class Done>
bool UpdateUntil(Done done, double seconds) {
  const auto end = Clock::now() + std::chrono::duration<double>(seconds);
  while (Clock::now() < end) {
    Video_Update();
    if (done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return false;
}

// Left-channel frames where a low tone breaks off: the second difference of a sine below 1 kHz
// at half scale stays under 120, a lost or repeated stretch of samples makes it jump.
size_t Jumps(const std::vector<int16_t>& stereo) {
  size_t jumps = 0;
  for (size_t i = 4; i < stereo.size(); i += 2) {
    if (std::abs(2 * stereo[i - 2] - stereo[i - 4] - stereo[i]) > 400) ++jumps;
  }
  return jumps;
}

int32_t SourceState(uint32_t source) {
  int32_t state = -7;  // stays when the source is gone
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

class VideoSoundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    hooks_ = g_VideoHooks;
    g_VideoHooks.queueTypeEvent = nullptr;  // no event requests outlive the test
    context_ = alcCreateContext(nullptr);
    ASSERT_NE(context_, nullptr);
    alcMakeContextCurrent(context_);
  }
  void TearDown() override {
    Video_Shutdown();
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    alGetError();
    g_VideoHooks = hooks_;
  }
  // Ten seconds of one colour a frame with a tone of 'hz' at 'rate', 'channels' channels.
  std::string Write(const std::string& name, double hz, int32_t rate, int32_t channels) {
    test::SolidVideo video;
    video.colours.assign(100, 0x808080);
    video.toneHz = hz;
    video.toneAmplitude = 0.5;
    video.sampleRate = rate;
    video.toneChannels = channels;
    const std::string path = dir_.File(name);
    EXPECT_EQ(test::WriteSolidColourVideo(path, video), "");
    return path;
  }
  std::vector<int16_t> FullQueue() {
    std::vector<int16_t> queued;
    UpdateUntil(
        [&] {
          queued = VideoPlayer_QueuedAudioForTest();
          return queued.size() >= kFullQueueSamples;
        },
        10.0);
    return queued;
  }

  test::TempDir dir_;
  ALCcontext* context_ = nullptr;
  VideoHooks hooks_;
};

// Rates and layouts the converter must bring to the mixer's format: the tone is at its level in
// both channels at its own frequency, and nothing is at the frequency a rate mistake would give.
TEST_F(VideoSoundTest, TheQueueHoldsTheToneAtTheMixerRate) {
  const struct {
    int32_t rate;
    int32_t channels;
    const char* file;
  } kCases[] = {{48000, 2, "same.mkv"}, {22050, 1, "mono22.avi"}, {44100, 2, "cd.mov"}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.file);
    Video_Open(Write(c.file, 440.0, c.rate, c.channels).c_str());
    ASSERT_NE(VideoPlayer_AudioSourceForTest(), 0u);
    const std::vector<int16_t> queued = FullQueue();
    // Held to the queue's size: a mixer that does not consume makes nothing grow.
    ASSERT_EQ(queued.size(), kFullQueueSamples);
    // Past the converter's first few frames, one second's worth at most.
    const std::vector<int16_t> steady(queued.begin() + 2048, queued.end());
    // Gap-free across the buffer joins.
    EXPECT_EQ(Jumps(steady), 0u);
    const double misread = 440.0 * c.rate / kMixRate;
    for (uint16_t channel : {0, 1}) {
      EXPECT_NEAR(test::ToneLevel(steady, 2, channel, 440.0, kMixRate), 0.5, 0.02) << channel;
      if (c.rate != static_cast<int32_t>(kMixRate)) {
        EXPECT_LT(test::ToneLevel(steady, 2, channel, misread, kMixRate), 0.02) << channel;
      }
    }
    Video_Shutdown();
  }
}

TEST_F(VideoSoundTest, PauseResumeAndCloseActOnTheSource) {
  Video_Open(Write("tone.mkv", 300.0, 48000, 1).c_str());
  const uint32_t source = VideoPlayer_AudioSourceForTest();
  ASSERT_NE(source, 0u);
  ASSERT_TRUE(UpdateUntil([&] { return SourceState(source) == AL_PLAYING; }, 5.0));
  Video_Pause();
  ASSERT_TRUE(UpdateUntil([&] { return SourceState(source) == AL_PAUSED; }, 5.0));
  EXPECT_EQ(Video_GetStatus(), 3);
  Video_Resume();
  ASSERT_TRUE(UpdateUntil([&] { return SourceState(source) == AL_PLAYING; }, 5.0));
  // A seek starts the queue afresh from the new position: still the clean tone.
  Video_SeekTo(4000);
  ASSERT_TRUE(UpdateUntil([] { return Video_GetPosition() >= 4000.0; }, 5.0));
  const std::vector<int16_t> queued = FullQueue();
  ASSERT_EQ(queued.size(), kFullQueueSamples);
  EXPECT_NEAR(test::ToneLevel(queued, 2, 0, 300.0, kMixRate), 0.5, 0.02);
  // The first buffer is of the new position too: the tone runs on across every join.
  EXPECT_EQ(Jumps(queued), 0u);
  // Closing takes the source and its buffers away once the session has closed.
  Video_Close();
  ASSERT_TRUE(UpdateUntil([] { return VideoPlayer_State() == kVideoStateReleased; }, 5.0));
  EXPECT_EQ(SourceState(source), -7);
  EXPECT_EQ(VideoPlayer_AudioSourceForTest(), 0u);
}

TEST_F(VideoSoundTest, TheVolumeReadsBackAsSetWithinItsRange) {
  // No player: the default, and nothing is kept.
  Video_SetVolume(0.3);
  EXPECT_EQ(Video_GetVolume(), 1.0);

  Video_Open(Write("tone.mkv", 300.0, 48000, 1).c_str());
  const uint32_t source = VideoPlayer_AudioSourceForTest();
  ASSERT_NE(source, 0u);
  EXPECT_EQ(Video_GetVolume(), 1.0);
  const struct {
    double set;
    float gain;  // what the volume then reads back
  } kCases[] = {{0.25, 0.25f}, {1.0, 1.0f}, {0.0, 0.0f}, {2.0, 1.0f}, {-1.0, 0.0f}, {0.6, 0.6f}};
  for (const auto& c : kCases) {
    Video_SetVolume(c.set);
    EXPECT_FLOAT_EQ(static_cast<float>(Video_GetVolume()), c.gain) << c.set;
  }
  // Every new video starts at full volume.
  Video_Close();
  ASSERT_TRUE(UpdateUntil([] { return VideoPlayer_State() == kVideoStateReleased; }, 5.0));
  Video_Open(Write("again.mkv", 300.0, 48000, 1).c_str());
  ASSERT_NE(VideoPlayer_AudioSourceForTest(), 0u);
  EXPECT_EQ(Video_GetVolume(), 1.0);
}

// A video without sound, with a sound refused, or with no mixer to play it on, plays its picture
// alone and answers the default volume: the value set stays pending.
TEST_F(VideoSoundTest, WithoutASoundTheVolumeStaysPending) {
  test::SolidVideo silent;
  silent.colours.assign(20, 0x808080);
  const std::string path = dir_.File("silent.mp4");
  ASSERT_EQ(test::WriteSolidColourVideo(path, silent), "");
  Video_Open(path.c_str());
  ASSERT_EQ(VideoPlayer_State() == kVideoStateOpened || VideoPlayer_State() == kVideoStatePlaying,
            true);
  EXPECT_EQ(VideoPlayer_AudioSourceForTest(), 0u);
  Video_SetVolume(0.4);
  Video_Update();
  EXPECT_EQ(Video_GetVolume(), 1.0);
  Video_Shutdown();

  // A rate no real sound has is refused; the picture plays alone.
  test::SolidVideo hostile;
  hostile.colours.assign(5, 0x808080);
  hostile.toneHz = 300.0;
  hostile.sampleRate = 1'000'000;
  const std::string huge = dir_.File("huge_rate.mkv");
  ASSERT_EQ(test::WriteSolidColourVideo(huge, hostile), "");
  Video_Open(huge.c_str());
  EXPECT_EQ(VideoPlayer_AudioSourceForTest(), 0u);
  ASSERT_TRUE(UpdateUntil([] { return Video_GetStatus() == 2; }, 5.0));
  Video_Shutdown();

  alcMakeContextCurrent(nullptr);
  Video_Open(Write("tone.mkv", 300.0, 48000, 1).c_str());
  EXPECT_EQ(VideoPlayer_AudioSourceForTest(), 0u);
  ASSERT_TRUE(UpdateUntil([] { return Video_GetStatus() == 2; }, 5.0));
  EXPECT_EQ(Video_GetVolume(), 1.0);
  Video_Shutdown();
  alcMakeContextCurrent(context_);
}

}  // namespace

}  // namespace video_sound_test
