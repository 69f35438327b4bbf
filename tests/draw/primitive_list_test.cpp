// The primitive list seen in the vertices the device draws: the 1001-vertex cap, how many
// vertices make a primitive of each type, the list drawn again by a second end, leftover
// vertices kept apart from the next reservation, texture coordinates on a texture page
// (also one stored at a reduced scale), and the texture values the begin built-in refuses.
#include "draw/primitive_list.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>
#include <string>

#include "draw/draw_builtins.h"
#include "draw/draw_colour.h"
#include "draw/draw_depth.h"
#include "support/recorded_draws.h"
#include "support/values.h"
#include "vm/builtins.h"

namespace primitive_list_test {

namespace {

using test::DrawnCall;

class PrimitiveListTest : public test::RecordedDrawsFixture {
 protected:
  void SetUp() override {
    RecordedDrawsFixture::SetUp();
    Draw_SetDepth(2.0f);
    Draw_SetAlpha(1.0f);
    Draw_SetColour(0x00FF00);
    // A 64 x 32 texture: coordinates are texels / 64 and / 32, exact in floats.
    texture_ = Texture_CreateEmpty(64, 32, false, 0, 0);
    ASSERT_GE(texture_, 0);
  }
  void TearDown() override {
    Texture_ClearPageEntries();
    CodeClearBuiltins();
    RecordedDrawsFixture::TearDown();
  }

  // Calls the registered built-in 'name' with 'args'; the message it raised, "" for none.
  static std::string Call(const char* name, std::vector<RValue> args) {
    BuiltinHandler handler = nullptr;
    for (int32_t i = 0; i < g_BuiltinCount; ++i) {
      if (std::string(g_BuiltinFunctions[i].name) == name) handler = g_BuiltinFunctions[i].handler;
    }
    EXPECT_NE(handler, nullptr) << name;
    if (handler == nullptr) return "<no handler>";
    return test::ErrorOf([&] {
      RValue result{};
      result.kind = kKindUndefined;
      handler(result, nullptr, nullptr, static_cast<int32_t>(args.size()), args.data());
    });
  }

  int32_t texture_ = -1;
};

RValue Real(double d) {
  RValue v{};
  RValue_SetReal(&v, d);
  return v;
}

RValue Pointer(const void* p) {
  RValue v{};
  v.ptr = const_cast<void*>(p);
  v.kind = kKindPtr;
  return v;
}

TEST_F(PrimitiveListTest, AtMost1001VerticesAreKept) {
  Draw_PrimitiveBegin(1, -1);
  for (int32_t i = 0; i < 1005; ++i) Draw_Vertex(static_cast<float>(i), 1.0f);
  EXPECT_EQ(Draw_PrimitiveCount(), kPrimitiveListMaxVertices);
  Draw_PrimitiveEnd();
  const std::vector<DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  ASSERT_EQ(calls[0].vertices.size(), 1001u);
  EXPECT_EQ(calls[0].vertices.back().x, 1000.0f);
  EXPECT_EQ(calls[0].vertices.back().z, 2.0f);
  EXPECT_EQ(calls[0].vertices.back().colour, 0xFF00FF00u);
}

TEST_F(PrimitiveListTest, ATypeDrawsOnlyWhenItsVerticesMakeAPrimitive) {
  struct Case {
    int32_t type, vertices;
    size_t drawn;  // vertices the device draws (fans and strips of 2 make nothing)
  };
  const Case cases[] = {{1, 1, 1}, {2, 1, 0}, {2, 3, 3}, {3, 1, 0}, {3, 2, 2}, {4, 2, 0},
                        {4, 5, 5}, {5, 2, 0}, {6, 2, 0}, {6, 4, 6}, {0, 6, 0}, {7, 6, 0}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "type " << c.type << ", " << c.vertices << " vertices");
    Draw_PrimitiveBegin(c.type, -1);
    for (int32_t i = 0; i < c.vertices; ++i) Draw_Vertex(static_cast<float>(i), 0);
    Draw_PrimitiveEnd();
    size_t drawn = 0;
    for (const DrawnCall& call : Calls()) drawn += call.vertices.size();
    EXPECT_EQ(drawn, c.drawn);
  }
}

TEST_F(PrimitiveListTest, ASecondEndDrawsTheSameListAgain) {
  Draw_PrimitiveBegin(4, -1);
  for (float x : {0.0f, 1.0f, 2.0f}) Draw_VertexColour(x, 0, 0x0000FF, 0.5f);
  Draw_PrimitiveEnd();
  Draw_PrimitiveEnd();
  size_t drawn = 0;
  for (const DrawnCall& call : Calls()) {
    for (const auto& v : call.vertices) EXPECT_EQ(v.colour, 0x7F0000FFu);
    drawn += call.vertices.size();
  }
  EXPECT_EQ(drawn, 6u);
}

// A triangle list of 5 vertices leaves 2 that make no triangle. The next triangle list with the
// same texture must start its triangles at its own first vertex, not after the leftovers.
TEST_F(PrimitiveListTest, LeftoverVerticesNeverJoinTheNextReservation) {
  for (const int32_t type : {2, 4}) {
    SCOPED_TRACE(type);
    Draw_PrimitiveBegin(type, -1);
    for (int32_t i = 0; i < 5; ++i) Draw_Vertex(static_cast<float>(i), 0);
    Draw_PrimitiveEnd();
    Draw_PrimitiveBegin(type, -1);
    for (int32_t i = 0; i < 6; ++i) Draw_Vertex(100.0f + i, 0);
    Draw_PrimitiveEnd();
    const std::vector<DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[0].vertices.size(), 5u);
    ASSERT_EQ(calls[1].vertices.size(), 6u);
    EXPECT_EQ(calls[1].vertices[0].x, 100.0f);
  }
  // Whole lists of one kind still batch into one draw.
  for (int32_t list = 0; list < 2; ++list) {
    Draw_PrimitiveBegin(4, -1);
    for (int32_t i = 0; i < 3; ++i) Draw_Vertex(static_cast<float>(i), 0);
    Draw_PrimitiveEnd();
  }
  EXPECT_EQ(Calls().size(), 1u);
}

