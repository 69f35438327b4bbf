// Sprite copies and edits end to end on pixels: duplicating sprites that draw from the file's
// pages (also one stored at half scale), merging frames of another size, assigning one sprite to
// another index, alpha from another sprite's frames, frames appended from a surface, and the
// refusals of each in their order.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/image_writers.h"
#include "support/png_image.h"

namespace sprite_edit_test {

namespace {

using e2e::Call;
using e2e::Caught;
using e2e::Describe;
using e2e::Drop;
using e2e::I32;
using e2e::Logged;
using e2e::Member;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;
using test::DataFileWriter;
using test::RgbaWord;

// Checks sprite copying and editing through a single game run. A script is put together from a
// prelude and a list of cases, each pairing script text with the log lines it should give, and it
// runs in the game's create code. The log is compared first, then the PNG strips the script saved
// are decoded and compared frame by frame. The cases share one sprite table and run in order, so
// an edit made by one is seen by those after it. The helpers that take sprite arguments return
// script text and touch no sprite themselves.
constexpr uint32_t kRed = RgbaWord(255, 0, 0);
constexpr uint32_t kGreen = RgbaWord(0, 255, 0);
constexpr uint32_t kBlue = RgbaWord(0, 0, 255);
constexpr uint32_t kYellow = RgbaWord(255, 255, 0);
constexpr uint32_t kCyan = RgbaWord(0, 255, 255);
constexpr uint32_t kMagenta = RgbaWord(255, 0, 255);
constexpr uint32_t kWhite = RgbaWord(255, 255, 255);
constexpr uint32_t kDark = RgbaWord(64, 64, 64);
constexpr uint32_t kLight = RgbaWord(192, 192, 192);

// A horizontal strip of frames of one colour each, w x h a frame.
std::string StripPng(uint32_t w, uint32_t h, const std::vector<uint32_t>& colours) {
  // PNG colour type 6 is RGBA, so each pixel must add four samples. The loops go row by row
  // because the samples are laid out in scanline order.
  test::PngDescription d;
  d.width = w * static_cast<uint32_t>(colours.size());
  d.height = h;
  d.colourType = 6;
  for (uint32_t y = 0; y < h; ++y) {
    for (uint32_t x = 0; x < d.width; ++x) {
      // The column picks the frame: with w = 32, x = 40 gives colour 1, the second frame.
      const uint32_t c = colours[x / w];
      // The low byte goes out first, so the samples come in R, G, B, A order because RgbaWord
      // keeps red in the low byte.
      for (int i = 0; i < 4; ++i) d.samples.push_back(static_cast<uint16_t>((c >> (8 * i)) & 0xFF));
    }
  }
  const std::vector<uint8_t> bytes = test::WritePng(d);
  return std::string(bytes.begin(), bytes.end());
}

// Sprites of the file:
//   0 "spr_three": 16 x 16, frames red, green, blue at x 0, 16, 32 of one 64 x 64 texture;
//   1 "spr_half": 16 x 16 drawn from an 8 x 8 yellow page (stored at half scale);
//   2 "spr_vec" a vector sprite, 3 "spr_rig" a skeleton sprite, slot 4 empty.
// Added at run time, in this order: 5 four 64 x 64 frames (red, green, blue, magenta), 6 two
// 32 x 32 frames (yellow, cyan) with origin (3, 4), 7 five white 8 x 8 frames, 8 two grey 8 x 8
// frames (dark, light).
void AddAssets(DataFileWriter& w) {
  // White fills what no frame should draw, so a copy that reads below its 16-pixel page shows up
  // as a wrong colour.
  std::vector<uint32_t> pixels(64 * 64, kWhite);
  for (uint32_t y = 0; y < 16; ++y) {
    for (uint32_t x = 0; x < 64; ++x) {
      const uint32_t colours[] = {kRed, kGreen, kBlue, kYellow};
      // Four bands 16 pixels wide: x = 47 is still blue, x = 48 is the first yellow column.
      pixels[y * 64 + x] = colours[x / 16];
    }
  }
  w.AddTexture({.blob = test::RawTextureBlob(64, 64, pixels)});
  for (int16_t i = 0; i < 3; ++i) {
    // The order of the AddTexturePage calls sets the page numbers that the sprites' frame lists
    // use, so a page inserted before these would shift every frame below.
    w.AddTexturePage({.x = static_cast<int16_t>(16 * i), .width = 16, .height = 16,
                      .cropWidth = 16, .cropHeight = 16, .originalWidth = 16,
                      .originalHeight = 16, .texture = 0});
  }
  // The page starts in the yellow band. It stores 8 x 8 pixels for a drawn area of 16 x 16, which
  // is why the half-scale case expects w 8 but crop_width 16.
  w.AddTexturePage({.x = 48, .width = 8, .height = 8, .cropWidth = 16, .cropHeight = 16,
                    .originalWidth = 16, .originalHeight = 16, .texture = 0});
  w.AddSprite({.name = "spr_three", .width = 16, .height = 16, .bboxRight = 15,
               .bboxBottom = 15, .frames = {0, 1, 2}});
  w.AddSprite({.name = "spr_half", .width = 16, .height = 16, .frames = {3}});
  // The vector and skeleton sprites are here to be refused, so their contents are minimal. Their
  // positions matter, since the cases name them as 2 and 3.
  w.AddSprite({.name = "spr_vec", .form = test::SpriteFrameCountForm::kExtended, .type = 1,
               .frames = {0}, .vectorVersion = 8, .vectorBlock = {0, 0, 0, 0}});
  w.AddSprite({.name = "spr_rig", .form = test::SpriteFrameCountForm::kExtended, .type = 2,
               .skeletonJson = "{}", .skeletonTextures = {{1, 1, {0}}}});
  // The empty slot must stay last: it takes index 4, and sprites added at run time then start at
  // 5.
  w.AddEmptySpriteSlot();
}

// The index that sprite_add returns is dropped, so the cases depend on the order of the Add calls
// to know their sprites. The two zeros between the frame count and the origin switch off
// background removal and smoothing.
std::string Add(const std::string& file, int32_t frames, int32_t x = 0, int32_t y = 0) {
  return Drop(Call("sprite_add", {Str(file), I32(frames), I32(0), I32(0), I32(x), I32(y)}));
}

std::string Ask(const std::string& name, const std::vector<std::string>& args) {
  return Show(Call(name, args));
}

// Member 'name' of frame 0 of sprite_get_info of the sprite 'of'.
std::string FrameField(const std::string& of, const std::string& name) {
  // sprite_get_info runs again at every use, so the value is the one the sprite has at that point
  // of the script, not an earlier snapshot.
  return Show(Member(Call("array_get", {Member(Call("sprite_get_info", {of}), "frames"), I32(0)}),
                     name));
}

// Logs one line in either case: the error's text, or "no error" when the call returns. Drop
// removes the result of a call that succeeds, so nothing is left on the stack.
std::string Raised(const std::string& name, const std::vector<std::string>& args) {
  return Caught(Drop(Call(name, args)));
}

// Takes a square of side w from the surface's top left corner. It goes through Raised, so even a
// successful append logs a line, "no error".
std::string FromSurface(int32_t sprite, const std::string& surface, int32_t w) {
  return Raised("sprite_add_from_surface",
                {I32(sprite), surface, I32(0), I32(0), I32(w), I32(w), I32(0), I32(0)});
}

test::PngImage Saved(const test::GameRunResult& r, const std::string& name) {
  test::PngImage png;
  const auto it = r.savedFiles.find(name);
  // EXPECT is used because ASSERT needs a function that returns void. When the file is missing, an
  // empty image goes back and the size checks of the caller fail as well.
  EXPECT_NE(it, r.savedFiles.end()) << name << "\n" << Describe(r);
  std::string error;
  if (it != r.savedFiles.end()) EXPECT_TRUE(test::DecodePng(it->second, &png, &error)) << error;
  return png;
}

// Frame n of a strip of w x h frames is all 'colours[n]'.
void ExpectStrip(const test::PngImage& png, int32_t w, int32_t h,
                 const std::vector<uint32_t>& colours, const char* what) {
  // The total width also checks the frame count: six frames of 64 must give 384, so a missing or
  // extra frame fails here even if the others are right.
  EXPECT_EQ(png.width, w * static_cast<int32_t>(colours.size())) << what;
  EXPECT_EQ(png.height, h) << what;
  for (size_t n = 0; n < colours.size(); ++n) {
    // Frame n starts at x = w * n, so frame 5 of the merged strip covers x 320 to 383.
    EXPECT_TRUE(test::RegionIs(png, w * static_cast<int32_t>(n), 0, w, h, colours[n]))
        << what << " frame " << n;
  }
}

TEST(SpriteEditE2E, CopiesAndEditsChangeThePixels) {
  // The four adds take indices 5 to 8 in this order. The surface is cleared to 255, which is red
  // because the low byte of a colour is red, and the target must be reset before the cases run.
  const std::string prelude =
      Add("four.png", 4) + Add("two.png", 2, 3, 4) + Add("five.png", 5) + Add("grey.png", 2) +
      Store("surf", Call("surface_create", {I32(8), I32(8)})) +
      Drop(Call("surface_set_target", {Var("surf")})) + Drop(Call("draw_clear", {I32(255)})) +
      Drop(Call("surface_reset_target"));
  // The order of the cases matters. The merge refusals need sprite 0 while it still draws from the
  // file's pages; the assign case then gives it two 32 x 32 frames, so the later page refusals use
  // sprite 1. The alpha case reads sprite 8 while it has two frames; once the surface case has
  // appended a third, the cycle over five frames would be 0, 1, 2, 0, 1. The last case expects
  // that third frame to be still the only addition.
  const auto [code, expected] = e2e::ScriptOfCases(
      prelude,
      {
          {"duplicating three frames from the file's pages: a new named slot with owned frames "
           "of the same drawn size",
           Store("d", Call("sprite_duplicate", {I32(0)})) + Show(Var("d")) +
               Ask("sprite_get_name", {Var("d")}) + Ask("sprite_get_number", {Var("d")}) +
               Ask("sprite_get_width", {Var("d")}) + FrameField(Var("d"), "crop_width") +
               Drop(Call("sprite_save_strip", {Var("d"), Str("dup.png")})),
           "9\n__newsprite9\n3\n16\n16\n"},
          {"a page stored at half scale: bitmaps at the stored size, entries drawn at full size",
           Store("h", Call("sprite_duplicate", {I32(1)})) + FrameField(Var("h"), "w") +
               FrameField(Var("h"), "crop_width") + FrameField(Var("h"), "crop_height") +
               FrameField(Var("h"), "original_width") + Ask("sprite_get_width", {Var("h")}),
           "8\n16\n16\n16\n16\n"},
          {"duplicate: a missing sprite -1; vector and skeleton sprites refused",
           Ask("sprite_duplicate", {I32(4)}) + Ask("sprite_duplicate", {I32(99)}) +
               Raised("sprite_duplicate", {I32(2)}) + Raised("sprite_duplicate", {I32(3)}),
           "-1\n-1\nsprite_duplicate: not supported for vector sprites\n"
           "sprite_duplicate: not supported for skeleton based sprites\n"},
          {"merging two 32 x 32 frames into four of 64 x 64: six frames of 64 x 64",
           Store("m", Call("sprite_duplicate", {I32(5)})) +
               Drop(Call("sprite_merge", {Var("m"), I32(6)})) +
               Ask("sprite_get_number", {Var("m")}) + Ask("sprite_get_width", {Var("m")}) +
               Ask("sprite_get_height", {Var("m")}) + Ask("sprite_get_number", {I32(6)}) +
               Drop(Call("sprite_save_strip", {Var("m"), Str("merged.png")})),
           "6\n64\n64\n2\n"},
          {"merge refusals in their order; pages without bitmaps last",
           Raised("sprite_merge", {I32(99), I32(0)}) + Raised("sprite_merge", {I32(0), I32(4)}) +
               Raised("sprite_merge", {I32(2), I32(3)}) +
               Raised("sprite_merge", {I32(0), I32(2)}) +
               Raised("sprite_merge", {I32(3), I32(2)}) +
               Raised("sprite_merge", {I32(3), I32(0)}) +
               Raised("sprite_merge", {I32(0), I32(3)}) +
               Raised("sprite_merge", {I32(0), I32(6)}) +
               Raised("sprite_merge", {I32(6), I32(0)}) + Ask("sprite_get_number", {I32(0)}) +
               Ask("sprite_get_number", {I32(6)}),
           "Cannot merge to or from non-existing sprite\n"
           "Cannot merge to or from non-existing sprite\n"
           "sprite_merge: not supported for vector sprites - destination sprite is a vector "
           "sprite\n"
           "sprite_merge: not supported for vector sprites - source sprite is a vector sprite\n"
           "sprite_merge: not supported for vector sprites - source sprite is a vector sprite\n"
           "sprite_merge: not supported for skeleton based sprites - destination sprite is a "
           "skeleton sprite\n"
           "sprite_merge: not supported for skeleton based sprites - source sprite is a "
           "skeleton sprite\n"
           "sprite_merge() requires the destination sprite to have been duplicated\n"
           "sprite_merge() requires the source sprite to have been duplicated\n3\n2\n"},
          {"merging a sprite with itself doubles its frames",
           Store("t", Call("sprite_duplicate", {I32(6)})) +
               Drop(Call("sprite_merge", {Var("t"), Var("t")})) +
               Ask("sprite_get_number", {Var("t")}) +
               Drop(Call("sprite_save_strip", {Var("t"), Str("self.png")})),
           "4\n"},
          {"assigning sprite 6 to sprite 0: name and index kept; frames, size, origin, box taken",
           Drop(Call("sprite_assign", {I32(0), I32(6)})) + Ask("sprite_get_name", {I32(0)}) +
               Ask("asset_get_index", {Str("spr_three")}) + Ask("sprite_get_number", {I32(0)}) +
               Ask("sprite_get_width", {I32(0)}) + Ask("sprite_get_height", {I32(0)}) +
               Ask("sprite_get_xoffset", {I32(0)}) + Ask("sprite_get_yoffset", {I32(0)}) +
               Ask("sprite_get_bbox_right", {I32(0)}) + Ask("sprite_get_bbox_bottom", {I32(6)}) +
               Drop(Call("sprite_save_strip", {I32(0), Str("assigned.png")})),
           "spr_three\n0\n2\n32\n32\n3\n4\n31\n31\n"},
          {"assign refusals in their order; an empty destination slot is missing too",
           Raised("sprite_assign", {I32(99), I32(6)}) +
               Raised("sprite_assign", {I32(6), I32(-1)}) +
               Raised("sprite_assign", {I32(4), I32(6)}) +
               Raised("sprite_assign", {I32(2), I32(3)}) +
               Raised("sprite_assign", {I32(6), I32(2)}) +
               Raised("sprite_assign", {I32(3), I32(2)}) +
               Raised("sprite_assign", {I32(3), I32(6)}) +
               Raised("sprite_assign", {I32(6), I32(3)}) + Ask("sprite_exists", {I32(4)}),
           "Cannot assign to or from non-existing sprite\n"
           "Cannot assign to or from non-existing sprite\n"
           "Cannot assign to or from non-existing sprite\n"
           "sprite_assign: not supported for vector sprites - destination sprite is a vector "
           "sprite\n"
           "sprite_assign: not supported for vector sprites - source sprite is a vector sprite\n"
           "sprite_assign: not supported for vector sprites - source sprite is a vector sprite\n"
           "sprite_assign: not supported for skeleton based sprites - destination sprite is a "
           "skeleton sprite\n"
           "sprite_assign: not supported for skeleton based sprites - source sprite is a "
           "skeleton sprite\n0\n"},
          {"alpha from a two-frame sprite over five frames cycles source frames 0, 1, 0, 1, 0",
           Drop(Call("sprite_set_alpha_from_sprite", {I32(7), I32(8)})) +
               Ask("sprite_get_number", {I32(7)}) +
               Drop(Call("sprite_save_strip", {I32(7), Str("alpha.png")})),
           "5\n"},
          {"alpha refusals: a missing sprite does nothing; vector, skeleton, file pages",
           Raised("sprite_set_alpha_from_sprite", {I32(99), I32(7)}) +
               Raised("sprite_set_alpha_from_sprite", {I32(2), I32(7)}) +
               Raised("sprite_set_alpha_from_sprite", {I32(7), I32(3)}) +
               Raised("sprite_set_alpha_from_sprite", {I32(1), I32(8)}) +
               Raised("sprite_set_alpha_from_sprite", {I32(8), I32(1)}),
           "no error\n"
           "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to change "
           "is a vector sprite\n"
           "sprite_set_alpha_from_sprite: not supported with vector sprites - sprite to derive "
           "transparency from is a vector sprite\n"
           "sprite_set_alpha_from_sprite() requires the destination sprite to have been "
           "duplicated\n"
           "sprite_set_alpha_from_sprite() requires the source sprite to have been duplicated\n"},
          {"a 4 x 4 surface rectangle appended to 8 x 8 frames is stretched to the frame size",
           FromSurface(8, Var("surf"), 4) + Ask("sprite_get_number", {I32(8)}) +
               Ask("sprite_get_width", {I32(8)}) +
               Drop(Call("sprite_save_strip", {I32(8), Str("added.png")})),
           "no error\n3\n8\n"},
          {"add_from_surface refusals; a missing sprite or unreadable surface adds nothing",
           FromSurface(2, Var("surf"), 4) + FromSurface(3, Var("surf"), 4) +
               FromSurface(1, Var("surf"), 4) + FromSurface(99, Var("surf"), 4) +
               FromSurface(8, I32(999), 4) + Ask("sprite_get_number", {I32(8)}) +
               Ask("sprite_get_number", {I32(1)}),
           "sprite_add_from_surface: not supported with vector sprites\n"
           "sprite_add_from_surface: not supported with vector sprites\n"
           "sprite_add_from_surface() requires the destination sprite to have been "
           "duplicated\nno error\nno error\n3\n1\n"},
      });
  e2e::Game game;
  game.create = code;
  game.probeX = game.probeY = 0;
  game.assets = AddAssets;
  // The names must match those in the prelude, and each strip must hold as many colours as its Add
  // call has frames, or the strip would be cut at the wrong width.
  game.files = [](test::GameHarness& h) {
    h.WriteBytes(StripPng(64, 64, {kRed, kGreen, kBlue, kMagenta}), h.dir() + "/four.png");
    h.WriteBytes(StripPng(32, 32, {kYellow, kCyan}), h.dir() + "/two.png");
    // The parentheses make five white entries; braces would make a list of two values, 5 and
    // kWhite.
    h.WriteBytes(StripPng(8, 8, std::vector<uint32_t>(5, kWhite)), h.dir() + "/five.png");
    h.WriteBytes(StripPng(8, 8, {kDark, kLight}), h.dir() + "/grey.png");
  };
  test::GameRunOptions options;
  // The surface calls render, so the run asks for a video driver that needs no window.
  options.videoDriver = "offscreen";
  const test::GameRunResult r = e2e::RunGame(game, options);
  // A run that timed out has no complete log or files, so the test stops here rather than report
  // every later check as well.
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(Logged(r), expected) << Describe(r);
  ExpectStrip(Saved(r, "dup.png"), 16, 16, {kRed, kGreen, kBlue}, "duplicate");
  // Sprite 5's frames stay in front and sprite 6's follow. The last two must be filled to 64 x 64,
  // so the 32 x 32 frames have to be stretched, not padded.
  ExpectStrip(Saved(r, "merged.png"), 64, 64, {kRed, kGreen, kBlue, kMagenta, kYellow, kCyan},
              "merge");
  // The source frames are the two present when the merge begins, so they repeat once and the
  // appended copies are not merged again.
  ExpectStrip(Saved(r, "self.png"), 32, 32, {kYellow, kCyan, kYellow, kCyan}, "self merge");
  ExpectStrip(Saved(r, "assigned.png"), 32, 32, {kYellow, kCyan}, "assign");
  // The grey level of the source frame becomes the alpha: kDark is 64 and kLight is 192. The white
  // colour itself must not change.
  const uint32_t dim = RgbaWord(255, 255, 255, 64);
  const uint32_t bright = RgbaWord(255, 255, 255, 192);
  ExpectStrip(Saved(r, "alpha.png"), 8, 8, {dim, bright, dim, bright, dim}, "alpha");
  // The red frame must fill 8 x 8 although 4 x 4 pixels were taken, and the two grey frames before
  // it must be untouched.
  ExpectStrip(Saved(r, "added.png"), 8, 8, {kDark, kLight, kRed}, "from surface");
  // An unreadable surface raises no error in the script, so its warning has to be looked for on
  // standard output. An empty result means that nothing was missing.
  EXPECT_EQ(test::GameRunResult::MissingInOrder(r.out,
                                                {"sprite_add_from_surface: cannot read surface "
                                                 "999\n"}),
            "")
      << r.out;
}

}  // namespace

}  // namespace sprite_edit_test
