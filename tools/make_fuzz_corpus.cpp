// Writes the seed corpus of the data-file fuzzer: small but complete game files built by the test
// data-file writer (code with variable and function chains, scripts, globals, objects with events
// and parents, timelines, options, texture pages with embedded images and texture groups, and
// the pre-15 header), one file each.
// Usage: make_fuzz_corpus DIR
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

#include "support/data_file_writer.h"

namespace {

bool Write(test::DataFileWriter& w, const std::filesystem::path& dir, const char* name) {
  const std::string path = (dir / name).string();
  if (!w.WriteFile(path)) {
    std::fprintf(stderr, "make_fuzz_corpus: %s: %s\n", name, w.error().c_str());
    return false;
  }
  return true;
}

test::DataFileWriter Minimal(uint8_t bytecodeVersion) {
  test::DataFileWriter w;
  w.gen8().bytecodeVersion = bytecodeVersion;
  return w;
}

test::DataFileWriter WithCode() {
  test::DataFileWriter w;
  const int32_t setter = w.AddCode("gml_Script_setter", "push.i 7\npop.v.i global.h\nexit.i\n");
  w.AddScript("setter", setter);
  const int32_t init = w.AddCode("gml_init",
                                 "push.i 5\npop.v.i global.g\ncall.i setter 0\npopz.v\n"
                                 "push.s \"text\"\npop.v.s self.name\nexit.i\n");
  w.AddGlobalInit(init);
  return w;
}

test::DataFileWriter WithObjects() {
  test::DataFileWriter w;
  const int32_t create = w.AddCode("gml_Object_base_Create_0", "push.i 1\npop.v.i self.hp\nexit.i\n");
  const int32_t step = w.AddCode("gml_Object_base_Step_0", "push.v self.hp\npopz.v\nexit.i\n");
  test::ObjectDef base;
  base.name = "base";
  base.events = {{0, 0, create}, {3, 0, step}};
  const int32_t parent = w.AddObject(base);
  test::ObjectDef child;
  child.name = "child";
  child.parent = parent;
  child.events = {{4, static_cast<uint32_t>(parent), step}};
  w.AddObject(child);
  test::TimelineDef line;
  line.name = "line";
  line.moments = {{0, step}, {5, create}};
  w.AddTimeline(line);
  // Paths: straight, an empty slot, and smooth ones whose stored precision is out of range.
  w.AddPath({"path_line", 0, 0, 4, {{0, 0, 100}, {40, 0, 50}}});
  w.AddEmptyPathSlot();
  w.AddPath({"path_curve", 1, 1, -2, {{0, 0, 100}, {300, 0, 100}, {300, 300, 100}}});
  w.AddPath({"path_flat", 1, 1, 0, {{0, 0, 100}, {10, 10, 100}}});
  w.optn().constants.push_back({"@@SleepMargin", "1"});
  // Tags on objects and a path.
  w.tags().tags = {"enemy", "level1", "unused"};
  w.tags().assets = {{0, 0, {"enemy", "level1"}}, {0, 1, {"enemy"}}, {5, 2, {"level1"}}};
  return w;
}

// Two "RAW " textures, a page on each, an embedded image, a texture group, and sprites of each
// entry form: a bitmap sprite with a mask, an extended one with a nine-slice record, and a
// skeleton.
test::DataFileWriter WithTextures() {
  test::DataFileWriter w;
  for (int16_t t = 0; t < 2; ++t) {
    w.AddTexture({.blob = test::RawTextureBlob(2, 1, {0xFF0000FFu, 0xFFFFFFFFu})});
    w.AddTexturePage({.width = 2, .height = 1, .cropWidth = 2, .cropHeight = 1, .texture = t});
  }
  w.AddEmbeddedImage({"pt_shape_disk", 1});
  w.AddTextureGroup({.name = "Default", .textures = {0, 1}, .sprites = {0}, .tilesets = {0}});
  w.AddSprite({.name = "spr_bar", .width = 2, .height = 1, .frames = {0, 1}, .masks = {{1, 0}}});
  w.AddSprite({.name = "spr_panel", .width = 2, .height = 1,
               .form = test::SpriteFrameCountForm::kExtended, .version = 3,
               .nineSlice = test::SpriteNineSliceDef{}, .frames = {1}});
  w.AddSprite({.name = "spr_rig", .form = test::SpriteFrameCountForm::kExtended, .type = 2,
               .skeletonJson = "{}", .skeletonTextures = {{1, 1, {0}}}});
  return w;
}

// FONT records of both layouts ('bytecode' 17 and later, or older) on a page, with kerning
// pairs, an empty slot and a record without glyphs.
test::DataFileWriter WithFonts(uint8_t bytecode) {
  test::DataFileWriter w;
  w.gen8().bytecodeVersion = bytecode;
  w.AddTexture({.blob = test::RawTextureBlob(2, 1, {0xFFFFFFFFu, 0xFFFFFFFFu})});
  w.AddTexturePage({.width = 2, .height = 1, .cropWidth = 2, .cropHeight = 1, .texture = 0});
  w.AddFont({.name = "fnt_main", .charset = 1, .antialiasByte = 3, .page = 0,
             .ascenderOffset = 1, .ascender = 9,
             .glyphs = {{.ch = 'A', .w = 1, .h = 1, .shift = 2},
                        {.ch = 'V', .x = 1, .w = 1, .h = 1, .shift = 2, .kerning = {{'A', -1}}}}});
  w.AddEmptyFontSlot();
  w.AddFont({.name = "fnt_empty", .faceName = ""});
  return w;
}

// Sounds in every SOND form, two audio groups and WAVE data in the AUDO chunk.
test::DataFileWriter WithSounds() {
  test::DataFileWriter w = Minimal(17);
  const std::vector<uint8_t> wave =
      test::PcmWave(1, 22050, 16, test::SineSamples(440, 22050, 64, 1, 0.5));
  for (int32_t flags : {101, 5, 100, 102, 103}) {
    w.audio().sounds.push_back(test::SoundDef{.name = "snd_" + std::to_string(flags),
                                              .fileName = "snd.wav", .flags = flags});
  }
  w.audio().sounds.push_back(std::nullopt);
  w.audio().groups = {"audiogroup_default", "ag_music"};
  w.audio().data = {wave, std::nullopt};
  return w;
}

// AUDO payloads for the audio data fuzzer: entries for its WAVE, decoded Ogg, streamed Ogg and
// WAVE sounds, in the layouts the readers accept.
bool WriteAudioSeeds(const std::filesystem::path& dir) {
  std::filesystem::create_directories(dir);
  const std::vector<uint8_t> ogg = test::OggSine(440, 22050, 1, 0.1);
  const std::vector<std::vector<std::optional<std::vector<uint8_t>>>> seeds = {
      {test::PcmWave(1, 8000, 16, test::SineSamples(440, 8000, 32, 1, 0.5)), ogg, ogg,
       test::PcmWave(2, 8000, 8, test::SineSamples(440, 8000, 32, 2, 0.5))},
      {std::nullopt, test::OggSine(440, 8000, 2, 0.05)},
  };
  for (size_t i = 0; i < seeds.size(); ++i) {
    std::vector<uint8_t> bytes;
    test::AppendAudoPayload(&bytes, seeds[i]);
    std::ofstream out(dir / ("audo" + std::to_string(i)), std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    if (!out) return false;
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2 && argc != 3) {
    std::fprintf(stderr, "usage: make_fuzz_corpus DIR [AUDIO_DIR]\n");
    return 2;
  }
  const std::filesystem::path dir = argv[1];
  std::filesystem::create_directories(dir);
  test::DataFileWriter minimal = Minimal(15);
  test::DataFileWriter old = Minimal(14);
  test::DataFileWriter code = WithCode();
  test::DataFileWriter objects = WithObjects();
  test::DataFileWriter textures = WithTextures();
  const bool ok = Write(minimal, dir, "minimal.win") && Write(old, dir, "old_layout.win") &&
                  Write(code, dir, "code.win") && Write(objects, dir, "objects.win") &&
                  Write(textures, dir, "textures.win");
  test::DataFileWriter fonts = WithFonts(17);
  test::DataFileWriter oldFonts = WithFonts(16);
  const bool fontsOk = Write(fonts, dir, "fonts.win") && Write(oldFonts, dir, "fonts_old.win");
  test::DataFileWriter sounds = WithSounds();
  const bool soundsOk = Write(sounds, dir, "sounds.win") && (argc < 3 || WriteAudioSeeds(argv[2]));
  return ok && fontsOk && soundsOk ? 0 : 1;
}
