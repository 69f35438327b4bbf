// 32 Ogg streams playing at once on the decoder threads: a mixing thread plays the sources in
// real time (10 ms blocks of a 44.1 kHz stereo float device, as the output device's thread does)
// while the main thread runs a 60 Hz game loop that calls the Ogg service and, every frame,
// pauses, resumes or seeks one stream. Measured: the decoder threads' CPU time per second of
// audio (the process's CPU less the main and mixing threads'), the longest time the game thread
// spent in one Ogg call, and restarts of sources that ran dry; against oggdec (libvorbis)
// decoding the same 32 files to raw PCM in the same run (its CPU time).
#include <sys/resource.h>
#include <time.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/alu.h"
#include "audio/audio_sound.h"
#include "audio/audio_voice.h"
#include "audio/ogg_stream.h"
#include "child_process.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "support/audio_writers.h"

namespace {

constexpr int32_t kStreams = 32;
constexpr int32_t kRate = 44100;
// 44100 / 100 gives 441 frames, exactly 10 ms, which has to agree with the 10'000 microsecond step
// that paces the mixing thread.
constexpr int32_t kBlockFrames = kRate / 100;
constexpr double kStreamSeconds = 30.0;

DummyConsole g_quiet;

// Counts only the thread that calls it, so the main and mixing threads each have to read their own
// figure.
double ThreadCpuMs() {
  timespec t{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return static_cast<double>(t.tv_sec) * 1000.0 + static_cast<double>(t.tv_nsec) / 1.0e6;
}

// User plus system time of every thread in the process, the decoder threads included, in
// milliseconds.
double ProcessCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1000.0 +
         static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1000.0;
}

}  // namespace

