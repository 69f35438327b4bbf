// Script texture values through the texture built-ins: a value is a texture-page entry only when
// it holds a registered entry's pointer, whatever its size, and the UVs of an entry on a page
// stored at reduced scale cover exactly the entry's rectangle of the page.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "draw/surface_builtins.h"
#include "render/textures.h"
#include "sprite/texture_table.h"
#include "value/array.h"
#include "value/rvalue.h"
#include "vm/builtins.h"

namespace texture_values_test {

namespace {

class TextureValues : public ::testing::Test {
 protected:
  void SetUp() override {
    CodeClearBuiltins();
    Texture_RegisterBuiltins();
    // A 100 x 50 image on a 128 x 64 texture.
    std::vector<uint32_t> pixels(100 * 50, 0xFF00FF00u);
    page_ = Texture_Create(100, 50, pixels.data(), static_cast<uint32_t>(pixels.size() * 4));
    ASSERT_GE(page_, 0);
    ASSERT_EQ(Texture_Get(page_)->width, 128);
    ASSERT_EQ(Texture_Get(page_)->height, 64);
  }
  void TearDown() override {
    Texture_ClearPageEntries();
    Texture_FreeAll();
    CodeClearBuiltins();
  }

  static RValue Pointer(const void* p) {
    RValue v;
    v.ptr = const_cast<void*>(p);
    v.flags = 0;
    v.kind = kKindPtr;
    return v;
  }
  static RValue Number(double d) {
    RValue v;
    RValue_SetReal(&v, d);
    return v;
  }

  // The built-in's result: the 8 reals of texture_get_uvs, or the one real of the others.
  static std::vector<double> Call(const char* name, RValue arg) {
    int32_t id = -1;
    EXPECT_TRUE(CodeFindFunctionId(name, &id)) << name;
    RValue result;
    RValue_SetUndefined(&result);
    CodeBuiltinEntry(id)->handler(result, nullptr, nullptr, 1, &arg);
    std::vector<double> out;
    if (result.Kind() == kKindArray) {
      RefDynamicArrayOfRValue* array = result.pArray;
      for (int32_t i = 0; i < array->length; ++i) out.push_back(array->Item(i)->val);
      // No collector runs here: the array of reals is freed directly.
      array->refs = 0;
      array->Free(false);
      RValue_SetUndefined(&result);
    } else if (result.Kind() == kKindReal) {
      out.push_back(result.val);
    }
    return out;
  }

  int32_t page_ = -1;
};

const std::vector<double> kWhole = {0, 0, 1, 1, 0, 0, 1, 1};

TEST_F(TextureValues, OnlyRegisteredEntriesAreFollowed) {
  // Source (10, 20) 30 x 10 on the page, drawn 30 x 10 inside a 40 x 16 frame at offset (4, 6).
  TexturePageEntry entry{10, 20, 30, 10, 4, 6, 30, 10, 40, 16, static_cast<int16_t>(page_)};
  const std::vector<double> expected = {10.0f / 128, 20.0f / 64, 40.0f / 128, 30.0f / 64,
                                        4,           6,          30.0 / 40,   10.0 / 16};
  // Not registered yet: a pointer to it is no page entry, and neither is its address as a number.
  EXPECT_EQ(Call("texture_get_uvs", Pointer(&entry)), kWhole);
  const auto address = static_cast<double>(reinterpret_cast<uintptr_t>(&entry));
  Texture_RegisterPageEntry(&entry);
  struct Case {
    const char* what;
    RValue value;
    std::vector<double> uvs;
  };
  const Case cases[] = {
      {"registered entry", Pointer(&entry), expected},
      {"its address as a number", Number(address), kWhole},
      {"-1", Number(-1), kWhole},
      {"a texture index", Number(page_), kWhole},
      {"a number far above the table", Number(1000), kWhole},
      {"a pointer inside the entry", Pointer(reinterpret_cast<const char*>(&entry) + 2), kWhole},
  };
  for (const Case& c : cases) EXPECT_EQ(Call("texture_get_uvs", c.value), c.uvs) << c.what;
  EXPECT_EQ(Call("texture_get_width", Pointer(&entry)), std::vector<double>{30.0 / 128});
  EXPECT_EQ(Call("texture_get_height", Pointer(&entry)), std::vector<double>{10.0 / 64});
  EXPECT_EQ(Call("texture_get_width", Number(page_)), std::vector<double>{100.0f / 128});
  EXPECT_EQ(Call("texture_get_width", Number(address)), std::vector<double>{1.0});
  Texture_UnregisterPageEntry(&entry);
  EXPECT_EQ(Call("texture_get_uvs", Pointer(&entry)), kWhole);
}

// A page stored at half scale: the entry's 20 x 8 source rectangle is drawn as 40 x 16. The
// UVs stay on the 20 x 8 rectangle, and the trimmed fractions are the same as at full scale.
TEST_F(TextureValues, ReducedScalePagesStayInsideTheImage) {
  TexturePageEntry half{8, 16, 20, 8, 2, 3, 40, 16, 48, 20, static_cast<int16_t>(page_)};
  Texture_RegisterPageEntry(&half);
  const std::vector<double> uvs = Call("texture_get_uvs", Pointer(&half));
  ASSERT_EQ(uvs.size(), 8u);
  EXPECT_DOUBLE_EQ(uvs[0], 8.0 / 128);
  EXPECT_DOUBLE_EQ(uvs[1], 16.0 / 64);
  EXPECT_DOUBLE_EQ(uvs[2], 28.0 / 128);
  EXPECT_DOUBLE_EQ(uvs[3], 24.0 / 64);
  EXPECT_EQ(uvs[4], 2);
  EXPECT_EQ(uvs[5], 3);
  EXPECT_DOUBLE_EQ(uvs[6], 40.0 / 48);
  EXPECT_DOUBLE_EQ(uvs[7], 16.0 / 20);
  // Inside the image's 100 x 50 part of the texture.
  EXPECT_LE(uvs[2], 100.0 / 128);
  EXPECT_LE(uvs[3], 50.0 / 64);
}

}  // namespace

}  // namespace texture_values_test
