// Recursive locks. The owning thread may lock a Mutex again and must unlock it as often.
// The lock record comes from the standard heap, never from the memory manager, because the
// memory manager itself runs under a Mutex.
// Each lock favours one thread, the first to take it (for the memory manager, the main thread):
// that thread enters and leaves with plain stores and no atomic read-modify-write, and every other
// thread takes an ordinary futex word and then bars the favoured thread out (see mutex.cpp).
// Invariant: at most one thread is inside; the favoured thread is inside only while its
// 'favouredInside' flag is set and 'barred' was clear when it looked.
#pragma once

#include <atomic>
#include <cstdint>

// The lock record. The favoured thread's fast path touches only this one cache line.
struct alignas(64) MutexCriticalSection {
  std::atomic<uintptr_t> holder{0};       // token of the thread inside, 0 when free
  int32_t depth = 0;                      // recursion depth, read and written by the holder only
  bool heldFast = false;                  // the holder entered through the favoured path
  std::atomic<uintptr_t> favoured{0};     // token of the favoured thread, set once
  std::atomic<uint32_t> favouredInside{0};  // 1 while the favoured thread enters or holds
  std::atomic<uint32_t> barred{0};        // nonzero: the favoured thread must take the word
  std::atomic<uint32_t> word{0};          // futex word: 0 free, 1 held, 2 held with sleepers
  // Written under the word only.
  bool biasOn = false;                    // the favoured path is open (the bar lifts on release)
  uint32_t revocations = 0;               // other threads' entries since the favour was granted
  uint32_t favouredStreak = 0;            // favoured entries through the word in a row
};

// A number unique to the calling thread among live threads; never 0.
inline uintptr_t Mutex_ThreadToken() {
  static thread_local char tag;
  return reinterpret_cast<uintptr_t>(&tag);
}

class Mutex {
 public:
  // Makes the lock. The name is for the reader of the code only; it is not kept.
  explicit Mutex(const char* name);
  ~Mutex();
  Mutex(const Mutex&) = delete;
  Mutex& operator=(const Mutex&) = delete;

  // Lazily created global locks: when '*holder' is null, a new Mutex named 'name' is stored there.
  // Returns the lock in '*holder'. Safe even when two threads race to make the same lock.
  static Mutex* Init(Mutex** holder, const char* name);

  // Waits as long as it takes; always true.
  bool Lock() {
    MutexCriticalSection& cs = *m_pCriticalSection;
    const uintptr_t self = Mutex_ThreadToken();
    if (cs.holder.load(std::memory_order_relaxed) == self) {  // only this thread writes its token
      ++cs.depth;
      return true;
    }
    if (cs.favoured.load(std::memory_order_relaxed) == self &&
        cs.barred.load(std::memory_order_relaxed) == 0) {
      // Dekker's entry with the full barrier on the other side: a thread that sets 'barred'
      // makes every running thread pass a barrier before it reads 'favouredInside'.
      cs.favouredInside.store(1, std::memory_order_relaxed);
      std::atomic_signal_fence(std::memory_order_seq_cst);
      if (cs.barred.load(std::memory_order_acquire) == 0) [[likely]] {
        cs.holder.store(self, std::memory_order_relaxed);
        cs.depth = 1;
        cs.heldFast = true;
        return true;
      }
      LeaveFavoured(cs);
    }
    LockSlow(self);
    return true;
  }

  void Unlock() {
    MutexCriticalSection& cs = *m_pCriticalSection;
    if (--cs.depth > 0) return;
    cs.holder.store(0, std::memory_order_relaxed);
    if (cs.heldFast) [[likely]] {
      LeaveFavoured(cs);
      return;
    }
    UnlockSlow();
  }

 private:
  // Clears 'favouredInside' and wakes a thread waiting for it when one may be.
  static void LeaveFavoured(MutexCriticalSection& cs) {
    cs.favouredInside.store(0, std::memory_order_release);
    std::atomic_signal_fence(std::memory_order_seq_cst);
    if (cs.barred.load(std::memory_order_relaxed) != 0) [[unlikely]] WakeBarrer(cs);
  }
  static void WakeBarrer(MutexCriticalSection& cs);
  void LockSlow(uintptr_t self);
  void UnlockSlow();

  MutexCriticalSection* m_pCriticalSection;
};

// Holds a Mutex for the lifetime of the guard.
class MutexLock {
 public:
  explicit MutexLock(Mutex& mutex) : m_mutex(mutex) { m_mutex.Lock(); }
  ~MutexLock() { m_mutex.Unlock(); }
  MutexLock(const MutexLock&) = delete;
  MutexLock& operator=(const MutexLock&) = delete;

 private:
  Mutex& m_mutex;
};

// "WsMutex": a global lock made on first use. Lock returns its argument unchanged.
void* WsMutex_Lock(void* argument);
void WsMutex_Unlock();
