// The stack, queue and priority containers: their orders, the queue's lazy compaction, the
// priority tie-breaks, copies, growth and the release of what they hold.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "data/ds_container_store.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "ds_test_env.h"
#include "support/values.h"

namespace ds_sequence_test {

namespace {

using test::Real;
using test::Str;

// Registered during static initialization, before the runner starts the tests, because GoogleTest
// takes environments only up to that point. GoogleTest then owns the object and deletes it, so
// nothing here may.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

// Keeps the failure cases apart in a test report: no value at all, a value of another kind, and a
// text. A string value without a buffer reads as the empty text.
std::string Text(const RValue* v) {
  if (v == nullptr) return "<none>";
  if (v->Kind() != kKindString) return "<kind " + std::to_string(v->Kind()) + ">";
  return v->pRefString != nullptr && v->pRefString->text != nullptr ? v->pRefString->text : "";
}

// ---- Stack ----

TEST(DsStackTest, LastInFirstOut) {
  CDS_Stack stack;
  EXPECT_TRUE(stack.Empty());
  EXPECT_EQ(stack.Top(), nullptr);
  // Starts at -1 so that the check after the failed Pop shows the result was left as it was.
  RValue result = Real(-1);
  EXPECT_FALSE(stack.Pop(&result));
  EXPECT_EQ(result.val, -1);

  RValue one = Real(1), two = Real(2);
  ASSERT_TRUE(stack.Push(&one));
  ASSERT_TRUE(stack.Push(&two));
  EXPECT_EQ(stack.Size(), 2);
  ASSERT_TRUE(stack.Pop(&result));
  EXPECT_EQ(result.val, 2);
  ASSERT_NE(stack.Top(), nullptr);
  EXPECT_EQ(stack.Top()->val, 1);
  EXPECT_EQ(stack.Size(), 1);

  // 40 more: storage grows by 16 at a time and keeps the order.
  for (int i = 0; i < 40; ++i) {
    RValue v = Real(100 + i);
    ASSERT_TRUE(stack.Push(&v));
  }
  // One value was left from before, so 41 are held; 41 rounded up to a step of 16 is 48.
  EXPECT_EQ(stack.Capacity(), 48);
  for (int i = 39; i >= 0; --i) {
    ASSERT_TRUE(stack.Pop(&result));
    EXPECT_EQ(result.val, 100 + i);
  }
  EXPECT_EQ(stack.Size(), 1);
}

TEST(DsStackTest, PopHandsTheValueOverAndClearAndCopyReleaseTheRest) {
  Str a("a");
  CDS_Stack stack;
  ASSERT_TRUE(stack.Push(&a.v));
  ASSERT_TRUE(stack.Push(&a.v));
  // One reference belongs to a and one to each pushed entry, so Push takes its own reference even
  // for the same text twice.
  EXPECT_EQ(a.v.pRefString->refs, 3);
  RValue result = Real(0);
  ASSERT_TRUE(stack.Pop(&result));
  EXPECT_EQ(Text(&result), "a");
  EXPECT_EQ(a.v.pRefString->refs, 3);  // moved to the result, the stack holds one
  // The popped reference now belongs to the caller. Without this release the later counts would be
  // one too high.
  RValue_Free(&result);

  CDS_Stack copy;
  RValue nine = Real(9);
  // Gives the copy a value of its own first, so that a size of 1 after Copy proves the old content
  // was replaced and not added to.
  ASSERT_TRUE(copy.Push(&nine));
  ASSERT_TRUE(copy.Copy(&stack));
  EXPECT_EQ(copy.Size(), 1);
  EXPECT_EQ(copy.Capacity(), stack.Capacity());
  EXPECT_EQ(Text(copy.Top()), "a");
  // The three holders are now a, the stack and the copy, since the popped reference was released.
  EXPECT_EQ(a.v.pRefString->refs, 3);
  // Copying from null succeeds and acts as a clear: the values go and so does the storage, hence
  // capacity 0.
  ASSERT_TRUE(copy.Copy(nullptr));
  EXPECT_TRUE(copy.Empty());
  EXPECT_EQ(copy.Capacity(), 0);
  stack.Clear();
  EXPECT_EQ(a.v.pRefString->refs, 1);
  EXPECT_TRUE(stack.Push(&nine));
}

// ---- Queue ----

TEST(DsQueueTest, FirstInFirstOutWithLazyCompaction) {
  struct Case {
    // The dequeue count is where the loop below stops to look at the indexes. Compaction needs a
    // head above 16 and also above half the tail, and it moves the live values down to slot 0.
    // With 40 in and 21 out, 21 is above both 16 and 20, so the 19 left end up at 0 to 18.
    int enqueued, dequeued;
    int head, tail;  // after the dequeues
  };
  const Case cases[] = {
      {20, 17, 0, 3},    // head 17 > 16 and > 20 / 2: compacts
      {20, 10, 10, 20},  // never compacts
      {20, 16, 16, 20},  // 16 is not above 16
      {40, 20, 20, 40},  // 20 is not above 40 / 2
      {40, 21, 0, 19},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.enqueued) + " in, " + std::to_string(c.dequeued) + " out");
    CDS_Queue queue;
    for (int i = 0; i < c.enqueued; ++i) {
      RValue v = Real(i);
      ASSERT_TRUE(queue.Enqueue(&v));
    }
    RValue result = Real(-1);
    for (int i = 0; i < c.dequeued; ++i) {
      ASSERT_TRUE(queue.Dequeue(&result));
      EXPECT_EQ(result.val, i);
    }
    EXPECT_EQ(queue.HeadIndex(), c.head);
    EXPECT_EQ(queue.TailIndex(), c.tail);
    EXPECT_EQ(queue.Size(), c.enqueued - c.dequeued);
    // Compaction may change the indexes but not the order, so these two hold in each row whether
    // or not it compacted.
    EXPECT_EQ(queue.Head()->val, c.dequeued);
    EXPECT_EQ(queue.Tail()->val, c.enqueued - 1);
    // Draining the rest crosses further compactions: the row with 16 out compacts on its next
    // dequeue, and the row with 21 out does so again after 17 more.
    for (int i = c.dequeued; i < c.enqueued; ++i) {
      ASSERT_TRUE(queue.Dequeue(&result));
      EXPECT_EQ(result.val, i);
    }
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.Head(), nullptr);
    EXPECT_EQ(queue.Tail(), nullptr);
    EXPECT_FALSE(queue.Dequeue(&result));
  }
}

