// The vertex batch on the no-device implementation: merging into one draw call, the flush rules,
// fans, the vertex cap, the ring of device buffers, the byte test of the CPU array and the
// requests refused when the arrays cannot hold them.
#include "render/vertex_batch.h"

#include <gtest/gtest.h>

#include <cstring>
#include <utility>
#include <vector>

#include "platform/console.h"
#include "platform/memory_manager.h"
#include "render/textures.h"
#include "support/capture_console.h"
#include "support/null_device_fixture.h"
#include "support/recorded_draws.h"

namespace vertex_batch_test {

namespace {

using test::NullDeviceFixture;

int64_t Draws() { return g_GRBatchCounters.drawCalls; }

TEST_F(NullDeviceFixture, MatchingRequestsShareMemoryAndOneDrawCall) {
  GRTexture* t = GR_Texture_Create(16, 16, 0, 0, 6);
  GR_Batch_AllocVerts(kPrimTriangleList, t, 24, 64);  // the array grows to hold 64 vertices
  GR_Batch_Flush();
  int64_t before = Draws();
  auto* a = static_cast<uint8_t*>(GR_Batch_AllocVerts(kPrimTriangleList, t, 24, 6));
  auto* b = static_cast<uint8_t*>(GR_Batch_AllocVerts(kPrimTriangleList, t, 24, 6));
  EXPECT_EQ(b, a + 6 * 24);
  EXPECT_EQ(GR_Batch_Info().count, 12);
  GR_Batch_Flush();
  EXPECT_EQ(Draws() - before, 1);
  EXPECT_EQ(GR_Batch_Info().currentRecordUsed, (64 + 12) * 24);
  GR_Texture_Destroy(t);
}

// Each change draws the open batch before the new request is served.
TEST_F(NullDeviceFixture, AChangeOfTextureTypeFormatOrPendingStateDrawsTheOpenBatch) {
  GRTexture* t1 = GR_Texture_Create(16, 16, 0, 0, 6);
  GRTexture* t2 = GR_Texture_Create(16, 16, 0, 0, 6);
  static bool pending = false;
  g_RenderHooks.gpuStateAnyDirty = [] { return pending; };
  struct Case {
    const char* what;
    int32_t prim;
    GRTexture* texture;
    int32_t format;
    bool pending;
    int64_t drawsBefore;  // draws caused by the second request
  };
  GR_Batch_AllocVerts(kPrimTriangleList, t1, 24, 64);  // room for the cases below
  const Case cases[] = {
      {"same everything", kPrimTriangleList, t1, 24, false, 0},
      {"other texture", kPrimTriangleList, t2, 24, false, 1},
      {"other primitive", kPrimLineList, t1, 24, false, 1},
      {"other format", kPrimTriangleList, t1, 16, false, 1},
      {"state pending", kPrimTriangleList, t1, 24, true, 1},
  };
  for (const Case& c : cases) {
    pending = false;
    GR_Batch_Flush();
    GR_Batch_AllocVerts(kPrimTriangleList, t1, 24, 3);
    pending = c.pending;
    int64_t before = Draws();
    GR_Batch_AllocVerts(c.prim, c.texture, c.format, 3);
    EXPECT_EQ(Draws() - before, c.drawsBefore) << c.what;
  }
  pending = false;
  GR_Texture_Destroy(t1);
  GR_Texture_Destroy(t2);
}

TEST_F(NullDeviceFixture, StripsAndFansAreNeverExtended) {
  for (int32_t prim : {kPrimLineStrip, kPrimTriangleStrip, kPrimTriangleFan}) {
    GR_Batch_Flush();
    GR_Batch_AllocVerts(prim, nullptr, 16, 4);
    int64_t before = Draws();
    GR_Batch_AllocVerts(prim, nullptr, 16, 4);
    EXPECT_EQ(Draws() - before, 1) << "primitive " << prim;
    EXPECT_EQ(GR_Batch_Info().count, 4);
  }
}

// A fan of n vertices becomes n - 2 triangles (0, i, i + 1); fewer than three draw nothing and
// leave the ring where it was.
TEST_F(NullDeviceFixture, FansBecomeTriangleListsAndShortFansDrawNothing) {
  struct Case {
    int32_t vertices;
    int32_t drawnBytes;
    int64_t draws;
  };
  const Case cases[] = {{5, 9 * 16, 1}, {3, 3 * 16, 1}, {2, 0, 0}, {1, 0, 0}};
  for (const Case& c : cases) {
    GR_Batch_Flush();
    GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 1);  // a ring record exists
    GR_Batch_Flush();
    int32_t usedBefore = GR_Batch_Info().currentRecordUsed;
    int64_t before = Draws();
    GR_Batch_AllocVerts(kPrimTriangleFan, nullptr, 16, c.vertices);
    GR_Batch_Flush();
    EXPECT_EQ(Draws() - before, c.draws) << c.vertices << " vertices";
    EXPECT_EQ(GR_Batch_Info().currentRecordUsed - usedBefore, c.drawnBytes) << c.vertices;
    EXPECT_EQ(GR_Batch_Info().prim, -1);
  }
}

// A batch closed for lack of room makes the array grow to hold it next time.
TEST_F(NullDeviceFixture, ABatchClosedForLackOfRoomGrowsTheArray) {
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 6);  // 96 bytes: a 128-byte array (8 vertices)
  int64_t before = Draws();
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 6);  // 12 > 8: drawn first
  EXPECT_EQ(Draws() - before, 1);
  EXPECT_EQ(GR_Batch_Info().capacityBytes, 256);  // room for the 12 of the closed batch
  before = Draws();
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 6);
  EXPECT_EQ(Draws() - before, 0);
}

