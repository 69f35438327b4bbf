// Worker threads over POSIX threads. Priorities map onto the per-thread nice value (below normal
// is one step below the process, as on the platform the priorities come from) and, for time
// critical, the round-robin real-time class when the system grants it.
#include "platform/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

#if defined(__linux__)
#include <linux/futex.h>
#include <sys/syscall.h>
#endif

#include <cerrno>
#include <ctime>

#include "platform/mutex.h"

namespace {

constinit thread_local int32_t t_threadMarker = 0;

constexpr int32_t kPriorityBelowNormal = 0;
constexpr int32_t kPriorityNormal = 1;
constexpr int32_t kPriorityTimeCritical = 2;

// Applied by the thread to itself, before its entry runs: nice values are per thread on Linux and
// only the thread knows its own id. Refusals are ignored.
void ApplyPriority(int32_t priority) {
  const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  const auto self = static_cast<id_t>(gettid());
  switch (priority) {
    case kPriorityBelowNormal:
      setpriority(PRIO_PROCESS, self, processNice < 19 ? processNice + 1 : 19);
      break;
    case kPriorityNormal:
      setpriority(PRIO_PROCESS, self, processNice);
      break;
    case kPriorityTimeCritical: {
      sched_param param{};
      param.sched_priority = sched_get_priority_max(SCHED_RR);
      if (pthread_setschedparam(pthread_self(), SCHED_RR, &param) != 0) {
        setpriority(PRIO_PROCESS, self, -20);
      }
      break;
    }
    default:
      break;
  }
}

}  // namespace

void* Thread_Entry(void* record) {
  auto* thread = static_cast<Thread*>(record);
  t_threadMarker = 0;
  ApplyPriority(thread->m_priority);
  const uint32_t exitCode = thread->m_pEntry(thread);
  thread->m_running.store(false, std::memory_order_release);
  return reinterpret_cast<void*>(static_cast<uintptr_t>(exitCode));
}

bool Thread::Start(ThreadEntryFn entry, void* argument, const char* /*name*/, int32_t priority) {
  m_pArgument = argument;
  m_pEntry = entry;
  m_priority = priority;
  m_running.store(true, std::memory_order_release);
  const int error = pthread_create(&m_handle, nullptr, Thread_Entry, this);
  if (error != 0) {
    m_lastError = error;
    m_running.store(false, std::memory_order_release);
    return false;
  }
  m_hasHandle = true;
  return true;
}

int32_t Thread::Join() {
  if (!m_hasHandle) return ESRCH;
  const int result = pthread_join(m_handle, nullptr);
  if (result == 0) m_hasHandle = false;
  return result;
}

void Thread::RequestStop() {
  if (m_pMutex != nullptr) {
    MutexLock lock(*m_pMutex);
    m_stopRequested = true;
  } else {
    m_stopRequested = true;
  }
}

bool Thread::IsStopRequested() {
  if (m_pMutex == nullptr) return m_stopRequested;
  MutexLock lock(*m_pMutex);
  return m_stopRequested;
}

void Thread_MarkMainThread() { t_threadMarker = 1; }

int32_t Thread_GetMarker() { return t_threadMarker; }

uint32_t ThreadLocal_Alloc() {
  pthread_key_t key;
  if (pthread_key_create(&key, nullptr) != 0) return kThreadLocalInvalid;
  return static_cast<uint32_t>(key);
}

void* ThreadLocal_Get(uint32_t index) { return pthread_getspecific(static_cast<pthread_key_t>(index)); }

bool ThreadLocal_Set(uint32_t index, void* value) {
  return pthread_setspecific(static_cast<pthread_key_t>(index), value) == 0;
}

bool ThreadLocal_Free(uint32_t index) { return pthread_key_delete(static_cast<pthread_key_t>(index)) == 0; }

void Thread_Sleep(uint32_t milliseconds) {
  timespec wait{static_cast<time_t>(milliseconds / 1000), static_cast<long>(milliseconds % 1000) * 1000000L};
  while (nanosleep(&wait, &wait) != 0 && errno == EINTR) {
  }
}

// A futex on the word itself: the kernel compares it with 'seen' and sleeps in one step, so a
// change made between the caller's test and the wait is never missed. Elsewhere a short sleep
// stands in, and the caller's loop tests again.
void Thread_WaitWhileEqual(const std::atomic<uint32_t>* word, uint32_t seen, int64_t us) {
  static_assert(sizeof(std::atomic<uint32_t>) == sizeof(uint32_t));
  if (us == 0 || word->load(std::memory_order_acquire) != seen) return;
#if defined(__linux__)
  timespec limit{};
  if (us > 0) limit = {static_cast<time_t>(us / 1000000), static_cast<long>(us % 1000000) * 1000L};
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(word), FUTEX_WAIT_PRIVATE, seen,
          us > 0 ? &limit : nullptr, nullptr, 0);
#else
  const int64_t step = us > 0 && us < 1000 ? us : 1000;
  timespec wait{0, static_cast<long>(step) * 1000L};
  nanosleep(&wait, nullptr);
#endif
}

void Thread_WakeAll(const std::atomic<uint32_t>* word) {
#if defined(__linux__)
  syscall(SYS_futex, reinterpret_cast<const uint32_t*>(word), FUTEX_WAKE_PRIVATE, INT32_MAX,
          nullptr, nullptr, 0);
#else
  (void)word;
#endif
}
