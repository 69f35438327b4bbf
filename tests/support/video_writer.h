// Test videos written at test time with FFmpeg's encoders: one solid colour per frame, at a
// fixed frame rate, every frame a key frame (so a seek lands on the frame asked for).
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
};

// Writes 'video' as MPEG-4 part 2 in the container the file name's extension names (".mp4",
// ".avi", ...). An empty text on success, else what failed.
std::string WriteSolidColourVideo(const std::string& path, const SolidVideo& video);

}  // namespace test
