// Sound output over an SDL audio device in callback mode: SDL's audio thread asks the callback
// for each block of the format obtained at open and converts it to what the hardware takes.
// The sample rate and channel count may differ from the ones asked for (the caller mixes at what
// it obtained); the sample type never does. Open and close on the main thread.
#pragma once

#include <cstdint>
#include <string>

struct AudioOutputFormat {
  int32_t frequency = 48000;  // frames per second
  int32_t channels = 2;       // 1, 2, 4, 6, 7 or 8 when obtained
  int32_t frames = 1600;      // frames per callback block (the callback may see other counts)
  bool isFloat = false;       // 32-bit float samples, else 16-bit signed
};

// Called on SDL's audio thread with 'bytes' bytes to fill in the obtained format.
using AudioOutputCallback = void (*)(void* user, uint8_t* stream, int32_t bytes);

// Starts SDL's audio subsystem, for output and capture alike (SDL counts the starts; each
// success is balanced by SDL_QuitSubSystem(SDL_INIT_AUDIO)). Unless SDL_AUDIODRIVER names the
// drivers, the sound-card driver is left out of SDL's list when it has nowhere to play: on such
// a machine SDL would start it, fail to open its default device, then wait out its
// device-watching thread's 100 ms sleep before trying the next. The sndio driver goes with it
// when no sndio server may run.
bool AudioHost_Start();

// Whether the sound-card driver could play under 'root' (the file system's root, "" for the
// real one): a card's PCM device node, or a configuration file that may name other devices (a
// sound server's plug-in, a file or network sink). 'home' and 'configHome' as $HOME and
// $XDG_CONFIG_HOME, either may be empty.
bool AudioHost_SoundCardMayPlay(const std::string& root, const std::string& home,
                                const std::string& configHome);

// Whether sndio could have a server to play through under 'root' ("" for the real one): its
// socket folders for user 'uid' or for every user, or a device named in 'audioDevice' (as
// $AUDIODEVICE, which may name a server elsewhere). Without one, sndio opens the sound card.
bool AudioHost_SndioServerMayRun(const std::string& root, uint32_t uid,
                                 const std::string& audioDevice);

// Opens the system's default output device, paused. 0 when there is no audio driver or device.
uint32_t AudioOutput_Open(const AudioOutputFormat& wanted, AudioOutputCallback callback,
                          void* user, AudioOutputFormat* obtained);
// Pauses (silence, no callbacks) or resumes the device.
void AudioOutput_SetPaused(uint32_t id, bool paused);
// Closes the device; returns once no callback is running or can start.
void AudioOutput_Close(uint32_t id);
