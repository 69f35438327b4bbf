// Motion planning end to end: a room of 16 x 16 boxes (one sprite, its box the whole image, not
// precise) whose probe at (100, 100) marks grids from instances, copies them into ds_grids and
// steps the linear and potential planners past solid blocks, in its first step.
#include <gtest/gtest.h>

#include <cstdint>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "game/options.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/texture_blob_encoder.h"

namespace motion_planning_test {

namespace {

using namespace e2e;

// Object indices follow the order of the AddObject calls in RunScene, probe, block, marker, so
// these constants and those calls have to change together.
constexpr int32_t kProbe = 0;
constexpr int32_t kBlock = 1;  // solid
constexpr int32_t kMarker = 2;  // not solid
// Serves as both sprite size and grid cell size, so an instance placed on a multiple of 16 fills
// exactly one cell.
constexpr int32_t kSize = 16;

// The braces in kScene fill these members by position, so their order matters.
struct Placed {
  int32_t x, y, object, id;
};

// Two solid blocks side by side on the probe's row, cells (12, 6) and (13, 6) of a 16-pixel
// grid, and a marker that is not solid at cell (2, 2).
const std::vector<Placed> kScene = {
    {192, 96, kBlock, 100002},
    {208, 96, kBlock, 100003},
    {32, 32, kMarker, 100004},
};

// Builds a complete data file around the given step code, runs it in a fresh harness and returns
// the result. Nothing carries over between two calls, so every test starts with the probe at (100,
// 100) and no grids.
test::GameRunResult RunScene(const std::string& step, uint64_t optionFlags = 0) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.AddTexture({.blob = test::RawTextureBlob(kSize, kSize,
                                             std::vector<uint32_t>(kSize * kSize, 0xFFFFFFFF))});
  w.AddTexturePage({.width = kSize, .height = kSize, .cropWidth = kSize, .cropHeight = kSize,
                    .originalWidth = kSize, .originalHeight = kSize, .texture = 0});
  // The right and bottom edges are inclusive: 15 gives a box 16 pixels wide, so the block at x =
  // 192 covers pixels 192 to 207, which is column 12 alone. With 16 here it would reach into
  // column 13.
  w.AddSprite({.name = "spr_box", .width = kSize, .height = kSize, .bboxRight = kSize - 1,
               .bboxBottom = kSize - 1, .collisionKind = 0, .frames = {0}});
  test::ObjectDef probe{.name = "obj_probe", .sprite = 0};
  const int32_t code = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(step));
  // A failed expectation does not stop the function, so the run still goes on; the writer's error
  // text is what explains a step script that did not assemble.
  EXPECT_GE(code, 0) << w.error();
  probe.events.push_back({kStep, 0, code});
  w.AddObject(probe);
  w.AddObject({.name = "obj_block", .sprite = 0, .solid = true});
  w.AddObject({.name = "obj_marker", .sprite = 0});
  test::RoomDef room;
  room.name = "rm_main";
  room.width = 640;
  room.height = 480;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  // The probe's box covers pixels 100 to 115 both ways, which straddles the border at 112 and so
  // touches columns and rows 6 and 7.
  room.instances.push_back({.x = 100, .y = 100, .object = kProbe, .id = kProbeId});
  layer.instanceIds.push_back(kProbeId);
  // Each instance goes into the room's list and, under the same id, into the layer's list; the two
  // must stay in step.
  for (const Placed& p : kScene) {
    room.instances.push_back({.x = p.x, .y = p.y, .object = p.object, .id = p.id});
    layer.instanceIds.push_back(p.id);
  }
  // push_back stores a copy of the layer, so its id list has to be filled before this point.
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  // The flags are added to those the writer already has, so the default of 0 leaves them as they
  // are.
  w.optn().flags |= optionFlags;
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run({});
}

