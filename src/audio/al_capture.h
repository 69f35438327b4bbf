// The mixer's capture calls: the list of the system's capture devices, and a capture device that
// delivers 16-bit mono samples at 16,000 Hz into a ring the caller drains. Main thread only; the
// device's own thread fills the ring.
#pragma once

#include <cstdint>

#include "audio/al.h"

// The capture device list (alcGetString with no device and ALC_CAPTURE_DEVICE_SPECIFIER): names
// one after another, each NUL-terminated, ended by an empty name; rebuilt on every call.
const char* ALu_CaptureDeviceList();
// Opens the named device of the last list for 16,000 Hz with a ring of 32,000 samples (frequency,
// format and buffer size are not used); null after "could not find device %s" or a failed open.
ALCdevice* alcCaptureOpenDevice(const char* name, uint32_t frequency, int32_t format,
                                int32_t bufferSize);
bool alcCaptureCloseDevice(ALCdevice* device);
void alcCaptureStart(ALCdevice* device);  // captured sound reaches the ring from now on
void alcCaptureStop(ALCdevice* device);   // silence reaches the ring from now on
// Copies up to 'samples' waiting samples into 'buffer'; the rest of buffer stays as it was.
void alcCaptureSamples(ALCdevice* device, void* buffer, int32_t samples);