TEST(DsQueueTest, ClearStartsAgainFromSixteenSlotsAndReleasesEverything) {
  Str a("a");
  CDS_Queue queue;
  for (int i = 0; i < 30; ++i) ASSERT_TRUE(queue.Enqueue(&a.v));
  // 30 values need two steps of 16.
  EXPECT_EQ(queue.Capacity(), 32);
  RValue result = Real(0);
  for (int i = 0; i < 17; ++i) ASSERT_TRUE(queue.Dequeue(&result));  // compacts at 17 > 16, > 15
  EXPECT_EQ(queue.HeadIndex(), 0);
  EXPECT_EQ(queue.TailIndex(), 13);
  // The terms are a itself, the 13 texts still queued and the one in result. The 16 texts dequeued
  // before it are gone, so Dequeue releases what the result held before storing the next one.
  EXPECT_EQ(a.v.pRefString->refs, 1 + 13 + 1);
  RValue_Free(&result);

  CDS_Queue copy;
  ASSERT_TRUE(copy.Copy(&queue));
  EXPECT_EQ(copy.Size(), 13);
  // The copy takes over the storage size of 32, although 13 values would fit in 16.
  EXPECT_EQ(copy.Capacity(), 32);
  EXPECT_EQ(a.v.pRefString->refs, 1 + 26);
  copy.Clear();
  queue.Clear();
  EXPECT_EQ(a.v.pRefString->refs, 1);
  EXPECT_EQ(queue.Capacity(), 0);
  RValue one = Real(1);
  // After Clear there is no storage at all, so this enqueue has to allocate its first 16 slots.
  ASSERT_TRUE(queue.Enqueue(&one));
  EXPECT_EQ(queue.Capacity(), 16);
  EXPECT_EQ(queue.Head()->val, 1);
}

