// Property changes and queries on sounds and voices. A fade is only recorded here (start and
// target gain, start and end time); the audio tick moves the gain along it every frame.
#include "audio/audio_voice_query.h"

#include <algorithm>
#include <cmath>

#include "audio/al.h"
#include "audio/audio_emitter.h"
#include "audio/audio_sound.h"
#include "audio/audio_voice.h"
#include "platform/timing.h"

namespace {

bool IsVoiceId(int32_t id) { return id >= kVoiceIdBase; }

// Playing, not being faded out and bound to a source.
bool Steady(const CNoise* v) {
  // A voice being faded out must stay at gain 0, so the direct gain writes in Audio_SoundGain pass
  // it over.
  return v->playing != 0 && v->stopCountdown == 0 && v->sourceIndex >= 0;
}

// Sets a gain at once or starts a fade toward it; false when nothing changed at once.
bool ApplyGain(float* gain, float* fadeStart, float* fadeTarget, int64_t* startTime,
               int64_t* endTime, float target, int32_t ms) {
  // 500 ms at time 2,000,000 gives an end of 2,500,000. A negative length also lands here, and its
  // end before the start makes Audio_FadeStep jump to the target at the next step.
  if (ms != 0) {
    const int64_t now = Timing_Time();
    *fadeTarget = target;
    *fadeStart = *gain;
    *startTime = now;
    *endTime = now + int64_t{ms} * 1000;
    return false;
  }
  // Even when the gain already equals the target, a running fade has to be ended, or it would
  // carry the gain away again.
  if (target == *gain && *endTime == 0) return false;
  *gain = target;
  *endTime = 0;
  return true;
}

// The voice's or the sound's voices' test of being audible (the exists test), with stop
// countdown 0 for the playing test.
bool VoicePlaying(const CNoise* v) { return v->stopCountdown == 0 && Audio_NoiseAudible(v); }

bool VoicePaused(const CNoise* v) {
  return v->playing != 0 && Audio_NoiseSourceState(v) == AL_PAUSED;
}

template <typename Test>
bool AnyVoiceOf(int32_t soundId, Test test) {
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    const CNoise* v = Audio_VoiceAt(i);
    if (v->soundId == soundId && test(v)) return true;
  }
  return false;
}

}  // namespace

float Audio_NoiseGainProduct(const CNoise* voice) {
  // With sound 0.5, voice 0.8 and emitter 0.5 the source gets 0.2. When the sound doesn't resolve
  // or the engine is off, the sound's factor counts as 1.
  const cAudio_Sound* sound = Audio_EngineOn() ? Audio_GetSound(voice->soundId) : nullptr;
  float g = (sound != nullptr ? sound->gain : 1.0f) * voice->gain;
  if (voice->emitter != nullptr) g *= voice->emitter->gain;
  return g;
}

float Audio_FadeStep(float startGain, float targetGain, int64_t startTime, int64_t* endTime,
                     int64_t now) {
  const int64_t end = *endTime;
  // The second test covers fades of zero or negative length, and so keeps the division below from
  // a zero divisor.
  if (now > end || end <= startTime) {
    *endTime = 0;
    return targetGain;
  }
  const double f =
      static_cast<double>(std::min(now, end) - startTime) / static_cast<double>(end - startTime);
  // From gain 1 to 0 between 1,000,000 and 1,500,000, now = 1,250,000 gives f = 0.5 and a gain of
  // 0.5. At now = end the target is returned with the fade still marked as running; the following
  // step clears it.
  return startGain + (targetGain - startGain) * static_cast<float>(f);
}

