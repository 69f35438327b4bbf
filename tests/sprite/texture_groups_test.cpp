// The TGIN chunk read from files the test writer builds: groups with their five lists, lookups
// by name and by texture, the remap of the file's texture entry numbers, refused versions, and
// hostile counts and offsets.
#include "sprite/texture_groups.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "support/data_file_writer.h"
#include "support/game_image.h"

namespace texture_groups_test {

namespace {

using test::DataFileWriter;

std::vector<int32_t> Ids(const FileIdList& list) {
  std::vector<int32_t> ids;
  for (int32_t i = 0; i < list.count; ++i) ids.push_back(list[i]);
  return ids;
}

class TextureGroupsTest : public ::testing::Test {
 protected:
  void TearDown() override { TextureGroup_FreeAll(); }

  // Two groups: "Default" and "level1" (texture 1 in both), and one without a name.
  std::vector<uint8_t> BuildThree() {
    w_.AddTextureGroup({.name = "Default", .textures = {0, 1}, .sprites = {4, 5, 6}, .fonts = {2}});
    w_.AddTextureGroup({.name = "level1", .textures = {1, 2, 9, -1}, .skeletonSprites = {3}, .tilesets = {8, 9}});
    w_.AddTextureGroup({.textures = {3}});
    return w_.Build();
  }