// Runs all the cases as one script in one game, so each case starts from the state the previous
// one left, and moving or removing a case can change the answers of later ones. The fatal timeout
// check leaves only this helper, not the calling test.
void ExpectScene(const std::string& setup, const std::vector<Case>& cases,
                 uint64_t optionFlags = 0) {
  const auto [code, expected] = ScriptOfCases(setup, cases);
  const test::GameRunResult r = RunScene(code, optionFlags);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// Turns a C++ number into the code that pushes it as a real. The stream prints six significant
// digits, so 16.4 and 100000 come out exactly, but 1000000 would become 1e+06 and longer fractions
// would be rounded.
std::string N(double v) {
  std::ostringstream s;
  s << v;
  return Real(s.str());
}

// Logs the answer of the call.
std::string Ask(const std::string& function, const std::vector<std::string>& args) {
  return Show(Call(function, args));
}

// Logs the cells (i, j) of grid 'g' on one line each.
std::string Cells(const std::string& g, const std::vector<std::pair<int, int>>& cells) {
  std::string code;
  // The log lines come in the order of the list, so the expected text must use that order too.
  // Indices outside the grid are passed on unchanged, which lets a case probe the border.
  for (auto [i, j] : cells) code += Ask("mp_grid_get_cell", {g, N(i), N(j)});
  return code;
}

// Unrolls the statement instead of writing a script loop; a count of 0 gives empty code.
std::string Repeat(const std::string& statement, int times) {
  std::string code;
  for (int i = 0; i < times; ++i) code += statement;
  return code;
}

// This is code that reads the variable g, not a grid number, so the setup must have stored a grid
// there before the code runs.
const std::string kGrid = Var("g");

TEST(MotionPlanningE2E, GridsFromInstancesAndDsGrids) {
  // 20 by 15 cells of 16 pixels cover 320 by 240, only part of the room but enough for the whole
  // scene. The last valid cell is (19, 14), so asking for column 20 lands just outside.
  const std::string setup =
      Store("g", Call("mp_grid_create", {N(0), N(0), N(20), N(15), N(16), N(16)}));
  // The grid's marks build up from case to case. Clearing x 0 to 159 frees columns 0 to 9, which
  // drops the probe's cells but keeps the blocks' in column 12; the rectangle from (-5, 17) to
  // (15, 20) then marks only cell (0, 1), its part left of the grid being cut off. The copy must
  // therefore give -1 at (0, 1) and replace the text at (13, 6). The first grid is number 0, and
  // refused creations use up no number, so after the destroy the next two are 0 and 1.
  ExpectScene(setup, {
      {"a new grid is free, outside reads as blocked",
       Show(kGrid) + Cells(kGrid, {{12, 6}, {0, 0}, {20, 0}, {0, -1}}), "0\n0\n0\n-1\n-1\n"},
      {"the blocks' cells and no others",
       Drop(Call("mp_grid_add_instances", {kGrid, N(kBlock), N(0)})) +
           Cells(kGrid, {{12, 6}, {13, 6}, {11, 6}, {14, 6}, {12, 5}, {12, 7}, {6, 6}, {2, 2}}),
       "-1\n-1\n0\n0\n0\n0\n0\n0\n"},
      {"every instance: the probe's box spans four cells, the marker's one",
       Drop(Call("mp_grid_add_instances", {kGrid, N(-3), N(1)})) +
           Cells(kGrid, {{6, 6}, {7, 6}, {6, 7}, {7, 7}, {8, 6}, {2, 2}, {3, 2}}),
       "-1\n-1\n-1\n-1\n0\n-1\n0\n"},
      {"clear and add rectangles",
       Drop(Call("mp_grid_clear_rectangle", {kGrid, N(0), N(0), N(159), N(479)})) +
           Drop(Call("mp_grid_add_rectangle", {kGrid, N(-5), N(17), N(15), N(20)})) +
           Cells(kGrid, {{12, 6}, {6, 6}, {0, 1}, {0, 0}, {1, 1}}),
       "-1\n0\n-1\n0\n0\n"},
      {"copied into a ds_grid of the same size, column and row",
       Store("ds", Call("ds_grid_create", {N(20), N(15)})) +
           Drop(Call("ds_grid_set", {Var("ds"), N(13), N(6), Str("text")})) +
           Drop(Call("mp_grid_to_ds_grid", {kGrid, Var("ds")})) +
           Ask("ds_grid_get", {Var("ds"), N(12), N(6)}) +
           Ask("ds_grid_get", {Var("ds"), N(13), N(6)}) +
           Ask("ds_grid_get", {Var("ds"), N(0), N(1)}) +
           Ask("ds_grid_get", {Var("ds"), N(1), N(0)}),
       "-1\n-1\n-1\n0\n"},
      {"bad grids and sizes are reported",
       Caught(Drop(Call("mp_grid_to_ds_grid", {kGrid, Call("ds_grid_create", {N(3), N(3)})}))) +
           Caught(Drop(Call("mp_grid_to_ds_grid", {N(7), Var("ds")}))) +
           Caught(Drop(Call("mp_grid_to_ds_grid", {kGrid, N(99)}))),
       "Error, grid sizes do not match (mp_grid_to_ds_grid) \n"
       "Invalid source or destination grid\nInvalid source or destination grid\n"},
      {"a missing path is reported",
       Caught(Drop(Call("mp_grid_path", {kGrid, N(42), N(1), N(1), N(40), N(40), N(1)}))),
       "Trying to assign to a non-existing path.\n"},
      {"cell sizes of 0 or below and oversized grids are refused",
       Ask("mp_grid_create", {N(0), N(0), N(10), N(10), N(0), N(16)}) +
           Ask("mp_grid_create", {N(0), N(0), N(10), N(10), N(16), N(-16)}) +
           Ask("mp_grid_create", {N(0), N(0), N(100000), N(100000), N(1), N(1)}) +
           Drop(Call("mp_grid_add_rectangle", {N(-1), N(0), N(0), N(100), N(100)})) +
           Ask("mp_grid_get_cell", {N(-1), N(0), N(0)}),
       "-1\n-1\n-1\n-1\n"},
      {"destroyed slots are reused",
       Drop(Call("mp_grid_destroy", {kGrid})) + Ask("mp_grid_get_cell", {kGrid, N(0), N(0)}) +
           Ask("mp_grid_create", {N(0), N(0), N(1), N(1), N(1), N(1)}) +
           Ask("mp_grid_create", {N(0), N(0), N(1), N(1), N(1), N(1)}),
       "-1\n0\n1\n"},
  });
}

// The probe walks right along its row at (100, 100) towards (300, 100): the linear planner stops
// against the first block, the potential planner goes round both.
TEST(MotionPlanningE2E, PlannersAgainstSolidBlocks) {
  // The answer is dropped so that repeated steps log nothing; only the step after them is shown.
  const std::string linear = Drop(Call("mp_linear_step", {N(300), N(100), N(8), N(0)}));
  const std::string potential = Drop(Call("mp_potential_step", {N(300), N(100), N(8), N(0)}));
  // The probe's position carries through the cases. From 100 it moves in eights to 172; at 180 its
  // box would reach 196 and overlap the block at 192. Testing against the marker alone lets it
  // step to 180, testing against the block then holds it there, and the step back towards x = 32
  // returns it to 172, where the potential walk starts. Its 150 steps of 8 allow 1200 pixels for a
  // distance of 128 plus the detour.
  ExpectScene("", {
      {"one step: not there yet", Ask("mp_linear_step", {N(300), N(100), N(8), N(0)}) +
                                      Show(Var("x")) + Show(Var("direction")),
       "0\n108\n0\n"},
      {"stopped flush against the block, still answering false",
       Repeat(linear, 20) + Ask("mp_linear_step", {N(300), N(100), N(8), N(0)}) + Show(Var("x")),
       "0\n172\n"},
      {"a blocked goal within one step answers true without moving",
       Ask("mp_linear_step", {N(180), N(100), N(8), N(0)}) + Show(Var("x")), "1\n172\n"},
      {"the object forms test that object only, solid or not",
       Ask("mp_linear_step_object", {N(300), N(100), N(8), N(kMarker)}) + Show(Var("x")) +
           Ask("mp_linear_step_object", {N(300), N(100), N(8), N(kBlock)}) + Show(Var("x")) +
           Ask("mp_linear_step_object", {N(32), N(100), N(8), N(kMarker)}) + Show(Var("x")),
       "0\n180\n0\n180\n0\n172\n"},
      {"a missing path is reported and nothing moves",
       Caught(Drop(Call("mp_linear_path", {N(5), N(300), N(100), N(8), N(0)}))) +
           Caught(Drop(Call("mp_potential_path", {N(5), N(300), N(100), N(8), N(4), N(0)}))) +
           Show(Var("x")) + Show(Var("y")),
       "Trying to assign to a non-existing path.\nTrying to assign to a non-existing path.\n"
       "172\n100\n"},
      {"the potential walk goes round the blocks to the goal",
       Repeat(potential, 150) + Ask("mp_potential_step", {N(300), N(100), N(8), N(0)}) +
           Show(Var("x")) + Show(Var("y")),
       "1\n300\n100\n"},
      {"mp_potential_settings leaves the walk working",
       Drop(Call("mp_potential_settings", {N(0), N(0), N(0), N(0)})) +
           Ask("mp_potential_step", {N(300), N(100), N(8), N(0)}),
       "1\n"},
  });
}

// Paths planned from (100, 100) past the blocks at cells (12, 6) and (13, 6): the grid route
// through cell centres, the linear route that gives up at the block, the potential walk round
// it; the path forms leave the probe where it was.
TEST(MotionPlanningE2E, PlannedPathsLeaveTheProbeInPlace) {
  // Only the blocks are marked; adding every instance would also block the cells under the probe.
  const std::string setup =
      Store("g", Call("mp_grid_create", {N(0), N(0), N(20), N(15), N(16), N(16)})) +
      Drop(Call("mp_grid_add_instances", {kGrid, N(kBlock), N(0)})) +
      Store("p", Call("path_add"));
  const std::string p = Var("p");
  // Appended to the planner cases to log x, y and direction; a planner that moved the probe and
  // failed to restore it would change the last three lines from 100, 100, 0.
  const std::string probeAt = Show(Var("x")) + Show(Var("y")) + Show(Var("direction"));
  // Code for the index of the path's last point, the count minus one as points count from 0. It is
  // passed as an argument, because the number of points in the potential walk is not fixed here.
  const std::string last = Call("path_get_number", {p}) + N(1) + "sub.v.v\n";
  // The grid route has six points: the start, the centres of columns 11 to 14 in row 5, and the
  // exact goal. Point 1 is (11 * 16 + 8, 5 * 16 + 8) = (184, 88), while the last keeps y = 100
  // instead of the centre 104. The blocked goal must leave those six in place. The linear route to
  // 130 goes 100, 108, 116, 124, 130, so it has five points and a shorter final step.
  ExpectScene(setup, {
      {"the grid route from cell (11, 6) to (14, 6) goes over the blocks, N before S",
       Ask("mp_grid_path", {kGrid, p, N(184), N(100), N(232), N(100), N(0)}) +
           Ask("path_get_number", {p}) + Ask("path_get_point_x", {p, N(1)}) +
           Ask("path_get_point_y", {p, N(1)}) + Ask("path_get_point_x", {p, N(4)}) +
           Ask("path_get_point_y", {p, N(4)}) + Ask("path_get_point_y", {p, N(5)}) +
           Ask("path_get_closed", {p}) + probeAt,
       "1\n6\n184\n88\n232\n88\n100\n0\n100\n100\n0\n"},
      {"a blocked goal cell keeps the path",
       Ask("mp_grid_path", {kGrid, p, N(100), N(100), N(200), N(100), N(1)}) +
           Ask("path_get_number", {p}),
       "0\n6\n"},
      {"the linear route stops at the block: false, the probe in place",
       Ask("mp_linear_path", {p, N(300), N(100), N(8), N(0)}) + probeAt, "0\n100\n100\n0\n"},
      {"the linear route to a free goal: whole steps, then the goal",
       Ask("mp_linear_path", {p, N(130), N(100), N(8), N(0)}) + Ask("path_get_number", {p}) +
           Ask("path_get_point_x", {p, N(3)}) + Ask("path_get_point_x", {p, N(4)}) + probeAt,
       "1\n5\n124\n130\n100\n100\n0\n"},
      {"the potential walk reaches the goal beyond the blocks, the probe in place",
       Ask("mp_potential_path", {p, N(300), N(100), N(8), N(4), N(0)}) +
           Ask("path_get_point_x", {p, N(0)}) + Show(Call("path_get_point_x", {p, last})) +
           probeAt,
       "1\n100\n300\n100\n100\n0\n"},
      {"a limit too short for the way round: false, the partial walk kept",
       Ask("mp_potential_path", {p, N(300), N(100), N(8), N(1), N(0)}) +
           Ask("path_get_point_x", {p, N(0)}) + Ask("path_get_point_x", {p, N(1)}) + probeAt,
       "0\n100\n108\n100\n100\n0\n"},
  });
}

// Markers made at fractional x on rows 4 and 8 of a 16-pixel grid, marked from their boxes.
// Normally a box keeps its fraction and only a box ending on a border spares the next cell; in
// the compatibility mode boxes are whole pixels with inclusive right edges, marked without the
// border margin, so x = 16.4 covers only cell 1 and x = 31.6 only cell 2.
TEST(MotionPlanningE2E, CompatibilityModeMarksWholePixelBoxes) {
  // The markers must exist before the grid is marked. Marking by object also catches the scene's
  // own marker at (32, 32), hence the -1 at cell (2, 2) in both modes.
  const std::string setup =
      Store("g", Call("mp_grid_create", {N(0), N(0), N(20), N(15), N(16), N(16)})) +
      Drop(Call("instance_create_depth", {N(16.4), N(64), N(0), N(kMarker)})) +
      Drop(Call("instance_create_depth", {N(31.6), N(128), N(0), N(kMarker)})) +
      Drop(Call("mp_grid_add_instances", {kGrid, N(kMarker), N(0)}));
  // Rows 4 and 8 are read across columns 0 to 3, and the rest are neighbours that catch a box
  // spilling into another row. Normally 16.4 spans 16.4 to 32.4 and 31.6 spans 31.6 to 47.6, so
  // both mark columns 1 and 2.
  const std::string cells =
      Cells(kGrid, {{0, 4}, {1, 4}, {2, 4}, {3, 4}, {0, 8}, {1, 8}, {2, 8}, {3, 8}, {1, 2},
                    {2, 2}, {3, 2}, {1, 3}, {2, 3}, {1, 5}});
  struct Row {
    const char* what;
    uint64_t flags;
    // The expected log, one line for each of the 14 cells in the order of the list above.
    const char* cells;
  };
  const Row rows[] = {
      {"normal", 0, "0\n-1\n-1\n0\n0\n-1\n-1\n0\n0\n-1\n0\n0\n0\n0\n"},
      {"compatibility", kOptnCollisionCompatibility,
       "0\n-1\n0\n0\n0\n0\n-1\n0\n0\n-1\n0\n0\n0\n0\n"},
  };
  // Each mode runs in its own game with the same setup, so only the option flag can account for a
  // difference.
  for (const Row& row : rows) {
    // Both runs use the same case title, so a failure needs this to tell which mode it came from.
    SCOPED_TRACE(row.what);
    ExpectScene(setup, {{"the markers' cells", cells, row.cells}}, row.flags);
  }
}

}  // namespace

}  // namespace motion_planning_test
