// The voice table and the plays: choosing a voice for a new sound (a finished one, a new one up
// to the limit, or the lowest-priority one to steal), starting it on its source, the fade-out and
// immediate stops, pause and resume, and the change of the voice limit. Compressed sounds start
// on the voice's Ogg streaming channel (ogg_stream.h), whose source is the voice's.
#include "audio/audio_voice.h"

#include <algorithm>

#include "audio/al.h"
#include "audio/audio_buffer_sound.h"
#include "audio/audio_emitter.h"
#include "audio/audio_group.h"
#include "audio/audio_sound.h"
#include "audio/audio_voice_query.h"
#include "audio/ogg_stream.h"
#include "audio/ogg_stream_table.h"
#include "platform/c_array.h"
#include "platform/console.h"

namespace {

// The largest source count the voice limit accepts: beyond it a script's count would only
// exhaust memory and the mixer's time.
constexpr int32_t kMaxSourceCount = 1024;

// lastVoiceId is raised before it is given out, so the first voice gets 400001. It outlives
// Audio_FreeVoices, which empties the table only, so an old id can't match a voice made later.
struct VoiceState {
  cOwningArrayDelete<CNoise*> voices;
  int32_t lastVoiceId = kVoiceIdBase;
};

VoiceState& State() {
  static VoiceState state;
  return state;
}

// Prints 'format' with the mixer's pending error code, when there is one.
void ReportPendingError(const char* format) {
  // alGetError also clears the error it returns. A call of this before a group of mixer calls
  // therefore reports leftovers, and the call after the group reports only that group's own error.
  if (const int32_t err = alGetError()) g_pOutputConsole->Output(format, err);
}

// The lowest-priority voice strictly below 'priority' (Ogg voices only for an Ogg sound), the
// lowest position on ties; null when none.
CNoise* PickVictim(float priority, bool oggSound) {
  cOwningArrayDelete<CNoise*>& t = State().voices;
  CNoise* best = nullptr;
  for (int64_t i = 0; i < t.Count(); ++i) {
    CNoise* v = t[i];
    if (v == nullptr || (v->ogg != 0 && !oggSound)) continue;
    // With voices at priorities 5, 3 and 3, a new sound of priority 4 takes the first 3, and one
    // of priority 3 takes none. A voice being faded out, at kFadingVoicePriority, loses to nearly
    // any sound.
    if (v->priority < priority && (best == nullptr || v->priority < best->priority)) best = v;
  }
  return best;
}

// Finds a voice for the sound, or null. A reused voice still carries the id, gain and fade of its
// last sound, so the caller must overwrite these before starting it.
CNoise* AllocNoise(const cAudio_Sound* sound, float priority) {
  cOwningArrayDelete<CNoise*>& t = State().voices;
  const int64_t n = t.Count();
  for (int64_t i = 0; i < n; ++i) {
    CNoise* v = t[i];
    // A stopped Ogg voice's source stays with its channel until the decoder has let it go.
    if (v->playing == 0 && !(v->ogg != 0 && g_OggAudio.ChannelBusy(v->sourceIndex))) return v;
    if (v->ogg != 0 || v->playing == 0) continue;
    // A queue's voice is marked playing before its source has started, so an idle source does not
    // mean it has finished. The queue keeps it.
    if (Audio_PlayQueueVoice(Audio_GetPlayQueue(v->soundId), v->soundId) == v) continue;
    const int32_t state = AudioSource_State(Audio_SourceId(v->sourceIndex));
    // playing can still be 1 after the source has run out by itself, so the source's state decides
    // here. Releasing first also takes the voice off its old emitter and detaches the buffer.
    if (state == AL_STOPPED || state == AL_INITIAL) {
      Audio_ReleaseNoise(v);
      return v;
    }
  }
  const int64_t sources = static_cast<int64_t>(g_AudioEngine.sourceIds.size());
  // The new voice goes to position n with source n, which keeps table position and source index
  // equal. The table stops growing at the voice limit, at the number of created sources or when it
  // can't be enlarged, and then a voice is stolen.
  if (n < g_AudioEngine.maxVoices && n < sources && cArray_SetLength(&t, n + 1)) {
    CNoise* v = new CNoise();
    v->sourceIndex = static_cast<int32_t>(n);
    v->listenerMask = Audio_GetDefaultListenerMask();
    t[n] = v;
    return v;
  }
  CNoise* victim = PickVictim(priority, sound->OggBacked());
  // The stop must be immediate: the caller puts the new sound on this source within the same call,
  // while a fade-out would hold it for two more ticks.
  if (victim != nullptr) Audio_StopNoise(victim, true);
  return victim;
}

// The checks and voice set-up every play shares. 'missingGroup' is the answer for a sound whose
// group is not loaded; *voice is null when no voice is to play (the answer is in *result).
CNoise* SetUpPlay(int32_t soundId, float priority, int32_t loop, int32_t missingGroup,
                  int32_t* result) {
  cAudio_Sound* sound = Audio_GetSound(soundId);
  if (sound == nullptr) {
    g_pOutputConsole->Output("Error: no sound exists for soundid %d\n", soundId);
    *result = 0;
    return nullptr;
  }
  if (!AudioGroup_IsLoaded(sound->audioGroup)) {
    g_pOutputConsole->Output("%s: Audio Group %d is not loaded\n", Audio_GetName(soundId).c_str(),
                             sound->audioGroup);
    *result = missingGroup;
    return nullptr;
  }
  if (sound->playQueue != 0) {
    // A queue plays on its own voice, and only while that voice's source is not playing.
    CNoise* q = Audio_PlayQueueVoice(sound, soundId);
    *result = q != nullptr && Audio_NoiseSourceState(q) != AL_PLAYING ? q->voiceId : -1;
    // The queue's voice keeps its id, gain and pitch from Audio_AllocQueueNoise or later changes;
    // the set-up below is for newly chosen voices only.
    return *result == -1 ? nullptr : q;
  }
  CNoise* v = AllocNoise(sound, priority);
  if (v == nullptr) {
    *result = -1;
    return nullptr;
  }
  // A fresh id for each play makes ids from the voice's earlier sounds stop resolving in
  // Audio_FindNoise.
  v->voiceId = ++State().lastVoiceId;
  v->soundId = soundId;
  v->gain = 1.0f;
  v->pitch = 1.0f;
  v->fadeEndTime = 0;
  v->stopCountdown = 0;
  v->loop = loop > 0 ? 1 : 0;
  v->priority = priority;
  v->listenerMask = Audio_GetDefaultListenerMask();
  *result = v->voiceId;
  return v;
}

// Starts the voice's sound on its source; false when it cannot start (no mixer buffer, or a
// sound that needs an Ogg channel).
bool StartNoise(cAudio_Sound* sound, CNoise* v) {
  bool started = false;
  if (sound->playQueue != 0) {  // the queued stretches are already on the source
    alSourcePlay(Audio_SourceId(v->sourceIndex));
    return true;
  }
  if (!sound->OggBacked() && sound->mixerBuffer > 0) {
    const uint32_t source = Audio_SourceId(v->sourceIndex);
    const auto buffer = static_cast<uint32_t>(sound->mixerBuffer);
    alSourcei(source, AL_BUFFER, sound->mixerBuffer);
    alSetBufferName(buffer, sound->name ? sound->name->c_str() : "");
    ReportPendingError("Error setting audio sample buffer %d\n");
    alSourcei(source, AL_LOOPING, v->loop);
    // The offset applies to the buffer on the source, so it follows AL_BUFFER. startPosition is
    // what Audio_SetTrackPosition stored for the sound.
    alSourcef(source, AL_SEC_OFFSET, sound->startPosition);
    Audio_CheckALError("Failed to set track position");
    alSetPlayListenerMask(static_cast<int32_t>(v->listenerMask));
    alSourcePlay(source);
    started = true;
  } else if (sound->OggBacked()) {
    v->oggChannelId = g_OggAudio.PlaySound(sound, v);
    started = v->oggChannelId != -1;
  }
  if (started) {
    v->stoppingNow = 0;
    v->ogg = sound->OggBacked() ? 1 : 0;
    v->playing = 1;
  } else {
    // Audio_PlaySoundOn ties the voice to its emitter before the start, so a failed start has to
    // undo that. playing stays 0 and the voice can be chosen again.
    Audio_EmitterRemoveVoice(v);
  }
  return started;
}

bool IsVoiceId(int32_t id) { return id >= kVoiceIdBase; }

// Pausing doesn't halt a fade-out stop: the countdown runs on in AdvanceVoices and ends the voice
// even while its source is paused.
void PauseNoise(CNoise* v) {
  if (v == nullptr || v->playing == 0 || Audio_GetSound(v->soundId) == nullptr) return;
  if (v->ogg != 0) {
    g_OggAudio.PauseChannel(v->sourceIndex);
    return;
  }
  const uint32_t source = Audio_SourceId(v->sourceIndex);
  if (AudioSource_State(source) != AL_PLAYING) return;
  alSourcePause(source);
  if (const int32_t err = alGetError()) {
    g_pOutputConsole->Output("Error pausing sound %d error code %d\n", v->soundId, err);
  }
}

void ResumeNoise(CNoise* v) {
  if (v == nullptr || v->playing == 0 || Audio_GetSound(v->soundId) == nullptr) return;
  if (v->ogg != 0) {
    g_OggAudio.ResumeChannel(v->sourceIndex, v);
    return;
  }
  const uint32_t source = Audio_SourceId(v->sourceIndex);
  // alSourcePlay would restart a finished source from its beginning, so only a paused one is
  // resumed.
  if (AudioSource_State(source) != AL_PAUSED) return;
  alSetPlayListenerMask(static_cast<int32_t>(v->listenerMask));
  alSourcePlay(source);
  if (const int32_t err = alGetError()) {
    g_pOutputConsole->Output("Error resuming sound %d error code %d\n", v->soundId, err);
  }
}

}  // namespace

