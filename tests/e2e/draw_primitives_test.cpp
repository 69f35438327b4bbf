// The colour, shape and primitive-list built-ins end to end: a game made by the test writer and
// assembler, run by the runner. Colour values are checked against Python's colorsys; shapes are
// drawn into surfaces that the game saves as PNG files, whose pixels are then read back.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"
#include "support/temp_dir.h"

namespace draw_primitives_test {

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

std::string R(double d) {
  std::ostringstream text;
  text.precision(17);
  text << d;
  return Real(text.str());
}
std::string Do(const std::string& f, const std::vector<std::string>& args = {}) {
  return Drop(Call(f, args));
}
std::string Mul(const std::string& a, const std::string& b) { return a + b + "mul.v.v\n"; }
// Logs round(expr * scale): enough digits to compare a real with fraction.
std::string ShowScaled(const std::string& expr, double scale) {
  return Show(Call("round", {Mul(expr, R(scale))}));
}

// The output lines of a Python program (python3 must be installed, as the build machine has it).
std::vector<std::string> RunPython(const std::string& program) {
  test::TempDir dir;
  const std::string path = dir.path() + "/expect.py";
  std::ofstream(path) << program;
  std::vector<std::string> lines;
  FILE* pipe = popen(("python3 " + path).c_str(), "r");
  if (pipe == nullptr) return lines;
  char buffer[256];
  std::string text;
  while (fgets(buffer, sizeof buffer, pipe) != nullptr) text += buffer;
  pclose(pipe);
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

// Hue, saturation and value of a few colours, each logged times 1000 and rounded, then
// make_colour_hsv of a few triples as red, green and blue, then merge_colour at amounts that
// are exact in binary. Python gives each expectation from colorsys on the 0..255 scales.
TEST(DrawColourE2E, HsvAndMergesAgreeWithColorsys) {
  const int colours[][3] = {{255, 128, 0}, {12, 200, 99}, {0, 0, 0}, {77, 77, 77}, {255, 0, 1},
                            {3, 7, 250}};
  const double hsv[][3] = {{0, 255, 255}, {42.5, 128, 200}, {170, 64, 255}, {255, 255, 255},
                           {300, -5, 128}, {100.25, 33.5, 17}};
  const int merges[][2] = {{0x000000, 0xFFFFFF}, {0x0000FF, 0x00FF00}, {0x123456, 0xABCDEF}};
  const double amounts[] = {0.25, 0.5, 0.75};

  std::string code;
  std::string python =
      "import colorsys\n"
      "def rnd(x):\n  return int(round(x))\n";
  for (const auto& c : colours) {
    const std::string colour = Call("make_colour_rgb", {I32(c[0]), I32(c[1]), I32(c[2])});
    for (const char* f : {"colour_get_hue", "color_get_saturation", "colour_get_value"}) {
      code += ShowScaled(Call(f, {colour}), 1000);
    }
    python += "h, s, v = colorsys.rgb_to_hsv(" + std::to_string(c[0]) + "/255, " +
              std::to_string(c[1]) + "/255, " + std::to_string(c[2]) + "/255)\n"
              "for x in (h, s, v): print(rnd(x * 255 * 1000))\n";
  }
  for (const auto& t : hsv) {
    const std::string colour = Call("make_colour_hsv", {R(t[0]), R(t[1]), R(t[2])});
    for (const char* f : {"colour_get_red", "colour_get_green", "color_get_blue"}) {
      code += Show(Call(f, {colour}));
    }
    std::ostringstream args;
    args << "[min(max(x, 0), 255) / 255 for x in (" << t[0] << ", " << t[1] << ", " << t[2]
         << ")]";
    python += "h, s, v = " + args.str() + "\n"
              "for x in colorsys.hsv_to_rgb(h % 1.0, s, v): print(int(x * 255 + 0.5))\n";
  }
  for (const auto& m : merges) {
    for (const double amount : amounts) {
      const std::string merged = Call("merge_colour", {I32(m[0]), I32(m[1]), R(amount)});
      code += Show(Call("colour_get_red", {merged})) + Show(Call("colour_get_green", {merged})) +
              Show(Call("colour_get_blue", {merged}));
      std::ostringstream line;
      line << "for k in (0, 8, 16): print(rnd(((" << m[0] << " >> k) & 255) * (1 - " << amount
           << ") + ((" << m[1] << " >> k) & 255) * " << amount << "))\n";
      python += line.str();
    }
  }
  const std::vector<std::string> expected = RunPython(python);
  ASSERT_FALSE(expected.empty()) << "python3 gave nothing";

  const test::GameRunResult r = e2e::RunGame({Log("begin") + code + Log("end") + GameEnd() +
                                              "exit.i\n", "", {}});
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  const std::vector<std::string> got = Lines(e2e::Logged(r));
  ASSERT_EQ(got.size(), expected.size()) << e2e::Describe(r);
  const size_t hsvLines = std::size(colours) * 3;
  for (size_t i = 0; i < got.size(); ++i) {
    // Hue, saturation and value are single-precision reals in the runner: a few thousandths.
    const double tolerance = i < hsvLines ? 3 : (i < hsvLines + std::size(hsv) * 3 ? 1 : 0);
    EXPECT_NEAR(std::stod(got[i]), std::stod(expected[i]), tolerance) << "line " << i;
  }
}

TEST(DrawColourE2E, DrawStateAndColourValues) {
  e2e::ExpectCases(
      "",
      {
          {"make_colour_rgb keeps no masks",
           Show(Call("make_colour_rgb", {I32(255), I32(128), I32(0)})) +
               Show(Call("make_color_rgb", {I32(256), I32(0), I32(0)})),
           std::to_string(255 + 128 * 256) + "\n256\n"},
          {"channels", Show(Call("colour_get_blue", {I32(0xFF0000)})) +
                           Show(Call("colour_get_red", {I32(-1)})) +
                           Show(Call("color_get_green", {I32(0x00AB00)})),
           "255\n255\n171\n"},
          {"the draw colour leaves out the alpha",
           Do("draw_set_alpha", {R(0.5)}) + Do("draw_set_colour", {I32(0x7F123456)}) +
               Show(Call("draw_get_colour")) + ShowScaled(Call("draw_get_alpha"), 255),
           std::to_string(0x123456) + "\n127\n"},
          {"circle precision",
           Do("draw_set_circle_precision", {I32(30)}) + Show(Call("draw_get_circle_precision")) +
               Do("draw_set_circle_precision", {I32(2)}) +
               Show(Call("draw_get_circle_precision")),
           "28\n4\n"},
          {"texture values that name nothing",
           Caught(Do("draw_primitive_begin_texture", {I32(4), I32(5)})) +
               Caught(Do("draw_primitive_begin_texture", {I32(4), R(123456789)})) +
               Caught(Do("draw_primitive_begin_texture", {I32(4), I32(-1)})),
           "Illegal texture supplied.\nIllegal texture supplied.\nno error\n"},
          {"a path that does not exist",
           Caught(Do("draw_path", {I32(7), I32(0), I32(0), I32(1)})),
           "Trying to drawn non-existing path.\n"},
      });
}

// ---- Pixels ----

// One surface drawn and saved as "<name>.png": clear to transparent black, then 'draw'.
std::string Picture(const std::string& name, const std::string& draw, int size = 64) {
  return Store("s", Call("surface_create", {I32(size), I32(size)})) +
         Do("surface_set_target", {Var("s")}) + Do("draw_clear_alpha", {I32(0), R(0)}) +
         Do("draw_set_alpha", {R(1)}) + Do("draw_set_colour", {I32(0xFFFFFF)}) + draw +
         Do("surface_reset_target") + Do("surface_save", {Var("s"), e2e::Str(name + ".png")}) +
         Do("surface_free", {Var("s")});
}

bool Inside24Gon(double px, double py, double cx, double cy, double r, double margin) {
  // Inside the polygon of 24 sides through the points at angles 2 pi i / 24 on the circle,
  // shrunk (margin > 0) or grown (margin < 0) by 'margin' pixels.
  const double apothem = r * std::cos(M_PI / 24) - margin;
  for (int i = 0; i < 24; ++i) {
    const double mid = (i + 0.5) * 2 * M_PI / 24;  // the outward normal of side i
    if ((px - cx) * std::cos(mid) + (py - cy) * std::sin(mid) > apothem) return false;
  }
  return true;
}

TEST(DrawPrimitivesE2E, ShapesLightThePixelsTheirGeometrySays) {
  const uint32_t white = test::RgbaWord(255, 255, 255), none = 0;
  std::string step;
  step += Picture("rect", Do("draw_rectangle", {I32(10), I32(10), I32(20), I32(20), I32(0)}));
  step += Picture("outline", Do("draw_rectangle", {I32(10), I32(10), I32(20), I32(20), I32(1)}));
  step += Picture("circle", Do("draw_set_circle_precision", {I32(24)}) +
                                Do("draw_circle", {I32(31), I32(31), I32(20), I32(0)}));
  step += Picture("alpha", Do("draw_clear", {I32(0)}) + Do("draw_set_alpha", {R(0.5)}) +
                               Do("draw_rectangle", {I32(0), I32(0), I32(63), I32(63), I32(0)}));
  // Red to green: the mid colour at 50 is their merge at one half.
  step += Picture("health", Do("draw_healthbar", {I32(0), I32(0), I32(63), I32(9), I32(50),
                                                  I32(0), I32(0x0000FF), I32(0x00FF00), I32(0),
                                                  I32(0), I32(0)}));
  step += Picture("clear", Do("draw_clear", {I32(0x00FF0000)}));
  step += Picture("clear_alpha", Do("draw_clear_alpha", {I32(0x0000FF), R(0.25)}));
  // A triangle list of 4 vertices (one triangle and a leftover), then a whole list right after:
  // the second triangle must be drawn from its own three vertices.
  step += Picture("lists",
                  Do("draw_primitive_begin", {I32(4)}) +
                      Do("draw_vertex", {I32(0), I32(0)}) + Do("draw_vertex", {I32(8), I32(0)}) +
                      Do("draw_vertex", {I32(0), I32(8)}) + Do("draw_vertex", {I32(60), I32(60)}) +
                      Do("draw_primitive_end") + Do("draw_primitive_begin", {I32(4)}) +
                      Do("draw_vertex", {I32(32), I32(32)}) +
                      Do("draw_vertex", {I32(64), I32(32)}) +
                      Do("draw_vertex", {I32(32), I32(64)}) + Do("draw_primitive_end"));
  // A list textured with another surface's texture value: u and v 0..1 span that texture.
  auto vertex = [](int x, int y, int u, int v) {
    return Do("draw_vertex_texture", {I32(x), I32(y), I32(u), I32(v)});
  };
  step += Store("t", Call("surface_create", {I32(8), I32(8)})) +
          Do("surface_set_target", {Var("t")}) + Do("draw_clear", {I32(0x0000FF)}) +
          Do("surface_reset_target");
  step += Picture("textured", Do("draw_primitive_begin_texture",
                                 {I32(5), Call("surface_get_texture", {Var("t")})}) +
                                  vertex(0, 0, 0, 0) + vertex(32, 0, 1, 0) + vertex(0, 32, 0, 1) +
                                  vertex(32, 32, 1, 1) + Do("draw_primitive_end"));
  step += GameEnd() + "exit.i\n";
  test::GameRunOptions options;
  options.videoDriver = "offscreen";  // OpenGL on the software rasteriser
  const test::GameRunResult r = e2e::RunGame({"exit.i\n", step, {}}, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  auto image = [&r](const std::string& name) {
    test::PngImage png;
    const auto it = r.savedFiles.find(name + ".png");
    EXPECT_NE(it, r.savedFiles.end()) << name << "\n" << e2e::Describe(r);
    std::string error;
    if (it != r.savedFiles.end()) {
      EXPECT_TRUE(test::DecodePng(it->second, &png, &error)) << error;
    }
    return png;
  };

  // Exactly the pixels 10..20 on both axes.
  const test::PngImage rect = image("rect");
  EXPECT_TRUE(test::RegionIs(rect, 10, 10, 11, 11, white));
  EXPECT_TRUE(test::RegionIs(rect, 0, 0, 64, 10, none));
  EXPECT_TRUE(test::RegionIs(rect, 0, 21, 64, 43, none));
  EXPECT_TRUE(test::RegionIs(rect, 0, 10, 10, 11, none));
  EXPECT_TRUE(test::RegionIs(rect, 21, 10, 43, 11, none));

  // The outline runs from (10, 10) to (21.01, 21.01). The rasteriser puts the left edge, on the
  // whole coordinate x = 10, into column 9 and the top edge (y = 10) into row 10, so the frame
  // spans columns 9..21 and rows 10..21. Its line strip alone leaves the two bottom corners
  // dark; the corner points light all four.
  const test::PngImage outline = image("outline");
  for (const auto& [x, y] : {std::pair{9, 10}, {21, 10}, {21, 21}, {9, 21}}) {
    EXPECT_TRUE(test::PixelNear(outline.Pixel(x, y), white)) << x << "," << y;
  }
  EXPECT_TRUE(test::RegionIs(outline, 10, 11, 11, 10, none));  // the inside
  EXPECT_TRUE(test::RegionIs(outline, 9, 22, 13, 2, none));    // below the frame

  // The circle covers its 24-gon (centre and radius after the pixel offset): pixels whose
  // centre lies well inside are lit, those well outside are not.
  const test::PngImage circle = image("circle");
  for (int y = 0; y < 64; ++y) {
    for (int x = 0; x < 64; ++x) {
      const double px = x + 0.5, py = y + 0.5;
      if (Inside24Gon(px, py, 32, 32, 20, 0.75)) {
        EXPECT_TRUE(test::PixelNear(circle.Pixel(x, y), white)) << x << "," << y;
      } else if (!Inside24Gon(px, py, 32, 32, 20, -0.75)) {
        EXPECT_TRUE(test::PixelNear(circle.Pixel(x, y), none)) << x << "," << y;
      }
    }
  }

  // White at alpha 0.5 over opaque black: 127 of 255 in each colour channel.
  const test::PngImage alpha = image("alpha");
  const uint32_t half = alpha.Pixel(30, 30);
  EXPECT_TRUE(test::PixelNear(half & 0xFFFFFF, test::RgbaWord(127, 127, 127, 0), 1));

  const test::PngImage health = image("health");
  EXPECT_TRUE(test::RegionIs(health, 2, 2, 28, 6, test::RgbaWord(128, 128, 0)));
  EXPECT_TRUE(test::RegionIs(health, 34, 0, 30, 10, none));

  // draw_clear ignores the alpha byte it is given; draw_clear_alpha takes its alpha.
  EXPECT_TRUE(test::RegionIs(image("clear"), 0, 0, 64, 64, test::RgbaWord(0, 0, 255)));
  EXPECT_TRUE(test::RegionIs(image("clear_alpha"), 0, 0, 64, 64, test::RgbaWord(255, 0, 0, 63)));

  const test::PngImage textured = image("textured");
  EXPECT_TRUE(test::RegionIs(textured, 1, 1, 30, 30, test::RgbaWord(255, 0, 0)));
  EXPECT_TRUE(test::RegionIs(textured, 33, 0, 31, 64, none));

  const test::PngImage lists = image("lists");
  EXPECT_TRUE(test::RegionIs(lists, 1, 1, 3, 3, white));
  EXPECT_TRUE(test::RegionIs(lists, 34, 34, 10, 10, white));  // inside the second triangle
  EXPECT_TRUE(test::RegionIs(lists, 50, 50, 10, 10, none));   // beyond its long side
}

}  // namespace

// A long run of one-pixel rectangles in one frame after the first swaps: the device flushes it
// in chunks (the frame's first chunk small) and cuts long draws at the chunks' ends. Rectangle
// i lights pixel (i mod 64, i div 64) in colour i, so a rectangle dropped, drawn twice in
// another's place or cut mid-triangle shows.
TEST(DrawPrimitivesE2E, LongRunsDrawWholeAcrossFlushChunks) {
  constexpr int kRects = 4000;  // 24,000 vertices
  const std::string i = "pushlocal.v local.i\n";
  const std::string x = i + "push.i 64\nmod.i.v\n";
  const std::string y = Call("floor", {i + "push.i 64\ndiv.i.v\n"});
  const std::string loop =
      "pushint.e 0\npop.v.i local.i\ntop:\n" + i + "push.i " + std::to_string(kRects) +
      "\nset.i.v lt\nbf done\n" + Do("draw_set_colour", {i}) +
      Do("draw_rectangle", {x, y, x, y, I32(0)}) + i +
      "pushint.e 1\nadd.i.v\npop.v.v local.i\nb top\ndone:\n";
  // The third step draws, after two frames were shown.
  std::string step = Store("n", Var("n") + I32(1) + "add.v.v\n") + Var("n") + I32(3) +
                     "set.v.v lt\nbt later\n" + Picture("run", loop) + GameEnd() + "later:\n";
  test::GameRunOptions options;
  options.videoDriver = "offscreen";  // OpenGL on the software rasteriser
  const test::GameRunResult r =
      e2e::RunGame({Store("n", I32(0)) + "exit.i\n", step + "exit.i\n", {}}, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  const auto it = r.savedFiles.find("run.png");
  ASSERT_NE(it, r.savedFiles.end()) << e2e::Describe(r);
  test::PngImage png;
  std::string error;
  ASSERT_TRUE(test::DecodePng(it->second, &png, &error)) << error;
  int wrong = 0;
  for (int k = 0; k < 64 * 64; ++k) {
    const uint32_t expected = k < kRects ? test::RgbaWord(k & 0xFF, k >> 8, 0) : 0;
    const uint32_t got = png.Pixel(k % 64, k / 64);
    if (got != expected && ++wrong <= 5) {
      ADD_FAILURE() << "pixel (" << k % 64 << ", " << k / 64 << ") " << std::hex << got
                    << ", expected " << expected;
    }
  }
  EXPECT_EQ(wrong, 0);
}

}  // namespace draw_primitives_test
