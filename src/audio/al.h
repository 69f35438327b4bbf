// The mixer's library interface: buffers of sample data, one context with its listener, and the
// sources that play buffers, under the OpenAL names and enumerant values the audio engine calls.
// Invariants: every call works on the one current context under its recursive "ALC" lock; a
// failing call changes nothing and leaves its code in the process-wide error word (the last error
// wins); buffer and source ids come from counters that only grow, so no id names two things.
#pragma once

#include <cstdint>

struct ALCcontext_struct;
struct ALCdevice_struct;
using ALCcontext = ALCcontext_struct;
using ALCdevice = ALCdevice_struct;

// ---- Error codes ----
constexpr int32_t AL_NO_ERROR = 0;
constexpr int32_t AL_INVALID_NAME = 0xA001;
constexpr int32_t AL_INVALID_ENUM = 0xA002;
constexpr int32_t AL_INVALID_VALUE = 0xA003;

// ---- Sample formats ----
constexpr int32_t AL_FORMAT_MONO8 = 0x1100;
constexpr int32_t AL_FORMAT_MONO16 = 0x1101;
constexpr int32_t AL_FORMAT_STEREO8 = 0x1102;
constexpr int32_t AL_FORMAT_STEREO16 = 0x1103;
constexpr int32_t AL_FORMAT_QUAD8 = 0x1204;
constexpr int32_t AL_FORMAT_QUAD16 = 0x1205;
constexpr int32_t AL_FORMAT_QUAD32 = 0x1206;
constexpr int32_t AL_FORMAT_REAR8 = 0x1207;
constexpr int32_t AL_FORMAT_REAR16 = 0x1208;
constexpr int32_t AL_FORMAT_REAR32 = 0x1209;
constexpr int32_t AL_FORMAT_51CHN8 = 0x120A;
constexpr int32_t AL_FORMAT_51CHN16 = 0x120B;
constexpr int32_t AL_FORMAT_51CHN32 = 0x120C;
constexpr int32_t AL_FORMAT_61CHN8 = 0x120D;
constexpr int32_t AL_FORMAT_61CHN16 = 0x120E;
constexpr int32_t AL_FORMAT_61CHN32 = 0x120F;
constexpr int32_t AL_FORMAT_71CHN8 = 0x1210;
constexpr int32_t AL_FORMAT_71CHN16 = 0x1211;
constexpr int32_t AL_FORMAT_71CHN32 = 0x1212;
constexpr int32_t AL_FORMAT_QUAD8_LOKI = 0x10004;
constexpr int32_t AL_FORMAT_QUAD16_LOKI = 0x10005;
constexpr int32_t AL_FORMAT_MONO_FLOAT32 = 0x10010;
constexpr int32_t AL_FORMAT_STEREO_FLOAT32 = 0x10011;
constexpr int32_t AL_FORMAT_MONO_DOUBLE_EXT = 0x10012;
constexpr int32_t AL_FORMAT_STEREO_DOUBLE_EXT = 0x10013;

// ---- Buffer parameters ----
constexpr int32_t AL_FREQUENCY = 0x2001;
constexpr int32_t AL_BITS = 0x2002;
constexpr int32_t AL_CHANNELS = 0x2003;
constexpr int32_t AL_SIZE = 0x2004;

// ---- Listener and source parameters ----
constexpr int32_t AL_SOURCE_RELATIVE = 0x202;
constexpr int32_t AL_CONE_INNER_ANGLE = 0x1001;
constexpr int32_t AL_CONE_OUTER_ANGLE = 0x1002;
constexpr int32_t AL_PITCH = 0x1003;
constexpr int32_t AL_POSITION = 0x1004;
constexpr int32_t AL_DIRECTION = 0x1005;
constexpr int32_t AL_VELOCITY = 0x1006;
constexpr int32_t AL_LOOPING = 0x1007;
constexpr int32_t AL_BUFFER = 0x1009;
constexpr int32_t AL_GAIN = 0x100A;
constexpr int32_t AL_MIN_GAIN = 0x100D;
constexpr int32_t AL_MAX_GAIN = 0x100E;
constexpr int32_t AL_ORIENTATION = 0x100F;
constexpr int32_t AL_SOURCE_STATE = 0x1010;
constexpr int32_t AL_INITIAL = 0x1011;
constexpr int32_t AL_PLAYING = 0x1012;
constexpr int32_t AL_PAUSED = 0x1013;
constexpr int32_t AL_STOPPED = 0x1014;
constexpr int32_t AL_BUFFERS_QUEUED = 0x1015;
constexpr int32_t AL_BUFFERS_PROCESSED = 0x1016;
constexpr int32_t AL_REFERENCE_DISTANCE = 0x1020;
constexpr int32_t AL_ROLLOFF_FACTOR = 0x1021;
constexpr int32_t AL_CONE_OUTER_GAIN = 0x1022;
constexpr int32_t AL_MAX_DISTANCE = 0x1023;
constexpr int32_t AL_SEC_OFFSET = 0x1024;
constexpr int32_t AL_SAMPLE_OFFSET = 0x1025;
constexpr int32_t AL_BYTE_OFFSET = 0x1026;
constexpr int32_t AL_SOURCE_TYPE = 0x1027;
constexpr int32_t AL_UNDETERMINED = 0x1030;
constexpr int32_t AL_DOPPLER_FACTOR = 0xC000;
constexpr int32_t AL_DISTANCE_MODEL = 0xD000;
constexpr int32_t AL_SOURCE_FLAT = 0xE000;  // a source that is not spatialised

