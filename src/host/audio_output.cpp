// Sound output over SDL: every open starts SDL's audio subsystem (AudioHost_Start) and
// every close stops it again. Channel layouts the mixer has no speaker arrangement for (3 and 5)
// are not taken: SDL then converts from stereo.
#include "host/audio_output.h"

#include <SDL.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string_view>

#include "platform/file_system.h"

namespace {

const char* EnvOrEmpty(const char* name) {
  const char* value = std::getenv(name);
  return value != nullptr ? value : "";
}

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

bool AudioHost_SoundCardMayPlay(const std::string& root, const std::string& home,
                                const std::string& configHome) {
  std::error_code error;
  for (const auto& entry : std::filesystem::directory_iterator(root + "/dev/snd", error)) {
    if (entry.path().filename().string().starts_with("pcmC")) return true;
  }
  // The places the sound-card library reads configuration from besides its own defaults.
  for (const char* file : {"/etc/asound.conf", "/usr/etc/asound.conf"}) {
    if (FileExists((root + file).c_str())) return true;
  }
  for (const char* folder : {"/etc/alsa/conf.d", "/usr/etc/alsa/conf.d", "/var/lib/alsa/conf.d"}) {
    if (DirectoryExists((root + folder).c_str())) return true;
  }
  if (!home.empty() && FileExists((root + home + "/.asoundrc").c_str())) return true;
  const std::string config = !configHome.empty() ? configHome
                             : !home.empty()     ? home + "/.config"
                                                 : std::string();
  return !config.empty() && FileExists((root + config + "/alsa/asoundrc").c_str());
}

bool AudioHost_SndioServerMayRun(const std::string& root, uint32_t uid,
                                  const std::string& audioDevice) {
  if (!audioDevice.empty()) return true;
  return DirectoryExists((root + "/tmp/sndio-" + std::to_string(uid)).c_str()) ||
         DirectoryExists((root + "/tmp/sndio").c_str());
}

bool AudioHost_Start() {
  if (EnvOrEmpty("SDL_AUDIODRIVER")[0] == '\0') {
    if (EnvOrEmpty("ALSA_CONFIG_PATH")[0] == '\0' &&
        !AudioHost_SoundCardMayPlay("", EnvOrEmpty("HOME"), EnvOrEmpty("XDG_CONFIG_HOME"))) {
      // SDL's own order without the sound-card driver; the dummy and disk drivers are only
      // ever used on request. Without a server of its own the sndio driver plays through the
      // sound-card library too: it goes as well then (reading that library's configuration
      // to find no card took three quarters of the audio start).
      const bool sndio = AudioHost_SndioServerMayRun("", static_cast<uint32_t>(getuid()),
                                                     EnvOrEmpty("AUDIODEVICE"));
      std::string drivers;
      for (int i = 0; i < SDL_GetNumAudioDrivers(); ++i) {
        const std::string_view name = SDL_GetAudioDriver(i);
        if (name == "alsa" || name == "dummy" || name == "disk") continue;
        if (name == "sndio" && !sndio) continue;
        if (!drivers.empty()) drivers += ',';
        drivers += name;
      }
      if (drivers.empty()) return false;
      // Overriding: SDL refuses an ordinary hint while the variable is set, even to nothing.
      SDL_SetHintWithPriority(SDL_HINT_AUDIODRIVER, drivers.c_str(), SDL_HINT_OVERRIDE);
    } else {
      SDL_ResetHint(SDL_HINT_AUDIODRIVER);  // a card may have appeared since the last start
    }
  }
  return SDL_InitSubSystem(SDL_INIT_AUDIO) == 0;
}

uint32_t AudioOutput_Open(const AudioOutputFormat& wanted, AudioOutputCallback callback,
                          void* user, AudioOutputFormat* obtained) {
  if (callback == nullptr || wanted.frequency <= 0 || wanted.channels <= 0 ||
      wanted.channels > 8 || wanted.frames <= 0 || wanted.frames > 65535) {
    return 0;
  }
  if (!AudioHost_Start()) return 0;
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
