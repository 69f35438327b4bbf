// Mixer sources: creation from the free list or anew, parameters, play, pause and stop, and the
// buffer queue. A deleted source keeps everything it had and is handed out again first. Offsets
// are kept inside the current buffer, so the mixer never reads outside its data.
#include "audio/al_internal.h"

#include <cmath>
#include <new>

#include "platform/memory_manager.h"

namespace {

// Callers hold the context lock. Only the active list is searched, so a deleted source's id finds
// nothing until alGenSources hands that source out again under the same id.
ALsource* FindSource(ALCcontext* context, uint32_t id) {
  for (ALsource* s = context->activeHead; s != nullptr; s = s->next) {
    if (s->id == id) return s;
  }
  return nullptr;
}

void AppendActive(ALCcontext* context, ALsource* source) {
  ALu_ListAppend(&context->activeHead, &context->activeTail, source);
}

// Clears the source's prev but leaves its next pointing into the active list, so the caller must
// overwrite next before using the source elsewhere, as alDeleteSources does.
void UnlinkActive(ALCcontext* context, ALsource* source) {
  ALu_ListUnlink(&context->activeHead, &context->activeTail, source);
}

// Toward zero, limited to the int32 range; NaN gives 0.
int32_t TruncateToInt32(float v) {
  // NaN is the one value unequal to itself, and casting it to an integer is undefined.
  if (!(v == v)) return 0;
  // As a float, 2147483647 rounds up to 2^31, so the test has to be >= to keep the cast below in
  // range. A maxDistance left at its default, about 3.4e38, reads back as INT32_MAX.
  if (v >= 2147483647.0f) return INT32_MAX;
  if (v <= -2147483648.0f) return INT32_MIN;
  return static_cast<int32_t>(v);
}

// Stores a frame offset when it lies inside the current buffer (any offset below 2^32 when the
// source has none yet: the mixer's fetch keeps such an offset in range).
void SetFrameOffset(ALsource* source, double frames) {
  const ALbuffer* buffer = source->currentBuffer;
  const double limit = buffer != nullptr ? static_cast<double>(buffer->frameCount) : 4294967296.0;
  // Written as a negated comparison so that NaN is refused too. The limit is exclusive: with
  // 96,000 frames, 95,999 is the last offset accepted.
  if (!(frames >= 0.0) || frames >= limit) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  // Only the whole frame is replaced; the fraction keeps its value.
  source->offset = static_cast<uint32_t>(frames);
}

bool InRange(float v, float low, float high) { return v >= low && v <= high; }

// A paused source counts as playing here, so the getters still report its position. In the initial
// and stopped states they report 0, although the stored offset remains.
bool IsPlaying(const ALsource* source) {
  return source->state == AL_PLAYING || source->state == AL_PAUSED;
}

}  // namespace

// Sources made before a failure stay active and usable. If the fourth of five fails, ids[0] to
// ids[2] are valid and ids[3] and ids[4] are set to 0.
void alGenSources(int32_t n, uint32_t* ids) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr || n <= 0) return;
  if (ids == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    // The source deleted last is reused first, with its old id, state, parameters and queue. A
    // caller that needs the defaults has to set them itself.
    ALsource* source = context->freeSources;
    if (source != nullptr) {
      context->freeSources = source->next;
    } else {
      void* memory = MemoryManager::Alloc(sizeof(ALsource), __FILE__, __LINE__, true);
      // UINT32_MAX is never handed out as an id, so the counter cannot wrap round to 0, the value
      // that marks a failed entry in ids.
      if (memory == nullptr || context->nextSourceId == UINT32_MAX) {
        MemoryManager::Free(memory);
        for (int32_t j = i; j < n; ++j) ids[j] = 0;
        ALu_SetError(AL_INVALID_VALUE);
        return;
      }
      source = new (memory) ALsource();
      source->id = context->nextSourceId++;
    }
    AppendActive(context, source);
    ids[i] = source->id;
  }
}

// Unknown ids are skipped without an error. An id listed twice is found only once, because the
// first pass takes it off the active list; otherwise the source would enter the free list twice
// and link to itself.
void alDeleteSources(int32_t n, const uint32_t* ids) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr || n <= 0) return;
  if (ids == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    ALsource* source = FindSource(context, ids[i]);
    if (source == nullptr) continue;
    // Unlinking comes first because both lists use next: writing the free-list link earlier would
    // lose the rest of the active list.
    UnlinkActive(context, source);
    source->next = context->freeSources;
    context->freeSources = source;
  }
}

