// The mixer's block pass and spatialisation, called by the output devices and the audio engine.
// The device thread calls ALu_MixBlock and then ALu_AdvanceSources with the same device and frame
// count for every block; each takes the context lock for its own pass, so the game thread waits
// at most one block. The pass allocates only when its scratch buffers must grow, and never
// shrinks them.
#pragma once

#include <cstdint>

#include "audio/al_internal.h"

// ---- Mixing pass (device threads) ----
// Mixes every audible playing source of the current context into 'frames' frames of the
// device's format at 'out'. Without a current context 'out' is left as it is.
void ALu_MixBlock(ALCdevice* device, void* out, int32_t frames);
// Moves every playing source on by the block just mixed: loops, queues, and sources that end.
void ALu_AdvanceSources(ALCdevice* device, int32_t frames);
// Frees the process-wide mix and fetch buffers (at shut-down, with no device mixing).
void ALu_ReleaseMixBuffers();

// ---- Mixer clock ----
// Microseconds of Timing_Time at the end of the last mixing pass; 0 before the first.
int64_t ALu_GetLastMixTime();
void ALu_SetLastMixTime(int64_t time);  // the audio engine seeds it when it is still 0

// ---- Spatialisation ----
constexpr int32_t kALuPanTableSize = 512;  // directions of the panning table
constexpr int32_t kALuChannelLFE = 3;      // the channel number of the low-frequency speaker

// The gains of one source for each output frame position, and its Doppler pitch factor.
struct ALuSourceParams {
  float gains[kALGainCount] = {};
  float pitchFactor = 1.0f;
};

// Builds the device's speaker arrangement and panning table from its format (device open).
void ALu_InitPanning(ALCdevice* device);
// The panning-table entry (0 .. 511) of a horizontal direction: re ahead, im to the right.
int32_t ALu_PanIndex(float re, float im);
// Gains and pitch factor of one source from its 3-D parameters, the listener and the device's
// panning; 'gain' is the source's requested gain. The caller holds the context lock.
void ALu_CalcSourceParams(const ALsource* source, const ALCcontext* context,
                          const ALCdevice* device, float gain, ALuSourceParams* params);
// Applies the configured speaker-angle text of 'key' to the first 'count' list entries.
void ALu_SetSpeakerArrangement(const char* key, float* angles, int32_t* channels, int32_t count);
// The same for a given text ("fl=-30, fr=30, ..."; degrees from -180 to 180); 'key' names it
// in the messages.
void ALu_ParseSpeakerArrangement(const char* key, const char* text, float* angles,
                                 int32_t* channels, int32_t count);