// ---- Priority ----

struct Pair {
  const char* value;
  double priority;
};

// Fills a priority queue with text values.
void Fill(CDS_Priority& queue, const std::vector<Pair>& pairs) {
  for (const Pair& p : pairs) {
    // Goes out of scope at the end of each turn, so the queue has to live on the reference it took
    // itself.
    Str v(p.value);
    RValue priority = Real(p.priority);
    // A failing ASSERT leaves Fill alone; the calling test carries on with a queue that is only
    // partly filled.
    ASSERT_TRUE(queue.Add(&v.v, &priority));
  }
}

// A delete fills the gap with the last pair, which decides the next tie. From a b c d, taking a
// moves d to position 0, then d goes and c moves in, then c, then b. The precision rows differ by
// 1e-9, below 1e-8, so they count as ties and position 0 wins.
TEST(DsPriorityTest, EqualPrioritiesGoToTheLowestPositionAndTheLastPairMovesIn) {
  struct Case {
    const char* name;
    std::vector<Pair> pairs;
    bool highest;
    std::vector<std::string> taken;  // in order of delete max / delete min
  };
  const Case cases[] = {
      {"four equal, max", {{"a", 5}, {"b", 5}, {"c", 5}, {"d", 5}}, true, {"a", "d", "c", "b"}},
      {"four equal, min", {{"a", 5}, {"b", 5}, {"c", 5}, {"d", 5}}, false, {"a", "d", "c", "b"}},
      {"distinct, max", {{"a", 1}, {"b", 3}, {"c", 2}}, true, {"b", "c", "a"}},
      {"distinct, min", {{"a", 1}, {"b", 3}, {"c", 2}}, false, {"a", "c", "b"}},
      {"within precision", {{"a", 1}, {"b", 1 + 1e-9}}, true, {"a", "b"}},
      {"within precision, min", {{"a", 1 + 1e-9}, {"b", 1}}, false, {"a", "b"}},
  };
  Ds_SetPrecision(1e-8);  // the "within precision" rows need the default; other tests change it
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CDS_Priority queue;
    Fill(queue, c.pairs);
    // The find must name the same pair that the first delete then removes.
    ASSERT_EQ(Text(c.highest ? queue.FindMax() : queue.FindMin()), c.taken[0]);
    for (const std::string& expected : c.taken) {
      RValue result = Real(0);
      if (c.highest) {
        queue.DeleteMax(&result);
      } else {
        queue.DeleteMin(&result);
      }
      EXPECT_EQ(Text(&result), expected);
      RValue_Free(&result);
    }
    EXPECT_TRUE(queue.Empty());
    EXPECT_EQ(queue.FindMax(), nullptr);
    EXPECT_EQ(queue.FindMin(), nullptr);
    // Delete on an empty queue gives real 0.
    RValue result = test::StringValue("before");
    queue.DeleteMax(&result);
    // The result held a text before, so the kind has to change along with the number.
    EXPECT_EQ(result.kind, kKindReal);
    EXPECT_EQ(result.val, 0);
  }
}

TEST(DsPriorityTest, ValueSearchesTakeTheFirstEqualValue) {
  CDS_Priority queue;
  Fill(queue, {{"x", 1}, {"y", 2}, {"x", 3}, {"z", 4}});
  // Built apart from the texts that Fill added, so the search has to match by content.
  Str x("x");
  ASSERT_NE(queue.FindPriority(&x.v), nullptr);
  EXPECT_EQ(queue.FindPriority(&x.v)->val, 1);

  RValue ten = Real(10);
  queue.ChangePriority(&x.v, &ten);
  EXPECT_EQ(queue.FindPriority(&x.v)->val, 10);
  // The pair at position 0 now has 10, above z with 4, while the second x keeps its 3.
  EXPECT_EQ(Text(queue.FindMax()), "x");

  // Deleting x removes position 0 only; z (the last pair) moves there.
  queue.DeleteValue(&x.v);
  EXPECT_EQ(queue.Size(), 3);
  // The pairs are now z 4, y 2 and x 3, so the search reaches the x that was behind the first one.
  EXPECT_EQ(queue.FindPriority(&x.v)->val, 3);
  EXPECT_EQ(Text(queue.FindMax()), "z");

  Str absent("absent");
  // Deleting or changing an absent value does nothing; the size stays 3.
  queue.DeleteValue(&absent.v);
  queue.ChangePriority(&absent.v, &ten);
  EXPECT_EQ(queue.FindPriority(&absent.v), nullptr);
  EXPECT_EQ(queue.Size(), 3);

  // Priorities may be texts; a text that is no number is above every number.
  Str high("high");
  Str w("w");
  ASSERT_TRUE(queue.Add(&w.v, &high.v));
  EXPECT_EQ(Text(queue.FindMax()), "w");
  EXPECT_EQ(Text(queue.FindMin()), "y");
}

