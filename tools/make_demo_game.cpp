// Writes the demo game that `make run` plays: two rooms of moving sprites over scrolling tiled
// backgrounds. In the first room balls of three colours bounce off the edges and spin, and a few
// bunnies fall and bounce; after four seconds a ticker object moves to the second room, a crowd
// of bunnies on another background that bounce off three solid blocks through their Collision
// events;
// four seconds later the game ends. A title in DejaVu Sans (a TrueType font from the system font
// folders) is drawn over both rooms. The ticker also reports on the console from its events and
// alarms. A soft tone loops as music, and a ball that bounces off an edge blips from where it is,
// panned left or right through its emitter. A yellow player ball moves with the arrow keys, a
// click adds a bunny where it lands and Escape ends the game at once. Every image is painted here, into one texture page.
// Usage: make_demo_game FILE
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "support/data_file_writer.h"

namespace {

constexpr int32_t kRoomWidth = 640, kRoomHeight = 480;
constexpr int32_t kPageSize = 128;
constexpr int32_t kTile = 32, kBall = 24, kBunnyW = 26, kBunnyH = 37;
constexpr int32_t kBlockW = 64, kBlockH = 16, kBlockTop = 80;  // the block's place on the page

// ---- Images ----

// A colour word, red in the lowest byte.
constexpr uint32_t Rgba(uint32_t r, uint32_t g, uint32_t b, uint32_t a = 255) {
  return r | (g << 8) | (b << 16) | (a << 24);
}

uint32_t Scale(uint32_t c, double f) {
  auto ch = [&](int shift) {
    double v = static_cast<double>((c >> shift) & 0xFF) * f;
    return static_cast<uint32_t>(v < 0 ? 0 : v > 255 ? 255 : v);
  };
  return Rgba(ch(0), ch(8), ch(16), c >> 24);
}

struct Page {
  std::vector<uint32_t> pixels = std::vector<uint32_t>(kPageSize * kPageSize, 0);
  uint32_t& At(int32_t x, int32_t y) { return pixels[static_cast<size_t>(y) * kPageSize + x]; }
};

// A tile of two tones in a checker of 16-pixel squares, with a darker grout line.
void PaintTile(Page& p, int32_t left, uint32_t light, uint32_t dark) {
  for (int32_t y = 0; y < kTile; ++y) {
    for (int32_t x = 0; x < kTile; ++x) {
      uint32_t c = ((x / 16) + (y / 16)) % 2 == 0 ? light : dark;
      if (x % 16 == 0 || y % 16 == 0) c = Scale(c, 0.85);
      p.At(left + x, y) = c;
    }
  }
}

// A shaded ball: lit from the upper left, transparent outside its circle.
void PaintBall(Page& p, int32_t left, int32_t top, uint32_t colour) {
  const double r = kBall / 2.0 - 1.0, cx = kBall / 2.0, cy = kBall / 2.0;
  for (int32_t y = 0; y < kBall; ++y) {
    for (int32_t x = 0; x < kBall; ++x) {
      const double dx = x + 0.5 - cx, dy = y + 0.5 - cy;
      if (dx * dx + dy * dy > r * r) continue;
      const double hx = x + 0.5 - (cx - r / 3), hy = y + 0.5 - (cy - r / 3);
      const double light = 1.25 - std::sqrt(hx * hx + hy * hy) / (2 * r);
      p.At(left + x, top + y) = Scale(colour, light);
    }
  }
}

// A bunny: a round body and head with two long ears and a dark eye.
void PaintBunny(Page& p, int32_t left, int32_t top) {
  const uint32_t fur = Rgba(245, 240, 235), inner = Rgba(240, 170, 190), eye = Rgba(40, 30, 40);
  auto inEllipse = [](double x, double y, double cx, double cy, double rx, double ry) {
    const double dx = (x - cx) / rx, dy = (y - cy) / ry;
    return dx * dx + dy * dy <= 1.0;
  };
  for (int32_t y = 0; y < kBunnyH; ++y) {
    for (int32_t x = 0; x < kBunnyW; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      uint32_t c = 0;
      if (inEllipse(px, py, 9, 8, 2.6, 8) || inEllipse(px, py, 17, 8, 2.6, 8)) {
        c = inEllipse(px, py, 9, 8, 1.2, 6) || inEllipse(px, py, 17, 8, 1.2, 6) ? inner : fur;
      }
      if (inEllipse(px, py, 13, 19, 7, 6)) c = fur;
      if (inEllipse(px, py, 13, 29, 10, 8)) c = Scale(fur, 0.95);
      if (inEllipse(px, py, 16, 18, 1.3, 1.5)) c = eye;
      if (c != 0) p.At(left + x, top + y) = c;
    }
  }
}

// A block of brick red with a lighter top edge and a dark outline.
void PaintBlock(Page& p, int32_t top) {
  for (int32_t y = 0; y < kBlockH; ++y) {
    for (int32_t x = 0; x < kBlockW; ++x) {
      uint32_t c = y < 3 ? Rgba(200, 120, 90) : Rgba(150, 75, 55);
      if (x == 0 || y == 0 || x == kBlockW - 1 || y == kBlockH - 1) c = Rgba(60, 30, 25);
      p.At(x, top + y) = c;
    }
  }
}

// ---- Code ----

std::string Say(const std::string& text) {
  return "push.s \"" + text + "\"\nconv.s.v\ncall.i show_debug_message 1\npopz.v\n";
}

// Sets alarm 'n' of the running instance to 'frames'.
std::string SetAlarm(int n, int frames) {
  return "push.i " + std::to_string(frames) + "\npush.i " + std::to_string(n) + "\npop.v.i self.alarm[]\n";
}

std::string Self(const std::string& name) { return "push.v self." + name + "\n"; }

// self.'name' = random(range) + offset.
std::string SetRandom(const std::string& name, double range, double offset) {
  return "push.d " + std::to_string(range) + "\nconv.d.v\ncall.i random 1\npush.d " +
         std::to_string(offset) + "\nadd.d.v\npop.v.v self." + name + "\n";
}

// Moves by (vx, vy), adds 'gravity' to vy, and bounces off the room's edges for a sprite of
// w x h with its origin 'origin' pixels in from the top left; the bottom keeps 'bounce' of the
// speed. Labels take 'tag' so that two copies can live in one program.
std::string MoveAndBounce(const std::string& tag, int32_t w, int32_t h, int32_t origin,
                          double gravity, double bounce) {
  const std::string minX = std::to_string(origin), minY = std::to_string(origin);
  const std::string maxX = std::to_string(kRoomWidth - w + origin);
  const std::string maxY = std::to_string(kRoomHeight - h + origin);
  auto flip = [](const std::string& v, double by) {
    return Self(v) + "push.d " + std::to_string(by) + "\nmul.d.v\npop.v.v self." + v + "\n";
  };
  return Self("x") + Self("vx") + "add.v.v\npop.v.v self.x\n" + Self("y") + Self("vy") +
         "add.v.v\npop.v.v self.y\n" + Self("vy") + "push.d " + std::to_string(gravity) +
         "\nadd.d.v\npop.v.v self.vy\n" +  //
         Self("x") + "push.d " + maxX + "\nset.d.v gt\nbf " + tag + "_left\n" + flip("vx", -1) +
         "push.d " + maxX + "\npop.v.d self.x\nb " + tag + "_xdone\n" + tag + "_left:\n" +
         Self("x") + "push.d " + minX + "\nset.d.v lt\nbf " + tag + "_xdone\n" +
         flip("vx", -1) + "push.d " + minX + "\npop.v.d self.x\n" + tag + "_xdone:\n" +  //
         Self("y") + "push.d " + maxY + "\nset.d.v gt\nbf " + tag + "_top\n" + flip("vy", -bounce) +
         "push.d " + maxY + "\npop.v.d self.y\nb " + tag + "_ydone\n" + tag + "_top:\n" +
         Self("y") + "push.d " + minY + "\nset.d.v lt\nbf " + tag + "_ydone\n" +
         flip("vy", -1) + "push.d " + minY + "\npop.v.d self.y\n" + tag + "_ydone:\n";
}

// A bunny's Collision event with a solid block. The pair handler has already put the bunny back
// where the step began; a bunny that was level with the block then came from the side and turns
// round, any other came from above or below and bounces. The first bounce is reported.
std::string BounceOffBlock() {
  auto flip = [](const std::string& v) {
    return Self(v) + "push.d -1\nmul.d.v\npop.v.v self." + v + "\n";
  };
  return Self("y") + "push.d " + std::to_string(kBunnyH) + "\nadd.d.v\npush.v other.y\nset.v.v gt\nbf fromAbove\n" +
         Self("y") + "push.v other.y\npush.d " + std::to_string(kBlockH) +
         "\nadd.d.v\nset.v.v lt\nbf fromAbove\n" + flip("vx") + "b bounced\nfromAbove:\n" + flip("vy") +
         "bounced:\npush.v global.bounces\npush.i 0\nset.i.v eq\nbf counted\n" +
         Say("Demo: a bunny bounced off a block") + "counted:\npush.v global.bounces\npush.i 1\nadd.i.v\n"
         "pop.v.v global.bounces\n";
}

int AddCode(test::DataFileWriter& w, const std::string& name, const std::string& code) {
  const int index = w.AddCode(name, code + "exit.i\n");
  if (index < 0) std::fprintf(stderr, "make_demo_game: %s: %s\n", name.c_str(), w.error().c_str());
  return index;
}

// A room with a tiled background layer of sprite 'tile' scrolling at (hSpeed, vSpeed) under an
// instance layer holding 'instances'.
test::RoomDef Room(const char* name, int creationCode, int tile, float hSpeed, float vSpeed,
                   const std::vector<test::RoomInstanceDef>& instances) {
  test::RoomDef room;
  room.name = name;
  room.width = kRoomWidth;
  room.height = kRoomHeight;
  room.creationCode = creationCode;
  room.speed = 60;
  room.colour = 0x202020;
  room.instances = instances;
  test::RoomLayerDef objects;
  objects.name = "Instances";
  objects.id = 1;
  objects.depth = 0;
  for (const test::RoomInstanceDef& i : instances) objects.instanceIds.push_back(i.id);
  test::RoomLayerDef background;
  background.name = "Background";
  background.id = 2;
  background.type = 1;
  background.depth = 100;
  background.bgSprite = tile;
  background.bgHTiled = background.bgVTiled = true;
  background.hSpeed = hSpeed;
  background.vSpeed = vSpeed;
  room.layers = {objects, background};
  return room;
}

}  // namespace

