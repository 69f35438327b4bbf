// The audio engine's mixing cost with a game's load of voices: 64 voices of Ogg Vorbis sounds
// decoded whole at load (eight distinct two-second stereo 44.1 kHz files behind 64 assets, read
// from a written data file's SOND and AUDO chunks) plus 64 voices of a mono WAVE sound on 64
// emitters placed around the listener, all looping, played through the engine's own play calls.
// The device thread's work (mixing 1,600-frame blocks of a 48 kHz stereo 16-bit device and
// advancing the sources) is timed for 10 s of audio as thread CPU time. The anchor, in the same
// run: OpenAL Soft's loopback device playing the same PCM with the same source parameters (read
// back from the mixer's source records) and its linear resampler, like ours. Reported as CPU ms
// per second of audio.
#include <benchmark/benchmark.h>

#include <cmath>
#include <cstdint>
#include <ctime>
#include <map>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/alu.h"
#include "audio/audio_emitter.h"
#include "audio/audio_sound.h"
#include "audio/audio_tick.h"
#include "audio/audio_voice.h"
#include "openal_soft_anchor.h"
#include "platform/console.h"
#include "support/audio_writers.h"
#include "support/data_file_writer.h"

namespace {

constexpr int32_t kOggVoices = 64;
constexpr int32_t kEmitterVoices = 64;
constexpr int32_t kDistinctOgg = 8;
constexpr int32_t kBlockFrames = 1600;
constexpr int32_t kDeviceRate = 48000;
constexpr int32_t kBlocks = 300;  // 10 s of audio

DummyConsole g_quiet;

double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

void Report(benchmark::State& state, double cpuMs, int32_t voices) {
  const double audioSeconds = static_cast<double>(kBlocks) * kBlockFrames / kDeviceRate;
  state.counters["cpu_ms_per_audio_s"] = cpuMs / audioSeconds;
  state.counters["voices"] = voices;
}

// The engine with the scene playing: the data file (kept alive: WAVE buffers refer to it), the
// mixer's device and context, and the voices started. It is never taken down: the process ends.
struct Scene {
  std::vector<uint8_t> image;
  ALCdevice device;
  ALCcontext* context = nullptr;
  int32_t playing = 0;
  std::string error;

