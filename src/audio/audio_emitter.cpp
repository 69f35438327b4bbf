// Emitters, the listener and the falloff model: the records scripts move around, and what of
// them reaches the mixer's sources and listener. Stored values reach playing voices either at
// once (pitch, falloff) or in the audio tick (position, velocity, gain).
#include "audio/audio_emitter.h"

#include "audio/al.h"
#include "audio/audio_sound.h"
#include "audio/audio_voice.h"
#include "platform/console.h"

namespace {

// Keeps one shared state that the setters write and the two tick functions read, so a moved
// emitter or listener is heard from the next tick on. A voice and its emitter point at each other:
// Audio_EmitterAddVoice makes the link, and Audio_EmitterRemoveVoice, Audio_EmittersDropVoices or
// the tick undoes both ends. Emitter numbers are table indices, so a freed record stays in its
// slot with its active flag cleared. Pitch, falloff distances, master gain and the falloff model
// go to the mixer in the setter itself.
struct EmitterState {
  cOwningArrayDelete<CEmitter*> table;
  AudioListener listener;
  uint32_t defaultListenerMask = 1;
  int32_t falloffModel = 0;
};

EmitterState& State() {
  static EmitterState state;
  return state;
}

// The mixer value of a script falloff model 0 .. 8.
int32_t MixerModel(int32_t model) { return model == 0 ? AL_NONE : AL_DISTANCE_MODEL + model; }

// The slot's record when the engine is on, else null.
CEmitter* LiveSlot(int32_t index) { return Audio_EngineOn() ? Audio_EmitterGet(index) : nullptr; }

// Playing, not being faded out and bound to a source.
bool Steady(const CNoise* v) {
  // Null is accepted because the voice lists have holes. A voice with a stop countdown running is
  // left out, so a fade under way is neither restarted nor given a new pitch.
  return v != nullptr && v->playing != 0 && v->stopCountdown == 0 && v->sourceIndex >= 0;
}

void ResetEmitter(CEmitter* e) {
  e->x = e->y = e->z = 0.0f;
  e->vx = e->vy = e->vz = 0.0f;
  e->falloffRef = 100.0f;
  e->falloffMax = 100000.0f;
  e->falloffFactor = 1.0f;
  e->gain = 1.0f;
  e->pitch = 1.0f;
  // The default mask is copied at creation, so changing the default later leaves existing emitters
  // as they are.
  e->listenerMask = State().defaultListenerMask;
  cArray_SetLength(&e->voices, 0);
  e->active = 1;
}

}  // namespace

// ---- Emitters ----

CEmitter* Audio_EmitterGet(int32_t index) {
  cOwningArrayDelete<CEmitter*>& t = State().table;
  // An inactive record is still returned; callers that need a live emitter must test active
  // themselves.
  if (index < 0 || index >= t.Count()) return nullptr;
  return t[index];
}

int32_t Audio_EmitterCreate() {
  if (!Audio_EngineOn()) return -1;
  cOwningArrayDelete<CEmitter*>& t = State().table;
  const int32_t n = static_cast<int32_t>(t.Count());
  for (int32_t i = 0; i < n; ++i) {
    // Slots added by earlier growth are null until first needed. A new record starts with active
    // 0, so the next test takes it at once.
    if (t[i] == nullptr) t[i] = new CEmitter();
    if (t[i]->active == 0) {
      ResetEmitter(t[i]);
      return i;
    }
  }
  // Reached only when all n slots are active. From an empty table the first call grows it to 8 and
  // returns 0, the next seven fill slots 1 to 7, and the ninth grows it to 16 and returns 8.
  if (!cArray_SetLength(&t, int64_t{n} + kEmitterTableGrowth)) return -1;
  t[n] = new CEmitter();
  ResetEmitter(t[n]);
  return n;
}