// Source (32, 0) 10 x 12 on the 64 x 32 texture. Drawn at its own scale the crop size equals
// the source size; stored at half scale the crop size is twice the source. Either way u and v
// 0..1 span exactly the source rectangle.
TEST_F(PrimitiveListTest, PageCoordinatesSpanTheEntrysImageAtAnyScale) {
  const int16_t t = static_cast<int16_t>(texture_);
  const TexturePageEntry entries[] = {{32, 0, 10, 12, 0, 0, 10, 12, 10, 12, t},
                                      {32, 0, 10, 12, 0, 0, 20, 24, 20, 24, t}};
  for (const TexturePageEntry& e : entries) {
    SCOPED_TRACE(e.cropWidth);
    Draw_PrimitiveBeginPage(4, &e);
    Draw_VertexTexture(0, 0, 0.0f, 0.0f);
    Draw_VertexTexture(1, 0, 1.0f, 0.0f);
    Draw_VertexTextureColour(1, 1, 1.0f, 1.0f, 0xFFFFFF, 1.0f);
    Draw_PrimitiveEnd();
    const std::vector<DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    const auto& v = calls[0].vertices;
    ASSERT_EQ(v.size(), 3u);
    EXPECT_FLOAT_EQ(v[0].u, 32.0f / 64);
    EXPECT_FLOAT_EQ(v[0].v, 0.0f);
    EXPECT_FLOAT_EQ(v[1].u, 42.0f / 64);
    EXPECT_FLOAT_EQ(v[2].v, 12.0f / 32);
  }
  // Without a page entry the coordinates are stored as given.
  Draw_PrimitiveBegin(1, texture_);
  Draw_VertexTexture(0, 0, 0.25f, 3.0f);
  Draw_PrimitiveEnd();
  const std::vector<DrawnCall> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  EXPECT_EQ(calls[0].vertices[0].u, 0.25f);
  EXPECT_EQ(calls[0].vertices[0].v, 3.0f);
}

// Only a pointer value holding a registered page entry is followed. Any other value, a number
// or a pointer value, is a texture index or -1 whatever its size: an unregistered address is
// refused without being read.
TEST_F(PrimitiveListTest, TheBeginBuiltinFollowsOnlyRegisteredPageEntries) {
  Draw_RegisterPrimitiveBuiltins();
  const TexturePageEntry entry{8, 4, 16, 16, 0, 0, 16, 16, 16, 16, static_cast<int16_t>(texture_)};
  Texture_RegisterPageEntry(&entry);
  const TexturePageEntry unregistered = entry;
  const char* kIllegal = "Illegal texture supplied.";
  struct Case {
    const char* what;
    RValue texture;
    std::string error;
    bool mapped;  // u runs over the page entry's image
  };
  const Case cases[] = {
      {"registered entry", Pointer(&entry), "", true},
      {"used index", Real(texture_), "", false},
      {"no texture", Real(-1), "", false},
      {"unused index", Real(texture_ + 5), kIllegal, false},
      {"the entry's address as a number",
       Real(static_cast<double>(reinterpret_cast<uintptr_t>(&entry))), kIllegal, false},
      {"a large number", Real(1e6), kIllegal, false},
      {"unregistered pointer", Pointer(&unregistered), kIllegal, false},
      {"a pointer value holding an index",
       Pointer(reinterpret_cast<const void*>(static_cast<intptr_t>(texture_))), "", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Call("draw_primitive_begin_texture", {Real(4), c.texture}), c.error);
    // The list stays open after a refusal and draws without a texture.
    for (int32_t i = 0; i < 3; ++i) {
      EXPECT_EQ(Call("draw_vertex_texture", {Real(i), Real(0), Real(1), Real(1)}), "");
    }
    EXPECT_EQ(Call("draw_primitive_end", {}), "");
    const std::vector<DrawnCall> calls = Calls();
    ASSERT_EQ(calls.size(), 1u);
    // The page entry maps u = 1 to its right edge (24 / 64); an index stores 1 as it is.
    const float u = calls[0].vertices[0].u;
    if (c.mapped) {
      EXPECT_FLOAT_EQ(u, 24.0f / 64);
    } else {
      EXPECT_EQ(u, 1.0f);
    }
  }
}

}  // namespace

}  // namespace primitive_list_test