// ---- Sound ----

// Two sounds: a looping music track of Ogg Vorbis (a soft tone, decoded whole at load) and a
// short falling blip of 16-bit WAVE for the balls' bounces. The game's audio option is on.
void AddDemoSounds(test::DataFileWriter& w) {
  w.audio().data.push_back(test::OggSine(220.0, 44100, 2, 4.0, 0.12));
  std::vector<int16_t> blip = test::SineSamples(880.0, 22050, 2205, 1, 0.4);
  for (size_t i = 0; i < blip.size(); ++i) {
    blip[i] = static_cast<int16_t>(blip[i] * (1.0 - static_cast<double>(i) / blip.size()));
  }
  w.audio().data.push_back(test::PcmWave(1, 22050, 16, blip));
  w.audio().sounds.push_back(test::SoundDef{.name = "snd_music", .fileName = "music.ogg",
                                            .flags = 103, .volume = 0.6f, .dataIndex = 0});
  w.audio().sounds.push_back(test::SoundDef{.name = "snd_bounce", .fileName = "bounce.wav",
                                            .dataIndex = 1});
  w.optn().flags |= 1u << 2;  // the audio engine
}

// The listener stands at the room's centre with the screen's y pointing down (so +x is to the
// right), and the music starts, looping.
std::string StartMusic() {
  std::string code;
  for (const double v : {0.0, 0.0, 1.0, 0.0, -1.0, 0.0}) {
    code = "push.d " + std::to_string(v) + "\nconv.d.v\n" + code;
  }
  return code + "call.i audio_listener_orientation 6\npopz.v\n"
         "push.d 0\nconv.d.v\npush.d " + std::to_string(kRoomHeight / 2) + "\nconv.d.v\npush.d " +
         std::to_string(kRoomWidth / 2) + "\nconv.d.v\ncall.i audio_listener_position 3\npopz.v\n"
         "push.i 1\nconv.i.v\npush.d 10\nconv.d.v\npush.i 0\nconv.i.v\n"
         "call.i audio_play_sound 3\npopz.v\n";
}

