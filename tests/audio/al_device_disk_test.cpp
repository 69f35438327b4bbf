// The system's output device end to end through SDL's "disk" driver, whose file holds exactly
// the blocks the device's callback wrote: a sine source arrives at its frequency and level, and
// the game thread's library calls run against a device that keeps mixing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_device.h"
#include "audio/al_internal.h"
#include "audio/alu.h"
#include "device_env.h"
#include "platform/memory_manager.h"
#include "platform/thread.h"
#include "platform/timing.h"
#include "support/capture_console.h"

namespace al_device_disk_test {

namespace {

// The disk driver writing to a file of this test's own, a block every 'delayMs' milliseconds.
class DiskDeviceTest : public ::testing::Test {
 protected:
  void Open(const char* delayMs) {
    test::ScopedEnv driver("SDL_AUDIODRIVER", "disk");
    test::ScopedEnv file("SDL_DISKAUDIOFILE", file_.c_str());
    test::ScopedEnv delay("SDL_DISKAUDIODELAY", delayMs);
    test::ConsoleCapture output(g_pOutputConsole);
    device_ = alcOpenDevice(nullptr);
    ASSERT_NE(device_, nullptr);
    ASSERT_FALSE(ALu_IsNullDevice(device_)) << output.text;
    context_ = alcCreateContext(device_);
    ASSERT_NE(context_, nullptr);
    alcMakeContextCurrent(context_);
    alGetError();
  }
  void Close() {
    if (device_ != nullptr) alcCloseDevice(device_);  // SDL writes out the last block
    device_ = nullptr;
    alcMakeContextCurrent(nullptr);
    alcDestroyContext(context_);
    context_ = nullptr;
    alGetError();
  }
  void TearDown() override {
    Close();
    std::remove(file_.c_str());
  }
  // The file's interleaved 16-bit stereo frames, as read back.
  std::vector<int16_t> Written() const {
    std::ifstream in(file_, std::ios::binary);
    std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::vector<int16_t> samples(bytes.size() / 2);
    std::memcpy(samples.data(), bytes.data(), samples.size() * 2);
    return samples;
  }
  std::string file_ = test::TempAudioPath("disk-device");
  ALCdevice* device_ = nullptr;
  ALCcontext* context_ = nullptr;
};

TEST_F(DiskDeviceTest, ASineSourceReachesTheFileAtItsFrequencyAndLevel) {
  Open("2");
  // One second of 1 kHz at 0.8 of full scale, looping, played flat at gain 0.5: each output
  // channel carries the sine at 0.4 of full scale.
  const std::vector<int16_t> sine = test::SineMono16(48000, 1000.0, 48000, 0.8);
  uint32_t buffer = 0, source = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, sine.data(), static_cast<int32_t>(sine.size() * 2), 48000);
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
  alSourcei(source, AL_LOOPING, 1);
  alSourcei(source, AL_SOURCE_FLAT, 1);
  alSourcef(source, AL_GAIN, 0.5f);
  ASSERT_EQ(alGetError(), AL_NO_ERROR);
  alSourcePlay(source);
  int32_t offset = 0;
  const int64_t end = Timing_Time() + 5000000;
  while (Timing_Time() < end) {  // until the mix has gone round the buffer once
    alGetSourcei(source, AL_SAMPLE_OFFSET, &offset);
    if (offset > 30000) break;
    Thread_Sleep(2);
  }
  ASSERT_GT(offset, 30000);
  Close();