int main(int argc, char** argv) {
  g_pDebugConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  const double runSeconds = argc > 1 ? std::atof(argv[1]) : 60.0;
  const std::string dir = (std::filesystem::temp_directory_path() / "kr_ogg_stream_bench").string();
  std::filesystem::create_directories(dir);
  // The sounds keep raw pointers into these buffers, so all files are made before any pointer is
  // taken, and the buffers stay untouched while the streams play.
  std::vector<std::vector<uint8_t>> files;
  std::vector<std::string> paths;
  for (int32_t i = 0; i < kStreams; ++i) {
    // The first argument takes eight values: 110 for stream 0, 880 for stream 7, then 110 again
    // for stream 8.
    files.push_back(test::OggSine(110.0 * (1 + i % 8), kRate, 2, kStreamSeconds, 0.3, 0.2, 0.6));
    if (files.back().empty()) {
      std::fprintf(stderr, "ogg_stream_bench: the Ogg files were not made\n");
      return 1;
    }
    paths.push_back(dir + "/stream" + std::to_string(i) + ".ogg");
    // The temporary stream closes at the end of the statement, so each file is complete on disk
    // before oggdec reads it.
    std::ofstream(paths.back(), std::ios::binary)
        .write(reinterpret_cast<const char*>(files.back().data()),
               static_cast<std::streamsize>(files.back().size()));
  }

  static ALCdevice device;
  device.format = AL_FORMAT_STEREO_FLOAT32;
  device.frequency = kRate;
  ALCcontext* context = alcCreateContext(&device);
  alcMakeContextCurrent(context);
  ALu_InitPanning(&device);
  // Sized first, because alGenSources writes kStreams ids straight into the vector's storage.
  g_AudioEngine.sourceIds.assign(kStreams, 0);
  alGenSources(kStreams, g_AudioEngine.sourceIds.data());
  g_OggAudio.Init(kOggThreadCount, kStreams);
  // Both vectors get their full size here and never grow, since PlaySound is handed the addresses
  // of their elements.
  std::vector<cAudio_Sound> sounds(kStreams);
  std::vector<CNoise> voices(kStreams);
  for (int32_t i = 0; i < kStreams; ++i) {
    cAudio_Sound& s = sounds[static_cast<size_t>(i)];
    s.name = "stream" + std::to_string(i);
    s.compressed = 1;
    s.compressedData = files[static_cast<size_t>(i)].data();
    s.compressedLength = static_cast<uint32_t>(files[static_cast<size_t>(i)].size());
    voices[static_cast<size_t>(i)].sourceIndex = i;
    // A stream lasts 30 s and the default run 60 s, so without looping the sources would reach
    // their end during the measurement.
    voices[static_cast<size_t>(i)].loop = 1;
    voices[static_cast<size_t>(i)].playing = 1;
    g_OggAudio.PlaySound(&s, &voices[static_cast<size_t>(i)]);
  }

  std::atomic<bool> stop{false};
  std::atomic<int64_t> mixedFrames{0};
  // A plain double is enough: the mixing thread writes it once before it ends, and the main thread
  // reads it only after join.
  double mixCpuMs = 0.0;
  std::thread mixer([&] {
    std::vector<float> out(static_cast<size_t>(kBlockFrames) * 2);
    const int64_t start = Timing_Time();
    int64_t blocks = 0;
    while (!stop.load()) {
      ALu_MixBlock(&device, out.data(), kBlockFrames);
      ALu_AdvanceSources(&device, kBlockFrames);
      ++blocks;
      mixedFrames.store(blocks * kBlockFrames);
      // Due times count from the start, not from the last wake-up, so lateness does not add up.
      // Block 3 is due at 30 ms: finished at 27 ms the thread sleeps 3 ms, finished at 34 ms it
      // goes straight on to the next block.
      const int64_t due = start + blocks * 10'000;
      const int64_t wait = due - Timing_Time();
      if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
    }
    mixCpuMs = ThreadCpuMs();
  });

  // Both baselines are taken after the set-up, which keeps the CPU time of encoding the files out
  // of the result.
  const double cpu0 = ProcessCpuMs();
  const double main0 = ThreadCpuMs();
  const int64_t start = Timing_Time();
  int64_t longestUs = 0;
  int64_t frames = 0;
  int32_t stoppedSeen = 0;
  while (Timing_Time() - start < static_cast<int64_t>(runSeconds * 1.0e6)) {
    // The timed span covers Update and the control call after it together; the state queries and
    // the sleep fall outside.
    const int64_t t0 = Timing_Time();
    g_OggAudio.Update();
    // 32 and 3 share no factor, so each channel meets all three cases within 96 frames. Channel 0
    // is paused at frame 0, reaches the default case at frame 32, is resumed at frame 64 and
    // paused again at frame 96.
    const int32_t k = static_cast<int32_t>(frames % kStreams);
    switch (frames % 3) {
      case 0: g_OggAudio.PauseChannel(k); break;
      case 1: g_OggAudio.ResumeChannel(k, &voices[static_cast<size_t>(k)]); break;
      // 240 is a multiple of 3, so the remainder 2 always falls in this case: one seek every 240
      // frames, about 4 s. Frame 2 seeks channel 2 and frame 242 channel 18; the other frames of
      // this case do nothing.
      default: if (frames % 240 == 2) g_OggAudio.SetChannelPosition(k, 5.0f); break;
    }
    longestUs = std::max(longestUs, Timing_Time() - t0);
    for (const uint32_t s : g_AudioEngine.sourceIds) {
      int32_t state = 0;
      alGetSourcei(s, AL_SOURCE_STATE, &state);
      // Adds one per source and frame, so a source that stays stopped for three frames counts
      // three times.
      stoppedSeen += state == AL_STOPPED ? 1 : 0;
    }
    ++frames;
    const int64_t due = start + frames * 16'667;
    const int64_t wait = due - Timing_Time();
    if (wait > 0) std::this_thread::sleep_for(std::chrono::microseconds(wait));
  }
  const double mainCpuMs = ThreadCpuMs() - main0;
  stop.store(true);
  mixer.join();
  // Read after join, so the total holds all the mixing thread's work up to its end, and before
  // Shutdown, so stopping the decoder threads is not charged to decoding.
  const double totalCpuMs = ProcessCpuMs() - cpu0;
  const double audioSeconds = static_cast<double>(mixedFrames.load()) / kRate;
  // The decoder threads are not measured directly: their time is what remains of the process
  // total.
  const double decoderMs = totalCpuMs - mainCpuMs - mixCpuMs;
  g_OggAudio.Shutdown();
  const int32_t left = g_OggAudio.RunningThreads();

  std::printf("32 looping stereo 44.1 kHz streams, %.1f s of real time (%lld game frames)\n",
              audioSeconds, static_cast<long long>(frames));
  std::printf("decoder threads: %.0f ms CPU, %.2f ms per stream-second of audio\n", decoderMs,
              decoderMs / (audioSeconds * kStreams));
  std::printf("game thread: longest Ogg call %.3f ms; sources seen stopped %d; threads left %d\n",
              static_cast<double>(longestUs) / 1000.0, stoppedSeen, left);

  // One oggdec process decodes all files, 30 s x 32 = 960 stream-seconds, and its CPU time is
  // divided by that to compare with the decoder threads' figure.
  std::vector<std::string> args = {"oggdec", "-Q", "-R", "-o", "/dev/null"};
  args.insert(args.end(), paths.begin(), paths.end());
  const bench::ChildRun r = bench::RunChild(args);
  if (r.ok) {
    std::printf("oggdec -R of the same 32 files (%.0f stream-seconds): %.0f ms CPU, %.2f ms per "
                "stream-second\n",
                kStreamSeconds * kStreams, r.cpuMs, r.cpuMs / (kStreamSeconds * kStreams));
  } else {
    std::printf("oggdec: not on the path (vorbis-tools)\n");
  }
  // The sources are deleted while their context is still current, and the context is released
  // before it is destroyed.
  alDeleteSources(kStreams, g_AudioEngine.sourceIds.data());
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  return left == 0 ? 0 : 1;
}
