// The mixer's per-source work, offline: 256 looping mono 16-bit sources at 44.1 kHz, pitch 1.3,
// fetched (resampled) for a 48 kHz device and added into a stereo block with their gains, block
// after block of 1,600 frames, as the mixing pass does. Reported as CPU ms per second of audio.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdint>
#include <ctime>
#include <vector>

#include "audio/alu_kernels.h"

namespace {

constexpr int32_t kSources = 256;
constexpr int32_t kBlockFrames = 1600;
constexpr int32_t kDeviceRate = 48000;

void BM_MixerFetchAndMix(benchmark::State& state) {
  std::vector<int16_t> samples(44100);
  for (size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<int16_t>(static_cast<int32_t>((i * 37) % 20000) - 10000);
  }
  ALbuffer buffer;
  buffer.data = samples.data();
  buffer.size = static_cast<uint32_t>(samples.size() * 2);
  buffer.format = AL_FORMAT_MONO16;
  buffer.frequency = 44100;
  buffer.bytesPerFrame = 2;
  buffer.frameCount = static_cast<uint32_t>(samples.size());
  std::vector<ALsource> sources(kSources);
  for (int32_t i = 0; i < kSources; ++i) {
    ALsource& s = sources[static_cast<size_t>(i)];
    s.currentBuffer = &buffer;
    s.pitch = 1.3f;
    s.pitchFactor = 1.0f;
    s.looping = 1;
    s.offset = static_cast<uint32_t>(i * 97);
    s.lastGains[0] = 0.3f + 0.001f * static_cast<float>(i);  // each source panned a little apart
    s.lastGains[1] = 0.7f - 0.001f * static_cast<float>(i);
  }
  ALCdevice device;
  device.frequency = kDeviceRate;
  std::vector<float> fetch(kBlockFrames), mix(kBlockFrames * 2);
  int64_t blocks = 0;
  const std::clock_t start = std::clock();
  for (auto _ : state) {
    std::fill(mix.begin(), mix.end(), 0.0f);
    for (ALsource& s : sources) {
      const int32_t n = ALu_FetchMono16(fetch.data(), kBlockFrames, &buffer, &s, &device);
      float gains[kALGainCount];
      std::copy(s.lastGains, s.lastGains + kALGainCount, gains);
      ALu_MixSourceChannels(1, fetch.data(), 2, mix.data(), s.lastGains, gains, kBlockFrames, 0, n);
      // The advance: the same step and fraction the kernel walked, wrapped by the loop.
      const uint64_t total =
          s.fraction + static_cast<uint64_t>(kBlockFrames) *
                           static_cast<uint32_t>(ALu_SourceStep(&s, &buffer, &device));
      s.offset = static_cast<uint32_t>((s.offset + (total >> 14)) % buffer.frameCount);
      s.fraction = static_cast<uint32_t>(total & 0x3FFF);
    }
    benchmark::DoNotOptimize(mix.data());
    ++blocks;
  }
  const double cpuMs = 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
  const double audioSeconds = static_cast<double>(blocks) * kBlockFrames / kDeviceRate;
  state.counters["cpu_ms_per_audio_s"] = audioSeconds > 0 ? cpuMs / audioSeconds : 0.0;
}
// 300 blocks of 1,600 frames: 10 s of audio per repetition.
BENCHMARK(BM_MixerFetchAndMix)->Iterations(300)->Unit(benchmark::kMillisecond)->MeasureProcessCPUTime();

}  // namespace
