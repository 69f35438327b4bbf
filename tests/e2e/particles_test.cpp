// Particles end to end: games made by the test writer and assembler, run by the runner. The
// type, system, emitter and effect built-ins log what scripts can see (indices, counts, layer
// ids and depths, error texts); drawing is checked on the pixels of surfaces the games save,
// and a seeded run is compared with itself and with another seed through its saved frames.
#include <gtest/gtest.h>

#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/image_writers.h"
#include "support/png_image.h"
#include "support/texture_blob_encoder.h"

namespace particles_test {

namespace {

using e2e::Call;
using e2e::Caught;
using e2e::Drop;
using e2e::GameEnd;
using e2e::I32;
using e2e::Log;
using e2e::Real;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;
using test::RgbaWord;

std::string R(double d) {
  std::ostringstream text;
  text.precision(17);
  text << d;
  return Real(text.str());
}
std::string Do(const std::string& f, const std::vector<std::string>& args = {}) {
  return Drop(Call(f, args));
}
// 'body' run 'times' times (a local counter; labels unique per loop).
std::string Repeat(int times, const std::string& body) {
  static int next = 0;
  const std::string n = std::to_string(next++);
  const std::string k = "pushlocal.v local.rep" + n + "\n";
  return "pushint.e 0\npop.v.i local.rep" + n + "\nrep_top" + n + ":\n" + k + "push.i " +
         std::to_string(times) + "\nset.i.v lt\nbf rep_done" + n + "\n" + body + k +
         "pushint.e 1\nadd.i.v\npop.v.v local.rep" + n + "\nb rep_top" + n + "\nrep_done" + n +
         ":\n";
}
std::string Count(const std::string& ps) { return Call("part_particles_count", {ps}); }

// ---- What scripts see ----

TEST(ParticlesE2E, TypesSystemsAndEmittersAsScriptsSeeThem) {
  e2e::ExpectCases(
      "",
      {
          {"type slots: 0, 1, then 0 again",
           Show(Call("part_type_create")) + Show(Call("part_type_create")) +
               Do("part_type_destroy", {I32(0)}) + Show(Call("part_type_exists", {I32(0)})) +
               Show(Call("part_type_create")) + Show(Call("part_type_exists", {I32(-1)})) +
               Show(Call("part_type_exists", {I32(9)})),
           "0\n1\n0\n0\n0\n0\n"},
          {"setters on bad indices do nothing",
           Do("part_type_alpha2", {I32(-1), R(1), R(0)}) + Do("part_type_life", {I32(9), I32(1), I32(1)}) +
               Do("part_system_position", {I32(7), R(1), R(1)}) +
               Show(Call("part_system_exists", {I32(7)})),
           "0\n"},
          {"a life of 20 ends in the 20th update, leaving its 3 death particles",
           Store("ps", Call("part_system_create")) + Do("part_type_life", {I32(0), I32(20), I32(20)}) +
               Do("part_type_life", {I32(1), I32(5), I32(5)}) +
               Do("part_type_death", {I32(0), I32(3), I32(1)}) +
               Do("part_particles_create", {Var("ps"), R(5), R(5), I32(0), I32(1)}) +
               Repeat(19, Do("part_system_update", {Var("ps")})) + Show(Count(Var("ps"))) +
               Do("part_system_update", {Var("ps")}) + Show(Count(Var("ps"))) +
               Repeat(4, Do("part_system_update", {Var("ps")})) + Show(Count(Var("ps"))),
           "1\n3\n0\n"},
          {"a type whose step type is itself",
           Do("part_type_step", {I32(1), I32(1), I32(1)}) +
               Do("part_particles_create", {Var("ps"), R(5), R(5), I32(1), I32(2)}) +
               Caught(Do("part_system_update", {Var("ps")})) + Show(Count(Var("ps"))) +
               Do("part_particles_clear", {Var("ps")}) + Show(Count(Var("ps"))),
           "Error: a particle cannot spawn another of the same type\n2\n0\n"},
          {"missing systems and types print, and make nothing",
           Do("part_particles_create", {I32(40), R(0), R(0), I32(0), I32(1)}) +
               Do("part_particles_create", {Var("ps"), R(0), R(0), I32(40), I32(1)}) +
               Do("part_emitter_stream", {Var("ps"), I32(3), I32(0), I32(1)}) +
               Show(Count(Var("ps"))),
           "part_particles_create :: particle system does not exist!\n"
           "part_particles_create :: particle type does not exist!\n"
           "part_emitter_stream :: specified emitter does not exist\n0\n"},
          {"emitters: slots reused, streams, clear",
           Store("e", Call("part_emitter_create", {Var("ps")})) +
               Show(Call("part_emitter_create", {Var("ps")})) +
               Do("part_emitter_destroy", {Var("ps"), Var("e")}) +
               Show(Call("part_emitter_exists", {Var("ps"), Var("e")})) +
               Show(Call("part_emitter_create", {Var("ps")})) +
               Do("part_emitter_region", {Var("ps"), Var("e"), R(0), R(10), R(0), R(10), I32(1), I32(1)}) +
               Do("part_emitter_stream", {Var("ps"), Var("e"), I32(0), I32(2)}) +
               Do("part_system_update", {Var("ps")}) + Show(Count(Var("ps"))) +
               Do("part_emitter_burst", {Var("ps"), Var("e"), I32(0), I32(5)}) +
               Show(Count(Var("ps"))) + Do("part_system_clear", {Var("ps")}) +
               Show(Call("part_emitter_exists", {Var("ps"), Var("e")})) + Show(Count(Var("ps"))),
           "1\n0\n0\n2\n7\n0\n0\n"},
      });
}

// The effects: 21 particles for an explosion above (in the above system), kinds out of range
// make nothing, and a script's system that took a destroyed effect system's slot is never
// written into or cleared by the effects. The effect systems' depths show in their layers.
TEST(ParticlesE2E, EffectsKeepToTheirOwnSystems) {
  const std::string create =
      Log("begin") + Store("mine", Call("part_system_create")) +
      Do("effect_create_above", {I32(0), R(50), R(50), I32(0), I32(0xFF)}) +
      Show(Count(I32(1))) + Show(Count(I32(2))) +
      Do("effect_create_below", {I32(12), R(50), R(50), I32(0), I32(0)}) +
      Do("effect_create_below", {I32(-1), R(50), R(50), I32(0), I32(0)}) + Show(Count(I32(1))) +
      Do("effect_create_below", {I32(3), R(50), R(50), I32(1), I32(0)}) + Show(Count(I32(1))) +
      Do("effect_create_below", {I32(10), R(50), R(50), I32(2), I32(0)}) + Show(Count(I32(1))) +
      Do("part_system_destroy", {I32(2)}) + Store("taken", Call("part_system_create")) +
      Show(Var("taken")) + Do("part_type_life", {I32(0), I32(500), I32(500)}) +
      Do("part_particles_create", {Var("taken"), R(0), R(0), I32(0), I32(4)}) +
      Do("effect_create_above", {I32(1), R(5), R(5), I32(0), I32(0)}) +
      Show(Count(Var("taken"))) + Show(Count(I32(3))) + Do("effect_clear") +
      Show(Count(Var("taken"))) + Show(Count(I32(3))) + Show(Count(I32(1))) + "exit.i\n";
  // One step later the depth changes have moved the systems' elements.
  const std::string step =
      Show(Call("layer_get_depth", {Call("part_system_get_layer", {I32(1)})})) +
      Show(Call("layer_get_depth", {Call("part_system_get_layer", {I32(3)})})) + Log("end") +
      GameEnd() + "exit.i\n";
  const test::GameRunResult r = e2e::RunGame({create, step, {}});
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  // 21 above; nothing more below for kinds 12 and -1; 150 fireworks; 5 raindrops (medium is
  // any size but 0 and 2, large 9).
  EXPECT_EQ(e2e::Logged(r), "0\n21\n0\n150\n159\n2\n4\n1\n4\n0\n0\n50\n-15000\n")
      << e2e::Describe(r);
}

// ---- Layers and rooms ----

// Two rooms: the first has a layer "Fx" at depth 100, the second "fx" at depth 7. A persistent
// system made on "Fx" comes back on "fx" after the room change; a non-persistent one is gone.
TEST(ParticlesE2E, SystemsFollowTheirLayerNameAcrossRooms) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  const std::string first =
      Log("begin") + Store("kept", Call("part_system_create_layer", {Str("Fx"), e2e::Bool(true)})) +
      e2e::StoreGlobal("kept", Var("kept")) + Store("gone", Call("part_system_create_layer", {Str("Fx"), e2e::Bool(false)})) +
      e2e::StoreGlobal("gone", Var("gone")) +
      Show(Call("part_system_create_layer", {Str("nothing"), e2e::Bool(true)})) +
      Show(Call("part_system_get_layer", {Var("kept")}) + Call("layer_get_id", {Str("Fx")}) +
           "set.v.v eq\nconv.b.v\n") +
      Do("part_system_layer", {Var("kept"), Str("nothing")}) +
      Show(Call("part_system_get_layer", {Var("kept")}) + Call("layer_get_id", {Str("Fx")}) +
           "set.v.v eq\nconv.b.v\n") +
      // Depths past the 32-bit range go to the layers clamped, not as undefined conversions.
      Store("far", Call("part_system_create")) + Do("part_system_depth", {Var("far"), R(1e30)}) +
      e2e::StoreGlobal("moved", Call("part_system_create")) +
      Do("part_system_depth", {e2e::GlobalVar("moved"), R(50)}) +
      Do("part_system_depth", {e2e::GlobalVar("moved"), R(60)}) +
      Do("room_goto_next") + "exit.i\n";
  const std::string second =
      Show(Call("part_system_exists", {e2e::GlobalVar("gone")})) +
      Show(Call("part_system_get_layer", {e2e::GlobalVar("gone")})) +
      Show(Call("part_system_get_layer", {e2e::GlobalVar("kept")}) +
           Call("layer_get_id", {Str("fx")}) + "set.v.v eq\nconv.b.v\n") +
      Show(Call("layer_get_depth", {Call("part_system_get_layer", {e2e::GlobalVar("moved")})})) +
      Do("part_system_clear", {e2e::GlobalVar("kept")}) +
      Show(Call("layer_get_depth", {Call("part_system_get_layer", {e2e::GlobalVar("kept")})})) +
      // With the first room as the layer target: a layer found there is not the current
      // room's, so a new system goes to depth 0 and a moved one stays at its depth.
      Do("layer_set_target_room", {I32(0)}) +
      Store("other", Call("part_system_create_layer", {Str("Fx"), e2e::Bool(false)})) +
      Do("part_system_layer", {e2e::GlobalVar("moved"), Str("Fx")}) +
      Do("layer_reset_target_room") +
      Show(Call("layer_get_depth", {Call("part_system_get_layer", {Var("other")})})) +
      Show(Call("layer_get_depth", {Call("part_system_get_layer", {e2e::GlobalVar("moved")})})) +
      Log("end") + GameEnd() + "exit.i\n";
  std::vector<int32_t> objects;
  int32_t n = 0;
  for (const std::string* code : {&first, &second}) {
    test::ObjectDef object;
    object.name = "obj_" + std::to_string(n);
    const int32_t c = w.AddCode("gml_Object_obj_" + std::to_string(n) + "_Create_0",
                                e2e::Resolve(*code));
    ASSERT_GE(c, 0) << w.error();
    object.events.push_back({e2e::kCreate, 0, c});
    objects.push_back(w.AddObject(object));
    ++n;
  }
  std::vector<uint32_t> order;
  for (int room = 0; room < 2; ++room) {
    test::RoomDef def;
    def.name = "rm_" + std::to_string(room);
    def.instances.push_back({.x = 0, .y = 0, .object = objects[static_cast<size_t>(room)],
                             .id = 100001 + room});
    test::RoomLayerDef instances;
    instances.name = "Instances";
    instances.id = 1;
    instances.instanceIds.push_back(100001 + room);
    test::RoomLayerDef fx;
    fx.name = room == 0 ? "Fx" : "fx";
    fx.id = 2;
    fx.depth = room == 0 ? 100 : 7;
    def.layers = {instances, fx};
    order.push_back(static_cast<uint32_t>(w.AddRoom(def)));
  }
  w.gen8().roomOrder = order;
  ASSERT_TRUE(h.Write(w)) << w.error();
  const test::GameRunResult r = h.Run({});
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  // -1 for a missing layer; the kept system stays on "Fx" when the new layer is missing. In the
  // second room the non-persistent system is gone, the kept one sits on "fx", the nameless one
  // on a layer of its last depth (changed twice in one step), and a clear moves the kept one
  // to a layer of depth 0.
  EXPECT_EQ(e2e::Logged(r), "-1\n1\n1\n0\n-1\n1\n60\n0\n0\n60\n") << e2e::Describe(r);
}

// ---- Pixels ----

const uint32_t kRedPixel = RgbaWord(255, 0, 0), kGreenPixel = RgbaWord(0, 255, 0);
const uint32_t kWhitePixel = RgbaWord(255, 255, 255), kNone = 0;

// One 64 x 64 surface: cleared to transparent black, 'draw', saved as "<name>.png".
std::string Picture(const std::string& name, const std::string& draw) {
  return Store("s", Call("surface_create", {I32(64), I32(64)})) +
         Do("surface_set_target", {Var("s")}) + Do("draw_clear_alpha", {I32(0), R(0)}) + draw +
         Do("surface_reset_target") + Do("surface_save", {Var("s"), Str(name + ".png")}) +
         Do("surface_free", {Var("s")});
}

test::PngImage Image(const test::GameRunResult& r, const std::string& name) {
  test::PngImage png;
  const auto it = r.savedFiles.find(name + ".png");
  EXPECT_NE(it, r.savedFiles.end()) << name << "\n" << e2e::Describe(r);
  std::string error;
  if (it != r.savedFiles.end()) EXPECT_TRUE(test::DecodePng(it->second, &png, &error)) << error;
  return png;
}

// Sprite 0: one 8 x 8 frame; sprite 1: three frames, white, red and green (origin 0, 0).
void AddFrameSprites(test::DataFileWriter& w) {
  std::vector<uint32_t> pixels(24 * 8, 0);
  for (int y = 0; y < 8; ++y) {
    for (int x = 0; x < 8; ++x) {
      pixels[y * 24 + x] = kWhitePixel;
      pixels[y * 24 + 8 + x] = kRedPixel;
      pixels[y * 24 + 16 + x] = kGreenPixel;
    }
  }
  w.AddTexture({.blob = test::RawTextureBlob(24, 8, pixels)});
  for (int16_t x : {0, 8, 16}) {
    w.AddTexturePage({.x = x, .width = 8, .height = 8, .cropWidth = 8, .cropHeight = 8,
                      .originalWidth = 8, .originalHeight = 8, .texture = 0});
  }
  w.AddSprite({.name = "spr_one", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3, .frames = {0}});
  w.AddSprite({.name = "spr_frames", .width = 8, .height = 8, .bboxRight = 7, .bboxBottom = 7,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3, .frames = {0, 1, 2}});
}

// A square particle type: shape 2 at size 0.25 covers the 12 x 12 pixels from (x - 6, y - 6).
std::string SquareType(const std::string& name, int32_t colour, bool additive, int32_t life) {
  return Store(name, Call("part_type_create")) + Do("part_type_shape", {Var(name), I32(2)}) +
         Do("part_type_size", {Var(name), R(0.25), R(0.25), R(0), R(0)}) +
         Do("part_type_colour1", {Var(name), I32(colour)}) +
         Do("part_type_blend", {Var(name), e2e::Bool(additive)}) +
         Do("part_type_life", {Var(name), I32(life), I32(life)});
}
std::string Emit(const std::string& ps, const std::string& type, int x, int y, int n = 1) {
  return Do("part_particles_create", {Var(ps), R(x), R(y), Var(type), I32(n)});
}
std::string EmitColour(const std::string& ps, const std::string& type, int x, int y, int colour) {
  return Do("part_particles_create_colour", {Var(ps), R(x), R(y), Var(type), I32(colour), I32(1)});
}
// A new system drawn only by part_system_drawit.
std::string Manual(const std::string& ps) {
  return Store(ps, Call("part_system_create")) +
         Do("part_system_automatic_draw", {Var(ps), e2e::Bool(false)}) +
         Do("part_system_automatic_update", {Var(ps), e2e::Bool(false)});
}
std::string DrawIt(const std::string& ps) { return Do("part_system_drawit", {Var(ps)}); }

TEST(ParticlesE2E, DrawingBlendsOrdersAnimatesAndStopsAtLifeZero) {
  std::string step = SquareType("red", 0x0000FF, false, 100) +
                     SquareType("dim", 0x000080, false, 100) +
                     SquareType("glow", 0x000080, true, 100) +
                     SquareType("green", 0x00FF00, false, 100) +
                     SquareType("zero", 0x00FF00, false, 0);
  // Normal and additive: two dim reds at one place add up only when additive; a normal green
  // between the two additive ones switches the blend mode there and back.
  step += Manual("a") + Emit("a", "dim", 16, 16, 2) + Picture("normal", DrawIt("a"));
  step += Manual("b") + Emit("b", "glow", 16, 16) + Emit("b", "green", 48, 48) +
          Emit("b", "glow", 16, 16) + Picture("additive", DrawIt("b"));
  // Order: red first, then a green one overlapping it; the later is on top old to new.
  step += Manual("c") + Emit("c", "red", 16, 16) + EmitColour("c", "red", 20, 20, 0x00FF00) +
          Picture("old_to_new", DrawIt("c")) +
          Do("part_system_draw_order", {Var("c"), e2e::Bool(false)}) +
          Picture("new_to_old", DrawIt("c"));
  // A particle of life 0 ends the pass: the green one after it is not drawn.
  step += Manual("d") + Emit("d", "red", 16, 16) + Emit("d", "zero", 32, 32) +
          Emit("d", "green", 48, 48) + Picture("life_zero", DrawIt("d"));
  // Sprite particles: frame = age while animating, so an update turns white into red.
  step += Manual("e") + Store("spr", Call("part_type_create")) +
          Do("part_type_sprite", {Var("spr"), I32(1), e2e::Bool(true), e2e::Bool(false),
                                  e2e::Bool(false)}) +
          Do("part_type_life", {Var("spr"), I32(50), I32(50)}) + Emit("e", "spr", 30, 30) +
          Picture("frame0", DrawIt("e")) + Do("part_system_update", {Var("e")}) +
          Picture("frame1", DrawIt("e")) +
          Do("part_system_position", {Var("e"), R(-20), R(10)}) +
          Picture("offset", DrawIt("e"));
  step += GameEnd() + "exit.i\n";
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  e2e::Game game{"exit.i\n", step, {}};
  game.assets = AddFrameSprites;
  const test::GameRunResult r = e2e::RunGame(game, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);

  const test::PngImage normal = Image(r, "normal");
  EXPECT_TRUE(test::RegionIs(normal, 11, 11, 10, 10, RgbaWord(128, 0, 0), 2));
  EXPECT_TRUE(test::RegionIs(normal, 0, 0, 64, 9, kNone));
  const test::PngImage additive = Image(r, "additive");
  EXPECT_TRUE(test::RegionIs(additive, 11, 11, 10, 10, kRedPixel, 2));
  EXPECT_TRUE(test::RegionIs(additive, 43, 43, 10, 10, kGreenPixel));

  EXPECT_TRUE(test::RegionIs(Image(r, "old_to_new"), 15, 15, 6, 6, kGreenPixel));
  EXPECT_TRUE(test::RegionIs(Image(r, "new_to_old"), 15, 15, 6, 6, kRedPixel));
  EXPECT_TRUE(test::RegionIs(Image(r, "new_to_old"), 22, 22, 3, 3, kGreenPixel));

  const test::PngImage zero = Image(r, "life_zero");
  EXPECT_TRUE(test::RegionIs(zero, 11, 11, 10, 10, kRedPixel));
  EXPECT_TRUE(test::RegionIs(zero, 24, 24, 40, 40, kNone));

  EXPECT_TRUE(test::RegionIs(Image(r, "frame0"), 30, 30, 8, 8, kWhitePixel));
  EXPECT_TRUE(test::RegionIs(Image(r, "frame1"), 30, 30, 8, 8, kRedPixel));
  const test::PngImage offset = Image(r, "offset");
  EXPECT_TRUE(test::RegionIs(offset, 10, 40, 8, 8, kRedPixel));
  EXPECT_TRUE(test::RegionIs(offset, 30, 30, 8, 8, kNone));
}

// Every emitter shape and distribution streams for 200 steps after random_set_seed; the frame
// the game saves is the same for the same seed and another for another seed.
TEST(ParticlesE2E, ASeedRepeatsARunPixelForPixel) {
  auto run = [](int seed) {
    std::string step = Do("random_set_seed", {I32(seed)}) + Manual("ps") +
                       SquareType("t", 0xFFFFFF, false, 30) +
                       Do("part_type_life", {Var("t"), I32(20), I32(60)}) +
                       Do("part_type_size", {Var("t"), R(0.03), R(0.12), R(0.0005), R(0.02)}) +
                       Do("part_type_speed", {Var("t"), R(0.2), R(0.8), R(0), R(0.1)}) +
                       Do("part_type_direction", {Var("t"), R(0), R(360), R(1), R(5)}) +
                       Do("part_type_colour_hsv", {Var("t"), I32(0), I32(255), I32(128),
                                                   I32(255), I32(128), I32(255)});
    for (int shape = 0; shape < 4; ++shape) {
      for (int d = 0; d < 3; ++d) {
        step += Store("e", Call("part_emitter_create", {Var("ps")})) +
                Do("part_emitter_region", {Var("ps"), Var("e"), R(4 + shape * 14),
                                           R(18 + shape * 14), R(4 + d * 18), R(22 + d * 18),
                                           I32(shape), I32(d)}) +
                Do("part_emitter_stream", {Var("ps"), Var("e"), Var("t"), I32(shape == 3 ? -2 : 1)});
      }
    }
    step += Repeat(200, Do("part_system_update", {Var("ps")})) +
            Show(Call("part_particles_count", {Var("ps")})) + Picture("run", DrawIt("ps")) +
            GameEnd() + "exit.i\n";
    test::GameRunOptions options;
    options.videoDriver = "offscreen";
    return e2e::RunGame({"exit.i\n", step, {}}, options);
  };
  const test::GameRunResult a = run(5), b = run(5), c = run(6);
  for (const test::GameRunResult* r : {&a, &b, &c}) {
    ASSERT_FALSE(r->timedOut) << e2e::Describe(*r);
    ASSERT_EQ(r->savedFiles.count("run.png"), 1u) << e2e::Describe(*r);
  }
  EXPECT_EQ(a.savedFiles.at("run.png"), b.savedFiles.at("run.png"));
  EXPECT_NE(a.savedFiles.at("run.png"), c.savedFiles.at("run.png"));
  // Something was drawn: pixels other than the cleared ones.
  const test::PngImage image = Image(a, "run");
  int lit = 0;
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) lit += image.Pixel(x, y) != 0 ? 1 : 0;
  }
  EXPECT_GT(lit, 100);
}

