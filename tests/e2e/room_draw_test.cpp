// The room draw end to end: games on the software OpenGL device log their Draw events in the
// order a frame runs them, and save the frame from their Draw GUI End event (screen_save, and
// screen_save_part for the whole window with its bars); the pixels are computed here from the
// scene: rooms drawn through two views into two ports, instances drawn by default with scale,
// angle, blend and alpha, the application surface letterboxed or stretched into the window, the
// GUI pass in window space whatever the views do.
#include <gtest/gtest.h>

#include <array>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace room_draw_test {

namespace {

using namespace e2e;
using test::RgbaWord;

constexpr int32_t kDraw = 8;
const uint32_t kWhite = RgbaWord(255, 255, 255);
const uint32_t kRed = RgbaWord(255, 0, 0);
const uint32_t kGreen = RgbaWord(0, 255, 0);

// One object of a scene: its sprite, depth and Draw-group events (subtype, code).
struct SceneObject {
  std::string name;
  int32_t sprite = -1;
  int32_t depth = 0;
  std::string create{};
  std::vector<std::pair<int32_t, std::string>> drawEvents{};
};

struct Scene {
  int32_t projectVersion = 2;  // below 2: an older game (no layers, no cameras)
  uint32_t windowWidth = 160, windowHeight = 80;
  uint32_t infoFlags = 0;
  test::RoomDef room;
  std::vector<SceneObject> objects;
  // Stored instances: object (index into 'objects'), x, y; ids from 100001.
  std::vector<std::array<int32_t, 3>> instances;
  std::string optionsIni{};  // written beside the game as options.ini when not empty
};

// The texture holds three 8 x 8 images side by side, white, red and green: sprite 0, spr_white
// (origin (0, 0)), sprite 1, spr_frames (the three as frames 0 to 2), and backgrounds 0, bg_red,
// and 1, bg_green. Older games state the sprite's frame count in the entry's last fixed word.
void AddWhiteSprite(test::DataFileWriter& w, bool older) {
  std::vector<uint32_t> pixels(32 * 8, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      pixels[y * 32 + x] = kWhite;
      pixels[y * 32 + 8 + x] = kRed;
      pixels[y * 32 + 16 + x] = kGreen;
    }
  }
  w.AddTexture({.blob = test::RawTextureBlob(32, 8, pixels)});
  for (int16_t x : {0, 8, 16}) {
    w.AddTexturePage({.x = x, .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                      .originalWidth = 8, .originalHeight = 8, .texture = 0});
  }
  w.AddBackground({.name = "bg_red", .page = 1, .tileSetVersion = 1});
  w.AddBackground({.name = "bg_green", .page = 2, .tileSetVersion = 1});
  w.AddSprite({.name = "spr_white", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7,
               .form = older ? test::SpriteFrameCountForm::kWord
                             : test::SpriteFrameCountForm::kExtended,
               .version = 3, .frames = {0}});
  w.AddSprite({.name = "spr_frames", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7,
               .form = older ? test::SpriteFrameCountForm::kWord
                             : test::SpriteFrameCountForm::kExtended,
               .version = 3, .frames = {0, 1, 2}});
}

test::GameRunResult RunScene(const Scene& scene) {
  test::GameHarness h;
  test::DataFileWriter w;
  AddWhiteSprite(w, scene.projectVersion < 2);
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.gen8().projectVersion = scene.projectVersion;
  w.gen8().windowWidth = scene.windowWidth;
  w.gen8().windowHeight = scene.windowHeight;
  w.gen8().infoFlags = scene.infoFlags;
  std::vector<int32_t> indices;
  for (const SceneObject& o : scene.objects) {
    test::ObjectDef def{.name = o.name, .sprite = o.sprite, .depth = o.depth};
    if (!o.create.empty()) {
      const int32_t code = w.AddCode("gml_Object_" + o.name + "_Create_0", Resolve(o.create));
      EXPECT_GE(code, 0) << w.error();
      def.events.push_back({kCreate, 0, code});
    }
    for (const auto& [subtype, body] : o.drawEvents) {
      const int32_t code = w.AddCode(
          "gml_Object_" + o.name + "_Draw_" + std::to_string(subtype), Resolve(body));
      EXPECT_GE(code, 0) << w.error();
      def.events.push_back({kDraw, static_cast<uint32_t>(subtype), code});
    }
    indices.push_back(w.AddObject(def));
  }
  test::RoomDef room = scene.room;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  int32_t id = 100001;
  for (const auto& [object, x, y] : scene.instances) {
    room.instances.push_back({.x = x, .y = y, .object = indices[object], .id = id});
    layer.instanceIds.push_back(id++);
  }
  if (scene.projectVersion >= 2) room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  if (!scene.optionsIni.empty()) h.WriteBytes(scene.optionsIni, h.dir() + "/options.ini");
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  return h.Run(options);
}

