// Collision queries on precise and rotated shapes end to end: a ring sprite with a hole in its
// data-file mask, the same mask lent to a box sprite through the object's mask, and a square
// sprite of the rotated-rectangle kind turned 45 degrees. The probe's Step event asks with and
// without precise checking and logs what it finds.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/image_writers.h"

namespace precise_queries_test {

namespace {

using namespace e2e;

constexpr int32_t kRing = 1, kTurned = 2, kMasked = 3;  // objects (0 is the probe)
constexpr int32_t kRingId = 100002, kTurnedId = 100003, kMaskedId = 100004;

// An 8 x 8 mask, solid but for its centre 4 x 4 (columns and rows 2..5).
std::vector<uint8_t> RingMask() {
  std::vector<uint8_t> m(64, 1);
  for (int y = 2; y < 6; ++y) {
    for (int x = 2; x < 6; ++x) m[y * 8 + x] = 0;
  }
  return m;
}

// The ring at (100, 100); the turned square (16 x 16, origin at its centre) at (200, 200),
// rotated 45 degrees; a 16 x 16 box sprite with the ring as its mask at (300, 100).
test::GameRunResult RunScene(const std::string& step, uint64_t optionFlags) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddTexture({.blob = test::RawTextureBlob(16, 16, std::vector<uint32_t>(256, 0xFFFFFFFFu))});
  const int32_t page16 = w.AddTexturePage({.width = 16, .height = 16, .cropWidth = 16,
                                           .cropHeight = 16, .originalWidth = 16,
                                           .originalHeight = 16, .texture = 0});
  const int32_t page8 = w.AddTexturePage({.width = 8, .height = 8, .cropWidth = 8,
                                          .cropHeight = 8, .originalWidth = 8,
                                          .originalHeight = 8, .texture = 0});
  const int32_t ring = w.AddSprite({.name = "spr_ring", .width = 8, .height = 8, .bboxRight = 7,
                                    .bboxBottom = 7, .collisionKind = 1, .frames = {page8},
                                    .masks = {RingMask()}});
  const int32_t square = w.AddSprite({.name = "spr_square", .width = 16, .height = 16,
                                      .bboxRight = 15, .bboxBottom = 15, .collisionKind = 2,
                                      .originX = 8, .originY = 8, .frames = {page16}});
  const int32_t box = w.AddSprite({.name = "spr_box", .width = 16, .height = 16,
                                   .bboxRight = 15, .bboxBottom = 15, .collisionKind = 0,
                                   .frames = {page16}});
  test::ObjectDef probe{.name = "obj_probe"};
  const int32_t code = w.AddCode("gml_Object_obj_probe_Step_0", Resolve(step));
  EXPECT_GE(code, 0) << w.error();
  probe.events.push_back({kStep, 0, code});
  w.AddObject(probe);
  w.AddObject({.name = "obj_ring", .sprite = ring});
  w.AddObject({.name = "obj_turned", .sprite = square});
  test::ObjectDef masked{.name = "obj_masked", .sprite = box};
  masked.mask = ring;
  w.AddObject(masked);
  test::RoomDef room;
  room.name = "rm_main";
  test::RoomLayerDef layer;
  layer.name = "Instances";
  room.instances = {{.x = 0, .y = 0, .object = 0, .id = kProbeId},
                    {.x = 100, .y = 100, .object = kRing, .id = kRingId},
                    {.x = 200, .y = 200, .object = kTurned, .id = kTurnedId, .rotation = 45},
                    {.x = 300, .y = 100, .object = kMasked, .id = kMaskedId}};
  layer.instanceIds = {kProbeId, kRingId, kTurnedId, kMaskedId};
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  w.optn().flags |= optionFlags;
  EXPECT_TRUE(h.Write(w)) << w.error();
  return h.Run({});
}

std::string Ask(const std::string& function, const std::vector<double>& args) {
  std::vector<std::string> pushed;
  for (double a : args) {
    std::ostringstream s;
    s << a;
    pushed.push_back(Real(s.str()));
  }
  return Show(Call(function, pushed));
}

// The same answers in both modes: no query here rests on an edge.
const std::vector<Case> kCases = {
    {"a point in the ring's hole: only the box rule finds it",
     Ask("collision_point", {103.5, 103.5, kRing, 1, 0}) +
         Ask("collision_point", {103.5, 103.5, kRing, 0, 0}) +
         Ask("collision_point", {100.5, 103.5, kRing, 1, 0}),
     "-4\n100002\n100002\n"},
    {"rectangles, ellipses and lines inside the hole miss the mask",
     Ask("collision_rectangle", {102.2, 102.2, 105.4, 105.4, kRing, 1, 0}) +
         Ask("collision_rectangle", {102.2, 102.2, 106.6, 105.4, kRing, 1, 0}) +
         Ask("collision_ellipse", {102.2, 102.2, 105.4, 105.4, kRing, 1, 0}) +
         Ask("collision_ellipse", {99.6, 102.2, 105.4, 105.4, kRing, 1, 0}) +
         Ask("collision_line", {102.2, 103.2, 105.4, 104.4, kRing, 1, 0}) +
         Ask("collision_line", {102.2, 103.2, 107.6, 104.4, kRing, 1, 0}),
     "-4\n100002\n-4\n100002\n-4\n100002\n"},
    {"the mask lent through mask_index decides, not the drawn sprite",
     Ask("collision_point", {303.5, 103.5, kMasked, 1, 0}) +
         Ask("collision_point", {300.5, 103.5, kMasked, 1, 0}) +
         Ask("collision_point", {312.5, 103.5, kMasked, 0, 0}),
     "-4\n100004\n-4\n"},
    {"the turned square answers by its oriented box",
     Ask("collision_point", {199.6, 199.6, kTurned, 0, 0}) +
         Ask("collision_point", {208.6, 208.6, kTurned, 0, 0}) +
         Ask("collision_point", {209.1, 199.6, kTurned, 0, 0}) +
         Ask("collision_line", {196.2, 212.4, 212.4, 196.2, kTurned, 0, 0}) +
         Ask("collision_line", {204.2, 212.4, 212.4, 204.2, kTurned, 0, 0}),
     "100003\n-4\n100003\n100003\n-4\n"},
};

TEST(PreciseQueriesE2E, MasksAndOrientedBoxesDecide) {
  for (uint64_t flags : {uint64_t{0}, uint64_t{1} << 27}) {
    SCOPED_TRACE(flags != 0 ? "compat" : "default");
    const auto [code, expected] = ScriptOfCases("", kCases);
    const test::GameRunResult r = RunScene(code, flags);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(Logged(r), expected) << Describe(r);
  }
}

}  // namespace

}  // namespace precise_queries_test
