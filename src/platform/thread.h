// Worker threads. An owner allocates a Thread record with the global allocation operator (so it
// starts zeroed), gives it a mutex (usually "TermMutex"), and starts it with an entry function.
// Stopping: RequestStop (the flag is set under the record's mutex), Join, then delete the mutex
// and the record. The thread body polls IsStopRequested between units of work.
// A thread-local marker tells the main thread (1) from threads started here (0).
#pragma once

#include <pthread.h>

#include <atomic>
#include <cstdint>

class Mutex;
struct Thread;

// The thread's body; its result is the thread's exit code.
using ThreadEntryFn = uint32_t (*)(Thread* record);

struct Thread {
  pthread_t m_handle{};
  int32_t m_lastError = 0;             // system error code when creation failed
  bool m_stopRequested = false;        // read and written under m_pMutex only
  std::atomic<bool> m_running{false};  // from Start until the entry function returns
  bool m_spare = false;                // creators set it false; nothing reads it
  void* m_pArgument = nullptr;
  ThreadEntryFn m_pEntry = nullptr;
  Mutex* m_pMutex = nullptr;
  bool m_hasHandle = false;  // a thread was created and not yet joined
  int32_t m_priority = 1;

  // Starts a thread that runs 'entry' with this record. 'name' is accepted and not applied.
  // 'priority': 0 below normal, 1 normal, 2 time critical, anything else leaves it as created.
  // Priorities are best effort: the ones the system refuses (time critical without the
  // privilege) are left as they are. False, with m_lastError set, when no thread could be made.
  bool Start(ThreadEntryFn entry, void* argument, const char* name, int32_t priority);
  // Waits without a time limit for the thread to end: 0 when it did, else an error code.
  int32_t Join();

  // The stop flag, under m_pMutex (a record without a mutex uses no lock).
  void RequestStop();
  bool IsStopRequested();
};

// The start routine of every thread: clears the marker, applies the priority, runs the entry.
void* Thread_Entry(void* record);

// Marks the calling thread as the main thread (runner start-up).
void Thread_MarkMainThread();
// The marker of the calling thread: 1 on the main thread, 0 on threads started through Thread.
int32_t Thread_GetMarker();

// Thread-local slots, thin wrappers over the system's keys. ThreadLocal_Alloc gives
// kThreadLocalInvalid when no slot is left.
inline constexpr uint32_t kThreadLocalInvalid = 0xFFFFFFFF;
uint32_t ThreadLocal_Alloc();
void* ThreadLocal_Get(uint32_t index);
bool ThreadLocal_Set(uint32_t index, void* value);
bool ThreadLocal_Free(uint32_t index);

// Sleeps for 'milliseconds'.
void Thread_Sleep(uint32_t milliseconds);

// Blocks while 'word' still holds 'seen', for at most 'us' microseconds (no limit when negative).
// Thread_WakeAll on the same word ends the wait early; a wait may also end without a change, so
// callers test their condition again.
void Thread_WaitWhileEqual(const std::atomic<uint32_t>* word, uint32_t seen, int64_t us);
// Wakes every thread blocked in Thread_WaitWhileEqual on 'word' (call after changing it).
void Thread_WakeAll(const std::atomic<uint32_t>* word);
