// The motion built-ins end to end: a probe with a 16 x 16 box (one sprite, not precise) moves
// among solid blocks and a non-solid ball in its first step and logs where it ends and how it
// moves. Each case puts the probe where it needs it first; the probe's previous position is
// where the room placed it.
#include <gtest/gtest.h>

#include <cstdint>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/texture_blob_encoder.h"

namespace motion_builtins_test {

namespace {

using namespace e2e;

// These are the positions of the AddObject calls in RunScene: probe, block, ball. The rooms refer
// to objects by these numbers, so the calls and the constants have to keep the same order.
constexpr int32_t kProbe = 0;
constexpr int32_t kBlock = 1;  // solid
constexpr int32_t kBall = 2;
// The side of the sprite and so of the box. Most expected positions follow from it: a probe moving
// right stops at 200 - 16 = 184 in front of a block at 200.
constexpr int32_t kSize = 16;

// An instance besides the probe: its position and one of the object numbers above.
struct Placed {
  int32_t x, y, object;
};

// The tests fill this by position, as in {wall, 128, 64, true, 100, 20}, so a new member belongs
// at the end; in the middle it would shift their values.
struct Scene {
  std::vector<Placed> others;
  int32_t width = 4096, height = 4096;
  // Without a sprite the probe has no box, so just its point counts.
  bool probeSprite = true;
  // Where the room puts the probe. It matters even though the cases move the probe first, because
  // a bounce that starts inside a solid returns here.
  int32_t probeX = 100, probeY = 100;
  int32_t spriteSize = kSize;
};

// A block to the right of the probe's start, one below it, a ball between them, and a corner
// of two blocks.
const std::vector<Placed> kBlocks = {
    {200, 100, kBlock}, {100, 400, kBlock}, {100, 200, kBall},
    {300, 300, kBlock}, {270, 310, kBlock},
};

// Runs 'step' as the probe's Step event in a room of the scene.
test::GameRunResult RunScene(const std::string& step, const Scene& scene) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  const int32_t s = scene.spriteSize;
  // The texture page's sizes are 16-bit fields, and a braced initialiser does not accept the wider
  // variable without a cast.
  const auto p = static_cast<int16_t>(s);
  w.AddTexture({.blob = test::RawTextureBlob(s, s, std::vector<uint32_t>(s * s, 0xFFFFFFFF))});
  w.AddTexturePage({.width = p, .height = p, .cropWidth = p, .cropHeight = p,
                    .originalWidth = p, .originalHeight = p, .texture = 0});
  // The box edges are inclusive, so a sprite of 16 has its box from 0 to 15. Every object shares
  // this one sprite, and with it the same box.
  w.AddSprite({.name = "spr_box", .width = s, .height = s, .bboxRight = s - 1,
               .bboxBottom = s - 1, .collisionKind = 0, .frames = {0}});
  test::ObjectDef probe{.name = "obj_probe", .sprite = scene.probeSprite ? 0 : -1};
  const int32_t code = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(step));
  // The function returns a value, so a fatal assertion cannot be used here. A failure is recorded
  // and the run goes on.
  EXPECT_GE(code, 0) << w.error();
  probe.events.push_back({kStep, 0, code});
  w.AddObject(probe);
  w.AddObject({.name = "obj_block", .sprite = 0, .solid = true});
  w.AddObject({.name = "obj_ball", .sprite = 0});
  test::RoomDef room;
  room.name = "rm_main";
  room.width = scene.width;
  room.height = scene.height;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  room.instances.push_back(
      {.x = scene.probeX, .y = scene.probeY, .object = kProbe, .id = kProbeId});
  layer.instanceIds.push_back(kProbeId);
  // Starts at the probe's id and is raised before each use, so the others get the ids that follow
  // it and none repeats.
  int32_t id = kProbeId;
  for (const Placed& p : scene.others) {
    room.instances.push_back({.x = p.x, .y = p.y, .object = p.object, .id = ++id});
    layer.instanceIds.push_back(id);
  }
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run({});
}

