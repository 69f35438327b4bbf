// The mixer's sample fetch and channel mixing, used by the mixing pass: fetch kernels resample a
// source's data to the device rate with 14-bit fixed-point positions and linear interpolation;
// ALu_MixSourceChannels adds fetched frames into the mix with gains ramped from the last block's.
// Kernels read only frames inside the buffers they walk, whatever the step or stored offset.
#pragma once

#include <cstdint>

#include "audio/al_internal.h"

// A fetch kernel: writes up to 'count' float frames (the source's channels interleaved) to 'out'
// from the source's position; returns the frames written. Reads the source, never changes it.
using ALuFetchKernel = int32_t (*)(float* out, int32_t count, const ALbuffer* buffer,
                                   const ALsource* source, const ALCdevice* device);

int32_t ALu_FetchMono8(float* out, int32_t count, const ALbuffer* buffer, const ALsource* source,
                       const ALCdevice* device);
int32_t ALu_FetchMono16(float* out, int32_t count, const ALbuffer* buffer, const ALsource* source,
                        const ALCdevice* device);
int32_t ALu_FetchMonoFloat(float* out, int32_t count, const ALbuffer* buffer,
                           const ALsource* source, const ALCdevice* device);
int32_t ALu_FetchStereo8(float* out, int32_t count, const ALbuffer* buffer, const ALsource* source,
                         const ALCdevice* device);
int32_t ALu_FetchStereo16(float* out, int32_t count, const ALbuffer* buffer,
                          const ALsource* source, const ALCdevice* device);
int32_t ALu_FetchStereoFloat(float* out, int32_t count, const ALbuffer* buffer,
                             const ALsource* source, const ALCdevice* device);

// The kernel for channels × 5 + bytes per sample, or null (no kernel for that layout).
ALuFetchKernel ALu_GetFetchKernel(int32_t channels, int32_t bytesPerSample);

// Fixed-point step per output frame: pitch factor × pitch × buffer rate ÷ device rate × 16384,
// truncated and kept within 0 .. INT32_MAX (the source advance uses the same step).
int32_t ALu_SourceStep(const ALsource* source, const ALbuffer* buffer, const ALCdevice* device);

// Share of source channel j in output frame position k.
float ALu_ChannelWeight(int32_t sourceChannels, int32_t outputChannels, int32_t j, int32_t k);

// Adds 'count' frames of 'src' (a channels) into 'dst' (b channels) from frame 'outputOffset' of
// dst, each output channel's gain ramping over 'rampLength' frames from lastGains to newGains;
// lastGains is left at the gains reached.
void ALu_MixSourceChannels(int32_t a, const float* src, int32_t b, float* dst, float* lastGains,
                           const float* newGains, int32_t rampLength, int32_t outputOffset,
                           int32_t count);
