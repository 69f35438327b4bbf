// The video player end to end: a game opens a video written at test time, draws it with
// video_draw every frame and logs the surface's centre pixel whenever it changes, and logs the
// "type" of each asynchronous video event; the colours must arrive in the video's order, each
// after its presentation time, and the game ends at "video_end". A file that can't be played
// posts nothing and video_draw answers [-1, -1, -1].
#include <gtest/gtest.h>

#include <cstdlib>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/temp_dir.h"
#include "support/video_writer.h"

namespace video_test {

namespace {

using e2e::Call;
using e2e::GlobalVar;
using e2e::I32;
using e2e::Log;
using e2e::Resolve;
using e2e::Show;
using e2e::Store;
using e2e::StoreGlobal;
using e2e::Str;
using e2e::Var;
using test::DataFileWriter;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;

constexpr int32_t kCreate = 0;
constexpr int32_t kStep = 3;
constexpr int32_t kOther = 7;
constexpr int32_t kDraw = 8;

std::string Do(const std::string& function, const std::vector<std::string>& args = {}) {
  return Call(function, args) + "popz.v\n";
}
std::string Item(const std::string& array, int32_t index) {
  return Call("array_get", {Var(array), I32(index)});
}

// One object: its create event opens 'path'; its draw event calls video_draw, logs
// "draw <r0> <r2>" once, and "colour <pixel> <get_timer>" whenever the centre pixel of the returned
// surface changes; its kind-70 event logs the event's type and ends the game at "video_end"; its
// step event ends the game after 'lastFrame' frames. With 'freeOnce', the draw event frees the
// returned surface once, the first time it shows a colour, as a script that tidies up might.
void AddVideoGame(DataFileWriter& w, const std::string& path, int32_t lastFrame,
                  bool freeOnce = false) {
  test::ObjectDef object;
  object.name = "obj_video";
  auto add = [&](int32_t type, uint32_t subtype, const std::string& code) {
    const int32_t id = w.AddCode(
        "gml_Object_obj_video_" + std::to_string(type) + "_" + std::to_string(subtype),
        Resolve(code + "exit.i\n"));
    ASSERT_GE(id, 0) << w.error();
    object.events.push_back({type, subtype, id});
  };
  add(kCreate, 0,
      StoreGlobal("last", I32(-2)) + StoreGlobal("frame", I32(0)) + StoreGlobal("shown", I32(0)) +
          StoreGlobal("freed", I32(0)) +
          Log("begin") + Do("video_open", {Str(path)}) +
          Show(Call("video_get_status")));
  add(kDraw, 0,
      Store("r", Call("video_draw")) +
          // The first answer, once.
          "pushglobal.v global.shown\npush.i 0\nset.i.v eq\nbf drawn\n" +
          StoreGlobal("shown", I32(1)) +
          Show(Str("draw ") + Call("string", {Item("r", 0)}) + "add.v.v\n" + Str(" ") +
               "add.v.v\n" + Call("string", {Item("r", 2)}) + "add.v.v\n") +
          "drawn:\n" + Item("r", 0) + I32(0) + "set.v.v eq\nbf skip\n" +
          Store("p", Call("surface_getpixel", {Item("r", 1), I32(32), I32(24)})) + Var("p") +
          GlobalVar("last") + "set.v.v eq\nbt skip\n" + StoreGlobal("last", Var("p")) +
          Show(Str("colour ") + Call("string", {Var("p")}) + "add.v.v\n" + Str(" ") +
               "add.v.v\n" + Call("string", {Call("get_timer")}) + "add.v.v\n") +
          (freeOnce ? "pushglobal.v global.freed\npush.i 0\nset.i.v eq\nbf skip\n" +
                          StoreGlobal("freed", I32(1)) + Log("freed") +
                          Do("surface_free", {Item("r", 1)})
                    : std::string()) +
          "skip:\n" + StoreGlobal("frame", GlobalVar("frame") + I32(1) + "add.v.v\n"));
  add(kOther, 70,
      Store("t", Call("ds_map_find_value", {Var("async_load"), Str("type")})) +
          Show(Str("event ") + Var("t") + "add.v.v\n") + Var("t") + Str("video_end") +
          "set.v.v eq\nbf going\n" + Log("end") + Do("game_end", {I32(0)}) + "going:\n");
  add(kStep, 0,
      GlobalVar("frame") + I32(lastFrame) + "set.v.v gt\nbf running\n" + Log("out of time") +
          Log("end") + Do("game_end", {I32(0)}) + "running:\n");
  w.AddObject(object);
  test::RoomDef room;
  room.name = "rm_main";
  room.speed = 30;
  test::RoomLayerDef layer;
  layer.name = "Instances";
  room.instances.push_back({.x = 0, .y = 0, .object = 0, .id = 100001});
  layer.instanceIds.push_back(100001);
  room.layers.push_back(layer);
  w.gen8().roomOrder = {static_cast<uint32_t>(w.AddRoom(room))};
}

struct Sighting {
  uint32_t colour;  // as surface_getpixel gives it: 0xBBGGRR
  double timeUs;  // get_timer when first seen
};

std::vector<Sighting> Colours(const std::string& log) {
  std::vector<Sighting> out;
  std::istringstream lines(log);
  std::string line;
  while (std::getline(lines, line)) {
    if (line.rfind("colour ", 0) != 0) continue;
    std::istringstream fields(line.substr(7));
    double colour = 0;
    double timeUs = 0;
    fields >> colour >> timeUs;
    out.push_back({static_cast<uint32_t>(colour), timeUs});
  }
  return out;
}

bool Near(uint32_t bgr, uint32_t rgb) {
  const uint32_t asBgr = ((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF);
  for (int shift = 0; shift <= 16; shift += 8) {
    const int a = static_cast<int>((bgr >> shift) & 0xFF);
    const int b = static_cast<int>((asBgr >> shift) & 0xFF);
    if (std::abs(a - b) > 8) return false;
  }
  return true;
}

// Plays the red, green, blue clip and checks the colours' order and times.
void PlayClipAndCheck(bool freeOnce) {
  GameHarness h;
  test::SolidVideo video;
  // 800 ms each at 10 frames a second: long enough that a slow sanitized frame under load still
  // sees every colour.
  for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu}) video.colours.insert(video.colours.end(), 8, colour);
  const std::string path = h.dir() + "/clip.mp4";
  ASSERT_EQ(test::WriteSolidColourVideo(path, video), "");
  DataFileWriter w;
  AddVideoGame(w, path, 600, freeOnce);
  ASSERT_TRUE(h.Write(w)) << w.error();
  GameRunOptions options;
  options.videoDriver = "offscreen";
  const GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  const std::string log = e2e::Logged(r);
  // Opened (status 1, or 2 once the session has started), started, drawn, ended; the end ends
  // the game before the frame limit.
  EXPECT_TRUE(log.rfind("1\n", 0) == 0 || log.rfind("2\n", 0) == 0) << log;
  EXPECT_NE(log.find("event video_start\n"), std::string::npos) << log;
  EXPECT_NE(log.find("draw 0 -1\n"), std::string::npos) << log;
  EXPECT_NE(log.find("event video_end\n"), std::string::npos) << log;
  EXPECT_EQ(log.find("out of time"), std::string::npos) << log;