  const std::vector<int16_t> samples = Written();
  const auto first = std::find_if(samples.begin(), samples.end(), [](int16_t v) { return v != 0; });
  ASSERT_GE(samples.end() - first, 2 * 9600) << "fewer than 9,600 frames of sound";
  const size_t from = static_cast<size_t>(first - samples.begin()) & ~size_t{1};
  std::vector<double> left, right;
  for (size_t i = from + 2 * 480; i < from + 2 * 9600; i += 2) {  // 9,120 frames: 190 periods
    left.push_back(samples[i] / 32768.0);
    right.push_back(samples[i + 1] / 32768.0);
  }
  for (const auto* channel : {&left, &right}) {
    EXPECT_NEAR(test::GoertzelAmplitude(*channel, 1000.0, 48000.0), 0.4, 0.01);
    EXPECT_LT(test::GoertzelAmplitude(*channel, 1100.0, 48000.0), 0.01);
    EXPECT_LT(test::GoertzelAmplitude(*channel, 500.0, 48000.0), 0.01);
  }
  EXPECT_EQ(left, right);
}

// Once the mixing thread is told to stop, the device writes silence and the sources stand still.
TEST_F(DiskDeviceTest, AStoppedMixThreadWritesSilence) {
  Open("2");
  const std::vector<int16_t> tone(4800, 12000);
  uint32_t buffer = 0, source = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, tone.data(), static_cast<int32_t>(tone.size() * 2), 48000);
  alGenSources(1, &source);
  alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
  alSourcei(source, AL_LOOPING, 1);
  alSourcePlay(source);
  Thread_Sleep(50);
  device_->StopMixThread();
  Thread_Sleep(20);  // a callback under way finishes its block
  int32_t before = -1, after = -2;
  alGetSourcei(source, AL_SAMPLE_OFFSET, &before);
  Thread_Sleep(100);
  alGetSourcei(source, AL_SAMPLE_OFFSET, &after);
  EXPECT_EQ(before, after);
  Close();
  const std::vector<int16_t> samples = Written();
  ASSERT_GT(samples.size(), 2u * 3 * 1600);
  EXPECT_TRUE(std::any_of(samples.begin(), samples.end(), [](int16_t v) { return v != 0; }));
  EXPECT_TRUE(std::all_of(samples.end() - 2 * 3 * 1600, samples.end(),
                          [](int16_t v) { return v == 0; }))
      << "the last three blocks are silent";
}

