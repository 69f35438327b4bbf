// A layer's own shader end to end, on OpenGL: set while the layer's begin script, elements and
// end script run, and reset after them, so that the layers above draw without it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"
#include "support/shader_chunk_writer.h"

namespace layer_shader_test {

namespace {

using namespace e2e;

std::string Exec(const std::string& name, const std::vector<std::string>& args = {}) {
  return Drop(Call(name, args));
}

// The vertex colour inverted, alpha kept.
test::ShaderBlob InvertColourPixelStage() {
  test::ShaderBlob b = test::InvertPixelStage();
  b.samplers.clear();
  b.source = R"(#version 330 core
in vec4 v_colour;
in vec2 v_texcoord;
layout(location = 0) out vec4 o_colour;
void main() { o_colour = vec4(1.0 - v_colour.rgb, v_colour.a); }
)";
  return b;
}

// The probe's layer carries shader 0 (or none); the probe draws a red square at 0..7 and logs
// the current shader; a layer above it logs the current shader from its end script and draws a
// red square at 10..17 from its begin script.
struct ShaderRun {
  test::GameRunResult result;
  test::PngImage frame;
};

ShaderRun LayerShaderGame(bool withShader) {
  const std::vector<ScriptDef> scripts = {
      {"kxl_Script_top_begin", Exec("draw_set_colour", {I32(0x0000FF)}) +
                                   Exec("draw_rectangle", {I32(10), I32(0), I32(17), I32(7), I32(0)}) + "exit.i\n"},
      {"kxl_Script_top_end", Log("top") + Show(Call("shader_current")) + "exit.i\n"}};
  std::string create = Store("top", Call("layer_create", {I32(-100), Str("top")})) +
                       Exec("layer_script_begin", {Var("top"), I32(kScriptBase + 1)}) +
                       Exec("layer_script_end", {Var("top"), I32(kScriptBase + 2)});
  if (withShader) create += Exec("layer_shader", {Str("Instances"), I32(0)});
  create += Show(Call("layer_get_shader", {Str("Instances")})) + Show(Call("layer_get_shader", {Var("top")})) +
            "exit.i\n";
  const std::string draw = Log("probe") + Show(Call("shader_current")) +
                           Exec("draw_set_colour", {I32(0x0000FF)}) +
                           Exec("draw_rectangle", {I32(0), I32(0), I32(7), I32(7), I32(0)}) + "exit.i\n";
  const std::string save = Exec("screen_save", {Str("frame.png")}) + GameEnd() + "exit.i\n";
  Game game{create, "", scripts};
  game.videoDriver = "offscreen";
  game.probeX = 0;
  game.probeY = 0;
  game.events = {{8, 0, draw}, {8, 75, save}};
  game.assets = [](test::DataFileWriter& w) {
    test::SetShaderChunk(w, {test::ShaderEntry("sh_invert", test::TexturedVertexStage(), InvertColourPixelStage())});
  };
  ShaderRun run{RunGame(game), {}};
  const test::GameRunResult& r = run.result;
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const auto it = r.savedFiles.find("frame.png");
  EXPECT_NE(it, r.savedFiles.end()) << Describe(r);
  if (it != r.savedFiles.end()) {
    std::string error;
    EXPECT_TRUE(test::DecodePng(it->second, &run.frame, &error)) << error;
  }
  return run;
}

TEST(LayerShader, AppliesToItsOwnLayerOnly) {
  const ShaderRun plain = LayerShaderGame(false);
  const ShaderRun shaded = LayerShaderGame(true);
  EXPECT_NE(plain.result.log.find("-1\n-1\n"), std::string::npos) << Describe(plain.result);
  EXPECT_NE(plain.result.log.find("probe\n-1\n"), std::string::npos) << Describe(plain.result);
  EXPECT_NE(shaded.result.log.find("0\n-1\n"), std::string::npos) << Describe(shaded.result);
  EXPECT_NE(shaded.result.log.find("probe\n0\n"), std::string::npos) << Describe(shaded.result);
  EXPECT_NE(shaded.result.log.find("top\n-1\n"), std::string::npos) << Describe(shaded.result);
  ASSERT_GT(plain.frame.width, 20);
  ASSERT_EQ(shaded.frame.width, plain.frame.width);
  EXPECT_EQ(plain.frame.Pixel(3, 3), test::RgbaWord(255, 0, 0));
  EXPECT_EQ(plain.frame.Pixel(13, 3), test::RgbaWord(255, 0, 0));
  // Red through the layer's shader turns cyan; the layer above keeps its red.
  EXPECT_EQ(shaded.frame.Pixel(3, 3), test::RgbaWord(0, 255, 255));
  EXPECT_EQ(shaded.frame.Pixel(13, 3), test::RgbaWord(255, 0, 0));
  EXPECT_EQ(shaded.frame.Pixel(30, 30), plain.frame.Pixel(30, 30));
}

}  // namespace

}  // namespace layer_shader_test