  // Apart from the empty frame before the first one arrives, the surface shows red, then green,
  // then blue, each first seen no sooner than its time: 800 ms after the one before.
  const uint32_t order[] = {0xFF0000, 0x00FF00, 0x0000FF};
  size_t next = 0;
  double firstSeen[3] = {-1, -1, -1};
  for (const Sighting& s : Colours(log)) {
    if (next < 3 && Near(s.colour, order[next])) {
      firstSeen[next] = s.timeUs;
      ++next;
    } else if (next > 0 && Near(s.colour, order[next - 1])) {
      continue;  // a near repeat of the colour being shown
    } else {
      EXPECT_EQ(next, 0u) << "unexpected colour " << s.colour << " at " << s.timeUs << "\n"
                          << log;
    }
  }
  ASSERT_EQ(next, 3u) << log;
  EXPECT_LT(firstSeen[0], firstSeen[1]);
  EXPECT_GE(firstSeen[1] - firstSeen[0], 600000.0) << log;  // 800 ms, less a late first sighting
  EXPECT_GE(firstSeen[2] - firstSeen[1], 600000.0) << log;
  EXPECT_EQ(log.find("freed\n") != std::string::npos, freeOnce) << log;
}

TEST(VideoE2E, FramesReachTheSurfaceInOrderAndTheEndEndsTheGame) { PlayClipAndCheck(false); }

// A script that frees the surface video_draw handed it gets a new one at the next call, and the
// frames go on arriving there.
TEST(VideoE2E, AFreedSurfaceIsMadeAgain) { PlayClipAndCheck(true); }

TEST(VideoE2E, AnUnplayableFilePostsNothingAndDrawsNothing) {
  GameHarness h;
  const std::string path = h.dir() + "/broken.mp4";
  test::WriteFile(path, "not a video");
  DataFileWriter w;
  AddVideoGame(w, path, 5);
  ASSERT_TRUE(h.Write(w)) << w.error();
  GameRunOptions options;
  options.videoDriver = "offscreen";
  const GameRunResult r = h.Run(options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r), "0\ndraw -1 -1\nout of time\n") << e2e::Describe(r);
}

}  // namespace

}  // namespace video_test
