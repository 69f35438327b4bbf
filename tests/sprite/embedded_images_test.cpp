// The EMBI chunk read from files the test writer builds: entries point into the file image,
// lookups by exact name and by contained text, refused versions and hostile offsets.
#include "sprite/embedded_images.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sprite/texture_table.h"
#include "support/data_file_writer.h"
#include "support/game_image.h"

namespace embedded_images_test {

namespace {

using test::DataFileWriter;

class EmbeddedImagesTest : public ::testing::Test {
 protected:
  void TearDown() override { EmbeddedImage_FreeAll(); }

  // A file with two texture pages and the entries named here (page i for entry i, -1 for none).
  std::vector<uint8_t> Build(const std::vector<test::EmbeddedImageDef>& entries) {
    w_.AddTexturePage({.x = 3, .y = 5, .width = 10, .height = 12, .texture = 0});
    w_.AddTexturePage({.x = 7, .texture = 0});
    for (const auto& e : entries) w_.AddEmbeddedImage(e);
    return w_.Build();
  }

  DataFileWriter w_;
};

TEST_F(EmbeddedImagesTest, EntriesPointIntoTheFileImage) {
  std::vector<uint8_t> image = Build({{"pt_shape_disk", 0}, {"no_page", -1}, {std::nullopt, 1}});
  ASSERT_FALSE(image.empty()) << w_.error();
  std::string error;
  ASSERT_TRUE(EMBI_Load(test::ChunkOf(w_, image, "EMBI"), &error)) << error;
  ASSERT_EQ(EmbeddedImage_Count(), 3);
  const EmbeddedImage* disk = EmbeddedImage_FindByName("pt_shape_disk", false);
  ASSERT_NE(disk, nullptr);
  ASSERT_EQ(static_cast<const void*>(disk->page), image.data() + w_.layout().texturePageOffsets[0]);
  EXPECT_EQ(disk->page->x, 3);
  EXPECT_EQ(disk->page->h, 12);
  EXPECT_EQ(static_cast<const void*>(disk->name), image.data() + w_.layout().stringRecordOffsets[w_.StringIndex("pt_shape_disk")] + 4);
  const EmbeddedImage* noPage = EmbeddedImage_FindByName("no_page", false);
  ASSERT_NE(noPage, nullptr);
  EXPECT_EQ(noPage->page, nullptr) << "offset 0 is no page";
  EmbeddedImage_FreeAll();
  EXPECT_EQ(EmbeddedImage_Count(), 0);
  EXPECT_EQ(EmbeddedImage_FindByName("pt_shape_disk", false), nullptr);
}

TEST_F(EmbeddedImagesTest, FindByNameMatchesExactlyOrByContainedText) {
  std::vector<uint8_t> image =
      Build({{std::nullopt, 0}, {"my_pt_shape_disk_big", 0}, {"pt_shape_disk", 1}, {"PT_SHAPE_RING", 1}});
  ASSERT_TRUE(EMBI_Load(test::ChunkOf(w_, image, "EMBI")));
  struct Case {
    const char* name;
    bool substring;
    const char* found;  // nullptr: no entry
  };
  const Case cases[] = {
      {"pt_shape_disk", true, "my_pt_shape_disk_big"},  // the first entry containing it
      {"pt_shape_disk", false, "pt_shape_disk"},
      {"shape_disk", false, nullptr},
      {"pt_shape_ring", true, nullptr},  // case matters
      {"PT_SHAPE_RING", false, "PT_SHAPE_RING"},
      {"pt_shape_disk_big_more", true, nullptr},
      {"", true, "my_pt_shape_disk_big"},  // every name contains "": the unnamed entry is skipped
      {nullptr, true, nullptr},
      {nullptr, false, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name != nullptr ? c.name : "(null)") + (c.substring ? " contained" : " exact"));
    const EmbeddedImage* e = EmbeddedImage_FindByName(c.name, c.substring);
    if (c.found == nullptr) {
      EXPECT_EQ(e, nullptr);
    } else {
      ASSERT_NE(e, nullptr);
      EXPECT_STREQ(e->name, c.found);
    }
  }
}

// Only version 1 is read; a refused chunk leaves the table it found.
TEST_F(EmbeddedImagesTest, VersionsOtherThanOneAreRefused) {
  std::vector<uint8_t> image = Build({{"kept", 0}});
  ASSERT_TRUE(EMBI_Load(test::ChunkOf(w_, image, "EMBI")));
  for (uint32_t version : {0u, 2u, 0xFFFFFFFFu}) {
    SCOPED_TRACE(version);
    std::vector<uint8_t> copy = image;
    DataFileWriter::PutU32(&copy, w_.layout().chunks.at("EMBI").payloadOffset, version);
    std::string error;
    EXPECT_FALSE(EMBI_Load(test::ChunkOf(w_, copy, "EMBI"), &error));
    EXPECT_EQ(error, "EMBI version " + std::to_string(version) + " is refused (only version 1 is read)");
    ASSERT_EQ(EmbeddedImage_Count(), 1);
    EXPECT_NE(EmbeddedImage_FindByName("kept", false), nullptr);
  }
}

// Offsets and counts from the file are checked before anything is installed.
TEST_F(EmbeddedImagesTest, HostileChunksFailWithAMessageAndInstallNothing) {
  struct Case {
    const char* name;
    uint32_t at;     // payload offset of the word to change
    uint32_t value;  // 0xFFFFFFF0: the image size minus 10 (a page or name near the end)
    std::string error;
  };
  const Case cases[] = {
      {"count past the chunk", 4, 0x20000000u, "EMBI table of 536870912 entries runs past its chunk"},
      {"count one too many", 4, 3, "EMBI table of 3 entries runs past its chunk"},
      {"name past the file", 8, 0x7FFFFFF0u, "EMBI entry 0's name lies outside the file (offset 2147483632)"},
      {"page past the file", 20, 0x7FFFFFF0u,
       "EMBI entry 1's texture page lies outside the file (offset 2147483632)"},
      {"page running off the end", 20, 0xFFFFFFF0u, "EMBI entry 1's texture page lies outside the file"},
  };
  std::vector<uint8_t> image = Build({{"first", 0}, {"second", 1}});
  ASSERT_FALSE(image.empty());
  const uint32_t payload = w_.layout().chunks.at("EMBI").payloadOffset;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<uint8_t> copy = image;
    const uint32_t value = c.value == 0xFFFFFFF0u ? static_cast<uint32_t>(copy.size() - 10) : c.value;
    DataFileWriter::PutU32(&copy, payload + c.at, value);
    std::string error;
    EXPECT_FALSE(EMBI_Load(test::ChunkOf(w_, copy, "EMBI"), &error));
    EXPECT_EQ(error.rfind(c.error, 0), 0u) << error;
    EXPECT_EQ(EmbeddedImage_Count(), 0);
  }
  // A name whose text never ends inside the file: the file's last byte, made non-zero.
  std::vector<uint8_t> copy = image;
  copy.back() = 'x';
  DataFileWriter::PutU32(&copy, payload + 8, static_cast<uint32_t>(copy.size() - 1));
  std::string error;
  EXPECT_FALSE(EMBI_Load(test::ChunkOf(w_, copy, "EMBI"), &error));
  EXPECT_EQ(error.rfind("EMBI entry 0's name lies outside the file", 0), 0u) << error;
  // A chunk too short for its version.
  GameChunk shortChunk = test::ChunkOf(w_, image, "EMBI");
  shortChunk.payloadSize = 3;
  EXPECT_FALSE(EMBI_Load(shortChunk, &error));
  EXPECT_EQ(error, "EMBI chunk is too short for its version");
}

}  // namespace

}  // namespace embedded_images_test