// ---- Ids ----

bool Audio_EngineOn() { return !g_AudioEngine.noAudio && g_AudioEngine.active; }

cAudio_Sound* Audio_GetSound(int32_t id) {
  const int32_t assets = Audio_SoundAssetCount();
  if (id >= 0 && id <= assets) return Audio_GetSoundAsset(id);
  if (id >= kStreamIdBase && id < kStreamIdEnd) return Audio_GetStream(id);
  // This test and the next are both open upwards, so their order decides: an id from
  // kPlayQueueIdBase up goes to the queues even where it would also pass as a buffer sound.
  if (id >= kPlayQueueIdBase) return Audio_GetPlayQueue(id);
  if (id >= kBufferSoundIdBase) return Audio_GetBufferSound(id);
  return nullptr;
}

int32_t AudioSource_State(uint32_t source) {
  int32_t state = AL_INITIAL;
  alGetSourcei(source, AL_SOURCE_STATE, &state);
  return state;
}

void AudioSource_UnqueueProcessed(uint32_t source) {
  int32_t processed = 0;
  // The count is read once. A buffer that finishes during the loop stays queued until the next
  // call, and the ids taken off are dropped, not deleted.
  alGetSourcei(source, AL_BUFFERS_PROCESSED, &processed);
  for (int32_t i = 0; i < processed; ++i) {
    uint32_t id = 0;
    alSourceUnqueueBuffers(source, 1, &id);
  }
}