TEST(DsPriorityTest, CopyClearAndGrowthKeepEveryPairAndReleaseIt) {
  Str a("a");
  CDS_Priority queue;
  for (int i = 0; i < 40; ++i) {
    RValue priority = Real(i % 7);
    ASSERT_TRUE(queue.Add(&a.v, &priority));
  }
  EXPECT_EQ(queue.Capacity(), 48);
  EXPECT_EQ(a.v.pRefString->refs, 41);
  CDS_Priority copy;
  Fill(copy, {{"old", 1}});
  ASSERT_TRUE(copy.Copy(&queue));
  EXPECT_EQ(copy.Size(), 40);
  // One for a, 40 for the queue and 40 for the copy. The pair the copy held before is replaced.
  EXPECT_EQ(a.v.pRefString->refs, 81);
  RValue result = Real(0);
  copy.DeleteMax(&result);
  EXPECT_EQ(Text(&result), "a");
  RValue_Free(&result);
  EXPECT_EQ(copy.Size(), 39);
  // The delete on the copy must leave the source whole, so the two share no storage.
  EXPECT_EQ(queue.Size(), 40);
  ASSERT_TRUE(copy.Copy(nullptr));
  EXPECT_TRUE(copy.Empty());
  queue.Clear();
  EXPECT_EQ(a.v.pRefString->refs, 1);
  EXPECT_EQ(queue.Capacity(), 0);
}

// NaN and undefined priorities are no order; the queue still hands every value out once.
TEST(DsPriorityTest, UnorderedPrioritiesNeverLoseOrDuplicateAValue) {
  CDS_Priority queue;
  for (int i = 0; i < 30; ++i) {
    RValue value = Real(i);
    RValue priority = Real(i % 3 == 0 ? NAN : i);
    // Runs after the NaN choice and overrides it: 0 and 15 end up undefined, although they are
    // also multiples of 3.
    if (i % 5 == 0) RValue_SetUndefined(&priority);
    ASSERT_TRUE(queue.Add(&value, &priority));
  }
  std::vector<bool> seen(30, false);
  for (int i = 0; i < 30; ++i) {
    RValue result = Real(-1);
    if (i % 2 == 0) {
      queue.DeleteMax(&result);
    } else {
      queue.DeleteMin(&result);
    }
    ASSERT_EQ(result.kind, kKindReal);
    // The range is asserted before result.val is used as an index into seen. A delete on a queue
    // that ran dry too early would give 0, which then shows up as a second 0 or as a missing
    // value.
    ASSERT_GE(result.val, 0);
    ASSERT_LT(result.val, 30);
    EXPECT_FALSE(seen[static_cast<size_t>(result.val)]);
    seen[static_cast<size_t>(result.val)] = true;
  }
  EXPECT_TRUE(queue.Empty());
}

// ---- Proxy ----

using DsSequenceProxyTest = dstest::DsTest;

