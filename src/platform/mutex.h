// Recursive locks. The owning thread may lock a Mutex again and must unlock it as often.
// The lock record comes from the standard heap, never from the memory manager, because the
// memory manager itself runs under a Mutex.
#pragma once

#include <pthread.h>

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
  bool Lock();
  void Unlock();

 private:
  pthread_mutex_t* m_pCriticalSection;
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
