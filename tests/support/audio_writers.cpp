// Test audio files: AUDO payloads, audio group files, RIFF/WAVE, tones and Ogg Vorbis.
#include "support/audio_writers.h"

#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdio>
#include <fstream>
#include <iterator>

// POSIX leaves the declaration of this variable to the program; OggSine hands it to posix_spawn so
// that the tool gets the test's environment.
extern char** environ;

namespace test {

namespace {

void Put16(std::vector<uint8_t>* b, uint16_t v) {
  b->push_back(static_cast<uint8_t>(v));
  b->push_back(static_cast<uint8_t>(v >> 8));
}

void Put32(std::vector<uint8_t>* b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b->push_back(static_cast<uint8_t>(v >> (8 * i)));
}

// Overwrites four bytes that must already exist: the write is unchecked, so callers reserve the
// word first.
void At32(std::vector<uint8_t>* b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) (*b)[at + static_cast<size_t>(i)] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

std::vector<uint32_t> AppendAudoPayload(std::vector<uint8_t>* bytes,
                                        const std::vector<std::optional<std::vector<uint8_t>>>& data) {
  Put32(bytes, static_cast<uint32_t>(data.size()));
  // Kept as an index because the appends below may move the vector's storage.
  const size_t table = bytes->size();
  bytes->resize(bytes->size() + 4 * data.size(), 0);
  std::vector<uint32_t> offsets(data.size(), 0);
  for (size_t i = 0; i < data.size(); ++i) {
    // A nullopt entry keeps offset 0 and takes no room, while a present but empty one gets an
    // offset and a length word of 0.
    if (!data[i]) continue;
    offsets[i] = static_cast<uint32_t>(bytes->size());
    At32(bytes, table + 4 * i, offsets[i]);
    Put32(bytes, static_cast<uint32_t>(data[i]->size()));
    bytes->insert(bytes->end(), data[i]->begin(), data[i]->end());
  }
  return offsets;
}

std::vector<uint8_t> AudioGroupFile(const std::vector<std::optional<std::vector<uint8_t>>>& data) {
  std::vector<uint8_t> file = {'F', 'O', 'R', 'M', 0, 0, 0, 0, 'A', 'U', 'D', 'O', 0, 0, 0, 0};
  AppendAudoPayload(&file, data);
  // A chunk size leaves out its own tag and size word: FORM covers all but the first 8 bytes, AUDO
  // all but the first 16.
  At32(&file, 4, static_cast<uint32_t>(file.size() - 8));
  At32(&file, 12, static_cast<uint32_t>(file.size() - 16));
  return file;
}

std::vector<uint8_t> RiffWave(const std::vector<WaveChunk>& chunks) {
  std::vector<uint8_t> file = {'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'};
  for (const WaveChunk& c : chunks) {
    // The id must have at least four characters, or this range runs past its end.
    file.insert(file.end(), c.id.begin(), c.id.begin() + 4);
    Put32(&file, static_cast<uint32_t>(c.body.size()));
    file.insert(file.end(), c.body.begin(), c.body.end());
    // The pad byte is not part of the size word: a body of 3 bytes is written with size 3 and
    // takes up 4.
    if ((c.body.size() & 1) != 0) file.push_back(0);
  }
  At32(&file, 4, static_cast<uint32_t>(file.size() - 8));
  return file;
}

std::vector<uint8_t> WaveFormatBody(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits,
                                    uint16_t extra) {
  std::vector<uint8_t> b;
  // Bytes in one frame: 2 channels of 16 bits give 4, so the byte rate at 44100 is 176400.
  const uint16_t align = static_cast<uint16_t>(channels * bits / 8);
  Put16(&b, tag);
  Put16(&b, channels);
  Put32(&b, rate);
  Put32(&b, rate * align);
  Put16(&b, align);
  Put16(&b, bits);
  b.resize(b.size() + extra, 0);
  return b;
}

std::vector<uint8_t> PcmWave(uint16_t channels, uint32_t rate, uint16_t bits,
                             const std::vector<int16_t>& samples) {
  std::vector<uint8_t> body;
  for (int16_t s : samples) {
    if (bits == 8) {
      // Eight-bit WAVE samples are unsigned around 128: -32768 becomes 0, 0 becomes 128 and 32767
      // becomes 255.
      body.push_back(static_cast<uint8_t>((s >> 8) + 128));
    } else {
      Put16(&body, static_cast<uint16_t>(s));
    }
  }
  return RiffWave({{"fmt ", WaveFormatBody(1, channels, rate, bits)}, {"data", body}});
}

std::vector<int16_t> SineSamples(double hz, uint32_t rate, uint32_t frames, uint16_t channels,
                                 double amplitude) {
  std::vector<int16_t> out;
  out.reserve(static_cast<size_t>(frames) * channels);
  for (uint32_t i = 0; i < frames; ++i) {
    // An amplitude of 1 peaks at 32767; a larger one leaves the range of int16_t.
    const double v = amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * i / rate);
    for (uint16_t c = 0; c < channels; ++c) out.push_back(static_cast<int16_t>(std::lround(v)));
  }
  return out;
}

double ToneLevel(const std::vector<int16_t>& samples, uint16_t channels, uint16_t channel,
                 double hz, uint32_t rate) {
  const size_t n = samples.size() / channels;
  // Fewer samples than one frame would otherwise divide by 0 below.
  if (n == 0) return 0.0;
  const double w = 2.0 * M_PI * hz / rate;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (size_t i = 0; i < n; ++i) {
    const double s0 = samples[i * channels + channel] / 32768.0 + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  const double power = s1 * s1 + s2 * s2 - coeff * s1 * s2;
  // A sine of amplitude A gives a magnitude of about A * n / 2, so the factor 2 / n returns A.
  // Rounding can push the power of a silent signal just below 0, hence the max before the root.
  return 2.0 * std::sqrt(std::max(power, 0.0)) / static_cast<double>(n);
}

std::vector<uint8_t> OggSine(double hz, uint32_t rate, uint16_t channels, double seconds,
                             double amplitude, double noise, double quality) {
  // The counter tells the calls of one process apart, the process id tells apart test processes
  // that run at once.
  static std::atomic<int> serial{0};
  const char* tmp = std::getenv("TMPDIR");
  const std::string path = std::string(tmp != nullptr ? tmp : "/tmp") + "/kr_test_ogg_" +
                           std::to_string(getpid()) + "_" + std::to_string(serial++) + ".ogg";
  // Owns the texts that argv points into, so it has to stay alive until the spawn call is done.
  const std::string args[] = {KR_MAKE_TEST_OGG_PATH, path,
                              std::to_string(hz),     std::to_string(rate),
                              std::to_string(channels), std::to_string(seconds),
                              std::to_string(amplitude), std::to_string(noise),
                              std::to_string(quality)};
  std::vector<char*> argv;
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  pid_t pid = 0;
  if (posix_spawn(&pid, argv[0], nullptr, nullptr, argv.data(), environ) != 0) return {};
  int status = 0;
  // The file is complete only once the tool has ended.
  waitpid(pid, &status, 0);
  std::vector<uint8_t> bytes;
  if (WIFEXITED(status) && WEXITSTATUS(status) == 0) {
    std::ifstream in(path, std::ios::binary);
    bytes.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  // Runs after a failed encode too, so a partial file does not stay behind.
  std::remove(path.c_str());
  return bytes;
}

}  // namespace test