// Leaves offset and fraction alone, so a paused source goes on from where it stood.
void alSourcePlay(uint32_t id) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALsource* source = FindSource(lock.context(), id);
  if (source == nullptr) return;
  source->state = AL_PLAYING;
  // Replaces any mask set before, so alSourceListenerMask has to be called after this to have an
  // effect on the playback.
  source->listenerMask = lock.context()->playListenerMask;
  source->playTimeStamp = ALu_GetAudioTickTime();
  source->justStarted = 1;
  // Drops a mid-block start left from an earlier playback.
  source->startFrames = 0;
}

void alSourcePause(uint32_t id) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALsource* source = FindSource(lock.context(), id);
  if (source != nullptr) source->state = AL_PAUSED;
}

void alSourceStop(uint32_t id) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALsource* source = FindSource(lock.context(), id);
  if (source == nullptr) return;
  // Counts the whole queue as processed, so that alSourceUnqueueBuffers will then release all of
  // it: with four queued and one processed, the count goes from 1 to 4.
  source->buffersProcessed = source->buffersQueued;
  source->state = AL_STOPPED;
}

void alSourceQueueBuffers(uint32_t id, int32_t n, const uint32_t* ids) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr) return;
  ALsource* source = FindSource(context, id);
  if (source == nullptr) return;
  // A negative count queues nothing but still reaches the last step, which may choose a current
  // buffer.
  if (n < 0) n = 0;
  if (n > 0 && ids == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  // A buffer stands in one queue once: one already queued, or listed twice, refuses the call
  // before anything is linked.
  for (int32_t i = 0; i < n; ++i) {
    const ALbuffer* buffer = ALu_FindBuffer(context, ids[i]);
    // Unknown ids are skipped in both passes, so they neither refuse the call nor take a place in
    // the queue.
    if (buffer == nullptr) continue;
    bool repeated = buffer->queueOwner != nullptr;
    // Nothing is linked yet in this pass, so queueOwner cannot reveal a repeat within the list
    // itself. For ids 7, 9, 7 the third entry is caught by comparing it with the first.
    for (int32_t j = 0; j < i && !repeated; ++j) repeated = ids[j] == ids[i];
    if (repeated) {
      ALu_SetError(AL_INVALID_VALUE);
      return;
    }
  }
  for (int32_t i = 0; i < n; ++i) {
    ALbuffer* buffer = ALu_FindBuffer(context, ids[i]);
    if (buffer == nullptr) continue;
    buffer->queueOwner = source;
    buffer->queueNext = nullptr;
    buffer->queuePrev = source->queueTail;
    if (source->queueTail != nullptr) {
      source->queueTail->queueNext = buffer;
    } else {
      source->queueHead = buffer;
    }
    source->queueTail = buffer;
    ++source->buffersQueued;
  }
  // A source already on a buffer keeps its place; only one without a current buffer starts at the
  // head of the queue.
  if (source->currentBuffer == nullptr) source->currentBuffer = source->queueHead;
}

void alSourceUnqueueBuffers(uint32_t id, int32_t n, uint32_t* ids) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALsource* source = FindSource(lock.context(), id);
  if (source == nullptr || n <= 0) return;
  // All or nothing: asking for three buffers when two are processed sets the error and removes
  // none.
  if (ids == nullptr || source->buffersProcessed < n) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  for (int32_t i = 0; i < n && source->queueHead != nullptr; ++i) {
    ALbuffer* buffer = source->queueHead;
    source->queueHead = buffer->queueNext;
    if (source->queueHead != nullptr) {
      source->queueHead->queuePrev = nullptr;
    } else {
      source->queueTail = nullptr;
    }
    ids[i] = buffer->id;
    buffer->queueNext = nullptr;
    buffer->queuePrev = nullptr;
    // Clearing the owner is what lets alSourceQueueBuffers accept this buffer again, on this
    // source or another.
    buffer->queueOwner = nullptr;
    // The source must not go on reading a buffer that has left its queue. The next
    // alSourceQueueBuffers call then picks the queue's head.
    if (source->currentBuffer == buffer) source->currentBuffer = nullptr;
    --source->buffersQueued;
    --source->buffersProcessed;
  }
}