// ---- Distance models ----
constexpr int32_t AL_NONE = 0;
constexpr int32_t AL_INVERSE_DISTANCE = 0xD001;
constexpr int32_t AL_INVERSE_DISTANCE_CLAMPED = 0xD002;
constexpr int32_t AL_LINEAR_DISTANCE = 0xD003;
constexpr int32_t AL_LINEAR_DISTANCE_CLAMPED = 0xD004;
constexpr int32_t AL_EXPONENT_DISTANCE = 0xD005;
constexpr int32_t AL_EXPONENT_DISTANCE_CLAMPED = 0xD006;
constexpr int32_t AL_LINEAR_FADE_INVERSE_DISTANCE = 0xD007;
constexpr int32_t AL_LINEAR_FADE_EXPONENT_DISTANCE = 0xD008;

// ---- Sample formats ----
// Bytes per sample and channels of a format of the table; 0 for any other value.
int32_t ALu_BytesFromFormat(int32_t format);
int32_t ALu_ChannelsFromFormat(int32_t format);

// ---- Errors ----
int32_t alGetError();  // the last error, then AL_NO_ERROR; needs no context

// ---- Buffers (current context) ----
void alGenBuffers(int32_t n, uint32_t* ids);         // n new empty buffers, ids in creation order
void alDeleteBuffers(int32_t n, const uint32_t* ids);  // unknown ids ignored; buffers in use refused
bool alIsBuffer(uint32_t id);                        // false without a context
// Points the buffer at the caller's memory (no copy): the caller keeps it alive until the buffer
// is deleted or given other data.
void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency);
void alGetBufferi(uint32_t id, int32_t param, int32_t* out);
void alMarkBufferOwned(uint32_t id);                   // deleting the buffer frees its data
void alSetBufferName(uint32_t id, const char* text);   // a copy, for the debug overlay

// ---- Contexts (no lock) ----
ALCcontext* alcCreateContext(ALCdevice* device);  // not made current; null when memory runs out
bool alcMakeContextCurrent(ALCcontext* context);  // null clears the current context
ALCcontext* alcGetCurrentContext();
ALCdevice* alcGetContextsDevice(ALCcontext* context);
void alcDestroyContext(ALCcontext* context);  // the record and its lock; clear it as current first

// ---- Listener and context settings ----
void alListenerf(int32_t param, float v);
void alListener3f(int32_t param, float x, float y, float z);
void alListenerfv(int32_t param, const float* v);
void alDistanceModel(int32_t model);
void alSetPlayListenerMask(int32_t mask);

// ---- Sources ----
void alGenSources(int32_t n, uint32_t* ids);  // deleted records are handed out again first
void alDeleteSources(int32_t n, const uint32_t* ids);
void alSourcePlay(uint32_t id);
void alSourcePause(uint32_t id);
void alSourceStop(uint32_t id);
void alSourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* ids);
void alSourceUnqueueBuffers(uint32_t id, int32_t n, uint32_t* ids);
void alSourcef(uint32_t id, int32_t param, float v);
void alSourcei(uint32_t id, int32_t param, int32_t v);
void alSource3f(uint32_t id, int32_t param, float x, float y, float z);
void alGetSourcef(uint32_t id, int32_t param, float* out);
void alGetSourcei(uint32_t id, int32_t param, int32_t* out);
void alSourceListenerMask(uint32_t id, int32_t mask);

// ---- Mixer clock ----
// Microseconds of Timing_Time at the start of the current audio tick; alSourcePlay stamps it.
void ALu_SetAudioTickTime(int64_t time);
int64_t ALu_GetAudioTickTime();
