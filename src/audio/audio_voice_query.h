// Gain with timed fades, pitch, play position, length and the questions scripts ask of sounds
// and voices. An id below 400000 addresses a sound record and, through it, every voice playing
// it; from 400000 one voice (playing and not being faded out). A source's AL_GAIN is always
// sound gain x voice gain x emitter gain; gains are linear, negative ones become 0.
#pragma once

#include <cstdint>
#include <string>

struct CNoise;

constexpr float kMinPitch = 0.0039f;
constexpr float kMaxPitch = 256.0f;

// The product a voice's source gets: sound gain (1 when it does not resolve) x voice gain x
// emitter gain.
float Audio_NoiseGainProduct(const CNoise* voice);
// One step of a fade at 'now': the gain along it, or the target (and *endTime 0) once past it.
float Audio_FadeStep(float startGain, float targetGain, int64_t startTime, int64_t* endTime,
                     int64_t now);

void Audio_SoundGain(int32_t id, float gain, int32_t ms);
float Audio_SoundGetGain(int32_t id);  // 0 when missing
void Audio_SoundPitch(int32_t id, float pitch);
float Audio_SoundGetPitch(int32_t id);  // 1 when missing
void Audio_SetTrackPosition(int32_t id, float seconds);
float Audio_GetTrackPos(int32_t id);  // seconds; 0 when missing
float Audio_SoundLength(int32_t id);  // seconds; -1 when missing or unknown
bool Audio_SoundExists(int32_t id);
bool Audio_IsPlaying(int32_t id);
bool Audio_IsPaused(int32_t id);
int32_t Audio_GetType(int32_t id);      // 1 streamed from a file, 0 otherwise, -1 missing
std::string Audio_GetName(int32_t id);  // the asset's name, or "<undefined>"
uint32_t Audio_SoundGetListenerMask(int32_t voiceId);  // 1 when not a voice
void Audio_SoundSetListenerMask(int32_t voiceId, uint32_t mask);