void Audio_SoundGain(int32_t id, float gain, int32_t ms) {
  if (!Audio_EngineOn()) return;
  // Written as a negated test so that NaN becomes 0 too. There is no upper limit.
  if (!(gain >= 0.0f)) gain = 0.0f;
  if (IsVoiceId(id)) {
    CNoise* v = Audio_FindNoise(id);
    if (v == nullptr) return;
    if (ApplyGain(&v->gain, &v->fadeStartGain, &v->fadeTargetGain, &v->fadeStartTime,
                  &v->fadeEndTime, gain, ms) &&
        Steady(v)) {
      alSourcef(Audio_NoiseSource(v), AL_GAIN, Audio_NoiseGainProduct(v));
    }
    return;
  }
  cAudio_Sound* s = Audio_GetSound(id);
  if (s == nullptr || !ApplyGain(&s->gain, &s->fadeStartGain, &s->fadeTargetGain, &s->fadeStartTime,
                                 &s->fadeEndTime, gain, ms)) {
    return;
  }
  // The sound's gain is a factor of each of its voices, so an immediate change goes to their
  // sources now instead of waiting for the next tick.
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    const CNoise* v = Audio_VoiceAt(i);
    if (v->soundId == id && Steady(v)) {
      alSourcef(Audio_NoiseSource(v), AL_GAIN, Audio_NoiseGainProduct(v));
    }
  }
}

float Audio_SoundGetGain(int32_t id) {
  if (!Audio_EngineOn()) return 0.0f;
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindNoise(id);
    // During a fade this is the gain reached at the last tick, not the target.
    return v != nullptr ? v->gain : 0.0f;
  }
  const cAudio_Sound* s = Audio_GetSound(id);
  return s != nullptr ? s->gain : 0.0f;
}

void Audio_SoundPitch(int32_t id, float pitch) {
  if (!Audio_EngineOn()) return;
  // std::clamp would let NaN through, since its comparisons with NaN are false.
  pitch = std::isnan(pitch) ? kMinPitch : std::clamp(pitch, kMinPitch, kMaxPitch);
  if (IsVoiceId(id)) {
    CNoise* v = Audio_FindNoise(id);
    if (v == nullptr) return;
    v->pitch = pitch;
    if (v->sourceIndex >= 0) alSourcef(Audio_NoiseSource(v), AL_PITCH, pitch);
    return;
  }
  cAudio_Sound* s = Audio_GetSound(id);
  if (s == nullptr) return;
  s->pitch = pitch;
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    const CNoise* v = Audio_VoiceAt(i);
    if (v->soundId != id || v->playing == 0 || v->stopCountdown != 0) continue;
    const float emitterPitch = v->emitter != nullptr ? v->emitter->pitch : 1.0f;
    alSourcef(Audio_NoiseSource(v), AL_PITCH, pitch * emitterPitch);
  }
}

float Audio_SoundGetPitch(int32_t id) {
  if (!Audio_EngineOn()) return 1.0f;
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindNoise(id);
    return v != nullptr ? v->pitch : 1.0f;
  }
  const cAudio_Sound* s = Audio_GetSound(id);
  return s != nullptr ? s->pitch : 1.0f;
}

void Audio_SetTrackPosition(int32_t id, float seconds) {
  if (g_AudioEngine.noAudio) return;
  if (!(seconds > 0.0f)) seconds = 0.0f;
  if (!IsVoiceId(id)) {
    if (id < 0) return;
    cAudio_Sound* s = Audio_GetSound(id);
    // Only stored; StartNoise applies it to later plays. Audio_SoundLength answers -1 when it
    // can't tell the length, and then no position passes the test and the old one stays.
    if (s != nullptr && seconds < Audio_SoundLength(id)) s->startPosition = seconds;
    return;
  }
  const CNoise* v = Audio_FindNoise(id);
  if (v == nullptr || Audio_GetSound(v->soundId) == nullptr) return;
  if (!Audio_NoiseAudible(v) || Audio_GetSound(v->soundId)->OggBacked()) return;
  // The mixer refuses an offset past the end of the buffer; the check reports it.
  alSourcef(Audio_NoiseSource(v), AL_SEC_OFFSET, seconds);
  Audio_CheckALError("Set track position failed");
}

float Audio_GetTrackPos(int32_t id) {
  if (g_AudioEngine.noAudio || id < 0) return 0.0f;
  if (!IsVoiceId(id)) {
    const cAudio_Sound* s = Audio_GetSound(id);
    return s != nullptr ? s->startPosition : 0.0f;
  }
  const CNoise* v = Audio_FindNoise(id);
  if (v == nullptr) return 0.0f;
  const cAudio_Sound* s = Audio_GetSound(v->soundId);
  if (s == nullptr || s->OggBacked()) return 0.0f;  // Ogg voices never start without a channel
  float seconds = 0.0f;
  alGetSourcef(Audio_NoiseSource(v), AL_SEC_OFFSET, &seconds);
  return seconds;
}

