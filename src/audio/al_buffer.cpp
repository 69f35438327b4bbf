// Mixer buffers, the sample-format table and the error word. A buffer refers to its caller's
// memory; it copies nothing, and frees the memory only when it was marked as owned. Ids come from
// the context's counter, which only grows.
#include "audio/al_internal.h"

#include <atomic>
#include <new>

#include "platform/memory_manager.h"
#include "vm/method_calls.h"

namespace {

// Describes one sample format. The first two numbers multiply to the size of a sample frame, and
// the flag separates formats alBufferData will take from those that only answer the size and
// channel queries.
struct FormatInfo {
  int32_t format;
  int32_t bytesPerSample;
  int32_t channels;
  bool acceptedByBufferData;
};

// The quad and surround rows are listed with false, so ALu_BytesFromFormat and
// ALu_ChannelsFromFormat know them while alBufferData refuses them with AL_INVALID_ENUM. The
// AL_FORMAT_REAR values have no row, so both queries give 0 for them.
constexpr FormatInfo kFormats[] = {
    {AL_FORMAT_MONO8, 1, 1, true},
    {AL_FORMAT_MONO16, 2, 1, true},
    {AL_FORMAT_STEREO8, 1, 2, true},
    {AL_FORMAT_STEREO16, 2, 2, true},
    {AL_FORMAT_QUAD8, 1, 4, false},
    {AL_FORMAT_QUAD16, 2, 4, false},
    {AL_FORMAT_QUAD32, 4, 4, false},
    {AL_FORMAT_51CHN8, 1, 6, false},
    {AL_FORMAT_51CHN16, 2, 6, false},
    {AL_FORMAT_51CHN32, 4, 6, false},
    {AL_FORMAT_61CHN8, 1, 7, false},
    {AL_FORMAT_61CHN16, 2, 7, false},
    {AL_FORMAT_61CHN32, 4, 7, false},
    {AL_FORMAT_71CHN8, 1, 8, false},
    {AL_FORMAT_71CHN16, 2, 8, false},
    {AL_FORMAT_71CHN32, 4, 8, false},
    {AL_FORMAT_QUAD8_LOKI, 1, 4, false},
    {AL_FORMAT_QUAD16_LOKI, 2, 4, false},
    {AL_FORMAT_MONO_FLOAT32, 4, 1, true},
    {AL_FORMAT_STEREO_FLOAT32, 4, 2, true},
    {AL_FORMAT_MONO_DOUBLE_EXT, 8, 1, true},
    {AL_FORMAT_STEREO_DOUBLE_EXT, 8, 2, true},
};

const FormatInfo* FindFormat(int32_t format) {
  for (const FormatInfo& info : kFormats) {
    if (info.format == format) return &info;
  }
  return nullptr;
}

// Atomic because alGetError reads and clears it without taking the context lock.
std::atomic<int32_t> g_ALLastError{AL_NO_ERROR};

// True when a source holds the buffer as its current buffer or in its queue. Deleted sources
// count too: they keep their buffers and may be handed out again.
bool BufferInUse(const ALCcontext* context, const ALbuffer* buffer) {
  // Membership of a queue is recorded on the buffer itself, so only the current buffers need a
  // search through the two source lists.
  if (buffer->queueOwner != nullptr) return true;
  for (const ALsource* s = context->activeHead; s != nullptr; s = s->next) {
    if (s->currentBuffer == buffer) return true;
  }
  for (const ALsource* s = context->freeSources; s != nullptr; s = s->next) {
    if (s->currentBuffer == buffer) return true;
  }
  return false;
}

// The callers walk the buffer list and ask this about each record, so an id repeated in ids still
// matches its buffer only once and can't cause a double free.
bool IdListed(uint32_t id, int32_t n, const uint32_t* ids) {
  for (int32_t i = 0; i < n; ++i) {
    if (ids[i] == id) return true;
  }
  return false;
}

// The buffer must already be unlinked from the context's list, because its record is gone
// afterwards.
void FreeBuffer(ALbuffer* buffer) {
  if ((buffer->flags & kALBufferOwned) != 0) MemoryManager::Free(const_cast<void*>(buffer->data));
  MemoryManager::Free(buffer->name);
  // The record was built by placement new in MemoryManager memory, so it is destroyed by hand and
  // then released to the same allocator; a plain delete would not match.
  buffer->~ALbuffer();
  MemoryManager::Free(buffer);
}

}  // namespace

int32_t ALu_BytesFromFormat(int32_t format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr ? info->bytesPerSample : 0;
}

int32_t ALu_ChannelsFromFormat(int32_t format) {
  const FormatInfo* info = FindFormat(format);
  return info != nullptr ? info->channels : 0;
}

void ALu_SetError(int32_t code) { g_ALLastError.store(code, std::memory_order_relaxed); }

// Reading and clearing are one atomic step, so an error stored by another thread in between can't
// be wiped unseen.
int32_t alGetError() { return g_ALLastError.exchange(AL_NO_ERROR, std::memory_order_relaxed); }

// Walks the context's list without locking, so the caller holds the ALContextLock for as long as
// it uses the result. Id 0 never names a buffer: alGenBuffers writes it for buffers it could not
// make.
ALbuffer* ALu_FindBuffer(ALCcontext* context, uint32_t id) {
  if (id == 0) return nullptr;
  for (ALbuffer* b = context->bufferHead; b != nullptr; b = b->next) {
    if (b->id == id) return b;
  }
  return nullptr;
}

