// Voices: a sound plays as a CNoise bound to one mixer source for as long as it plays. The voice
// at position i of the voice table is bound to source i for its whole life; voices are only
// appended, and the table is emptied only when the voice limit changes. Voice ids start at
// 400001 and are never reused; every other SoundId below 400000 names a sound record.
// Main thread only.
#pragma once

#include <cstdint>

struct CEmitter;
struct cAudio_Sound;

constexpr int32_t kVoiceIdBase = 400000;         // ids above this name voices
constexpr float kPlainMaxDistance = 100000.0f;   // AL_MAX_DISTANCE of non-positional plays
constexpr float kFadingVoicePriority = -1.0e9f;  // priority of a voice being faded out

struct CNoise {
  int8_t loop = 0;
  int8_t playing = 0;         // holds a started sound
  int32_t stopCountdown = 0;  // 0: not stopping; 1 .. 3 while a fade-out stop runs
  int8_t ogg = 0;             // plays on an Ogg channel
  int8_t stoppingNow = 0;     // set by an immediate stop, cleared when a sound starts
  int32_t sourceIndex = -1;   // into the source-id array; -1 before binding
  int32_t voiceId = 0;
  int32_t soundId = 0;
  float priority = 1.0f;
  float pitch = 1.0f;  // the voice's own factor
  float gain = 1.0f;   // the voice's own factor, linear
  int32_t oggChannelId = -1;
  uint32_t listenerMask = 1;
  float fadeStartGain = 0.0f;
  float fadeTargetGain = 0.0f;
  int64_t fadeStartTime = 0;    // microseconds of Timing_Time
  int64_t fadeEndTime = 0;      // 0: no fade
  CEmitter* emitter = nullptr;  // the emitter it plays on, or null
};

// ---- Ids ----
// The sound record an id below 400000 names (assets, then streams), else null. An id from 0 up
// to and including the asset count is answered by the asset table alone.
cAudio_Sound* Audio_GetSound(int32_t id);
// The mixer id of source 'index', or 0 outside the source array.
uint32_t Audio_SourceId(int32_t index);
// The mixer source's state (AL_INITIAL when the id names none).
int32_t AudioSource_State(uint32_t source);
// Takes every buffer the mixer source has played off its queue.
void AudioSource_UnqueueProcessed(uint32_t source);
// Audio is on (no "-noaudio") and the engine active.
bool Audio_EngineOn();

// ---- The voice table ----
int32_t Audio_VoiceCount();
CNoise* Audio_VoiceAt(int32_t index);  // null outside the table
// The first playing voice with that id that is not being faded out, else null.
CNoise* Audio_FindNoise(int32_t voiceId);
// The first voice of that sound that is not being faded out, playing or not, else null.
CNoise* Audio_FindNoiseForSound(int32_t soundId);
// The voice's mixer source id (0 when unbound).
uint32_t Audio_NoiseSource(const CNoise* voice);
// The source's AL_SOURCE_STATE (AL_INITIAL when unbound).
int32_t Audio_NoiseSourceState(const CNoise* voice);
// Playing flag set, sound resolves, and Ogg-backed or its source playing or paused.
bool Audio_NoiseAudible(const CNoise* voice);

// ---- Playing ----
// A voice for play queue 'queueId' at priority 10, bound and marked playing but not started.
CNoise* Audio_AllocQueueNoise(int32_t queueId);
int32_t Audio_PlaySoundSimple(int32_t soundId, float priority, int32_t loop);
int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffRef,
                          float falloffMax, float falloffFactor, int32_t loop, float priority);
int32_t Audio_PlaySoundOn(int32_t emitter, int32_t soundId, int32_t loop, float priority);

// ---- Stopping, pausing ----
void Audio_StopSound(int32_t id);  // fade-out stop of a sound's voices or of one voice
void Audio_StopAll(bool immediate);
void Audio_StopNoise(CNoise* voice, bool immediate);
void Audio_ReleaseNoise(CNoise* voice);
void Audio_PauseSound(int32_t id);
void Audio_ResumeSound(int32_t id);
void Audio_PauseAll();
void Audio_ResumeAll();
// Rounds 'n' as the voice limit rule does and recreates every source when the count changes.
void Audio_SetChannelCount(int32_t n);
// The source count 'n' asks for: max(n, 2), then n + (n mod 4).
int32_t Audio_ChannelCountFor(int32_t n);
// True while a playing voice plays a sound of audio group 'group'.
bool Audio_GroupHasPlayingVoice(int32_t group);
// Starts the fade-out stop of every playing voice of a sound of audio group 'group'.
void Audio_StopGroupVoices(int32_t group);
// Drops every voice (ids given out before no longer resolve); for the engine's reset.
void Audio_FreeVoices();