uint32_t Audio_SourceId(int32_t index) {
  const std::vector<uint32_t>& ids = g_AudioEngine.sourceIds;
  if (index < 0 || static_cast<size_t>(index) >= ids.size()) return 0;
  return ids[static_cast<size_t>(index)];
}

// Sets the voice up as SetUpPlay does, but marks it playing at once so that AllocNoise doesn't
// hand it out again before the queue starts. At priority 10 it can steal voices below 10 and be
// stolen by a sound above 10.
CNoise* Audio_AllocQueueNoise(int32_t queueId) {
  constexpr float kQueuePriority = 10.0f;
  int32_t result = 0;
  cAudio_Sound* q = Audio_GetPlayQueue(queueId);
  if (q == nullptr) return nullptr;
  CNoise* v = AllocNoise(q, kQueuePriority);
  if (v == nullptr) return nullptr;
  v->voiceId = ++State().lastVoiceId;
  v->soundId = queueId;
  v->gain = 1.0f;
  v->pitch = 1.0f;
  v->fadeEndTime = 0;
  v->stopCountdown = 0;
  v->loop = 0;
  v->priority = kQueuePriority;
  v->listenerMask = Audio_GetDefaultListenerMask();
  v->playing = 1;
  v->stoppingNow = 0;
  (void)result;
  return v;
}