test::PngImage Saved(const test::GameRunResult& r, const std::string& name) {
  test::PngImage img;
  const auto it = r.savedFiles.find(name);
  EXPECT_NE(it, r.savedFiles.end()) << name << "\n" << Describe(r);
  if (it == r.savedFiles.end()) return img;
  std::string error;
  EXPECT_TRUE(test::DecodePng(it->second, &img, &error)) << name << ": " << error;
  return img;
}

std::string D(const std::string& function, const std::vector<std::string>& args) {
  return Drop(Call(function, args));
}
std::vector<std::string> Ints(std::initializer_list<int64_t> values) {
  std::vector<std::string> out;
  for (int64_t v : values) out.push_back(I32(v));
  return out;
}
std::string ViewCurrent() { return "pushbuiltin.v builtin.view_current\n"; }
// Logs "ev <subtype>" and, for the per-view events, the view being drawn.
std::string LogEvent(int32_t subtype, bool withView) {
  std::string text = "ev " + std::to_string(subtype);
  if (!withView) return Log(text);
  return Show(Str(text + " view ") + Call("string", {ViewCurrent()}) + "add.v.v\n");
}
// Saves the frame from Draw GUI End and ends the game.
std::string SaveAndEnd() {
  return D("screen_save", {Str("frame.png")}) +
         D("screen_save_part", {Str("window.png"), I32(0), I32(0), I32(160), I32(80)}) +
         GameEnd() + "exit.i\n";
}

// The lines the game logged that start with "ev ".
std::string EventLines(const std::string& log) {
  std::string out;
  size_t at = 0;
  while (at < log.size()) {
    size_t end = log.find('\n', at);
    if (end == std::string::npos) end = log.size();
    const std::string line = log.substr(at, end - at);
    if (line.rfind("ev ", 0) == 0) out += line + "\n";
    at = end + 1;
  }
  return out;
}

test::RoomViewDef View(int32_t vx, int32_t vy, int32_t vw, int32_t vh, int32_t px, int32_t py,
                       int32_t pw, int32_t ph) {
  return {.visible = true, .viewX = vx, .viewY = vy, .viewWidth = vw, .viewHeight = vh,
          .portX = px, .portY = py, .portWidth = pw, .portHeight = ph};
}

// ---- Event order ----

TEST(RoomDrawE2E, DrawEventsRunInFrameOrderPerView) {
  struct Case {
    const char* what;
    int32_t projectVersion;
    std::vector<test::RoomViewDef> views;
    std::string expected;
  };
  const std::string perView0 = "ev 72 view 0\nev 0 view 0\nev 73 view 0\n";
  const std::string perView1 = "ev 72 view 1\nev 0 view 1\nev 73 view 1\n";
  const std::string start = "ev 76\n";
  const std::string finish = "ev 77\nev 74\nev 64\nev 75\n";
  const std::vector<Case> cases = {
      {"layers, no views", 2, {}, start + perView0 + finish},
      {"layers, one view", 2, {View(0, 0, 160, 80, 0, 0, 160, 80)}, start + perView0 + finish},
      {"layers, two views",
       2,
       {View(0, 0, 80, 80, 0, 0, 80, 80), View(80, 0, 80, 80, 80, 0, 80, 80)},
       start + perView0 + perView1 + finish},
      {"legacy, no views", 1, {}, start + perView0 + finish},
      {"legacy, two views",
       1,
       {View(0, 0, 80, 80, 0, 0, 80, 80), View(80, 0, 80, 80, 80, 0, 80, 80)},
       start + perView0 + perView1 + finish},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.projectVersion = c.projectVersion;
    scene.room.width = 160;
    scene.room.height = 80;
    scene.room.views = c.views;
    scene.room.flags = c.views.empty() ? 0 : 1;
    SceneObject logger{.name = "obj_log"};
    for (int32_t subtype : {76, 77, 74, 64}) {
      logger.drawEvents.push_back({subtype, LogEvent(subtype, false)});
    }
    for (int32_t subtype : {72, 0, 73}) {
      logger.drawEvents.push_back({subtype, LogEvent(subtype, true)});
    }
    logger.drawEvents.push_back({75, LogEvent(75, false) + GameEnd() + "exit.i\n"});
    scene.objects = {logger};
    scene.instances = {{0, 10, 10}};
    const test::GameRunResult r = RunScene(scene);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    EXPECT_EQ(EventLines(r.log), c.expected) << Describe(r);
  }
}

