// RIFF/WAVE chunk walk and mixer buffer creation.
#include "audio/wave_reader.h"

#include <cstring>

#include "audio/al.h"
#include "platform/chunk_reader.h"

namespace {

constexpr uint32_t kPcmFormatTag = 1;

bool TagIs(const uint8_t* p, const char (&tag)[5]) { return std::memcmp(p, tag, 4) == 0; }

uint16_t ReadLE16(const uint8_t* p) {
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

}  // namespace

bool WAV_Parse(const uint8_t* data, uint64_t length, WavInfo* info) {
  *info = WavInfo{};
  // The header is three words; a shorter file is refused before its third word is read.
  if (data == nullptr || length < 12 || !TagIs(data, "RIFF") || !TagIs(data + 8, "WAVE")) {
    return false;
  }
  bool formatKnown = false;
  uint64_t pos = 12;
  while (length - pos >= 8) {
    const uint8_t* chunk = data + pos;
    const uint32_t size = ReadLE32(chunk + 4);
    pos += 8;
    if (size > length - pos) return false;  // the body runs past the data
    const uint8_t* body = data + pos;
    if (TagIs(chunk, "fmt ")) {
      if (size < 16) return false;
      if (ReadLE16(body) != kPcmFormatTag) return false;
      info->channels = ReadLE16(body + 2);
      info->sampleRate = static_cast<int32_t>(ReadLE32(body + 4));
      info->bitsPerSample = ReadLE16(body + 14);
      formatKnown = true;
    } else if (TagIs(chunk, "data")) {
      if (!formatKnown) return false;
      info->samples = body;
      info->sampleBytes = size;
      return true;
    }
    pos += size;
    if ((size & 1) != 0) {
      if (pos >= length) return false;
      pos += 1;  // the pad byte after an odd-sized body
    }
  }
  return false;
}

int32_t WAV_MixerFormat(int32_t channels, int32_t bitsPerSample) {
  if (channels == 1 && bitsPerSample == 8) return AL_FORMAT_MONO8;
  if (channels == 1 && bitsPerSample == 16) return AL_FORMAT_MONO16;
  if (channels == 2 && bitsPerSample == 8) return AL_FORMAT_STEREO8;
  if (channels == 2 && bitsPerSample == 16) return AL_FORMAT_STEREO16;
  return 0;
}

uint32_t WAV_CreateBuffer(const uint8_t* data, uint64_t length) {
  WavInfo info;
  if (!WAV_Parse(data, length, &info)) return 0;
  const int32_t format = WAV_MixerFormat(info.channels, info.bitsPerSample);
  // The mixer takes a signed 32-bit byte count; a larger body is refused before any buffer.
  if (format == 0 || info.sampleBytes > 0x7FFFFFFFu) return 0;
  uint32_t buffer = 0;
  alGenBuffers(1, &buffer);
  if (alGetError() != AL_NO_ERROR || buffer == 0) return 0;
  alBufferData(buffer, format, info.samples, static_cast<int32_t>(info.sampleBytes),
               info.sampleRate);
  if (alGetError() != AL_NO_ERROR) {
    alDeleteBuffers(1, &buffer);
    alGetError();
    return 0;
  }
  return buffer;
}