// 'move' followed by the bounce blip, played on the ball's emitter at the ball's place (so it
// pans with x), when the move turned the ball round.
std::string BallBounceSound(const std::string& move) {
  return Self("vx") + "pop.v.v self.old_vx\n" + Self("vy") + "pop.v.v self.old_vy\n" + move +
         Self("vx") + Self("old_vx") + "set.v.v ne\nbt ball_bounced\n" + Self("vy") +
         Self("old_vy") + "set.v.v ne\nbf ball_quiet\nball_bounced:\n"
         "push.d 0\nconv.d.v\n" + Self("y") + Self("x") + Self("emitter") +
         "call.i audio_emitter_position 4\npopz.v\n"
         "push.d 1\nconv.d.v\npush.i 0\nconv.i.v\npush.i 1\nconv.i.v\n" + Self("emitter") +
         "call.i audio_play_sound_on 4\npopz.v\nball_quiet:\n";
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: make_demo_game FILE\n");
    return 2;
  }
  test::DataFileWriter w;
  w.gen8().projectName = "kestrum_demo";
  w.gen8().displayName = "Kestrum Demo";
  w.gen8().windowWidth = kRoomWidth;
  w.gen8().windowHeight = kRoomHeight;

  AddDemoSounds(w);

  // The page: two tiles along the top, three balls and the bunny below them.
  Page page;
  PaintTile(page, 0, Rgba(70, 110, 160), Rgba(60, 95, 140));
  PaintTile(page, kTile, Rgba(120, 160, 90), Rgba(105, 140, 80));
  const uint32_t ballColours[3] = {Rgba(230, 70, 60), Rgba(250, 200, 60), Rgba(80, 200, 120)};
  for (int32_t i = 0; i < 3; ++i) PaintBall(page, i * kBall, kTile, ballColours[i]);
  PaintBunny(page, 3 * kBall, kTile);
  PaintBlock(page, kBlockTop);
  w.AddTexture({.blob = test::RawTextureBlob(kPageSize, kPageSize, page.pixels)});
  auto addSprite = [&](const char* name, int16_t x, int16_t y, int16_t width, int16_t height,
                       int32_t origin) {
    const int32_t frame = w.AddTexturePage({.x = x, .y = y, .width = width, .height = height,
                                            .cropWidth = width, .cropHeight = height,
                                            .originalWidth = width, .originalHeight = height,
                                            .texture = 0});
    return w.AddSprite({.name = name, .width = width, .height = height, .bboxRight = width - 1,
                        .bboxBottom = height - 1, .originX = origin, .originY = origin,
                        .form = test::SpriteFrameCountForm::kExtended, .version = 3,
                        .frames = {frame}});
  };
  const int tileBlue = addSprite("spr_tile_blue", 0, 0, kTile, kTile, 0);
  const int tileGreen = addSprite("spr_tile_green", kTile, 0, kTile, kTile, 0);
  int balls[3];
  for (int16_t i = 0; i < 3; ++i) {
    const std::string name = "spr_ball" + std::to_string(i);
    balls[i] = addSprite(name.c_str(), static_cast<int16_t>(i * kBall), kTile, kBall, kBall,
                         kBall / 2);
  }
  const int bunnySprite = addSprite("spr_bunny", 3 * kBall, kTile, kBunnyW, kBunnyH, 0);
  const int blockSprite = addSprite("spr_block", 0, kBlockTop, kBlockW, kBlockH, 0);

  // The ticker: says hello, counts seconds with alarm 0 (60 frames at room speed 60), moves to
  // the second room after four seconds and ends the game four seconds later.
  const int create = AddCode(w, "gml_Object_obj_ticker_Create_0",
                             Say("Demo: the ticker is created") + SetAlarm(0, 60) + StartMusic());
  const int firstRoom = AddCode(w, "gml_Room_rm_first_Create", Say("Demo: entered the first room"));
  const int secondRoom = AddCode(w, "gml_Room_rm_second_Create", Say("Demo: entered the second room"));
  const int alarm = AddCode(w, "gml_Object_obj_ticker_Alarm_0",
                            "push.v global.seconds\npush.i 1\nadd.i.v\npop.v.v global.seconds\n"
                            + Say("Demo: seconds played") +
                            "push.v global.seconds\ncall.i show_debug_message 1\npopz.v\n" +
                                SetAlarm(0, 60) +
                                "push.v global.seconds\npush.i 4\nset.i.v eq\nbf notyet\n" +
                                Say("Demo: going to the next room") +
                                "call.i room_goto_next 0\npopz.v\nnotyet:\n"
                                "push.v global.seconds\npush.i 8\nset.i.v eq\nbf done\n" +
                                Say("Demo: the end") +
                                "push.i 0\nconv.i.v\ncall.i game_end 1\npopz.v\ndone:\n");
  const int init = AddCode(w, "gml_init",
                           "push.i 0\nconv.i.v\npop.v.v global.seconds\n"
                           "push.i 0\nconv.i.v\npop.v.v global.bounces\n"
                           "push.i 7\nconv.i.v\ncall.i random_set_seed 1\npopz.v\n");
  // A ball starts at a random speed and spin and bounces without losing speed; a bunny starts
  // at a random speed and falls, keeping 85% of its speed at each bounce.
  const int ballCreate = AddCode(w, "gml_Object_obj_ball_Create_0",
                                 SetRandom("vx", 8, -4) + SetRandom("vy", 8, -4) +
                                     SetRandom("spin", 10, -5) +
                                     "call.i audio_emitter_create 0\npop.v.v self.emitter\n");
  const int ballStep = AddCode(w, "gml_Object_obj_ball_Step_0",
                               BallBounceSound(MoveAndBounce("ball", kBall, kBall, kBall / 2, 0.0,
                                                             1.0)) +
                                   Self("image_angle") + Self("spin") +
                                   "add.v.v\npop.v.v self.image_angle\n");
  const int bunnyCreate = AddCode(w, "gml_Object_obj_bunny_Create_0",
                                  SetRandom("vx", 8, -4) + SetRandom("vy", 6, -3));
  const int bunnyStep = AddCode(w, "gml_Object_obj_bunny_Step_0",
                                MoveAndBounce("bunny", kBunnyW, kBunnyH, 0, 0.5, 0.85));
  const int bunnyBounce = AddCode(w, "gml_Object_obj_bunny_Collision_obj_block", BounceOffBlock());
  // The title at the bottom left, in DejaVu Sans from the system font folders, drawn by a
  // persistent object.
  const int titleCreate = AddCode(w, "gml_Object_obj_title_Create_0",
                                  "push.i 127\nconv.i.v\npush.i 32\nconv.i.v\npush.i 0\nconv.i.v\n"
                                  "push.i 1\nconv.i.v\npush.i 20\nconv.i.v\npush.s \"DejaVuSans.ttf\"\n"
                                  "conv.s.v\ncall.i font_add 6\npop.v.v global.title_font\n");
  const int titleDraw = AddCode(w, "gml_Object_obj_title_Draw_0",
                                "push.i 16777215\nconv.i.v\ncall.i draw_set_colour 1\npopz.v\n"
                                "push.v global.title_font\ncall.i draw_set_font 1\npopz.v\n"
                                "push.s \"Kestrum Demo\"\nconv.s.v\npush.i 436\nconv.i.v\npush.i 16\n"
                                "conv.i.v\ncall.i draw_text 3\npopz.v\npush.i -1\nconv.i.v\n"
                                "call.i draw_set_font 1\npopz.v\n");
  if (create < 0 || firstRoom < 0 || secondRoom < 0 || alarm < 0 || init < 0 || ballCreate < 0 ||
      ballStep < 0 || bunnyCreate < 0 || bunnyStep < 0 || bunnyBounce < 0 || titleCreate < 0 ||
      titleDraw < 0) {
    return 1;
  }
  w.AddGlobalInit(init);

  test::ObjectDef ticker;
  ticker.name = "obj_ticker";
  ticker.persistent = true;
  ticker.events = {{0, 0, create}, {2, 0, alarm}};
  test::ObjectDef title;
  title.name = "obj_title";
  title.persistent = true;
  title.events = {{0, 0, titleCreate}, {8, 0, titleDraw}};
  const int titleObject = w.AddObject(title);
  int ballObjects[3];
  for (int i = 0; i < 3; ++i) {
    test::ObjectDef ball;
    ball.name = "obj_ball" + std::to_string(i);
    ball.sprite = balls[i];
    ball.events = {{0, 0, ballCreate}, {3, 0, ballStep}};
    ballObjects[i] = w.AddObject(ball);
  }
  test::ObjectDef block;
  block.name = "obj_block";
  block.sprite = blockSprite;
  block.solid = true;
  const int blockObject = w.AddObject(block);
  test::ObjectDef bunny;
  bunny.name = "obj_bunny";
  bunny.sprite = bunnySprite;
  bunny.events = {{0, 0, bunnyCreate}, {3, 0, bunnyStep}, {4, static_cast<uint32_t>(blockObject), bunnyBounce}};
  const int bunnyObject = w.AddObject(bunny);
  // The ticker's Draw event: the frames per second and the bunny count in the built-in font.
  const int status = AddCode(
      w, "gml_Object_obj_ticker_Draw_0",
      "push.i 16777215\nconv.i.v\ncall.i draw_set_colour 1\npopz.v\n"
      "push.s \"fps \"\nconv.s.v\npushbuiltin.v builtin.fps\ncall.i string 1\nadd.v.v\n"
      "push.s \"   bunnies \"\nconv.s.v\nadd.v.v\npush.i " + std::to_string(bunnyObject) +
          "\nconv.i.v\ncall.i instance_number 1\ncall.i string 1\nadd.v.v\n"
          "push.i 8\nconv.i.v\npush.i 8\nconv.i.v\ncall.i draw_text 3\npopz.v\n");
  if (status < 0) return 1;
  ticker.events.push_back({8, 0, status});
  const int tickerObject = w.AddObject(ticker);

  // The player, a yellow ball that follows the first room into the second: the arrow keys move
  // it, a click adds a bunny where it lands (a quick click reads as a release), Escape ends the
  // game.
  auto move = [&](const char* axis, const char* op) {
    return AddCode(w, std::string("gml_Object_obj_player_Keyboard_") + axis + op,
                   Self(axis) + "push.i 4\n" + op + ".i.v\npop.v.v self." + axis + "\n");
  };
  const int left = move("x", "sub"), right = move("x", "add"), up = move("y", "sub"),
            down = move("y", "add");
  const int click = AddCode(w, "gml_Object_obj_player_Mouse_56",
                            "push.i " + std::to_string(bunnyObject) +
                                "\nconv.i.v\npush.i 0\nconv.i.v\npushbuiltin.v builtin.mouse_y\n"
                                "pushbuiltin.v builtin.mouse_x\ncall.i instance_create_depth 4\n"
                                "popz.v\n");
  const int escape = AddCode(w, "gml_Object_obj_player_KeyPress_27",
                             Say("Demo: Escape pressed, the end") +
                                 "push.i 0\nconv.i.v\ncall.i game_end 1\npopz.v\n");
  if (left < 0 || right < 0 || up < 0 || down < 0 || click < 0 || escape < 0) return 1;
  test::ObjectDef player;
  player.name = "obj_player";
  player.sprite = balls[1];
  player.persistent = true;
  player.depth = -10;
  player.events = {{5, 37, left}, {5, 39, right}, {5, 38, up},  {5, 40, down},
                   {6, 56, click}, {9, 27, escape}};
  const int playerObject = w.AddObject(player);

  // The first room: the ticker, 18 balls spread over the room and 8 bunnies; the second: 40
  // bunnies above three blocks.
  int32_t id = 100001;
  std::vector<test::RoomInstanceDef> first = {{.x = 0, .y = 0, .object = tickerObject, .id = id},
                                               {.x = 0, .y = 0, .object = titleObject, .id = ++id},
                                               {.x = kRoomWidth / 2, .y = kRoomHeight / 2,
                                                .object = playerObject, .id = ++id}};
  for (int32_t i = 0; i < 18; ++i) {
    first.push_back({.x = 40 + (i * 97) % (kRoomWidth - 80), .y = 40 + (i * 61) % (kRoomHeight - 80),
                     .object = ballObjects[i % 3], .id = ++id});
  }
  for (int32_t i = 0; i < 8; ++i) {
    first.push_back({.x = 60 + i * 70, .y = 20 + (i * 37) % 120, .object = bunnyObject, .id = ++id});
  }
  std::vector<test::RoomInstanceDef> second;
  for (int32_t i = 0; i < 40; ++i) {
    second.push_back({.x = (i * 53) % (kRoomWidth - kBunnyW), .y = (i * 29) % (kRoomHeight / 2),
                      .object = bunnyObject, .id = ++id});
  }
  for (int32_t i = 0; i < 3; ++i) {
    second.push_back({.x = 60 + i * 230, .y = 360, .object = blockObject, .id = ++id});
  }
  const int firstIndex = w.AddRoom(Room("rm_first", firstRoom, tileBlue, 0.5f, 0.25f, first));
  const int lastIndex = w.AddRoom(Room("rm_second", secondRoom, tileGreen, -0.5f, 0.0f, second));
  w.gen8().roomOrder = {static_cast<uint32_t>(firstIndex), static_cast<uint32_t>(lastIndex)};
  w.gen8().lastInstanceId = static_cast<uint32_t>(id);

  if (!w.WriteFile(argv[1])) {
    std::fprintf(stderr, "make_demo_game: %s\n", w.error().c_str());
    return 1;
  }
  return 0;
}
