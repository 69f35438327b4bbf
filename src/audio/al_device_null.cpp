// The null device: its thread mixes one update-size block each time the clock has made one due,
// into a block it keeps and nobody reads, so sources play through, stop at the end of their data
// and count their queued buffers as processed exactly as on a real device.
#include "audio/al_device_internal.h"

#include "audio/al_internal.h"
#include "audio/alu.h"
#include "platform/memory_manager.h"
#include "platform/mutex.h"
#include "platform/thread.h"
#include "platform/timing.h"

namespace {

uint32_t NullThreadMain(Thread* record) {
  auto* device = static_cast<ALCdevice_null*>(record->m_pArgument);
  const int32_t update = device->updateSize;
  const int64_t frequency = device->frequency;
  const uint64_t bytes = static_cast<uint64_t>(ALu_BytesFromFormat(device->format)) *
                         static_cast<uint64_t>(ALu_ChannelsFromFormat(device->format)) *
                         static_cast<uint64_t>(update > 0 ? update : 0);
  device->mixBlock = MemoryManager::Alloc(bytes, __FILE__, __LINE__, true);
  if (device->mixBlock == nullptr || update <= 0 || frequency <= 0) return 1;
  int64_t base = Timing_Time();
  while (!record->IsStopRequested()) {
    int64_t due = (Timing_Time() - base) * frequency / 1000000;
    if (due < update) {
      Thread_Sleep(1);
      continue;
    }
    while (due >= update) {
      ALu_MixBlock(device, device->mixBlock, update);
      ALu_AdvanceSources(device, update);
      device->blocksMixed.fetch_add(1, std::memory_order_relaxed);
      base += static_cast<int64_t>(update) * 1000000 / frequency;
      due -= update;
    }
  }
  return 0;
}

}  // namespace

ALCdevice_null::~ALCdevice_null() {
  if (mixThread.thread != nullptr) {
    mixThread.thread->RequestStop();  // a device destroyed without StopMixThread still ends
    mixThread.thread->Join();
    mixThread.thread->~Thread();
    MemoryManager::Free(mixThread.thread);
  }
  if (mixThread.termMutex != nullptr) {
    mixThread.termMutex->~Mutex();
    MemoryManager::Free(mixThread.termMutex);
  }
  MemoryManager::Free(mixBlock);
}

void ALCdevice_null::StartMixThread() {
  if (mixThread.thread != nullptr) return;
  void* threadMemory = MemoryManager::Alloc(sizeof(Thread), __FILE__, __LINE__, true);
  void* mutexMemory = MemoryManager::Alloc(sizeof(Mutex), __FILE__, __LINE__, true);
  if (threadMemory == nullptr || mutexMemory == nullptr) {
    MemoryManager::Free(threadMemory);
    MemoryManager::Free(mutexMemory);
    ALu_SetError(AL_INVALID_VALUE);
    return;
  }
  mixThread.termMutex = new (mutexMemory) Mutex("TermMutex");
  mixThread.thread = new (threadMemory) Thread();
  mixThread.thread->m_pMutex = mixThread.termMutex;
  if (!mixThread.thread->Start(NullThreadMain, this, "ALCdevice_null thread", 1)) {
    ALu_SetError(AL_INVALID_VALUE);
  }
}

void ALCdevice_null::StopMixThread() {
  if (mixThread.thread != nullptr) mixThread.thread->RequestStop();
}
