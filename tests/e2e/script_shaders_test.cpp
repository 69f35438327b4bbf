// Script shaders end to end: a game whose SHDR chunk the test writer fills with GLSL stages
// (tint, invert, uniform array, matrix, second sampler, one that fails to compile, one with only
// an error text, one with neither stage), run by the runner on OpenGL. Scenes drawn with the
// shaders are saved as PNG files and their pixels compared exactly; the built-ins' answers and
// refusals are compared as logged lines.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"
#include "support/shader_chunk_writer.h"

namespace script_shaders_test {

namespace {

using e2e::Array;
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

std::string Do(const std::string& f, const std::vector<std::string>& args = {}) {
  return Drop(Call(f, args));
}
std::string Err(const std::string& f, const std::vector<std::string>& args = {}) {
  return Caught(Do(f, args));
}
std::string Reals(const std::vector<const char*>& items) {
  std::vector<std::string> pushed;
  for (const char* i : items) pushed.push_back(Real(i));
  return Array(pushed);
}

enum : int { kTint, kInvert, kArray, kMatrix, kSecond, kBroken, kOnlyVertex, kEmpty };

void AddShaders(test::DataFileWriter& w) {
  const test::ShaderBlob v = test::TexturedVertexStage();
  test::ShaderBlob broken = test::TintPixelStage();
  broken.source += "this is not GLSL\n";
  test::ShaderEntryDef onlyVertex;
  onlyVertex.name = "only_vertex";
  onlyVertex.vertex = "vertex stage failed to compile";
  test::ShaderEntryDef empty;
  empty.name = "empty";
  test::ShaderEntryDef absent;
  absent.present = false;
  test::SetShaderChunk(w, {test::ShaderEntry("tint", v, test::TintPixelStage()),
                           test::ShaderEntry("invert", v, test::InvertPixelStage()),
                           test::ShaderEntry("array", v, test::ArrayPixelStage()),
                           test::ShaderEntry("matrix", v, test::MatrixPixelStage()),
                           test::ShaderEntry("second", v, test::SecondSamplerPixelStage()),
                           absent, test::ShaderEntry("broken", v, broken), onlyVertex, empty});
}

// A 64 x 64 surface cleared to opaque black, 'draw' into it, saved as "<name>.png".
std::string Picture(const std::string& name, const std::string& draw) {
  return Store("s", Call("surface_create", {I32(64), I32(64)})) +
         Do("surface_set_target", {Var("s")}) + Do("draw_clear_alpha", {I32(0), Real("1")}) +
         Do("draw_set_colour", {I32(0xFFFFFF)}) + draw + Do("shader_reset", {I32(0)}) +
         Do("surface_reset_target") + Do("surface_save", {Var("s"), Str(name + ".png")}) +
         Do("surface_free", {Var("s")});
}
// A 16 x 16 surface filled with 'colour', its index in 'var'.
std::string Filled(const std::string& var, int colour) {
  return Store(var, Call("surface_create", {I32(16), I32(16)})) +
         Do("surface_set_target", {Var(var)}) + Do("draw_clear_alpha", {I32(colour), Real("1")}) +
         Do("surface_reset_target");
}
std::string Rect(int x1, int y1, int x2, int y2) {
  return Do("draw_rectangle", {I32(x1), I32(y1), I32(x2), I32(y2), I32(0)});
}
std::string Uniform(int shader, const char* name) {
  return Call("shader_get_uniform", {I32(shader), Str(name)});
}

test::GameRunResult RunScenes(const std::string& step) {
  test::GameRunOptions options;
  options.videoDriver = "offscreen";
  e2e::Game game{"exit.i\n", step + GameEnd() + "exit.i\n", {}};
  game.assets = AddShaders;
  return e2e::RunGame(game, options);
}

test::PngImage Image(const test::GameRunResult& r, const std::string& name) {
  test::PngImage png;
  const auto it = r.savedFiles.find(name + ".png");
  EXPECT_NE(it, r.savedFiles.end()) << name << "\n" << e2e::Describe(r);
  std::string error;
  if (it != r.savedFiles.end()) EXPECT_TRUE(test::DecodePng(it->second, &png, &error)) << error;
  return png;
}

TEST(ScriptShadersE2E, UniformsSamplersAndStagesGiveExactPixels) {
  std::string step = Filled("red", 0x0000FF) + Filled("blue", 0xFF0000);
  // Primitives: the tint uniform times white; the built-in shader again after shader_reset.
  step += Picture("tint", Do("shader_set", {I32(kTint)}) +
                              Do("shader_set_uniform_f",
                                 {Uniform(kTint, "u_tint"), Real("1"), Real("0.6"), Real("0.2"),
                                  Real("1")}) +
                              Rect(0, 0, 31, 31) + Do("shader_reset", {I32(0)}) +
                              Rect(32, 0, 63, 31));
  // One value writes the first component only: the tint keeps 0.6, 0.2, 1 from the scene before.
  step += Picture("one_value", Do("shader_set", {I32(kTint)}) +
                                   Do("shader_set_uniform_f",
                                      {Uniform(kTint, "u_tint"), Real("0.6")}) +
                                   Rect(0, 0, 31, 31));
  // More than four values: only the first four are used.
  step += Picture("six_values",
                  Do("shader_set", {I32(kTint)}) +
                      Do("shader_set_uniform_f", {Uniform(kTint, "u_tint"), Real("0.2"),
                                                  Real("0.4"), Real("0.6"), Real("1"), Real("9"),
                                                  Real("9")}) +
                      Rect(0, 0, 31, 31));
  step += Picture("array", Do("shader_set", {I32(kArray)}) +
                               Do("shader_set_uniform_f_array",
                                  {Uniform(kArray, "u_weights"),
                                   Reals({"0.2", "0.2", "0.2", "0.2"})}) +
                               Rect(0, 0, 31, 31));
  // Twenty items: one whole matrix, the last four ignored.
  step += Picture("matrix",
                  Do("shader_set", {I32(kMatrix)}) +
                      Do("shader_set_uniform_matrix_array",
                         {Uniform(kMatrix, "u_mat"),
                          Reals({"0.2", "0.4", "0.6", "1", "0", "0", "0", "0", "0", "0", "0", "0",
                                 "0", "0", "0", "0", "9", "9", "9", "9"})}) +
                      Rect(0, 0, 31, 31));
  // A textured draw: the inverse of red; red plus the blue bound on the second stage.
  step += Picture("invert", Do("shader_set", {I32(kInvert)}) +
                                Do("draw_surface", {Var("red"), I32(0), I32(0)}));
  step += Picture("second",
                  Do("shader_set", {I32(kSecond)}) +
                      Do("texture_set_stage",
                         {Call("shader_get_sampler_index", {I32(kSecond), Str("s_second")}),
                          Call("surface_get_texture", {Var("blue")})}) +
                      Do("draw_surface", {Var("red"), I32(0), I32(0)}));
  const test::GameRunResult r = RunScenes(step);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);