// The switch picks the field and its upper limit, and one range check then serves every parameter
// before anything is stored. The lower limit is 0 throughout.
void alSourcef(uint32_t id, int32_t param, float v) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALsource* source = FindSource(lock.context(), id);
  if (source == nullptr) return;
  constexpr float kAny = 3.4028235e38f;  // no upper limit (infinity and NaN still fail)
  float* target = nullptr;
  float high = kAny;
  switch (param) {
    case AL_CONE_INNER_ANGLE: target = &source->coneInnerAngle; high = 360.0f; break;
    case AL_CONE_OUTER_ANGLE: target = &source->coneOuterAngle; high = 360.0f; break;
    case AL_PITCH: target = &source->pitch; break;
    // Writes requestedGain, while alGetSourcef reads appliedGain, so a get straight after a set
    // need not return the new value.
    case AL_GAIN: target = &source->requestedGain; break;
    case AL_MIN_GAIN: target = &source->minGain; high = 1.0f; break;
    case AL_MAX_GAIN: target = &source->maxGain; high = 1.0f; break;
    case AL_REFERENCE_DISTANCE: target = &source->referenceDistance; break;
    case AL_ROLLOFF_FACTOR: target = &source->rolloffFactor; break;
    case AL_CONE_OUTER_GAIN: target = &source->coneOuterGain; high = 1.0f; break;
    case AL_MAX_DISTANCE: target = &source->maxDistance; break;
    case AL_DOPPLER_FACTOR: target = &source->dopplerFactor; high = 1.0f; break;
    // Offsets have no target field, since they must also be checked against the current buffer. A
    // byte offset is range-checked and then ignored.
    case AL_SEC_OFFSET:
    case AL_SAMPLE_OFFSET:
    case AL_BYTE_OFFSET: break;
    default: ALu_SetError(AL_INVALID_ENUM); return;
  }
  if (!InRange(v, 0.0f, high)) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  // A pitch of 0 would make the fetch step 0 and hold the source on one frame for good. At equal
  // rates and no Doppler shift, 0.001 gives a step of 16 of the 16,384 parts of a frame.
  if (param == AL_PITCH) v = std::fmax(v, 0.001f);
  if (target != nullptr) {
    *target = v;
  } else if (param == AL_SEC_OFFSET) {
    // Seconds need a sample rate, so without a current buffer the request is dropped without an
    // error. At 48,000 Hz, 1.5 s becomes frame 72,000.
    if (source->currentBuffer != nullptr) {
      SetFrameOffset(source, std::trunc(static_cast<double>(source->currentBuffer->frequency) * v));
    }
  } else if (param == AL_SAMPLE_OFFSET) {
    SetFrameOffset(source, std::trunc(static_cast<double>(v)));
  }
}

void alSourcei(uint32_t id, int32_t param, int32_t v) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr) return;
  ALsource* source = FindSource(context, id);
  if (source == nullptr) return;
  switch (param) {
    case AL_SOURCE_RELATIVE:
    case AL_LOOPING:
      if (v != 0 && v != 1) {
        ALu_SetError(AL_INVALID_VALUE);
      } else {
        (param == AL_LOOPING ? source->looping : source->relative) = static_cast<uint8_t>(v);
      }
      break;
    case AL_BUFFER: {
      // The buffer can be exchanged only while the source is initial or stopped; a paused source
      // has to be stopped first.
      if (source->state != AL_STOPPED && source->state != AL_INITIAL) {
        ALu_SetError(AL_INVALID_VALUE);
        break;
      }
      // An id that matches no buffer gives null and so detaches the current one, just as 0 does.
      ALbuffer* buffer = ALu_FindBuffer(context, static_cast<uint32_t>(v));
      source->currentBuffer = buffer;
      if (buffer != nullptr) {
        source->offset = buffer->loopStart;
      } else {
        source->buffersProcessed = 0;
        source->offset = 0;
      }
      break;
    }
    case AL_DISTANCE_MODEL: source->distanceModel = v; break;
    case AL_SOURCE_FLAT: source->flat = v != 0 ? 1 : 0; break;
    default: ALu_SetError(AL_INVALID_ENUM); break;
  }
}

