// Recording from the system's capture devices: the device list, one recorder per device, and
// the audio tick's delivery of what was captured as Audio Recording events, each with a new byte
// buffer of 16-bit mono samples at 16,000 Hz. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kAudioRecordingEventKind = 73;

int32_t Audio_GetRecorderCount();
int32_t Audio_GetRecorderInfo(int32_t device);
int32_t Audio_StartRecording(int32_t device);
int32_t Audio_StopRecording(int32_t recorder);
// Every recording recorder with more than a tenth of a second waiting hands it over as one event.
void Audio_TickRecorders();
// Stops and closes every recorder and empties the device list (shut-down, restart).
void Audio_FreeRecorders();
