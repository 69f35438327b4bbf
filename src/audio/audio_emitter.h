// Emitters, the listener and the falloff model. An emitter is a moving sound source with its own
// falloff distances, gain, pitch and listener mask; the voices that play on it take its position
// and velocity every audio tick. Emitter slots are made on demand, 8 at a time, and never deleted
// before shut-down: a freed emitter keeps its values with its active flag cleared. There is one
// listener (index 0, "default", mask 1), which also carries the master gain. Main thread only.
#pragma once

#include <cstdint>

#include "platform/c_array.h"

struct CNoise;

constexpr int32_t kEmitterTableGrowth = 8;
constexpr int32_t kFalloffModelCount = 9;  // script models 0 .. 8

struct CEmitter {
  float x = 0.0f, y = 0.0f, z = 0.0f;
  float vx = 0.0f, vy = 0.0f, vz = 0.0f;
  int8_t active = 0;
  float falloffRef = 100.0f;
  float falloffMax = 100000.0f;
  float falloffFactor = 1.0f;
  float gain = 1.0f;
  float pitch = 1.0f;
  uint32_t listenerMask = 1;
  cArray<CNoise*> voices;  // not owned; empty slots are null
};

struct AudioListener {
  float position[3] = {};
  float velocity[3] = {};
  float orientation[6] = {0.0f, 0.0f, 1.0f, 0.0f, 1.0f, 0.0f};  // look-at, then up
  float gain = 1.0f;                                            // the master gain
};

// ---- Emitters (an index outside the table or an empty slot does nothing) ----
int32_t Audio_EmitterCreate();  // index, or -1 when the engine is off
void Audio_EmitterFree(int32_t index);
bool Audio_EmitterExists(int32_t index);
CEmitter* Audio_EmitterGet(int32_t index);  // the slot's record, active or not, else null
void Audio_EmitterPosition(int32_t index, float x, float y, float z);
void Audio_EmitterVelocity(int32_t index, float x, float y, float z);
void Audio_EmitterGain(int32_t index, float gain);    // ignored unless gain >= 0
void Audio_EmitterPitch(int32_t index, float pitch);  // ignored unless pitch >= 0
void Audio_EmitterFalloff(int32_t index, float reference, float maximum, float factor);
void Audio_EmitterGetPosition(int32_t index, float out[3]);  // (0, 0, 0) when missing
void Audio_EmitterGetVelocity(int32_t index, float out[3]);
float Audio_EmitterGetGain(int32_t index);             // 0 when missing
float Audio_EmitterGetPitch(int32_t index);            // 1 when missing
uint32_t Audio_EmitterGetListenerMask(int32_t index);  // 1 when missing
void Audio_EmitterSetListenerMask(int32_t index, uint32_t mask);
int32_t Audio_CountEmitters();  // slots that hold a record
int32_t Audio_EmitterSlotCount();
// Puts the voice into the first free slot of the emitter's list (empty or not playing).
void Audio_EmitterAddVoice(CEmitter* emitter, CNoise* voice);
// Takes the voice out of its emitter's list and clears its emitter pointer.
void Audio_EmitterRemoveVoice(CNoise* voice);
// Empties every emitter's voice list (before the voice table is emptied).
void Audio_EmittersDropVoices();
// The tick's pass: finished voices leave their emitter, the others take its position and velocity.
void Audio_EmittersTick();

// ---- Listener (index 0 only) ----
void Audio_ListenerReset();  // the start-up values
AudioListener& Audio_Listener();
void Audio_ListenerSetPosition(int32_t index, float x, float y, float z);
void Audio_ListenerSetVelocity(int32_t index, float x, float y, float z);
void Audio_ListenerSetOrientation(int32_t index, const float values[6]);
void Audio_SetMasterGain(int32_t index, float gain);
float Audio_GetMasterGain(int32_t index);  // 0 for another index
// Sends position, velocity and orientation to the mixer (every tick).
void Audio_ListenerTick();
uint32_t Audio_GetDefaultListenerMask();
void Audio_SetDefaultListenerMask(uint32_t mask);

// ---- Falloff ----
void Audio_FalloffSetModel(int32_t model);
int32_t Audio_FalloffModel();  // the stored script number
// The mixer value of the stored model for a source; -1, with a message, for an unknown one.
int32_t Audio_FalloffSourceModel();

// Empties the emitter table and resets the listener, mask and model (the engine's reset).
void Audio_EmittersReset();
