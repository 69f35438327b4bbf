// Recursive locks over POSIX recursive mutexes.
#include "platform/mutex.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>

namespace {

Mutex* g_pWsMutex = nullptr;

}  // namespace

Mutex::Mutex(const char* /*name*/)
    : m_pCriticalSection(static_cast<pthread_mutex_t*>(malloc(sizeof(pthread_mutex_t)))) {
  // A lock that does not lock would corrupt whatever it guards: without one the program stops.
  if (m_pCriticalSection == nullptr) {
    fputs("Mutex: out of memory for a lock\n", stderr);
    abort();
  }
  pthread_mutexattr_t attr;
  pthread_mutexattr_init(&attr);
  pthread_mutexattr_settype(&attr, PTHREAD_MUTEX_RECURSIVE);
  pthread_mutex_init(m_pCriticalSection, &attr);
  pthread_mutexattr_destroy(&attr);
}

Mutex::~Mutex() {
  pthread_mutex_destroy(m_pCriticalSection);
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

bool Mutex::Lock() {
  pthread_mutex_lock(m_pCriticalSection);
  return true;
}

void Mutex::Unlock() { pthread_mutex_unlock(m_pCriticalSection); }

void* WsMutex_Lock(void* argument) {
  Mutex::Init(&g_pWsMutex, "WsMutex")->Lock();
  return argument;
}

void WsMutex_Unlock() {
  Mutex* mutex = std::atomic_ref<Mutex*>(g_pWsMutex).load(std::memory_order_acquire);
  if (mutex != nullptr) mutex->Unlock();
}