// An older game (no layers): the room draw interleaves systems with instances by depth, so a
// system at depth 10 goes under the instance at depth 0 and one at -5 over it, each once.
TEST(ParticlesE2E, OlderGamesDrawSystemsByDepthAroundInstances) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  w.gen8().projectVersion = 1;
  w.gen8().windowWidth = 64;
  w.gen8().windowHeight = 64;
  // Red 48 x 48 at depth 10, blue 12 x 12 at depth -5, both centred on (32, 32); the instance
  // draws a green 24 x 24 square there. Alpha 0.5 on the blue one shows it was drawn once.
  const std::string create =
      SquareType("big", 0x0000FF, false, 1000) +
      Do("part_type_size", {Var("big"), R(1), R(1), R(0), R(0)}) +
      SquareType("small", 0xFF0000, false, 1000) +
      Do("part_type_alpha1", {Var("small"), R(0.5)}) +
      Store("p10", Call("part_system_create")) + Do("part_system_depth", {Var("p10"), R(10)}) +
      Store("p5", Call("part_system_create")) + Do("part_system_depth", {Var("p5"), R(-5)}) +
      Emit("p10", "big", 32, 32) + Emit("p5", "small", 32, 32) + "exit.i\n";
  const std::string draw =
      Do("draw_set_colour", {I32(0x00FF00)}) +
      Do("draw_rectangle", {I32(20), I32(20), I32(43), I32(43), I32(0)}) + "exit.i\n";
  const std::string save = Do("screen_save", {Str("frame.png")}) + GameEnd() + "exit.i\n";
  test::ObjectDef object{.name = "obj_scene", .depth = 0};
  for (const auto& [type, subtype, code] :
       {std::tuple{e2e::kCreate, 0u, create}, {8, 0u, draw}, {8, 75u, save}}) {
    const int32_t c = w.AddCode("gml_Object_obj_scene_" + std::to_string(type) + "_" +
                                    std::to_string(subtype),
                                e2e::Resolve(code));
    ASSERT_GE(c, 0) << w.error();
    object.events.push_back({type, subtype, c});
  }
  test::RoomDef room;
  room.name = "rm_old";
  room.width = 64;
  room.height = 64;
  room.colour = 0;
  room.instances.push_back({.x = 0, .y = 0, .object = w.AddObject(object), .id = 100001});
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
  ASSERT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  const test::GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  const test::PngImage frame = Image(r, "frame");
  EXPECT_TRUE(test::RegionIs(frame, 9, 9, 8, 8, kRedPixel)) << "system 10 outside the square";
  EXPECT_TRUE(test::RegionIs(frame, 21, 21, 4, 4, kGreenPixel)) << "instance over system 10";
  // Half blue over green, once: (0, 128, 128) within rounding; twice would be (0, 64, 191).
  EXPECT_TRUE(test::RegionIs(frame, 28, 28, 8, 8, RgbaWord(0, 128, 128), 2)) << "system -5 on top";
}


