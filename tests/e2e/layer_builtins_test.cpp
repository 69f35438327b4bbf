// The layer built-ins and the background and sprite element built-ins, end to end: one game per
// group whose create event logs one line per case, in a room with named layers of several depths
// (two names differing only in case, one named "5"), a probe instance on "Instances" and a
// four-frame sprite. Layer scripts are checked by the lines they log around the layer's draw
// each frame, and the elements by the pixels of a saved frame.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace layer_builtins_test {

namespace {

using namespace e2e;
using test::RgbaWord;

// These words serve twice: they fill the sprite's texture and are compared with pixels of the
// decoded PNG, so both sides must use the word layout that RgbaWord builds.
const uint32_t kRed = RgbaWord(255, 0, 0);
const uint32_t kGreen = RgbaWord(0, 255, 0);
const uint32_t kBlue = RgbaWord(0, 0, 255);
const uint32_t kWhite = RgbaWord(255, 255, 255);
// The index follows from the order of the AddObject calls: the probe is added first and is object
// 0, this one second. RunLayerGame checks the value, because the scripts carry it as a plain
// number.
constexpr int32_t kPlainObject = 1;  // an object without events
// The index of the first and single sprite added, checked in RunLayerGame. Scripts pass it as the
// sprite argument, and cases that read a sprite back expect 0 for it.
constexpr int32_t kFourFrames = 0;   // sprite: 4 x 4 frames red, green, blue, white

// What differs from one run to the next; the rest of the game is fixed in RunLayerGame. The tests
// fill it by position, as in {create, scripts, events, true}, so a change in the field order
// changes the meaning of those initialisers.
struct LayerGame {
  std::string create;
  std::vector<ScriptDef> scripts{};
  std::vector<Game::Event> events{};
  // Selects the offscreen video driver. The tests that look at drawing, through draw events, layer
  // scripts or a saved frame, set it; those that log everything from the create event leave it
  // false.
  bool video = false;
  // The extra layer has id 30 and would show up in layer_get_all, so the cases that pin new ids 26
  // and 27 or the full layer list run with this false.
  bool namedElements = false;  // adds "sky" (id 30, depth 400, a hidden background) and a
                               // sprite element "spr_a" on "5"
};

// Layers by id: 25 "Instances" (depth 0, the probe), 4 "assets" (50), 3 "Assets" (100), 9 "5"
// (300). The highest stored id is 25, so layer_create starts at 26.
test::GameRunResult RunLayerGame(const LayerGame& game) {
  test::GameHarness h;
  test::DataFileWriter w;
  // This entry takes the first script index, so the first script of a test is kScriptBase + 1, the
  // second kScriptBase + 2 and so on. The tests compute their script references that way; adding
  // another script before the loop would shift all of them.
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  for (const ScriptDef& s : game.scripts) {
    // A negative index means the code could not be added, and the writer's error text is shown
    // with the failure. The checks here are EXPECT because gtest's ASSERT macros need a function
    // returning void, while this one returns the run's result.
    const int32_t code = w.AddCode(s.name, Resolve(s.code), s.argWord);
    EXPECT_GE(code, 0) << w.error();
    w.AddScript(s.name, code, s.constructor);
  }
  w.gen8().projectVersion = 2;
  w.gen8().gameSpeed = 60.0f;
  // The window is as large as the room, 32 x 16, which lets the pixel test use room coordinates
  // directly as coordinates in the saved image.
  w.gen8().windowWidth = 32;
  w.gen8().windowHeight = 16;
  // One 16 x 4 strip holds the four frames side by side. Frame f fills the columns from 4 * f to 4
  // * f + 3, so frame 2, the blue one, lies in columns 8 to 11.
  std::vector<uint32_t> pixels(16 * 4, 0);
  const uint32_t colours[4] = {kRed, kGreen, kBlue, kWhite};
  for (int f = 0; f < 4; ++f) test::FillRect(&pixels, 16, 4 * f, 0, 4, 4, colours[f]);
  w.AddTexture({.blob = test::RawTextureBlob(16, 4, pixels)});
  // One page per frame, cut from the strip at x = 4 * f. The product is an int even for an int16_t
  // f, and a braced initialiser does not accept the narrowing without the cast.
  for (int16_t f = 0; f < 4; ++f) {
    w.AddTexturePage({.x = static_cast<int16_t>(4 * f),
                      .y = 0,
                      .width = 4,
                      .height = 4,
                      .cropWidth = 4,
                      .cropHeight = 4,
                      .originalWidth = 4,
                      .originalHeight = 4,
                      .texture = 0});
  }
  // The frame list names the pages in the order they were added, which ties index 0 to red, 1 to
  // green, 2 to blue and 3 to white. The pixel test depends on this order when it picks frames by
  // index.
  EXPECT_EQ(w.AddSprite({.name = "spr_four",
                         .width = 4,
                         .height = 4,
                         .form = test::SpriteFrameCountForm::kExtended,
                         .version = 3,
                         .frames = {0, 1, 2, 3}}),
            kFourFrames);
  test::ObjectDef probe{.name = "obj_probe"};
  // The code goes in before the object, because the event record stores the index that AddCode
  // returns.
  const int32_t create = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(game.create));
  EXPECT_GE(create, 0) << w.error();
  probe.events.push_back({kCreate, 0, create});
  // The code name is built from the event's numbers, for example "gml_Object_obj_probe_8_75" for
  // type 8, subtype 75. A test should give each pair once, or two code entries would share a name.
  for (const Game::Event& e : game.events) {
    const int32_t code = w.AddCode(
        "gml_Object_obj_probe_" + std::to_string(e.type) + "_" + std::to_string(e.subtype),
        Resolve(e.code));
    EXPECT_GE(code, 0) << w.error();
    probe.events.push_back({e.type, static_cast<uint32_t>(e.subtype), code});
  }
  // The probe has to be added before obj_plain. That gives it object index 0, which the
  // layer_has_instance case passes as an object to find the probe, while index 1 finds nothing on
  // the layer.
  const int32_t probeIndex = w.AddObject(probe);
  EXPECT_EQ(w.AddObject({.name = "obj_plain"}), kPlainObject);
  test::RoomDef room{.name = "rm_layers", .width = 32, .height = 16, .colour = 0};
  test::RoomLayerDef instances{.name = "Instances", .id = 25, .type = 2, .depth = 0};
  // The probe is entered twice, in the layer's id list and among the room's instances. kProbeId
  // joins the two entries, so both must carry the same id.
  instances.instanceIds = {kProbeId};
  room.instances.push_back({.x = 0, .y = 0, .object = probeIndex, .id = kProbeId});
  // The layers stand in order of rising depth, the order the tests expect back from layer_get_all:
  // 25, 4, 3, 9. "assets" and "Assets" differ in case and depth, so a lookup that ignores case has
  // two candidates and must choose.
  room.layers = {instances,
                 {.name = "assets", .id = 4, .type = 3, .depth = 50},
                 {.name = "Assets", .id = 3, .type = 3, .depth = 100},
                 {.name = "5", .id = 9, .type = 3, .depth = 300}};
  // At this point back() is still layer "5". The sprite must be attached before "sky" is pushed,
  // or it would land on "sky" instead.
  if (game.namedElements) {
    // The position is far outside the 32 x 16 room; the element is there to be found by name, and
    // its x of 100 is read back to show that the right one was found.
    room.layers.back().sprites = {{.name = "spr_a", .index = kFourFrames, .x = 100, .y = 100}};
    test::RoomLayerDef sky{.name = "sky", .id = 30, .type = 1, .depth = 400};
    // Hidden on purpose: the name test reads visibility 0, which differs from the 1 that the
    // getter gives for an element it cannot find.
    sky.bgVisible = false;
    sky.bgSprite = kFourFrames;
    room.layers.push_back(sky);
  }
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  if (game.video) options.videoDriver = "offscreen";
  return h.Run(options);
}

