// The engine's start: the mixer opened once on the output device, the sources and listener set
// up only with the audio option, "-noaudio" keeping the device closed, and the orderly release.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/audio_sound.h"
#include "audio/audio_sound_hardware.h"
#include "audio/wave_reader.h"
#include "device_env.h"
#include "support/audio_writers.h"

namespace audio_sound_hardware_test {

namespace {

class AudioStartUp : public ::testing::Test {
 protected:
  void TearDown() override {
    Audio_Shutdown();
    EXPECT_FALSE(SoundHardware_Started());
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
  }
  test::ScopedEnv driver_{"SDL_AUDIODRIVER", "dummy"};
};

TEST_F(AudioStartUp, TheMixerStartsOnceWithItsContextCurrent) {
  ASSERT_TRUE(SoundHardware_StartMixer());
  ALCcontext* context = alcGetCurrentContext();
  ASSERT_NE(context, nullptr);
  EXPECT_NE(alcGetContextsDevice(context), nullptr);
  EXPECT_FALSE(SoundHardware_StartMixer()) << "a second start changes nothing";
  EXPECT_EQ(alcGetCurrentContext(), context);
}

TEST_F(AudioStartUp, TheEngineOptionCreatesSourcesAndTheListener) {
  g_AudioEngine.active = true;
  Audio_Init();
  EXPECT_TRUE(SoundHardware_Started());
  EXPECT_TRUE(g_AudioEngine.active);
  EXPECT_EQ(g_AudioEngine.sourceCount, 128);
  EXPECT_EQ(g_AudioEngine.maxVoices, 128);
  ASSERT_EQ(g_AudioEngine.sourceIds.size(), 128u);
  int32_t state = 0;
  alGetSourcei(g_AudioEngine.sourceIds[127], AL_SOURCE_STATE, &state);
  EXPECT_EQ(state, AL_INITIAL);
  const ALCcontext* context = alcGetCurrentContext();
  ASSERT_NE(context, nullptr);
  EXPECT_EQ(context->distanceModel, AL_INVERSE_DISTANCE);
  EXPECT_FLOAT_EQ(context->listenerAt[2], 1.0f);
  EXPECT_FLOAT_EQ(context->listenerUp[1], 1.0f);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
  // Started again (a restart), the sources are made anew, not added to.
  Audio_CreateSources(8);
  EXPECT_EQ(g_AudioEngine.maxVoices, 8);
  EXPECT_EQ(alGetError(), AL_NO_ERROR);
}

TEST_F(AudioStartUp, WithoutTheOptionOrWithNoAudioNoSourcesExist) {
  Audio_Init();  // the option off: the mixer runs, the engine stays inactive
  EXPECT_TRUE(SoundHardware_Started());
  EXPECT_FALSE(g_AudioEngine.active);
  EXPECT_EQ(g_AudioEngine.sourceCount, 0);
  Audio_Shutdown();

  g_AudioEngine.active = true;
  g_AudioEngine.noAudio = true;
  Audio_Init();
  EXPECT_FALSE(SoundHardware_Started()) << "-noaudio opens no device";
  EXPECT_FALSE(g_AudioEngine.active);
  EXPECT_EQ(g_AudioEngine.sourceCount, 0);
  EXPECT_EQ(alcGetCurrentContext(), nullptr);
}

// The device mixes a playing source block after block: every callback's block lies inside the
// buffer the driver hands over (the dummy driver rounds block sizes up and once wrote past it).
TEST_F(AudioStartUp, ThePlayingDeviceMixesBlocksInsideItsBuffer) {
  g_AudioEngine.active = true;
  Audio_Init();
  ASSERT_TRUE(SoundHardware_Started());
  const std::vector<uint8_t> wave =
      test::PcmWave(1, 48000, 16, test::SineSamples(440, 48000, 48000, 1, 0.5));
  const uint32_t buffer = WAV_CreateBuffer(wave.data(), wave.size());
  ASSERT_NE(buffer, 0u);
  const uint32_t source = g_AudioEngine.sourceIds[0];
  alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
  alSourcePlay(source);
  int32_t offset = 0;
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (offset < 4800 && std::chrono::steady_clock::now() < end) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
  }
  EXPECT_GE(offset, 4800) << "a tenth of a second played";
  alSourceStop(source);
  alSourcei(source, AL_BUFFER, 0);
}

}  // namespace

}  // namespace audio_sound_hardware_test
