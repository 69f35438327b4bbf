// Value copy, assignment and release: reference counts, null strings, owned pointers, kind bits.
#include "value/rvalue.h"

#include <gtest/gtest.h>

#include <cstring>

#include "platform/memory_manager.h"
#include "value/object.h"

namespace rvalue_test {

namespace {

RValue StringValue(const char* text) {
  RValue v{};
  v.kind = kKindString;
  v.pRefString = RefString_Create(text, static_cast<int32_t>(std::strlen(text)));
  return v;
}

// A pointee that counts its deletions.
class Counted : public CInstanceBase {
 public:
  explicit Counted(int* deletions) : deletions(deletions) {}
  ~Counted() override { ++*deletions; }
  RValue* GetSlotForRead(int32_t) override { return nullptr; }
  RValue* GetSlotForWrite(int32_t) override { return nullptr; }
  int* deletions;
};

TEST(RValueTest, StringCopiesShareTheRecordAndTheLastReleaseFreesIt) {
  RValue a = StringValue("hello");
  RValue b{};
  RValue_SetUndefined(&b);
  RValue_Assign(&b, &a);
  ASSERT_EQ(a.pRefString, b.pRefString);
  EXPECT_EQ(a.pRefString->refs, 2);
  EXPECT_EQ(a.pRefString->size, 5);
  RValue_Free(&b);
  EXPECT_EQ(b.Kind(), kKindUndefined);
  EXPECT_EQ(a.pRefString->refs, 1);
  EXPECT_STREQ(a.pRefString->text, "hello");
  RValue_Release(&a);  // last reference: LeakSanitizer checks text and record are gone
  EXPECT_EQ(a.pRefString, nullptr);
}

TEST(RValueTest, NullStringCopiesAndReleasesTouchNothing) {
  RValue a{};
  a.kind = kKindString;
  RValue b{};
  RValue_SetUndefined(&b);
  RValue_Assign(&b, &a);
  EXPECT_EQ(b.Kind(), kKindString);
  EXPECT_EQ(b.pRefString, nullptr);
  RValue_Release(&b);
  EXPECT_EQ(b.Kind(), kKindString);  // release keeps the kind
}

TEST(RValueTest, AssignReleasesTheOldStringAndCopiesFlags) {
  RValue dst = StringValue("old");
  RValue keep{};
  RValue_SetUndefined(&keep);
  RValue_Assign(&keep, &dst);  // a second reference to watch
  RValue src{};
  src.kind = kKindReal;
  src.flags = kFlagsAllMember;
  src.val = 2.5;
  RValue_Assign(&dst, &src);
  EXPECT_EQ(keep.pRefString->refs, 1);
  EXPECT_EQ(dst.val, 2.5);
  EXPECT_EQ(dst.flags, kFlagsAllMember);
  RValue_Assign(&keep, &keep);  // self-assignment keeps the record alive
  EXPECT_STREQ(keep.pRefString->text, "old");
  RValue_Free(&keep);
}

TEST(RValueTest, OwnedPointerIsDeletedOnceOnlyWithTheOwnsFlag) {
  int deletions = 0;
  Counted notOwned(&deletions);
  RValue v{};
  v.kind = kKindPtr;
  v.ptr = &notOwned;
  RValue_Release(&v);
  EXPECT_EQ(deletions, 0);

  RValue owned{};
  owned.kind = kKindPtr;
  owned.flags = kFlagOwnsPointer;
  owned.ptr = new Counted(&deletions);
  void* before = owned.ptr;
  RValue_Release(&owned);
  EXPECT_EQ(deletions, 1);
  EXPECT_EQ(owned.ptr, before);  // the payload is the caller's to clear
  RValue_SetUndefined(&owned);
  RValue_Free(&owned);
  EXPECT_EQ(deletions, 1);
}

TEST(RValueTest, NonHoldingKindsReleaseToNothingAndTopKindBitsAreIgnored) {
  const uint32_t kinds[] = {0, 4, 5, 7, 8, 9, 10, 11, 12, 13, 14, 15, kKindUnset};
  for (uint32_t kind : kinds) {
    SCOPED_TRACE(kind);
    RValue v{};
    v.kind = kind;
    v.v64 = 0x1234;
    RValue_Release(&v);
    EXPECT_EQ(v.v64, 0x1234);
    EXPECT_FALSE(RValue_IsHoldingKind(kind));
  }
  // A string whose kind word carries top bits is still counted and released as a string.
  RValue a = StringValue("tag");
  a.kind |= 0xAB000000u;
  EXPECT_TRUE(RValue_IsHoldingKind(a.kind));
  RValue b{};
  RValue_SetUndefined(&b);
  RValue_Assign(&b, &a);
  EXPECT_EQ(a.pRefString->refs, 2);
  RValue_Free(&b);
  RValue_Free(&a);
}

TEST(RValueTest, ValueLayoutIsTheSixteenByteInterface) {
  EXPECT_EQ(offsetof(RValue, flags), 8u);
  EXPECT_EQ(offsetof(RValue, kind), 12u);
}

// Joining copies both texts once into a new record of its own; a null record or a freed one
// counts as the empty text, and the operands keep their texts and counts.
TEST(RValueTest, ConcatJoinsIntoANewRecordAndLeavesTheOperands) {
  RefString* a = RefString_Create("h\xC3\xA9", 3);
  RefString* b = RefString_Create("llo", 3);
  const struct {
    const RefString* left;
    const RefString* right;
    const char* expected;
  } kCases[] = {
      {a, b, "h\xC3\xA9llo"}, {b, a, "lloh\xC3\xA9"}, {nullptr, b, "llo"},
      {a, nullptr, "h\xC3\xA9"}, {nullptr, nullptr, ""},
  };
  for (const auto& c : kCases) {
    RefString* joined = RefString_Concat(c.left, c.right);
    ASSERT_NE(joined, nullptr);
    EXPECT_STREQ(joined->text, c.expected);
    EXPECT_EQ(joined->size, static_cast<int32_t>(std::strlen(c.expected)));
    EXPECT_EQ(joined->refs, 1);
    EXPECT_NE(joined, c.left);
    RefString_Release(joined);
  }
  EXPECT_STREQ(a->text, "h\xC3\xA9");
  EXPECT_EQ(a->refs, 1);
  EXPECT_EQ(b->refs, 1);
  RefString_Release(a);
  RefString_Release(b);
}

// Records made by copying, joining or adopting a text give every block back on their last
// release, whether the text shares the record's block or lives in one of its own; a copied text
// keeps every byte it was given, an embedded NUL included.
TEST(RValueTest, EveryWayOfMakingAStringFreesAllItsBlocks) {
  // The string lock is made on first use (a shared release takes it).
  MemoryManagerLock();
  MemoryManagerUnlock();
  const MemoryManagerStats before = MemoryManager::GetStats();
  RefString* empty = RefString_Create(nullptr, 0);
  RefString* withNul = RefString_Create("a\0b", 3);
  RefString* longText = RefString_Create(std::string(300, 'x').c_str(), 300);
  RefString* joined = RefString_Concat(longText, withNul);  // the join stops at the NUL
  auto* adoptedText = static_cast<char*>(MemoryManager::Alloc(301, __FILE__, __LINE__, false));
  std::memset(adoptedText, 'y', 300);
  adoptedText[300] = '\0';
  RefString* adopted = RefString_Adopt(adoptedText, 300);
  ASSERT_TRUE(empty != nullptr && withNul != nullptr && longText != nullptr && joined != nullptr &&
              adopted != nullptr);
  EXPECT_STREQ(empty->text, "");
  EXPECT_EQ(empty->size, 0);
  EXPECT_EQ(withNul->size, 3);
  EXPECT_EQ(std::memcmp(withNul->text, "a\0b", 4), 0);
  EXPECT_EQ(joined->size, 301);
  EXPECT_EQ(std::string(joined->text), std::string(300, 'x') + "a");
  EXPECT_EQ(adopted->text, adoptedText);
  for (RefString* s : {empty, withNul, longText, joined, adopted}) RefString_Release(s);
  const MemoryManagerStats after = MemoryManager::GetStats();
  EXPECT_EQ(after.heapBlocks, before.heapBlocks);
  EXPECT_EQ(after.heapBytes, before.heapBytes);
}

}  // namespace

}  // namespace rvalue_test