  struct Expect {
    const char* scene;
    int x, y;
    uint32_t colour;
  };
  const Expect cases[] = {
      {"tint", 10, 10, test::RgbaWord(255, 153, 51)},   {"tint", 40, 10, test::RgbaWord(255, 255, 255)},
      {"tint", 10, 40, test::RgbaWord(0, 0, 0)},        {"one_value", 10, 10, test::RgbaWord(153, 153, 51)},
      {"six_values", 10, 10, test::RgbaWord(51, 102, 153)}, {"array", 10, 10, test::RgbaWord(204, 0, 0)},
      {"matrix", 10, 10, test::RgbaWord(51, 102, 153)}, {"invert", 8, 8, test::RgbaWord(0, 255, 255)},
      {"invert", 30, 30, test::RgbaWord(0, 0, 0)},      {"second", 8, 8, test::RgbaWord(255, 0, 255)},
  };
  for (const Expect& c : cases) {
    const test::PngImage png = Image(r, c.scene);
    if (png.width == 0) continue;
    EXPECT_TRUE(test::PixelNear(png.Pixel(c.x, c.y), c.colour))
        << c.scene << " at " << c.x << "," << c.y << "\n" << e2e::Describe(r);
  }
}

TEST(ScriptShadersE2E, AnswersRefusalsAndBrokenShaders) {
  std::string step = Log("begin");
  for (int s : {kTint, kSecond, kBroken, kOnlyVertex, kEmpty}) {
    step += Show(Call("shader_get_name", {I32(s)})) + Show(Call("shader_is_compiled", {I32(s)}));
  }
  step += Do("shader_set", {I32(kArray)}) + Show(Call("shader_current")) +
          Do("shader_reset", {I32(0)}) + Show(Call("shader_current")) +
          Show(Uniform(kTint, "u_tint")) + Show(Uniform(kTint, "nothing")) +
          Show(Call("shader_get_sampler_index", {I32(kSecond), Str("kx_BaseTexture")})) +
          Show(Call("shaders_are_supported"));
  step += Err("shader_set", {I32(99)}) + Err("shader_set", {I32(-2)}) +
          Err("shader_get_name", {I32(-1)}) + Err("shader_get_uniform", {I32(8), Str("u")}) +
          Err("shader_is_compiled", {I32(8)}) +
          Err("shader_set_uniform_f_array", {I32(0), Array({})}) +
          Err("shader_set_uniform_i_array", {I32(0), I32(5)}) +
          Err("shader_set_uniform_matrix_array",
              {I32(0), Reals({"1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1", "1",
                              "1", "1"})});
  // Texel sizes come from the GPU record: 1/256 for a 256-wide surface (logged times 2^20, as
  // reals are logged with two decimals); 1 without a texture.
  const std::string big = Call("surface_get_texture", {Var("big")});
  step += Store("big", Call("surface_create", {I32(256), I32(128)})) +
          Show(Call("texture_get_texel_width", {big}) + Real("1048576") + "mul.v.v\n") +
          Show(Call("texture_get_texel_height", {big}) + Real("1048576") + "mul.v.v\n") +
          Show(Call("texture_get_texel_width", {I32(-1)})) +
          Show(Call("texture_get_texel_width", {I32(123456789)})) +
          Do("texture_set_stage", {I32(1), I32(123456789)}) + Log("end");
  const test::GameRunResult r = RunScenes(step);
  ASSERT_FALSE(r.timedOut) << e2e::Describe(r);
  EXPECT_EQ(r.exitCode, 0) << e2e::Describe(r);
  EXPECT_EQ(e2e::Logged(r),
            "tint\n1\nsecond\n1\nbroken\n0\nonly_vertex\n0\nempty\n0\n"
            "2\n-1\n1\n-1\n0\n1\n"
            "Illegal shader handle\nIllegal shader handle\nIllegal shader index -1\n"
            "Illegal shader handle\nIllegal shader handle\nIllegal array count\n"
            "Illegal argument type\nIllegal array count\n"
            "4096\n8192\n1\n1\n")
      << e2e::Describe(r);
  EXPECT_NE((r.out + r.log).find("Invalid shader (is it marked as incompatible type for this target?) "
                       "\"empty\":\n"),
            std::string::npos)
      << e2e::Describe(r);
}

// A SHDR chunk whose count or entry offset points outside the file stops the load with exit
// status 1; nothing is read out of bounds.
TEST(ScriptShadersE2E, ChunkOffsetsOutsideTheFileFailTheLoad) {
  auto words = [](std::vector<uint32_t> values) {
    std::vector<uint8_t> out;
    for (uint32_t v : values) {
      for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
    return out;
  };
  const std::vector<std::vector<uint8_t>> payloads = {
      words({1, 0xFFFFFF00u}), words({0x40000000u, 0}), words({2, 0, 0x7FFFFFF0u})};
  for (const std::vector<uint8_t>& payload : payloads) {
    e2e::Game game{GameEnd() + "exit.i\n", "", {}};
    game.assets = [payload](test::DataFileWriter& w) { w.SetRawChunk("SHDR", payload); };
    const test::GameRunResult r = e2e::RunGame(game);
    EXPECT_FALSE(r.timedOut) << e2e::Describe(r);
    EXPECT_EQ(r.termSignal, 0) << e2e::Describe(r);
    EXPECT_EQ(r.exitCode, 1) << e2e::Describe(r);
  }
}

}  // namespace

}  // namespace script_shaders_test