  DataFileWriter w_;
};

TEST_F(TextureGroupsTest, GroupsHoldTheirFiveLists) {
  std::vector<uint8_t> image = BuildThree();
  ASSERT_FALSE(image.empty()) << w_.error();
  std::string error;
  ASSERT_TRUE(TGIN_Load(test::ChunkOf(w_, image, "TGIN"), &error)) << error;
  ASSERT_EQ(TextureGroup_Count(), 3);
  const TextureGroup* g = TextureGroup_FindByName("level1");
  ASSERT_NE(g, nullptr);
  EXPECT_STREQ(g->name, "level1");
  EXPECT_EQ(g->textures, (std::vector<int32_t>{1, 2, 9, -1}));
  EXPECT_EQ(g->fileTextureCount, 4);
  EXPECT_EQ(Ids(g->sprites), std::vector<int32_t>{});
  // Sprites carry no skeleton data yet: the skeleton sprite adds no atlas page.
  EXPECT_EQ(Ids(g->skeletonSprites), std::vector<int32_t>{3});
  EXPECT_EQ(Ids(g->tilesets), (std::vector<int32_t>{8, 9}));
  const TextureGroup* d = TextureGroup_FindByName("Default");
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(Ids(d->sprites), (std::vector<int32_t>{4, 5, 6}));
  EXPECT_EQ(Ids(d->fonts), std::vector<int32_t>{2});
  EXPECT_EQ(static_cast<const void*>(d->sprites.data),
            image.data() + w_.layout().textureGroupOffsets[0] + 24 + 4 * 3 + 4)
      << "lists are read in place, behind the texture list";
}

TEST_F(TextureGroupsTest, FindByNameIsExactAndFindByTextureTakesTheFirstGroup) {
  std::vector<uint8_t> image = BuildThree();
  ASSERT_TRUE(TGIN_Load(test::ChunkOf(w_, image, "TGIN")));
  struct NameCase {
    const char* name;
    const char* found;
  };
  const NameCase names[] = {{"Default", "Default"}, {"default", nullptr}, {"level", nullptr},
                            {"level1 ", nullptr},   {"", nullptr},        {nullptr, nullptr}};
  for (const NameCase& c : names) {
    SCOPED_TRACE(c.name != nullptr ? c.name : "(null)");
    const TextureGroup* g = TextureGroup_FindByName(c.name);
    if (c.found == nullptr) {
      EXPECT_EQ(g, nullptr);
    } else {
      ASSERT_NE(g, nullptr);
      EXPECT_STREQ(g->name, c.found);
    }
  }
  struct TextureCase {
    int32_t index;
    bool found;
    const char* group;  // the name of the group found (the third group has none)
  };
  const TextureCase textures[] = {{0, true, "Default"}, {1, true, "Default"}, {2, true, "level1"},
                                  {-1, true, "level1"}, {3, true, nullptr},    {4, false, nullptr}};
  for (const TextureCase& c : textures) {
    SCOPED_TRACE(c.index);
    const TextureGroup* g = TextureGroup_FindByTexture(c.index);
    ASSERT_EQ(g != nullptr, c.found);
    if (g == nullptr) continue;
    if (c.group != nullptr) {
      EXPECT_EQ(g, TextureGroup_FindByName(c.group));
    } else {
      EXPECT_EQ(g->name, nullptr);
      EXPECT_EQ(g->textures, std::vector<int32_t>{3});
    }
  }
}

// File entry numbers below the TXTR entry count become texture-table indices; larger and
// negative values stay as they are.
TEST_F(TextureGroupsTest, RemapReplacesTheFilesEntryNumbersOnly) {
  std::vector<uint8_t> image = BuildThree();
  ASSERT_TRUE(TGIN_Load(test::ChunkOf(w_, image, "TGIN")));
  const std::vector<int32_t> map = {10, 11, 12, -1};  // four TXTR entries; entry 3 made no texture
  TGIN_RemapTextures(map);
  EXPECT_EQ(TextureGroup_FindByName("Default")->textures, (std::vector<int32_t>{10, 11}));
  EXPECT_EQ(TextureGroup_FindByName("level1")->textures, (std::vector<int32_t>{11, 12, 9, -1}));
  EXPECT_EQ(TextureGroup_FindByTexture(-1), TextureGroup_FindByName("level1"));
  EXPECT_EQ(TextureGroup_FindByTexture(3), nullptr) << "the unnamed group's entry 3 became -1";
  EXPECT_EQ(TextureGroup_FindByTexture(11), TextureGroup_FindByName("Default"));
  // An empty map leaves everything alone.
  TGIN_RemapTextures({});
  EXPECT_EQ(TextureGroup_FindByName("Default")->textures, (std::vector<int32_t>{10, 11}));
}

// Versions are compared as signed numbers: above 1 is refused and leaves the table as it was;
// a count of 0 or below reads no group and succeeds.
TEST_F(TextureGroupsTest, VersionsAboveOneAreRefusedAndCountsBelowOneReadNothing) {
  std::vector<uint8_t> image = BuildThree();
  const uint32_t payload = w_.layout().chunks.at("TGIN").payloadOffset;
  struct Case {
    uint32_t version;
    uint32_t count;  // 0xFFFF: as written
    bool loads;
    int32_t groups;
  };
  const Case cases[] = {
      {1, 0xFFFF, true, 3}, {0, 0xFFFF, true, 3},      {0xFFFFFFFFu, 0xFFFF, true, 3},
      {2, 0xFFFF, false, 3}, {0x7FFFFFFFu, 0xFFFF, false, 3}, {1, 0, true, 0},
      {1, 0x80000000u, true, 0}, {1, 0xFFFFFFFFu, true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "version " << c.version << " count " << c.count);
    ASSERT_TRUE(TGIN_Load(test::ChunkOf(w_, image, "TGIN")));
    std::vector<uint8_t> copy = image;
    DataFileWriter::PutU32(&copy, payload, c.version);
    if (c.count != 0xFFFF) DataFileWriter::PutU32(&copy, payload + 4, c.count);
    std::string error;
    EXPECT_EQ(TGIN_Load(test::ChunkOf(w_, copy, "TGIN"), &error), c.loads);
    EXPECT_EQ(TextureGroup_Count(), c.groups);
    if (!c.loads) {
      EXPECT_EQ(error, "TGIN version " + std::to_string(static_cast<int32_t>(c.version)) +
                           " is refused (versions up to 1 are read)");
    }
  }
}

// Counts and offsets from the file are checked before anything is sized by them or installed.
TEST_F(TextureGroupsTest, HostileChunksFailWithAMessageAndInstallNothing) {
  std::vector<uint8_t> image = BuildThree();
  const uint32_t payload = w_.layout().chunks.at("TGIN").payloadOffset;
  const uint32_t group1 = w_.layout().textureGroupOffsets[1];
  const uint32_t list = DataFileWriter::GetU32(image, group1 + 4);  // group 1's texture list
  struct Case {
    const char* name;
    uint32_t at;     // image offset of the word to change
    uint32_t value;
    std::string error;
  };
  const Case cases[] = {
      {"count past the chunk", payload + 4, 0x7FFFFFFFu, "TGIN table of 2147483647 groups runs past its chunk"},
      {"group past the file", payload + 12, 0x7FFFFFF0u, "TGIN group 1 lies outside the file (offset 2147483632)"},
      {"name past the file", group1, 0x7FFFFFF0u, "TGIN group 1's name lies outside the file (offset 2147483632)"},
      {"list past the file", group1 + 12, 0x7FFFFFF0u,
       "TGIN group 1's skeleton sprite list lies outside the file (offset 2147483632)"},
      {"huge list count", list, 0x40000000u,
       "TGIN group 1's texture list lies outside the file (offset " + std::to_string(list) + ")"},
      {"negative list count", list, 0x80000000u,
       "TGIN group 1's texture list lies outside the file (offset " + std::to_string(list) + ")"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TextureGroup_FreeAll();
    std::vector<uint8_t> copy = image;
    DataFileWriter::PutU32(&copy, c.at, c.value);
    std::string error;
    EXPECT_FALSE(TGIN_Load(test::ChunkOf(w_, copy, "TGIN"), &error));
    EXPECT_EQ(error, c.error);
    EXPECT_EQ(TextureGroup_Count(), 0);
  }
  // A list whose ids run past the end of the file: the file's last word made its offset.
  std::vector<uint8_t> copy = image;
  DataFileWriter::PutU32(&copy, copy.size() - 4, 2);
  DataFileWriter::PutU32(&copy, group1 + 16, static_cast<uint32_t>(copy.size() - 4));
  std::string error;
  EXPECT_FALSE(TGIN_Load(test::ChunkOf(w_, copy, "TGIN"), &error));
  EXPECT_EQ(error, "TGIN group 1's font list lies outside the file (offset " + std::to_string(copy.size() - 4) + ")");
  // A list offset of 0 reads as an empty list.
  copy = image;
  DataFileWriter::PutU32(&copy, group1 + 20, 0);
  ASSERT_TRUE(TGIN_Load(test::ChunkOf(w_, copy, "TGIN"), &error)) << error;
  EXPECT_EQ(TextureGroup_FindByName("level1")->tilesets.count, 0);
}

}  // namespace

}  // namespace texture_groups_test