TEST_F(NullDeviceFixture, ReturnedVerticesAreNotDrawn) {
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 1);
  GR_Batch_Flush();
  int32_t usedBefore = GR_Batch_Info().currentRecordUsed;
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 6);
  GR_Batch_ReturnVerts(2);
  GR_Batch_Flush();
  EXPECT_EQ(GR_Batch_Info().currentRecordUsed - usedBefore, 4 * 16);
}

TEST_F(NullDeviceFixture, LimitsPerRequest) {
  EXPECT_EQ(GR_Batch_MaxVerts(), 16384);
  EXPECT_EQ(GR_Batch_MaxBytes(), 589824);
  // A full-size request of the widest built-in format fits and can be written end to end.
  auto* v = static_cast<uint8_t*>(GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 36, 16384));
  std::memset(v, 0xAB, static_cast<size_t>(16384) * 36);
  EXPECT_GE(GR_Batch_Info().capacityBytes, 16384 * 36);
}

// Batches that do not fit the current ring record move to a record not written this frame, or
// to a new one of 589,824 bytes; records written in an earlier frame are reused from offset 0.
TEST_F(NullDeviceFixture, RingRollsOverToFreeRecordsAndGrowsWhenAllAreBusy) {
  auto batch = [](int32_t bytes) {
    GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, bytes / 16);
    GR_Batch_Flush();
  };
  batch(589824 - 10000);  // leaves 10,000 bytes in record 1
  EXPECT_EQ(GR_Batch_Info().ringRecords, 1);
  batch(20000);  // does not fit, record 1 was written this frame: a new record
  EXPECT_EQ(GR_Batch_Info().ringRecords, 2);
  EXPECT_EQ(GR_Batch_Info().currentRecordUsed, 20000);
  batch(589824 - 20000);  // fills record 2 exactly
  EXPECT_EQ(GR_Batch_Info().ringRecords, 2);
  GR_Batch_EndFrame();
  batch(1600);  // the next frame: record 1 is free again and is rewritten from its start
  EXPECT_EQ(GR_Batch_Info().ringRecords, 2);
  EXPECT_EQ(GR_Batch_Info().currentRecordUsed, 1600);
}

TEST_F(NullDeviceFixture, UnknownCustomFormatPrintsAndUsesStrideOne) {
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 64);  // room for both requests
  GR_Batch_Flush();
  test::ConsoleCapture console{g_pRuntimeConsole};
  auto* a = static_cast<uint8_t*>(GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 0x1000007, 3));
  auto* b = static_cast<uint8_t*>(GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 0x1000007, 3));
  EXPECT_EQ(b - a, 3);
  EXPECT_EQ(console.text, "Invalid vertex format: 0x1000007\n");
}