void Audio_EmitterFree(int32_t index) {
  CEmitter* e = LiveSlot(index);
  if (e == nullptr) return;
  for (int64_t i = 0; i < e->voices.Count(); ++i) {
    const CNoise* v = e->voices[i];
    // Voices already fading are left to finish. The record itself stays, so their emitter pointers
    // remain valid.
    if (Steady(v)) Audio_StopSound(v->voiceId);
  }
  e->active = 0;
}

bool Audio_EmitterExists(int32_t index) {
  const CEmitter* e = LiveSlot(index);
  // Stricter than the other accessors here, which also read and write a freed emitter's record.
  return e != nullptr && e->active != 0;
}

void Audio_EmitterPosition(int32_t index, float x, float y, float z) {
  if (CEmitter* e = LiveSlot(index)) {
    e->x = x;
    e->y = y;
    e->z = z;
  }
}

void Audio_EmitterVelocity(int32_t index, float x, float y, float z) {
  if (CEmitter* e = LiveSlot(index)) {
    e->vx = x;
    e->vy = y;
    e->vz = z;
  }
}

void Audio_EmitterGain(int32_t index, float gain) {
  CEmitter* e = LiveSlot(index);
  // A NaN fails this comparison too, so the old gain stays.
  if (e != nullptr && gain >= 0.0f) e->gain = gain;
}

void Audio_EmitterPitch(int32_t index, float pitch) {
  CEmitter* e = LiveSlot(index);
  if (e == nullptr || !(pitch >= 0.0f)) return;
  e->pitch = pitch;
  for (int64_t i = 0; i < e->voices.Count(); ++i) {
    const CNoise* v = e->voices[i];
    if (!Steady(v)) continue;
    if (const cAudio_Sound* s = Audio_GetSound(v->soundId)) {
      // The source gets the product of both pitches: an asset at 1.5 on an emitter at 2 plays at
      // 3. A later call starts again from the asset's pitch, so factors do not pile up.
      alSourcef(Audio_NoiseSource(v), AL_PITCH, s->pitch * e->pitch);
    }
  }
}

void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor) {
  CEmitter* e = LiveSlot(index);
  if (e == nullptr) return;
  e->falloffRef = reference;
  e->falloffMax = maximum;
  e->falloffFactor = factor;
  for (int64_t i = 0; i < e->voices.Count(); ++i) {
    const CNoise* v = e->voices[i];
    if (v == nullptr || !Audio_NoiseAudible(v)) continue;
    const uint32_t source = Audio_NoiseSource(v);
    alSourcef(source, AL_MAX_DISTANCE, maximum);
    alSourcef(source, AL_REFERENCE_DISTANCE, reference);
    alSourcef(source, AL_ROLLOFF_FACTOR, factor);
    // Reading the error also clears it, so one check covers the three calls above. The number
    // printed is the mixer's error code, not the emitter's index.
    if (const int32_t err = alGetError())
      g_pOutputConsole->Output("Error updating audio emitter %d\n", err);
  }
}

void Audio_EmitterGetPosition(int32_t index, float out[3]) {
  const CEmitter* e = LiveSlot(index);
  out[0] = e != nullptr ? e->x : 0.0f;
  out[1] = e != nullptr ? e->y : 0.0f;
  out[2] = e != nullptr ? e->z : 0.0f;
}

void Audio_EmitterGetVelocity(int32_t index, float out[3]) {
  const CEmitter* e = LiveSlot(index);
  out[0] = e != nullptr ? e->vx : 0.0f;
  out[1] = e != nullptr ? e->vy : 0.0f;
  out[2] = e != nullptr ? e->vz : 0.0f;
}

float Audio_EmitterGetGain(int32_t index) {
  const CEmitter* e = LiveSlot(index);
  return e != nullptr ? e->gain : 0.0f;
}

float Audio_EmitterGetPitch(int32_t index) {
  const CEmitter* e = LiveSlot(index);
  return e != nullptr ? e->pitch : 1.0f;
}

