// Recursive locks with a favoured thread.
// An atomic read-modify-write costs as much as a whole pool allocation, so the thread that uses a
// lock most (the first to take it) enters with plain stores: it raises 'favouredInside', then
// checks 'barred'. Every other thread takes the futex word, raises 'barred', runs a process-wide
// memory barrier (membarrier) so that the favoured thread's flag is visible, and waits for the
// flag to drop. That barrier is slow (microseconds, tens of them under virtualisation), so after
// kRevocationsBeforeUnbias such entries the favour is withdrawn and the bar stays up: everyone
// takes the word. The favoured thread grants itself the favour again after kStreakBeforeRebias
// entries in a row with no other thread in between. Without membarrier there is never a favour.
#include "platform/mutex.h"

#include <linux/futex.h>
#include <linux/membarrier.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <new>

namespace {

// Tuned on the memory manager's churn benchmark and its threaded test: a handful of foreign
// entries is cheap next to the barrier storm that repeated ones would cost.
constexpr uint32_t kRevocationsBeforeUnbias = 16;
constexpr uint32_t kStreakBeforeRebias = 1u << 16;
constexpr int kSpins = 100;  // polls before sleeping; a critical section is usually a pool pop

Mutex* g_pWsMutex = nullptr;

// 0 not asked yet, 1 registered, -1 unavailable.
std::atomic<int> s_membarrierState{0};

long MembarrierCall(int command) { return syscall(__NR_membarrier, command, 0, 0); }

bool FavourAvailable() {
  int state = s_membarrierState.load(std::memory_order_acquire);
  if (state == 0) {
    const long supported = MembarrierCall(MEMBARRIER_CMD_QUERY);
    const bool ok = supported > 0 && (supported & MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0 &&
                    MembarrierCall(MEMBARRIER_CMD_REGISTER_PRIVATE_EXPEDITED) == 0;
    state = ok ? 1 : -1;
    s_membarrierState.store(state, std::memory_order_release);  // a racing repeat is harmless
  }
  return state == 1;
}

// Every running thread of the process passes a full barrier before this returns.
void ProcessWideBarrier() {
  if (MembarrierCall(MEMBARRIER_CMD_PRIVATE_EXPEDITED) != 0) {
    // Registration succeeded, so the kernel cannot refuse; carrying on could let two threads in.
    fputs("Mutex: process-wide barrier failed\n", stderr);
    abort();
  }
}

void CpuRelax() {
#if defined(__x86_64__) || defined(__i386__)
  __builtin_ia32_pause();
#endif
}

void FutexWait(std::atomic<uint32_t>& word, uint32_t expected) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAIT_PRIVATE, expected, nullptr, nullptr, 0);
}

void FutexWakeAll(std::atomic<uint32_t>& word) {
  syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, INT32_MAX, nullptr, nullptr, 0);
}

// The futex word: a three-state lock (free, held, held with sleepers) that sleeps after a spin.
void WordLock(std::atomic<uint32_t>& word) {
  uint32_t c = 0;
  if (word.compare_exchange_strong(c, 1, std::memory_order_acquire)) return;
  for (int i = 0; i < kSpins; ++i) {
    CpuRelax();
    c = 0;
    if (word.load(std::memory_order_relaxed) == 0 &&
        word.compare_exchange_weak(c, 1, std::memory_order_acquire)) {
      return;
    }
  }
  if (c != 2) c = word.exchange(2, std::memory_order_acquire);
  while (c != 0) {
    FutexWait(word, 2);
    c = word.exchange(2, std::memory_order_acquire);
  }
}

void WordUnlock(std::atomic<uint32_t>& word) {
  if (word.exchange(0, std::memory_order_release) == 2) {
    syscall(SYS_futex, reinterpret_cast<uint32_t*>(&word), FUTEX_WAKE_PRIVATE, 1, nullptr, nullptr, 0);
  }
}

// Called with the word held and 'barred' raised and published by the barrier: the favoured
// thread either was seen inside or will see the bar, so once its flag drops it stays out.
void WaitForFavouredToLeave(MutexCriticalSection& cs) {
  for (int spin = 0; cs.favouredInside.load(std::memory_order_acquire) != 0; ++spin) {
    if (spin < kSpins) {
      CpuRelax();
    } else {
      FutexWait(cs.favouredInside, 1);
    }
  }
}

}  // namespace

Mutex::Mutex(const char* /*name*/)
    : m_pCriticalSection(static_cast<MutexCriticalSection*>(
          aligned_alloc(alignof(MutexCriticalSection), sizeof(MutexCriticalSection)))) {
  // A lock that does not lock would corrupt whatever it guards: without one the program stops.
  if (m_pCriticalSection == nullptr) {
    fputs("Mutex: out of memory for a lock\n", stderr);
    abort();
  }
  new (m_pCriticalSection) MutexCriticalSection();
  const bool favour = FavourAvailable();
  m_pCriticalSection->biasOn = favour;
  m_pCriticalSection->barred.store(favour ? 0 : 1, std::memory_order_relaxed);
}

Mutex::~Mutex() {
  m_pCriticalSection->~MutexCriticalSection();
  free(m_pCriticalSection);
}

Mutex* Mutex::Init(Mutex** holder, const char* name) {
  std::atomic_ref<Mutex*> slot(*holder);
  Mutex* current = slot.load(std::memory_order_acquire);
  if (current != nullptr) return current;
  Mutex* made = new Mutex(name);
  if (slot.compare_exchange_strong(current, made, std::memory_order_acq_rel)) return made;
  delete made;  // another thread made it first
  return current;
}

void Mutex::WakeBarrer(MutexCriticalSection& cs) { FutexWakeAll(cs.favouredInside); }

// Entry through the futex word. The first thread ever to get here becomes the favoured one.
void Mutex::LockSlow(uintptr_t self) {
  MutexCriticalSection& cs = *m_pCriticalSection;
  WordLock(cs.word);
  if (cs.favoured.load(std::memory_order_relaxed) == 0) cs.favoured.store(self, std::memory_order_relaxed);
  if (cs.favoured.load(std::memory_order_relaxed) == self) {
    // The favoured thread is never inside through its own path while it holds the word.
    if (!cs.biasOn && ++cs.favouredStreak >= kStreakBeforeRebias && FavourAvailable()) {
      cs.biasOn = true;  // the bar lifts when this hold ends
      cs.revocations = 0;
      cs.favouredStreak = 0;
    }
  } else {
    cs.favouredStreak = 0;
    if (cs.biasOn) {
      cs.barred.store(1, std::memory_order_relaxed);
      ProcessWideBarrier();
      WaitForFavouredToLeave(cs);
      if (++cs.revocations >= kRevocationsBeforeUnbias) cs.biasOn = false;  // the bar stays up
    }
  }
  cs.holder.store(self, std::memory_order_relaxed);
  cs.depth = 1;
  cs.heldFast = false;
}

void Mutex::UnlockSlow() {
  MutexCriticalSection& cs = *m_pCriticalSection;
  if (cs.biasOn) cs.barred.store(0, std::memory_order_release);
  WordUnlock(cs.word);
}

void* WsMutex_Lock(void* argument) {
  Mutex::Init(&g_pWsMutex, "WsMutex")->Lock();
  return argument;
}

void WsMutex_Unlock() {
  Mutex* mutex = std::atomic_ref<Mutex*>(g_pWsMutex).load(std::memory_order_acquire);
  if (mutex != nullptr) mutex->Unlock();
}
