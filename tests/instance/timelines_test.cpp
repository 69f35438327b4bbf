// Timelines: moment order and replacement, moment searches, the table (add, delete, names), the
// TMLN loader against malformed input, and the timeline_* built-ins.
#include "instance/timelines.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "instance/event_dispatch.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/values.h"
#include "vm/builtins.h"
#include "vm/errors.h"

namespace timelines_test {

namespace {

// Exercises the global timeline table at three levels: calls on a timeline's moments, loading a
// binary chunk, and built-ins looked up by name. The fixture sets the table up before each test
// and frees it afterwards, so indices start from 0 every time. Tests refer to a timeline by its
// slot index, which has to survive the deletion of its neighbours. The environment object is
// handed to GoogleTest, which owns and deletes it.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

class TimelinesTest : public ::testing::Test {
 protected:
  void SetUp() override { TimeLine_Init(); }
  void TearDown() override {
    TimeLine_FreeAll();
    CodeClearBuiltins();
  }
  static std::vector<int32_t> Steps(const CTimeLine* t) {
    std::vector<int32_t> s;
    for (int32_t i = 0; i < t->MomentCount(); ++i) s.push_back(t->MomentStep(i));
    return s;
  }
  // Calls built-in 'name' with real arguments; the result.
  RValue Call(const char* name, std::vector<double> args) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    std::vector<RValue> values;
    for (double d : args) values.push_back(test::Real(d));
    RValue result{{0}, 0, kKindUndefined};
    // Self and other are passed as null, so this suits only built-ins that work without an
    // instance. A string result carries a reference that the caller has to release.
    g_BuiltinFunctions[id].handler(result, nullptr, nullptr, static_cast<int32_t>(values.size()),
                                   values.data());
    return result;
  }
};

TEST_F(TimelinesTest, MomentsStayOrderedAndUnique) {
  CTimeLine* t = TimeLine_Get(TimeLine_Add());
  t->InsertMomentScript(30, 3);
  t->InsertMomentScript(10, 1);
  t->InsertMomentScript(20, 2);
  t->InsertMomentScript(20, 9);  // an existing step is kept as it is
  EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 20, 30}));
  // A script moment's event is the script index shifted left by one with the low bit set. Script 2
  // gives 5; 19 here would mean the second insert at step 20 had replaced it.
  EXPECT_EQ(t->MomentEvent(1), (uintptr_t{2} << 1) | 1u);
  t->SetMomentScript(20, 9);
  EXPECT_EQ(t->MomentEvent(1), (uintptr_t{9} << 1) | 1u);
  t->DeleteMoment(20);
  // No moment has step 25, so this must leave the list alone.
  t->DeleteMoment(25);
  EXPECT_EQ(Steps(t), (std::vector<int32_t>{10, 30}));
  // Deleting step 20 moves step 30 down to index 1, and its event (3 gives 7) has to move with it.
  EXPECT_EQ(t->MomentEvent(1), (uintptr_t{3} << 1) | 1u);
  EXPECT_EQ(t->MomentEvent(2), 0u);
  EXPECT_EQ(t->MomentStep(-1), 0);

  // With steps 10 and 30 left, 10.5 gives first 1 and last 0: first above last means no moment
  // lies at that position. Past the end, 31 gives first 2, which is the moment count.
  struct Row {
    double position;
    int32_t first, last;
  } rows[] = {{5, 0, -1}, {10, 0, 0}, {10.5, 1, 0}, {30, 1, 1}, {31, 2, 1}};
  for (const Row& r : rows) {
    SCOPED_TRACE(r.position);
    EXPECT_EQ(t->FirstMomentAtOrAfter(r.position), r.first);
    EXPECT_EQ(t->LastMomentAtOrBefore(r.position), r.last);
  }
  CTimeLine empty;
  EXPECT_EQ(empty.FirstMomentAtOrAfter(4), 0);
  EXPECT_EQ(empty.LastMomentAtOrBefore(4), -1);
}

TEST_F(TimelinesTest, DeletingKeepsEveryOtherTimelineAtItsIndex) {
  TimeLine_Add();
  TimeLine_Add();
  TimeLine_Add();
  EXPECT_TRUE(TimeLine_Delete(1));
  EXPECT_FALSE(TimeLine_Delete(1));
  EXPECT_FALSE(TimeLine_Exists(1));
  EXPECT_STREQ(TimeLine_Name(1), "<undefined>");
  EXPECT_STREQ(TimeLine_Name(2), "__newtimeline2");  // an instance playing 2 still plays it
  EXPECT_EQ(TimeLine_Find("__newtimeline2"), 2);
  EXPECT_EQ(TimeLine_Find("__newtimeline1"), -1);
  // The count includes the deleted slot, while the live count leaves it out. The next add
  // therefore goes to index 3 and does not reuse slot 1.
  EXPECT_EQ(TimeLine_Count(), 3);
  EXPECT_EQ(TimeLine_CountLive(), 2);
  EXPECT_EQ(TimeLine_Add(), 3);
  EXPECT_STREQ(TimeLine_Name(3), "__newtimeline3");  // the slot count names it
  EXPECT_STREQ(TimeLine_Name(-1), "<undefined>");
  EXPECT_STREQ(TimeLine_Name(4), "<undefined>");
}

