// Shader filters on layers end to end, on OpenGL: a filter defined in the FEDS chunk whose
// shader (in SHDR) inverts colours is attached to a layer above the drawing, and the saved frame
// is compared pixel by pixel with the same game run without the filter. Also effects stored on
// the room's layers, a single-layer filter under a view, the state after a filter's passes and
// the sizes a filter gets on a surface target.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/png_image.h"
#include "support/shader_chunk_writer.h"

namespace filter_pass_test {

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
  const uint32_t alphaMask = test::RgbaWord(0, 0, 0) & ~test::RgbaWord(0, 0, 0, 0);
  return (~rgba & ~alphaMask) | (rgba & alphaMask);
}

TEST(FilterPass, WholeSurfaceFilterRunsOverEverythingDrawnBeforeIt) {
  const test::PngImage plain = Frame(false);
  const test::PngImage inverted = Frame(true);
  ASSERT_GT(plain.width, 8);
  ASSERT_EQ(inverted.width, plain.width);
  ASSERT_EQ(inverted.height, plain.height);
  // The red square itself, and the cleared room beside it.
  EXPECT_EQ(plain.Pixel(3, 3), test::RgbaWord(255, 0, 0));
  EXPECT_EQ(inverted.Pixel(3, 3), test::RgbaWord(0, 255, 255));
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
  EXPECT_EQ(plain.Pixel(3, 3), test::RgbaWord(255, 255, 255));
  EXPECT_EQ(plain.Pixel(20, 20), test::RgbaWord(0, 255, 0));
  EXPECT_EQ(tinted.Pixel(3, 3), test::RgbaWord(0, 255, 255));
  EXPECT_EQ(tinted.Pixel(20, 20), test::RgbaWord(0, 255, 0));
  EXPECT_EQ(tinted.Pixel(plain.width - 1, plain.height - 1), test::RgbaWord(0, 255, 0));
}

}  // namespace

