// Paths end to end: the path_* built-ins and their messages, paths read from the PATH chunk, and
// an instance following a path with each end action, its End Of Path event included.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "builtin_game.h"

namespace paths_test {

namespace {

using namespace e2e;

// Event type and subtype under which FollowLog registers its handler for reaching the end of a
// path.
constexpr int32_t kOther = 7;
constexpr int32_t kEndOfPath = 8;

// Calls a built-in for its effect and drops what it returns. Only the Show calls between such
// steps add to the output, which is why path_add_point and the setters have no line in the
// expected strings.
std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Drop(Call(function, args));
}
// std::to_string writes six decimals, so 0.25 becomes 0.250000. A value that needs more digits
// would be rounded here, before the script sees it.
std::string R(double v) {
  std::string s = std::to_string(v);
  return Real(s);
}

// The cases share their paths and run in the listed order, so moving one changes what later ones
// see. The second case gives path 0 the points (0, 0) and (10, 0): closed it runs there and back,
// 20, open it is 10, and a quarter of the way is x 2.50. The duplicate then has length 10 because
// path 0 was left open. A missing path answers -1 to most getters, but closed and exists give 0
// and the name is undefined; a missing point gives x 0 and speed 1.
TEST(PathBuiltins, EditReadAndReport) {
  // These three calls take indices 0, 1 and 2. Later results count on from there: the duplicate
  // becomes 3, and path_add gives 4 although slot 2 was emptied and refilled in between.
  const std::string setup = Do("path_add") + Do("path_add") + Do("path_add");
  // In the last case path 1 is (0, 0), (10, 0), (10, 20). Appending it to itself gives 6 points,
  // and deleting 5, 4, 3 from the top down keeps the remaining indices valid. The transforms work
  // about the centre of the path's bounds: mirror takes the first x from 0 to 10, flip its y from
  // 0 to 20, the shift makes x 15, and reverse brings (5, 5) to the front. Doubling about (10, 15)
  // moves that to (0, -5), half a turn to (20, 35), and the length is 40 + 20 = 60.
  ExpectCases(
      setup,
      {
          {"a new path is closed, straight, precision 4, named by its index",
           Show(Call("path_get_closed", {I32(0)})) + Show(Call("path_get_kind", {I32(0)})) +
               Show(Call("path_get_precision", {I32(0)})) +
               Show(Call("path_get_number", {I32(0)})) + Show(Call("path_get_name", {I32(0)})),
           "1\n0\n4\n0\n__newpath0\n"},
          {"two points: closed length 20, open 10, the position at a quarter",
           Do("path_add_point", {I32(0), I32(0), I32(0), I32(100)}) +
               Do("path_add_point", {I32(0), I32(10), I32(0), I32(100)}) +
               Show(Call("path_get_length", {I32(0)})) +
               Do("path_set_closed", {I32(0), Bool(false)}) +
               Show(Call("path_get_length", {I32(0)})) +
               Show(Call("path_get_x", {I32(0), R(0.25)})) +
               Show(Call("path_get_y", {I32(0), R(0.25)})) +
               Show(Call("path_get_speed", {I32(0), R(0.25)})),
           "20\n10\n2.50\n0\n100\n"},
          {"points out of range",
           Show(Call("path_get_point_x", {I32(0), I32(99)})) +
               Show(Call("path_get_point_speed", {I32(0), I32(99)})) +
               Show(Call("path_get_point_x", {I32(0), I32(1)})),
           "0\n1\n10\n"},
          {"a path without points",
           Show(Call("path_get_x", {I32(1), R(0.5)})) +
               Show(Call("path_get_speed", {I32(1), R(0.5)})) +
               Show(Call("path_get_length", {I32(1)})),
           "0\n100\n0\n"},
          {"a missing path",
           Show(Call("path_get_length", {I32(9)})) + Show(Call("path_get_kind", {I32(9)})) +
               Show(Call("path_get_precision", {I32(9)})) +
               Show(Call("path_get_number", {I32(9)})) +
               Show(Call("path_get_point_x", {I32(9), I32(0)})) +
               Show(Call("path_get_x", {I32(9), R(0.5)})) +
               Show(Call("path_get_speed", {I32(9), R(0.5)})) +
               Show(Call("path_get_closed", {I32(9)})) + Show(Call("path_get_name", {I32(9)})) +
               Show(Call("path_exists", {I32(9)})) + Show(Call("path_exists", {I32(-1)})),
           "-1\n-1\n-1\n-1\n-1\n-1\n-1\n0\n<undefined>\n0\n0\n"},
          {"duplicate appends and names the copy by its index",
           Show(Call("path_duplicate", {I32(0)})) + Show(Call("path_get_name", {I32(3)})) +
               Show(Call("path_get_length", {I32(3)})),
           "3\n__newpath3\n10\n"},
          {"settings: precision clamped, kind 2 straight",
           Do("path_set_precision", {I32(0), I32(20)}) +
               Show(Call("path_get_precision", {I32(0)})) +
               Do("path_set_kind", {I32(0), I32(1)}) + Show(Call("path_get_kind", {I32(0)})) +
               Do("path_set_kind", {I32(0), I32(2)}) + Show(Call("path_get_kind", {I32(0)})),
           "8\n1\n0\n"},
          {"failures report their messages",
           Caught(Do("path_duplicate", {I32(9)})) + Caught(Do("path_delete", {I32(9)})) +
               Caught(Do("path_assign", {I32(0), I32(0)})) +
               Caught(Do("path_assign", {I32(0), I32(9)})) +
               Caught(Do("path_assign", {I32(99), I32(0)})) +
               Caught(Do("path_append", {I32(9), I32(0)})) +
               Caught(Do("path_append", {I32(0), I32(9)})) +
               Show(Call("path_get_number", {I32(0)})),
           "Trying to duplicate non-existing path.\nTrying to delete non-existing path.\n"
           "ERROR: Can not assign a path to itself!\nError assigning a path.\n"
           "Error assigning a path.\nAppending to non-existing path.\n"
           "Appending a non-existing path.\n2\n"},
          {"a deleted slot stays empty until a path is assigned into it",
           Show(Call("path_delete", {I32(2)})) + Show(Call("path_exists", {I32(2)})) +
               Do("path_assign", {I32(2), I32(0)}) + Show(Call("path_exists", {I32(2)})) +
               Show(Call("path_get_number", {I32(2)})) + Show(Call("path_add")),
           "1\n0\n1\n2\n4\n"},
          {"append, point edits and transforms",
           Do("path_add_point", {I32(1), I32(0), I32(0), I32(100)}) +
               Do("path_add_point", {I32(1), I32(10), I32(0), I32(100)}) +
               Do("path_add_point", {I32(1), I32(10), I32(20), I32(100)}) +
               Do("path_set_closed", {I32(1), Bool(false)}) +
               Do("path_append", {I32(1), I32(1)}) + Show(Call("path_get_number", {I32(1)})) +
               Do("path_delete_point", {I32(1), I32(5)}) +
               Do("path_delete_point", {I32(1), I32(4)}) +
               Do("path_delete_point", {I32(1), I32(3)}) +
               Do("path_insert_point", {I32(1), I32(0), I32(-10), I32(0), I32(50)}) +
               Show(Call("path_get_point_x", {I32(1), I32(0)})) +
               Show(Call("path_get_point_speed", {I32(1), I32(0)})) +
               Do("path_delete_point", {I32(1), I32(0)}) + Do("path_mirror", {I32(1)}) +
               Show(Call("path_get_point_x", {I32(1), I32(0)})) + Do("path_flip", {I32(1)}) +
               Show(Call("path_get_point_y", {I32(1), I32(0)})) +
               Do("path_shift", {I32(1), I32(5), I32(5)}) +
               Show(Call("path_get_point_x", {I32(1), I32(0)})) + Do("path_reverse", {I32(1)}) +
               Show(Call("path_get_point_x", {I32(1), I32(0)})) +
               Do("path_rescale", {I32(1), I32(2), I32(2)}) +
               Show(Call("path_get_point_x", {I32(1), I32(0)})) +
               Show(Call("path_get_point_y", {I32(1), I32(0)})) +
               Do("path_rotate", {I32(1), I32(180)}) +
               Show(Call("round", {Call("path_get_point_x", {I32(1), I32(0)})})) +
               Show(Call("round", {Call("path_get_point_y", {I32(1), I32(0)})})) +
               Show(Call("round", {Call("path_get_length", {I32(1)})})) +
               Do("path_clear_points", {I32(1)}) +
               Show(Call("path_get_number", {I32(1)})),
           "6\n-10\n50\n10\n20\n15\n5\n0\n-5\n20\n35\n60\n0\n"},
      });
}

// Loaded paths take their index from their place in game.paths, so the first path_add afterwards
// returns 4.
TEST(PathBuiltins, PathsReadFromTheDataFile) {
  Game game;
  // The last two entries have the same points and flags and differ, apart from the name, in
  // precision alone, -3 against 0. The zero length of path 3 therefore comes from its precision.
  // The line has length 20 only because it is open; closed it would be 40.
  game.paths = {
      {"path_line", 0, 0, 4, {{0, 0, 100}, {20, 0, 100}}},
      {"", 0, 0, 4, {}},
      {"path_curve", 1, 1, -3, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}},
      {"path_flat", 1, 1, 0, {{0, 0, 100}, {100, 0, 100}, {100, 100, 100}}},
  };
  // The code and the log it should produce are built from the same cases, so they stay in step.
  // For the curve, x at t is 100 - 50(1 - t)^2, and rounding leaves 53 to compare.
  const auto [code, expected] = ScriptOfCases(
      "", {
              {"a straight path", Show(Call("path_get_name", {I32(0)})) +
                                      Show(Call("path_get_length", {I32(0)})) +
                                      Show(Call("path_get_closed", {I32(0)})),
               "path_line\n20\n0\n"},
              // Its first sample: the first piece runs from (50, 0) pulled to (100, 0) to
              // (100, 50); halving stops at legs of 3.125, so the sample is B(1/32), x 53.08.
              {"a smooth path keeps its stored precision",
               Show(Call("path_get_precision", {I32(2)})) + Show(Call("path_get_kind", {I32(2)})) +
                   Show(Call("path_get_number", {I32(2)})) +
                   Show(Call("round", {Call("path_get_x", {I32(2), I32(0)})})),
               "-3\n1\n3\n53\n"},
              {"closed smooth with precision 0 has no samples",
               Show(Call("path_get_length", {I32(3)})) +
                   Show(Call("path_get_speed", {I32(3), R(0.5)})),
               "0\n100\n"},
              {"a nameless path without points, and new paths after the loaded ones",
               Show(Call("path_get_name", {I32(1)})) + Show(Call("path_get_number", {I32(1)})) +
                   Show(Call("path_add")) + Show(Call("path_get_name", {I32(4)})),
               "\n0\n4\n__newpath4\n"},
          });
  // The script is put on this game by hand because it has to run with the paths declared above.
  game.create = code;
  const test::GameRunResult r = RunGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// Builds a valid data file, overwrites one count in the finished bytes and expects the runner to
// refuse the file with a message.
TEST(PathBuiltins, MalformedPathChunkStopsTheLoad) {
  test::GameHarness h;
  test::DataFileWriter w;
  // Added first and as the only path, so its record is entry 0 of pathRecordOffsets. Its true
  // point count is 2.
  w.AddPath({"p", 0, 0, 4, {{0, 0, 100}, {20, 0, 100}}});
  AddEndingGame(w);
  std::vector<uint8_t> image = w.Build();
  // An empty image means the build failed; stopping here keeps the patch below from writing into
  // an empty buffer.
  ASSERT_FALSE(image.empty()) << w.error();
  // The one path claims 2^32 - 1 points.
  test::DataFileWriter::PutU32(&image, w.layout().pathRecordOffsets[0] + 16, 0xFFFFFFFFu);
  // The string is built from an iterator range, so zero bytes inside the image do not cut it
  // short.
  h.WriteBytes(std::string(image.begin(), image.end()));
  const test::GameRunResult r = h.Run();
  ASSERT_FALSE(r.timedOut) << Describe(r);
  // No signal together with exit code 1 means the runner ended by itself on the error instead of
  // crashing on the huge count.
  EXPECT_EQ(r.termSignal, 0) << Describe(r);
  EXPECT_EQ(r.exitCode, 1) << Describe(r);
  // All three outputs are searched, so the test does not depend on which of them carries the
  // message.
  EXPECT_NE((r.err + r.out + r.log).find("Data file: path points runs past the data file"),
            std::string::npos)
      << Describe(r);
  // The load has to fail before the game starts running, not at the first use of the path.
  EXPECT_EQ(r.log.find("Entering main loop."), std::string::npos) << Describe(r);
}

// Follows path 0 (a line from (0, 0) to (20, 0)) at speed 5: the step event logs x before each
// frame's motion, the End Of Path event logs itself and path_index; the game ends after 7 steps.
std::string FollowLog(int32_t endAction, bool absolute) {
  Game game;
  game.paths = {{"path_line", 0, 0, 4, {{0, 0, 100}, {20, 0, 100}}}};
  // The begin and end marks bound the compared part of the log and do not appear in the expected
  // strings. The counter n is set before the step event first reads it.
  game.create = Store("n", I32(0)) + Log("begin") +
                Do("path_start", {I32(0), I32(5), I32(endAction), Bool(absolute)}) + "exit.i\n";
  // Counts the step, logs x, and jumps over the ending until n is 7. A full log thus has seven x
  // values plus the two lines of the event.
  game.step = Store("n", Var("n") + I32(1) + "add.v.v\n") + Show(Var("x")) + Var("n") + I32(7) +
              "set.v.v eq\nbf skip\n" + Log("end") + GameEnd() + "skip:\nexit.i\n";
  // path_index is read inside the handler, so the log shows whether the path was still being
  // followed when the event ran: -1 after stop, 0 after the other actions.
  game.events = {{kOther, kEndOfPath, Log("end of path") + Show(Var("path_index")) + "exit.i\n"}};
  const test::GameRunResult r = RunGame(game);
  // GoogleTest's ASSERT macros need a function returning void, so this one uses EXPECT and still
  // returns the log after a failure.
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  return Logged(r);
}

TEST(PathFollowing, EndActionsAndTheEndOfPathEvent) {
  // At speed 5 the fourth step logs 15, and the motion after it reaches 20 and raises the event.
  // The last three values tell the actions apart: stop stays at 20, restart goes 0, 5, 10,
  // continue lays the path on from 20 and gives 20, 25, 30, and reverse walks back 20, 15, 10. The
  // relative row is 10 higher throughout because the instance stands at x 10, whereas an absolute
  // start puts it on the path's own first point.
  struct Row {
    const char* what;
    int32_t endAction;
    bool absolute;
    const char* log;
  } rows[] = {
      {"stop", 0, true, "0\n5\n10\n15\nend of path\n-1\n20\n20\n20\n"},
      {"restart", 1, true, "0\n5\n10\n15\nend of path\n0\n0\n5\n10\n"},
      {"continue", 2, true, "0\n5\n10\n15\nend of path\n0\n20\n25\n30\n"},
      {"reverse", 3, true, "0\n5\n10\n15\nend of path\n0\n20\n15\n10\n"},
      {"stop, relative to where the instance stands", 0, false,
       "10\n15\n20\n25\nend of path\n-1\n30\n30\n30\n"},
  };
  // Each row runs a game of its own, so no position or path state carries over.
  for (const Row& row : rows) {
    EXPECT_EQ(FollowLog(row.endAction, row.absolute), row.log) << row.what;
  }
}

// Everything happens in the create event, before any motion along the path.
TEST(PathFollowing, PathEndStopsFollowing) {
  Game game;
  game.paths = {{"path_line", 0, 0, 4, {{0, 0, 100}, {20, 0, 100}}}};
  // path_start sets path_index to 0 at once and path_end sets it back to -1. x is then 0, the
  // path's first point, so ending the path does not return the instance to where it stood.
  // Starting path 7, which does not exist, leaves path_index at -1.
  game.create = Log("begin") + Do("path_start", {I32(0), I32(5), I32(1), Bool(true)}) +
                Show(Var("path_index")) + Do("path_end") + Show(Var("path_index")) +
                Show(Var("x")) + Do("path_start", {I32(7), I32(5), I32(1), Bool(true)}) +
                Show(Var("path_index")) + Log("end") + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r), "0\n-1\n0\n-1\n") << Describe(r);
}

}  // namespace

}  // namespace paths_test