// ---- The voice table ----

int32_t Audio_VoiceCount() { return static_cast<int32_t>(State().voices.Count()); }

CNoise* Audio_VoiceAt(int32_t index) {
  cOwningArrayDelete<CNoise*>& t = State().voices;
  return index >= 0 && index < t.Count() ? t[index] : nullptr;
}

// Once a fade-out stop has begun the id no longer resolves, so pausing, resuming, gain and pitch
// changes by voice id do nothing, although the voice holds its source for up to two more ticks.
CNoise* Audio_FindNoise(int32_t voiceId) {
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) {
    CNoise* v = t[i];
    if (v->playing != 0 && v->stopCountdown == 0 && v->voiceId == voiceId) return v;
  }
  return nullptr;
}

CNoise* Audio_FindNoiseForSound(int32_t soundId) {
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) {
    CNoise* v = t[i];
    if (v->stopCountdown == 0 && v->soundId == soundId) return v;
  }
  return nullptr;
}

uint32_t Audio_NoiseSource(const CNoise* voice) { return Audio_SourceId(voice->sourceIndex); }

int32_t Audio_NoiseSourceState(const CNoise* voice) {
  const uint32_t source = Audio_NoiseSource(voice);
  return source != 0 ? AudioSource_State(source) : AL_INITIAL;
}

bool Audio_NoiseAudible(const CNoise* voice) {
  if (voice->playing == 0) return false;
  const cAudio_Sound* sound = Audio_GetSound(voice->soundId);
  if (sound == nullptr) return false;
  if (sound->OggBacked()) return true;
  const int32_t state = Audio_NoiseSourceState(voice);
  return state == AL_PLAYING || state == AL_PAUSED;
}

// ---- Playing ----

int32_t Audio_PlaySoundSimple(int32_t soundId, float priority, int32_t loop) {
  if (!Audio_EngineOn()) return -1;
  int32_t result = 0;
  CNoise* v = SetUpPlay(soundId, priority, loop, -1, &result);
  if (v == nullptr) return result;
  cAudio_Sound* sound = Audio_GetSound(soundId);
  const uint32_t source = Audio_NoiseSource(v);
  ReportPendingError("Error before playing sample %d\n");
  alSourcef(source, AL_MAX_DISTANCE, kPlainMaxDistance);
  alSourcef(source, AL_GAIN, sound->gain);
  alSourcef(source, AL_PITCH, sound->pitch);
  // Sources are reused between plays and keep their old settings, so a relative position of 0 is
  // set each time. It puts the sound at the listener, whatever a positional play left behind.
  alSourcei(source, AL_SOURCE_RELATIVE, 1);
  alSource3f(source, AL_POSITION, 0.0f, 0.0f, 0.0f);
  alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
  StartNoise(sound, v);
  ReportPendingError("Error playing simple sound %d\n");
  return result;
}