// After the array grew under a small stride, its vertex capacity is stale for a wider format;
// appends must still stay inside the array's bytes (checked by AddressSanitizer on the write).
TEST_F(NullDeviceFixture, AppendsStayInsideTheArrayAfterAStrideChange) {
  GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 16, 1024);  // 16 KiB: 1,024 vertices of 16
  GR_Batch_Flush();
  int32_t capacity = GR_Batch_Info().capacityBytes;
  // Wide vertices: each request appends to the open batch while count + n fits the stale count.
  for (int32_t i = 0; i < 20; ++i) {
    auto* v = static_cast<uint8_t*>(GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 36, 30));
    std::memset(v, 0x5A, 30 * 36);
    int32_t count = GR_Batch_Info().count;
    EXPECT_LE(count * 36, GR_Batch_Info().capacityBytes) << "request " << i;
  }
  EXPECT_GT(GR_Batch_Info().capacityBytes, capacity);
}

}  // namespace

// ---- Quads ----

using test::RecordedDrawsFixture;
using Vertex = GRTexturedVertex;

// A quad's four corners, numbered by 'tag' so every vertex drawn names where it came from.
void WriteCorners(Vertex* v, float tag) {
  for (int32_t k = 0; k < 4; ++k) v[k] = {tag, static_cast<float>(k), 0xFFFFFFFFu, tag, 0, 0};
}

// The vertices a quad written as six of a triangle list gives: corners 0, 1, 2, 2, 3, 0.
void AppendSix(std::vector<std::pair<float, float>>* stream, float tag) {
  for (int32_t k : {0, 1, 2, 2, 3, 0}) stream->push_back({tag, static_cast<float>(k)});
}

std::vector<std::pair<float, float>> StreamOf(const test::DrawnCall& call) {
  std::vector<std::pair<float, float>> out;
  for (const test::DrawnVertex& v : call.vertices) out.push_back({v.u, v.v});
  return out;
}

// Quads reach the device as four vertices each and six indices, joined in one draw with the
// triangles around them; the device reads the same stream of vertices as six-vertex quads give,
// also when triangles are given back, and a script shader gets that stream itself.
TEST_F(RecordedDrawsFixture, QuadsAndTrianglesOfABatchDrawTheirStreamInOrder) {
  GRTexture* t = GR_Texture_Create(16, 16, 0, 0, 6);
  struct Case {
    const char* name;
    bool trianglesFirst;
    bool scriptShader;
    int32_t returned;  // quads given back at the end
  };
  const Case cases[] = {{"quads only", false, false, 0},
                        {"triangles, quads, triangles", true, false, 0},
                        {"last quads given back", true, false, 2},
                        {"under a script shader", true, true, 0}};
  GR_Batch_AllocVerts(kPrimTriangleList, t, 24, 64);  // the array grows to hold every case
  Calls();
  const RenderHooks saved = g_RenderHooks;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    static bool script = false;
    script = c.scriptShader;
    g_RenderHooks.currentShader = [](int32_t* type) {
      *type = 0;
      return script ? 1 : -1;
    };
    std::vector<std::pair<float, float>> expected;
    if (c.trianglesFirst) {
      auto* v = static_cast<Vertex*>(GR_Batch_AllocVerts(kPrimTriangleList, t, 24, 3));
      for (int32_t k = 0; k < 3; ++k) v[k] = {-1.0f, static_cast<float>(k), 0xFFFFFFFFu, 0, 0, 0};
      expected.insert(expected.end(), {{-1.0f, 0.0f}, {-1.0f, 1.0f}, {-1.0f, 2.0f}});
    }
    WriteCorners(GR_Batch_AllocQuads(t, 1), 1.0f);
    Vertex* two = GR_Batch_AllocQuads(t, 2);
    WriteCorners(two, 2.0f);
    WriteCorners(two + 4, 3.0f);
    for (float tag : {1.0f, 2.0f, 3.0f}) AppendSix(&expected, tag);
    if (c.trianglesFirst) {
      auto* v = static_cast<Vertex*>(GR_Batch_AllocVerts(kPrimTriangleList, t, 24, 3));
      for (int32_t k = 0; k < 3; ++k) v[k] = {-2.0f, static_cast<float>(k), 0xFFFFFFFFu, 0, 0, 0};
      expected.insert(expected.end(), {{-2.0f, 0.0f}, {-2.0f, 1.0f}, {-2.0f, 2.0f}});
    }
    if (c.returned > 0) {
      GR_Batch_ReturnVerts(3);  // the last triangle
      GR_Batch_ReturnVerts(4 * c.returned);
      expected.resize(3 + 6 * (3 - c.returned));
    }
    const int32_t indexedBefore = test::RecordingDevice()->indexedDraws;
    const std::vector<test::DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].topology, kGpuTopologyTriangleList);
    EXPECT_EQ(StreamOf(calls[0]), expected);
    EXPECT_EQ(test::RecordingDevice()->indexedDraws - indexedBefore, c.scriptShader ? 0 : 1);
  }
  g_RenderHooks = saved;
  GR_Texture_Destroy(t);
}

