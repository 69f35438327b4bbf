// Sound capture over SDL. Listing and each open start SDL's audio subsystem (SDL counts the
// starts); the list stops it again at once, a device when it closes.
#include "host/audio_capture.h"

#include <SDL.h>

#include "host/audio_output.h"

std::vector<std::string> AudioCapture_DeviceNames() {
  std::vector<std::string> names;
  if (!AudioHost_Start()) return names;
  const int count = SDL_GetNumAudioDevices(1);
  for (int i = 0; i < count; ++i) {
    const char* name = SDL_GetAudioDeviceName(i, 1);
    names.emplace_back(name != nullptr ? name : "");
  }
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
  return names;
}

uint32_t AudioCapture_Open(const char* name, const AudioCaptureFormat& wanted,
                           AudioCaptureCallback callback, void* user,
                           AudioCaptureFormat* obtained) {
  if (callback == nullptr || wanted.frequency <= 0 || wanted.channels <= 0 ||
      wanted.channels > 8 || wanted.frames <= 0 || wanted.frames > 65535) {
    return 0;
  }
  if (!AudioHost_Start()) return 0;
  SDL_AudioSpec want{};
  want.freq = wanted.frequency;
  want.format = AUDIO_F32SYS;
  want.channels = static_cast<Uint8>(wanted.channels);
  want.samples = static_cast<Uint16>(wanted.frames);
  want.callback = callback;
  want.userdata = user;
  SDL_AudioSpec have{};
  const SDL_AudioDeviceID id = SDL_OpenAudioDevice(
      name, 1, &want, &have, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE | SDL_AUDIO_ALLOW_CHANNELS_CHANGE);
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  if (obtained != nullptr) {
    obtained->frequency = have.freq;
    obtained->channels = have.channels;
    obtained->frames = have.samples;
  }
  return id;
}

// Capture devices are SDL audio devices like the output: paused and closed the same way.
void AudioCapture_SetPaused(uint32_t id, bool paused) { AudioOutput_SetPaused(id, paused); }

void AudioCapture_Close(uint32_t id) { AudioOutput_Close(id); }