// A room without layers: its background slot fills the room first (red, tiled), then instances
// and tiles by depth, highest first, whatever order they were made in; on equal depths the
// instance goes first. An instance with a Draw event draws only through it.
TEST(RoomDrawE2E, LegacyRoomDrawsBackgroundsTilesAndInstancesByDepth) {
  Scene scene;
  scene.projectVersion = 1;
  scene.room.width = 160;
  scene.room.height = 80;
  scene.room.colour = 0x000000;
  scene.room.backgrounds = {{.visible = true, .index = 0}};
  // Green tiles: at depth 5 above the blue square, at depth 20 under it, at depth 10 beside the
  // square's own depth (drawn after it, so on top).
  scene.room.tiles = {{.x = 0, .y = 0, .background = 1, .width = 8, .height = 8, .depth = 5},
                      {.x = 32, .y = 0, .background = 1, .width = 8, .height = 8, .depth = 20},
                      {.x = 16, .y = 16, .background = 1, .width = 8, .height = 8, .depth = 10}};
  auto drawer = [](const std::string& name, int32_t depth, uint32_t colour, int32_t size) {
    return SceneObject{
        .name = name,
        .depth = depth,
        .drawEvents = {{0, Log("ev draw " + name) + D("draw_set_colour", Ints({colour})) +
                               D("draw_rectangle", Ints({0, 0, size - 1, size - 1, 0}))}}};
  };
  SceneObject gui{.name = "obj_gui", .drawEvents = {{75, SaveAndEnd()}}};
  // Made nearest first: the deepest must still be drawn first and covered by the others.
  scene.objects = {drawer("near", -10, 0xFFFFFF, 4), drawer("far", 10, 0xFF0000, 40), gui};
  scene.instances = {{0, 0, 0}, {1, 0, 0}, {2, 0, 0}};
  const test::GameRunResult r = RunScene(scene);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(EventLines(r.log), "ev draw far\nev draw near\n") << Describe(r);
  const test::PngImage img = Saved(r, "frame.png");
  const uint32_t blue = RgbaWord(0, 0, 255);
  struct Region {
    const char* what;
    int32_t x, y, w, h;
    uint32_t colour;
  };
  const std::vector<Region> regions = {
      {"nearest instance", 0, 0, 4, 4, kWhite},
      {"tile above the square", 4, 0, 4, 8, kGreen},
      {"tile at the square's depth", 16, 16, 8, 8, kGreen},
      {"square over the deeper tile", 32, 0, 8, 8, blue},
      {"square", 8, 8, 8, 32, blue},
      {"background right of the square", 40, 0, 120, 80, kRed},
      {"background below it", 0, 40, 40, 40, kRed},
  };
  for (const Region& g : regions) {
    EXPECT_TRUE(test::RegionIs(img, g.x, g.y, g.w, g.h, g.colour)) << g.what;
  }
}

// ---- Pixels ----