// Each container gets one proxy of its kind with its first collectable value (for the priority
// queue the priority's kind counts too), a copy gets its own, and clearing detaches it.
TEST_F(DsSequenceProxyTest, EachContainerGetsOneProxyForItsFirstStructAndDropsItOnClear) {
  const RValue object = test::Object(gctest::Make(701));
  const RValue one = Real(1);
  CDS_Stack stack;
  CDS_Queue queue;
  CDS_Priority priority;
  ASSERT_TRUE(stack.Push(&one));
  ASSERT_TRUE(queue.Enqueue(&one));
  ASSERT_TRUE(priority.Add(&one, &one));
  EXPECT_EQ(stack.Proxy(), nullptr);
  EXPECT_EQ(queue.Proxy(), nullptr);
  EXPECT_EQ(priority.Proxy(), nullptr);
  ASSERT_TRUE(stack.Push(&object));
  DS_GCProxy* const first = stack.Proxy();
  ASSERT_TRUE(stack.Push(&object));
  EXPECT_EQ(stack.Proxy(), first);  // one proxy however many values need it
  ASSERT_TRUE(queue.Enqueue(&object));
  // The value is a plain real here; the object arrives as the priority, and that alone must bring
  // the proxy.
  ASSERT_TRUE(priority.Add(&one, &object));
  struct Row {
    DS_GCProxy* proxy;
    int32_t kind;
  } rows[] = {{stack.Proxy(), kDsKindStack}, {queue.Proxy(), kDsKindQueue}, {priority.Proxy(), kDsKindPriority}};
  for (const Row& row : rows) {
    ASSERT_NE(row.proxy, nullptr) << row.kind;
    EXPECT_EQ(row.proxy->containerKind, row.kind);
    EXPECT_TRUE(g_pGCObjectContainer->Contains(row.proxy)) << row.kind;
  }

  CDS_Stack stackCopy;
  ASSERT_TRUE(stackCopy.Copy(&stack));
  ASSERT_NE(stackCopy.Proxy(), nullptr);
  EXPECT_NE(stackCopy.Proxy(), stack.Proxy());
  stack.Clear();
  EXPECT_EQ(stack.Proxy(), nullptr);
  // The pointer taken before the clear can still be read, as no collection has run in this test
  // body.
  EXPECT_EQ(first->containerKind, kDsKindDetached);
  EXPECT_FALSE(g_pGCObjectContainer->Contains(first));

  // Static so that the lambdas can count without a capture, which lets them convert to plain
  // function pointers. It keeps its value between runs, hence the reset that follows.
  static int visited;
  visited = 0;
  queue.VisitValues([](const RValue*) { ++visited; });
  EXPECT_EQ(visited, 16);  // every slot of the storage
  visited = 0;
  priority.VisitValues([](const RValue*) { ++visited; });
  EXPECT_EQ(visited, 32);  // values, then priorities
}

// A copy holds its values through its own proxy: they outlive the source's clear and go with
// the copy's.
TEST_F(DsSequenceProxyTest, CopiesKeepTheirValuesAliveThroughTheirOwnProxy) {
  // This local is no root for the collector: the object is freed at the end while held is still in
  // scope. Only the containers' proxies keep it alive.
  const RValue held = test::Object(gctest::Make(711));
  const RValue one = Real(1);
  CDS_Stack stack, stackCopy;
  CDS_Queue queue, queueCopy;
  CDS_Priority priority, priorityCopy;
  ASSERT_TRUE(stack.Push(&held));
  ASSERT_TRUE(queue.Enqueue(&held));
  ASSERT_TRUE(priority.Add(&one, &held));
  ASSERT_TRUE(stackCopy.Copy(&stack));
  ASSERT_TRUE(queueCopy.Copy(&queue));
  ASSERT_TRUE(priorityCopy.Copy(&priority));
  // From here on the three copies are the sole holders, so surviving the next collection is due to
  // their proxies.
  stack.Clear();
  queue.Clear();
  priority.Clear();
  GC_Collect();
  ASSERT_FALSE(gctest::Freed(711));
  stackCopy.Clear();
  queueCopy.Clear();
  GC_Collect();
  EXPECT_FALSE(gctest::Freed(711));  // the priority copy still holds it as a priority
  priorityCopy.Clear();
  GC_Collect();
  EXPECT_TRUE(gctest::Freed(711));
}

}  // namespace

}  // namespace ds_sequence_test