float Audio_SoundLength(int32_t id) {
  if (!Audio_EngineOn()) return -1.0f;
  int32_t soundId = id;
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindNoise(id);
    if (v == nullptr) return -1.0f;
    soundId = v->soundId;
  }
  cAudio_Sound* s = Audio_GetSound(soundId);
  if (s == nullptr) return -1.0f;
  if (s->length > 0.0f || s->OggBacked() || s->mixerBuffer <= 0) return s->length;
  const auto buffer = static_cast<uint32_t>(s->mixerBuffer);
  int32_t size = 0, bits = 0, channels = 0, frequency = 0;
  // Clears an older error, so that the test after the four queries judges only them.
  alGetError();
  alGetBufferi(buffer, AL_SIZE, &size);
  alGetBufferi(buffer, AL_BITS, &bits);
  alGetBufferi(buffer, AL_CHANNELS, &channels);
  alGetBufferi(buffer, AL_FREQUENCY, &frequency);
  // Fewer than 8 bits would make bits / 8 zero, and a zero channel count or frequency would divide
  // by zero as well.
  if (alGetError() != AL_NO_ERROR || channels <= 0 || bits < 8 || frequency <= 0) return -1.0f;
  // 176400 bytes of 16-bit stereo at 44100 Hz: 176400 / 2 = 88200 bytes a channel, / 2 = 44100
  // samples, / 44100 = 1 second. Storing it saves the queries next time.
  s->length = static_cast<float>((size / channels) / (bits / 8)) / static_cast<float>(frequency);
  return s->length;
}

bool Audio_SoundExists(int32_t id) {
  if (g_AudioEngine.noAudio) return false;
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindNoise(id);
    return v != nullptr && Audio_NoiseAudible(v);
  }
  // Ids past the asset table, such as streams, answer false even when Audio_GetSound finds them.
  return id >= 0 && id < Audio_SoundAssetCount() && Audio_GetSoundAsset(id) != nullptr;
}

bool Audio_IsPlaying(int32_t id) {
  if (!Audio_EngineOn()) return false;
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindNoise(id);
    return v != nullptr && VoicePlaying(v);
  }
  // A paused voice counts as playing, because Audio_NoiseAudible accepts AL_PAUSED; Audio_IsPaused
  // tells the two apart.
  return AnyVoiceOf(id, VoicePlaying);
}

bool Audio_IsPaused(int32_t id) {
  if (!Audio_EngineOn()) return false;
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindNoise(id);
    return v != nullptr && VoicePaused(v);
  }
  return AnyVoiceOf(id, VoicePaused);
}

int32_t Audio_GetType(int32_t id) {
  if (g_AudioEngine.noAudio) return -1;
  const cAudio_Sound* s = Audio_GetSound(id);
  if (s == nullptr) return -1;
  return s->streamedFromFile != 0 ? 1 : 0;
}

std::string Audio_GetName(int32_t id) {
  if (!Audio_EngineOn()) return "<undefined>";
  if (IsVoiceId(id)) {
    const CNoise* v = Audio_FindNoise(id);
    // A voice id that doesn't resolve becomes -1, which fails the range test and ends at
    // "<undefined>".
    id = v != nullptr ? v->soundId : -1;
  }
  if (id >= 0 && id < Audio_SoundAssetCount()) {
    const char* name = Audio_GetSoundName(id);
    return name != nullptr ? name : "";
  }
  return "<undefined>";
}

uint32_t Audio_SoundGetListenerMask(int32_t voiceId) {
  if (!Audio_EngineOn() || !IsVoiceId(voiceId)) return 1;
  const CNoise* v = Audio_FindNoise(voiceId);
  return v != nullptr ? v->listenerMask : 1u;
}

void Audio_SoundSetListenerMask(int32_t voiceId, uint32_t mask) {
  if (!Audio_EngineOn() || !IsVoiceId(voiceId)) return;
  CNoise* v = Audio_FindNoise(voiceId);
  if (v == nullptr) return;
  v->listenerMask = mask;
  // Sent to the source at once and kept in the voice, because ResumeNoise sets the stored mask
  // again before it plays.
  alSourceListenerMask(Audio_NoiseSource(v), static_cast<int32_t>(mask));
}