// Two views, each scaling a 40 x 40 room area up by 2 into its own half of the window: through
// the view area in an older game, through the views' cameras and the instance layer in a newer
// one. The room colour fills both ports; an instance in each view draws by default (no Draw
// event): one scaled 2 x 1 and blended red, one turned a quarter and half transparent. The GUI
// pass draws a green square at window (0, 0) that no view moves or scales.
TEST(RoomDrawE2E, TwoViewsIntoTwoPortsWithDefaultDrawAndGui) {
  for (int32_t version : {1, 2}) {
    SCOPED_TRACE(version);
    Scene scene;
    scene.projectVersion = version;
    scene.room.width = 200;
    scene.room.height = 40;
    scene.room.colour = 0x800000;  // blue 128
    scene.room.flags = 1;
    scene.room.views = {View(0, 0, 40, 40, 0, 0, 80, 80), View(40, 0, 40, 40, 80, 0, 80, 80)};
    SceneObject scaled{
        .name = "obj_scaled",
        .sprite = 0,
        .create = Store("image_xscale", I32(2)) + Store("image_blend", I32(0x0000FF))};
    SceneObject turned{
        .name = "obj_turned",
        .sprite = 0,
        .create = Store("image_angle", I32(90)) + Store("image_alpha", Real("0.5"))};
    SceneObject gui{.name = "obj_gui",
                    .drawEvents = {{64, D("draw_set_colour", Ints({0x00FF00})) +
                                            D("draw_rectangle", Ints({0, 0, 9, 9, 0}))},
                                   {75, SaveAndEnd()}}};
    scene.objects = {scaled, turned, gui};
    // (10, 10) in view 0; (50, 20) in view 1, drawn above the point once turned.
    scene.instances = {{0, 10, 10}, {1, 50, 20}, {2, 0, 0}};
    const test::GameRunResult r = RunScene(scene);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    const test::PngImage img = Saved(r, "frame.png");
    ASSERT_EQ(img.width, 160);
    ASSERT_EQ(img.height, 80);
    const uint32_t room = RgbaWord(0, 0, 128);
    struct Region {
      const char* what;
      int32_t x, y, w, h;
      uint32_t colour;
      int tolerance;
    };
    const std::vector<Region> regions = {
        {"gui square", 0, 0, 10, 10, kGreen, 0},
        {"view 0 room colour", 10, 0, 10, 20, room, 0},
        {"scaled and blended", 20, 20, 32, 16, kRed, 0},
        {"view 0 right of it", 52, 20, 28, 16, room, 0},
        {"view 0 below it", 0, 36, 80, 44, room, 0},
        {"turned and half transparent", 100, 24, 16, 16, RgbaWord(127, 127, 191), 1},
        {"view 1 left of it", 80, 0, 20, 80, room, 0},
        {"view 1 right of it", 116, 0, 44, 80, room, 0},
    };
    for (const Region& g : regions) {
      EXPECT_TRUE(test::RegionIs(img, g.x, g.y, g.w, g.h, g.colour, g.tolerance))
          << g.what << "\n" << Describe(r);
    }
  }
}

// Default drawing picks the frame of the image index truncated toward zero and wrapped over the
// frame count, whether the index lies inside the frames or not. The index is set in Draw Begin,
// after the step's animation would have wrapped it.
TEST(RoomDrawE2E, DefaultDrawPicksTheFrameOfTheImageIndex) {
  struct Case {
    const char* index;
    uint32_t colour;
  };
  const std::vector<Case> cases = {
      {"0", kWhite},  {"1.5", kRed},   {"2.99", kGreen}, {"-0.5", kWhite},
      {"3.2", kWhite}, {"-1.5", kGreen}, {"4", kRed},     {"-3", kWhite},
  };
  Scene scene;
  scene.room.width = 160;
  scene.room.height = 80;
  scene.room.colour = 0x000000;
  for (size_t k = 0; k < cases.size(); ++k) {
    scene.objects.push_back(
        SceneObject{.name = "obj_frame" + std::to_string(k),
                    .sprite = 1,
                    .create = Store("image_speed", I32(0)),
                    .drawEvents = {{72, Store("image_index", Real(cases[k].index))}}});
    scene.instances.push_back({static_cast<int32_t>(k), static_cast<int32_t>(10 * k), 10});
  }
  scene.objects.push_back(SceneObject{.name = "obj_gui", .drawEvents = {{75, SaveAndEnd()}}});
  scene.instances.push_back({static_cast<int32_t>(cases.size()), 0, 0});
  const test::GameRunResult r = RunScene(scene);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const test::PngImage img = Saved(r, "frame.png");
  ASSERT_EQ(img.width, 160);
  for (size_t k = 0; k < cases.size(); ++k) {
    SCOPED_TRACE(cases[k].index);
    EXPECT_TRUE(test::RegionIs(img, static_cast<int32_t>(10 * k), 10, 8, 8, cases[k].colour));
  }
}