// Joins the cases into one create script and one expected text and runs them in a single game.
// State therefore carries over: a layer or element made in one case is there for the later ones,
// and moving, adding or removing a case can change the numbers expected after it.
void ExpectLayerCases(const std::vector<Case>& cases, const std::vector<ScriptDef>& scripts = {}) {
  const auto [code, expected] = ScriptOfCases("", cases);
  // Fills the first two fields by position; the others keep their defaults, so there are no
  // further events, no video driver and no named elements.
  const test::GameRunResult r = RunLayerGame({code, scripts});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // The log is compared whole, so an extra console line fails the test just as a lacking one does.
  // This is why the expected texts include the messages that failed lookups print.
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// A call made for its effect. Dropping the result lets the fragment be joined with others without
// leaving a value behind on the stack.
std::string Exec(const std::string& name, const std::vector<std::string>& args = {}) {
  return Drop(Call(name, args));
}
// Reads one array element by calling array_get, so the result is an expression that Store or Show
// can take like any other call.
std::string At(const std::string& array, int32_t i) { return Call("array_get", {array, I32(i)}); }

// Most rows give a wrong number of arguments; the last ones give the right number with a bad layer
// or script. The texts are pinned as they are: layer_background_change reports under the name
// layer_background_sprite, and one layer_sprite_create text ends in two newlines. A bad script
// reference raises an error on layer 25 but not on layer 999, which does not exist.
TEST(LayerBuiltins, WrongArgumentCountsReportTheirText) {
  struct Row {
    const char* name;
    std::vector<std::string> args;
    const char* message;
  };
  // Stands in the count rows as a filler: there the number of arguments decides the outcome and
  // the value 1 plays no part.
  const std::string one = I32(1);
  const std::vector<Row> rows = {
      {"layer_create", {}, "layer_create() - must have at least 1 argument\n"},
      {"layer_destroy", {}, "layer_destroy() - wrong number of arguments\n"},
      {"layer_exists", {one, one}, "layer_exists() - wrong number of arguments\n"},
      {"layer_get_id", {}, "layer_get_id() - wrong number of arguments\n"},
      {"layer_get_id_at_depth", {}, "layer_get_id_at_depth() - takes a single argument\n"},
      {"layer_get_depth", {}, "layer_get_depth() - wrong number of arguments\n"},
      {"layer_depth", {one}, "layer_depth() - wrong number of parameters\n"},
      {"layer_get_name", {}, "layer_get_name() - takes a layer name or ID\n"},
      {"layer_get_all", {one}, "layer_get_all() - doesn't take any arguments\n"},
      {"layer_get_all_elements", {}, "layer_get_all_elements() - takes one argument\n"},
      {"layer_x", {one}, "layer_x() - wrong number of arguments\n"},
      {"layer_get_vspeed", {}, "layer_get_vspeed() - wrong number of arguments\n"},
      {"layer_set_visible", {one}, "layer_set_visible() - wrong number of arguments\n"},
      {"layer_script_begin", {one}, "layer_script_begin() - wrong number of arguments\n"},
      {"layer_script_end", {one}, "layer_script_end() - wrong number of arguments\n"},
      {"layer_get_script_end", {}, "layer_get_script_end() - wrong number of arguments\n"},
      {"layer_shader", {one}, "layer_shader() - wrong number of arguments\n"},
      {"layer_force_draw_depth", {one}, "layer_force_draw_depth() - takes two parameters\n"},
      {"layer_get_element_layer", {}, "layer_get_element_layer() - takes a single parameter\n"},
      {"layer_get_element_type", {}, "layer_get_element_type() - takes a single parameter\n"},
      {"layer_element_move", {one}, "layer_element_move() - takes two parameters\n"},
      {"layer_has_instance", {one}, "layer_has_instance() - wrong number of arguments\n"},
      {"layer_background_create", {one}, "layer_background_create() - wrong number of arguments\n"},
      {"layer_background_change", {one}, "layer_background_sprite() - wrong number of arguments\n"},
      {"layer_background_get_alpha",
       {},
       "layer_background_get_alpha() - wrong number of arguments\n"},
      {"layer_sprite_create", {one}, "layer_sprite_create() - wrong number of arguments\n"},
      {"layer_sprite_get_id", {one}, "layer_sprite_get_id() - wrong number of arguments\n"},
      {"layer_sprite_index", {one}, "layer_sprite_index() - wrong number of arguments\n"},
      {"layer_background_create",
       {Str("nowhere"), one},
       "layer_background_create() - could not find specified layer in current room\n"},
      {"layer_sprite_create",
       {Str("nowhere"), one, one, one},
       "layer_sprite_create() - could not find specified layer in current room\n\n"},
      {"layer_script_begin",
       {I32(25), Str("abc")},
       "layer_script_begin :: invalid script reference\n"},
      {"layer_script_begin", {I32(999), Str("abc")}, "no error\n"},
  };
  std::vector<Case> cases;
  // Each call is caught separately, so an error in one row is logged as text and the script goes
  // on to the next. A row that raises nothing logs "no error".
  for (const Row& r : rows) cases.push_back({r.name, Caught(Exec(r.name, r.args)), r.message});
  ExpectLayerCases(cases);
}

// The ids follow from the order of creation. The two nameless layers get 26 and 27, which are 1a
// and 1b in hexadecimal, hence "_layer_1a" and "_layer_1b". With the later "Named" layer there are
// seven: four from the room and three created. The count of 7 after instance_create_depth thus
// shows that the layer made for depth -77 is left out.
TEST(LayerBuiltins, LayersFoundCreatedListedAndMoved) {
  // Cases that change shared layers put back what later ones need: layer 9 returns to depth 300,
  // the probe's element to layer 25 and the target room to -1. Layers 26 and 27 stay at depth 100,
  // which is why they appear again in the layer_depth case as 9, 3, 26, 27, and layer 26 is
  // removed only in the last case.
  const std::vector<Case> cases = {
      {"a number given to layer_get_id is a name; layer_exists reads it as an id",
       Show(Call("layer_get_id", {I32(5)})) + Show(Call("layer_get_id", {Str("5")})) +
           Show(Call("layer_exists", {I32(5)})) + Show(Call("layer_exists", {Str("5")})) +
           Show(Call("layer_exists", {I32(9)})),
       "9\n9\n0\n1\n1\n"},
      {"names ignore case; the lower depth wins",
       Show(Call("layer_get_id", {Str("ASSETS")})) + Show(Call("layer_get_depth", {Str("aSSets")})),
       "4\n50\n"},
      {"nameless layers are named by their hex id and keep creation order",
       Store("a", Call("layer_create", {I32(100)})) + Store("b", Call("layer_create", {I32(100)})) +
           Show(Call("layer_get_name", {Var("a")})) + Show(Var("b")) +
           Show(Call("layer_get_id", {Str("_layer_1b")})) + Show(Call("layer_get_all")) +
           Show(Call("layer_get_id_at_depth", {I32(100)})),
       "_layer_1a\n27\n27\n[ 25,4,3,26,27,9 ]\n[ 3,26,27 ]\n"},
      {"a named layer keeps its name",
       Show(Call("layer_get_name", {Call("layer_create", {I32(7), Str("Named")})})), "Named\n"},
      {"dynamic layers are not listed",
       Store("plain",
             Call("instance_create_depth", {I32(0), I32(0), I32(-77), I32(kPlainObject)})) +
           Show(Call("layer_get_id_at_depth", {I32(-77)})) +
           Show(Call("array_length", {Call("layer_get_all")})),
       "[ -1 ]\n7\n"},
      {"layer_depth moves a layer before the layers of its new depth",
       Exec("layer_depth", {I32(9), I32(100)}) + Show(Call("layer_get_id_at_depth", {I32(100)})) +
           Show(Call("layer_get_depth", {I32(9)})) + Exec("layer_depth", {I32(9), I32(300)}),
       "[ 9,3,26,27 ]\n100\n"},
      {"offsets, speeds, visibility and shader",
       Exec("layer_x", {Str("Assets"), Real("2.5")}) + Exec("layer_vspeed", {I32(3), I32(-4)}) +
           Exec("layer_set_visible", {I32(3), Bool(false)}) +
           Exec("layer_shader", {I32(3), I32(6)}) + Show(Call("layer_get_x", {I32(4)})) +
           Show(Call("layer_get_x", {I32(3)})) + Show(Call("layer_get_vspeed", {I32(3)})) +
           Show(Call("layer_get_visible", {I32(3)})) + Show(Call("layer_get_shader", {I32(3)})),
       "2.50\n0\n-4\n0\n6\n"},
      {"forced depth is clamped and stored even when not forced",
       Exec("layer_force_draw_depth", {Bool(true), I32(20000)}) +
           Show(Call("layer_get_forced_depth")) + Show(Call("layer_is_draw_depth_forced")) +
           Exec("layer_force_draw_depth", {Bool(false), I32(-5)}) +
           Show(Call("layer_get_forced_depth")) + Show(Call("layer_is_draw_depth_forced")),
       "16000\n1\n-5\n0\n"},
      {"target room: a room index that names no room acts on the current room",
       Show(Call("layer_get_target_room")) + Exec("layer_set_target_room", {I32(40)}) +
           Show(Call("layer_get_target_room")) + Show(Call("layer_get_id", {Str("assets")})) +
           Exec("layer_reset_target_room") + Show(Call("layer_get_target_room")),
       "-1\n40\n4\n-1\n"},
      {"missing layers give the defaults and their console lines",
       Show(Call("layer_get_x", {I32(999)})) + Show(Call("layer_get_depth", {I32(999)})) +
           Show(Call("layer_get_visible", {Str("none")})) +
           Show(Call("layer_get_name", {I32(999)})) +
           Show(Call("layer_get_all_elements", {I32(999)})) +
           Show(Call("layer_exists", {I32(999)})) + Show(Call("layer_get_shader", {I32(999)})) +
           Exec("layer_destroy", {I32(999)}) + Exec("layer_set_visible", {I32(999), Bool(true)}) +
           Exec("layer_depth", {I32(999), I32(1)}),
       "0\nlayer_get_depth() - layer not found in current room\n-1\n"
       "layer_get_visible() - could not find specified layer in current room\n0\n"
       "layer_get_name() - can't find specified layer\n-1\n"
       "layer_get_all_elements() - can't find specified layer\n-1\n0\n-1\n"
       "layer_destroy() - layer not found in current room\n"
       "layer_set_visible() - could not find specified layer in current room\n"
       "layer_depth() - can't find specified layer\n"},
      {"layer_has_instance answers 1 or -1",
       Show(Call("layer_has_instance", {Str("Instances"), I32(kProbeId)})) +
           Show(Call("layer_has_instance", {I32(4), I32(kProbeId)})) +
           Show(Call("layer_has_instance", {I32(25), I32(0)})) +
           Show(Call("layer_has_instance", {I32(25), I32(kPlainObject)})) +
           Show(Call("layer_has_instance", {I32(25), I32(123456)})) +
           Show(Call("layer_has_instance", {I32(999), I32(0)})),
       "1\n-1\n1\n-1\nlayer_has_instance() - could not find specified instance\n-1\n"
       "layer_has_instance() - could not find specified layer in current room\n-1\n"},
      {"an instance element moved to another layer keeps its depth",
       Store("el", At(Call("layer_get_all_elements", {I32(25)}), 0)) +
           Show(Call("layer_get_element_type", {Var("el")})) +
           Exec("layer_element_move", {Var("el"), I32(3)}) +
           Show(Call("layer_get_element_layer", {Var("el")})) +
           Show(Call("layer_has_instance", {I32(3), I32(kProbeId)})) + Show(Var("depth")) +
           Exec("layer_element_move", {Var("el"), I32(25)}) +
           Exec("layer_element_move", {Var("el"), I32(12345)}) +
           Exec("layer_element_move", {I32(99999), I32(25)}) +
           Show(Call("layer_get_element_type", {I32(99999)})),
       "2\n3\n1\n0\nlayer_element_move() - can't find target layer\n"
       "layer_element_move() - can't find specified element\n"
       "layer_get_element_type() - can't find specified element\n-1\n"},
      {"layer_destroy removes the layer and its elements",
       Store("e", Call("layer_sprite_create", {I32(26), I32(0), I32(0), I32(kFourFrames)})) +
           Exec("layer_destroy", {Str("_layer_1a")}) + Show(Call("layer_exists", {I32(26)})) +
           Show(Call("layer_get_element_type", {Var("e")})),
       "0\nlayer_get_element_type() - can't find specified element\n-1\n"},
  };
  // The calls on layer 999 run uncaught in the same script, so the cases after them also show that
  // a layer that is not found yields a default or a console line and does not stop the event.
  ExpectLayerCases(cases);
}

TEST(LayerBuiltins, BackgroundAndSpriteElements) {
  // These strings hold the code that reads the variables, not element ids. They can be built
  // before the elements exist, since the read happens when the game runs the fragment.
  const std::string bg = Var("bg"), sp = Var("sp");
  // The background lives from the first case to the last, so its index carries over. On four
  // frames 2.9 becomes 2, -1 becomes 3 and 7 becomes 3, and that 3 is still there after the sprite
  // is set to 7 and back to 0. A sprite element does not do this: its 2.9 reads back as 2.90. The
  // blend 4294967295 is -1 read as an unsigned 32-bit number.
  const std::vector<Case> cases = {
      {"a new background's values",
       Store("bg", Call("layer_background_create", {I32(3), I32(kFourFrames)})) +
           Show(Call("layer_background_get_visible", {bg})) +
           Show(Call("layer_background_get_xscale", {bg})) +
           Show(Call("layer_background_get_alpha", {bg})) +
           Show(Call("layer_background_get_blend", {bg})) +
           Show(Call("layer_background_get_sprite", {bg})) +
           Show(Call("layer_background_get_speed", {bg})) +
           Show(Call("layer_background_exists", {I32(3), bg})) +
           Show(Call("layer_background_exists", {I32(4), bg})) +
           Show(Call("layer_get_element_type", {bg})),
       "1\n1\n1\n4294967295\n0\n1\n1\n0\n1\n"},
      {"blend -1 reads back unsigned; index truncates then wraps into the frames",
       Exec("layer_background_blend", {bg, I32(-1)}) +
           Show(Call("layer_background_get_blend", {bg})) +
           Exec("layer_background_index", {bg, Real("2.9")}) +
           Show(Call("layer_background_get_index", {bg})) +
           Exec("layer_background_index", {bg, I32(-1)}) +
           Show(Call("layer_background_get_index", {bg})) +
           Exec("layer_background_index", {bg, I32(7)}) +
           Show(Call("layer_background_get_index", {bg})),
       "4294967295\n2\n3\n3\n"},
      {"the two sprite setters are one",
       Exec("layer_background_change", {bg, I32(7)}) +
           Show(Call("layer_background_get_sprite", {bg})) +
           Exec("layer_background_sprite", {bg, I32(0)}) +
           Show(Call("layer_background_get_sprite", {bg})) +
           Show(Call("layer_background_get_index", {bg})),
       "7\n0\n3\n"},
      {"missing or other-kind elements give the getters' defaults",
       Show(Call("layer_background_get_visible", {I32(9999)})) +
           Show(Call("layer_background_get_xscale", {I32(9999)})) +
           Show(Call("layer_background_get_alpha", {I32(9999)})) +
           Show(Call("layer_background_get_blend", {I32(9999)})) +
           Show(Call("layer_background_get_sprite", {I32(9999)})) +
           Show(Call("layer_background_get_index", {I32(9999)})) +
           Show(Call("layer_sprite_get_x", {bg})) + Show(Call("layer_sprite_get_yscale", {bg})) +
           Show(Call("layer_sprite_get_sprite", {bg})) + Show(Call("layer_sprite_get_index", {bg})),
       "1\n1\n0\n0\n-1\n-1\n0\n1\n-1\n-1\n"},
      {"a sprite element: position, plain index, result 0 of layer_sprite_index",
       Store("sp", Call("layer_sprite_create", {I32(3), I32(10), Real("20.5"), I32(kFourFrames)})) +
           Show(Call("layer_sprite_get_x", {sp})) + Show(Call("layer_sprite_get_y", {sp})) +
           Show(Call("layer_sprite_index", {sp, Real("2.9")})) +
           Show(Call("layer_sprite_get_index", {sp})) + Show(Call("layer_sprite_get_blend", {sp})) +
           Exec("layer_sprite_blend", {sp, I32(255)}) + Show(Call("layer_sprite_get_blend", {sp})) +
           Exec("layer_sprite_angle", {sp, I32(90)}) + Show(Call("layer_sprite_get_angle", {sp})) +
           Show(Call("layer_sprite_exists", {I32(3), sp})) +
           Show(Call("layer_sprite_exists", {I32(3), bg})) +
           Show(Call("layer_get_element_type", {sp})),
       "10\n20.50\n0\n2.90\n4294967295\n255\n90\n1\n0\n4\n"},
      {"layer_sprite_destroy destroys a background too",
       Exec("layer_sprite_destroy", {bg}) + Show(Call("layer_background_exists", {I32(3), bg})) +
           Show(Call("layer_get_all_elements", {I32(3)})),
       "0\n[ 2 ]\n"},
  };
  // The last case destroys the background through the sprite function, and the list of layer 3
  // then holds just element 2, the sprite element. It must stay last, as the cases before it use
  // the background.
  ExpectLayerCases(cases);
}

// Each frame the layers draw from the greatest depth: "assets" (50) runs its begin script before
// "Instances" (0) runs its begin script, the probe's draw and its end script, a method that
// nothing but the layer holds and that outlives the collection run every step.
TEST(LayerBuiltins, LayerScriptsRunAroundTheLayersElementsEachFrame) {
  // The offsets repeat the order of the scripts vector below: begin, end, assets. Reordering the
  // vector without these numbers would attach the wrong script to a layer.
  const int32_t begin = kScriptBase + 1, end = kScriptBase + 2, assets = kScriptBase + 3;
  const std::vector<ScriptDef> scripts = {
      {"kxl_Script_lbegin", Log("begin") + "exit.i\n"},
      {"kxl_Script_lend", Log("end") + "exit.i\n"},
      {"kxl_Script_lassets", Log("assets begin") + "exit.i\n"},
  };
  // The refused reference "abc" leaves layer 9 without a begin script, so its getter gives -1 and
  // the layer adds no line to the drawing passes checked below.
  const std::string create =
      Store("steps", I32(0)) + Caught(Exec("layer_script_begin", {I32(9), Str("abc")})) +
      Show(Call("layer_get_script_begin", {I32(9)})) +
      Exec("layer_script_begin", {I32(25), I32(begin)}) +
      Exec("layer_script_end", {I32(25), Call("method", {Undef(), I32(end)})}) +
      Exec("layer_script_begin", {Str("assets"), I32(assets)}) +
      Show(Call("layer_get_script_begin", {I32(25)})) + Log("created") + "exit.i\n";
  // Logs "step" before counting, so the third step still writes its line before it ends the game.
  // With steps going 1, 2, 3, the log gets the three "step" lines that enclose the two frames
  // checked below. The collection runs in each of them, ahead of the drawing.
  const std::string step = Log("step") + Exec("gc_collect") +
                           Store("steps", Var("steps") + I32(1) + "add.v.v\n") + Var("steps") +
                           I32(3) + "set.v.v eq\nbf go\n" + GameEnd() + "go:\nexit.i\n";
  const std::string draw = Log("draw") + "exit.i\n";
  LayerGame game{create, scripts, {{kStep, 0, step}, {8, 0, draw}}, true};
  const test::GameRunResult r = RunLayerGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Checks the create event's part of the log as one piece: the caught error, -1 for layer 9, then
  // the script index stored on layer 25.
  EXPECT_NE(r.log.find("layer_script_begin :: invalid script reference\n-1\n" +
                       std::to_string(begin) + "\ncreated\n"),
            std::string::npos)
      << Describe(r);
  // The layers' scripts run in every drawing pass of a frame, the probe draws in one of them:
  // between two steps, passes of "assets begin", "begin", "end", the draw pass with "draw"
  // between the begin and end scripts of its own layer.
  const std::string pass = "assets begin\nbegin\nend\n";
  const std::string drawPass = "assets begin\nbegin\ndraw\nend\n";
  // Marks the start of a "step" line. The 5 added to it below is the length of "step" with its
  // newline, so the text taken begins at the first line after it.
  size_t at = r.log.find("step\n");
  // Each round needs a "step" line at both ends, so two rounds use up the three that the step
  // event writes.
  for (int frame = 0; frame < 2; ++frame) {
    SCOPED_TRACE(frame);
    ASSERT_NE(at, std::string::npos) << Describe(r);
    const size_t next = r.log.find("step\n", at + 5);
    ASSERT_NE(next, std::string::npos) << Describe(r);
    std::string passes = r.log.substr(at + 5, next - at - 5);
    const size_t draw = passes.find(drawPass);
    ASSERT_NE(draw, std::string::npos) << passes;
    // Turns the one pass containing the probe's draw into a plain pass, so that the rest can be
    // checked as pure repetition. If the probe had drawn twice, a "draw" would remain and the next
    // check would find it.
    passes.replace(draw, drawPass.size(), pass);
    EXPECT_EQ(passes.find("draw"), std::string::npos) << passes;
    // A plain pass is 23 characters and the draw pass 28. Three passes in a frame would give 23 +
    // 28 + 23 = 74, and 69 after the replacement, which is 3 * 23. A remainder means that some
    // other line was logged in between.
    ASSERT_EQ(passes.size() % pass.size(), 0u) << passes;
    ASSERT_GT(passes.size(), 0u);
    for (size_t i = 0; i < passes.size(); i += pass.size())
      EXPECT_EQ(passes.substr(i, pass.size()), pass);
    // The closing "step" of this frame opens the next one, so no part of the log between them is
    // skipped.
    at = next;
  }
}

// Background and sprite elements made by script, saved after the first step: a blue
// background (index 2.9 on four frames shows frame 2) tiles the room under blend -1; a white
// frame (index -1 wraps to 3) tinted red tiles the row at the "Assets" layer's y offset 4; a
// green frame stretched to 8 x 4 and a white frame tinted yellow and stretched to 4 x 8 sit on
// "assets".
TEST(LayerBuiltins, ElementsDrawnFromScriptValues) {
  const std::string bg1 = Var("bg1"), bg2 = Var("bg2"), sp1 = Var("sp1"), sp2 = Var("sp2");
  // The speeds are set to 0 so that the chosen frames still show when the picture is saved; a new
  // background starts with speed 1. Colours keep red in the low byte, so 0x0000FF tints white to
  // red and 0x00FFFF to yellow. The second background is tiled only horizontally, which limits it
  // to rows 4 to 7 under the layer's y offset of 4.
  const std::string create =
      Store("bg1", Call("layer_background_create", {I32(9), I32(kFourFrames)})) +
      Exec("layer_background_index", {bg1, Real("2.9")}) +
      Exec("layer_background_blend", {bg1, I32(-1)}) +
      Exec("layer_background_htiled", {bg1, Bool(true)}) +
      Exec("layer_background_vtiled", {bg1, Bool(true)}) +
      Exec("layer_background_speed", {bg1, I32(0)}) +
      Store("bg2", Call("layer_background_create", {I32(3), I32(kFourFrames)})) +
      Exec("layer_background_index", {bg2, I32(-1)}) +
      Exec("layer_background_blend", {bg2, I32(0x0000FF)}) +
      Exec("layer_background_htiled", {bg2, Bool(true)}) +
      Exec("layer_background_speed", {bg2, I32(0)}) + Exec("layer_y", {I32(3), I32(4)}) +
      Store("sp1", Call("layer_sprite_create", {Str("assets"), I32(0), I32(8), I32(kFourFrames)})) +
      Exec("layer_sprite_index", {sp1, Real("1.5")}) + Exec("layer_sprite_xscale", {sp1, I32(2)}) +
      Exec("layer_sprite_speed", {sp1, I32(0)}) +
      Store("sp2", Call("layer_sprite_create", {I32(4), I32(16), I32(8), I32(kFourFrames)})) +
      Exec("layer_sprite_index", {sp2, I32(3)}) + Exec("layer_sprite_blend", {sp2, I32(0x00FFFF)}) +
      Exec("layer_sprite_yscale", {sp2, I32(2)}) + Exec("layer_sprite_speed", {sp2, I32(0)}) +
      "exit.i\n";
  // Saving and ending the game in the same event leaves one picture, taken in the first frame that
  // reaches this event.
  const std::string save = Drop(Call("screen_save", {Str("frame.png")})) + GameEnd() + "exit.i\n";
  const test::GameRunResult r = RunLayerGame({create, {}, {{8, 75, save}}, true});
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const auto it = r.savedFiles.find("frame.png");
  ASSERT_NE(it, r.savedFiles.end()) << Describe(r);
  test::PngImage img;
  std::string error;
  ASSERT_TRUE(test::DecodePng(it->second, &img, &error)) << error;
  // The size is asserted before pixels are read, because the probe points go up to x = 30 and y =
  // 14 or 15 and are valid only in an image of 32 x 16.
  ASSERT_EQ(img.width, 32);
  ASSERT_EQ(img.height, 16);
  const uint32_t kYellow = RgbaWord(255, 255, 0);
  struct Probe {
    int x, y;
    uint32_t colour;
  };
  // The points test edges as well as colours. The green sprite covers x 0 to 7 and y 8 to 11, so
  // (7,11) is its last pixel and (9,9) beside it is background again. The yellow one covers x 16
  // to 19 and y 8 to 15: (16,8) and (19,15) are opposite corners, and (20,9) is just past its
  // right edge. Points near both sides of the room show that the tiling spans its width.
  const Probe probes[] = {{1, 1, kBlue},     {30, 14, kBlue}, {1, 5, kRed},  {30, 6, kRed},
                          {1, 9, kGreen},    {7, 11, kGreen}, {9, 9, kBlue}, {16, 8, kYellow},
                          {19, 15, kYellow}, {20, 9, kBlue}};
  for (const Probe& p : probes) {
    // Names the point in the failure message, since the colours alone do not tell which of several
    // equal probes failed.
    SCOPED_TRACE(testing::Message() << p.x << "," << p.y);
    EXPECT_EQ(img.Pixel(p.x, p.y), p.colour);
  }
}

// Elements a room's layers were built with carry names: a background layer's background has the
// layer's name, an asset layer's sprites their own; a name whose first match is another kind
// finds nothing.
TEST(LayerBuiltins, ElementsFoundByName) {
  // Both strings are lookups, not stored ids, so each use in the cases searches by name again. The
  // capitals differ from the stored "sky" and "spr_a" to show that case is ignored.
  const std::string sky = Call("layer_background_get_id", {Str("SKY")});
  const std::string sprite = Call("layer_sprite_get_id", {I32(9), Str("SPR_A")});
  // The element types tell the kinds apart, 1 for a background and 4 for a sprite. Asking layer 30
  // for a sprite called "sky" meets the background of that name and gives -1, the same answer as
  // for a name that is not there.
  const std::vector<Case> cases = {
      {"a background layer's background",
       Show(Call("layer_get_element_type", {sky})) +
           Show(Call("layer_background_get_visible", {sky})) +
           Show(Call("layer_background_get_id", {I32(3)})) +
           Show(Call("layer_background_get_id", {I32(999)})),
       "1\n0\n-1\n-1\n"},
      {"a sprite element by name, ignoring case",
       Show(Call("layer_get_element_type", {sprite})) +
           Show(Call("layer_sprite_get_x", {sprite})) +
           Show(Call("layer_sprite_get_id", {I32(9), Str("nope")})) +
           Show(Call("layer_sprite_get_id", {I32(30), Str("sky")})),
       "4\n100\n-1\n-1\n"},
  };
  const auto [code, expected] = ScriptOfCases("", cases);
  // Built by hand instead of through ExpectLayerCases, which has no way to ask for the named
  // elements; the checks after the run are the same.
  LayerGame game{code};
  game.namedElements = true;
  const test::GameRunResult r = RunLayerGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
}

// A layer script that destroys layers while the room draws them, its own and the next one: the
// probe on the other gets its Destroy event, the destroyed layer's end script does not run, and
// nothing is drawn from the records given back to the pool.
TEST(LayerBuiltins, LayersDestroyedWhileDrawn) {
  // The begin script is the first of the test's scripts and the end script follows it, so begin +
  // 1 below refers to the end script.
  const int32_t begin = kScriptBase + 1;
  const std::vector<ScriptDef> scripts = {
      {"kxl_Script_lbegin", Log("assets begin") + Exec("layer_destroy", {I32(4)}) +
                                Exec("layer_destroy", {I32(25)}) + "exit.i\n"},
      {"kxl_Script_lend", Log("assets end") + "exit.i\n"},
  };
  const std::string create = Exec("layer_script_begin", {I32(4), I32(begin)}) +
                             Exec("layer_script_end", {I32(4), I32(begin + 1)}) + "exit.i\n";
  // Runs before the first drawing and records the state the walk starts from: all four layers
  // listed and the probe alive. The destruction that follows can then come only from the layer's
  // begin script.
  const std::string step = Log("step") + Show(Call("layer_get_all")) +
                           Show(Call("instance_exists", {I32(kProbeId)})) + "exit.i\n";
  // This is the one place that ends the game. If destroying layer 25 did not give the probe its
  // Destroy event, the game would not be ended by its scripts.
  const std::string destroy = Log("destroyed") + GameEnd() + "exit.i\n";
  LayerGame game{create, scripts, {{kStep, 0, step}, {1, 0, destroy}}, true};
  const test::GameRunResult r = RunLayerGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Matched as one unbroken text, so "destroyed" has to follow directly on the begin script's
  // line, with no second step and no console message between them.
  EXPECT_NE(r.log.find("step\n[ 25,4,3,9 ]\n1\nassets begin\ndestroyed\n"), std::string::npos)
      << Describe(r);
  EXPECT_EQ(r.log.find("assets end"), std::string::npos) << Describe(r);
}

// A layer whose begin script destroys the layer itself: the walk goes on to the layers after it
// in the same frame (the record given back to the pool is not followed).
TEST(LayerBuiltins, TheWalkGoesOnPastALayerThatDestroysItself) {
  // The three scripts are attached by offset: first for layer 4, first + 1 for layer 25 and first
  // + 2 for layer 9, in the order of the vector below.
  const int32_t first = kScriptBase + 1;
  const std::vector<ScriptDef> scripts = {
      {"kxl_Script_lself", Log("assets begin") + Exec("layer_destroy", {I32(4)}) + "exit.i\n"},
      {"kxl_Script_linst", Log("instances begin") + "exit.i\n"},
      {"kxl_Script_lsky", Log("5 begin") + "exit.i\n"},
  };
  // By depth the walk meets "5" (300), then "assets" (50), then "Instances" (0). The layer that
  // destroys itself thus has a scripted layer on either side, and the line of the one after it
  // shows whether the walk went on.
  const std::string create = Exec("layer_script_begin", {I32(4), I32(first)}) +
                             Exec("layer_script_begin", {I32(25), I32(first + 1)}) +
                             Exec("layer_script_begin", {I32(9), I32(first + 2)}) +
                             StoreGlobal("n", I32(0)) + "exit.i\n";
  // Ends the game at the third step, when n reaches 3, which leaves time for more than one drawing
  // pass after the layer has gone.
  const std::string step = StoreGlobal("n", GlobalVar("n") + I32(1) + "add.v.v\n") +
                           "pushglobal.v global.n\npush.i 3\nset.i.v eq\nbf going\n" +
                           GameEnd() + "going:\nexit.i\n";
  LayerGame game{create, scripts, {{kStep, 0, step}}, true};
  const test::GameRunResult r = RunLayerGame(game);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // Two passes in a row: the first logs all three layers although "assets" is destroyed in the
  // middle of it, and the second logs "5" and "Instances" alone, since the destroyed layer is no
  // longer visited.
  EXPECT_NE(r.log.find("5 begin\nassets begin\ninstances begin\n5 begin\ninstances begin\n"),
            std::string::npos)
      << Describe(r);
}

}  // namespace

}  // namespace layer_builtins_test
