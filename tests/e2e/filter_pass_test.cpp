// Shader filters on layers end to end, on OpenGL: a filter defined in the FEDS chunk whose
// shader (in SHDR) inverts colours is attached to a layer above the drawing, and the saved frame
// is compared pixel by pixel with the same game run without the filter.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"
#include "support/shader_chunk_writer.h"

namespace {

using namespace e2e;

std::string Exec(const std::string& name, const std::vector<std::string>& args = {}) {
  return Drop(Call(name, args));
}

// The frame saved at the end of the first frame's drawing, with the filter attached or not.
test::PngImage Frame(bool filtered) {
  std::string create = Store("top", Call("layer_create", {I32(-100), Str("fx_top")}));
  if (filtered) {
    create += Store("fx", Call("fx_create", {Str("fx_invert")})) + Exec("layer_set_fx", {Var("top"), Var("fx")}) +
              Show(Call("fx_get_name", {Call("layer_get_fx", {Var("top")})})) +
              Show(Call("fx_get_single_layer", {Var("fx")}));
  }
  create += "exit.i\n";
  const std::string draw = Exec("draw_set_colour", {I32(0x0000FF)}) +
                           Exec("draw_rectangle", {I32(0), I32(0), I32(7), I32(7), I32(0)}) + "exit.i\n";
  const std::string save = Exec("screen_save", {Str("frame.png")}) + GameEnd() + "exit.i\n";
  Game game{create};
  game.videoDriver = "offscreen";
  game.probeX = 0;
  game.probeY = 0;
  game.events = {{8, 0, draw}, {8, 75, save}};
  game.assets = [](test::DataFileWriter& w) {
    test::SetShaderChunk(w, {test::ShaderEntry("fx_invert_shader", test::TexturedVertexStage(),
                                               test::InvertPixelStage())});
    w.AddEffectDefinition("fx_invert", R"({"name":"fx_invert","type":"filter"})");
  };
  const test::GameRunResult r = RunGame(game);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  if (filtered) EXPECT_NE(r.log.find("fx_invert\n0\n"), std::string::npos) << Describe(r);
  test::PngImage img;
  const auto it = r.savedFiles.find("frame.png");
  EXPECT_NE(it, r.savedFiles.end()) << Describe(r);
  if (it == r.savedFiles.end()) return img;
  std::string error;
  EXPECT_TRUE(test::DecodePng(it->second, &img, &error)) << error;
  return img;
}

uint32_t Inverted(uint32_t rgba) {
  // Colour channels inverted, alpha kept (screen saves are opaque anyway).
  const uint32_t alphaMask = test::Rgba(0, 0, 0) & ~test::Rgba(0, 0, 0, 0);
  return (~rgba & ~alphaMask) | (rgba & alphaMask);
}

TEST(FilterPass, WholeSurfaceFilterRunsOverEverythingDrawnBeforeIt) {
  const test::PngImage plain = Frame(false);
  const test::PngImage inverted = Frame(true);
  ASSERT_GT(plain.width, 8);
  ASSERT_EQ(inverted.width, plain.width);
  ASSERT_EQ(inverted.height, plain.height);
  // The red square itself, and the cleared room beside it.
  EXPECT_EQ(plain.Pixel(3, 3), test::Rgba(255, 0, 0));
  EXPECT_EQ(inverted.Pixel(3, 3), test::Rgba(0, 255, 255));
  const int probes[][2] = {{0, 0}, {7, 7}, {8, 8}, {plain.width - 1, plain.height - 1}, {plain.width / 2, 3}};
  for (const auto& p : probes) {
    SCOPED_TRACE(testing::Message() << p[0] << "," << p[1]);
    EXPECT_EQ(inverted.Pixel(p[0], p[1]), Inverted(plain.Pixel(p[0], p[1])));
  }
}

// The layer's image times the float4 "u_tint": transparent pixels stay transparent, as the
// composite of a single-layer filter (colours already multiplied by alpha) expects.
test::ShaderBlob TintedTexturePixelStage() {
  test::ShaderBlob b = test::InvertPixelStage();
  const std::string body = "o_colour = vec4(1.0 - c.rgb, c.a);";
  const size_t at = b.source.find(body);
  EXPECT_NE(at, std::string::npos);
  if (at != std::string::npos) b.source.replace(at, body.size(), "o_colour = c * u_tint;");
  const size_t sampler = b.source.find("uniform sampler2D kx_BaseTexture;");
  EXPECT_NE(sampler, std::string::npos);
  if (sampler != std::string::npos) b.source.insert(sampler, "layout(std140) uniform Tint { vec4 u_tint; };\n");
  const test::ShaderBlob tint = test::TintPixelStage();
  b.buffers = tint.buffers;
  b.uniforms = tint.uniforms;
  return b;
}

// A green background layer under the probe's layer, which draws a white square and carries a
// single-layer tint filter (u_tint from the definition's defaults): only the layer's own pixels
// go through the shader, composited over the untouched layer below.
test::PngImage SingleLayerFrame(bool filtered) {
  std::string create = Store("low", Call("layer_create", {I32(100), Str("ground")})) +
                       Store("bg", Call("layer_background_create", {Var("low"), I32(-1)})) +
                       Exec("layer_background_blend", {Var("bg"), I32(0x00FF00)});
  if (filtered) {
    create += Store("fx", Call("fx_create", {Str("fx_tint")})) + Exec("fx_set_single_layer", {Var("fx"), I32(1)}) +
              Exec("layer_set_fx", {Str("Instances"), Var("fx")});
  }
  create += "exit.i\n";
  const std::string draw = Exec("draw_set_colour", {I32(0xFFFFFF)}) +
                           Exec("draw_rectangle", {I32(0), I32(0), I32(7), I32(7), I32(0)}) +
                           Show(Call("shader_current")) + "exit.i\n";
  const std::string save = Show(Call("shader_current")) + Exec("screen_save", {Str("frame.png")}) + GameEnd() +
                           "exit.i\n";
  Game game{create};
  game.videoDriver = "offscreen";
  game.probeX = 0;
  game.probeY = 0;
  game.events = {{8, 0, draw}, {8, 75, save}};
  game.assets = [](test::DataFileWriter& w) {
    test::SetShaderChunk(w, {test::ShaderEntry("fx_tint_shader", test::TexturedVertexStage(),
                                               TintedTexturePixelStage())});
    w.AddEffectDefinition("fx_tint", R"({"name":"fx_tint","type":"filter","parameters":[)"
                                     R"({"name":"u_tint","type":"float","elements":4,"defaults":[0,1,1,1]}]})");
  };
  const test::GameRunResult r = RunGame(game);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  // No script shader is current while the layer draws, nor after the filter ran.
  EXPECT_NE(r.log.find("-1\n-1\n"), std::string::npos) << Describe(r);
  test::PngImage img;
  const auto it = r.savedFiles.find("frame.png");
  EXPECT_NE(it, r.savedFiles.end()) << Describe(r);
  if (it == r.savedFiles.end()) return img;
  std::string error;
  EXPECT_TRUE(test::DecodePng(it->second, &img, &error)) << error;
  return img;
}

TEST(FilterPass, SingleLayerFilterChangesOnlyItsOwnLayer) {
  const test::PngImage plain = SingleLayerFrame(false);
  const test::PngImage tinted = SingleLayerFrame(true);
  ASSERT_GT(plain.width, 20);
  ASSERT_EQ(tinted.width, plain.width);
  EXPECT_EQ(plain.Pixel(3, 3), test::Rgba(255, 255, 255));
  EXPECT_EQ(plain.Pixel(20, 20), test::Rgba(0, 255, 0));
  EXPECT_EQ(tinted.Pixel(3, 3), test::Rgba(0, 255, 255));
  EXPECT_EQ(tinted.Pixel(20, 20), test::Rgba(0, 255, 0));
  EXPECT_EQ(tinted.Pixel(plain.width - 1, plain.height - 1), test::Rgba(0, 255, 0));
}

}  // namespace
