// Animated GIFs recorded from surfaces end to end: a game on the software OpenGL device fills
// surfaces, records them with the cube and with quantised palettes, saves a file and a buffer;
// the file is read back with giflib and described by giftext (giflib-tools).
#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/gif_decode.h"
#include "support/temp_dir.h"

namespace gif_recording_test {

namespace {

using namespace e2e;

// Builds a one-room game whose single obj_probe instance runs 'create' as its Create event, then
// plays it and returns the result with its log and saved files. The checks are EXPECT ones because
// gtest's ASSERT can't be used in a function that returns a value.
test::GameRunResult RunDrawingGame(const std::string& create) {
  test::GameHarness h;
  test::DataFileWriter w;
  w.AddScript("kxl_Script____struct___1", w.AddCode("kxl_Script____struct___1", "exit.i\n"), true);
  test::ObjectDef object;
  object.name = "obj_probe";
  const int32_t code = w.AddCode("gml_Object_obj_probe_Create_0", Resolve(create));
  EXPECT_GE(code, 0) << w.error();
  object.events.push_back({kCreate, 0, code});
  test::RoomDef room;
  room.name = "rm_main";
  w.AddOnlyRoomWithOneInstance(room, w.AddObject(object), 10, 20);
  w.gen8().windowWidth = 160;
  w.gen8().windowHeight = 120;
  EXPECT_TRUE(h.Write(w)) << w.error();
  test::GameRunOptions options;
  // Surfaces need a rendering device, so the game gets the off-screen driver, which needs no
  // display.
  options.videoDriver = "offscreen";
  return h.Run(options);
}

// Fills surface 'name' (64 x 64) with 'colour', then a filled rectangle of 'left' colour over
// x 0..31.
std::string FilledSurface(const std::string& name, int32_t colour, int32_t left) {
  // The target is reset last so that later drawing doesn't land in this surface. Columns 0 to 31
  // are 32 of the 64, which puts the edge between the two colours at x = 32.
  return Store(name, Call("surface_create", {I32(64), I32(64)})) +
         Drop(Call("surface_set_target", {Var(name)})) + Drop(Call("draw_clear", {I32(colour)})) +
         Drop(Call("draw_set_colour", {I32(left)})) +
         Drop(Call("draw_rectangle", {I32(0), I32(0), I32(31), I32(63), Bool(false)})) +
         Drop(Call("surface_reset_target"));
}

// Returns what giftext prints about the bytes. If the tool isn't installed, the shell still opens
// the pipe, the text stays empty and the counts taken from it are 0.
std::string GifTextOf(const std::string& bytes) {
  test::TempDir dir;
  const std::string path = dir.path() + "/out.gif";
  // The temporary stream closes at the end of this statement, so the file is complete before
  // giftext opens it.
  std::ofstream(path, std::ios::binary) << bytes;
  std::string text;
  FILE* pipe = popen(("giftext " + path).c_str(), "r");
  if (pipe == nullptr) return text;
  char buffer[512];
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  return text;
}

// Moves on by one character after a match, so overlapping matches count: "aa" is found twice in
// "aaa".
size_t Count(const std::string& text, const std::string& what) {
  size_t n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

using Rgb = std::array<uint8_t, 3>;

TEST(GifRecordingE2E, FramesPalettesBlocksAndErrors) {
  // Red sits in the low byte and blue in the high one, the reverse of the Rgb triples: kBlue,
  // 0xFF0000, reads back as {0, 0, 255}.
  constexpr int32_t kRed = 0x0000FF, kBlue = 0xFF0000, kLime = 0x00FF00;
  // The cases run in order in one game: "small frames" reuses surfaces s and t made by "frames".
  // Saving ends a GIF, so a second save gives -1 and its index is free again, which is why 'a'
  // gets 0 after 'g' did. A 20 x 20 frame is refused with the default palette but accepted when
  // the last argument, 0, picks the cube.
  const std::vector<Case> cases = {
      {"dimensions needed", Caught(Drop(Call("gif_open", {I32(64)}))),
       "gif_open: must specify dimensions for gif\n"},
      {"frames",
       FilledSurface("s", kRed, kRed) + FilledSurface("t", kBlue, kLime) +
           Store("g", Call("gif_open", {I32(64), I32(64), I32(kRed)})) + Show(Var("g")) +
           Show(Call("gif_add_surface", {Var("g"), Var("s"), I32(5), I32(0), I32(0), I32(0)})) +
           Show(Call("gif_add_surface", {Var("g"), Var("t"), I32(10)})) +
           Show(Call("gif_add_surface",
                     {Var("g"), Var("t"), I32(15), I32(48), I32(48), I32(0)})) +
           Show(Call("gif_add_surface", {Var("g"), I32(99), I32(1)})) +
           Show(Call("gif_add_surface", {I32(7), Var("s"), I32(1)})) +
           Show(Call("gif_save", {Var("g"), Str("anim.gif")})) +
           Show(Call("gif_save", {Var("g"), Str("again.gif")})),
       "0\n0\n0\n0\n-1\n-1\n0\n-1\n"},
      {"small frames",
       Store("a", Call("gif_open", {I32(20), I32(20)})) + Show(Var("a")) +
           Caught(Drop(Call("gif_add_surface", {Var("a"), Var("s"), I32(1)}))) +
           Show(Call("gif_add_surface", {Var("a"), Var("s"), I32(1), I32(0), I32(0), I32(0)})) +
           // 900 pixels: fewer samples than learning cycles.
           Store("b", Call("gif_open", {I32(30), I32(30)})) +
           Show(Call("gif_add_surface", {Var("b"), Var("t"), I32(2), I32(17), I32(0)})) +
           Show(Call("gif_add_surface", {Var("b"), Var("t"), I32(2), I32(17), I32(0), I32(1)})) +
           Show(Call("gif_save", {Var("b"), Str("small.gif")})) +
           Show(Call("gif_save_buffer", {Var("a")})) + Show(Call("gif_save_buffer", {Var("a")})) +
           Show(Call("gif_open", {I32(8), I32(8)})),
       "0\nGif too small\n0\n0\n0\n0\n0\n-1\n0\n"},
  };
  const auto [code, expected] = ScriptOfCases("", cases);
  const test::GameRunResult r = RunDrawingGame(code + GameEnd() + "exit.i\n");
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  // The second gif_save returned -1, so it must not have left a file either.
  EXPECT_EQ(r.savedFiles.count("again.gif"), 0u);

  const auto it = r.savedFiles.find("anim.gif");
  ASSERT_NE(it, r.savedFiles.end());
  const std::vector<uint8_t> bytes(it->second.begin(), it->second.end());
  const test::GifImage gif = test::DecodeGif(bytes);
  ASSERT_TRUE(gif.ok) << gif.error;
  EXPECT_EQ(gif.width, 64);
  EXPECT_EQ(gif.background, 224);
  // Only the three accepted surfaces became frames; the calls with surface 99 and GIF 7 added
  // none.
  ASSERT_EQ(gif.frames.size(), 3u);
  // Cube frame of the red surface: every pixel entry 224.
  for (const uint8_t index : gif.frames[0].raster) ASSERT_EQ(index, 224);
  // Entry 224 is 7 shifted left by 5, full red in the cube's top three bits. Its colour is the
  // middle of its cell, 7 * 32 + 15 = 239 for red, not the surface's exact 255.
  EXPECT_EQ(gif.frames[0].Colour(5, 5), (Rgb{239, 15, 31}));
  // Quantised frame of lime | blue: the palette holds both colours exactly.
  const test::GifReadFrame& q = gif.frames[1];
  for (int32_t y = 2; y < 62; y += 6) {
    EXPECT_EQ(q.Colour(4, y), (Rgb{0, 255, 0})) << y;
    EXPECT_EQ(q.Colour(27, y), (Rgb{0, 255, 0})) << y;
    EXPECT_EQ(q.Colour(36, y), (Rgb{0, 0, 255})) << y;
    EXPECT_EQ(q.Colour(60, y), (Rgb{0, 0, 255})) << y;
  }
  // The frame cut at (48, 48): blue where the surface is, the background index beyond.
  const test::GifReadFrame& cut = gif.frames[2];
  // A 64-wide surface cut at 48 leaves 16 x 16 pixels. Index 16 is the first pixel past them in
  // row 0 and 16 * 64 the first one below them; both take the background.
  EXPECT_EQ(cut.raster[0], 3);
  EXPECT_EQ(cut.raster[15 * 64 + 15], 3);
  EXPECT_EQ(cut.raster[16], 224);
  EXPECT_EQ(cut.raster[16 * 64], 224);
  EXPECT_EQ(cut.raster[63 * 64 + 63], 224);

  // giftext: a looping block and a graphics control block before every image.
  const std::string text = GifTextOf(it->second);
  EXPECT_EQ(Count(text, "GIF89 application block (Ext Code = 255"), 3u) << text;
  EXPECT_EQ(Count(text, "GIF89 graphics control (Ext Code = 249"), 3u) << text;
  EXPECT_EQ(Count(text, "Disposal Mode: 0"), 3u) << text;
  EXPECT_EQ(Count(text, "Transparency on: no"), 3u) << text;
  // Each delay is the third argument of one gif_add_surface call. The newline in the pattern keeps
  // 10 from matching a longer number such as 100.
  for (const char* delay : {"DelayTime: 5\n", "DelayTime: 10\n", "DelayTime: 15\n"}) {
    EXPECT_EQ(Count(text, delay), 1u) << delay << text;
  }
  EXPECT_NE(text.find("BackGround = 224"), std::string::npos) << text;
  EXPECT_NE(text.find("Image #3"), std::string::npos) << text;
  EXPECT_NE(text.find("GIF file terminated normally."), std::string::npos) << text;
  // The length is given because the pattern ends in zero bytes; without it the string would stop
  // after 13 of its 15 bytes.
  EXPECT_EQ(Count(it->second, std::string("NETSCAPE2.0\x03\x01\x00\x00", 15)), 3u);

  const auto small = r.savedFiles.find("small.gif");
  ASSERT_NE(small, r.savedFiles.end());
  const test::GifImage smallGif =
      test::DecodeGif(std::vector<uint8_t>(small->second.begin(), small->second.end()));
  ASSERT_TRUE(smallGif.ok) << smallGif.error;
  ASSERT_EQ(smallGif.frames.size(), 2u);
  // Cut at (17, 0) from lime | blue: lime at the left, blue from surface x 32 on.
  for (const test::GifReadFrame& f : smallGif.frames) {
    // Frame column 2 is surface x 19 and column 25 is x 42, on either side of the edge at 32.
    EXPECT_EQ(f.Colour(2, 10), (Rgb{0, 255, 0}));
    EXPECT_EQ(f.Colour(25, 10), (Rgb{0, 0, 255}));
  }
}

}  // namespace

}  // namespace gif_recording_test
