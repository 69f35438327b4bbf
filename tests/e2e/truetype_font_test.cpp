// TrueType fonts end to end: a game adds DejaVu Sans at several sizes with font_add, draws one
// glyph of each into a surface and saves it; every pixel of the saved image matches FreeType's
// own rendering of that glyph (run here on the same face), placed at the pen plus the glyph's
// offset and top. A font file that exists nowhere answers -1 with FreeType's console line.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"

#include <ft2build.h>
#include FT_FREETYPE_H

namespace truetype_font_test {

namespace {

using e2e::Call;
using e2e::Drop;
using e2e::GameEnd;
using e2e::Log;
using e2e::I32;
using e2e::Show;
using e2e::Store;
using e2e::Str;
using e2e::Var;

constexpr const char* kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

std::string Do(const std::string& f, const std::vector<std::string>& args = {}) {
  return Drop(Call(f, args));
}

int32_t Ceil26(FT_Pos v) { return static_cast<int32_t>((v + 63) >> 6); }

struct GlyphCase {
  int32_t size;
  char ch;
};

TEST(TrueTypeFontE2E, DrawnGlyphsAreFreeTypesRendering) {
  const GlyphCase cases[] = {{10, 'A'}, {16, 'g'}, {30, '&'}};
  constexpr int32_t kPenX = 10, kPenY = 6;
  std::string step = Log("begin");
  for (const GlyphCase& c : cases) {
    const std::string name = "glyph" + std::to_string(c.size);
    step += Store("f", Call("font_add", {Str("DejaVuSans.ttf"), I32(c.size), I32(0), I32(0),
                                         I32(32), I32(127)})) +
            Show(Call("font_get_size", {Var("f")})) +
            Store("s", Call("surface_create", {I32(64), I32(64)})) +
            Do("surface_set_target", {Var("s")}) + Do("draw_clear_alpha", {I32(0), I32(0)}) +
            Do("draw_set_alpha", {I32(1)}) + Do("draw_set_colour", {I32(0xFFFFFF)}) +
            Do("draw_set_font", {Var("f")}) +
            Do("draw_text", {I32(kPenX), I32(kPenY), Str(std::string(1, c.ch))}) +
            Do("surface_reset_target") + Do("surface_save", {Var("s"), Str(name + ".png")}) +
            Do("surface_free", {Var("s")});
  }
  step += Show(Call("font_add", {Str("nosuch.ttf"), I32(12), I32(0), I32(0), I32(32), I32(127)}));
  step += Log("end") + GameEnd() + "exit.i\n";
  test::GameRunOptions options;
  options.videoDriver = "offscreen";  // OpenGL on the software rasteriser
  const test::GameRunResult r = e2e::RunGame({"exit.i\n", step, {}}, options);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r), "10\n16\n30\n-1\n") << e2e::Describe(r);
  // The runtime console writes to standard output.
  EXPECT_NE(r.out.find("FreeType :: unable to find font file nosuch.ttf\n"), std::string::npos)
      << e2e::Describe(r) << r.out;

  FT_Library library = nullptr;
  FT_Face face = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  ASSERT_EQ(FT_New_Face(library, kSans, 0, &face), 0);
  for (const GlyphCase& c : cases) {
    SCOPED_TRACE(c.size);
    const auto it = r.savedFiles.find("glyph" + std::to_string(c.size) + ".png");
    ASSERT_NE(it, r.savedFiles.end()) << e2e::Describe(r);
    test::PngImage png;
    std::string error;
    ASSERT_TRUE(test::DecodePng(it->second, &png, &error)) << error;

    ASSERT_EQ(FT_Set_Char_Size(face, 0, c.size * 64, 96, 96), 0);
    ASSERT_EQ(FT_Load_Char(face, static_cast<FT_ULong>(c.ch), FT_LOAD_DEFAULT), 0);
    ASSERT_EQ(FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL), 0);
    const FT_Bitmap& b = face->glyph->bitmap;
    const int32_t left = kPenX + Ceil26(face->glyph->metrics.horiBearingX);
    const int32_t top = kPenY + std::max(Ceil26(face->size->metrics.ascender -
                                                face->glyph->metrics.horiBearingY), 0);
    int32_t wrong = 0, inked = 0;
    for (int32_t y = 0; y < 64; ++y) {
      for (int32_t x = 0; x < 64; ++x) {
        const int32_t j = x - left, row = y - top;
        const bool in = j >= 0 && j < static_cast<int32_t>(b.width) && row >= 0 &&
                        row < static_cast<int32_t>(b.rows);
        const int32_t want = in ? b.buffer[row * b.pitch + j] : 0;
        const int32_t red = static_cast<int32_t>(png.Pixel(x, y) & 0xFF);
        inked += want > 0;
        if (std::abs(red - want) > 1 && ++wrong <= 5) {
          ADD_FAILURE() << "pixel (" << x << ", " << y << ") red " << red << ", FreeType " << want;
        }
      }
    }
    EXPECT_EQ(wrong, 0);
    EXPECT_GT(inked, 15);
  }
  FT_Done_Face(face);
  FT_Done_FreeType(library);
}

}  // namespace

}  // namespace truetype_font_test
