// The collector built-ins end to end: a game switches the per-frame steps off, sees the cycle
// number stand still over frames, asks for a collection and reads the figures of the cycle that
// ran at the end of that frame; the step budget is set and read back.
#include <gtest/gtest.h>

#include <string>

#include "e2e/builtin_game.h"

namespace gc_builtins_test {

namespace {

using namespace e2e;

std::string Stat(const std::string& member) { return Member(Var("stats"), member); }

// Code that runs 'body' only in the step whose count (self.n) is 'n'.
std::string AtStep(int n, const std::string& body) {
  const std::string skip = "not_step" + std::to_string(n);
  return Var("n") + "push.i " + std::to_string(n) + "\nset.i.v eq\nbf " + skip + "\n" + body +
         skip + ":\n";
}

TEST(GcBuiltinsE2E, StepsStopWhenDisabledAndACollectionRunsOnRequest) {
  const std::string create =
      Store("n", Real("0")) + Log("begin") + Log("# enabled and the default budget") +
      Show(Call("gc_is_enabled")) + Show(Call("gc_get_target_frame_time", {Real("0")})) +
      Show(Call("typeof", {Call("gc_get_target_frame_time", {Real("0")})})) +
      Log("# a negative budget becomes 0") + Drop(Call("gc_target_frame_time", {Real("-5")})) +
      Show(Call("gc_get_target_frame_time", {Real("0")})) +
      Drop(Call("gc_target_frame_time", {Real("250")})) +
      Show(Call("gc_get_target_frame_time", {Real("0")})) + Log("# disabled") +
      Drop(Call("gc_enable", {Bool(false)})) + Show(Call("gc_is_enabled")) +
      Store("stats", Call("gc_get_stats")) + Store("frame0", Stat("gc_frame")) + "exit.i\n";
  const std::string step =
      Var("n") + Real("1") + "add.v.v\npop.v.v self.n\n" +
      AtStep(3,
             Log("# no cycle ran in three frames") + Store("stats", Call("gc_get_stats")) +
                 Show(Stat("gc_frame") + Var("frame0") + "sub.v.v\n") +
                 Show(Stat("objects_touched")) + Show(Stat("objects_collected")) +
                 Show(Stat("traversal_time")) +
                 // Garbage for the requested collection to free.
                 Drop(Call("array_create", {Real("3")})) + Drop(NewStruct()) + Drop(NewStruct()) +
                 Drop(Call("gc_collect"))) +
      AtStep(4, Log("# the requested cycle ran over generations 0 to 3") +
                    Store("stats", Call("gc_get_stats")) +
                    Show(Stat("gc_frame") + Var("frame0") + "sub.v.v\n") +
                    Show(Stat("generation_collected")) + Show(Stat("num_generations")) +
                    Show(Stat("objects_touched") + Real("0") + "set.v.v gt\nconv.b.v\n") +
                    Show(Stat("objects_collected") + Real("3") + "set.v.v ge\nconv.b.v\n") +
                    Show(Stat("traversal_time") + Real("0") + "set.v.v ge\nconv.b.v\n") +
                    Show(Stat("collection_time") + Real("0") + "set.v.v ge\nconv.b.v\n") +
                    Show(Call("array_length", {Stat("num_objects_in_generation")})) +
                    Show(Call("variable_struct_names_count", {Var("stats")})) +
                    Show(Call("gc_is_enabled")) + Log("end") + GameEnd()) +
      "exit.i\n";
  const test::GameRunResult r = RunGame({create, step, {}});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r),
            "# enabled and the default budget\n1\n100\nint64\n"
            "# a negative budget becomes 0\n0\n250\n"
            "# disabled\n0\n"
            "# no cycle ran in three frames\n0\n0\n0\n0\n"
            "# the requested cycle ran over generations 0 to 3\n1\n3\n5\n1\n1\n1\n1\n5\n8\n0\n")
      << Describe(r);
}

}  // namespace

}  // namespace gc_builtins_test
