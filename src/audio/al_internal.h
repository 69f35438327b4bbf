// The mixer's records, shared by the library's own files: buffers, sources, the context, and the
// output-device fields the kernels read. Other folders use al.h only.
// Invariants: a buffer stands in at most one source queue ('queueOwner' names it); a source's
// current buffer is null or a live buffer of the context; every record changes only under the
// context's lock.
#pragma once

#include <cstdint>

#include "audio/al.h"
#include "audio/al_device_internal.h"  // the device record

class Mutex;
struct ALsource;

constexpr uint32_t kALBufferOwned = 1;  // buffer flag: deleting the buffer frees its data

// The context's buffer and source lists are doubly linked through the records' own prev/next.
template <class T>
void ALu_ListAppend(T** head, T** tail, T* node) {
  node->next = nullptr;
  node->prev = *tail;
  (*tail != nullptr ? (*tail)->next : *head) = node;
  *tail = node;
}

template <class T>
void ALu_ListUnlink(T** head, T** tail, T* node) {
  (node->prev != nullptr ? node->prev->next : *head) = node->next;
  (node->next != nullptr ? node->next->prev : *tail) = node->prev;
  node->prev = nullptr;
}

struct ALbuffer {
  ALbuffer* next = nullptr;  // the context's buffer list
  ALbuffer* prev = nullptr;
  ALbuffer* queueNext = nullptr;  // the queue of the source that queues it
  ALbuffer* queuePrev = nullptr;
  ALsource* queueOwner = nullptr;  // the source whose queue holds it, or null
  const void* data = nullptr;      // interleaved frames in 'format'
  uint32_t size = 0;               // bytes of data
  int32_t format = 0;
  int32_t frequency = 0;
  uint32_t bytesPerFrame = 0;
  uint32_t loopStart = 0;  // frame a looping source restarts at; always 0
  uint32_t frameCount = 0;
  uint32_t flags = 0;
  uint32_t id = 0;
  char* name = nullptr;  // owned copy, or null
};

struct ALsource {
  ALsource* next = nullptr;  // active list, or the free list once deleted
  ALsource* prev = nullptr;
  ALbuffer* queueHead = nullptr;
  ALbuffer* queueTail = nullptr;
  int32_t buffersQueued = 0;
  int32_t buffersProcessed = 0;
  int32_t listenerMask = 1;
  uint32_t id = 0;
  int32_t state = AL_INITIAL;
  uint8_t justStarted = 0;
  uint8_t flat = 0;
  float lastGains[kALGainCount] = {};
  float lastPitchFactor = 0.0f;
  int64_t playTimeStamp = 0;  // microseconds
  int32_t startFrames = 0;    // frames of the block after a mid-block start; 0 = the whole block
  float pitch = 1.0f;
  float appliedGain = 1.0f;
  float requestedGain = 1.0f;
  float coneOuterGain = 0.0f;
  float minGain = 0.0f;
  float maxGain = 1.0f;
  float coneInnerAngle = 360.0f;
  float coneOuterAngle = 360.0f;
  float referenceDistance = 1.0f;
  float maxDistance = 3.4028235e38f;
  float rolloffFactor = 1.0f;
  float position[3] = {};
  float velocity[3] = {};
  float direction[3] = {};
  uint8_t relative = 0;
  uint8_t looping = 0;
  int32_t distanceModel = AL_INVERSE_DISTANCE_CLAMPED;
  uint32_t offset = 0;    // frame index into the current buffer
  uint32_t fraction = 0;  // 1/16384 frames past 'offset'
  float dopplerFactor = 1.0f;
  ALbuffer* currentBuffer = nullptr;
  int32_t sourceType = AL_UNDETERMINED;
  float pitchFactor = 0.0f;  // the Doppler pitch factor of the last mixing pass
};

struct ALCcontext_struct {
  int32_t distanceModel = 0;
  float listenerPosition[3] = {};
  float listenerVelocity[3] = {};
  float listenerUp[3] = {0.0f, 1.0f, 0.0f};
  float listenerAt[3] = {0.0f, 0.0f, -1.0f};
  float listenerGain = 1.0f;
  float dopplerFactor = 1.0f;
  float dopplerVelocity = 1.0f;
  float speedOfSound = 343.3f;
  int32_t playListenerMask = 1;
  Mutex* lock = nullptr;  // "ALC", recursive
  ALsource* activeHead = nullptr;
  ALsource* activeTail = nullptr;
  uint32_t nextSourceId = 1;
  ALsource* freeSources = nullptr;  // singly linked through 'next'
  ALbuffer* bufferHead = nullptr;
  ALbuffer* bufferTail = nullptr;
  uint32_t nextBufferId = 1;
  ALCdevice* device = nullptr;
};

// ---- Shared by the library's files ----
void ALu_SetError(int32_t code);  // stores the code in the error word
// The current context's buffer with that id, or null (the caller holds the lock).
ALbuffer* ALu_FindBuffer(ALCcontext* context, uint32_t id);
// The current context, locked for the guard's lifetime; context() is null when none is current.
class ALContextLock {
 public:
  ALContextLock();
  ~ALContextLock();
  ALContextLock(const ALContextLock&) = delete;
  ALContextLock& operator=(const ALContextLock&) = delete;
  ALCcontext* context() const { return m_context; }

 private:
  ALCcontext* m_context;
};
