// Test videos written at test time with FFmpeg's encoders: one solid colour per frame, at a
// fixed frame rate, every frame a key frame (so a seek lands on the frame asked for), with an
// optional tone.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace test {

struct SolidVideo {
  int32_t width = 64;
  int32_t height = 48;
  int32_t framesPerSecond = 10;
  std::vector<uint32_t> colours;  // 0xRRGGBB, one per frame
  // A sine tone as a second stream (16-bit PCM, as long as the frames), when toneHz > 0. PCM
  // needs a container that carries it: ".avi", ".mkv" or ".mov".
  double toneHz = 0.0;
  double toneAmplitude = 0.5;  // of full scale
  int32_t sampleRate = 44100;
  int32_t toneChannels = 1;
};

// Writes 'video' as MPEG-4 part 2 in the container the file name's extension names (".mp4",
// ".avi", ...). An empty text on success, else what failed.
std::string WriteSolidColourVideo(const std::string& path, const SolidVideo& video);

}  // namespace test