// The game's EMBI entries stand in for the built-in shapes, found by containment in the entry
// names, the first match winning: shape 1 draws the red page, named with text around
// "pt_shape_disk", not the green one named exactly so after it; shape 2 keeps its built-in
// white square.
TEST(ParticlesE2E, GameImagesReplaceTheShapesTheyName) {
  std::string step = Manual("ps") + SquareType("disk", 0xFFFFFF, false, 100) +
                     Do("part_type_shape", {Var("disk"), I32(1)}) +
                     SquareType("square", 0xFFFFFF, false, 100) + Emit("ps", "disk", 16, 16) +
                     Emit("ps", "square", 48, 48) + Picture("shapes", DrawIt("ps")) + GameEnd() +
                     "exit.i\n";
  e2e::Game game{"exit.i\n", step, {}};
  game.assets = [](test::DataFileWriter& w) {
    std::vector<uint32_t> pixels(128 * 64, kRedPixel);
    for (int y = 0; y < 64; ++y) {
      for (int x = 64; x < 128; ++x) pixels[y * 128 + x] = kGreenPixel;
    }
    w.AddTexture({.blob = test::RawTextureBlob(128, 64, pixels)});
    for (int16_t x : {0, 64}) {
      w.AddTexturePage({.x = x, .width = 64, .height = 64, .cropWidth = 64, .cropHeight = 64,
                        .originalWidth = 64, .originalHeight = 64, .texture = 0});
    }
    w.AddEmbeddedImage({.name = "my_pt_shape_disk_red", .page = 0});
    w.AddEmbeddedImage({.name = "pt_shape_disk", .page = 1});
  };
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  const test::GameRunResult r = e2e::RunGame(game, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  const test::PngImage shapes = Image(r, "shapes");
  EXPECT_TRUE(test::RegionIs(shapes, 8, 8, 16, 16, kRedPixel));  // the whole 64 x 64 page
  EXPECT_TRUE(test::RegionIs(shapes, 0, 0, 64, 8, kNone));
  EXPECT_TRUE(test::RegionIs(shapes, 43, 43, 10, 10, kWhitePixel));
}

// A system's particles in colour mode 2 show the colour they were made with until their first
// update, then the three-colour blend; the colour is seen on the pixels they light.
TEST(ParticlesE2E, GivenColoursLastUntilTheFirstUpdate) {
  std::string step = Manual("ps") + SquareType("t", 0xFFFFFF, false, 10) +
                     Do("part_type_colour3", {Var("t"), I32(0x0000FF), I32(0x00FF00), I32(0xFF0000)}) +
                     EmitColour("ps", "t", 16, 16, 0x00FF00) + Picture("made", DrawIt("ps")) +
                     Do("part_system_update", {Var("ps")}) + Picture("updated", DrawIt("ps")) +
                     GameEnd() + "exit.i\n";
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  const test::GameRunResult r = e2e::RunGame({"exit.i\n", step, {}}, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_TRUE(test::RegionIs(Image(r, "made"), 11, 11, 10, 10, kGreenPixel));
  // Age 1 of 10: t = 0.2 of the way from red to green.
  EXPECT_TRUE(test::RegionIs(Image(r, "updated"), 11, 11, 10, 10, RgbaWord(204, 51, 0), 1));
}

// A self-spawning type in a system that updates itself: the frame's update raises the error
// as any run-time error outside a script is raised, and the runner ends with it (exit code 1)
// after the first step.
TEST(ParticlesE2E, ASelfSpawningTypeStopsTheGameWithItsError) {
  const std::string create =
      Store("ps", Call("part_system_create")) + Store("t", Call("part_type_create")) +
      Do("part_type_step", {Var("t"), I32(1), Var("t")}) +
      Do("part_particles_create", {Var("ps"), R(0), R(0), Var("t"), I32(1)}) + "exit.i\n";
  const std::string step = Log("stepped") + "exit.i\n";
  const test::GameRunResult r = e2e::RunGame({create, step, {}});
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_NE(r.log.find("Error: a particle cannot spawn another of the same type"),
            std::string::npos) << e2e::Describe(r);
  EXPECT_EQ(r.log.find("stepped\nstepped\n"), std::string::npos) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 1) << e2e::Describe(r);
}

}  // namespace

}  // namespace particles_test
