// The SHDR chunk reader: entries built by the test writer load with their indices, names and
// device shaders; a chunk read again replaces the records and frees their device shaders; a
// chunk whose offsets or counts leave the file is refused whole, with the table left empty.
#include "draw/shader_table.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/chunk_reader.h"
#include "render/script_shaders.h"
#include "render/shader_record.h"
#include "render/vertex_batch.h"
#include "support/data_file_writer.h"
#include "support/null_device_fixture.h"
#include "support/shader_chunk_writer.h"

namespace shader_table_test {

namespace {

class ShaderTableTest : public test::NullDeviceFixture {
 protected:
  void TearDown() override {
    Shader_FreeAll();
    test::NullDeviceFixture::TearDown();
  }

  // Builds a data file holding 'entries' and reads its SHDR chunk.
  bool Load(const std::vector<test::ShaderEntryDef>& entries, std::string* error) {
    test::DataFileWriter w;
    test::SetShaderChunk(w, entries);
    image_ = w.Build();
    return LoadImage(w.layout().chunks.at("SHDR"), error);
  }
  bool LoadImage(const test::ChunkPlace& place, std::string* error) {
    place_ = place;
    GameChunk c{ChunkTag("SHDR"), image_.data(), image_.size(), place.payloadOffset, place.size};
    return ShaderLoadChunk(c, error);
  }

  std::vector<uint8_t> image_;
  test::ChunkPlace place_;
};

test::ShaderEntryDef Tint(const std::string& name) {
  return test::ShaderEntry(name, test::TexturedVertexStage(), test::TintPixelStage());
}

TEST_F(ShaderTableTest, AReadChunkReplacesTheRecordsAndFreesTheirDeviceShaders) {
  std::string error;
  test::ShaderEntryDef absent;
  absent.present = false;
  ASSERT_TRUE(Load({Tint("a"), absent, Tint("b")}, &error)) << error;
  ASSERT_EQ(Shader_Count(), 2);
  EXPECT_STREQ(ShaderName(1), "b");  // the 0 offset takes no index
  EXPECT_EQ(ShaderFindByName("b"), 1);
  EXPECT_EQ(ShaderFindByName("B"), -1);
  EXPECT_STREQ(ShaderName(2), "<undefined>");
  const int32_t oldDevice = Shader_Get(0)->deviceShader;
  ASSERT_GE(GR_Shader_GetUniform(oldDevice, "u_tint"), 0);
  ShaderSelect(Shader_Get(0));
  ShaderApplyCurrent();

  ASSERT_TRUE(Load({Tint("c")}, &error)) << error;
  EXPECT_EQ(Shader_Count(), 1);
  EXPECT_EQ(GR_Shader_GetUniform(oldDevice, "u_tint"), -1);  // released with its record
  EXPECT_EQ(Shader_CurrentRecord(), nullptr);
  EXPECT_NE(Shader_Get(0)->deviceShader, oldDevice);
  EXPECT_GE(GR_Shader_GetUniform(Shader_Get(0)->deviceShader, "u_tint"), 0);
}

// A current shader without a base texture sampler takes the batch texture off every stage; each
// way of dropping it puts the texture back on stage 0, or later draws would go untextured.
TEST_F(ShaderTableTest, DroppingTheCurrentShaderPutsTheBatchTextureBackOnStageZero) {
  const char* const ways[] = {"a chunk read again", "every record freed", "the selection reset"};
  for (int way = 0; way < 3; ++way) {
    SCOPED_TRACE(ways[way]);
    std::string error;
    ASSERT_TRUE(Load({Tint("a")}, &error)) << error;
    ShaderSelect(Shader_Get(0));
    ShaderApplyCurrent();
    ASSERT_EQ(GR_BaseTextureStage, -1);  // the tint stage samples no base texture
    switch (way) {
      case 0: EXPECT_TRUE(Load({Tint("b")}, &error)) << error; break;
      case 1: Shader_FreeAll(); break;
      default: Shader_ResetSelection(); break;
    }
    EXPECT_EQ(Shader_CurrentRecord(), nullptr);
    EXPECT_EQ(GR_BaseTextureStage, 0);
  }
}

// Words of the chunk replaced by values that point past the file's end (offsets are from the
// file's start; the payload is: count, entry offsets, then the entry).
TEST_F(ShaderTableTest, OffsetsAndCountsOutsideTheFileRefuseTheChunk) {
  struct Case {
    const char* what;
    uint32_t wordInPayload;  // byte offset of the word in the payload
    uint32_t value;
  };
  const Case cases[] = {
      {"entry count", 0, 0x40000000u},
      {"entry offset", 4, 0xFFFFFFF0u},
      {"name offset", 8, 0xFFFFFFF0u},
      {"source offset", 8 + 8 + 6 * 4, 0x7FFFFFFFu},
      {"attribute count", 8 + 40, 0x3FFFFFFFu},
  };
  for (const Case& c : cases) {
    std::string error;
    ASSERT_TRUE(Load({Tint("a")}, &error)) << error;
    test::DataFileWriter::PutU32(&image_, place_.payloadOffset + c.wordInPayload, c.value);
    error.clear();
    EXPECT_FALSE(LoadImage(place_, &error)) << c.what;
    EXPECT_FALSE(error.empty()) << c.what;
    EXPECT_EQ(Shader_Count(), 0) << c.what;
  }
}

}  // namespace

}  // namespace shader_table_test
