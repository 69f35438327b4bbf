// The WAVE reader: an uncompressed RIFF/WAVE file held in memory becomes one mixer buffer that
// refers to the file's sample bytes in place (no copy), so those bytes must outlive the buffer.
// The chunk walk never reads outside the given range: every chunk header and body is checked
// against what is left before it is used.
#pragma once

#include <cstdint>

// What a WAVE file holds: PCM format fields and its "data" body inside the file.
struct WavInfo {
  int32_t channels = 0;
  int32_t sampleRate = 0;
  int32_t bitsPerSample = 0;
  const uint8_t* samples = nullptr;
  uint32_t sampleBytes = 0;
};

// Walks the chunks of the file: true with *info filled when a PCM "fmt " chunk comes before the
// "data" chunk and both lie inside the data; false for anything else (no text is printed).
bool WAV_Parse(const uint8_t* data, uint64_t length, WavInfo* info);
// The mixer format of 8- or 16-bit mono or stereo PCM; 0 for any other layout.
int32_t WAV_MixerFormat(int32_t channels, int32_t bitsPerSample);
// A new mixer buffer of the file's samples, or 0 when the file is refused or the mixer fails.
uint32_t WAV_CreateBuffer(const uint8_t* data, uint64_t length);
