// The BGND chunk read from files the test writer builds: the tile-set words under each header
// major version and tile-set version, lookups by index and name, and corrupt entries that are
// refused one by one with a message while the rest of the list loads.
#include "room/background.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/game_image.h"
#include "platform/console.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/values.h"

namespace background_test {

namespace {

using test::BackgroundDef;
using test::DataFileWriter;

// A 3-tile set of 2 frames per tile on page 1 (page 0 is a decoy of another size). The frame
// length needs both halves of its 64-bit word.
BackgroundDef TileSet(const std::string& name) {
  return {.name = name, .transparent = 1, .smooth = 0, .preload = 1, .page = 1,
          .tileSetVersion = 2, .tileWidth = 16, .tileHeight = 8, .outputBorderX = 2,
          .outputBorderY = 1, .tileColumns = 4, .framesPerTile = 2, .tileCount = 3,
          .frameLengthUs = 0x100000020LL, .tileFrames = {0, 0, 1, 2, 3, 0}};
}

class BackgroundTest : public ::testing::Test {
 protected:
  void SetUp() override {
    w_.AddTexturePage({.width = 4, .height = 4, .originalWidth = 4, .originalHeight = 4});
    w_.AddTexturePage({.x = 8, .width = 72, .height = 20, .cropWidth = 72, .cropHeight = 20,
                       .originalWidth = 72, .originalHeight = 20});
  }
  void TearDown() override {
    Background_ClearAll();
    g_GameFile.header.newBehaviour = false;
  }

  // Builds and loads BGND as a game of header major version 'major' would.
  bool Load(int32_t major = 2) {
    w_.gen8().projectVersion = major;
    g_GameFile.header.newBehaviour = major >= 2;
    image_ = w_.Build();
    EXPECT_FALSE(image_.empty()) << w_.error();
    return BGND_Load(test::ChunkOf(w_, image_, "BGND"));
  }
  uint32_t EntryOffset(int i) const { return w_.layout().backgroundEntryOffsets[i]; }
  void Corrupt(uint32_t at, uint32_t value) { DataFileWriter::PutU32(&image_, at, value); }
  const void* Page(int i) const { return image_.data() + w_.layout().texturePageOffsets[i]; }