// The application surface resized to 80 x 80 in a 160 x 80 window: with the keep-aspect flag it
// is shown between two window-coloured bars of 40 pixels, and the GUI space follows it; without
// the flag it is stretched over the whole window, and the GUI space with it.
TEST(RoomDrawE2E, ApplicationSurfaceLetterboxedOrStretched) {
  struct Case {
    const char* what;
    uint32_t infoFlags;
    int32_t surfaceLeft, surfaceWidth;  // where the surface lands in the window
    int32_t guiWidth;                   // window pixels of the 10-unit GUI square
  };
  const std::vector<Case> cases = {{"keep aspect", 0x10, 40, 80, 10},
                                   {"stretched", 0, 0, 160, 20}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Scene scene;
    scene.infoFlags = c.infoFlags;
    scene.room.width = 160;
    scene.room.height = 80;
    scene.room.colour = 0x0000FF;
    SceneObject probe{
        .name = "obj_probe",
        .create = D("surface_resize", {"pushbuiltin.v builtin.application_surface\n", I32(80),
                                       I32(80)}) +
                  D("window_set_colour", Ints({0x808080})),
        .drawEvents = {{64, D("draw_set_colour", Ints({0x00FF00})) +
                                D("draw_rectangle", Ints({0, 0, 9, 9, 0}))},
                       {75, SaveAndEnd()}}};
    scene.objects = {probe};
    scene.instances = {{0, 0, 0}};
    const test::GameRunResult r = RunScene(scene);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    const test::PngImage shown = Saved(r, "frame.png");
    EXPECT_EQ(shown.width, c.surfaceWidth);
    EXPECT_EQ(shown.height, 80);
    const test::PngImage window = Saved(r, "window.png");
    ASSERT_EQ(window.width, 160);
    const uint32_t bar = RgbaWord(128, 128, 128);
    EXPECT_TRUE(test::RegionIs(window, 0, 0, c.surfaceLeft, 80, bar));
    EXPECT_TRUE(test::RegionIs(window, c.surfaceLeft + c.surfaceWidth, 0,
                               160 - c.surfaceLeft - c.surfaceWidth, 80, bar));
    EXPECT_TRUE(test::RegionIs(window, c.surfaceLeft, 0, c.guiWidth, 10, kGreen));
    EXPECT_TRUE(test::RegionIs(window, c.surfaceLeft + c.guiWidth, 0,
                               c.surfaceWidth - c.guiWidth, 80, kRed));
    EXPECT_TRUE(test::RegionIs(window, c.surfaceLeft, 10, c.surfaceWidth, 70, kRed));
  }
}

// A Draw event that sets a surface target and never resets it: the frame reports the unbalanced
// stack after Post Draw, and neither the application surface nor the GUI pass is drawn.
TEST(RoomDrawE2E, UnbalancedSurfaceStackEndsTheFrameAfterPostDraw) {
  Scene scene;
  scene.room.width = 160;
  scene.room.height = 80;
  SceneObject leaker{
      .name = "obj_leak",
      .create = Store("s", Call("surface_create", Ints({8, 8}))),
      .drawEvents = {{0, Log("ev 0") + D("surface_set_target", {Var("s")})},
                     {77, Log("ev 77")},
                     {64, Log("ev 64")},
                     {75, Log("ev 75") + GameEnd()}}};
  scene.objects = {leaker};
  scene.instances = {{0, 0, 0}};
  const test::GameRunResult r = RunScene(scene);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(EventLines(r.log).rfind("ev 0\nev 77\n", 0), 0u) << Describe(r);
  EXPECT_EQ(EventLines(r.log).find("ev 64"), std::string::npos) << Describe(r);
  const std::string message =
      "Unbalanced surface stack. You MUST use surface_reset_target() for each set.";
  EXPECT_NE(r.log.find(message), std::string::npos) << Describe(r);
}

