// Sound output over SDL: every open starts SDL's audio subsystem (SDL counts the starts) and
// every close stops it again. Channel layouts the mixer has no speaker arrangement for (3 and 5)
// are not taken: SDL then converts from stereo.
#include "host/audio_output.h"

#include <SDL.h>

namespace {

bool IsMixerLayout(int channels) {
  return channels == 1 || channels == 2 || channels == 4 || channels == 6 || channels == 7 ||
         channels == 8;
}

SDL_AudioDeviceID OpenWith(const AudioOutputFormat& wanted, AudioOutputCallback callback,
                           void* user, int allowed, SDL_AudioSpec* have) {
  SDL_AudioSpec want{};
  want.freq = wanted.frequency;
  want.format = wanted.isFloat ? AUDIO_F32SYS : AUDIO_S16SYS;
  want.channels = static_cast<Uint8>(wanted.channels);
  want.samples = static_cast<Uint16>(wanted.frames);
  want.callback = callback;
  want.userdata = user;
  return SDL_OpenAudioDevice(nullptr, 0, &want, have, allowed);
}

}  // namespace

uint32_t AudioOutput_Open(const AudioOutputFormat& wanted, AudioOutputCallback callback,
                          void* user, AudioOutputFormat* obtained) {
  if (callback == nullptr || wanted.frequency <= 0 || wanted.channels <= 0 ||
      wanted.channels > 8 || wanted.frames <= 0 || wanted.frames > 65535) {
    return 0;
  }
  if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return 0;
  SDL_AudioSpec have{};
  // The block size is not left to the driver: SDL's dummy driver, given a size it rounds up,
  // hands the callback the rounded byte count over a buffer of the requested size.
  SDL_AudioDeviceID id = OpenWith(wanted, callback, user,
                                  SDL_AUDIO_ALLOW_FREQUENCY_CHANGE |
                                      SDL_AUDIO_ALLOW_CHANNELS_CHANGE,
                                  &have);
  if (id != 0 && !IsMixerLayout(have.channels)) {
    SDL_CloseAudioDevice(id);
    id = OpenWith(wanted, callback, user, SDL_AUDIO_ALLOW_FREQUENCY_CHANGE, &have);
  }
  if (id == 0) {
    SDL_QuitSubSystem(SDL_INIT_AUDIO);
    return 0;
  }
  if (obtained != nullptr) {
    obtained->frequency = have.freq;
    obtained->channels = have.channels;
    obtained->frames = have.samples;
    obtained->isFloat = wanted.isFloat;
  }
  return id;
}

void AudioOutput_SetPaused(uint32_t id, bool paused) {
  if (id != 0) SDL_PauseAudioDevice(id, paused ? 1 : 0);
}

void AudioOutput_Close(uint32_t id) {
  if (id == 0) return;
  SDL_CloseAudioDevice(id);
  SDL_QuitSubSystem(SDL_INIT_AUDIO);
}
