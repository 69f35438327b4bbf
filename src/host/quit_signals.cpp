// SIGINT/SIGTERM handlers: one lock-free flag, set in the handler and taken by the message pump.
#include "host/quit_signals.h"

#include <signal.h>

#include <atomic>

namespace {

std::atomic<bool> g_quitSignalled{false};
static_assert(std::atomic<bool>::is_always_lock_free, "the flag is set from a signal handler");

void OnQuitSignal(int) { g_quitSignalled.store(true, std::memory_order_relaxed); }

}  // namespace

void QuitSignals_Install() {
  struct sigaction action = {};
  action.sa_handler = OnQuitSignal;
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);
}

bool QuitSignals_Take() { return g_quitSignalled.exchange(false, std::memory_order_relaxed); }
