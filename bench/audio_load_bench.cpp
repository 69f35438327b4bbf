// Load time of a 50 MB AUDO chunk of Ogg Vorbis sounds decoded whole at load: the sound table
// read, the chunk's entries given to the sounds and every sound decoded by the runner's Tremor
// decoder over memory, against oggdec (libvorbis, float) decoding the same files to raw PCM in
// the same run. Eight distinct two-channel 44.1 kHz files of a tone with noise (about the bit
// rate of recorded sound) are repeated until the chunk holds 50 MB. The decoded frame count is
// checked against the streams' own lengths.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/audio_sound.h"
#include "audio/ogg_decoder.h"
#include "child_process.h"
#include "platform/console.h"
#include "platform/timing.h"
#include "support/audio_writers.h"
#include "support/data_file_writer.h"

namespace {

constexpr int kDistinct = 8;
constexpr size_t kChunkBytes = 50u << 20;
constexpr int kRuns = 3;

DummyConsole g_quiet;

struct Corpus {
  std::vector<std::string> paths;   // one per AUDO entry (the distinct files, repeated)
  std::vector<uint8_t> image;       // the data file
  test::DataFileLayout layout;
  size_t oggBytes = 0;
};

bool MakeCorpus(const std::string& dir, Corpus* c) {
  std::vector<std::vector<uint8_t>> files;
  for (int i = 0; i < kDistinct; ++i) {
    files.push_back(test::OggSine(220.0 * (i + 1), 44100, 2, 10.0, 0.4, 0.2, 0.6));
    if (files.back().empty()) return false;
    const std::string path = dir + "/sound" + std::to_string(i) + ".ogg";
    std::ofstream(path, std::ios::binary)
        .write(reinterpret_cast<const char*>(files.back().data()),
               static_cast<std::streamsize>(files.back().size()));
  }
  test::DataFileWriter w;
  for (int n = 0; c->oggBytes < kChunkBytes; ++n) {
    const std::vector<uint8_t>& f = files[static_cast<size_t>(n % kDistinct)];
    test::SoundDef s;
    s.name = "snd_" + std::to_string(n);
    s.fileName = "sound.ogg";
    s.flags = kSoundFlagDecodeAtLoad;
    s.dataIndex = n;
    w.audio().sounds.push_back(s);
    w.audio().data.push_back(f);
    c->paths.push_back(dir + "/sound" + std::to_string(n % kDistinct) + ".ogg");
    c->oggBytes += f.size();
  }
  c->image = w.Build();
  c->layout = w.layout();
  return !c->image.empty();
}

// One load of the sound chunks and the decode of every sound; the decoded frames, or -1.
int64_t LoadAndDecode(const Corpus& c) {
  const test::ChunkPlace& sond = c.layout.chunks.at("SOND");
  const test::ChunkPlace& audo = c.layout.chunks.at("AUDO");
  std::string error;
  if (!Audio_Load(c.image.data(), c.image.size(), sond.payloadOffset, sond.size, &error) ||
      !Audio_WAVs(c.image.data(), c.image.size(), audo.payloadOffset, audo.size, 0, &error)) {
    return -1;
  }
  Audio_PrepareSounds();
  int64_t frames = 0;
  for (int32_t i = 0; i < Audio_SoundAssetCount(); ++i) {
    const cAudio_Sound* s = Audio_GetSoundAsset(i);
    int32_t size = 0;
    if (s->mixerBuffer <= 0) return -1;
    alGetBufferi(static_cast<uint32_t>(s->mixerBuffer), AL_SIZE, &size);
    frames += size / 4;
  }
  return frames;
}

// The frames the streams claim, read without decoding.
int64_t ClaimedFrames() {
  int64_t frames = 0;
  for (int32_t i = 0; i < Audio_SoundAssetCount(); ++i) {
    cAudio_Sound* s = Audio_GetSoundAsset(i);
    if (!Ogg_ReadMemoryStreamInfo(s)) return -1;
    frames += s->frameCount;
  }
  return frames;
}

void Print(const char* what, const std::vector<double>& ms, double mb) {
  double best = ms[0];
  for (double v : ms) best = v < best ? v : best;
  std::printf("%-44s best %8.1f ms of %d  (%.1f MB/s of Ogg)\n", what, best,
              static_cast<int>(ms.size()), mb / (best / 1000.0));
}

}  // namespace

int main() {
  g_pDebugConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  const std::string dir = (std::filesystem::temp_directory_path() / "kr_audio_load_bench").string();
  std::filesystem::create_directories(dir);
  Corpus corpus;
  if (!MakeCorpus(dir, &corpus)) {
    std::fprintf(stderr, "audio_load_bench: the Ogg files were not made\n");
    return 1;
  }
  const double mb = static_cast<double>(corpus.oggBytes) / (1 << 20);
  std::printf("AUDO chunk: %zu sounds, %.1f MB of Ogg Vorbis\n", corpus.paths.size(), mb);

  static ALCdevice device;
  ALCcontext* context = alcCreateContext(&device);
  alcMakeContextCurrent(context);
  g_AudioEngine.active = true;
  std::vector<double> runner;
  int64_t decoded = 0;
  for (int run = 0; run < kRuns; ++run) {
    const int64_t t0 = Timing_Time();
    decoded = LoadAndDecode(corpus);
    runner.push_back(static_cast<double>(Timing_Time() - t0) / 1000.0);
    const int64_t claimed = decoded >= 0 ? ClaimedFrames() : -1;
    Audio_FreeSounds();
    if (decoded < 0 || decoded != claimed) {
      std::fprintf(stderr, "audio_load_bench: decoded %lld frames, the streams hold %lld\n",
                   static_cast<long long>(decoded), static_cast<long long>(claimed));
      return 1;
    }
  }
  std::printf("decoded: %.1f s of stereo 44.1 kHz audio per load\n",
              static_cast<double>(decoded) / 44100.0);
  Print("load + Tremor decode (runner, 1 thread)", runner, mb);

  std::vector<std::string> args = {"oggdec", "-Q", "-R", "-o", "/dev/null"};
  args.insert(args.end(), corpus.paths.begin(), corpus.paths.end());
  std::vector<double> oggdec;
  for (int run = 0; run < kRuns; ++run) {
    const bench::ChildRun r = bench::RunChild(args);
    if (!r.ok) break;
    oggdec.push_back(r.wallMs);
  }
  if (!oggdec.empty()) Print("oggdec -R of the same files (libvorbis)", oggdec, mb);
  else std::printf("oggdec: not on the path (vorbis-tools)\n");
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  return 0;
}
