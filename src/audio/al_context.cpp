// The mixer context: one listener, the source and buffer lists and the recursive "ALC" lock that
// every library call and every mixing pass holds. The current context is one process-wide pointer.
#include "audio/al_internal.h"

#include <atomic>
#include <new>
#include <thread>

#include "platform/memory_manager.h"
#include "platform/mutex.h"

namespace {

std::atomic<ALCcontext*> g_ALCurrentContext{nullptr};
std::atomic<int64_t> g_ALAudioTickTime{0};
// Threads between reading the current context and holding its lock. Destroying a context waits
// for this to drain, so no thread can lock a context's mutex after it is freed.
std::atomic<int32_t> g_ALLocking{0};

}  // namespace

ALContextLock::ALContextLock() {
  g_ALLocking.fetch_add(1, std::memory_order_seq_cst);
  m_context = g_ALCurrentContext.load(std::memory_order_seq_cst);
  if (m_context != nullptr) m_context->lock->Lock();
  g_ALLocking.fetch_sub(1, std::memory_order_release);
}

ALContextLock::~ALContextLock() {
  if (m_context != nullptr) m_context->lock->Unlock();
}

ALCcontext* alcCreateContext(ALCdevice* device) {
  void* memory = MemoryManager::Alloc(sizeof(ALCcontext), __FILE__, __LINE__, true);
  if (memory == nullptr) return nullptr;
  void* lockMemory = MemoryManager::Alloc(sizeof(Mutex), __FILE__, __LINE__, true);
  if (lockMemory == nullptr) {
    MemoryManager::Free(memory);
    return nullptr;
  }
  ALCcontext* context = new (memory) ALCcontext();
  context->lock = new (lockMemory) Mutex("ALC");
  context->device = device;
  return context;
}

bool alcMakeContextCurrent(ALCcontext* context) {
  g_ALCurrentContext.store(context, std::memory_order_release);
  return true;
}

ALCcontext* alcGetCurrentContext() { return g_ALCurrentContext.load(std::memory_order_acquire); }

ALCdevice* alcGetContextsDevice(ALCcontext* context) {
  return context != nullptr ? context->device : nullptr;
}

// The record goes with its lock, its sources (active and deleted) and its buffers: nothing can
// reach them once the context is gone. Buffer data is freed only where the buffer owns it.
void alcDestroyContext(ALCcontext* context) {
  if (context == nullptr) return;
  ALCcontext* expected = context;
  g_ALCurrentContext.compare_exchange_strong(expected, nullptr, std::memory_order_seq_cst);
  // A thread that read the pointer before it was cleared is about to lock the context (or waits
  // for a mixing pass to release it); once it holds the lock, the Lock below waits for it.
  while (g_ALLocking.load(std::memory_order_acquire) != 0) std::this_thread::yield();
  Mutex* lock = context->lock;
  lock->Lock();
  for (ALsource* lists[2] = {context->activeHead, context->freeSources}; ALsource* head : lists) {
    while (head != nullptr) {
      ALsource* next = head->next;
      head->~ALsource();
      MemoryManager::Free(head);
      head = next;
    }
  }
  for (ALbuffer* b = context->bufferHead; b != nullptr;) {
    ALbuffer* next = b->next;
    if ((b->flags & kALBufferOwned) != 0) MemoryManager::Free(const_cast<void*>(b->data));
    MemoryManager::Free(b->name);
    b->~ALbuffer();
    MemoryManager::Free(b);
    b = next;
  }
  lock->Unlock();
  context->~ALCcontext();
  MemoryManager::Free(context);
  lock->~Mutex();
  MemoryManager::Free(lock);
}

void alListenerf(int32_t param, float v) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr) return;
  if (param != AL_GAIN) {
    ALu_SetError(AL_INVALID_ENUM);
  } else if (!(v >= 0.0f)) {
    ALu_SetError(AL_INVALID_VALUE);
  } else {
    context->listenerGain = v;
  }
}

void alListener3f(int32_t param, float x, float y, float z) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr) return;
  float* target = param == AL_POSITION   ? context->listenerPosition
                  : param == AL_VELOCITY ? context->listenerVelocity
                                         : nullptr;
  if (target == nullptr) {
    ALu_SetError(AL_INVALID_ENUM);
    return;
  }
  target[0] = x;
  target[1] = y;
  target[2] = z;
}

void alListenerfv(int32_t param, const float* v) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr) return;
  if (param != AL_POSITION && param != AL_VELOCITY && param != AL_GAIN && param != AL_ORIENTATION) {
    ALu_SetError(AL_INVALID_ENUM);
    return;
  }
  if (v == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  switch (param) {
    case AL_POSITION:
    case AL_VELOCITY: {
      float* target = param == AL_POSITION ? context->listenerPosition : context->listenerVelocity;
      for (int i = 0; i < 3; ++i) target[i] = v[i];
      break;
    }
    case AL_GAIN:
      if (!(v[0] >= 0.0f)) {
        ALu_SetError(AL_INVALID_VALUE);
      } else {
        context->listenerGain = v[0];
      }
      break;
    default:  // orientation: the at vector, then the up vector, kept as given
      for (int i = 0; i < 3; ++i) {
        context->listenerAt[i] = v[i];
        context->listenerUp[i] = v[3 + i];
      }
      break;
  }
}

void alDistanceModel(int32_t model) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr) return;
  if (model != AL_NONE && (model < AL_INVERSE_DISTANCE || model > AL_LINEAR_FADE_EXPONENT_DISTANCE)) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  context->distanceModel = model;
}

void alSetPlayListenerMask(int32_t mask) {
  ALContextLock lock;
  if (lock.context() != nullptr) lock.context()->playListenerMask = mask;
}

void ALu_SetAudioTickTime(int64_t time) { g_ALAudioTickTime.store(time, std::memory_order_relaxed); }

int64_t ALu_GetAudioTickTime() { return g_ALAudioTickTime.load(std::memory_order_relaxed); }