// Random samples of the format, within full scale.
void FillAudible(void* data, uint32_t size, int32_t format, std::mt19937& random) {
  auto* bytes = static_cast<uint8_t*>(data);
  if (ALu_BytesFromFormat(format) == 4) {
    for (uint32_t i = 0; i + 4 <= size; i += 4) {
      const float v = static_cast<float>(random() % 2001) / 1000.0f - 1.0f;
      std::memcpy(bytes + i, &v, 4);
    }
  } else {
    for (uint32_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(random());
  }
}

// 10,000 random library calls from this thread while the device's thread mixes every source:
// sources made, played, stopped and deleted (some while playing), buffers made, queued, unqueued
// and deleted, with as many live sources as a game's voices. AddressSanitizer sees any read of
// freed memory; no call waits on the mixing thread for longer than one block; afterwards every
// queue is whole.
TEST_F(DiskDeviceTest, RandomCallsWhileTheDeviceMixes) {
  Open("1");
  const int64_t blockUs = int64_t{device_->updateSize} * 1000000 / device_->frequency;
  std::mt19937 random(2024);
  std::vector<uint32_t> sources, buffers;
  auto pick = [&](std::vector<uint32_t>& ids) {
    return ids.empty() ? 0u : ids[random() % ids.size()];
  };
  const int32_t kFormats[] = {AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_STEREO16,
                              AL_FORMAT_STEREO_FLOAT32};
  constexpr size_t kMaxSources = 64, kMaxBuffers = 96;
  int64_t longestUs = 0;
  int32_t longestCall = -1;
  std::vector<int64_t> durations;
  for (int call = 0; call < 10000; ++call) {
    const uint32_t s = pick(sources);
    const int64_t t0 = Timing_Time();
    int32_t what = static_cast<int32_t>(random() % 11);
    if (what == 0 && sources.size() >= kMaxSources) what = 1;  // as many voices as a game has
    if (what == 2 && buffers.size() >= kMaxBuffers) what = 3;
    switch (what) {
      case 0: {
        uint32_t id = 0;
        alGenSources(1, &id);
        if (id != 0) sources.push_back(id);
        break;
      }
      case 1:
        if (random() % 2 == 0) alSourceStop(s);
        alDeleteSources(1, &s);
        std::erase(sources, s);
        break;
      case 2: {
        uint32_t b = 0;
        alGenBuffers(1, &b);
        const int32_t format = kFormats[random() % 4];
        const uint32_t frameBytes =
            static_cast<uint32_t>(ALu_BytesFromFormat(format) * ALu_ChannelsFromFormat(format));
        const uint32_t size = frameBytes * (1 + random() % 4000);
        void* data = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
        FillAudible(data, size, format, random);
        alBufferData(b, format, data, static_cast<int32_t>(size), 8000 + random() % 40000);
        alMarkBufferOwned(b);  // freed with the buffer, so a late read of it is caught
        buffers.push_back(b);
        break;
      }
      case 3: {
        const uint32_t b = pick(buffers);
        alDeleteBuffers(1, &b);
        if (!alIsBuffer(b)) std::erase(buffers, b);
        break;
      }
      case 4: {
        const uint32_t list[2] = {pick(buffers), pick(buffers)};
        alSourceQueueBuffers(s, 2, list);
        break;
      }
      case 5: {
        uint32_t out[3] = {};
        alSourceUnqueueBuffers(s, 1 + static_cast<int32_t>(random() % 3), out);
        break;
      }
      case 6: alSourcePlay(s); break;
      case 7: alSourceStop(s); break;
      case 8: alSourcei(s, AL_BUFFER, static_cast<int32_t>(pick(buffers))); break;
      case 9: alSourcef(s, AL_PITCH, static_cast<float>(random() % 400) / 100.0f); break;
      default: alSourcei(s, AL_LOOPING, static_cast<int32_t>(random() % 2)); break;
    }
    durations.push_back(Timing_Time() - t0);
    if (Timing_Time() - t0 > longestUs) {
      longestUs = Timing_Time() - t0;
      longestCall = what;
    }
    alGetError();
    if (call % 500 == 0) Thread_Sleep(1);  // lets the mixer in between bursts of calls
  }
  // A call waits for at most the pass under way, and a pass of these sources takes less than
  // the block it mixes; on a loaded machine a preempted pass may take longer, so the bound is
  // held by 99 calls in 100 and by the pass itself, timed here on this thread.
  std::sort(durations.begin(), durations.end());
  EXPECT_LT(durations[durations.size() * 99 / 100], blockUs)
      << "longest " << longestUs << " us, call kind " << longestCall;
  std::vector<int16_t> block(static_cast<size_t>(device_->updateSize) * 2);
  int64_t fastestPassUs = INT64_MAX;
  for (int i = 0; i < 5; ++i) {
    const int64_t t0 = Timing_Time();
    ALu_MixBlock(device_, block.data(), device_->updateSize);
    ALu_AdvanceSources(device_, device_->updateSize);
    fastestPassUs = std::min(fastestPassUs, Timing_Time() - t0);
  }
  EXPECT_LT(fastestPassUs, blockUs);

  {
    ALContextLock lock;
    for (ALsource* lists[2] = {context_->activeHead, context_->freeSources}; ALsource* s : lists) {
      for (; s != nullptr; s = s->next) {
        int32_t length = 0;
        for (ALbuffer* b = s->queueHead; b != nullptr; b = b->queueNext) {
          EXPECT_EQ(b->queueOwner, s);
          ++length;
        }
        EXPECT_EQ(length, s->buffersQueued);
        EXPECT_LE(s->buffersProcessed, s->buffersQueued);
      }
    }
  }
  Close();
  const std::vector<int16_t> written = Written();
  EXPECT_TRUE(std::any_of(written.begin(), written.end(), [](int16_t v) { return v != 0; }))
      << "the device mixed no sound";
}

}  // namespace

}  // namespace al_device_disk_test
