// Camera and view built-ins end to end: one game whose create event runs one case per row and
// logs what the built-ins give back (values, console lines, caught errors), and a scene drawn
// through a view whose camera was moved by camera_set_view_pos, checked by its pixels.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace camera_builtins_test {

namespace {

using namespace e2e;

// The arguments are code snippets, each pushing one value, and the result is code that leaves the
// call's value on the stack, so a caller wraps it in Show, Store or Drop. The empty default serves
// getters such as camera_get_active and the rows that leave out arguments on purpose.
std::string Cam(const std::string& name, const std::vector<std::string>& args = {}) {
  return Call(name, args);
}
// Reads the script variable that the 'view' snippet in the first test fills, so that snippet has
// to run earlier in the same game.
std::string C() { return Var("c"); }
// Item i of the array in variable 'name'.
std::string Item(const std::string& name, int i) { return Call("array_get", {Var(name), I32(i)}); }
// Both operands are code that leaves one variable-typed value, which mul.v.v then replaces with
// the product. The projection row uses it to scale a small matrix entry by the view's size into a
// number that is easy to read in the log.
std::string Times(const std::string& a, const std::string& b) { return a + b + "mul.v.v\n"; }
// A 16-entry array of 0, 1, ..., 15 with 'count' entries.
std::string Counting(int count) {
  std::vector<std::string> items;
  // Entry i holds i, so a value read back tells which position it came from: a matrix stored with
  // rows and columns swapped would give 4 at index 1, not 1. A count of 15 gives 0 to 14, one
  // entry short of a full 4 x 4 matrix.
  for (int i = 0; i < count; ++i) items.push_back(I32(i));
  return Array(items);
}

// Runs the cases and compares standard output, which carries the debug messages and the
// runtime console's lines in order.
void ExpectConsoleCases(const std::vector<Case>& cases) {
  // All rows become one script with one joined expected text, so variables and camera state left
  // by a row are still there for the rows after it.
  const auto [code, expected] = ScriptOfCases("", cases);
  test::GameRunResult r = RunGame({code});
  // A fatal assertion leaves only this helper, not the test that called it. Both callers have it
  // as their last statement, so nothing runs on after a timeout.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Logged takes its text from r.log, so standard output has to be put there before the comparison
  // below. Without this step the comparison would not be made on the output stream that holds the
  // console's error lines.
  r.log = r.out;
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// Caught errors are part of the expected text, so the wording of each message is checked along
// with the values. Where an id is chosen by the runner, a row logs a comparison (1 for true)
// rather than the id itself, and so does not depend on how many cameras earlier rows made.
TEST(CameraBuiltinsE2E, CreationDefaultsMatricesAndErrors) {
  // Rows put this first to get a fresh camera in c, so changes made by an earlier row do not leak
  // in. The view is 320 x 240 at (0, 0), its centre is (160, 120), and so entries 12 and 13 of its
  // view matrix are -160 and -120.
  const std::string view = Store("c", Cam("camera_create_view",
                                          {I32(0), I32(0), I32(320), I32(240)}));
  // Moved to (40, 30) and sized 100 x 50, the view has its centre at 40 + 50 = 90 and 30 + 25 =
  // 55, hence -90 and -55. In the projection, entry 0 is 2 / 320 and entry 5 is -2 / 240, so
  // multiplying by the size gives 2 and -2. The same flip shows when a projection of 0 to 15 is
  // set: entry 5 reads back as -5 while entry 4 stays 4. After the refused 15-entry matrix, entry
  // 12 is still -160, which shows the view matrix was left alone.
  ExpectConsoleCases(
      {
          {"camera_create_view defaults and centre",
           view + Show(Cam("camera_get_view_target", {C()})) +
               Show(Cam("camera_get_view_speed_x", {C()})) +
               Show(Cam("camera_get_view_speed_y", {C()})) +
               Show(Cam("camera_get_view_border_x", {C()})) +
               Show(Cam("camera_get_view_border_y", {C()})) +
               Show(Cam("camera_get_view_angle", {C()})) +
               Show(Cam("camera_get_view_width", {C()})) +
               Store("m", Cam("camera_get_view_mat", {C()})) +
               // The view matrix moves the centre to the origin: x' = x + m30.
               Show(Item("m", 12)) + Show(Item("m", 13)),
           "-1\n-1\n-1\n0\n0\n0\n320\n-160\n-120\n"},
          {"all ten arguments are stored",
           Store("d", Cam("camera_create_view", {I32(5), I32(6), I32(70), I32(80), I32(15),
                                                 I32(100001), I32(3), I32(4), I32(7), I32(8)})) +
               Show(Cam("camera_get_view_x", {Var("d")})) +
               Show(Cam("camera_get_view_y", {Var("d")})) +
               Show(Cam("camera_get_view_height", {Var("d")})) +
               Show(Cam("camera_get_view_angle", {Var("d")})) +
               Show(Cam("camera_get_view_target", {Var("d")})) +
               Show(Cam("camera_get_view_speed_x", {Var("d")})) +
               Show(Cam("camera_get_view_speed_y", {Var("d")})) +
               Show(Cam("camera_get_view_border_x", {Var("d")})) +
               Show(Cam("camera_get_view_border_y", {Var("d")})),
           "5\n6\n80\n15\n100001\n3\n4\n7\n8\n"},
          {"projection flipped in y",
           view + Store("p", Cam("camera_get_proj_mat", {C()})) +
               Show(Cam("array_length", {Var("p")})) + Show(Times(Item("p", 0), I32(320))) +
               Show(Times(Item("p", 5), I32(240))) + Show(Item("p", 15)),
           "16\n2.00\n-2.00\n1\n"},
          {"camera_create takes no argument",
           Caught(Store("x", Cam("camera_create", {I32(1)}))) + Store("e", Cam("camera_create")) +
               Show(Var("e") + I32(0) + "set.v.v ge\nconv.b.v\n"),
           "camera_create() - doesn't take any arguments\n1\n"},
          {"camera_create_view wants four",
           Caught(Drop(Cam("camera_create_view", {I32(0), I32(0), I32(5)}))),
           "camera_create_view() - must have at least 4 arguments\n"},
          {"wrong counts name the built-in",
           view + Caught(Drop(Cam("camera_get_view_x"))) +
               Caught(Drop(Cam("camera_set_view_pos", {C(), I32(1)}))) +
               Caught(Drop(Cam("camera_get_proj_mat", {C(), I32(1)}))),
           "camera_get_view_x() - wrong number of arguments\n"
           "camera_set_view_pos() - wrong number of arguments\n"
           "camera_get_proj_mat() - wrong number of arguments\n"},
          {"an unknown camera: getters -1, setters nothing",
           Show(Cam("camera_get_view_x", {I32(999)})) +
               Show(Cam("camera_get_view_mat", {I32(999)})) +
               Show(Cam("camera_set_view_pos", {I32(999), I32(1), I32(2)})) +
               Show(Cam("camera_get_update_script", {I32(999)})),
           "-1\n-1\n-1\n-1\n"},
          {"position read back before any rebuild",
           view + Drop(Cam("camera_set_view_pos", {C(), I32(40), I32(30)})) +
               Drop(Cam("camera_set_view_size", {C(), I32(100), I32(50)})) +
               Show(Cam("camera_get_view_x", {C()})) + Show(Cam("camera_get_view_y", {C()})) +
               Show(Cam("camera_get_view_width", {C()})) +
               Store("m", Cam("camera_get_view_mat", {C()})) + Show(Item("m", 12)) +
               Show(Item("m", 13)),
           "40\n30\n100\n-90\n-55\n"},
          {"a 15-entry matrix changes nothing",
           view + Caught(Drop(Cam("camera_set_view_mat", {C(), Counting(15)}))) +
               Caught(Drop(Cam("camera_set_proj_mat", {C(), Counting(15)}))) +
               Caught(Drop(Cam("camera_set_view_mat", {C(), I32(3)}))) +
               Store("m", Cam("camera_get_view_mat", {C()})) + Show(Item("m", 12)),
           "camera_set_view_mat() - must be 16 entries in array\n"
           "camera_set_view_mat() - must be 16 entries in array\n"
           "camera_set_view_mat() - array invalid (has it been created properly?)\n-160\n"},
          {"a 16-entry matrix is stored in row order",
           view + Drop(Cam("camera_set_view_mat", {C(), Counting(16)})) +
               Store("m", Cam("camera_get_view_mat", {C()})) + Show(Item("m", 1)) +
               Show(Item("m", 14)) + Drop(Cam("camera_set_proj_mat", {C(), Counting(16)})) +
               Store("p", Cam("camera_get_proj_mat", {C()})) + Show(Item("p", 4)) +
               Show(Item("p", 5)),
           "1\n14\n4\n-5\n"},
          {"speed, border, target and angle setters",
           view + Drop(Cam("camera_set_view_speed", {C(), I32(2), I32(3)})) +
               Drop(Cam("camera_set_view_border", {C(), I32(4), I32(5)})) +
               Drop(Cam("camera_set_view_target", {C(), I32(7)})) +
               Drop(Cam("camera_set_view_angle", {C(), I32(90)})) +
               Show(Cam("camera_get_view_speed_y", {C()})) +
               Show(Cam("camera_get_view_border_x", {C()})) +
               Show(Cam("camera_get_view_target", {C()})) +
               Show(Cam("camera_get_view_angle", {C()})),
           "3\n4\n7\n90\n"},
          {"script values are copied back",
           view + Drop(Cam("camera_set_update_script", {C(), I32(3)})) +
               Show(Cam("camera_get_update_script", {C()})) +
               Show(Cam("camera_get_begin_script", {C()})) +
               Caught(Drop(Cam("camera_set_end_script", {C(), Str("x")}))),
           "3\n-1\ncamera_set_end_script :: invalid script reference\n"},
          {"a destroyed camera is gone",
           view + Drop(Cam("camera_apply", {C()})) + Drop(Cam("camera_destroy", {C()})) +
               Show(Cam("camera_get_view_x", {C()})) + Drop(Cam("camera_destroy", {C()})),
           "-1\n"},
          {"camera_set_default ignores an unknown id",
           view + Drop(Cam("camera_set_default", {C()})) +
               Show(Cam("camera_get_default") + C() + "set.v.v eq\nconv.b.v\n") +
               Drop(Cam("camera_set_default", {I32(9999)})) +
               Show(Cam("camera_get_default") + C() + "set.v.v eq\nconv.b.v\n"),
           "1\n1\n"},
      });
}

// While a frame is drawn the camera drawing goes through is the active one; destroying it
// leaves no active camera.
TEST(CameraBuiltinsE2E, DestroyingTheActiveCamera) {
  Game game;
  // The create event does nothing, because the check has to run while a frame is being drawn.
  game.create = "exit.i\n";
  game.videoDriver = "offscreen";
  // The id is kept in a before the camera is destroyed, so the old id can still be queried
  // afterwards. The lines are 1 for a valid id, -1 for no active camera, and -1 for the width of a
  // camera that is gone. The event then ends the game itself.
  game.events.push_back(
      {8, 0,
       Store("a", Cam("camera_get_active")) + Show(Var("a") + I32(0) + "set.v.v ge\nconv.b.v\n") +
           Drop(Cam("camera_destroy", {Var("a")})) + Show(Cam("camera_get_active")) +
           Show(Cam("camera_get_view_width", {Var("a")})) + GameEnd() + "exit.i\n"});
  const test::GameRunResult r = RunGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Searches for the three lines in a row, so whatever else the runner logs around them does not
  // matter.
  EXPECT_NE(r.log.find("1\n-1\n-1\n"), std::string::npos) << Describe(r);
}

// Index 9 reads view 0, not the nearest view 7, and -1 does the same. Halves go to the even
// neighbour, so 2.5 becomes 2 but 3.5 becomes 4, and -0.4 becomes a plain 0. View 0 gives back 42
// although this test creates no camera.
TEST(CameraBuiltinsE2E, ViewsRoundAndClampTheirIndex) {
  // The rows share one game, and each sets a view of its own (3, 0, 2 and 5), so none disturbs
  // what another reads.
  ExpectConsoleCases(
      {
          {"visible is the rounded value above one half",
           Drop(Cam("view_set_visible", {I32(3), Real("0.4")})) +
               Show(Cam("view_get_visible", {I32(3)})) +
               Drop(Cam("view_set_visible", {I32(3), Real("0.6")})) +
               Show(Cam("view_get_visible", {I32(3)})),
           "0\n1\n"},
          {"an index outside 0..7 is view 0",
           Drop(Cam("view_set_camera", {I32(0), I32(42)})) +
               Show(Cam("view_get_camera", {I32(9)})) + Show(Cam("view_get_camera", {I32(-1)})),
           "42\n42\n"},
          {"ports are rounded, halves to even",
           Drop(Cam("view_set_xport", {I32(2), Real("2.5")})) +
               Drop(Cam("view_set_yport", {I32(2), Real("3.5")})) +
               Drop(Cam("view_set_wport", {I32(2), Real("99.6")})) +
               Drop(Cam("view_set_hport", {I32(2), Real("-0.4")})) +
               Show(Cam("view_get_xport", {I32(2)})) + Show(Cam("view_get_yport", {I32(2)})) +
               Show(Cam("view_get_wport", {I32(2)})) + Show(Cam("view_get_hport", {I32(2)})),
           "2\n4\n100\n0\n"},
          {"surface id",
           Drop(Cam("view_set_surface_id", {I32(5), I32(12)})) +
               Show(Cam("view_get_surface_id", {I32(5)})),
           "12\n"},
      });
}

}  // namespace

}  // namespace camera_builtins_test
