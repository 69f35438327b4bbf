// Vertex formats and vertex buffers end to end: games made by the test writer and assembler,
// run by the runner. The refusals are compared as the messages the scripts catch; the contents
// of buffers are checked by drawing them into surfaces saved as PNG files.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

namespace vertex_buffers_test {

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
using e2e::Var;

std::string Do(const std::string& f, const std::vector<std::string>& args = {}) {
  return Drop(Call(f, args));
}
// Logs the message a call raises ("no error" when none).
std::string Err(const std::string& f, const std::vector<std::string>& args = {}) {
  return Caught(Do(f, args));
}

// position (2 floats), colour, texture coordinate: stride 20, in "fmt".
const std::string kMakeFormat = Do("vertex_format_begin") + Do("vertex_format_add_position") +
                                Do("vertex_format_add_colour") +
                                Do("vertex_format_add_textcoord") +
                                Store("fmt", Call("vertex_format_end"));

// One whole vertex of fmt, its three elements written in the order the format declares them. That
// order keeps the out-of-order warning from the log, and in release mode it is what puts each
// value in its right place.
std::string Vertex(const std::string& b, int x, int y, int colour) {
  return Do("vertex_position", {b, I32(x), I32(y)}) +
         Do("vertex_colour", {b, I32(colour), Real("1")}) +
         Do("vertex_texcoord", {b, I32(0), I32(0)});
}

// The four cases run in one game, so the ids count on through them: 16777216 (2 to the power 24)
// and 16777217 in the first, 16777218 in the second in spite of the deletes, 16777219 in the last.
// Ending one more format in a case shifts the ids after it.
TEST(VertexFormatsE2E, IdsElementsAndRefusals) {
  // Holds 32 adds, which fill a format to its limit. In the last case they follow a refused begin
  // and four refused custom elements and still all fit: a refusal neither closes the open format
  // nor uses up an element.
  std::string sixteen;
  for (int i = 0; i < 32; ++i) sixteen += Do("vertex_format_add_position");
  e2e::ExpectCases("", {
      {"begin yields -1, the first format is 16777216, then 16777217",
       Show(Call("vertex_format_begin")) + Do("vertex_format_add_position") +
           Show(Call("vertex_format_end")) + kMakeFormat + Show(Var("fmt")),
       "-1\n16777216\n16777217\n"},
      {"a deleted id is never handed out again; deleting twice does nothing",
       Do("vertex_format_delete", {I32(16777216)}) + Do("vertex_format_delete", {I32(16777216)}) +
           Do("vertex_format_delete", {I32(99)}) + Do("vertex_format_begin") +
           Do("vertex_format_add_normal") + Show(Call("vertex_format_end")),
       "16777218\n"},
      {"adds and ends without a begun format",
       Err("vertex_format_add_position") + Err("vertex_format_add_colour") +
           Err("vertex_format_add_texcoord") + Err("vertex_format_add_custom", {I32(1), I32(1)}) +
           Err("vertex_format_end"),
       "vertex_format_add_position(): haven't started a new format.\n"
       "vertex_format_add_colour(): haven't started a new format.\n"
       "vertex_format_add_textcoord(): haven't started a new format.\n"
       "vertex_format_add_custom(): haven't started a new format.\n"
       "vertex_format_end(): Can't end format, you haven't started one yet.\n"},
      {"a second begin, custom types and usages, the 33rd element",
       Do("vertex_format_begin") + Err("vertex_format_begin") +
           Err("vertex_format_add_custom", {I32(7), I32(1)}) +
           Err("vertex_format_add_custom", {I32(0), I32(1)}) +
           Err("vertex_format_add_custom", {I32(1), I32(15)}) +
           Err("vertex_format_add_custom", {I32(1), I32(0)}) + sixteen +
           Err("vertex_format_add_position") + Err("vertex_format_add_custom", {I32(1), I32(5)}) +
           Show(Call("vertex_format_end")),
       "vertex_format_begin(): Can't start a new format, still creating another one.\n"
       "vertex_format_add_custom(): illegal types\n"
       "vertex_format_add_custom(): illegal types\n"
       "vertex_format_add_custom(): illegal usage\n"
       "vertex_format_add_custom(): illegal usage\n"
       "vertex_format_add_position(): Too many elements\n"
       "vertex_format_add_custom(): Too many elements\n"
       "16777219\n"},
  });
}

// The cases share fmt and b, and each starts from the state the one before left. The second leaves
// b begun after its refused writes, so the third writes with no vertex_begin. A vertex_end inside
// a vertex is refused but keeps b open, and succeeds once the vertex is whole. The count is then
// 1, not 4, because the second begin discarded the first case's three vertices.
TEST(VertexBuffersE2E, CountsSizesAndRefusals) {
  // b takes slot 0, so the ext buffer of the fifth case gets slot 1; deleting it frees the slot
  // and the next create answers 1. The sixth case freezes b, which can't be begun again after
  // that, so cases that write to b have to come earlier.
  const std::string b = Var("b");
  std::string three;
  for (int i = 0; i < 3; ++i) three += Vertex(b, i, i, 0xFF);
  // In the last case 100 bytes hold exactly four vertices from offset 20: 20 + 4 x 20 = 100, hence
  // 4 vertices and 80 bytes. The count 4294967295 is the largest unsigned 32-bit number; times 20
  // it no longer fits in 32 bits, so a size worked out in that width would wrap around.
  e2e::ExpectCases(kMakeFormat + Store("b", Call("vertex_create_buffer")), {
      {"three whole vertices: count 3; the default buffer is 32768 bytes",
       Do("vertex_begin", {b, Var("fmt")}) + three + Do("vertex_end", {b}) +
           Show(Call("vertex_get_number", {b})) + Show(Call("vertex_get_buffer_size", {b})),
       "3\n32768\n"},
      {"writing before vertex_begin, or a type the format lacks",
       Err("vertex_position", {b, I32(1), I32(2)}) + Do("vertex_begin", {b, Var("fmt")}) +
           Err("vertex_normal", {b, I32(0), I32(0), I32(1)}) +
           Err("vertex_float4", {b, I32(0), I32(0), I32(1), I32(1)}),
       "VERTEX BUILDER: Must use vertex_begin() before writing to buffer\n"
       "VERTEX BUILDER: Vertex format does not contain selected type.\n\n\n"
       "VERTEX BUILDER: Vertex format does not contain selected type.\n\n\n"},
      {"an element written twice, an end inside a vertex, a submit before the end",
       Do("vertex_position", {b, I32(1), I32(2)}) + Err("vertex_position", {b, I32(1), I32(2)}) +
           Err("vertex_end", {b}) + Do("vertex_colour", {b, I32(0), Real("1")}) +
           Do("vertex_texcoord", {b, I32(0), I32(0)}) + Do("vertex_end", {b}) +
           Show(Call("vertex_get_number", {b})),
       "VERTEX BUILDER: element already written, must write the whole vertex first\n\n\n"
       "Must finish writing vertex before end.\n1\n"},
      {"primitive types 0 and 7; bad buffers",
       Err("vertex_submit", {b, I32(0), I32(-1)}) + Err("vertex_submit", {b, I32(7), I32(-1)}) +
           Err("vertex_submit", {I32(99), I32(4), I32(-1)}) +
           Err("vertex_begin", {I32(99), Var("fmt")}) + Err("vertex_begin", {b, I32(5)}) +
           Err("vertex_get_number", {I32(-1)}) + Err("vertex_delete_buffer", {I32(99)}) +
           Caught(Show(Call("vertex_get_buffer_size", {I32(99)}))),
       "vertex_submit: Primitive type error.\nvertex_submit: Primitive type error.\n"
       "vertex_submit: Illegal vertex buffer specified.\n"
       "Illegal vertex buffer specified\nIllegal vertex format specified\n"
       "vertex_get_number: specified vertex buffer doesn't exists\n"
       "vertex_delete_buffer: Invalid vertex buffer specified\n"
       "Vertex Buffer index is out of range\n"},
      {"the ext size has a minimum of 256; a freed slot is reused",
       Store("e", Call("vertex_create_buffer_ext", {I32(10)})) +
           Show(Call("vertex_get_buffer_size", {Var("e")})) +
           Do("vertex_delete_buffer", {Var("e")}) +
           Caught(Show(Call("vertex_get_buffer_size", {Var("e")}))) +
           Show(Call("vertex_create_buffer")),
       "256\nVertex Buffer index is out of range\n1\n"},
      {"a frozen buffer keeps its size, refuses writes, fans and a second freeze",
       Show(Call("vertex_freeze", {b})) + Show(Call("vertex_get_buffer_size", {b})) +
           Err("vertex_begin", {b, Var("fmt")}) + Err("vertex_position", {b, I32(1), I32(2)}) +
           Err("vertex_submit", {b, I32(6), I32(-1)}) + Err("vertex_freeze", {b}),
       "0\n32768\nIllegal vertex buffer specified\n"
       "VERTEX BUILDER: Illegal vertex buffer specified.\n"
       "vertex_submit: Primitive type error.\nvertex_freeze: Illegal vertex buffer specified.\n"},
      {"buffers from byte buffers: the used size, hostile counts and offsets refused",
       Store("raw", Call("buffer_create", {I32(100), I32(0), I32(1)})) +
           Store("v", Call("vertex_create_buffer_from_buffer_ext",
                           {Var("raw"), Var("fmt"), I32(20), I32(4)})) +
           Show(Call("vertex_get_number", {Var("v")})) +
           Show(Call("vertex_get_buffer_size", {Var("v")})) +
           Caught(Show(Call("vertex_create_buffer_from_buffer_ext",
                            {Var("raw"), Var("fmt"), I32(0), Real("4294967295")}))) +
           Caught(Show(Call("vertex_create_buffer_from_buffer_ext",
                            {Var("raw"), Var("fmt"), I32(-5), I32(2)}))) +
           Err("vertex_create_buffer_from_buffer", {I32(77), Var("fmt")}) +
           Err("vertex_create_buffer_from_buffer", {Var("raw"), I32(3)}),
       "4\n80\n"
       "vertex_create_buffer_from_buffer_ext: could not create vertex buffer\n"
       "vertex_create_buffer_from_buffer_ext: could not create vertex buffer\n"
       "vertex_create_buffer_from_buffer: specified buffer doesn't exists\n"
       "vertex_create_buffer_from_buffer: specified vertex format doesn't exist\n"},
  });
}

}  // namespace