namespace {

// The frame a game saved as "frame.png", decoded (empty when missing).
test::PngImage SavedFrame(const test::GameRunResult& r) {
  test::PngImage img;
  const auto it = r.savedFiles.find("frame.png");
  EXPECT_NE(it, r.savedFiles.end()) << Describe(r);
  if (it == r.savedFiles.end()) return img;
  std::string error;
  EXPECT_TRUE(test::DecodePng(it->second, &img, &error)) << error;
  return img;
}

const char* const kTintDefinition = R"({"name":"fx_tint","type":"filter","parameters":[)"
                                    R"({"name":"u_tint","type":"float","elements":4,"defaults":[0,1,1,1]}]})";

// Room layers that store their effects in the data file: the instance layer a single-layer tint
// whose stored colour overrides the definition's default, an effect layer above it inverting
// everything, and two layers named for filters, one whose shader exists and one whose does not.
// The white square drawn on the instance layer is filtered in the very first frame.
TEST(FilterPass, StoredLayerEffectsFilterTheRoomFromTheFirstFrame) {
  const auto fxOf = [](const char* layer) { return Call("layer_get_fx", {Str(layer)}); };
  const std::string create = Show(Call("fx_get_name", {fxOf("Instances")})) +
                             Show(Call("fx_get_single_layer", {fxOf("Instances")})) +
                             Show(Call("fx_get_parameter", {fxOf("Instances"), Str("u_tint")})) +
                             Show(Call("fx_get_name", {fxOf("fx_top")})) +
                             Show(Call("fx_get_single_layer", {fxOf("fx_top")})) +
                             Show(Call("fx_get_name", {fxOf("filter_soft")})) + Show(fxOf("filter_glow")) +
                             Log("created") + "exit.i\n";
  const std::string draw = Exec("draw_set_colour", {I32(0xFFFFFF)}) +
                           Exec("draw_rectangle", {I32(0), I32(0), I32(7), I32(7), I32(0)}) + "exit.i\n";
  const std::string save = Exec("screen_save", {Str("frame.png")}) + GameEnd() + "exit.i\n";
  Game game{create};
  game.videoDriver = "offscreen";
  game.probeX = 0;
  game.probeY = 0;
  game.events = {{8, 0, draw}, {8, 75, save}};
  game.assets = [](test::DataFileWriter& w) {
    test::SetShaderChunk(w, {test::ShaderEntry("fx_tint_shader", test::TexturedVertexStage(), TintedTexturePixelStage()),
                             test::ShaderEntry("fx_invert_shader", test::TexturedVertexStage(), test::InvertPixelStage()),
                             test::ShaderEntry("_filter_soft_shader", test::TexturedVertexStage(),
                                               test::InvertPixelStage())});
    w.AddEffectDefinition("fx_tint", kTintDefinition);
    w.AddEffectDefinition("fx_invert", R"({"name":"fx_invert","type":"filter"})");
  };
  game.room = [](test::RoomDef& room) {
    room.layers[0].effectType = "fx_tint";
    room.layers[0].effectProperties = {{1, "u_tint", "#FFFF00FF"}};  // red and blue: magenta
    test::RoomLayerDef ground;
    ground.name = "ground";
    ground.id = 1;
    ground.type = 1;
    ground.depth = 100;
    ground.bgColour = 0xFF00FF00;
    test::RoomLayerDef top;
    top.name = "fx_top";
    top.id = 2;
    top.type = 6;
    top.depth = -100;
    top.effectType = "fx_invert";
    // Below the ground, which covers whatever they filter.
    test::RoomLayerDef soft;
    soft.name = "filter_soft";
    soft.id = 3;
    soft.depth = 300;
    test::RoomLayerDef glow = soft;
    glow.name = "filter_glow";
    glow.id = 4;
    glow.depth = 400;
    room.layers.insert(room.layers.begin(), {glow, soft, ground});
    room.layers.push_back(top);
  };
  const test::GameRunResult r = RunGame(game);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  EXPECT_NE(r.log.find("fx_tint\n1\n[ 1,0,1,1 ]\nfx_invert\n0\n_filter_soft\n-1\ncreated\n"), std::string::npos)
      << Describe(r);
  const test::PngImage img = SavedFrame(r);
  ASSERT_GT(img.width, 20);
  // The square tinted magenta, then inverted with the green ground around it.
  EXPECT_EQ(img.Pixel(3, 3), test::RgbaWord(0, 255, 0));
  EXPECT_EQ(img.Pixel(7, 7), test::RgbaWord(0, 255, 0));
  EXPECT_EQ(img.Pixel(8, 8), test::RgbaWord(255, 0, 255));
  EXPECT_EQ(img.Pixel(20, 20), test::RgbaWord(255, 0, 255));
  EXPECT_EQ(img.Pixel(img.width - 1, img.height - 1), test::RgbaWord(255, 0, 255));
}

// What the top layer's end script reads after a filter layer below it ran its passes: the three
// matrices, the depth test, culling, blending and the current shader, all set by the probe's
// draw, must read as they do without a filter.
std::string StateAfterFilter(int mode) {  // 0 no filter, 1 whole surface, 2 single layer
  const int32_t logState = kScriptBase + 1;
  const std::vector<ScriptDef> scripts = {
      {"kxl_Script_log_state",
       Log("after") + Show(Call("matrix_get", {I32(2)})) + Show(Call("matrix_get", {I32(0)})) +
           Show(Call("matrix_get", {I32(1)})) + Show(Call("gpu_get_ztestenable")) + Show(Call("gpu_get_cullmode")) +
           Show(Call("gpu_get_blendenable")) + Show(Call("shader_current")) + Log("done") + "exit.i\n"}};
  std::string create = Store("top", Call("layer_create", {I32(-200), Str("top")})) +
                       Exec("layer_script_end", {Var("top"), I32(logState)}) +
                       Store("mid", Call("layer_create", {I32(-100), Str("mid")}));
  if (mode != 0) {
    create += Store("fx", Call("fx_create", {Str("fx_invert")})) +
              Exec("fx_set_single_layer", {Var("fx"), I32(mode == 2 ? 1 : 0)}) +
              Exec("layer_set_fx", {Var("mid"), Var("fx")});
  }
  create += "exit.i\n";
  const std::string draw =
      Exec("draw_rectangle", {I32(0), I32(0), I32(7), I32(7), I32(0)}) +
      Exec("matrix_set", {I32(2), Call("matrix_build", {I32(3), I32(4), I32(0), I32(0), I32(0), I32(0), I32(2),
                                                        I32(2), I32(1)})}) +
      Exec("gpu_set_ztestenable", {I32(1)}) + Exec("gpu_set_cullmode", {I32(2)}) +
      Exec("gpu_set_blendenable", {I32(0)}) + Exec("shader_set", {I32(1)}) + Log("set") + "exit.i\n";
  const std::string save = GameEnd() + "exit.i\n";
  Game game{create, "", scripts};
  game.videoDriver = "offscreen";
  game.events = {{8, 0, draw}, {8, 75, save}};
  game.assets = [](test::DataFileWriter& w) {
    test::SetShaderChunk(w, {test::ShaderEntry("fx_invert_shader", test::TexturedVertexStage(), test::InvertPixelStage()),
                             test::ShaderEntry("sh_keep", test::TexturedVertexStage(), test::TintPixelStage())});
    w.AddEffectDefinition("fx_invert", R"({"name":"fx_invert","type":"filter"})");
  };
  const test::GameRunResult r = RunGame(game);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const size_t set = r.log.find("set\n");
  const size_t after = r.log.find("after\n", set);
  const size_t done = r.log.find("done\n", after);
  EXPECT_NE(done, std::string::npos) << Describe(r);
  if (done == std::string::npos) return "";
  return r.log.substr(after, done - after);
}

TEST(FilterPass, LayerEndRestoresMatricesStatesAndShader) {
  const std::string plain = StateAfterFilter(0);
  // The probe's settings reach the top layer unfiltered.
  EXPECT_NE(plain.find("[ 2,0,0,0,0,2,0,0,0,0,1,0,3,4,0,1 ]\n"), std::string::npos) << plain;
  EXPECT_NE(plain.find("\n1\n2\n0\n1\n"), std::string::npos) << plain;
  for (int mode : {1, 2}) {
    SCOPED_TRACE(mode);
    EXPECT_EQ(StateAfterFilter(mode), plain);
  }
}

}  // namespace

