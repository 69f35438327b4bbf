// Games whose data file holds texture pages, end to end: TXTR entries of each blob kind ("RAW ",
// PNG, "fioq"), TPAG items, EMBI images and TGIN groups load and the game runs to its end; an
// item naming no texture is reported and the game goes on; refused or hostile EMBI and TGIN
// chunks end the start with their message.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "e2e/builtin_game.h"
#include "support/data_file_writer.h"
#include "support/game_harness.h"
#include "support/image_writers.h"
#include "support/texture_blob_encoder.h"

namespace texture_chunks_test {

namespace {

using test::DataFileWriter;
using test::GameHarness;
using test::GameRunOptions;
using test::GameRunResult;

std::string Describe(const GameRunResult& r) {
  return "exit " + std::to_string(r.exitCode) + (r.timedOut ? " (timed out)" : "") + "\n--- log ---\n" +
         r.log + "--- stdout ---\n" + r.out.substr(0, 4000) + "--- stderr ---\n" + r.err.substr(0, 4000);
}

// A game that ends with exit code 3 in its first step, with three textures (a 2 x 2 "RAW ", a
// 4 x 4 PNG and a 3 x 3 "fioq" blob), a page on each, two embedded images and two groups.
void AddTexturedGame(DataFileWriter& w) {
  e2e::AddEndingGame(w);

  w.AddTexture({.blob = test::RawTextureBlob(2, 2, {0xFF0000FFu, 0xFF00FF00u, 0xFFFF0000u, 0xFFFFFFFFu})});
  test::PngDescription png;
  png.width = png.height = 4;
  png.colourType = 2;
  png.samples.assign(4 * 4 * 3, 200);
  w.AddTexture({.flags = 1, .blob = test::WritePng(png)});
  const std::vector<uint32_t> pixels(9, 0x80FF8040u);
  w.AddTexture({.mipCount = 2, .blob = test::EncodeFioq(pixels.data(), 3, 3)});
  for (int16_t t = 0; t < 3; ++t) {
    w.AddTexturePage({.width = 2, .height = 2, .cropWidth = 2, .cropHeight = 2, .originalWidth = 2,
                      .originalHeight = 2, .texture = t});
  }
  w.AddEmbeddedImage({"pt_shape_disk", 0});
  w.AddEmbeddedImage({"splash", 1});
  w.AddTextureGroup({.name = "Default", .textures = {0, 1}});
  w.AddTextureGroup({.name = "level", .textures = {2}, .tilesets = {0}});
}

GameRunResult RunGame(const std::vector<uint8_t>& image) {
  GameHarness h;
  h.WriteBytes(std::string(image.begin(), image.end()));
  GameRunOptions options;
  options.timeoutMs = 30'000;
  return h.Run(options);
}

std::string AllText(const GameRunResult& r) { return r.out + r.err + r.log; }

TEST(TextureChunksE2E, TexturedGameLoadsAndRunsToItsEnd) {
  DataFileWriter w;
  AddTexturedGame(w);
  const std::vector<uint8_t> image = w.Build();
  ASSERT_FALSE(image.empty()) << w.error();
  const GameRunResult r = RunGame(image);
  ASSERT_FALSE(r.timedOut) << Describe(r);
  EXPECT_EQ(r.exitCode, 3) << Describe(r);
  EXPECT_NE(r.log.find("###game_end###3\n"), std::string::npos) << Describe(r);
  EXPECT_EQ(AllText(r).find("what!!!!"), std::string::npos) << Describe(r);
  EXPECT_EQ(AllText(r).find("an error occured"), std::string::npos) << "every blob header was read\n" << Describe(r);
  EXPECT_EQ(AllText(r).find("Error on load"), std::string::npos) << Describe(r);
}

// Damage that the loader reports and lives with: the game still runs to its end.
TEST(TextureChunksE2E, UnknownTextureNumbersAndUnreadableBlobsAreReportedAndTheGameRuns) {
  struct Case {
    const char* name;
    void (*change)(DataFileWriter&);
    const char* reported;
  };
  const Case cases[] = {
      {"page names texture 5 of 3",
       [](DataFileWriter& w) { w.textureChunks().pages[1].texture = 5; }, "what!!!!\n"},
      {"PNG without its header",
       [](DataFileWriter& w) { w.textureChunks().textures[1].blob.resize(12); }, "an error occured"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileWriter w;
    AddTexturedGame(w);
    c.change(w);
    const std::vector<uint8_t> image = w.Build();
    ASSERT_FALSE(image.empty()) << w.error();
    const GameRunResult r = RunGame(image);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 3) << Describe(r);
    EXPECT_NE(AllText(r).find(c.reported), std::string::npos) << Describe(r);
  }
}

// A refused version or a hostile offset ends the start at once with exit code 1.
TEST(TextureChunksE2E, RefusedOrHostileEmbeddedImagesAndGroupsEndTheStart) {
  struct Case {
    const char* name;
    const char* tag;
    uint32_t at;     // payload offset of the word to change
    uint32_t value;
    std::string message;
  };
  const Case cases[] = {
      {"EMBI version 2", "EMBI", 0, 2, "Data file: EMBI version 2 is refused (only version 1 is read)"},
      {"EMBI page past the file", "EMBI", 12, 0x7FFFFFF0u,
       "Data file: EMBI entry 0's texture page lies outside the file (offset 2147483632)"},
      {"TGIN version 2", "TGIN", 0, 2, "Data file: TGIN version 2 is refused (versions up to 1 are read)"},
      {"TGIN group count", "TGIN", 4, 0x7FFFFFFFu, "Data file: TGIN table of 2147483647 groups runs past its chunk"},
      {"TGIN group past the file", "TGIN", 8, 0x7FFFFFF0u,
       "Data file: TGIN group 0 lies outside the file (offset 2147483632)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    DataFileWriter w;
    AddTexturedGame(w);
    std::vector<uint8_t> image = w.Build();
    ASSERT_FALSE(image.empty()) << w.error();
    DataFileWriter::PutU32(&image, w.layout().chunks.at(c.tag).payloadOffset + c.at, c.value);
    const GameRunResult r = RunGame(image);
    ASSERT_FALSE(r.timedOut) << Describe(r);
    EXPECT_EQ(r.exitCode, 1) << Describe(r);
    EXPECT_NE(AllText(r).find(c.message), std::string::npos) << Describe(r);
    EXPECT_EQ(r.log.find("###game_end###"), std::string::npos) << Describe(r);
  }
}

}  // namespace

}  // namespace texture_chunks_test
