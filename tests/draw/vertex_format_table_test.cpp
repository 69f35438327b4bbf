// The vertex format table: element offsets, strides and masks as formats are built, semantic
// indices of repeated usages, the 32-element limit, ids that only grow, the lookup cache after a
// delete; and vertex buffers whose device buffers are released by a graphics restart.
#include "draw/vertex_format_table.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "draw/vertex_buffer.h"
#include "render/vertex_batch.h"
#include "render/vertex_format.h"
#include "support/null_device_fixture.h"

namespace vertex_format_table_test {

namespace {

// One format to build and what the table must hold for it. An offset is the sum of the sizes
// before it: types 2, 5, 2 take 8, 4 and 8 bytes, giving offsets 0, 8, 12 and stride 20.
// elementMask has one low bit per element (three give 7); usageMask has bit 1 << usage, so usages
// 1, 2 and 4 give 0x16.
struct FormatCase {
  const char* what;
  std::vector<std::pair<int32_t, int32_t>> elements;  // (type, usage)
  std::vector<int32_t> offsets;
  int32_t stride;
  uint32_t elementMask;
  uint32_t usageMask;
};

class VertexFormatTableTest : public ::testing::Test {
 protected:
  // Runs even when an ASSERT leaves a test early.
  void TearDown() override { VertexFormat_Fini(); }
};

TEST_F(VertexFormatTableTest, ElementsSitOneAfterAnother) {
  const FormatCase cases[] = {
      {"position, colour, texture coordinate", {{2, 1}, {5, 2}, {2, 4}}, {0, 8, 12}, 20, 7, 0x16},
      {"3d position, normal, colour, texture coordinate",
       {{3, 1}, {3, 3}, {5, 2}, {2, 4}}, {0, 12, 24, 28}, 36, 0xF, 0x1E},
      {"one of every type", {{1, 5}, {2, 4}, {3, 3}, {4, 8}, {5, 2}, {6, 6}},
       {0, 4, 12, 24, 40, 44}, 48, 0x3F, 0x17C},
      {"no elements", {}, {}, 0, 0, 0},
  };
  for (const FormatCase& c : cases) {
    ASSERT_TRUE(VertexFormat_Begin()) << c.what;
    for (const auto& [type, usage] : c.elements) ASSERT_TRUE(VertexFormat_Add(type, usage));
    const int32_t id = VertexFormat_End();
    const VertexFormat* f = VertexFormatFind(id);
    ASSERT_NE(f, nullptr) << c.what;
    std::vector<int32_t> offsets;
    // Comparing whole vectors also catches a wrong element count, and lets the empty format pass
    // with no offsets at all.
    for (const VertexFormatElement& e : f->elements) offsets.push_back(e.offset);
    EXPECT_EQ(offsets, c.offsets) << c.what;
    EXPECT_EQ(f->stride, c.stride) << c.what;
    EXPECT_EQ(f->elementMask, c.elementMask) << c.what;
    EXPECT_EQ(f->usageMask, c.usageMask) << c.what;
  }
}

// The index counts earlier elements of the same usage, not position: the second usage 4 is the
// fourth element but gets index 1. Its offset is 8 + 8 + 4 = 20.
TEST_F(VertexFormatTableTest, RepeatedUsagesCountTheirSemanticIndex) {
  ASSERT_TRUE(VertexFormat_Begin());
  for (auto [type, usage] : {std::pair{2, 1}, {2, 4}, {5, 2}, {2, 4}}) VertexFormat_Add(type, usage);
  const VertexFormat* f = VertexFormatFind(VertexFormat_End());
  ASSERT_NE(f, nullptr);
  ASSERT_EQ(f->inputDesc.size(), 4u);
  EXPECT_EQ(f->inputDesc[1].usage, 4);
  EXPECT_EQ(f->inputDesc[1].semanticIndex, 0);
  EXPECT_EQ(f->inputDesc[3].semanticIndex, 1);  // TEXCOORD1
  EXPECT_EQ(f->inputDesc[3].offset, 20);
}

TEST_F(VertexFormatTableTest, ThirtyTwoElementsAtMostAndTheFormatStillEnds) {
  ASSERT_TRUE(VertexFormat_Begin());
  for (int i = 0; i < 32; ++i) ASSERT_TRUE(VertexFormat_Add(1, 1)) << i;
  // The refused element must leave the open format as it was: still 32 elements, a full 32-bit
  // mask and a stride of 32 * 4 = 128.
  EXPECT_FALSE(VertexFormat_Add(1, 1));
  const VertexFormat* f = VertexFormatFind(VertexFormat_End());
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->elements.size(), 32u);
  EXPECT_EQ(f->elementMask, 0xFFFFFFFFu);
  EXPECT_EQ(f->stride, 128);
}

// Ids are compared with one another rather than with fixed numbers, so the test does not depend on
// where counting starts.
TEST_F(VertexFormatTableTest, IdsGrowAndDeletedIdsStayGone) {
  auto make = [] {
    VertexFormat_Begin();
    VertexFormat_Add(2, 1);
    return VertexFormat_End();
  };
  const int32_t a = make(), b = make();
  EXPECT_EQ(b, a + 1);
  EXPECT_NE(a & kVertexFormatCustomBit, 0);
  ASSERT_NE(VertexFormatFind(a), nullptr);  // now the cached format
  VertexFormat_Delete(a);
  EXPECT_EQ(VertexFormatFind(a), nullptr);
  // Deleting an id that is already gone must do no harm to the other formats.
  VertexFormat_Delete(a);
  // The freed id a is not handed out again, so a stale id cannot come to mean a different format.
  EXPECT_EQ(make(), b + 1);
  EXPECT_NE(VertexFormatFind(b), nullptr);
  // With no format begun, ending gives -1 and adding is refused.
  EXPECT_EQ(VertexFormat_End(), -1);
  EXPECT_FALSE(VertexFormat_Add(2, 1));
}

// A frozen buffer whose device buffer a graphics restart released is made again from the bytes
// it kept, and draws the same vertices.
class FrozenBufferTest : public test::NullDeviceFixture {
 protected:
  void SetUp() override {
    test::NullDeviceFixture::SetUp();
    // The vertex buffer holds its format as an id, and this hook turns an id into the table's
    // format.
    g_RenderHooks.vertexFormatFind = VertexFormatFind;
  }
  // Buffers go first, while the formats they name and the device are still there.
  void TearDown() override {
    VertexBuffer_DeleteAll();
    VertexFormat_Fini();
    test::NullDeviceFixture::TearDown();
  }
};

TEST_F(FrozenBufferTest, RefreezingAfterTheDeviceBuffersWentUploadsTheKeptBytes) {
  VertexFormat_Begin();
  VertexFormat_Add(2, 1);
  VertexFormat_Add(5, 2);
  const int32_t format = VertexFormat_End();
  VertexBuffer* vb = VertexBufferGet(VertexBuffer_Create(256));
  ASSERT_NE(vb, nullptr);
  VertexBuffer_Begin(vb, VertexFormatFind(format));
  const float xy[2] = {3.0f, 4.0f};
  const uint32_t colour = 0xFF0000FFu;
  // Writes one vertex by hand: position in bytes 0 to 7, colour in 8 to 11, so writeOffset equals
  // the 12-byte stride.
  std::memcpy(vb->data.data(), xy, 8);
  std::memcpy(vb->data.data() + 8, &colour, 4);
  vb->writeOffset = 12;
  vb->vertexCount = 1;
  vb->format = format;
  vb->buildingFormat = -1;
  ASSERT_EQ(VertexBuffer_Freeze(vb), 0);
  // Freezing empties the working bytes, yet capacity still reports the 256 asked for at creation.
  EXPECT_TRUE(vb->data.empty());
  EXPECT_EQ(vb->capacity, 256u);
  VertexBuffer_ReleaseAllGPU();
  EXPECT_EQ(vb->gpu, nullptr);
  EXPECT_TRUE(vb->frozen);
  ASSERT_GE(vb->frozenBytes.size(), 12u);
  EXPECT_EQ(std::memcmp(vb->frozenBytes.data(), xy, 8), 0);
  EXPECT_EQ(std::memcmp(vb->frozenBytes.data() + 8, &colour, 4), 0);
  // Submitting is what makes the device buffer again. It is sized to the 12 bytes written, not to
  // the 256-byte capacity.
  VertexBuffer_Submit(vb, kPrimPointList, nullptr);
  ASSERT_NE(vb->gpu, nullptr);
  ASSERT_NE(vb->gpu->buffer, nullptr);
  EXPECT_EQ(vb->gpu->capacity, 12);
}

}  // namespace

}  // namespace vertex_format_table_test