// 16-bit indices name at most 65,536 vertices: a batch that would hold more is drawn first, and
// each draw names only its own vertices.
TEST_F(RecordedDrawsFixture, AnIndexedBatchHoldsAtMost65536Vertices) {
  GRTexture* t = GR_Texture_Create(16, 16, 0, 0, 6);
  GR_Batch_AllocVerts(kPrimTriangleList, t, 24, 3 * 0x8000);  // an array far past 65,536 vertices
  Calls();
  Vertex* v = GR_Batch_AllocQuads(t, 0x4000);
  for (int32_t q = 0; q < 0x4000; ++q) WriteCorners(v + 4 * q, static_cast<float>(q));
  WriteCorners(GR_Batch_AllocQuads(t, 1), -1.0f);
  const std::vector<test::DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 2u);
  ASSERT_EQ(calls[0].vertices.size(), 6u * 0x4000);
  EXPECT_EQ(calls[0].vertices.back().u, static_cast<float>(0x4000 - 1));
  std::vector<std::pair<float, float>> last;
  AppendSix(&last, -1.0f);
  EXPECT_EQ(StreamOf(calls[1]), last);
  GR_Texture_Destroy(t);
}

// ---- Requests the arrays cannot hold ----

namespace {

// A request of 'vertices' triangle-list vertices, or of 'quads' quads, of texture 't'.
void* Request(GRTexture* t, int32_t vertices, int32_t quads) {
  return quads > 0 ? static_cast<void*>(GR_Batch_AllocQuads(t, quads))
                   : GR_Batch_AllocVerts(kPrimTriangleList, t, 24, vertices);
}

// Writes a served request's vertices, tagged with their quad or their own number, and appends
// the stream the device should read for them to 'expected'.
void WriteRequest(void* out, int32_t vertices, int32_t quads,
                  std::vector<std::pair<float, float>>* expected) {
  auto* v = static_cast<Vertex*>(out);
  for (int32_t q = 0; q < quads; ++q) {
    WriteCorners(v + 4 * q, static_cast<float>(100 + q));
    AppendSix(expected, static_cast<float>(100 + q));
  }
  for (int32_t k = 0; k < vertices; ++k) {
    v[k] = {50.0f, static_cast<float>(k), 0xFFFFFFFFu, 0, 0, 0};
    expected->push_back({50.0f, static_cast<float>(k)});
  }
}

class BatchRefusalTest : public RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    t_ = GR_Texture_Create(16, 16, 0, 0, 6);
  }
  void TearDown() override {
    GR_Texture_Destroy(t_);
    RecordedDrawsFixture::TearDown();
  }

  // A fresh 2 KiB array, an empty index array, and an open batch of three tagged
  // triangle-list vertices, which 'expected_' then holds.
  void OpenTaggedBatch() {
    Calls();
    GR_Batch_FreeArray();
    GR_Batch_AllocVerts(kPrimTriangleList, nullptr, 24, 64);
    Calls();
    expected_.clear();
    auto* v = static_cast<Vertex*>(GR_Batch_AllocVerts(kPrimTriangleList, t_, 24, 3));
    for (int32_t k = 0; k < 3; ++k) {
      v[k] = {-1.0f, static_cast<float>(k), 0xFFFFFFFFu, 0, 0, 0};
      expected_.push_back({-1.0f, static_cast<float>(k)});
    }
    before_ = GR_Batch_Info();
    EXPECT_EQ(before_.capacityBytes, 2048);
  }

  // A request made while memory requests of more than 'limitBytes' fail, its vertices written
  // as a caller writes them when served; true when it was refused and left the open batch as
  // it was, undrawn.
  bool RefusedLeavingTheBatch(uint64_t limitBytes, int32_t vertices, int32_t quads) {
    MemoryManager::SetRequestLimit(limitBytes);
    void* result = Request(t_, vertices, quads);
    std::vector<std::pair<float, float>> unused;
    if (result != nullptr) WriteRequest(result, vertices, quads, &unused);
    MemoryManager::SetRequestLimit(UINT64_MAX);
    const GRBatchInfo now = GR_Batch_Info();
    return result == nullptr && now.prim == before_.prim && now.count == before_.count &&
           now.capacityBytes == before_.capacityBytes && test::RecordingDevice()->drawn.empty();
  }

  // The vertices of every draw since the last call, in order, the open batch drawn first.
  static std::vector<std::pair<float, float>> DrawnStream() {
    std::vector<std::pair<float, float>> out;
    for (const test::DrawnCall& call : Calls()) {
      const auto stream = StreamOf(call);
      out.insert(out.end(), stream.begin(), stream.end());
    }
    return out;
  }

  GRTexture* t_ = nullptr;
  GRBatchInfo before_{};
  std::vector<std::pair<float, float>> expected_;
};