  bool Start() {
    g_pDebugConsole = &g_quiet;
    g_pOutputConsole = &g_quiet;
    test::DataFileWriter w;
    for (int32_t i = 0; i < kDistinctOgg; ++i) {
      w.audio().data.push_back(test::OggSine(220.0 * (i + 1), 44100, 2, 2.0, 0.3, 0.1, 0.5));
      if (w.audio().data.back()->empty()) return Fail("the Ogg files were not made");
    }
    for (int32_t i = 0; i < kOggVoices; ++i) {
      test::SoundDef s;
      s.name = "snd_music" + std::to_string(i);
      s.fileName = "music.ogg";
      s.flags = kSoundFlagDecodeAtLoad;
      s.dataIndex = i % kDistinctOgg;
      w.audio().sounds.push_back(s);
    }
    w.audio().data.push_back(
        test::PcmWave(1, 44100, 16, test::SineSamples(660.0, 44100, 44100, 1, 0.4)));
    test::SoundDef wav;
    wav.name = "snd_bounce";
    wav.fileName = "bounce.wav";
    wav.flags = kSoundFlagWav;
    wav.dataIndex = kDistinctOgg;
    w.audio().sounds.push_back(wav);
    image = w.Build();
    if (image.empty()) return Fail("the data file was not written");
    const test::DataFileLayout layout = w.layout();
    const test::ChunkPlace& sond = layout.chunks.at("SOND");
    const test::ChunkPlace& audo = layout.chunks.at("AUDO");

    ALu_InitPanning(&device);
    context = alcCreateContext(&device);
    alcMakeContextCurrent(context);
    g_AudioEngine.active = true;
    g_AudioEngine.noAudio = false;
    if (!Audio_Load(image.data(), image.size(), sond.payloadOffset, sond.size, &error) ||
        !Audio_WAVs(image.data(), image.size(), audo.payloadOffset, audo.size, 0, &error)) {
      return false;
    }
    Audio_PrepareSounds();
    Audio_CreateSources(kOggVoices + kEmitterVoices);
    for (int32_t i = 0; i < kOggVoices; ++i) {
      if (Audio_PlaySoundSimple(i, 1.0f, 1) <= kVoiceIdBase) return Fail("an Ogg voice failed");
    }
    // Emitters on a ring of 50 to 400 units around the listener.
    for (int32_t i = 0; i < kEmitterVoices; ++i) {
      const int32_t e = Audio_EmitterCreate();
      const double a = 6.2831853 * i / kEmitterVoices, d = 50.0 + 350.0 * (i % 8) / 7.0;
      Audio_EmitterPosition(e, static_cast<float>(d * std::cos(a)),
                            static_cast<float>(d * std::sin(a)), 0.0f);
      Audio_EmitterFalloff(e, 100.0f, 1000.0f, 1.0f);
      if (Audio_PlaySoundOn(e, kOggVoices, 1, 1.0f) <= kVoiceIdBase) {
        return Fail("an emitter voice failed");
      }
    }
    Audio_Tick();
    for (const ALsource* s = context->activeHead; s != nullptr; s = s->next) {
      playing += s->state == AL_PLAYING ? 1 : 0;
    }
    if (playing != kOggVoices + kEmitterVoices) return Fail("not every voice plays");
    return true;
  }
  bool Fail(const char* why) {
    error = why;
    return false;
  }
};

// The one scene of the run, started on first use and kept to the process's end: the mixer
// passes and the anchor read the same voices (the mixer keeps playing them between passes).
Scene* SharedScene() {
  static Scene scene;
  static const bool started = scene.Start();
  return started ? &scene : nullptr;
}

void BM_EngineVoices(benchmark::State& state) {
  Scene* shared = SharedScene();
  if (shared == nullptr) {
    state.SkipWithError("the scene did not start");
    return;
  }
  Scene& scene = *shared;
  std::vector<int16_t> out(kBlockFrames * 2);
  for (auto _ : state) {
    const double start = ThreadCpuMs();
    for (int32_t b = 0; b < kBlocks; ++b) {
      ALu_MixBlock(&scene.device, out.data(), kBlockFrames);
      ALu_AdvanceSources(&scene.device, kBlockFrames);
    }
    benchmark::DoNotOptimize(out.data());
    Report(state, ThreadCpuMs() - start, scene.playing);
  }
}
BENCHMARK(BM_EngineVoices)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// The same scene on OpenAL Soft: every playing source of the engine's context is copied, its
// buffer's PCM and its parameters, into a loopback context of the same format.
void BM_OpenAlSoftSameVoices(benchmark::State& state) {
  static bench::OpenAlSoft al;
  if (al.library == nullptr && !al.Load()) {
    state.SkipWithError("libopenal.so.1 or its loopback device is missing");
    return;
  }
  Scene* shared = SharedScene();
  if (shared == nullptr) {
    state.SkipWithError("the scene did not start");
    return;
  }
  const Scene& scene = *shared;
  void* device = al.loopbackOpen(nullptr);
  const int attributes[] = {bench::kAlcFrequency,     kDeviceRate,
                            bench::kAlcFormatChannels, bench::kAlcStereo,
                            bench::kAlcFormatType,     bench::kAlcShort,
                            bench::kAlcMonoSources,    kEmitterVoices + 16,
                            bench::kAlcStereoSources,  kOggVoices + 16,
                            0};
  void* context = device != nullptr ? al.createContext(device, attributes) : nullptr;
  const int resampler = context != nullptr && al.makeCurrent(context) ? al.Resampler("Linear") : -1;
  if (resampler < 0) {
    state.SkipWithError("no loopback context with a linear resampler");
    if (context != nullptr) al.destroyContext(context);
    if (device != nullptr) al.closeDevice(device);
    return;
  }
  const int32_t model = Audio_FalloffSourceModel();
  al.distanceModel(model >= AL_INVERSE_DISTANCE && model <= AL_EXPONENT_DISTANCE_CLAMPED
                       ? model
                       : AL_INVERSE_DISTANCE_CLAMPED);
  const ALCcontext* ours = scene.context;
  const float orientation[6] = {ours->listenerAt[0], ours->listenerAt[1], ours->listenerAt[2],
                                ours->listenerUp[0], ours->listenerUp[1], ours->listenerUp[2]};
  al.listenerfv(AL_POSITION, ours->listenerPosition);
  al.listenerfv(AL_ORIENTATION, orientation);
  std::map<const ALbuffer*, unsigned> buffers;
  int32_t copied = 0;
  for (const ALsource* s = scene.context->activeHead; s != nullptr; s = s->next) {
    const ALbuffer* b = s->currentBuffer;
    if (s->state != AL_PLAYING || b == nullptr) continue;
    unsigned& id = buffers[b];
    if (id == 0) {
      al.genBuffers(1, &id);
      al.bufferData(id, b->format, b->data, static_cast<int>(b->size), b->frequency);
    }
    unsigned source = 0;
    al.genSources(1, &source);
    al.sourcei(source, AL_BUFFER, static_cast<int>(id));
    al.sourcei(source, AL_LOOPING, s->looping);
    al.sourcei(source, AL_SOURCE_RELATIVE, s->relative);
    al.sourcef(source, AL_PITCH, s->pitch);
    al.sourcef(source, AL_GAIN, s->requestedGain);
    al.sourcef(source, AL_REFERENCE_DISTANCE, s->referenceDistance);
    al.sourcef(source, AL_MAX_DISTANCE, s->maxDistance);
    al.sourcef(source, AL_ROLLOFF_FACTOR, s->rolloffFactor);
    al.source3f(source, AL_POSITION, s->position[0], s->position[1], s->position[2]);
    al.sourcei(source, bench::kAlSourceResampler, resampler);
    al.sourcePlay(source);
    ++copied;
  }
  std::vector<int16_t> out(kBlockFrames * 2);
  for (auto _ : state) {
    const double start = ThreadCpuMs();
    for (int32_t b = 0; b < kBlocks; ++b) al.renderSamples(device, out.data(), kBlockFrames);
    benchmark::DoNotOptimize(out.data());
    Report(state, ThreadCpuMs() - start, copied);
  }
  al.makeCurrent(nullptr);
  al.destroyContext(context);
  al.closeDevice(device);
}
BENCHMARK(BM_OpenAlSoftSameVoices)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

}  // namespace
