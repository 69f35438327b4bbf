// The mixer's output device calls: open the system's output device (or, when it cannot be opened,
// the null device that mixes by the clock), close it, and query it. One output device exists in
// the process; it mixes the current context on its own thread from the moment it opens.
#pragma once

#include <cstdint>

#include "audio/al.h"

constexpr int32_t ALC_DEVICE_SPECIFIER = 0x1005;
constexpr int32_t ALC_CAPTURE_DEVICE_SPECIFIER = 0x310;
constexpr int32_t ALC_CAPTURE_SAMPLES = 0x312;

// The system's output device, or the null device after "Could not initialize audio output
// device.  Falling back to use dummy output." on the output console. The name is not used.
// Null only when memory runs out.
ALCdevice* alcOpenDevice(const char* name);
// Stops the mixing thread and playback, then destroys the device once its thread has ended.
bool alcCloseDevice(ALCdevice* device);
int32_t alcDeviceInUse(ALCdevice* device);  // the in-use count (0 for null)
// "QBOpenAL Device" for ALC_DEVICE_SPECIFIER with a device; the capture device list for
// ALC_CAPTURE_DEVICE_SPECIFIER without one (see al_capture.h); null otherwise.
const char* alcGetString(ALCdevice* device, int32_t param);
// ALC_CAPTURE_SAMPLES: out[0] = samples waiting in a capture device's ring, when size >= 1.
void alcGetIntegerv(ALCdevice* device, int32_t param, int32_t size, int32_t* out);

// True when the device is the null device (no sound reaches the system).
bool ALu_IsNullDevice(const ALCdevice* device);
// Blocks the device has mixed so far (the null device's count; 0 for other devices).
int64_t ALu_DeviceBlocksMixed(const ALCdevice* device);
