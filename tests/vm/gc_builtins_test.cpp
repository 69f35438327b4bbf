// The collector built-ins against the collector's own state: the statistics struct after a
// complete collection and after a step that ran nothing, the object counts per generation, the
// requested collection when automatic steps are off, and the step budget.
#include <gtest/gtest.h>

#include <string>

#include "platform/thread.h"
#include "support/values.h"
#include "support/vm_environment.h"
#include "value/array.h"
#include "value/builtin_variables.h"
#include "value/gc.h"
#include "value/gc_test_object.h"
#include "value/gc_slot_table.h"
#include "value/object.h"
#include "value/var_map.h"
#include "value/variable_names.h"
#include "vm/gc_builtins.h"

namespace gc_builtins_test {

namespace {

// Runs during static initialization, before main starts any test; the pointer exists so that the
// call happens then.
const auto* const g_freeAtExit = test::AddFreeObjectsAtExit();

class GcBuiltinsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Thread_MarkMainThread();
    // Objects earlier tests in this process left would count in the statistics: start empty.
    gctest::FreeEverything();
    GC_Init();
    GC_SetBirthGeneration(0);
    g_GCCycle.multithreaded = g_GCCycle.multithreadedRequested = false;
    VariableTablesInit(8, 8);
    // The global object comes after the variable tables, and TearDown undoes the two in reverse.
    // It is also the object that stays live through every collection here.
    Global_Create(2);
  }
  // The tests change these process-wide settings. gtest runs TearDown even when an ASSERT leaves a
  // test early, so the next test starts from the defaults again.
  void TearDown() override {
    g_GCCycle.automatic = true;
    g_GCCycle.stepBudgetUs = kGCStepBudgetUs;
    Global_Forget();
    VariableTablesFree();
  }
};

// Returns -1 for a member that is missing or not a real. The expectations compare with counts,
// times and lower bounds from zero up, so such a member fails them instead of passing as 0.
double Member(const RValue& stats, const char* name) {
  const RValue* cell = Object_FindOwnCell(stats.pObj, VariableIdByName(name));
  return cell != nullptr && cell->Kind() == kKindReal ? cell->val : -1;
}

// Makes 'n' structs nothing refers to.
void MakeGarbage(int n) {
  for (int i = 0; i < n; ++i) QBObjectBase_Alloc(0, kKindUnset, kObjectKindStruct, false);
}

TEST_F(GcBuiltinsTest, StatisticsDescribeTheCycleThatJustCompleted) {
  MakeGarbage(6);
  // Taken before GC_Collect, which must advance the number by exactly one; gc_frame is compared
  // with this value plus 1.
  const int32_t cyclesBefore = g_GCCycle.cycleNumber;
  GC_Collect();
  ASSERT_TRUE(g_GCCycle.finished);
  // Must be read before F_GcGetStats, whose struct and array are new objects themselves. The
  // per-generation counts are summed against it below.
  const int32_t live = g_GCSlotTable.liveCount;

  RValue stats;
  RValue_SetUndefined(&stats);
  F_GcGetStats(stats, nullptr, nullptr, 0, nullptr);
  ASSERT_EQ(stats.Kind(), kKindObject);
  EXPECT_EQ(stats.pObj->objectKind, kObjectKindStruct);
  EXPECT_STREQ(stats.pObj->ClassName(), "Object");
  // Seven plain numbers and one array, num_objects_in_generation.
  EXPECT_EQ(stats.pObj->varMap.Count(), 8);
  EXPECT_EQ(Member(stats, "objects_collected"), 6);
  EXPECT_EQ(Member(stats, "objects_touched"), g_GCGenerations[4].touched);
  EXPECT_GE(Member(stats, "objects_touched"), 1);  // the global object at least
  EXPECT_EQ(Member(stats, "traversal_time"), static_cast<double>(g_GCGenerations[4].timeUs));
  EXPECT_GE(Member(stats, "collection_time"), 0);
  EXPECT_EQ(Member(stats, "gc_frame"), cyclesBefore + 1);
  EXPECT_EQ(Member(stats, "generation_collected"), 4);
  EXPECT_EQ(Member(stats, "num_generations"), 5);

  // The counts describe the table before the statistics struct was made.
  const RValue* perGeneration = Object_FindOwnCell(
      stats.pObj, VariableIdByName("num_objects_in_generation"));
  // ASSERT rather than EXPECT from here to the length check, because the loop dereferences the
  // cell and reads five items.
  ASSERT_NE(perGeneration, nullptr);
  ASSERT_EQ(perGeneration->Kind(), kKindArray);
  ASSERT_EQ(perGeneration->pArray->length, 5);
  double sum = 0;
  for (int32_t g = 0; g < 5; ++g) sum += perGeneration->pArray->Item(g)->val;
  EXPECT_EQ(sum, live);
  RValue_Free(&stats);
}

