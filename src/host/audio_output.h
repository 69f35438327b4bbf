// Sound output over an SDL audio device in callback mode: SDL's audio thread asks the callback
// for each block of the format obtained at open and converts it to what the hardware takes.
// The sample rate and channel count may differ from the ones asked for (the caller mixes at what
// it obtained); the sample type never does. Open and close on the main thread.
#pragma once

#include <cstdint>

struct AudioOutputFormat {
  int32_t frequency = 48000;  // frames per second
  int32_t channels = 2;       // 1, 2, 4, 6, 7 or 8 when obtained
  int32_t frames = 1600;      // frames per callback block (the callback may see other counts)
  bool isFloat = false;       // 32-bit float samples, else 16-bit signed
};

// Called on SDL's audio thread with 'bytes' bytes to fill in the obtained format.
using AudioOutputCallback = void (*)(void* user, uint8_t* stream, int32_t bytes);

// Opens the system's default output device, paused. 0 when there is no audio driver or device;
// SDL's reason is then in AudioOutput_LastError.
uint32_t AudioOutput_Open(const AudioOutputFormat& wanted, AudioOutputCallback callback,
                          void* user, AudioOutputFormat* obtained);
// Pauses (silence, no callbacks) or resumes the device.
void AudioOutput_SetPaused(uint32_t id, bool paused);
// Closes the device; returns once no callback is running or can start.
void AudioOutput_Close(uint32_t id);
// SDL's text for the last failure of this module's calls.
const char* AudioOutput_LastError();
