// The bunnymark game, written with the test data-file writer: an 800 x 600 room of N bunnies
// (26 x 37 sprites) that move each step (x += vx, y += vy, vy += 0.75) and bounce off the edges
// (vy x -0.85 at the bottom), and a controller that logs "bunnymark start" in frame 30's Step
// and, in frame 150's, "bunnymark:" and its own mean frame time over frames 30 to 150 (timed
// with current_time) on the next line; it ends the game two seconds later. The bench times the
// two log lines from outside. Vertical sync is off, texture interpolation off and the room speed 1000, so
// frames follow each other without waiting. The shapes draw the same scene in different ways, so
// that no single drawing path can be tuned to the benchmark.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "support/audio_writers.h"
#include "support/data_file_writer.h"

namespace bench {

enum class BunnyShape {
  kDefaultDraw,    // no Draw event: the room draws each instance's sprite
  kDrawSprite,     // a Draw event calling draw_sprite(sprite_index, 0, x, y)
  kDrawSpriteExt,  // a Draw event calling draw_sprite_ext with scale 1, angle 0, white, alpha 1
  kManySprites,    // default draw, each bunny one of four sprites (of one texture page)
  kStepOnly,       // invisible bunnies: the Step events and the frame without sprites
  kScriptLoop,     // no bunnies: the controller's Draw event calls draw_sprite N times
};

constexpr int32_t kBunnyRoomWidth = 800, kBunnyRoomHeight = 600;
constexpr int32_t kBunnyWidth = 26, kBunnyHeight = 37;
// The body colour of sprite 0 (red lowest): its top row and left column are transparent.
constexpr uint32_t kBunnyBody = 0xFFDCC8F0u;

namespace bunny_detail {

inline std::string Num(double v) { return "push.d " + std::to_string(v) + "\nconv.d.v\n"; }
inline std::string Int(int64_t v) { return "push.i " + std::to_string(v) + "\nconv.i.v\n"; }
inline std::string Call(const std::string& f, const std::vector<std::string>& args) {
  std::string s;
  for (auto it = args.rbegin(); it != args.rend(); ++it) s += *it;
  return s + "call.i " + f + " " + std::to_string(args.size()) + "\n";
}
inline std::string Drop(const std::string& e) { return e + "popz.v\n"; }
inline std::string Self(const std::string& name) { return "push.v self." + name + "\n"; }
inline std::string SetSelf(const std::string& name, const std::string& e) {
  return e + "pop.v.v self." + name + "\n";
}

// The bunny's Step: move, fall, bounce.
inline std::string BunnyStep() {
  const std::string maxX = std::to_string(kBunnyRoomWidth - kBunnyWidth);
  const std::string maxY = std::to_string(kBunnyRoomHeight - kBunnyHeight);
  return Self("x") + Self("vx") + "add.v.v\npop.v.v self.x\n" +  //
         Self("y") + Self("vy") + "add.v.v\npop.v.v self.y\n" +  //
         Self("vy") + "push.d 0.75\nadd.d.v\npop.v.v self.vy\n" +
         // x past the right edge: turn round at the edge; past the left edge likewise.
         Self("x") + "push.d " + maxX + "\nset.d.v gt\nbf x_low\n" + Self("vx") +
         "push.d -1\nmul.d.v\npop.v.v self.vx\npush.d " + maxX + "\npop.v.d self.x\nb x_done\n" +
         "x_low:\n" + Self("x") + "push.d 0\nset.d.v lt\nbf x_done\n" + Self("vx") +
         "push.d -1\nmul.d.v\npop.v.v self.vx\npush.d 0\npop.v.d self.x\nx_done:\n" +
         // y past the bottom: bounce with 0.85 of the speed; past the top: stop there.
         Self("y") + "push.d " + maxY + "\nset.d.v gt\nbf y_low\n" + Self("vy") +
         "push.d -0.85\nmul.d.v\npop.v.v self.vy\npush.d " + maxY + "\npop.v.d self.y\nb y_done\n" +
         "y_low:\n" + Self("y") + "push.d 0\nset.d.v lt\nbf y_done\n" +
         "push.d 0\npop.v.d self.vy\npush.d 0\npop.v.d self.y\ny_done:\n";
}

// for (i = 0; i < count; i++) draw_sprite(0, 0, (i * 37) mod maxX, (i * 53) mod maxY).
inline std::string ScriptLoop(int32_t count) {
  auto spread = [](int32_t k, int32_t m) {
    return "pushlocal.v local.i\npush.i " + std::to_string(k) + "\nmul.i.v\npush.i " +
           std::to_string(m) + "\nmod.i.v\n";
  };
  return "pushint.e 0\npop.v.i local.i\nloop:\npushlocal.v local.i\npush.i " +
         std::to_string(count) + "\nset.i.v lt\nbf loop_done\n" +
         spread(53, kBunnyRoomHeight - kBunnyHeight) + spread(37, kBunnyRoomWidth - kBunnyWidth) +
         Int(0) + Int(0) + "call.i draw_sprite 4\npopz.v\n" +
         "pushlocal.v local.i\npushint.e 1\nadd.i.v\npop.v.v local.i\nb loop\nloop_done:\n";
}

// The controller's Step: counts frames, logs the start and end of frames 30 to 150 (with its own
// timing of them), and ends the game two seconds later (time for a screenshot of the window).
inline std::string ControllerStep() {
  return "push.v global.frame\npush.i 1\nadd.i.v\npop.v.v global.frame\n"
         "push.v global.frame\npush.i 30\nset.i.v eq\nbf not_start\n" +
         Drop(Call("show_debug_message", {"push.s \"bunnymark start\"\nconv.s.v\n"})) +
         "pushbuiltin.v builtin.current_time\npop.v.v global.t0\nnot_start:\n"
         "push.v global.frame\npush.i 150\nset.i.v eq\nbf not_done\n" +
         Drop(Call("show_debug_message", {"push.s \"bunnymark:\"\nconv.s.v\n"})) +
         Drop(Call("show_debug_message",
                   {"pushbuiltin.v builtin.current_time\npush.v global.t0\nsub.v.v\n"
                    "push.d 120\ndiv.d.v\n"})) +
         "pushbuiltin.v builtin.current_time\npop.v.v global.t1\n"
         "not_done:\npush.v global.frame\npush.i 150\nset.i.v gt\nbf go_on\n"
         "pushbuiltin.v builtin.current_time\npush.v global.t1\nsub.v.v\npush.i 2000\n"
         "set.i.v gt\nbf go_on\n" +
         Drop(Call("game_end", {Int(0)})) + "go_on:\n";
}

// Sprite i's pixels: its top row and left column transparent, the body one colour (sprite 0:
// kBunnyBody), as the anchor's image.
inline std::vector<uint32_t> PagePixels(int32_t pageWidth, int32_t pageHeight) {
  static const uint32_t kBodies[4] = {kBunnyBody, 0xFF80E080u, 0xFFE0A060u, 0xFF60A0F0u};
  std::vector<uint32_t> p(static_cast<size_t>(pageWidth) * pageHeight, 0);
  for (int32_t s = 0; s < 4; ++s) {
    for (int32_t y = 1; y < kBunnyHeight; ++y) {
      for (int32_t x = 1; x < kBunnyWidth; ++x) {
        p[static_cast<size_t>(y) * pageWidth + s * kBunnyWidth + x] = kBodies[s];
      }
    }
  }
  return p;
}

}  // namespace bunny_detail

// Writes the game of 'shape' with 'count' bunnies (or draw_sprite calls) into 'w'; false with
// w.error() when the writer refused something. With 'voices' 0 or more the game has the audio
// engine on and a one-second mono WAVE tone that the controller's Create starts 'voices' times,
// looping, so that the mixer's device thread plays them through every timed frame.
inline bool BuildBunnymark(test::DataFileWriter& w, BunnyShape shape, int32_t count,
                           int32_t voices = -1) {
  using namespace bunny_detail;
  w.gen8().windowWidth = kBunnyRoomWidth;
  w.gen8().windowHeight = kBunnyRoomHeight;
  w.gen8().infoFlags = 0;  // windowed, no vertical sync, no texture interpolation
  w.gen8().projectName = "bunnymark";
  w.gen8().gameSpeed = 1000.0f;  // with room speed 1000: no frame waits for its time

  // Four 26 x 37 sprites side by side on one 128 x 64 texture page.
  constexpr int32_t kPageW = 128, kPageH = 64;
  w.AddTexture({.blob = test::RawTextureBlob(kPageW, kPageH, PagePixels(kPageW, kPageH))});
  for (int32_t s = 0; s < 4; ++s) {
    w.AddTexturePage({.x = static_cast<int16_t>(s * kBunnyWidth),
                      .width = kBunnyWidth,
                      .height = kBunnyHeight,
                      .cropWidth = kBunnyWidth,
                      .cropHeight = kBunnyHeight,
                      .originalWidth = kBunnyWidth,
                      .originalHeight = kBunnyHeight,
                      .texture = 0});
    w.AddSprite(test::SpriteDef{.name = "spr_bunny" + std::to_string(s),
                                .width = kBunnyWidth,
                                .height = kBunnyHeight,
                                .bboxRight = kBunnyWidth - 1,
                                .bboxBottom = kBunnyHeight - 1,
                                .form = test::SpriteFrameCountForm::kExtended,
                                .version = 3,
                                .frames = {s}});
  }

  std::string plays;
  if (voices >= 0) {
    w.optn().flags |= 1u << 2;  // the audio engine
    w.audio().data.push_back(
        test::PcmWave(1, 44100, 16, test::SineSamples(440.0, 44100, 44100, 1, 0.02)));
    w.audio().sounds.push_back(test::SoundDef{.name = "snd_tone", .fileName = "tone.wav"});
    for (int32_t i = 0; i < voices; ++i) {
      plays += Drop(Call("audio_play_sound", {Int(0), Int(1), Int(1)}));
    }
    // "bunnymark voices" and whether the sound plays (1 when it does), for the bench to check.
    plays += Drop(Call("show_debug_message", {"push.s \"bunnymark voices\"\nconv.s.v\n"})) +
             Drop(Call("show_debug_message", {Call("audio_is_playing", {Int(0)})}));
  }
  const int32_t controllerCreate =
      w.AddCode("gml_Object_obj_controller_Create_0",
                Drop(Call("random_set_seed", {Int(1)})) + plays +
                    "push.i 0\nconv.i.v\npop.v.v global.frame\nexit.i\n");
  const int32_t controllerStep =
      w.AddCode("gml_Object_obj_controller_Step_0", ControllerStep() + "exit.i\n");
  const int32_t controllerDraw =
      shape == BunnyShape::kScriptLoop
          ? w.AddCode("gml_Object_obj_controller_Draw_0", ScriptLoop(count) + "exit.i\n")
          : -2;
  std::string create = SetSelf("vx", Call("random", {Num(10)})) +
                       SetSelf("vy", Call("random", {Num(10)}) + "push.d 5\nsub.d.v\n");
  if (shape == BunnyShape::kManySprites) {
    create += SetSelf("sprite_index", Call("irandom", {Num(3)}));
  }
  const int32_t bunnyCreate = w.AddCode("gml_Object_obj_bunny_Create_0", create + "exit.i\n");
  const int32_t bunnyStep =
      w.AddCode("gml_Object_obj_bunny_Step_0", BunnyStep() + "exit.i\n");
  std::string draw;
  if (shape == BunnyShape::kDrawSprite) {
    draw = Drop(Call("draw_sprite", {Self("sprite_index"), Int(0), Self("x"), Self("y")}));
  } else if (shape == BunnyShape::kDrawSpriteExt) {
    draw = Drop(Call("draw_sprite_ext", {Self("sprite_index"), Int(0), Self("x"), Self("y"),
                                         Int(1), Int(1), Int(0), Int(0xFFFFFF), Int(1)}));
  }
  const int32_t bunnyDraw =
      draw.empty() ? -1 : w.AddCode("gml_Object_obj_bunny_Draw_0", draw + "exit.i\n");
  if (controllerCreate < 0 || controllerStep < 0 || controllerDraw == -1 || bunnyCreate < 0 ||
      bunnyStep < 0 ||
      (!draw.empty() && bunnyDraw < 0)) {
    return false;
  }

  test::ObjectDef controller;
  controller.name = "obj_controller";
  controller.events = {{0, 0, controllerCreate}, {3, 0, controllerStep}};
  if (controllerDraw >= 0) controller.events.push_back({8, 0, controllerDraw});
  const int32_t controllerObject = w.AddObject(controller);
  test::ObjectDef bunny;
  bunny.name = "obj_bunny";
  bunny.sprite = 0;
  bunny.visible = shape != BunnyShape::kStepOnly;
  bunny.events = {{0, 0, bunnyCreate}, {3, 0, bunnyStep}};
  if (bunnyDraw >= 0) bunny.events.push_back({8, 0, bunnyDraw});
  const int32_t bunnyObject = w.AddObject(bunny);

  test::RoomDef room;
  room.name = "rm_bunnies";
  room.width = kBunnyRoomWidth;
  room.height = kBunnyRoomHeight;
  room.speed = 1000;
  room.colour = 0x000000;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  int32_t id = 100001;
  room.instances.push_back({.x = 0, .y = 0, .object = controllerObject, .id = id});
  layer.instanceIds.push_back(id);
  const int32_t bunnies = shape == BunnyShape::kScriptLoop ? 0 : count;
  for (int32_t i = 0; i < bunnies; ++i) {
    ++id;
    room.instances.push_back({.x = (i * 37) % (kBunnyRoomWidth - kBunnyWidth),
                              .y = (i * 53) % (kBunnyRoomHeight - kBunnyHeight),
                              .object = bunnyObject,
                              .id = id});
    layer.instanceIds.push_back(id);
  }
  room.layers.push_back(layer);
  const int32_t roomIndex = w.AddRoom(room);
  if (roomIndex < 0) return false;
  w.gen8().roomOrder = {static_cast<uint32_t>(roomIndex)};
  w.gen8().lastInstanceId = static_cast<uint32_t>(id);
  return true;
}

}  // namespace bench
