// libFuzzer entry point: the input is read as the sound table (SOND), as an AUDO payload whose
// entries are given to four sounds (uncompressed WAVE, Ogg decoded at load, Ogg streamed from
// memory, WAVE), and every sound is prepared: the WAVE reader and the Ogg decoder run over the
// entries. Hostile data must end in sounds without buffers, never in a read outside the input,
// a crash or a hang.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "audio/al.h"
#include "audio/al_internal.h"
#include "audio/audio_sound.h"
#include "platform/console.h"
#include "platform/memory_manager.h"

namespace {

DummyConsole g_quiet;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  g_pDebugConsole = &g_quiet;
  g_pOutputConsole = &g_quiet;
  std::vector<uint8_t> image(data, data + size);
  image.push_back(0);  // a non-empty image, and names may end at its last byte
  std::string error;
  Audio_Load(image.data(), image.size(), 0, image.size(), &error);
  Audio_FreeSounds();

  static ALCdevice device;
  ALCcontext* context = alcCreateContext(&device);
  if (context == nullptr) return 0;
  alcMakeContextCurrent(context);
  g_AudioEngine.active = true;
  const int32_t flags[4] = {kSoundFlagWav, kSoundFlagDecodeAtLoad, kSoundFlagCompressed, 0};
  for (int32_t i = 0; i < 4; ++i) {
    auto sound = std::make_unique<cAudio_Sound>();
    sound->audioDataIndex = i;
    sound->decodeAtLoad = flags[i] == kSoundFlagDecodeAtLoad;
    sound->compressed = flags[i] == kSoundFlagCompressed;
    g_SoundAssets.push_back(std::move(sound));
  }
  if (Audio_WAVs(image.data(), image.size(), 0, image.size(), 0, &error)) Audio_PrepareSounds();
  Audio_FreeSounds();
  g_AudioEngine = AudioEngineState{};
  alcMakeContextCurrent(nullptr);
  alcDestroyContext(context);
  alGetError();
  return 0;
}