void alSource3f(uint32_t id, int32_t param, float x, float y, float z) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALsource* source = FindSource(lock.context(), id);
  if (source == nullptr) return;
  float* target = param == AL_POSITION    ? source->position
                  : param == AL_DIRECTION ? source->direction
                  : param == AL_VELOCITY  ? source->velocity
                                          : nullptr;
  if (target == nullptr) {
    ALu_SetError(AL_INVALID_ENUM);
    return;
  }
  target[0] = x;
  target[1] = y;
  target[2] = z;
}

namespace {

// The float parameters both getters read; false for a parameter only the integer getter has.
bool ReadFloatParam(const ALsource* source, int32_t param, float* out) {
  switch (param) {
    case AL_CONE_INNER_ANGLE: *out = source->coneInnerAngle; return true;
    case AL_CONE_OUTER_ANGLE: *out = source->coneOuterAngle; return true;
    case AL_REFERENCE_DISTANCE: *out = source->referenceDistance; return true;
    case AL_ROLLOFF_FACTOR: *out = source->rolloffFactor; return true;
    case AL_MAX_DISTANCE: *out = source->maxDistance; return true;
    case AL_DOPPLER_FACTOR: *out = source->dopplerFactor; return true;
    case AL_BYTE_OFFSET: *out = 0.0f; return true;
    case AL_SEC_OFFSET: {
      // Counts whole frames only and leaves the fraction out: offset 24,000 at 48,000 Hz reads as
      // 0.5 s.
      const ALbuffer* buffer = source->currentBuffer;
      *out = IsPlaying(source) && buffer != nullptr && buffer->frequency > 0
                 ? static_cast<float>(source->offset) / static_cast<float>(buffer->frequency)
                 : 0.0f;
      return true;
    }
    default: return false;
  }
}

}  // namespace

void alGetSourcef(uint32_t id, int32_t param, float* out) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  if (out == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  const ALsource* source = FindSource(lock.context(), id);
  if (source == nullptr) {
    // The getters report an unknown source, whereas the setters and the play calls ignore it
    // silently.
    ALu_SetError(AL_INVALID_NAME);
    return;
  }
  if (ReadFloatParam(source, param, out)) return;
  switch (param) {
    case AL_PITCH: *out = source->pitch; break;
    case AL_GAIN: *out = source->appliedGain; break;
    case AL_MIN_GAIN: *out = source->minGain; break;
    case AL_MAX_GAIN: *out = source->maxGain; break;
    case AL_CONE_OUTER_GAIN: *out = source->coneOuterGain; break;
    case AL_SAMPLE_OFFSET: *out = IsPlaying(source) ? static_cast<float>(source->offset) : 0.0f; break;
    default: ALu_SetError(AL_INVALID_ENUM); break;
  }
}

void alGetSourcei(uint32_t id, int32_t param, int32_t* out) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  if (out == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  const ALsource* source = FindSource(lock.context(), id);
  if (source == nullptr) {
    ALu_SetError(AL_INVALID_NAME);
    return;
  }
  float value = 0.0f;
  // Float parameters lose their fractional part here: a rolloff factor of 0.75 reads as 0.
  if (ReadFloatParam(source, param, &value)) {
    *out = TruncateToInt32(value);
    return;
  }
  switch (param) {
    case AL_SOURCE_RELATIVE: *out = source->relative; break;
    case AL_LOOPING: *out = source->looping; break;
    // Tells whether there is a current buffer, as 1 or 0, and not its id.
    case AL_BUFFER: *out = source->currentBuffer != nullptr ? 1 : 0; break;
    case AL_SOURCE_STATE: *out = source->state; break;
    case AL_BUFFERS_QUEUED: *out = source->buffersQueued; break;
    case AL_BUFFERS_PROCESSED: *out = source->buffersProcessed; break;
    // Taken straight from the integer, because a float holds whole frames exactly only up to
    // 16,777,216.
    case AL_SAMPLE_OFFSET: *out = IsPlaying(source) ? static_cast<int32_t>(source->offset) : 0; break;
    case AL_SOURCE_TYPE: *out = source->sourceType; break;
    case AL_DISTANCE_MODEL: *out = source->distanceModel; break;
    default: ALu_SetError(AL_INVALID_ENUM); break;
  }
}

void alSourceListenerMask(uint32_t id, int32_t mask) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALsource* source = FindSource(lock.context(), id);
  if (source != nullptr) source->listenerMask = mask;
}
