// Sounds made from script byte buffers: buffer sounds (ids 100000 + slot) whose mixer buffer
// points at a stretch of a byte buffer in place, and play queues (ids 200000 + slot) that play
// such stretches one after another and report each finished one as an Audio Playback event.
// The byte buffers live in the data layer; the audio layer reaches them through
// g_AudioBufferHooks, which the game layer fills. A buffer sound holds a reference on its byte
// buffer, so the buffer can be neither deleted nor resized while the sound exists.
// Main thread only.
#pragma once

#include <cstdint>

struct cAudio_Sound;
struct CNoise;

constexpr int32_t kBufferSoundIdBase = 100000;
constexpr int32_t kPlayQueueIdBase = 200000;
constexpr int32_t kAudioPlaybackEventKind = 74;

// One byte buffer as the audio layer sees it.
struct AudioByteBuffer {
  uint8_t* data = nullptr;
  int32_t used = 0;
  int32_t size = 0;
  int32_t type = 0;  // 1: buffer_grow
};

struct AudioBufferHooks {
  // Fills *out for an existing buffer; false for an unknown handle.
  bool (*getBuffer)(int32_t handle, AudioByteBuffer* out) = nullptr;
  // Adds 'delta' to the buffer's reference count; the new count (0 for an unknown handle).
  int32_t (*addRef)(int32_t handle, int32_t delta) = nullptr;
  // A new fast buffer of 'size' bytes: its handle, or -1.
  int32_t (*createBuffer)(int32_t size) = nullptr;
  // Sets the buffer's used byte count (clipped to its size).
  void (*setUsed)(int32_t handle, int32_t used) = nullptr;
  // Queues an asynchronous event whose buffer is deleted with its map after it has run.
  void (*queueEventWithBuffer)(int32_t map, int32_t buffer, int32_t kind) = nullptr;
};

extern AudioBufferHooks g_AudioBufferHooks;

// Byte-buffer value types accepted as sample formats, and the channel layouts.
constexpr int32_t kAudioBufferU8 = 1;
constexpr int32_t kAudioBufferS16 = 4;
constexpr int32_t kAudioMono = 0;
constexpr int32_t kAudioStereo = 1;
constexpr int32_t kAudio3D = 2;

// ---- Buffer sounds ----
int32_t Audio_CreateBufferSound(int32_t buffer, int32_t format, int32_t rate, int32_t offset,
                                int32_t length, int32_t channels);
int32_t Audio_FreeBufferSound(int32_t id);
cAudio_Sound* Audio_GetBufferSound(int32_t id);  // null unless an occupied slot

// ---- Play queues ----
int32_t Audio_CreatePlayQueue(int32_t format, int32_t rate, int32_t channels);
int32_t Audio_QueueSound(int32_t queueId, int32_t buffer, int32_t offset, int32_t length);
int32_t Audio_FreePlayQueue(int32_t queueId);
cAudio_Sound* Audio_GetPlayQueue(int32_t id);  // null unless an occupied slot
// The queue's own voice while it still belongs to the queue, else null.
CNoise* Audio_PlayQueueVoice(cAudio_Sound* queue, int32_t queueId);
// Unqueues every stretch the voice's source has finished, frees its buffer sound and, for a play
// queue, reports it with 'shutdown' as "queue_shutdown".
void Audio_ProcessQueue(CNoise* voice, int32_t soundId, int32_t shutdown);
// The audio tick's part: every play queue with a voice reports what has finished.
void Audio_TickPlayQueues();
// A voice being released: a queue's stretches still held are reported as discarded (mark 1)
// and the queue loses the voice.
void Audio_PlayQueueVoiceReleased(CNoise* voice);

// Frees every buffer sound and play queue (shut-down, restart); reports nothing.
void Audio_FreeBufferSounds();