uint32_t Audio_EmitterGetListenerMask(int32_t index) {
  const CEmitter* e = LiveSlot(index);
  return e != nullptr ? e->listenerMask : 1u;
}

void Audio_EmitterSetListenerMask(int32_t index, uint32_t mask) {
  // Voices took their copy of the mask in Audio_EmitterAddVoice, so those already in the list keep
  // the old one.
  if (CEmitter* e = LiveSlot(index)) e->listenerMask = mask;
}

int32_t Audio_CountEmitters() {
  cOwningArrayDelete<CEmitter*>& t = State().table;
  int32_t n = 0;
  // Freed emitters count as well, since their records stay. After the first creation this gives 1,
  // while Audio_EmitterSlotCount gives 8.
  for (int64_t i = 0; i < t.Count(); ++i) n += t[i] != nullptr ? 1 : 0;
  return n;
}

int32_t Audio_EmitterSlotCount() { return static_cast<int32_t>(State().table.Count()); }

void Audio_EmitterAddVoice(CEmitter* emitter, CNoise* voice) {
  voice->emitter = emitter;
  voice->listenerMask = emitter->listenerMask;
  cArray<CNoise*>& list = emitter->voices;
  for (int64_t i = 0; i < list.Count(); ++i) {
    // A listed voice whose playing flag is 0 counts as free and can be overwritten here, so a
    // voice that must keep its place needs the flag set before another one is added.
    if (list[i] == nullptr || list[i]->playing == 0) {
      list[i] = voice;
      return;
    }
  }
  const int64_t n = list.Count();
  if (cArray_SetLength(&list, n + 1)) list[n] = voice;
}

void Audio_EmitterRemoveVoice(CNoise* voice) {
  CEmitter* e = voice->emitter;
  voice->emitter = nullptr;
  if (e == nullptr) return;
  for (int64_t i = 0; i < e->voices.Count(); ++i) {
    // The slot becomes a hole instead of the list being shortened, so indices stay put for a loop
    // that is walking it. The search runs to the end and clears repeated entries too.
    if (e->voices[i] == voice) e->voices[i] = nullptr;
  }
}

void Audio_EmittersDropVoices() {
  cOwningArrayDelete<CEmitter*>& t = State().table;
  for (int64_t i = 0; i < t.Count(); ++i) {
    if (t[i] == nullptr) continue;
    for (int64_t j = 0; j < t[i]->voices.Count(); ++j) {
      // Both ends of the link are cut, because the voices may outlive the list and would otherwise
      // still name this emitter.
      if (CNoise* v = t[i]->voices[j]) v->emitter = nullptr;
    }
    cArray_SetLength(&t[i]->voices, 0);
  }
}

void Audio_EmittersTick() {
  cOwningArrayDelete<CEmitter*>& t = State().table;
  for (int64_t i = 0; i < t.Count(); ++i) {
    CEmitter* e = t[i];
    if (e == nullptr || e->active == 0) continue;
    for (int64_t j = 0; j < e->voices.Count(); ++j) {
      CNoise* v = e->voices[j];
      if (v == nullptr) continue;
      // This is where a voice that ended by itself is noticed: its flags are cleared and both
      // links are cut. The hole left behind is reused by Audio_EmitterAddVoice.
      if (!Audio_NoiseAudible(v)) {
        v->playing = 0;
        v->stopCountdown = 0;
        v->stoppingNow = 0;
        v->emitter = nullptr;
        e->voices[j] = nullptr;
        continue;
      }
      const uint32_t source = Audio_NoiseSource(v);
      alSource3f(source, AL_POSITION, e->x, e->y, e->z);
      alSource3f(source, AL_VELOCITY, e->vx, e->vy, e->vz);
      if (const int32_t err = alGetError())
        g_pOutputConsole->Output("Error updating audio emitter %d\n", err);
    }
  }
}

// ---- Listener ----

