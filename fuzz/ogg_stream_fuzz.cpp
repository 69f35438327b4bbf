// libFuzzer entry point: the input is an Ogg stream held in memory, opened by a streaming
// channel and decoded block by block as a looping stream (wraps included), after a seek to a
// time taken from its last bytes. Hostile streams (corrupt pages, no audio, out-of-bounds rates
// or channel counts) must be refused or end, never read outside the input, crash or hang.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "audio/audio_sound.h"
#include "audio/ogg_stream.h"
#include "platform/console.h"

namespace {

DummyConsole g_quiet;
constexpr int32_t kMaxBlocks = 48;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_pDebugConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  const std::vector<uint8_t> bytes(data, data + size);
  cAudio_Sound sound;
  sound.compressed = 1;
  sound.compressedData = bytes.empty() ? nullptr : bytes.data();
  sound.compressedLength = static_cast<uint32_t>(bytes.size());
  OggErrorText errors;
  SOggChannel channel;
  channel.report = &errors;
  if (!channel.Open(&sound)) return 0;
  if (size >= 2) ov_time_seek(&channel.vf, (data[size - 1] << 8 | data[size - 2]) % 5000);
  channel.sound = &sound;
  for (int32_t b = 0; b < kMaxBlocks; ++b) {
    const uint8_t* pcm = nullptr;
    const int32_t got = channel.DecodeHalf(true, &pcm);
    if (got <= 0) break;
    if (got > kOggHalfBytes || got % (2 * channel.Channels()) != 0) __builtin_trap();
  }
  if (errors.text[kOggErrorTextBytes - 1] != '\0') __builtin_trap();
  Ogg_ReadStreamInfo(&sound);
  return 0;
}