namespace {

// ---- Pixels ----

// A 'w' x 64 surface cleared to opaque black, 'draw' into it, saved as "<name>.png".
std::string Picture(const std::string& name, const std::string& draw, int w = 64) {
  // Clearing to alpha 1 makes whatever the draw leaves alone compare as opaque black. The target
  // is reset before the save and the free, so the surface is no longer in use when it goes away.
  // The pictures reuse 's', as each frees its own surface.
  return Store("s", Call("surface_create", {I32(w), I32(64)})) +
         Do("surface_set_target", {Var("s")}) + Do("draw_clear_alpha", {I32(0), Real("1")}) +
         draw + Do("surface_reset_target") +
         Do("surface_save", {Var("s"), e2e::Str(name + ".png")}) + Do("surface_free", {Var("s")});
}

// One vertex written colour first, so every vertex is out of the format's order once (through
// vertex_color, which the warning names vertex_colour).
std::string Reversed(const std::string& b, int x, int y, int colour) {
  return Do("vertex_color", {b, I32(colour), Real("1")}) +
         Do("vertex_position", {b, I32(x), I32(y)}) +
         Do("vertex_texcoord", {b, I32(0), I32(0)});
}

// The quad (x1, y1)-(x2, y2) as a triangle list of six vertices.
std::string Quad(const std::string& b, int x1, int y1, int x2, int y2, int colour, bool reversed) {
  // Both functions have the same signature, so v is a plain function pointer. The two triangles
  // share the edge from (x2, y1) to (x1, y2) and cover the rectangle without overlap.
  auto v = reversed ? Reversed : Vertex;
  return v(b, x1, y1, colour) + v(b, x2, y1, colour) + v(b, x1, y2, colour) +
         v(b, x2, y1, colour) + v(b, x2, y2, colour) + v(b, x1, y2, colour);
}

// A missing file is recorded as a failure and the image is returned as constructed. Callers check
// width > 0 before they look at pixels, so one lost picture doesn't hide the checks on the others.
test::PngImage Image(const test::GameRunResult& r, const std::string& name) {
  test::PngImage png;
  const auto it = r.savedFiles.find(name + ".png");
  EXPECT_NE(it, r.savedFiles.end()) << name << "\n" << e2e::Describe(r);
  std::string error;
  if (it != r.savedFiles.end()) EXPECT_TRUE(test::DecodePng(it->second, &png, &error)) << error;
  return png;
}

// Triangle t of a 20,000-vertex list lights pixel (t mod 128, t div 128) in colour t; the last
// two vertices make no triangle. The batch takes it in pieces of 16,383 and 3,617 vertices: a
// piece cut inside a triangle would move every later triangle's corners.
std::string LongList(const std::string& b) {
  // These strings are assembler that runs in the game, with t as the loop counter. For t = 130, x
  // is 130 mod 128 + 0.25 = 2.25; y needs floor, since 130 / 128 leaves a fraction, and is 1 +
  // 0.25 = 1.25.
  const std::string t = "pushlocal.v local.t\n";
  const std::string x = t + "push.i 128\nmod.i.v\n" + Real("0.25") + "add.v.v\n";
  const std::string y = Call("floor", {t + "push.i 128\ndiv.i.v\n"}) + Real("0.25") + "add.v.v\n";
  // The corners for t = 130 are (2.25, 1.25), (3.75, 1.25) and (2.25, 2.75). The centre of its own
  // pixel, (2.5, 1.5), lies inside; the centres to the right and below lie exactly on the slanted
  // edge and are expected to stay unlit by it. Longer sides would light them too.
  auto corner = [&](const std::string& dx, const std::string& dy) {
    return Do("vertex_position", {b, x + Real(dx) + "add.v.v\n", y + Real(dy) + "add.v.v\n"}) +
           Do("vertex_colour", {b, t, Real("1")}) + Do("vertex_texcoord", {b, I32(0), I32(0)});
  };
  // The loop takes t from 0 to 6665 with three vertices each time, 19,998 in all; the two plain
  // vertices after it make 20,000. A piece of 16,383 vertices is 5,461 whole triangles, so the cut
  // falls between two of them.
  return Do("vertex_begin", {b, Var("fmt")}) + "pushint.e 0\npop.v.i local.t\ntop:\n" + t +
         "push.i 6666\nset.i.v lt\nbf done\n" + corner("0", "0") + corner("1.5", "0") +
         corner("0", "1.5") + t + "pushint.e 1\nadd.i.v\npop.v.v local.t\nb top\ndone:\n" +
         Vertex(b, 0, 0, 0) + Vertex(b, 0, 0, 0) + Do("vertex_end", {b});
}

// One step event fills the buffers, saves four pictures and ends the game; the checks then read
// the log and the pictures. Colours have red in the low byte, so 0x0000FF is red and 0xFF0000 is
// blue.
TEST(VertexBuffersE2E, SubmittedBuffersDrawTheirVertices) {
  const std::string b = Var("b"), f = Var("f");
  std::string step = kMakeFormat + Store("b", Call("vertex_create_buffer")) +
                     Do("vertex_begin", {b, Var("fmt")}) +
                     Quad(b, 0, 0, 32, 32, 0x0000FF, true) + Do("vertex_end", {b}) +
                     Store("f", Call("vertex_create_buffer_ext", {I32(16)})) +
                     Do("vertex_begin", {f, Var("fmt")}) +
                     Quad(f, 32, 0, 64, 32, 0x00FF00, false) + Do("vertex_end", {f}) +
                     Drop(Call("vertex_freeze", {f})) + Log("built");
  // Release mode: the fast writers append in arrival order, which is the format's order here.
  const std::string q = Var("q");
  // Release mode is on just while q is filled, so the buffers after it use the checked writers
  // again. The log check wants q's 6 straight after "built", so nothing may be logged between the
  // two.
  step += Do("kxl_release_mode", {I32(1)}) + Store("q", Call("vertex_create_buffer")) +
          Do("vertex_begin", {q, Var("fmt")}) + Quad(q, 0, 32, 32, 64, 0xFF0000, false) +
          Do("vertex_end", {q}) + Show(Call("vertex_get_number", {q})) +
          Do("kxl_release_mode", {I32(0)});
  step += Picture("order", Do("vertex_submit", {b, I32(4), I32(-1)}) +
                               Do("vertex_submit", {f, I32(4), I32(-1)}) +
                               Do("vertex_submit", {q, I32(4), I32(-1)}));
  // Alpha bytes, drawn without blending so the saved pixels keep them: 0.5 gives 127 (the
  // integer part of 127.5), 1.5 gives 255, -1 gives 0.
  const std::string a = Var("a");
  // This text is built before the line that creates 'a' but appended after it, so in the script
  // the buffer exists by the time vertex_begin runs.
  std::string alphas = Do("vertex_begin", {a, Var("fmt")});
  const char* values[] = {"0.5", "1.5", "-1"};
  for (int i = 0; i < 3; ++i) {
    // Only the first pair names its type; the rest take it from there. For i = 1 the six corners
    // form the square from x 16 to 32 and y 0 to 16, the region checked for alpha 255.
    for (auto [x, y] : {std::pair{0, 0}, {1, 0}, {0, 1}, {1, 0}, {1, 1}, {0, 1}}) {
      alphas += Do("vertex_position", {a, I32(16 * (i + x)), I32(16 * y)}) +
                Do("vertex_colour", {a, I32(0xFF0000), Real(values[i])}) +
                Do("vertex_texcoord", {a, I32(0), I32(0)});
    }
  }
  step += Store("a", Call("vertex_create_buffer")) + alphas + Do("vertex_end", {a});
  // Blending goes back on because the setting would otherwise carry over to the pictures drawn
  // later in the same step.
  step += Picture("alpha", Do("gpu_set_blendenable", {I32(0)}) +
                               Do("vertex_submit", {a, I32(4), I32(-1)}) +
                               Do("gpu_set_blendenable", {I32(1)}));
  // At 20 bytes a vertex the list takes 400,000 bytes, far over the default 32,768, so the buffer
  // has to grow while it is being filled.
  step += Store("big", Call("vertex_create_buffer")) + LongList(Var("big")) +
          Show(Call("vertex_get_number", {Var("big")}));
  step += Picture("list", Do("vertex_submit", {Var("big"), I32(4), I32(-1)}), 128);
  step += Picture("strip", Do("vertex_submit", {Var("big"), I32(5), I32(-1)}), 128);
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  const test::GameRunResult r =
      e2e::RunGame({"exit.i\n", step + GameEnd() + "exit.i\n", {}}, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);

  // The colour written before the position still lands in the colour element: red, and the
  // warning once per vertex, before the buffer is drawn.
  const std::string warning =
      "warning - vertex_colour - vertex buffer is being filled out of order, should be filled "
      "in same order as format declaration\n";
  // Six is the number of vertices in b, the one quad written with Reversed; the other buffers are
  // filled in format order and should add no warning.
  size_t warnings = 0;
  for (size_t at = r.log.find(warning); at != std::string::npos; at = r.log.find(warning, at + 1)) {
    ++warnings;
  }
  EXPECT_EQ(warnings, 6u) << e2e::Describe(r);
  const test::PngImage order = Image(r, "order");
  if (order.width > 0) {
    EXPECT_TRUE(test::RegionIs(order, 0, 0, 32, 32, test::RgbaWord(255, 0, 0)));
    EXPECT_TRUE(test::RegionIs(order, 32, 0, 32, 32, test::RgbaWord(0, 255, 0)));  // frozen
    EXPECT_TRUE(test::RegionIs(order, 0, 32, 32, 32, test::RgbaWord(0, 0, 255)));  // release mode
    EXPECT_TRUE(test::RegionIs(order, 32, 32, 32, 32, test::RgbaWord(0, 0, 0)));
  }
  const test::PngImage alpha = Image(r, "alpha");
  if (alpha.width > 0) {
    EXPECT_TRUE(test::RegionIs(alpha, 0, 0, 16, 16, test::RgbaWord(0, 0, 255, 127)));
    EXPECT_TRUE(test::RegionIs(alpha, 16, 0, 16, 16, test::RgbaWord(0, 0, 255, 255)));
    EXPECT_TRUE(test::RegionIs(alpha, 32, 0, 16, 16, test::RgbaWord(0, 0, 255, 0)));
  }
  EXPECT_NE(r.log.find("built\n6\n"), std::string::npos) << e2e::Describe(r);
  EXPECT_NE(r.log.find("20000\n"), std::string::npos) << e2e::Describe(r);
  const test::PngImage list = Image(r, "list");
  if (list.width > 0) {
    int wrong = 0;
    // k counts pixels row by row and is also the number of the triangle that lights each. The last
    // one, 6665, is 0x1A09: pixel (9, 52) with red 9 and green 26.
    for (int k = 0; k < 128 * 64; ++k) {
      const uint32_t expected = k < 6666 ? test::RgbaWord(k & 0xFF, k >> 8, 0) : test::RgbaWord(0, 0, 0);
      const uint32_t got = list.Pixel(k % 128, k / 128);
      // Each mismatch is counted but just the first five are reported, so a shifted list doesn't
      // flood the output with thousands of lines.
      if (got != expected && ++wrong <= 5) {
        ADD_FAILURE() << "pixel (" << k % 128 << ", " << k / 128 << ") " << std::hex << got
                      << ", expected " << expected;
      }
    }
    EXPECT_EQ(wrong, 0);
  }
  // A strip cannot be cut: the size line, and nothing drawn.
  EXPECT_NE((r.out + r.log).find("vertex_submit()::size exceeds maximum allowable size\n"),
            std::string::npos)
      << e2e::Describe(r);
  const test::PngImage strip = Image(r, "strip");
  if (strip.width > 0) EXPECT_TRUE(test::RegionIs(strip, 0, 0, 128, 64, test::RgbaWord(0, 0, 0)));
}

}  // namespace

}  // namespace vertex_buffers_test