void Audio_ListenerReset() { State().listener = AudioListener{}; }

// Position, velocity and orientation written through this reference go out with the next tick.
// Gain does not, as Audio_ListenerTick never sends it; use Audio_SetMasterGain for that.
AudioListener& Audio_Listener() { return State().listener; }

void Audio_ListenerSetPosition(int32_t index, float x, float y, float z) {
  if (index != 0) return;
  float* p = State().listener.position;
  p[0] = x;
  p[1] = y;
  p[2] = z;
}

void Audio_ListenerSetVelocity(int32_t index, float x, float y, float z) {
  if (index != 0) return;
  float* v = State().listener.velocity;
  v[0] = x;
  v[1] = y;
  v[2] = z;
}

void Audio_ListenerSetOrientation(int32_t index, const float values[6]) {
  if (index != 0) return;
  for (int i = 0; i < 6; ++i) State().listener.orientation[i] = values[i];
}

void Audio_SetMasterGain(int32_t index, float gain) {
  if (index != 0 || !Audio_EngineOn()) return;
  // Negative gains and NaN become 0, which mutes; an emitter's gain setter ignores such values
  // instead.
  if (!(gain >= 0.0f)) gain = 0.0f;
  State().listener.gain = gain;
  alListenerf(AL_GAIN, gain);
}

float Audio_GetMasterGain(int32_t index) { return index == 0 ? State().listener.gain : 0.0f; }

void Audio_ListenerTick() {
  // Mixer calls need a current context, so without one the stored values simply wait for a later
  // tick.
  if (alcGetCurrentContext() == nullptr) return;
  const AudioListener& l = State().listener;
  alListener3f(AL_POSITION, l.position[0], l.position[1], l.position[2]);
  // Each call gets its own check because reading the error clears it, which lets the message name
  // the value that was refused.
  if (const int32_t err = alGetError())
    g_pOutputConsole->Output("Error setting listener position %d\n", err);
  alListener3f(AL_VELOCITY, l.velocity[0], l.velocity[1], l.velocity[2]);
  if (const int32_t err = alGetError())
    g_pOutputConsole->Output("Error setting listener velocity %d\n", err);
  alListenerfv(AL_ORIENTATION, l.orientation);
  if (const int32_t err = alGetError()) {
    g_pOutputConsole->Output("Error setting listener orientation %d\n", err);
  }
}

uint32_t Audio_GetDefaultListenerMask() { return State().defaultListenerMask; }

void Audio_SetDefaultListenerMask(uint32_t mask) { State().defaultListenerMask = mask; }

// ---- Falloff ----

void Audio_FalloffSetModel(int32_t model) {
  if (g_AudioEngine.noAudio) return;
  // Stored before the range check, so an unknown number is kept as well. After model 9 the mixer
  // still uses its previous model, Audio_FalloffModel returns 9 and Audio_FalloffSourceModel
  // returns -1.
  State().falloffModel = model;
  if (model >= 0 && model < kFalloffModelCount) {
    alDistanceModel(MixerModel(model));
  } else {
    g_pOutputConsole->Output("Attempting to set audio falloff to unknown model\n");
  }
}

int32_t Audio_FalloffModel() { return State().falloffModel; }

int32_t Audio_FalloffSourceModel() {
  const int32_t model = State().falloffModel;
  if (model >= 0 && model < kFalloffModelCount) return MixerModel(model);
  g_pOutputConsole->Output("Audio falloff is an unknown model\n");
  return -1;
}

void Audio_EmittersReset() {
  EmitterState& s = State();
  // Voices' emitter pointers are not touched here; call Audio_EmittersDropVoices first while
  // voices are still linked. The falloff model is reset only in this state and is not sent to the
  // mixer.
  cArray_SetLength(&s.table, 0);
  s.listener = AudioListener{};
  s.defaultListenerMask = 1;
  s.falloffModel = 0;
}