// The default scene sets the instances and leaves the rest to Scene's defaults: a 4096 x 4096 room
// with the probe at (100, 100).
void ExpectScene(const std::vector<Case>& cases, const Scene& scene = {kBlocks}) {
  const auto [code, expected] = ScriptOfCases("", cases);
  const test::GameRunResult r = RunScene(code, scene);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// A stream writes six significant digits by default: 2.5 stays "2.5", 1e30 becomes "1e+30" and
// 1000000 becomes "1e+06". A number that needs more digits would reach the game rounded.
std::string N(double v) {
  std::ostringstream s;
  s << v;
  return Real(s.str());
}

// Every argument is pushed as a real, even one that stands for a flag or a count, and the result
// is dropped.
std::string Do(const std::string& function, const std::vector<double>& args) {
  std::vector<std::string> pushed;
  for (double a : args) pushed.push_back(N(a));
  return Drop(Call(function, pushed));
}

// The probe at (x, y) and at rest.
std::string At(double x, double y) {
  // The cases of a test share one probe, so the position and speed left by the last case have to
  // be cleared. Setting speed to 0 also clears hspeed and vspeed.
  return Store("x", N(x)) + Store("y", N(y)) + Store("speed", N(0));
}
std::string Moving(double x, double y, double hspeed, double vspeed) {
  // At goes first because it sets the speed to 0 and would wipe out components set before it.
  return At(x, y) + Store("hspeed", N(hspeed)) + Store("vspeed", N(vspeed));
}
std::string Heading(double x, double y, double direction, double speed) {
  return At(x, y) + Store("direction", N(direction)) + Store("speed", N(speed));
}
std::string ShowAll(const std::vector<std::string>& names) {
  std::string code;
  for (const std::string& n : names) code += Show(Var(n));
  return code;
}
const std::vector<std::string> kXY = {"x", "y"};
const std::vector<std::string> kSpeeds = {"hspeed", "vspeed"};

// Directions are in degrees, with 0 to the right and 90 up, while y grows downwards. From (100,
// 100) going down, the solid form passes the ball and stops at 400 - 16 = 384, and the all form
// stops at 200 - 16 = 184. Two steps at 45 degrees add 1.41421 to x and take it from y; the cases
// log a thousand times the position, rounded, to compare three decimals.
TEST(MotionBuiltinsE2E, MoveContactStepsOnePixelUpToTheLimit) {
  ExpectScene({
      {"contact: stops just before the solid block", At(100, 100) +
                                                        Do("move_contact_solid", {0, -1}) +
                                                        ShowAll(kXY),
       "184\n100\n"},
      {"contact: maxdist counts whole steps, ties to even",
       At(100, 100) + Do("move_contact_solid", {0, 10}) + Show(Var("x")) + At(100, 100) +
           Do("move_contact_solid", {0, 2.5}) + Show(Var("x")) + At(100, 100) +
           Do("move_contact_solid", {0, 3.5}) + Show(Var("x")),
       "110\n102\n104\n"},
      {"contact: a maxdist past the int range counts as the largest, not as garbage",
       At(100, 100) + Do("move_contact_solid", {0, 1e30}) + Show(Var("x")), "184\n"},
      {"contact: overlapping a solid block, nothing moves",
       At(195, 100) + Do("move_contact_solid", {0, -1}) + Show(Var("x")), "195\n"},
      {"contact: at most 1000 steps without maxdist",
       At(3000, 3000) + Do("move_contact_solid", {180, 0}) + ShowAll(kXY), "2000\n3000\n"},
      {"contact: the ball stops only the all form",
       At(100, 100) + Do("move_contact_solid", {270, -1}) + Show(Var("y")) + At(100, 100) +
           Do("move_contact_all", {270, -1}) + Show(Var("y")),
       "384\n184\n"},
      {"contact: a slanted direction moves by unit steps",
       At(100, 100) + Do("move_contact_solid", {45, 2}) +
           Show(Call("round", {"push.v self.x\npush.d 1000\nmul.d.v\n"})) +
           Show(Call("round", {"push.v self.y\npush.d 1000\nmul.d.v\n"})),
       "101414\n98586\n"},
  });
}

// At y 190 the probe covers 190 to 205 and overlaps the ball, which starts at 200. Six steps up
// bring it to 184, the first free place; with a limit of three it is left at 187, still
// overlapping. The block case goes from 195 to 184 in 11 steps.
TEST(MotionBuiltinsE2E, MoveOutsideStopsAtTheFirstFreePosition) {
  ExpectScene({
      {"outside all: up out of the ball", At(100, 190) + Do("move_outside_all", {90, 10}) +
                                               Show(Var("y")),
       "184\n"},
      {"outside all: maxdist runs out first", At(100, 190) + Do("move_outside_all", {90, 3}) +
                                                   Show(Var("y")),
       "187\n"},
      {"outside solid: the ball does not hold it", At(100, 190) +
                                                        Do("move_outside_solid", {90, 10}) +
                                                        Show(Var("y")),
       "190\n"},
      {"outside solid: left out of the block", At(195, 100) +
                                                    Do("move_outside_solid", {180, -1}) +
                                                    Show(Var("x")),
       "184\n"},
      {"outside: free already, nothing moves", At(150, 150) +
                                                    Do("move_outside_all", {0, 10}) +
                                                    ShowAll(kXY),
       "150\n150\n"},
  });
}

// The moves are tried on each axis alone and then together. From (180, 100) a step of 8 to the
// right covers 188 to 203 and meets the block at 200, while 2 down is free, so just hspeed turns.
// From (180, 80) either step alone is free and the two together touch the block's corner, so both
// turn. The overlapping case keeps its speed and goes back to (100, 100).
TEST(MotionBuiltinsE2E, BounceByAxes) {
  ExpectScene({
      {"only the horizontal move blocked: hspeed alone", Moving(180, 100, 8, 2) +
                                                              Do("move_bounce_solid", {0}) +
                                                              ShowAll(kSpeeds),
       "-8\n2\n"},
      {"only the vertical move blocked: vspeed alone", Moving(200, 80, 2, 8) +
                                                            Do("move_bounce_solid", {0}) +
                                                            ShowAll(kSpeeds),
       "2\n-8\n"},
      {"both axes blocked (a corner)", Moving(280, 290, 8, 8) + Do("move_bounce_solid", {0}) +
                                ShowAll(kSpeeds),
       "-8\n-8\n"},
      {"only the diagonal blocked: both", Moving(180, 80, 8, 8) + Do("move_bounce_solid", {0}) +
                                              ShowAll(kSpeeds),
       "-8\n-8\n"},
      {"all free: nothing", Moving(150, 150, 8, 8) + Do("move_bounce_solid", {0}) +
                                ShowAll(kSpeeds),
       "8\n8\n"},
      {"the ball bounces only the all form",
       Moving(100, 180, 0, 8) + Do("move_bounce_solid", {0}) + Show(Var("vspeed")) +
           Moving(100, 180, 0, 8) + Do("move_bounce_all", {0}) + Show(Var("vspeed")),
       "8\n-8\n"},
      {"overlapping: back to the previous position",
       Moving(195, 100, 3, 0) + Do("move_bounce_solid", {0}) + ShowAll(kXY) +
           ShowAll(kSpeeds),
       "100\n100\n3\n0\n"},
  });
}

// A heading of 20 into the wall comes out as 180 - 20 = 160. A heading of 25 rounds to 20 first
// and gives 160 as well. When nothing is hit, 47 stays 47, so the rounding does not leak into an
// unblocked direction.
TEST(MotionBuiltinsE2E, PreciseBounceMirrorsTheProbedDirections) {
  ExpectScene({
      {"free on both first probes and not overlapping: unchanged",
       Heading(150, 150, 47, 4) + Do("move_bounce_solid", {1}) + Show(Var("direction")),
       "47\n"},
      {"straight into a wall turns back", Heading(180, 100, 0, 6) +
                                               Do("move_bounce_solid", {1}) +
                                               Show(Var("direction")),
       "180\n"},
      {"a slanted approach is mirrored about the rounded direction",
       Heading(180, 100, 20, 6) + Do("move_bounce_solid", {1}) + Show(Var("direction")),
       "160\n"},
      {"the direction rounds to tens with ties to even (25 -> 20)",
       Heading(180, 100, 25, 6) + Do("move_bounce_solid", {1}) + Show(Var("direction")),
       "160\n"},
      {"the ball counts only for the all form",
       Heading(100, 180, 270, 6) + Do("move_bounce_solid", {1}) + Show(Var("direction")) +
           Heading(100, 180, 270, 6) + Do("move_bounce_all", {1}) + Show(Var("direction")),
       "270\n90\n"},
  });
}

// Snapping rounds the number of grid steps: 24 / 16 = 1.5 goes to 2 and 40 / 16 = 2.5 also goes to
// 2, so both end at 32. A step of 0 or less leaves its axis alone. In the motion case (0, -4) plus
// (3, 0) has length 5 and points 53.13 degrees up from the right, logged as 53.
TEST(MotionBuiltinsE2E, SnapTowardsAndMotion) {
  ExpectScene({
      {"snap rounds to the grid, ties to even",
       At(24, 25) + Do("move_snap", {16, 0}) + ShowAll(kXY) + At(40, 25) +
           Do("move_snap", {16, -3}) + ShowAll(kXY) + At(41, 25) + Do("move_snap", {0, 10}) +
           ShowAll(kXY),
       "32\n25\n32\n25\n41\n20\n"},
      {"towards a point at the given speed",
       At(100, 100) + Do("move_towards_point", {200, 100, 5}) +
           ShowAll({"hspeed", "vspeed", "speed", "direction"}) + At(100, 100) +
           Do("move_towards_point", {100, 0, 3}) +
           ShowAll({"hspeed", "vspeed", "speed", "direction"}),
       "5\n0\n5\n0\n0\n-3\n3\n90\n"},
      {"motion_set then motion_add",
       At(100, 100) + Do("motion_set", {90, 4}) + ShowAll({"hspeed", "vspeed", "speed"}) +
           Do("motion_add", {0, 3}) + ShowAll({"hspeed", "vspeed", "speed"}) +
           Show(Call("round", {Var("direction")})),
       "0\n-4\n4\n3\n-4\n5\n53\n"},
      {"motion_set wraps the direction", At(100, 100) + Do("motion_set", {-90, 2}) +
                                              ShowAll({"direction", "vspeed"}),
       "270\n2\n"},
  });
}

// Without a margin the room's size is added or taken away: -1 + 640 = 639 and 641 - 640 = 1. With
// a margin of 10, -5 is still inside, and -11 moves by 640 + 20 to 649, within the margin on the
// other side.
TEST(MotionBuiltinsE2E, WrapAcrossTheRoomEdges) {
  Scene room{{}, 640, 480};
  ExpectScene(
      {
          {"past the left edge", At(-1, 20) + Do("move_wrap", {1, 0, 0}) + ShowAll(kXY),
           "639\n20\n"},
          {"past the right edge", At(641, 20) + Do("move_wrap", {1, 0, 0}) + ShowAll(kXY),
           "1\n20\n"},
          {"inside the margin stays", At(-5, 20) + Do("move_wrap", {1, 0, 10}) + Show(Var("x")),
           "-5\n"},
          {"past the margin wraps by the room and twice the margin",
           At(-11, 20) + Do("move_wrap", {1, 0, 10}) + Show(Var("x")), "649\n"},
          {"vertical only when asked", At(20, -1) + Do("move_wrap", {1, 0, 0}) + Show(Var("y")) +
                                           Do("move_wrap", {0, 1, 0}) + Show(Var("y")) +
                                           At(20, 490) + Do("move_wrap", {0, 1, 0}) +
                                           Show(Var("y")),
           "-1\n479\n10\n"},
      },
      room);
}

// From a struct's scope self is no instance: the movement commands report it, the motion
// setters and the room's movers leave the struct alone (a write to instance fields would run
// past the struct's memory, which the sanitized build catches).
TEST(MotionBuiltinsE2E, SelfThatIsNotAnInstance) {
  // Runs 'body' with a new struct as self and logs the error it raises, or "no error". The labels
  // are built from 'label', so bodies joined into one script each need a different one.
  auto inStruct = [](const std::string& body, const std::string& label) {
    return Caught(NewStruct() + "push.i -9\npushenv " + label + "_end\n" + label + "_body:\n" +
                  body + label + "_end:\npopenv " + label + "_body\n");
  };
  ExpectScene({
      {"movement commands report it",
       inStruct(Do("move_contact_solid", {0, 5}), "a") +
           inStruct(Do("move_outside_all", {0, 5}), "b") +
           inStruct(Do("move_bounce_solid", {1}), "c") + inStruct(Do("move_snap", {16, 16}), "d") +
           inStruct(Do("move_towards_point", {1, 1, 1}), "e"),
       "current self is not an instance\ncurrent self is not an instance\n"
       "current self is not an instance\ncurrent self is not an instance\n"
       "current self is not an instance\n"},
      {"motion setters and room movers do nothing",
       inStruct(Do("motion_set", {90, 4}) + Do("motion_add", {0, 3}) +
                    Do("move_random", {1, 1}) + Do("move_wrap", {1, 1, 0}),
                "f"),
       "no error\n"},
  });
}

// The positions a run of move_random calls logs, one "x y" pair per call.
std::vector<std::pair<double, double>> RandomPositions(const Scene& scene, int32_t hsnap,
                                                       int32_t vsnap, int32_t calls) {
  // The positions are random, so there is no expected log to compare; they are read back and the
  // tests check their limits.
  std::string code = Log("begin");
  for (int32_t i = 0; i < calls; ++i) {
    code += Do("move_random", {static_cast<double>(hsnap), static_cast<double>(vsnap)}) +
            ShowAll(kXY);
  }
  code += Log("end") + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunScene(code, scene);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  std::istringstream lines(Logged(r));
  std::vector<std::pair<double, double>> out;
  double x = 0, y = 0;
  while (lines >> x >> y) out.emplace_back(x, y);
  // Reading stops at the first text that is not a number, so a stray or missing line shows up as a
  // wrong count.
  EXPECT_EQ(out.size(), static_cast<size_t>(calls)) << Describe(r);
  return out;
}

TEST(MotionBuiltinsE2E, MoveRandomStaysOnTheGridInsideTheRoom) {
  // The probe has no sprite here, so the whole room is open to it: 20 x 15 = 300 grid points for
  // 60 draws.
  const auto spots = RandomPositions({{}, 640, 480, false}, 32, 32, 60);
  std::set<std::pair<double, double>> distinct(spots.begin(), spots.end());
  EXPECT_GT(distinct.size(), 30u);  // it does move about
  for (const auto& [x, y] : spots) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    EXPECT_EQ(static_cast<int64_t>(x) % 32, 0);
    EXPECT_EQ(static_cast<int64_t>(y) % 32, 0);
    // The remainders above are taken after cutting off the fraction, so 32.5 would pass them; this
    // check catches it for x.
    EXPECT_EQ(x, static_cast<int64_t>(x));
    EXPECT_GE(x, 0);
    // The last grid points inside the room: 640 - 32 = 608 across and 480 - 32 = 448 down.
    EXPECT_LE(x, 608);
    EXPECT_GE(y, 0);
    EXPECT_LE(y, 448);
  }
}

