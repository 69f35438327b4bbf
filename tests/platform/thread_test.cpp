/*
 * Exercises the locks, threads, thread-local slots, byte ring and word-waiting calls of the
 * platform layer by racing real threads against each other. Threads begun through Start run
 * lambdas without captures or a plain function, so a test puts its state in a local struct and
 * passes the address as the argument, which the entry reads back from m_pArgument. That local must
 * outlive the thread, so the test joins before it reads results or lets the struct go. Where a
 * test must show that a thread stays blocked, it sleeps briefly and checks a flag the thread would
 * have set.
 */
#include "platform/thread.h"

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "platform/mutex.h"
#include "platform/ring_buffer.h"

namespace thread_test {

namespace {

// ---------------------------------------------------------------------------------------------
// Mutex

TEST(MutexTest, OwnerLocksAgainAndOthersWaitForTheLastUnlock) {
  Mutex mutex("Test");
  ASSERT_TRUE(mutex.Lock());
  // The second lock by the same thread must succeed at once and raise the hold count to two, so
  // two unlocks are needed before another thread can enter.
  ASSERT_TRUE(mutex.Lock());
  std::atomic<bool> entered{false};
  Thread other;
  struct Shared {
    Mutex* mutex;
    std::atomic<bool>* entered;
  } shared{&mutex, &entered};
  ASSERT_TRUE(other.Start(
      [](Thread* t) -> uint32_t {
        auto* s = static_cast<Shared*>(t->m_pArgument);
        s->mutex->Lock();
        s->entered->store(true);
        s->mutex->Unlock();
        return 0;
      },
      &shared, "locker", 1));
  // Gives the other thread time to start and block in Lock. Without the pause the flag could be
  // false merely because the thread had not run yet.
  Thread_Sleep(30);
  mutex.Unlock();
  // After one unlock the count has gone from two to one. A mutex that released fully here would
  // let the other thread set the flag during this pause.
  Thread_Sleep(30);
  EXPECT_FALSE(entered.load()) << "one lock is still held";
  mutex.Unlock();
  // Join returns only after the entry has finished, so the flag read next is final.
  EXPECT_EQ(other.Join(), 0);
  EXPECT_TRUE(entered.load());
}

// The counter is a plain integer, so the mutex is all that keeps two increments from reading the
// same old value. Four threads adding 100000 each must end at exactly 400000; a lower total means
// two threads were inside together.
TEST(MutexTest, GuardedCounterLosesNoUpdates) {
  constexpr int kThreads = 4;
  constexpr int kIncrements = 100000;
  struct Shared {
    Mutex mutex{"Counter"};
    int64_t counter = 0;
  } shared;
  std::vector<Thread> threads(kThreads);
  for (Thread& t : threads) {
    ASSERT_TRUE(t.Start(
        [](Thread* t) -> uint32_t {
          auto* s = static_cast<Shared*>(t->m_pArgument);
          for (int i = 0; i < kIncrements; ++i) {
            MutexLock lock(s->mutex);
            // The nested guard takes the lock again on each pass, so re-entry and the inner
            // release are exercised under contention. The inner release must leave the lock held,
            // or the increment below it would race in other threads.
            MutexLock again(s->mutex);
            ++s->counter;
          }
          return 0;
        },
        &shared, "counter", 1));
  }
  for (Thread& t : threads) EXPECT_EQ(t.Join(), 0);
  EXPECT_EQ(shared.counter, int64_t{kThreads} * kIncrements);
}

// The thread that takes a lock first enters without atomic instructions until other threads
// contend; the lock then withdraws that favour and grants it again after a long run of the
// favoured thread alone. Each round holds the lock on the favoured path while another thread
// asks for it, then lets threads contend; a plain occupancy count catches two threads inside.
TEST(MutexTest, FavourChangesHandsWithoutLettingTwoThreadsIn) {
  constexpr int kRounds = 3;
  constexpr int kSoloIncrements = 70000;  // more than a favour's worth of uncontended entries
  constexpr int kWorkers = 2;
  constexpr int kSharedIncrements = 20000;
  Mutex mutex("Favour");
  int64_t counter = 0;
  // These counts are deliberately not atomic: they are touched only under the mutex, and extra
  // synchronisation here could hide a failure of the lock itself.
  int occupants = 0;
  int overlaps = 0;
  auto enter = [&] {
    MutexLock lock(mutex);
    MutexLock again(mutex);
    // A thread alone inside raises the count from 0 to 1. If a second one enters before the first
    // has decremented, it sees 2 and records an overlap.
    if (++occupants != 1) ++overlaps;
    ++counter;
    --occupants;
  };
  for (int round = 0; round < kRounds; ++round) {
    SCOPED_TRACE(round);
    for (int i = 0; i < kSoloIncrements; ++i) enter();

    mutex.Lock();  // the favoured path: no other thread has been in for a long run
    std::atomic<bool> entered{false};
    std::thread asker([&] {
      enter();
      entered.store(true);
    });
    Thread_Sleep(30);
    EXPECT_FALSE(entered.load()) << "another thread got in while the favoured thread held the lock";
    mutex.Unlock();
    // The asker captures this round's locals by reference, so it must end before the round does.
    // Joining also makes its increment complete before the workers start.
    asker.join();
    EXPECT_TRUE(entered.load());

    std::vector<std::thread> workers;
    for (int w = 0; w < kWorkers; ++w) {
      workers.emplace_back([&] {
        for (int i = 0; i < kSharedIncrements; ++i) enter();
      });
    }
    // The main thread contends alongside the workers, which is why the expected total counts
    // kWorkers + 1 shares.
    for (int i = 0; i < kSharedIncrements; ++i) enter();
    for (std::thread& t : workers) t.join();
  }
  EXPECT_EQ(overlaps, 0);
  // Each round adds 70000 solo entries, 1 from the asker and 3 * 20000 contended ones, or 130001;
  // three rounds give 390003.
  EXPECT_EQ(counter, int64_t{kRounds} * (kSoloIncrements + 1 + (kWorkers + 1) * kSharedIncrements));
}

TEST(MutexTest, InitMakesALazyGlobalLockOnceEvenUnderARace) {
  // A static can be named inside a lambda that captures nothing, so all the threads reach the same
  // pointer without passing it along.
  static Mutex* s_lock = nullptr;
  constexpr int kThreads = 8;
  std::vector<Thread> threads(kThreads);
  // Every thread writes only its own element, so the array needs no lock, and it is read after the
  // joins.
  Mutex* seen[kThreads] = {};
  for (int i = 0; i < kThreads; ++i) {
    ASSERT_TRUE(threads[i].Start(
        [](Thread* t) -> uint32_t {
          *static_cast<Mutex**>(t->m_pArgument) = Mutex::Init(&s_lock, "Lazy");
          return 0;
        },
        &seen[i], "init", 1));
  }
  for (Thread& t : threads) t.Join();
  ASSERT_NE(s_lock, nullptr);
  // If two racing calls had each kept a mutex of their own, some thread would hold a pointer that
  // differs from the published one.
  for (Mutex* m : seen) EXPECT_EQ(m, s_lock);
  EXPECT_EQ(Mutex::Init(&s_lock, "Lazy"), s_lock);
  delete s_lock;
  // Clearing the pointer lets the test start from an empty lock again when it is repeated in the
  // same process.
  s_lock = nullptr;
}

TEST(MutexTest, WsMutexLockReturnsItsArgument) {
  int value = 7;
  EXPECT_EQ(WsMutex_Lock(&value), &value);
  EXPECT_EQ(WsMutex_Lock(nullptr), nullptr);  // recursive
  // Two unlocks balance the two locks above; one fewer would leave the lock held by this thread
  // for later code.
  WsMutex_Unlock();
  WsMutex_Unlock();
}

// ---------------------------------------------------------------------------------------------
// Thread

struct Observed {
  void* argument = nullptr;
  bool runningInside = false;
  // Starts at a value that is neither of the two the test expects (0 in a started thread, 1 in the
  // main one), so an entry that never ran cannot pass.
  int32_t marker = -1;
  int nice = 0;
};

// Shared entry that records what a thread sees of itself into the Observed passed as its argument.
// The results may be read once the thread is joined. It returns 5 so that a caller can tell the
// entry's result from the status of Join.
uint32_t ObserveEntry(Thread* t) {
  auto* seen = static_cast<Observed*>(t->m_pArgument);
  seen->argument = t->m_pArgument;
  seen->runningInside = t->m_running.load();
  seen->marker = Thread_GetMarker();
  errno = 0;
  // On Linux the nice value belongs to the individual thread, so the thread id is passed rather
  // than the process id.
  seen->nice = getpriority(PRIO_PROCESS, static_cast<id_t>(gettid()));
  return 5;
}

TEST(ThreadTest, EntryGetsItsRecordAndRunningClearsWhenItReturns) {
  Thread_MarkMainThread();
  Thread* record = new Thread;
  record->m_pMutex = new Mutex("TermMutex");
  Observed seen;
  ASSERT_TRUE(record->Start(ObserveEntry, &seen, "Observer", 1));
  // Join gives the status of the join, not the entry's return value: the entry returns 5, yet 0 is
  // expected.
  EXPECT_EQ(record->Join(), 0);
  EXPECT_EQ(seen.argument, &seen);
  EXPECT_TRUE(seen.runningInside);
  EXPECT_FALSE(record->m_running.load());
  EXPECT_EQ(seen.marker, 0) << "a started thread is not the main thread";
  EXPECT_EQ(Thread_GetMarker(), 1);
  EXPECT_NE(record->Join(), 0) << "a joined thread cannot be joined again";
  // The test owns both the mutex and the record, and frees them only after the thread has been
  // joined.
  delete record->m_pMutex;
  delete record;
}

TEST(ThreadTest, JoinWithoutAThreadReportsAnError) {
  Thread never;
  EXPECT_EQ(never.Join(), ESRCH);
}

TEST(ThreadTest, OwnerStopsAPollingThread) {
  struct Work {
    std::atomic<int> units{0};
  } work;
  Thread* record = new Thread;
  record->m_pMutex = new Mutex("TermMutex");
  ASSERT_TRUE(record->Start(
      [](Thread* t) -> uint32_t {
        auto* w = static_cast<Work*>(t->m_pArgument);
        // The stop is cooperative: the thread ends only when it next looks at the request, at most
        // about one short sleep after the owner makes it.
        while (!t->IsStopRequested()) {
          w->units.fetch_add(1);
          Thread_Sleep(1);
        }
        return 0;
      },
      &work, "Poller", 0));
  while (work.units.load() < 3) Thread_Sleep(1);
  // Three finished units prove that the loop is under way, so the flag is checked on a thread that
  // is really working.
  EXPECT_TRUE(record->m_running.load());
  record->RequestStop();
  EXPECT_EQ(record->Join(), 0);
  EXPECT_FALSE(record->m_running.load());
  // A thread still running would add several units during the 10 ms that follow, so an unchanged
  // count shows that it ended.
  const int units = work.units.load();
  Thread_Sleep(10);
  EXPECT_EQ(work.units.load(), units) << "the thread has ended";
  delete record->m_pMutex;
  delete record;
}

TEST(ThreadTest, PriorityMapsOntoTheThreadsNiceValue) {
  errno = 0;
  // Expected values are relative to the process's own nice value, because the test may itself be
  // started with a changed one. From 0, priority 0 expects 1; from 19, the highest Linux allows,
  // it stays at 19.
  const int processNice = getpriority(PRIO_PROCESS, static_cast<id_t>(getpid()));
  struct Row {
    int32_t priority;
    int expectedNice;
  };
  const Row rows[] = {
      {0, processNice < 19 ? processNice + 1 : 19},  // below normal
      {1, processNice},                              // normal
      {3, processNice},                              // left as created: the creator's value
      {-1, processNice},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.priority);
    Thread t;
    Observed seen;
    ASSERT_TRUE(t.Start(ObserveEntry, &seen, "Priority", row.priority));
    t.Join();
    EXPECT_EQ(seen.nice, row.expectedNice);
  }
}

// Creation fails when the user may start no more processes. The child drops root (which is
// exempt from the limit) before lowering it; exit 77 means this system would not refuse.
TEST(ThreadTest, FailedCreationLeavesRunningClearAndKeepsTheError) {
  // The limit and the dropped identity cannot simply be undone, so they are confined to a child
  // process that reports through its exit code.
  const pid_t child = fork();
  ASSERT_NE(child, -1);
  if (child == 0) {
    // The group is changed first, since a process that has given up root may no longer change it.
    // The child leaves with _exit so that the exit handlers inherited from the parent do not run
    // twice.
    if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0)) _exit(77);
    const rlimit none{0, 0};
    if (setrlimit(RLIMIT_NPROC, &none) != 0) _exit(77);
    Thread t;
    t.m_pMutex = nullptr;
    const bool started = t.Start([](Thread*) -> uint32_t { return 0; }, nullptr, "Refused", 1);
    if (started) {
      t.Join();
      _exit(77);
    }
    _exit(!t.m_running.load() && t.m_lastError == EAGAIN ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  // A child killed by a signal has no exit code, so it fails here instead of being misread as a
  // result.
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "thread creation could not be made to fail here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

TEST(ThreadTest, ThreadLocalSlotsHoldOneValuePerThread) {
  const uint32_t slot = ThreadLocal_Alloc();
  ASSERT_NE(slot, kThreadLocalInvalid);
  int mine = 1;
  int theirs = 2;
  ASSERT_TRUE(ThreadLocal_Set(slot, &mine));
  struct Shared {
    uint32_t slot;
    int* theirs;
    // Starts non-null, so finding nullptr afterwards proves that the thread read its slot and
    // found it empty, although the main thread had already set its own.
    void* before = reinterpret_cast<void*>(1);
    void* after = nullptr;
  } shared{slot, &theirs};
  Thread t;
  ASSERT_TRUE(t.Start(
      [](Thread* t) -> uint32_t {
        auto* s = static_cast<Shared*>(t->m_pArgument);
        s->before = ThreadLocal_Get(s->slot);
        ThreadLocal_Set(s->slot, s->theirs);
        s->after = ThreadLocal_Get(s->slot);
        return 0;
      },
      &shared, "Slots", 1));
  t.Join();
  EXPECT_EQ(shared.before, nullptr);
  EXPECT_EQ(shared.after, &theirs);
  // The other thread stored &theirs in the same slot, which must leave this thread's value alone.
  EXPECT_EQ(ThreadLocal_Get(slot), &mine);
  EXPECT_TRUE(ThreadLocal_Free(slot));
}

TEST(ThreadTest, SleepWaitsAtLeastItsTime) {
  const auto start = std::chrono::steady_clock::now();
  Thread_Sleep(25);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

// ---------------------------------------------------------------------------------------------
// RingBuffer

TEST(RingBufferTest, CapacityEightHoldsSevenBytes) {
  RingBuffer ring(8);
  EXPECT_EQ(ring.GetFree(), 7u);
  EXPECT_EQ(ring.GetAvailable(), 0u);
  const uint8_t in[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  // Ten bytes are offered and seven fit: a write takes what there is room for and returns that
  // count instead of failing.
  EXPECT_EQ(ring.Write(in, 10), 7u);
  EXPECT_EQ(ring.GetFree(), 0u);
  EXPECT_EQ(ring.GetAvailable(), 7u);
  uint8_t out[10] = {};
  EXPECT_EQ(ring.Read(out, 5), 5u);
  EXPECT_EQ(memcmp(out, in, 5), 0);
  EXPECT_EQ(ring.GetAvailable(), 2u);
  EXPECT_EQ(ring.GetFree(), 5u);
  EXPECT_EQ(ring.Read(out, 10), 2u);
  // The first read consumed 0 to 4, so the two bytes left are 5 and 6; byte 7 onwards never
  // entered the ring.
  EXPECT_EQ(out[0], 5);
  EXPECT_EQ(out[1], 6);
  EXPECT_EQ(ring.Read(out, 10), 0u);
}

TEST(RingBufferTest, WriteThatWrapsReadsBackInOrder) {
  RingBuffer ring(8);
  uint8_t scratch[8];
  const uint8_t head[6] = {1, 2, 3, 4, 5, 6};
  ASSERT_EQ(ring.Write(head, 6), 6u);
  ASSERT_EQ(ring.Read(scratch, 6), 6u);  // both indices now at 6
  const uint8_t wrapped[5] = {10, 11, 12, 13, 14};
  EXPECT_EQ(ring.Write(wrapped, 5), 5u);  // 2 bytes at the end, 3 at the start
  EXPECT_EQ(ring.GetAvailable(), 5u);
  EXPECT_EQ(ring.Write(wrapped, 0), 0u);
  uint8_t out[5] = {};
  EXPECT_EQ(ring.Read(out, 5), 5u);
  EXPECT_EQ(memcmp(out, wrapped, 5), 0);
}

TEST(RingBufferTest, DegenerateCapacitiesHoldNothing) {
  // 0 and 1 leave no usable byte, since one is held back. The other two are huge; 1 << 40 has only
  // zeros in its low 32 bits, so cutting it to 32 bits would give 0.
  for (uint64_t capacity : {uint64_t{0}, uint64_t{1}, uint64_t{1} << 31, uint64_t{1} << 40}) {
    SCOPED_TRACE(capacity);
    RingBuffer ring(capacity);
    const uint8_t in[4] = {1, 2, 3, 4};
    uint8_t out[4];
    EXPECT_EQ(ring.GetFree(), 0u);
    EXPECT_EQ(ring.Write(in, 4), 0u);
    EXPECT_EQ(ring.GetAvailable(), 0u);
    EXPECT_EQ(ring.Read(out, 4), 0u);
  }
}

// One producer thread and the main thread as consumer stream a counting sequence through a
// small ring with uneven piece sizes; every byte must arrive once and in order.
TEST(RingBufferTest, ProducerAndConsumerStreamInOrder) {
  constexpr uint32_t kTotal = 1 << 18;
  // A capacity of 61 holds 60 bytes while pieces run up to 97, so partial writes and wraps at
  // shifting offsets occur constantly.
  RingBuffer ring(61);
  struct Shared {
    RingBuffer* ring;
  } shared{&ring};
  Thread producer;
  ASSERT_TRUE(producer.Start(
      [](Thread* t) -> uint32_t {
        auto* ring = static_cast<Shared*>(t->m_pArgument)->ring;
        std::mt19937 rng(7);
        uint8_t piece[97];
        uint32_t sent = 0;
        while (sent < kTotal) {
          const uint32_t n = std::min<uint32_t>(1 + rng() % 97, kTotal - sent);
          // The value depends only on the byte's position in the stream, so the consumer can
          // compute it independently. Position 10 gives 1310 >> 3 = 163.
          for (uint32_t i = 0; i < n; ++i) piece[i] = static_cast<uint8_t>((sent + i) * 131 >> 3);
          const uint32_t written = ring->Write(piece, n);
          // Only the accepted bytes count as sent. The rest are generated again from the new
          // position on the next pass, so a short write neither loses nor repeats data.
          sent += written;
          if (written < n) sched_yield();
        }
        return 0;
      },
      &shared, "Producer", 1));
  // A seed unlike the producer's keeps the read sizes out of step with the write sizes.
  std::mt19937 rng(11);
  uint8_t piece[80];
  uint32_t received = 0;
  uint32_t wrong = 0;
  while (received < kTotal) {
    const uint32_t n = ring.Read(piece, 1 + rng() % 80);
    for (uint32_t i = 0; i < n; ++i) {
      if (piece[i] != static_cast<uint8_t>((received + i) * 131 >> 3)) ++wrong;
    }
    received += n;
    if (n == 0) sched_yield();
  }
  producer.Join();
  EXPECT_EQ(received, kTotal);
  EXPECT_EQ(wrong, 0u);
  EXPECT_EQ(ring.GetAvailable(), 0u);
}

// ---------------------------------------------------------------------------------------------
// Waiting on a word

TEST(ThreadWaitTest, WaitReturnsAtOnceOnAChangedWordAndAfterItsLimitOtherwise) {
  std::atomic<uint32_t> word{5};
  auto start = std::chrono::steady_clock::now();
  Thread_WaitWhileEqual(&word, 4, -1);  // no limit, but the word no longer holds 4
  Thread_WaitWhileEqual(&word, 5, 0);   // a zero limit does not wait
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
  start = std::chrono::steady_clock::now();
  // The limit is in microseconds, so this waits about 30 ms; the check asks for only 25 ms to
  // leave some slack.
  Thread_WaitWhileEqual(&word, 5, 30'000);
  EXPECT_GE(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(25));
}

TEST(ThreadWaitTest, WakeAllReleasesEveryWaiterAfterTheWordChanges) {
  std::atomic<uint32_t> word{0};
  std::atomic<int> released{0};
  std::vector<std::thread> waiters;
  for (int i = 0; i < 3; ++i) {
    waiters.emplace_back([&] {
      // A generous limit keeps a lost wake-up from hanging the test; it shows as a slow release.
      const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
      // The word is checked again after every return, because a wait may end without the word
      // having changed.
      while (word.load() == 0 && std::chrono::steady_clock::now() < limit) {
        Thread_WaitWhileEqual(&word, 0, 10'000'000);
      }
      released.fetch_add(1);
    });
  }
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(released.load(), 0) << "waiters returned while the word was unchanged";
  const auto start = std::chrono::steady_clock::now();
  // The store must come before the wake. In the other order a woken waiter could still read 0, go
  // back to waiting and miss the only wake-up.
  word.store(1);
  Thread_WakeAll(&word);
  for (std::thread& t : waiters) t.join();
  EXPECT_EQ(released.load(), 3);
  // Five seconds lies well below the waiters' own ten-second limit, so a release that came from
  // the timeout rather than the wake-up fails here.
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
}

}  // namespace

}  // namespace thread_test
