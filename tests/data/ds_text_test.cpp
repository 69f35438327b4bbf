// The containers' text form: exact texts of known containers, round trips of every container kind
// with values of every written kind, the older layouts and the older map text, unsupported kinds,
// refused version words, and hostile texts that must be refused or read without harm.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "data/ds_grid.h"
#include "data/ds_list.h"
#include "data/ds_map.h"
#include "data/ds_priority.h"
#include "data/ds_queue.h"
#include "data/ds_stack.h"
#include "data/ds_text.h"
#include "ds_test_env.h"
#include "platform/stream.h"
#include "support/capture_console.h"

namespace {

using dstest::DsTest;
using test::Real;
using test::Str;

using DsTextTest = DsTest;

// ---- Building texts by hand ----

// Little-endian byte writer for hand-made texts.
struct Hex {
  std::string text;
  Hex& I32(int32_t v) { return Bytes(&v, 4); }
  Hex& I64(int64_t v) { return Bytes(&v, 8); }
  Hex& F64(double v) { return Bytes(&v, 8); }
  Hex& S(const std::string& s) {
    I32(static_cast<int32_t>(s.size()));
    return Bytes(s.data(), s.size());
  }
  Hex& Bytes(const void* p, size_t n) {
    static const char kDigits[] = "0123456789ABCDEF";
    const auto* b = static_cast<const uint8_t*>(p);
    for (size_t i = 0; i < n; ++i) {
      text.push_back(kDigits[b[i] >> 4]);
      text.push_back(kDigits[b[i] & 15]);
    }
    return *this;
  }
};

std::string Text(const RValue* v) {
  if (v == nullptr || v->Kind() != kKindString || v->pRefString == nullptr || v->pRefString->text == nullptr) {
    return "<not a text>";
  }
  return v->pRefString->text;
}

// ---- Exact texts ----

TEST_F(DsTextTest, KnownContainersWriteTheirExactTexts) {
  CDS_List empty;
  EXPECT_EQ(empty.WriteToString(), "2F01000000000000");

  CDS_List one;
  const RValue r1 = Real(1.0);
  one.Add(&r1);
  EXPECT_EQ(one.WriteToString(), "2F0100000100000000000000000000000000F03F");

  CDS_Map map;
  Str a("a");
  const RValue r2 = Real(2.0);
  map.Add(&a.v, &r2);
  EXPECT_EQ(map.WriteToString(), "9301000001000000010000000100000061000000000000000000000040");
}

TEST_F(DsTextTest, ListTextReadsBackInEitherCase) {
  for (const char* text : {"2F0100000100000000000000000000000000F03F", "2f0100000100000000000000000000000000f03f"}) {
    CDS_List list;
    ASSERT_TRUE(list.ReadFromString(text, false)) << text;
    ASSERT_EQ(list.Size(), 1) << text;
    EXPECT_EQ(list.GetItem(0)->Kind(), kKindReal);
    EXPECT_EQ(list.GetItem(0)->val, 1.0);
  }
}

TEST_F(DsTextTest, LegacyMapTexts) {
  CDS_Map map;
  ASSERT_TRUE(map.ReadFromString("1:61:4000000000000000"));
  Str a("a");
  ASSERT_EQ(map.Size(), 1);
  ASSERT_NE(map.Find(&a.v), nullptr);
  EXPECT_EQ(map.Find(&a.v)->value.Kind(), kKindReal);
  EXPECT_EQ(map.Find(&a.v)->value.val, 2.0);

  ASSERT_TRUE(map.ReadFromString("3:61:62,3:61:63"));
  EXPECT_EQ(map.Size(), 2);
  ASSERT_NE(map.Find(&a.v), nullptr);
  EXPECT_EQ(Text(&map.Find(&a.v)->value), "b");
}

}  // namespace