void alGenBuffers(int32_t n, uint32_t* ids) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr || n <= 0) return;
  if (ids == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  for (int32_t i = 0; i < n; ++i) {
    void* memory = MemoryManager::Alloc(sizeof(ALbuffer), __FILE__, __LINE__, true);
    // UINT32_MAX is never handed out: the counter stops there instead of wrapping to 0 and reusing
    // ids.
    if (memory == nullptr || context->nextBufferId == UINT32_MAX) {
      // Out of memory or ids: the buffers made so far stay, the rest of ids names nothing.
      MemoryManager::Free(memory);
      // With n = 4 and a failure at i = 2, ids[0] and ids[1] stay valid while ids[2] and ids[3]
      // become 0.
      for (int32_t j = i; j < n; ++j) ids[j] = 0;
      ALu_SetError(AL_INVALID_VALUE);
      return;
    }
    ALbuffer* buffer = new (memory) ALbuffer();
    buffer->id = context->nextBufferId++;
    ALu_ListAppend(&context->bufferHead, &context->bufferTail, buffer);
    ids[i] = buffer->id;
  }
}

void alDeleteBuffers(int32_t n, const uint32_t* ids) {
  ALContextLock lock;
  ALCcontext* context = lock.context();
  if (context == nullptr || n <= 0) return;
  if (ids == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  // A buffer a source still reads must stay: the mixer would read freed memory.
  for (const ALbuffer* b = context->bufferHead; b != nullptr; b = b->next) {
    // This pass finishes before anything is freed, which makes the call all or nothing: if ids
    // holds 3 and 5 and only 5 is in use, 3 is kept too.
    if (IdListed(b->id, n, ids) && BufferInUse(context, b)) {
      ALu_SetError(AL_INVALID_VALUE);
      return;
    }
  }
  ALbuffer* b = context->bufferHead;
  while (b != nullptr) {
    // Read before FreeBuffer, which releases the record holding the link.
    ALbuffer* next = b->next;
    if (IdListed(b->id, n, ids)) {
      ALu_ListUnlink(&context->bufferHead, &context->bufferTail, b);
      FreeBuffer(b);
    }
    b = next;
  }
}

bool alIsBuffer(uint32_t id) {
  ALContextLock lock;
  return lock.context() != nullptr && ALu_FindBuffer(lock.context(), id) != nullptr;
}

// Every check comes before the first write, so a refused call leaves the buffer with its former
// data. Their order decides the error code: an unknown id is reported before a bad size, and a bad
// size before a bad format.
void alBufferData(uint32_t id, int32_t format, const void* data, int32_t size, int32_t frequency) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALbuffer* buffer = ALu_FindBuffer(lock.context(), id);
  if (buffer == nullptr) {
    ALu_SetError(AL_INVALID_NAME);
    return;
  }
  if (size <= 0) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  const FormatInfo* info = FindFormat(format);
  if (info == nullptr || !info->acceptedByBufferData) {
    ALu_SetError(AL_INVALID_ENUM);
    return;
  }
  const uint32_t bytesPerFrame = static_cast<uint32_t>(info->bytesPerSample * info->channels);
  // Only whole frames are accepted. AL_FORMAT_STEREO16 has 2 * 2 = 4 bytes per frame, so a size of
  // 10 is refused and 12 gives a frameCount of 3. The divisor can't be 0, since the accepted rows
  // have positive sizes and channel counts.
  if (static_cast<uint32_t>(size) % bytesPerFrame != 0 || data == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  // Owned data handed over before belongs to the buffer: replaced by other memory, it is freed.
  if ((buffer->flags & kALBufferOwned) != 0 && buffer->data != data) {
    MemoryManager::Free(const_cast<void*>(buffer->data));
  }
  // The owned flag is left as it was, so on a buffer already marked the new memory becomes the
  // buffer's to free as well.
  buffer->data = data;
  buffer->size = static_cast<uint32_t>(size);
  buffer->format = format;
  buffer->frequency = frequency;
  buffer->bytesPerFrame = bytesPerFrame;
  buffer->loopStart = 0;
  buffer->frameCount = buffer->size / bytesPerFrame;
}

void alGetBufferi(uint32_t id, int32_t param, int32_t* out) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  if (out == nullptr) {
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  const ALbuffer* buffer = ALu_FindBuffer(lock.context(), id);
  if (buffer == nullptr) {
    ALu_SetError(AL_INVALID_NAME);
    return;
  }
  switch (param) {
    case AL_FREQUENCY: *out = buffer->frequency; break;
    // The table counts bytes, so AL_FORMAT_MONO16 reports 2 * 8 = 16 bits.
    case AL_BITS: *out = ALu_BytesFromFormat(buffer->format) * 8; break;
    case AL_CHANNELS: *out = ALu_ChannelsFromFormat(buffer->format); break;
    case AL_SIZE: *out = static_cast<int32_t>(buffer->size); break;
    default: ALu_SetError(AL_INVALID_ENUM); break;
  }
}

// The flag is consulted only when data is replaced or the buffer deleted. The memory must come
// from MemoryManager, which frees it. An unknown id is ignored without setting an error.
void alMarkBufferOwned(uint32_t id) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALbuffer* buffer = ALu_FindBuffer(lock.context(), id);
  if (buffer != nullptr) buffer->flags |= kALBufferOwned;
}

void alSetBufferName(uint32_t id, const char* text) {
  ALContextLock lock;
  if (lock.context() == nullptr) return;
  ALbuffer* buffer = ALu_FindBuffer(lock.context(), id);
  if (buffer == nullptr) return;
  // The buffer owns its copy of the name: the previous one is released here and the last one in
  // FreeBuffer.
  MemoryManager::Free(buffer->name);
  buffer->name = StringDuplicate(text);
}