TEST(MotionBuiltinsE2E, MoveRandomKeepsTheBoxInsideAndAvoidsSolids) {
  // A block fills the room's left half: every position found is in the right half.
  std::vector<Placed> wall;
  // Sixteen blocks, four by four, cover 0 to 63 on both axes.
  for (int32_t y = 0; y < 64; y += kSize) {
    for (int32_t x = 0; x < 64; x += kSize) wall.push_back({x, y, kBlock});
  }
  // The probe is placed at (100, 20), in the free half. The grid of 1 allows any whole position,
  // so the walls and the room's edges are what limit it.
  const auto spots = RandomPositions({wall, 128, 64, true, 100, 20}, 1, 1, 40);
  for (const auto& [x, y] : spots) {
    SCOPED_TRACE(std::to_string(x) + ", " + std::to_string(y));
    // At x = 64 the box touches the last column of blocks, which ends at 63, without overlapping
    // it.
    EXPECT_GE(x, 64);
    EXPECT_LE(x + kSize, 128);
    EXPECT_GE(y, 0);
    EXPECT_LE(y + kSize, 64);
  }
}

TEST(MotionBuiltinsE2E, MoveRandomWithARoomAsSmallAsTheBoxDrawsNothing) {
  // Both ranges are empty: the one position is taken and the generator is not advanced, so
  // the draw after it is the first of the seed.
  const std::string seeded = Drop(Call("random_set_seed", {N(7)}));
  // A wide range makes it very unlikely that two different states of the generator give the same
  // number.
  const std::string draw = Show(Call("irandom", {N(1000000)}));
  const auto [code, expected] = ScriptOfCases(
      "", {{"seed's first draw", seeded + draw, ""},
           {"after move_random", seeded + At(3, 5) + Do("move_random", {1, 1}) + ShowAll(kXY) +
                                     draw,
            ""}});
  // The room is 16 x 16, exactly the size of the box, so (0, 0) is the one place where it fits.
  const test::GameRunResult r = RunScene(code, {{}, kSize, kSize, true, 0, 0});
  ASSERT_EQ(r.exitCode, 0) << Describe(r);
  std::istringstream lines(Logged(r));
  std::string title, first, after, x, y, second;
  // The lines come in a fixed order: a title and the draw, then a title, x, y and the second draw.
  std::getline(lines, title);
  std::getline(lines, first);
  std::getline(lines, title);
  std::getline(lines, x);
  std::getline(lines, y);
  std::getline(lines, second);
  // The probe was put at (3, 5) just before, so 0 and 0 show that the call did move it.
  EXPECT_EQ(x, "0");
  EXPECT_EQ(y, "0");
  // Two missing lines would be equal too, so the first draw must hold some text before the
  // comparison means anything.
  EXPECT_FALSE(first.empty());
  EXPECT_EQ(second, first) << Describe(r);
}

}  // namespace

}  // namespace motion_builtins_test
