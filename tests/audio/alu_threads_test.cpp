// The mixing pass against the game thread: a device thread mixes and advances block after block
// while the test thread makes 10,000 random library calls (sources and buffers made and deleted
// while playing, queues filled and emptied, offsets, pitches up to 20 on buffers of a few frames,
// positions, masks). The sanitizers see any read of freed memory or any race; afterwards every
// queue is whole.
#include "audio/alu.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "mixer_env.h"

namespace alu_threads_test {

namespace {

using MixPassThreads = test::MixerTest;

TEST_F(MixPassThreads, RandomCallsWhileTheDeviceMixes) {
  device_.format = AL_FORMAT_STEREO16;
  device_.frequency = 44100;
  ALu_InitPanning(&device_);
  std::atomic<bool> done{false};
  std::atomic<int64_t> blocks{0}, loud{0};
  std::thread deviceThread([&] {
    std::vector<int16_t> out(512 * 2);
    while (!done.load()) {
      ALu_MixBlock(&device_, out.data(), 512);
      ALu_AdvanceSources(&device_, 512);
      for (int16_t v : out) loud += v != 0 ? 1 : 0;
      ++blocks;
    }
  });

  std::mt19937 random(4242);
  // Sample data lives until the device thread has stopped; lengths from 1 to 2,000 frames.
  std::vector<std::vector<int16_t>> data(64);
  for (auto& d : data) {
    d.resize(2 * (1 + random() % 2000));
    for (int16_t& v : d) v = static_cast<int16_t>(random() % 20000 - 10000);
  }
  std::vector<uint32_t> sources, buffers;
  auto pick = [&](std::vector<uint32_t>& ids) {
    return ids.empty() ? 0u : ids[random() % ids.size()];
  };
  const int32_t kFormats[] = {AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_STEREO16,
                              AL_FORMAT_STEREO8, AL_FORMAT_MONO_DOUBLE_EXT};
  for (int call = 0; call < 10000; ++call) {
    const uint32_t s = pick(sources);
    switch (random() % 14) {
      case 0: {
        uint32_t id = 0;
        alGenSources(1, &id);
        if (id != 0 && std::find(sources.begin(), sources.end(), id) == sources.end()) {
          sources.push_back(id);
        }
        break;
      }
      case 1:  // deleted whatever it is doing
        alDeleteSources(1, &s);
        std::erase(sources, s);
        break;
      case 2: {
        uint32_t b = 0;
        alGenBuffers(1, &b);
        const auto& d = data[random() % data.size()];
        alBufferData(b, kFormats[random() % 5], d.data(), static_cast<int32_t>(d.size() * 2),
                     8000 + static_cast<int32_t>(random() % 40000));
        buffers.push_back(b);
        break;
      }
      case 3: {  // refused while a source still uses it
        const uint32_t b = pick(buffers);
        alDeleteBuffers(1, &b);
        if (!alIsBuffer(b)) std::erase(buffers, b);
        break;
      }
      case 4: {
        const uint32_t list[2] = {pick(buffers), pick(buffers)};
        alSourceQueueBuffers(s, 1 + static_cast<int32_t>(random() % 2), list);
        break;
      }
      case 5: {
        uint32_t out[3] = {};
        alSourceUnqueueBuffers(s, 1 + static_cast<int32_t>(random() % 3), out);
        break;
      }
      case 6:
      case 7: alSourcePlay(s); break;
      case 8: alSourceStop(s); break;
      case 9: alSourcei(s, AL_BUFFER, static_cast<int32_t>(pick(buffers))); break;
      case 10: alSourcef(s, AL_SAMPLE_OFFSET, static_cast<float>(random() % 400)); break;
      case 11: alSourcef(s, AL_PITCH, static_cast<float>(random() % 2000) / 100.0f); break;
      case 12:
        alSource3f(s, AL_POSITION, static_cast<float>(random() % 21) - 10.0f, 0.0f,
                   static_cast<float>(random() % 21) - 10.0f);
        alSourceListenerMask(s, 1 + static_cast<int32_t>(random() % 2));
        break;
      default: alSourcei(s, AL_LOOPING, static_cast<int32_t>(random() % 2)); break;
    }
    alGetError();
    if (call % 500 == 0) std::this_thread::yield();
  }
  done = true;
  deviceThread.join();
  EXPECT_GT(blocks.load(), 0);
  EXPECT_GT(loud.load(), 0) << "the device mixed some sound";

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

// Contexts made current and destroyed again and again while a device thread mixes: the thread
// that read the current context just before it was destroyed must never lock freed memory.
TEST(MixPassContexts, DestroyedWhileTheDeviceMixes) {
  ALCdevice device;
  ALu_InitPanning(&device);
  std::vector<int16_t> data(2000, 8000);
  std::atomic<bool> done{false};
  std::atomic<int64_t> blocks{0};
  std::thread deviceThread([&] {
    std::vector<int16_t> out(64 * 2);
    while (!done.load()) {
      ALu_MixBlock(&device, out.data(), 64);
      ALu_AdvanceSources(&device, 64);
      ++blocks;
    }
  });
  int64_t mixedWhileCurrent = 0;
  for (int round = 0; round < 300; ++round) {
    ALCcontext* context = alcCreateContext(&device);
    ASSERT_NE(context, nullptr);
    alcMakeContextCurrent(context);
    uint32_t buffer = 0, source = 0;
    alGenBuffers(1, &buffer);
    alBufferData(buffer, AL_FORMAT_MONO16, data.data(), 4000, 44100);
    alGenSources(1, &source);
    alSourcei(source, AL_BUFFER, static_cast<int32_t>(buffer));
    alSourcei(source, AL_LOOPING, 1);
    alSourcePlay(source);
    const int64_t before = blocks.load();
    while (blocks.load() < before + 2 && round % 10 == 0) std::this_thread::yield();
    mixedWhileCurrent += blocks.load() - before;
    alcDestroyContext(context);  // still current: the destroy clears it first
    EXPECT_EQ(alcGetCurrentContext(), nullptr);
  }
  done = true;
  deviceThread.join();
  EXPECT_GT(mixedWhileCurrent, 0);
  alGetError();
}

}  // namespace

}  // namespace alu_threads_test
