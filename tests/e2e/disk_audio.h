// What SDL's disk audio driver received in an end-to-end run: the file of 16-bit stereo frames
// at the device's 48 kHz, read back, and windows of it measured from where the sound starts.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace e2e {

constexpr uint32_t kDiskAudioRate = 48000;  // the device's mixing rate

// The file's interleaved stereo samples; empty when it is missing.
inline std::vector<int16_t> ReadDiskAudio(const std::string& file) {
  std::ifstream in(file, std::ios::binary);
  const std::vector<char> bytes((std::istreambuf_iterator<char>(in)),
                                std::istreambuf_iterator<char>());
  std::vector<int16_t> frames(bytes.size() / 2);
  std::memcpy(frames.data(), bytes.data(), frames.size() * 2);
  return frames;
}

// The stereo frames from 'fromMs' after the first non-silent frame, 'ms' long (none when the
// file is shorter).
inline std::vector<int16_t> DiskAudioWindow(const std::vector<int16_t>& frames, uint32_t fromMs,
                                            uint32_t ms) {
  size_t first = 0;
  while (first < frames.size() && std::abs(frames[first]) < 64) ++first;
  const size_t from = first / 2 * 2 + size_t{kDiskAudioRate} * fromMs / 1000 * 2;
  const size_t count = size_t{kDiskAudioRate} * ms / 1000 * 2;
  if (from + count > frames.size()) return {};
  return {frames.begin() + static_cast<std::ptrdiff_t>(from),
          frames.begin() + static_cast<std::ptrdiff_t>(from + count)};
}

}  // namespace e2e