namespace {

// A room seen through a view whose left edge is at x 8: a square drawn at 8..15 shows at 0..7 on
// screen, with or without a single-layer filter on its layer (which draws it through a
// temporary surface, given the view the layer has on the screen).
test::PngImage ViewedFrame(bool filtered) {
  std::string create;
  if (filtered) {
    create += Store("fx", Call("fx_create", {Str("fx_tint")})) + Exec("fx_set_single_layer", {Var("fx"), I32(1)}) +
              Exec("layer_set_fx", {Str("Instances"), Var("fx")});
  }
  create += "exit.i\n";
  const std::string draw = Exec("draw_set_colour", {I32(0xFFFFFF)}) +
                           Exec("draw_rectangle", {I32(8), I32(0), I32(15), I32(7), I32(0)}) + "exit.i\n";
  const std::string save = Exec("screen_save", {Str("frame.png")}) + GameEnd() + "exit.i\n";
  Game game{create};
  game.videoDriver = "offscreen";
  game.probeX = 0;
  game.probeY = 0;
  game.events = {{8, 0, draw}, {8, 75, save}};
  game.assets = [](test::DataFileWriter& w) {
    test::SetShaderChunk(w, {test::ShaderEntry("fx_tint_shader", test::TexturedVertexStage(), TintedTexturePixelStage())});
    w.AddEffectDefinition("fx_tint", kTintDefinition);
  };
  game.room = [](test::RoomDef& room) {
    room.colour = 0x000000;
    room.flags = 1;  // views enabled
    test::RoomViewDef view;
    view.visible = true;
    view.viewX = 8;
    room.views = {view};
  };
  const test::GameRunResult r = RunGame(game);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  return SavedFrame(r);
}

TEST(FilterPass, SingleLayerFilterDrawsItsLayerThroughTheActiveView) {
  const test::PngImage plain = ViewedFrame(false);
  const test::PngImage tinted = ViewedFrame(true);
  ASSERT_GT(plain.width, 20);
  ASSERT_EQ(tinted.width, plain.width);
  EXPECT_EQ(plain.Pixel(3, 3), test::RgbaWord(255, 255, 255));
  EXPECT_EQ(plain.Pixel(10, 3), test::RgbaWord(0, 0, 0));
  EXPECT_EQ(tinted.Pixel(0, 0), test::RgbaWord(0, 255, 255));
  EXPECT_EQ(tinted.Pixel(7, 7), test::RgbaWord(0, 255, 255));
  EXPECT_EQ(tinted.Pixel(10, 3), test::RgbaWord(0, 0, 0));
  EXPECT_EQ(tinted.Pixel(8, 8), test::RgbaWord(0, 0, 0));
}

}  // namespace

namespace {

// Red and green: the texel size scaled by 60 and 80, blue: the height over 250. For 300 x 200
// that is (0.2, 0.4, 0.8), the bytes (51, 102, 204).
test::ShaderBlob SizesPixelStage() {
  test::ShaderBlob b = test::InvertPixelStage();
  b.samplers.clear();
  b.source = R"(#version 330 core
in vec4 v_colour;
in vec2 v_texcoord;
layout(location = 0) out vec4 o_colour;
layout(std140) uniform Sizes { vec2 kx_pSurfaceDimensions; vec2 kx_pSurfaceTexelSize; };
void main() {
  o_colour = vec4(kx_pSurfaceTexelSize.x * 60.0, kx_pSurfaceTexelSize.y * 80.0, kx_pSurfaceDimensions.y / 250.0, 1.0);
}
)";
  b.buffers = {{"Sizes", 16}};
  b.uniforms = {{"kx_pSurfaceDimensions", 0, 0, 8, 3, 2, 1, 0}, {"kx_pSurfaceTexelSize", 0, 8, 8, 3, 2, 1, 0}};
  return b;
}