TEST_F(GcBuiltinsTest, DisabledStepsRunNothingUntilACollectionIsRequested) {
  RValue off = test::Real(0);
  RValue result;
  RValue_SetUndefined(&result);
  F_GcEnable(result, nullptr, nullptr, 1, &off);
  F_GcIsEnabled(result, nullptr, nullptr, 0, nullptr);
  EXPECT_EQ(result.Kind(), kKindReal);
  EXPECT_EQ(result.val, 0);

  // A direct call still collects with automatic steps off. It sets the baseline: the garbage made
  // next belongs to no completed cycle.
  GC_Collect();
  const int32_t cycles = g_GCCycle.cycleNumber;
  MakeGarbage(3);
  for (int i = 0; i < 5; ++i) GC_CollectStep(-1);
  EXPECT_EQ(g_GCCycle.cycleNumber, cycles);
  RValue stats;
  RValue_SetUndefined(&stats);
  F_GcGetStats(stats, nullptr, nullptr, 0, nullptr);
  // The work figures drop to 0 when the last step ran nothing, while gc_frame and
  // generation_collected keep describing the last completed cycle, the direct one that reached
  // generation 4.
  EXPECT_EQ(Member(stats, "objects_touched"), 0);
  EXPECT_EQ(Member(stats, "objects_collected"), 0);
  EXPECT_EQ(Member(stats, "traversal_time"), 0);
  EXPECT_EQ(Member(stats, "gc_frame"), cycles);
  EXPECT_EQ(Member(stats, "generation_collected"), 4);
  RValue_Free(&stats);

  F_GcCollect(result, nullptr, nullptr, 0, nullptr);
  // The request is carried out by this step: one cycle more, topping out at generation 3 instead
  // of 4, with automatic steps still off afterwards.
  GC_CollectStep(-1);
  EXPECT_EQ(g_GCCycle.cycleNumber, cycles + 1);
  EXPECT_EQ(g_GCCycle.lastTop, 3);
  EXPECT_GE(g_GCGenerations[3].freed, 3);  // the garbage, and what the statistics made
  EXPECT_FALSE(g_GCCycle.automatic);
}

TEST_F(GcBuiltinsTest, TheStepBudgetIsClampedAtZeroAndReadAsInt64) {
  // Negative budgets become 0 and 2500.9 loses its fraction. 1 << 40 has its low 32 bits all zero,
  // so a 32-bit read would give 0.
  const struct {
    RValue argument;
    int64_t budget;
  } cases[] = {{test::Real(-5), 0}, {test::Real(2500.9), 2500}, {test::Int64(1LL << 40), 1LL << 40},
               {test::Int64(INT64_MIN), 0}};
  // The budget is global and carries over between rows, so the last row has to bring 1 << 40 down
  // to 0.
  for (const auto& c : cases) {
    RValue result;
    RValue_SetUndefined(&result);
    F_GcTargetFrameTime(result, nullptr, nullptr, 1, const_cast<RValue*>(&c.argument));
    EXPECT_EQ(result.Kind(), kKindUndefined);
    F_GcGetTargetFrameTime(result, nullptr, nullptr, 0, nullptr);
    EXPECT_EQ(result.Kind(), kKindInt64);
    EXPECT_EQ(result.v64, c.budget);
  }
}

}  // namespace

}  // namespace gc_builtins_test