TEST_F(TimelinesTest, ChunkLoadsAndMalformedChunksAddNothing) {
  test::DataFileWriter w;
  w.AddTimeline({"tl_intro", {{5, -1}, {9, -1}}});
  w.AddEmptyTimelineSlot();
  w.AddTimeline({"tl_end", {}});
  std::vector<uint8_t> image = w.Build();
  ASSERT_FALSE(image.empty()) << w.error();
  const test::ChunkPlace tmln = w.layout().chunks.at("TMLN");
  ASSERT_TRUE(TimeLine_LoadChunk(image.data(), image.size(), tmln.payloadOffset, tmln.size,
                                 nullptr));
  EXPECT_EQ(TimeLine_Count(), 3);
  EXPECT_FALSE(TimeLine_Exists(1));
  EXPECT_EQ(TimeLine_Find("tl_end"), 2);
  EXPECT_EQ(Steps(TimeLine_Get(0)), (std::vector<int32_t>{5, 9}));
  EXPECT_NE(TimeLine_Get(0)->MomentEvent(0), 0u);

  // Each row overwrites one 32-bit word of a good image. The payload starts with the timeline
  // count, then the record offsets. In the record, the moment count is at 4 and step and
  // entry-offset pairs follow from 8, so 16 is the second step: 1 there falls below the first
  // step, 5.
  const uint32_t rec = w.layout().timelineRecordOffsets[0];
  struct Row {
    const char* what;
    uint32_t at, value;
  } rows[] = {
      {"count past the chunk", tmln.payloadOffset, 0x10000000u},
      {"record past the image", tmln.payloadOffset + 4, 0xFFFFFFF8u},
      {"moment count huge", rec + 4, 0x7FFFFFFFu},
      {"moment count negative", rec + 4, 0x80000000u},
      {"moment entry past the image", rec + 12, 0xFFFFFFF0u},
      {"steps out of order", rec + 16, 1u},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.what);
    // Empties the table left by the good load or the previous row, so a count of 0 shows that the
    // failed load added nothing.
    TimeLine_Init();
    std::vector<uint8_t> bad = image;
    test::DataFileWriter::PutU32(&bad, r.at, r.value);
    std::string error;
    EXPECT_FALSE(
        TimeLine_LoadChunk(bad.data(), bad.size(), tmln.payloadOffset, tmln.size, &error));
    EXPECT_FALSE(error.empty());
    EXPECT_EQ(TimeLine_Count(), 0);
  }
}

TEST_F(TimelinesTest, BuiltinsEditTimelinesAndReportOnlyABadDelete) {
  TimeLine_RegisterBuiltins();
  test::ConsoleCapture runtime{g_pRuntimeConsole};
  const double t = Call("timeline_add", {}).val;
  // An existing timeline without moments answers 0; a deleted one answers -1, as checked below.
  EXPECT_EQ(Call("timeline_max_moment", {t}).val, 0.0);
  for (double step : {30.0, 10.0, 20.0}) Call("timeline_moment_add_script", {t, step, 4});
  EXPECT_EQ(Call("timeline_size", {t}).val, 3.0);
  EXPECT_EQ(Call("timeline_max_moment", {t}).val, 30.0);
  Call("timeline_moment_clear", {t, 20});
  EXPECT_EQ(Call("timeline_size", {t}).val, 2.0);
  Call("timeline_moment_add", {t, 1, 2});
  // The exact match also proves that the earlier calls printed nothing.
  EXPECT_EQ(runtime.text, "timeline_moment_add :: deprecated function\n");
  Call("timeline_clear", {t});
  EXPECT_EQ(Call("timeline_size", {t}).val, 0.0);
  RValue name = Call("timeline_get_name", {t});
  EXPECT_STREQ(name.pRefString->text, "__newtimeline0");
  RValue_Release(&name);
  EXPECT_EQ(Call("timeline_delete", {t}).val, 1.0);
  EXPECT_EQ(Call("timeline_exists", {t}).val, 0.0);
  EXPECT_EQ(Call("timeline_size", {t}).val, -1.0);
  EXPECT_EQ(Call("timeline_max_moment", {t}).val, -1.0);
  try {
    Call("timeline_delete", {t});
    ADD_FAILURE() << "no error raised";
  } catch (QBKXLException& e) {
    EXPECT_EQ(test::ErrorMessage(e.value), "Trying to delete non-existing timeline.");
    // The caught exception still holds its value, so it is released once the message has been
    // read.
    RValue_Release(&e.value);
  }
}

}  // namespace

}  // namespace timelines_test