int32_t Audio_PlaySoundAt(int32_t soundId, float x, float y, float z, float falloffRef,
                          float falloffMax, float falloffFactor, int32_t loop, float priority) {
  if (!Audio_EngineOn()) return -1;
  int32_t result = 0;
  CNoise* v = SetUpPlay(soundId, priority, loop, 0, &result);
  if (v == nullptr) return result;
  cAudio_Sound* sound = Audio_GetSound(soundId);
  const uint32_t source = Audio_NoiseSource(v);
  ReportPendingError("Error prior to playing sample %d\n");
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_GAIN, sound->gain);
  alSourcef(source, AL_PITCH, sound->pitch);
  ReportPendingError("Error setting audio sample buffer %d\n");
  alSourcef(source, AL_MAX_DISTANCE, falloffMax);
  alSourcei(source, AL_DISTANCE_MODEL, Audio_FalloffSourceModel());
  ReportPendingError("Error playing sample %d\n");
  alSourcef(source, AL_REFERENCE_DISTANCE, falloffRef);
  alSourcef(source, AL_ROLLOFF_FACTOR, falloffFactor);
  alSource3f(source, AL_POSITION, x, y, z);
  alSource3f(source, AL_VELOCITY, 0.0f, 0.0f, 0.0f);
  ReportPendingError("Error updating audio sample position %d\n");
  StartNoise(sound, v);
  return result;
}

int32_t Audio_PlaySoundOn(int32_t emitterIndex, int32_t soundId, int32_t loop, float priority) {
  if (!Audio_EngineOn()) return -1;
  ReportPendingError("Error prior to playing sample 2 %d\n");
  // The emitter is checked before SetUpPlay, so that a refused play doesn't steal a voice from
  // another sound.
  CEmitter* e = Audio_EmitterGet(emitterIndex);
  if (e == nullptr || e->active == 0) {
    g_pOutputConsole->Output("Audio_PlaySound Attempting to play sound on inactive emitter %d\n",
                             emitterIndex);
    return -1;
  }
  int32_t result = 0;
  CNoise* v = SetUpPlay(soundId, priority, loop, 0, &result);
  if (v == nullptr) return result;
  Audio_EmitterAddVoice(e, v);
  cAudio_Sound* sound = Audio_GetSound(soundId);
  const uint32_t source = Audio_NoiseSource(v);
  ReportPendingError("Error prior to playing sample %d\n");
  alSourcei(source, AL_SOURCE_RELATIVE, 0);
  alSourcef(source, AL_MAX_DISTANCE, e->falloffMax);
  alSourcei(source, AL_DISTANCE_MODEL, Audio_FalloffSourceModel());
  alSourcef(source, AL_GAIN, sound->gain * e->gain);
  alSourcef(source, AL_PITCH, sound->pitch * e->pitch);
  alSourcef(source, AL_REFERENCE_DISTANCE, e->falloffRef);
  alSourcef(source, AL_ROLLOFF_FACTOR, e->falloffFactor);
  alSource3f(source, AL_POSITION, e->x, e->y, e->z);
  alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
  StartNoise(sound, v);
  ReportPendingError("Error playing sample %d\n");
  return result;
}

// ---- Stopping, pausing ----

void Audio_StopSound(int32_t id) {
  if (!Audio_EngineOn()) return;
  if (IsVoiceId(id)) {
    Audio_StopNoise(Audio_FindNoise(id), false);
    return;
  }
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) {
    if (t[i]->soundId == id && t[i]->stoppingNow == 0) Audio_StopNoise(t[i], false);
  }
}

void Audio_StopAll(bool immediate) {
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) Audio_StopNoise(t[i], immediate);
}

void Audio_StopNoise(CNoise* v, bool immediate) {
  if (v == nullptr || v->playing == 0) return;
  const uint32_t source = Audio_NoiseSource(v);
  if (!immediate) {
    // A second request must not set the countdown back to 1, or repeated stops would keep the
    // voice from ever ending.
    if (v->stopCountdown != 0) return;
    v->stopCountdown = 1;
    // The source keeps running in silence, and its voice stays taken until AdvanceVoices counts to
    // 3. The very low priority puts it first in line for stealing meanwhile.
    v->gain = 0.0f;
    v->priority = kFadingVoicePriority;
    alSourcef(source, AL_GAIN, 0.0f);
    return;
  }
  v->stoppingNow = 1;
  if (v->ogg != 0) g_OggAudio.StopChannel(v->sourceIndex);
  alSourceStop(source);
  if (const int32_t err = alGetError()) {
    g_pOutputConsole->Output("Error stopping sound %d error code %d\n", v->soundId, err);
  }
  Audio_ReleaseNoise(v);
}