// With no memory to grow into, a request past the vertex or the index array is refused and
// changes nothing (AddressSanitizer sees any write past the array); once memory returns, the
// same request is served and the open batch's vertices and its own reach the device in order.
TEST_F(BatchRefusalTest, GrowthThatFailsChangesNothingAndTheRequestLaterDraws) {
  struct Case {
    const char* name;
    uint64_t limitBytes;  // the largest memory request served meanwhile
    int32_t vertices;
    int32_t quads;
  };
  // 2 KiB: no more than the vertex array already holds. 16 bytes: less than the first index
  // array the quad needs.
  const Case cases[] = {{"vertices past the array", 2048, 100, 0},
                        {"a quad whose indices need room", 16, 0, 1},
                        {"quads past the array", 2048, 0, 100}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTaggedBatch();
    EXPECT_TRUE(RefusedLeavingTheBatch(c.limitBytes, c.vertices, c.quads));
    void* served = Request(t_, c.vertices, c.quads);
    ASSERT_NE(served, nullptr);
    WriteRequest(served, c.vertices, c.quads, &expected_);
    EXPECT_EQ(DrawnStream(), expected_);
  }
}

// A count whose bytes no array may hold, or more quads than 16-bit indices name, is refused
// with memory to spare, and the batch serves the next request as before.
TEST_F(BatchRefusalTest, RequestsTooLargeEverToFitAreRefused) {
  struct Case {
    const char* name;
    int32_t vertices;
    int32_t quads;
  };
  const Case cases[] = {{"vertices whose bytes pass 32 bits", INT32_MAX / 24 + 1, 0},
                        {"the largest count", INT32_MAX, 0},
                        {"vertices past the array's largest size", (1 << 28) / 24 + 1, 0},
                        {"quads past 16-bit indices", 0, 0x4001},
                        {"the largest count of quads", 0, INT32_MAX}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    OpenTaggedBatch();
    EXPECT_TRUE(RefusedLeavingTheBatch(UINT64_MAX, c.vertices, c.quads));
    WriteRequest(Request(t_, 0, 1), 0, 1, &expected_);
    EXPECT_EQ(DrawnStream(), expected_);
  }
}

}  // namespace

}  // namespace vertex_batch_test
