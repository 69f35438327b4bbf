// Asset tags: the TAGS chunk as the test writer builds it (and corrupt forms of it), and the tag
// operations on the loaded maps, including a game that has no TAGS chunk at all.
#include "game/asset_tags.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "data/game_image.h"
#include "game/data_file.h"
#include "platform/console.h"
#include "support/capture_console.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"
#include "support/values.h"
#include "value/variable_names.h"
#include "vm/builtins.h"

namespace asset_tags_test {

namespace {

const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

using test::DataFileWriter;

constexpr int32_t kObject = kAssetTypeObject;
constexpr int32_t kSprite = kAssetTypeSprite;

class AssetTagsTest : public ::testing::Test {
 protected:
  void TearDown() override {
    Tags_Free();
    GameFile_Free();
    VariableTablesFree();
    CodeClearBuiltins();
  }

  GameChunk Load(DataFileWriter& w) {
    bytes_ = w.Build();
    EXPECT_FALSE(bytes_.empty()) << w.error();
    uint8_t* image = test::InstallGameImage(bytes_);
    EXPECT_TRUE(GameFile_ReadHeader(image, bytes_.size()));
    return test::InstalledChunk(w, "TAGS");
  }

  // Objects 0 and 1 are enemies, object 1 also a boss, sprite 0 a boss; "spare" tags nothing.
  bool LoadStandard() {
    DataFileWriter w;
    w.tags().tags = {"enemy", "boss", "spare"};
    w.tags().assets = {{kObject, 0, {"enemy"}}, {kObject, 1, {"enemy", "boss"}},
                       {kSprite, 0, {"boss"}}};
    return Tags_LoadChunk(Load(w));
  }

