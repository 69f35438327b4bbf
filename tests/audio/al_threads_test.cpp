// The library's lock against a mixing thread: while a second thread fetches every playing
// source under the context lock, block after block, the test thread makes 10,000 random library
// calls (sources and buffers made and deleted, queues filled and emptied, play, stop, offsets).
// AddressSanitizer sees any read of freed sample data; afterwards every queue is whole.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <random>
#include <thread>
#include <vector>

#include "audio/alu_kernels.h"
#include "mixer_env.h"
#include "platform/memory_manager.h"

namespace al_threads_test {

namespace {

using MixerThreads = test::MixerTest;

// One block of the stand-in mixing thread: every playing source with data is fetched.
int64_t FetchBlock(ALCdevice* device, std::vector<float>& scratch) {
  ALContextLock lock;
  if (lock.context() == nullptr) return 0;
  int64_t frames = 0;
  for (ALsource* s = lock.context()->activeHead; s != nullptr; s = s->next) {
    ALbuffer* b = s->currentBuffer;
    if (s->state != AL_PLAYING || b == nullptr) continue;
    ALuFetchKernel kernel = ALu_GetFetchKernel(ALu_ChannelsFromFormat(b->format),
                                               ALu_BytesFromFormat(b->format));
    if (kernel == nullptr) continue;
    s->pitchFactor = 1.0f;
    frames += kernel(scratch.data(), 256, b, s, device);
    s->offset += 97;  // moves the position along so that the ends of the data are reached
    if (s->looping == 0 && s->queueHead != nullptr && s->buffersProcessed < s->buffersQueued) {
      ++s->buffersProcessed;
    }
  }
  return frames;
}

TEST_F(MixerThreads, RandomCallsWhileAThreadMixes) {
  device_.frequency = 44100;
  std::atomic<bool> done{false};
  std::atomic<int64_t> mixed{0}, blocks{0};
  std::thread mixer([&] {
    std::vector<float> scratch(256 * 2);
    while (!done.load()) {
      mixed += FetchBlock(&device_, scratch);
      ++blocks;
    }
  });

  std::mt19937 random(12345);
  std::vector<uint32_t> sources, buffers;
  auto pick = [&](std::vector<uint32_t>& ids) {
    return ids.empty() ? 0u : ids[random() % ids.size()];
  };
  const int32_t kFormats[] = {AL_FORMAT_MONO8, AL_FORMAT_MONO16, AL_FORMAT_STEREO16,
                              AL_FORMAT_STEREO_FLOAT32, AL_FORMAT_MONO_DOUBLE_EXT};
  for (int call = 0; call < 10000; ++call) {
    const uint32_t s = pick(sources);
    switch (random() % 12) {
      case 0: sources.push_back(NewSource()); break;
      case 1: {  // deleted as the engine does (stopped, no buffer), or carelessly while playing
        if (random() % 2 == 0) {
          alSourceStop(s);
          alSourcei(s, AL_BUFFER, 0);
        }
        alDeleteSources(1, &s);
        std::erase(sources, s);
        break;
      }
      case 2: {
        const uint32_t b = NewBuffer();
        const int32_t format = kFormats[random() % 5];
        const uint32_t frameBytes =
            static_cast<uint32_t>(ALu_BytesFromFormat(format) * ALu_ChannelsFromFormat(format));
        const uint32_t size = frameBytes * (1 + random() % 300);
        void* data = MemoryManager::Alloc(size, __FILE__, __LINE__, true);
        alBufferData(b, format, data, static_cast<int32_t>(size), 22050 + random() % 30000);
        alMarkBufferOwned(b);
        buffers.push_back(b);
        break;
      }
      case 3: {  // refused while a source still reads it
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
      case 9: alSourcef(s, AL_SAMPLE_OFFSET, static_cast<float>(random() % 400)); break;
      case 10: alSourcef(s, AL_PITCH, static_cast<float>(random() % 2000) / 100.0f); break;
      default: alSourcei(s, AL_LOOPING, static_cast<int32_t>(random() % 2)); break;
    }
    alGetError();
    if (call % 1000 == 999) {
      // On a loaded machine the mixing thread may not have run yet: let it mix a few blocks
      // between the calls (for at most a second).
      const int64_t seen = blocks.load();
      const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(1);
      while (blocks.load() < seen + 4 && std::chrono::steady_clock::now() < until) {
        std::this_thread::yield();
      }
    }
  }
  done = true;
  mixer.join();
  EXPECT_GT(mixed.load(), 0);

  // Every queue is whole: its length is its count, and each of its buffers names it.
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

}  // namespace

}  // namespace al_threads_test
