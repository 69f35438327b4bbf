// Sound capture over SDL: the system's capture devices by name, and a capture device in callback
// mode whose packets SDL's capture thread hands to the callback in the obtained format (32-bit
// float; the rate and channel count may differ from the ones asked for). Main thread only,
// except the callback.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

struct AudioCaptureFormat {
  int32_t frequency = 16000;
  int32_t channels = 1;
  int32_t frames = 512;  // frames per packet asked for
};

// Called on SDL's capture thread with 'bytes' bytes of float frames (SDL's buffer: read only).
using AudioCaptureCallback = void (*)(void* user, uint8_t* data, int32_t bytes);

// The names of the system's capture devices, in SDL's order; empty without an audio driver.
std::vector<std::string> AudioCapture_DeviceNames();
// Opens the named capture device, paused. 0 when it cannot be opened.
uint32_t AudioCapture_Open(const char* name, const AudioCaptureFormat& wanted,
                           AudioCaptureCallback callback, void* user,
                           AudioCaptureFormat* obtained);
void AudioCapture_SetPaused(uint32_t id, bool paused);
// Closes the device; returns once no callback is running or can start.
void AudioCapture_Close(uint32_t id);
