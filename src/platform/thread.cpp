// Worker threads over POSIX threads. Priorities map onto the per-thread nice value (below normal
// is one step below the process, as on the platform the priorities come from) and, for time
// critical, the round-robin real-time class when the system grants it.
#include "platform/thread.h"

#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>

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