// Frees the voice for the next play but leaves voiceId and soundId in place, so searches by sound
// must check playing where it matters. The queue is told first, while the voice still reads as
// playing.
void Audio_ReleaseNoise(CNoise* v) {
  Audio_PlayQueueVoiceReleased(v);
  v->playing = 0;
  v->stopCountdown = 0;
  v->stoppingNow = 0;
  Audio_EmitterRemoveVoice(v);
  // The mixer accepts a change of AL_BUFFER only on a source that isn't playing or paused.
  // AllocNoise and Audio_StopNoise both get here with it stopped or never started.
  alSourcei(Audio_NoiseSource(v), AL_BUFFER, 0);
}

void Audio_PauseSound(int32_t id) {
  if (!Audio_EngineOn()) return;
  if (IsVoiceId(id)) {
    PauseNoise(Audio_FindNoise(id));
    return;
  }
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) {
    if (t[i]->soundId == id) PauseNoise(t[i]);
  }
}

void Audio_ResumeSound(int32_t id) {
  if (!Audio_EngineOn()) return;
  if (IsVoiceId(id)) {
    ResumeNoise(Audio_FindNoise(id));
    return;
  }
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) {
    if (t[i]->soundId == id) ResumeNoise(t[i]);
  }
}

void Audio_PauseAll() {
  if (!Audio_EngineOn()) return;
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) PauseNoise(t[i]);
}

void Audio_ResumeAll() {
  if (!Audio_EngineOn()) return;
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) ResumeNoise(t[i]);
}

int32_t Audio_ChannelCountFor(int32_t n) {
  n = std::clamp(n, 2, kMaxSourceCount);
  // 5 gives 5 + 1 = 6, 7 gives 7 + 3 = 10 and 8 stays 8. A request of 1 is raised to 2 first and
  // gives 4.
  return n + n % 4;
}

void Audio_SetChannelCount(int32_t n) {
  if (!Audio_EngineOn()) return;
  n = Audio_ChannelCountFor(n);
  // The rounded count is compared, so asking for 5 while 6 sources exist cuts off no sound.
  if (n == g_AudioEngine.sourceCount) return;
  g_pOutputConsole->Output("Audio setting channel count to %d\n", n);
  // The order matters: sounds stop and buffers come off while the old sources still exist, then
  // the voices go, since each is bound to an old source index, and only then are the sources made
  // anew.
  Audio_StopAll(true);
  for (const uint32_t source : g_AudioEngine.sourceIds) alSourcei(source, AL_BUFFER, 0);
  Audio_FreeVoices();
  Audio_CreateSources(n);
}

void Audio_FreeVoices() {
  g_OggAudio.Reset();  // the channels point at the voices
  Audio_EmittersDropVoices();
  cArray_SetLength(&State().voices, 0);
}

bool Audio_GroupHasPlayingVoice(int32_t group) {
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) {
    // Voices in a fade-out still count, so after Audio_StopGroupVoices the group reads as playing
    // until the countdowns end.
    if (t[i]->playing == 0) continue;
    const cAudio_Sound* s = Audio_GetSound(t[i]->soundId);
    if (s != nullptr && s->audioGroup == group) return true;
  }
  return false;
}

void Audio_StopGroupVoices(int32_t group) {
  cOwningArrayDelete<CNoise*>& t = State().voices;
  for (int64_t i = 0; i < t.Count(); ++i) {
    const cAudio_Sound* s = Audio_GetSound(t[i]->soundId);
    if (t[i]->playing != 0 && s != nullptr && s->audioGroup == group) Audio_StopNoise(t[i], false);
  }
}
