// Audio_Tick in its fixed order: groups finish loading, the listener reaches the mixer, sound
// fades advance, voices told to stop are stopped two ticks later, voice fades advance and every
// bound voice's gain is sent, then the emitters pass their positions on.
#include "audio/audio_tick.h"

#include "audio/al.h"
#include "audio/alu.h"
#include "audio/audio_buffer_sound.h"
#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_recording.h"
#include "audio/audio_sound.h"
#include "audio/audio_sync_group.h"
#include "audio/audio_voice.h"
#include "audio/audio_voice_query.h"
#include "audio/ogg_stream.h"
#include "platform/timing.h"

AudioEventHooks g_AudioEventHooks;

namespace {

// The countdown at which a fade-out stop becomes an immediate one.
constexpr int32_t kStopAtCountdown = 3;

// Steps the gain of each sound asset whose fade is running. Audio_FadeStep gets fadeEndTime by
// address and zeroes it once the fade is over, which takes the sound out of this loop from the
// next tick on.
void AdvanceSoundFades(int64_t now) {
  for (int32_t i = 0; i < Audio_SoundAssetCount(); ++i) {
    cAudio_Sound* s = Audio_GetSoundAsset(i);
    if (s == nullptr || s->fadeEndTime <= 0) continue;
    s->gain =
        Audio_FadeStep(s->fadeStartGain, s->fadeTargetGain, s->fadeStartTime, &s->fadeEndTime, now);
  }
}

void AdvanceVoices(int64_t now) {
  for (int32_t i = 0; i < Audio_VoiceCount(); ++i) {
    CNoise* v = Audio_VoiceAt(i);
    if (v->playing == 0) continue;
    // Audio_StopNoise starts the countdown at 1. The next tick makes it 2, the one after makes it
    // 3, and there the immediate stop frees the voice.
    if (v->stopCountdown > 0) {
      ++v->stopCountdown;
      if (v->stopCountdown == kStopAtCountdown) {
        Audio_StopNoise(v, true);
      } else if (v->stopCountdown > kStopAtCountdown) {
        v->stopCountdown = 0;
      }
      // A stopping voice skips the fade and the gain update below, so the gain of 0 set by
      // Audio_StopNoise stays on its source.
      continue;
    }
    if (v->fadeEndTime > 0) {
      v->gain = Audio_FadeStep(v->fadeStartGain, v->fadeTargetGain, v->fadeStartTime,
                               &v->fadeEndTime, now);
    }
    // Sent on each tick, even without a voice fade, because the product also holds the sound's and
    // the emitter's gain, and either may have changed since the last tick.
    if (v->sourceIndex >= 0) alSourcef(Audio_NoiseSource(v), AL_GAIN, Audio_NoiseGainProduct(v));
  }
}

void SetOverlayFlags(int32_t flags) {
  if (g_AudioEventHooks.setOverlayFlags != nullptr) g_AudioEventHooks.setOverlayFlags(flags);
}

}  // namespace

int32_t Audio_CreateMap(const AudioMapPair* pairs, int32_t count) {
  return g_AudioEventHooks.createMap != nullptr ? g_AudioEventHooks.createMap(pairs, count) : -1;
}

void Audio_Tick() {
  if (!Audio_EngineOn()) return;
  const int64_t now = Timing_Time();
  if (ALu_GetLastMixTime() == 0) ALu_SetLastMixTime(now);
  ALu_SetAudioTickTime(now);
  AudioGroup_Update();
  Audio_ListenerTick();
  Audio_CheckALError("Audio_Tick Start");
  // Sound fades go before voices, since AdvanceVoices multiplies the sound's gain into what it
  // sends; the other order would lag one tick behind.
  AdvanceSoundFades(now);
  AdvanceVoices(now);
  g_OggAudio.Update();
  Audio_EmittersTick();
  Audio_TickRecorders();
  Audio_TickPlayQueues();
  Audio_CheckALError("Audio_Tick End");
}

void Audio_PostSystemStatus() {
  const AudioMapPair pairs[] = {{"event_type", "audio_system_status", 0.0},
                                {"status", "available", 0.0}};
  const int32_t map = Audio_CreateMap(pairs, 2);
  // A map of -1 means there is none to hand over, so no event is queued.
  if (map >= 0 && g_AudioEventHooks.queueEvent != nullptr) {
    g_AudioEventHooks.queueEvent(map, kAudioSystemStatusKind);
  }
}

void Audio_SetDebug(bool on) { SetOverlayFlags(on ? kAudioOverlaySources : 0); }

void Audio_SetSyncGroupDebug(int32_t group) {
  OggSync_SetDebugGroup(group);
  SetOverlayFlags(group == -1 ? 0 : kAudioOverlaySyncGroup);
}