  DataFileWriter w_;
  std::vector<uint8_t> image_;
  test::ConsoleCapture debug_{g_pDebugConsole};
};

TEST_F(BackgroundTest, TileSetWordsReadOnlyInNewerGamesFromVersionTwo) {
  struct Case {
    const char* name;
    int32_t major;
    uint32_t tileSetVersion;
    bool grid;
  };
  const Case cases[] = {
      {"major 2, tile-set version 2", 2, 2, true},
      {"major 2, tile-set version 1", 2, 1, false},
      {"major 1, tile-set version 2", 1, 2, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w_ = DataFileWriter{};
    SetUp();
    BackgroundDef d = TileSet("ts_grass");
    d.tileSetVersion = c.tileSetVersion;
    w_.AddBackground(d);
    ASSERT_TRUE(Load(c.major));
    const CBackground* b = Background_Get(0);
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->width, 72);
    EXPECT_EQ(b->height, 20);
    EXPECT_TRUE(b->transparent);
    EXPECT_FALSE(b->smooth);
    EXPECT_TRUE(b->preload);
    EXPECT_EQ(b->textureId, -1);
    EXPECT_EQ(static_cast<const void*>(b->texturePageEntry), Page(1));
    EXPECT_EQ(Background_GetTexture(b), reinterpret_cast<intptr_t>(Page(1)));
    if (c.grid) {
      EXPECT_EQ(b->tileWidth, 16);
      EXPECT_EQ(b->tileHeight, 8);
      EXPECT_EQ(b->outputBorderX, 2);
      EXPECT_EQ(b->outputBorderY, 1);
      EXPECT_EQ(b->tileColumns, 4);
      EXPECT_EQ(b->framesPerTile, 2);
      EXPECT_EQ(b->tileCount, 3);
      EXPECT_EQ(b->frameLength, 0x100000020LL);
      // Entry tile x 2 + frame; tile 3 lies past the table.
      EXPECT_EQ(Background_TileFrame(b, 1, 0), 1u);
      EXPECT_EQ(Background_TileFrame(b, 1, 1), 2u);
      EXPECT_EQ(Background_TileFrame(b, 2, 0), 3u);
      EXPECT_EQ(Background_TileFrame(b, 3, 0), 0u);
      EXPECT_EQ(Background_TileFrame(b, 1, 2), 0u);
      EXPECT_EQ(Background_TileFrame(b, 1, -1), 0u);
    } else {
      EXPECT_EQ(b->tileWidth, 0);
      EXPECT_EQ(b->tileHeight, 0);
      EXPECT_EQ(b->tileColumns, 0);
      EXPECT_EQ(b->tileCount, 0);
      EXPECT_EQ(Background_TileFrame(b, 1, 0), 0u);
    }
    Background_ClearAll();
  }
}

TEST_F(BackgroundTest, LookupsByIndexAndName) {
  w_.AddBackground(TileSet("bg_sky"));
  w_.AddEmptyBackgroundSlot();
  w_.AddBackground(TileSet("bg_Sky"));
  w_.AddBackground(TileSet("bg_sky"));
  w_.AddBackground({.name = "bg_plain", .tileSetVersion = 1});
  ASSERT_TRUE(Load());
  EXPECT_EQ(Background_Count(), 5);
  EXPECT_EQ(Background_FindByName("bg_sky"), 0);
  EXPECT_EQ(Background_FindByName("bg_Sky"), 2);
  EXPECT_EQ(Background_FindByName("BG_SKY"), -1);
  EXPECT_EQ(Background_FindByName("bg_plain"), 4);
  EXPECT_EQ(Background_FindByName(nullptr), -1);
  EXPECT_TRUE(Background_Exists(0));
  EXPECT_FALSE(Background_Exists(1));
  EXPECT_FALSE(Background_Exists(5));
  EXPECT_FALSE(Background_Exists(-1));
  EXPECT_STREQ(Background_GetName(2), "bg_Sky");
  EXPECT_STREQ(Background_GetName(1), "<undefined>");
  EXPECT_STREQ(Background_GetName(5), "<undefined>");
  EXPECT_STREQ(Background_GetName(-3), "<undefined>");
  // Without a page entry a background has no size and its texture value is its texture id.
  const CBackground* plain = Background_Get(4);
  ASSERT_NE(plain, nullptr);
  EXPECT_EQ(plain->texturePageEntry, nullptr);
  EXPECT_EQ(Background_GetWidth(plain), 0);
  EXPECT_EQ(Background_GetTexture(plain), -1);
  EXPECT_EQ(Background_GetWidth(nullptr), 0);
}

// Each corruption hits entry 1 of three; entries 0 and 2 still load and entry 1 stays empty.
TEST_F(BackgroundTest, CorruptEntriesAreRefusedOneByOne) {
  struct Case {
    const char* name;
    uint32_t word;  // byte offset inside entry 1, or the table slot when kTableSlot
    uint32_t value;
    const char* message;
  };
  constexpr uint32_t kTableSlot = 0xFFFFFFFF;
  const Case cases[] = {
      {"negative tile count", 48, 0xFFFFFFFB, "negative tile count (-5)"},
      {"negative frames per tile", 44, 0x80000000, "negative frames per tile (-2147483648)"},
      {"negative columns", 40, 0xFFFFFFFF, "negative column count (-1)"},
      {"huge frame table", 48, 0x7FFFFFFF,
       "tile frame table of 2147483647 x 2 entries runs past its chunk"},
      {"page entry outside the file", 16, 0x7FFFFFF0, "page entry outside the file (offset 2147483632)"},
      {"name outside the file", 0, 0x7FFFFFF0, "name outside the file (offset 2147483632)"},
      {"entry outside its chunk", kTableSlot, 8, "entry outside its chunk"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    w_ = DataFileWriter{};
    SetUp();
    for (const char* name : {"ts_a", "ts_b", "ts_c"}) w_.AddBackground(TileSet(name));
    w_.gen8().projectVersion = 2;
    g_GameFile.header.newBehaviour = true;
    image_ = w_.Build();
    ASSERT_FALSE(image_.empty());
    const GameChunk chunk = test::ChunkOf(w_, image_, "BGND");
    if (c.word == kTableSlot) {
      Corrupt(static_cast<uint32_t>(chunk.payloadOffset) + 8, c.value);
    } else {
      Corrupt(EntryOffset(1) + c.word, c.value);
    }
    debug_.text.clear();
    ASSERT_TRUE(BGND_Load(chunk));
    EXPECT_TRUE(Background_Exists(0));
    EXPECT_FALSE(Background_Exists(1));
    EXPECT_TRUE(Background_Exists(2));
    EXPECT_STREQ(Background_GetName(2), "ts_c");
    EXPECT_EQ(debug_.text, std::string("Background: background 1 refused (") + c.message + ")\n");
    Background_ClearAll();
  }
}

// The last entry's table runs one word past the chunk's end; a count the table can't hold fails
// the whole load.
TEST_F(BackgroundTest, TablesPastTheChunkEnd) {
  BackgroundDef d = TileSet("ts_short");
  d.tileFrames.pop_back();
  w_.AddBackground(TileSet("ts_ok"));
  w_.AddBackground(d);
  ASSERT_TRUE(Load());
  EXPECT_TRUE(Background_Exists(0));
  EXPECT_FALSE(Background_Exists(1));
  EXPECT_NE(debug_.text.find("background 1 refused (tile frame table of 3 x 2 entries runs past its chunk)"),
            std::string::npos);

  const GameChunk chunk = test::ChunkOf(w_, image_, "BGND");
  Corrupt(static_cast<uint32_t>(chunk.payloadOffset), 0x40000000);
  EXPECT_EQ(test::ErrorOf([&] { BGND_Load(chunk); }),
            "Error on load\nData file: BGND table of 1073741824 backgrounds runs past its chunk\n");
  EXPECT_EQ(Background_Count(), 0);
}

}  // namespace

}  // namespace background_test