// The room drawn into a 300 x 200 surface through its view: a whole-surface filter there gets
// that surface's size and texel size, not the window's.
TEST(FilterPass, FilterOnASurfaceTargetGetsThatSurfacesSizes) {
  const std::string create = Store("s", Call("surface_create", {I32(300), I32(200)})) +
                             Exec("view_set_surface_id", {I32(0), Var("s")}) +
                             Store("top", Call("layer_create", {I32(-100), Str("fx_top")})) +
                             Exec("layer_set_fx", {Var("top"), Call("fx_create", {Str("fx_sizes")})}) + "exit.i\n";
  const std::string save = Exec("surface_save", {Var("s"), Str("frame.png")}) + GameEnd() + "exit.i\n";
  Game game{create};
  game.videoDriver = "offscreen";
  game.events = {{8, 75, save}};
  game.assets = [](test::DataFileWriter& w) {
    test::SetShaderChunk(w, {test::ShaderEntry("fx_sizes_shader", test::TexturedVertexStage(), SizesPixelStage())});
    w.AddEffectDefinition("fx_sizes", R"({"name":"fx_sizes","type":"filter"})");
  };
  game.room = [](test::RoomDef& room) {
    room.flags = 1;
    test::RoomViewDef view;
    view.visible = true;
    view.viewWidth = view.portWidth = 300;
    view.viewHeight = view.portHeight = 200;
    room.views = {view};
  };
  const test::GameRunResult r = RunGame(game);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  const test::PngImage img = SavedFrame(r);
  ASSERT_EQ(img.width, 300);
  ASSERT_EQ(img.height, 200);
  for (const auto& p : {std::pair{0, 0}, std::pair{150, 100}, std::pair{299, 199}}) {
    SCOPED_TRACE(testing::Message() << p.first << "," << p.second);
    EXPECT_EQ(img.Pixel(p.first, p.second), test::RgbaWord(51, 102, 204));
  }
}

}  // namespace

namespace {

// A sampler parameter holding a sprite: the sprite's first frame is bound to the sampler's stage
// while the filter's shader runs, so the base (the screen) plus that blue sprite shows: the red
// square turns magenta, the black room blue.
test::PngImage SamplerFrame() {
  std::string create = Store("blue", Call("surface_create", {I32(8), I32(8)})) +
                       Exec("surface_set_target", {Var("blue")}) + Exec("draw_clear", {I32(0xFF0000)}) +
                       Exec("surface_reset_target") +
                       Store("spr", Call("sprite_create_from_surface", {Var("blue"), I32(0), I32(0), I32(8), I32(8),
                                                                       I32(0), I32(0), I32(0), I32(0)})) +
                       Store("top", Call("layer_create", {I32(-100), Str("fx_top")})) +
                       Store("fx", Call("fx_create", {Str("fx_second")}));
  create += Exec("fx_set_parameter", {Var("fx"), Str("s_second"), Var("spr")}) + Exec("layer_set_fx", {Var("top"), Var("fx")}) + "exit.i\n";
  const std::string draw = Exec("draw_set_colour", {I32(0x0000FF)}) +
                           Exec("draw_rectangle", {I32(0), I32(0), I32(7), I32(7), I32(0)}) + "exit.i\n";
  const std::string save = Exec("screen_save", {Str("frame.png")}) + GameEnd() + "exit.i\n";
  Game game{create};
  game.videoDriver = "offscreen";
  game.probeX = 0;
  game.probeY = 0;
  game.events = {{8, 0, draw}, {8, 75, save}};
  game.assets = [](test::DataFileWriter& w) {
    test::SetShaderChunk(w, {test::ShaderEntry("fx_second_shader", test::TexturedVertexStage(),
                                               test::SecondSamplerPixelStage())});
    w.AddEffectDefinition("fx_second", R"({"name":"fx_second","type":"filter","parameters":[)"
                                       R"({"name":"s_second","type":"sampler","elements":1,"default":"spr_none",)"
                                       R"("options":"repeat|filter"}]})");
  };
  game.room = [](test::RoomDef& room) { room.colour = 0x000000; };
  const test::GameRunResult r = RunGame(game);
  EXPECT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 0) << Describe(r);
  return SavedFrame(r);
}

TEST(FilterPass, SamplerParameterBindsItsSpriteToTheSamplersStage) {
  const test::PngImage bound = SamplerFrame();
  ASSERT_GT(bound.width, 20);
  EXPECT_EQ(bound.Pixel(3, 3), test::RgbaWord(255, 0, 255));
  EXPECT_EQ(bound.Pixel(20, 20), test::RgbaWord(0, 0, 255));
  EXPECT_EQ(bound.Pixel(bound.width - 1, bound.height - 1), test::RgbaWord(0, 0, 255));
}

}  // namespace

}  // namespace filter_pass_test