// A room that neither shows its colour nor clears its display keeps what earlier frames drew:
// an instance moving 40 pixels a frame leaves its earlier places drawn, in newer and older
// games, through a view or not. The frame is saved in the third frame's Draw GUI End.
TEST(RoomDrawE2E, KeptDisplayKeepsTheTrailOfAMovingInstance) {
  struct Row {
    const char* what;
    int32_t projectVersion;
    bool view;
  };
  const Row rows[] = {
      {"newer game", 2, false},
      {"newer game, one view", 2, true},
      {"older game", 1, false},
      {"older game, one view", 1, true},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Scene scene;
    scene.projectVersion = row.projectVersion;
    scene.room.width = 160;
    scene.room.height = 80;
    scene.room.colour = 0x0000FF;
    scene.room.showColour = false;
    scene.room.flags = row.view ? 4 | 1 : 4;  // keep the display (and views on)
    if (row.view) scene.room.views = {View(0, 0, 160, 80, 0, 0, 160, 80)};
    const std::string third = Var("n") + I32(3) + "set.v.v eq\nbf not_yet\n" + SaveAndEnd() +
                              "not_yet:\n";
    SceneObject mover{
        .name = "obj_mover",
        .sprite = 0,
        .create = Store("n", I32(0)),
        .drawEvents = {{73, Store("x", Var("x") + I32(40) + "add.v.v\n")},
                       {75, Store("n", Var("n") + I32(1) + "add.v.v\n") + third}}};
    scene.objects = {mover};
    scene.instances = {{0, 0, 10}};
    const test::GameRunResult r = RunScene(scene);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const test::PngImage img = Saved(r, "frame.png");
    ASSERT_EQ(img.width, 160);
    for (int32_t x : {0, 40, 80}) {
      SCOPED_TRACE(x);
      EXPECT_TRUE(test::RegionIs(img, x, 10, 8, 8, kWhite));
    }
    EXPECT_FALSE(test::RegionIs(img, 120, 10, 8, 8, kWhite));  // not drawn yet
    EXPECT_FALSE(test::RegionIs(img, 0, 40, 8, 8, kRed));       // the colour is never shown
  }
}

// The debug overlay draws over every frame once the frame is composed: with options.ini's
// "Debug" key the profiler's bars lie along y 10..20 from the left edge, each scope as long as
// it took of 1/15 s over the 160-pixel width. The second frame sleeps 40 ms in its Post Draw,
// so the "Draw" scope (yellow, over "Total") covers at least 96 pixels. The frame is read from
// the third frame's Post Draw, when the screen still holds the second frame with its overlay
// (the room keeps its display, so nothing clears the screen before then).
TEST(RoomDrawE2E, DebugOptionShowsTheProfilerBarOverTheFrame) {
  struct Row {
    const char* what;
    const char* ini;
    uint32_t atBar;
  };
  const Row rows[] = {
      {"Debug on", "[DEFAULT]\nDebug=1\n", RgbaWord(255, 255, 0)},
      {"Debug off", "[DEFAULT]\nDebug=0\n", kGreen},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    Scene scene;
    scene.room.width = 160;
    scene.room.height = 80;
    scene.room.colour = 0x00FF00;
    scene.room.flags = 4;  // keep the display
    scene.optionsIni = row.ini;
    const std::string second =
        Var("n") + I32(2) + "set.v.v eq\nbf not_second\n" + D("sleep", {I32(40)}) + "not_second:\n";
    const std::string third = Var("n") + I32(3) + "set.v.v eq\nbf not_yet\n" +
                              D("screen_save", {Str("frame.png")}) + GameEnd() + "not_yet:\n";
    scene.objects = {SceneObject{.name = "obj_saver",
                                 .create = Store("n", I32(0)),
                                 .drawEvents = {{77, Store("n", Var("n") + I32(1) + "add.v.v\n") +
                                                         second + third}}}};
    scene.instances = {{0, 0, 0}};
    const test::GameRunResult r = RunScene(scene);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 0) << Describe(r);
    const test::PngImage img = Saved(r, "frame.png");
    ASSERT_EQ(img.width, 160);
    EXPECT_TRUE(test::RegionIs(img, 8, 16, 80, 4, row.atBar));
    EXPECT_TRUE(test::RegionIs(img, 0, 40, 160, 40, kGreen));  // below the overlay
  }
}

}  // namespace

}  // namespace room_draw_test
