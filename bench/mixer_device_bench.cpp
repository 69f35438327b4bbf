// The whole mixing pass as a device thread runs it, offline: 256 (and 32) playing sources (looping mono
// 16-bit buffers at 44.1 kHz, pitch 1.3, placed around the listener) mixed into 1,600-frame
// blocks of a 48 kHz stereo 16-bit device and advanced, for 10 s of audio. The anchor, in the
// same run: OpenAL Soft (libopenal) rendering the same scene through its loopback device with
// its linear resampler, like ours (the label names the library's default resampler). Reported as
// CPU ms per second of audio. OpenAL Soft is loaded with its own symbols bound first, since the
// mixer has functions of the same names.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <random>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/alu.h"
#include "openal_soft_anchor.h"

namespace {

constexpr int32_t kSources = 256;
constexpr int32_t kBlockFrames = 1600;
constexpr int32_t kDeviceRate = 48000;
constexpr int32_t kBufferRate = 44100;
constexpr int32_t kBlocks = 300;  // 10 s of audio

std::vector<int16_t> Samples() {
  std::vector<int16_t> samples(kBufferRate);
  for (size_t i = 0; i < samples.size(); ++i) {
    const double t = static_cast<double>(i);
    samples[i] = static_cast<int16_t>(8000.0 * std::sin(t * 0.0713) + 3000.0 * std::sin(t * 0.31));
  }
  return samples;
}

struct Placement {
  float x, y, z;
};

// The same positions for both mixers: 1 to 20 units from the listener, all around.
std::vector<Placement> Placements() {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> angle(0.0f, 6.2831853f), distance(1.0f, 20.0f);
  std::vector<Placement> out;
  for (int32_t i = 0; i < kSources; ++i) {
    const float a = angle(random), d = distance(random);
    out.push_back({d * std::sin(a), 0.0f, -d * std::cos(a)});
  }
  return out;
}

double CpuMsSince(std::clock_t start) {
  return 1000.0 * static_cast<double>(std::clock() - start) / CLOCKS_PER_SEC;
}

// CPU ms per second of audio, and the share of a 60 Hz frame's time that a second core spends
// mixing one frame's worth of audio.
void Report(benchmark::State& state, double cpuMs) {
  const double audioSeconds = static_cast<double>(kBlocks) * kBlockFrames / kDeviceRate;
  state.counters["cpu_ms_per_audio_s"] = cpuMs / audioSeconds;
  state.counters["percent_of_60hz_frame"] = cpuMs / audioSeconds / 10.0;
}

void BM_MixerPass(benchmark::State& state) {
  const std::vector<int16_t> samples = Samples();
  ALCdevice device;
  ALu_InitPanning(&device);
  ALCcontext* context = alcCreateContext(&device);
  alcMakeContextCurrent(context);
  alDistanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  uint32_t buffer = 0;
  alGenBuffers(1, &buffer);
  alBufferData(buffer, AL_FORMAT_MONO16, samples.data(),
               static_cast<int32_t>(samples.size() * 2), kBufferRate);
  const auto count = static_cast<int32_t>(state.range(0));
  std::vector<uint32_t> sources(static_cast<size_t>(count));
  alGenSources(count, sources.data());
  const std::vector<Placement> places = Placements();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = sources[static_cast<size_t>(i)];
    alSourcei(s, AL_BUFFER, static_cast<int32_t>(buffer));
    alSourcei(s, AL_LOOPING, 1);
    alSourcef(s, AL_PITCH, 1.3f);
    alSourcef(s, AL_GAIN, 0.05f);
    alSource3f(s, AL_POSITION, places[i].x, places[i].y, places[i].z);
    alSourcePlay(s);
  }
  std::vector<int16_t> out(kBlockFrames * 2);
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    for (int32_t b = 0; b < kBlocks; ++b) {
      ALu_MixBlock(&device, out.data(), kBlockFrames);
      ALu_AdvanceSources(&device, kBlockFrames);
    }
    benchmark::DoNotOptimize(out.data());
    Report(state, CpuMsSince(start));
  }
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  ALu_ReleaseMixBuffers();
}
// 256 sources against the anchor; 32, the voices of the bunnymark's sound test.
BENCHMARK(BM_MixerPass)->Arg(256)->Arg(32)->Iterations(1)->Repetitions(3)->Unit(
    benchmark::kMillisecond);

// ---- The anchor: OpenAL Soft's loopback device ----
void BM_OpenAlSoftLoopback(benchmark::State& state) {
  static bench::OpenAlSoft al;
  if (al.library == nullptr && !al.Load()) {
    state.SkipWithError("libopenal.so.1 or its loopback device is missing");
    return;
  }
  void* device = al.loopbackOpen(nullptr);
  const int attributes[] = {bench::kAlcFrequency,      kDeviceRate,
                            bench::kAlcFormatChannels, bench::kAlcStereo,
                            bench::kAlcFormatType,     bench::kAlcShort,
                            bench::kAlcMonoSources,    kSources + 16,
                            0};
  void* context = device != nullptr ? al.createContext(device, attributes) : nullptr;
  if (context == nullptr) {
    state.SkipWithError("no loopback context");
    return;
  }
  al.makeCurrent(context);
  al.distanceModel(AL_INVERSE_DISTANCE_CLAMPED);
  const int32_t resampler = al.Resampler("Linear");
  if (al.getStringi != nullptr) {
    const char* standard =
        al.getStringi(bench::kAlResamplerName, al.getInteger(bench::kAlDefaultResampler));
    state.SetLabel(std::string("default resampler: ") + (standard != nullptr ? standard : "?"));
  }
  if (resampler < 0) {
    state.SkipWithError("no linear resampler");
    return;
  }
  const std::vector<int16_t> samples = Samples();
  unsigned buffer = 0;
  al.genBuffers(1, &buffer);
  al.bufferData(buffer, AL_FORMAT_MONO16, samples.data(), static_cast<int>(samples.size() * 2),
                kBufferRate);
  std::vector<unsigned> sources(kSources);
  al.genSources(kSources, sources.data());
  const std::vector<Placement> places = Placements();
  for (int32_t i = 0; i < kSources; ++i) {
    const unsigned s = sources[static_cast<size_t>(i)];
    al.sourcei(s, AL_BUFFER, static_cast<int>(buffer));
    al.sourcei(s, AL_LOOPING, 1);
    al.sourcef(s, AL_PITCH, 1.3f);
    al.sourcef(s, AL_GAIN, 0.05f);
    al.source3f(s, AL_POSITION, places[i].x, places[i].y, places[i].z);
    al.sourcei(s, bench::kAlSourceResampler, resampler);
    al.sourcePlay(s);
  }
  std::vector<int16_t> out(kBlockFrames * 2);
  for (auto _ : state) {
    const std::clock_t start = std::clock();
    for (int32_t b = 0; b < kBlocks; ++b) al.renderSamples(device, out.data(), kBlockFrames);
    benchmark::DoNotOptimize(out.data());
    Report(state, CpuMsSince(start));
  }
  al.makeCurrent(nullptr);
  al.destroyContext(context);
  al.closeDevice(device);
}

BENCHMARK(BM_OpenAlSoftLoopback)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