  std::vector<uint8_t> bytes_;
  test::ConsoleCapture output_{g_pOutputConsole};
};

std::vector<std::string> Texts(const AssetTagList* list) {
  std::vector<std::string> out;
  if (list != nullptr) out.assign(list->tags.begin(), list->tags.end());
  return out;
}

std::vector<std::string> Texts(const std::vector<const char*>& names) {
  return std::vector<std::string>(names.begin(), names.end());
}

TEST_F(AssetTagsTest, ChunkGivesEachAssetItsTagsAsTheTagTablesTexts) {
  ASSERT_TRUE(LoadStandard());
  EXPECT_EQ(Texts(Asset_GetTags(1, kObject)), (std::vector<std::string>{"enemy", "boss"}));
  EXPECT_EQ(Texts(Asset_GetTags(0, kSprite)), (std::vector<std::string>{"boss"}));
  EXPECT_EQ(Asset_GetTags(0, kAssetTypeRoom), nullptr);
  // The lists hold the table's own texts, so a lookup of the name finds the same pointer.
  std::vector<const char*> names = {"boss", "nothing", ""};
  ASSERT_EQ(Tags_Lookup(&names, false), 1);
  EXPECT_EQ(names[0], Asset_GetTags(0, kSprite)->tags[0]);
  EXPECT_TRUE(IsInGameFile(names[0]));
  EXPECT_EQ(output_.text, "");
}

TEST_F(AssetTagsTest, QueriesFollowTheTagRules) {
  ASSERT_TRUE(LoadStandard());
  // All of the names: an unknown name fails even when the others are present.
  EXPECT_TRUE(Asset_HasTags(1, kObject, {"enemy", "boss"}, true));
  EXPECT_FALSE(Asset_HasTags(1, kObject, {"enemy", "unknown"}, true));
  EXPECT_FALSE(Asset_HasTags(0, kObject, {"enemy", "boss"}, true));
  // Any of the names: one present tag is enough.
  EXPECT_TRUE(Asset_HasTags(0, kObject, {"unknown", "enemy"}, false));
  EXPECT_FALSE(Asset_HasTags(0, kObject, {"boss", "spare"}, false));
  EXPECT_FALSE(Asset_HasTags(0, kObject, {}, false));
  EXPECT_TRUE(Asset_HasTags(0, kObject, {}, true));
  // An asset without a list has no tags at all.
  EXPECT_FALSE(Asset_HasTags(5, kObject, {}, true));
  // Every kind, each asset once even when it carries two of the asked tags.
  EXPECT_EQ(Tag_GetAssetIds({"enemy", "boss"}, -1).size(), 3u);
  std::vector<int32_t> objects = Tag_GetAssetIds({"enemy", "boss"}, kObject);
  std::sort(objects.begin(), objects.end());
  EXPECT_EQ(objects, (std::vector<int32_t>{0, 1}));
  EXPECT_EQ(Tag_GetAssetIds({"boss"}, kSprite), (std::vector<int32_t>{0}));
  EXPECT_TRUE(Tag_GetAssetIds({"spare"}, -1).empty());
  EXPECT_TRUE(Tag_GetAssetIds({"unknown"}, -1).empty());
}

TEST_F(AssetTagsTest, AddRemoveAndClear) {
  ASSERT_TRUE(LoadStandard());
  EXPECT_FALSE(Asset_AddTags(0, kObject, {"enemy"}));  // already there: one copy stays
  EXPECT_EQ(Texts(Asset_GetTags(0, kObject)), (std::vector<std::string>{"enemy"}));
  EXPECT_TRUE(Asset_AddTags(0, kObject, {"fresh", "", "spare"}));
  EXPECT_EQ(Texts(Asset_GetTags(0, kObject)),
            (std::vector<std::string>{"enemy", "fresh", "spare"}));
  // A tag added at run time is a tag for every asset: others lack it.
  EXPECT_FALSE(Asset_HasTags(1, kObject, {"fresh"}, true));
  EXPECT_EQ(Tag_GetAssetIds({"fresh"}, -1), (std::vector<int32_t>{0}));
  // Removing the first of three moves the last into its place.
  EXPECT_TRUE(Asset_RemoveTags(0, kObject, {"enemy"}));
  EXPECT_EQ(Texts(Asset_GetTags(0, kObject)), (std::vector<std::string>{"spare", "fresh"}));
  EXPECT_FALSE(Asset_RemoveTags(0, kObject, {"enemy", "unknown"}));
  EXPECT_FALSE(Asset_RemoveTags(9, kObject, {"spare"}));
  EXPECT_TRUE(Asset_ClearTags(0, kObject));
  EXPECT_TRUE(Texts(Asset_GetTags(0, kObject)).empty());
  EXPECT_FALSE(Asset_ClearTags(9, kObject));
  // Negative indices are refused by every change.
  EXPECT_FALSE(Asset_AddTags(-1, kObject, {"enemy"}));
  EXPECT_FALSE(Asset_RemoveTags(-1, kObject, {"enemy"}));
  EXPECT_FALSE(Asset_ClearTags(-1, kObject));
}

TEST_F(AssetTagsTest, WithoutAChunkQueriesAnswerEmptyAndAddsStartTheMaps) {
  DataFileWriter w;  // no tags: the chunk is written empty
  ASSERT_TRUE(Tags_LoadChunk(Load(w)));
  EXPECT_EQ(Asset_GetTags(0, kObject), nullptr);
  EXPECT_FALSE(Asset_HasTags(0, kObject, {"a"}, false));
  EXPECT_FALSE(Asset_RemoveTags(0, kObject, {"a"}));
  EXPECT_FALSE(Asset_ClearTags(0, kObject));
  EXPECT_TRUE(Tag_GetAssetIds({"a"}, -1).empty());
  EXPECT_TRUE(Tag_GetAssets({"a"}).empty());
  std::vector<const char*> names = {"a"};
  EXPECT_EQ(Tags_Lookup(&names, false), 0);
  EXPECT_TRUE(Asset_AddTags(3, kObject, {"a"}));
  EXPECT_EQ(Tag_GetAssetIds({"a"}, kObject), (std::vector<int32_t>{3}));
  Tags_Free();
  EXPECT_TRUE(Tag_GetAssetIds({"a"}, -1).empty());
}

std::vector<uint8_t> Words(const std::vector<uint32_t>& words) {
  std::vector<uint8_t> out;
  for (uint32_t v : words) {
    for (int b = 0; b < 4; ++b) out.push_back(static_cast<uint8_t>(v >> (8 * b)));
  }
  return out;
}

TEST_F(AssetTagsTest, CorruptChunksAreRefusedWithoutReadingOutsideTheFile) {
  struct Case {
    const char* what;
    std::vector<uint8_t> payload;
    std::string output;  // expected start of the console text
  };
  const uint32_t far = 0x7FFFFFF0u;
  const std::vector<Case> cases = {
      {"another version", Words({2, 0, 0}), "unknown TAGS_VERSION:2 expected:1\n"},
      {"short of its version", {1, 0}, "TAGS: "},
      {"tag count past the chunk", Words({1, 1000000}), "TAGS: "},
      {"tag name outside the file", Words({1, 1, far, 0}), "TAGS: "},
      {"asset count past the chunk", Words({1, 0, 0x40000000u}), "TAGS: "},
      {"asset entry outside the file", Words({1, 0, 1, far}), "TAGS: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    DataFileWriter w;
    w.SetRawChunk("TAGS", c.payload);
    output_.text.clear();
    EXPECT_FALSE(Tags_LoadChunk(Load(w)));
    EXPECT_EQ(output_.text.substr(0, c.output.size()), c.output) << output_.text;
    EXPECT_TRUE(Tag_GetAssetIds({"enemy"}, -1).empty());
    TearDown();
  }
}

TEST_F(AssetTagsTest, AssetEntryWithTagsPastTheFileIsRefused) {
  DataFileWriter w;
  w.tags().tags = {"enemy"};
  w.tags().assets = {{kObject, 0, {"enemy"}}};
  GameChunk chunk = Load(w);
  // The asset entry's tag count is its second word: make it run far past the file.
  const uint32_t entry = DataFileWriter::GetU32(bytes_, chunk.payloadOffset + 16);
  uint8_t* image = chunk.Payload() - chunk.payloadOffset;
  const uint32_t huge = 0x10000000u;
  std::memcpy(image + entry + 4, &huge, 4);
  EXPECT_FALSE(Tags_LoadChunk(chunk));
  EXPECT_EQ(Asset_GetTags(0, kObject), nullptr);
  // A negative count too.
  const int32_t negative = -1;
  std::memcpy(image + entry + 4, &negative, 4);
  EXPECT_FALSE(Tags_LoadChunk(chunk));
}

}  // namespace

}  // namespace asset_tags_test
