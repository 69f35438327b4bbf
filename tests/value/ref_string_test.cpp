// The string record's hidden header: appending in place only to unshared records, growth of the
// block, byte and code-point lengths, and the remembered place in the text, checked against
// walks from the start of a fresh copy.
#include "value/ref_string.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <functional>
#include <random>
#include <string>
#include <thread>

#include "platform/memory_manager.h"
#include "platform/utf8.h"
#include "value/rvalue.h"

namespace ref_string_test {

namespace {

RefString* Make(const std::string& text) {
  return RefString_Create(text.data(), static_cast<int32_t>(text.size()));
}

RefString* AppendText(RefString* s, const std::string& text) {
  return RefString_Append(s, text.data(), text.size());
}

// An unshared record grows in place and keeps its lengths; a shared one is never changed: the
// joined text goes to a new record and the other holder keeps its text, size and count.
TEST(RefStringTest, AppendExtendsOnlyUnsharedRecords) {
  RefString* s = Make("ab");
  RefString* grown = AppendText(s, "c");
  ASSERT_EQ(grown, s);  // room left by the block's rounding: extended where it is
  EXPECT_STREQ(grown->text, "abc");
  EXPECT_EQ(grown->size, 3);
  EXPECT_EQ(grown->refs, 1);

  ++grown->refs;  // a second holder
  RefString* joined = AppendText(grown, "d");
  ASSERT_NE(joined, grown);
  EXPECT_STREQ(joined->text, "abcd");
  EXPECT_EQ(joined->size, 4);
  EXPECT_EQ(joined->refs, 1);
  EXPECT_STREQ(grown->text, "abc");  // the other holder's text is untouched
  EXPECT_EQ(grown->size, 3);
  EXPECT_EQ(grown->refs, 1);  // the appender's reference went to the new record
  RefString_Release(grown);
  RefString_Release(joined);

  RefString* fromNull = AppendText(nullptr, "xyz");
  ASSERT_NE(fromNull, nullptr);
  EXPECT_STREQ(fromNull->text, "xyz");
  RefString_Release(fromNull);
}

// Many appends build the whole text; the block at least doubles when full, so it is moved only a
// few times; every block is given back on the last release.
TEST(RefStringTest, AppendsGrowTheBlockByDoubling) {
  // The string lock is made on first use (a shared release takes it).
  MemoryManagerLock();
  MemoryManagerUnlock();
  const MemoryManagerStats before = MemoryManager::GetStats();
  {  // the expected text is freed before the blocks are counted again
    RefString* s = Make("");
    std::string expected;
    int moves = 0;
    for (int i = 0; i < 5000; ++i) {
      const std::string piece = (i % 3 == 0) ? "\xE2\x82\xAC" : std::to_string(i);
      RefString* next = AppendText(s, piece);
      ASSERT_NE(next, nullptr);
      moves += next != s ? 1 : 0;
      s = next;
      expected += piece;
    }
    EXPECT_EQ(std::string(s->text), expected);
    EXPECT_EQ(s->size, static_cast<int32_t>(expected.size()));
    EXPECT_EQ(RefString_TextBytes(s), static_cast<int32_t>(expected.size()));
    EXPECT_EQ(RefString_Chars(s), Utf8_Length(expected.c_str()));
    EXPECT_LE(moves, 20);  // about log2 of 20,000 bytes, not one per append
    RefString_Release(s);
  }
  const MemoryManagerStats after = MemoryManager::GetStats();
  EXPECT_EQ(after.heapBlocks, before.heapBlocks);
  EXPECT_EQ(after.heapBytes, before.heapBytes);
}

// A record made from bytes with a NUL inside measures its text up to the NUL, and an append goes
// after that text, as joining the texts would.
TEST(RefStringTest, EmbeddedNulEndsTheTextForMeasuresAndAppends) {
  RefString* s = RefString_Create("a\0b", 3);
  EXPECT_EQ(s->size, 3);
  EXPECT_EQ(RefString_TextBytes(s), 1);
  EXPECT_EQ(RefString_Chars(s), 1);
  s = AppendText(s, "c");
  EXPECT_STREQ(s->text, "ac");
  EXPECT_EQ(s->size, 2);
  RefString_Release(s);
}

// Code-point places asked in any order, before and after appends, are those of a walk from the
// start of a fresh record of the same text; malformed bytes included, among them a lead byte
// whose continuation arrives with a later append.
TEST(RefStringTest, RememberedPlacesMatchAWalkFromTheStart) {
  static const char* const kPieces[] = {"a", "bc", "\xC3\xA9", "\xE2\x82\xAC", "\xF0\x9F\x98\x80",
                                        "\xC3", "\xA9", "\x80", "\xE2\x82", "0123456789"};
  std::mt19937 rng(7);
  RefString* s = Make("");
  std::string text;
  for (int round = 0; round < 400; ++round) {
    if (round % 4 == 0) {
      const std::string piece = kPieces[rng() % 10];
      s = AppendText(s, piece);
      ASSERT_NE(s, nullptr);
      text += piece;
    }
    const int64_t count = static_cast<int64_t>(rng() % (text.size() + 4)) - 1;
    SCOPED_TRACE("round " + std::to_string(round) + " count " + std::to_string(count));
    const char* fresh = text.c_str();
    const auto expected = static_cast<int32_t>(Utf8_Skip(fresh, text.size(), count) - fresh);
    EXPECT_EQ(RefString_SkipChars(s, count), expected);
    EXPECT_EQ(RefString_Chars(s), Utf8_Length(fresh));
  }
  RefString_Release(s);
}

// Hand-worked places on a short text: "aé€😀" is 1 + 2 + 3 + 4 bytes; asking past the end gives
// the end, asking for nothing gives the start.
TEST(RefStringTest, PlacesOnAShortText) {
  RefString* s = Make("a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  const struct {
    int64_t count;
    int32_t offset;
  } kCases[] = {{3, 6}, {1, 1}, {4, 10}, {2, 3}, {9, 10}, {0, 0}, {-5, 0}, {2, 3}, {4, 10}};
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.count);
    EXPECT_EQ(RefString_SkipChars(s, c.count), c.offset);
  }
  EXPECT_EQ(RefString_Chars(s), 4);
  RefString_Release(s);
}

// A record is known ASCII only once its code points are counted and while every byte is below
// 0x80: a lone lead byte (as many code points as bytes) is not, an append in place of other bytes
// ends it, and a join is known ASCII only when both parts are. On a known ASCII text a place is
// its byte offset.
TEST(RefStringTest, AsciiIsKnownOnlyWhileEveryByteIsBelow0x80) {
  const auto counted = [](const std::string& text) {
    RefString* s = Make(text);
    RefString_CountChars(s);
    return s;
  };
  RefString* plain = Make("hello");
  EXPECT_FALSE(RefString_KnownAscii(plain));  // not counted yet
  EXPECT_EQ(RefString_Chars(plain), 5);
  EXPECT_TRUE(RefString_KnownAscii(plain));
  EXPECT_EQ(RefString_SkipChars(plain, 3), 3);
  EXPECT_EQ(RefString_SkipChars(plain, 99), 5);
  EXPECT_EQ(RefString_SkipChars(plain, -2), 0);
  RefString* other = counted("\xC3\xA9");
  RefString* uncounted = Make("x");

  const struct {
    const char* what;
    RefString* s;
    bool ascii;
    int32_t chars;
  } kCases[] = {
      {"two-byte character", counted("h\xC3\xA9"), false, 2},
      {"lone lead byte", counted("a\xC3"), false, 2},
      {"ASCII appended in place", AppendText(counted("ab"), "cd"), true, 4},
      {"other bytes appended in place", AppendText(counted("ab"), "\xC3\xA9"), false, 3},
      {"lone lead byte appended in place", AppendText(counted("ab"), "\xC3"), false, 3},
      {"join of ASCII texts", RefString_Concat(plain, plain), true, 10},
      {"join with another text", RefString_Concat(plain, other), false, 6},
      {"join with an uncounted text", RefString_Concat(plain, uncounted), false, 6},
      {"made as ASCII", RefString_CreateAsciiText("xyz", 3), true, 3},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(RefString_KnownAscii(c.s), c.ascii);
    EXPECT_EQ(RefString_Chars(c.s), c.chars);
    const auto bytes = static_cast<size_t>(RefString_TextBytes(c.s));
    EXPECT_EQ(RefString_SkipChars(c.s, 2), Utf8_Skip(c.s->text, bytes, 2) - c.s->text);
    RefString_Release(c.s);
  }
  RefString_Release(plain);
  RefString_Release(other);
  RefString_Release(uncounted);
}

// A record built from a block keeps only what its text needs when the block was much larger.
TEST(RefStringTest, FromBlockMakesARecordOfTheBlock) {
  const int32_t capacity = 4096;
  void* block = MemoryManager::Alloc(kRefStringHeaderBytes + capacity + 1, __FILE__, __LINE__, false);
  char* text = static_cast<char*>(block) + kRefStringHeaderBytes;
  std::memcpy(text, "hello", 5);
  RefString* s = RefString_FromBlock(block, 5, capacity);
  ASSERT_NE(s, nullptr);
  EXPECT_STREQ(s->text, "hello");
  EXPECT_EQ(s->size, 5);
  EXPECT_EQ(s->refs, 1);
  ASSERT_NE(RefString_Info(s), nullptr);
  EXPECT_LT(RefString_Info(s)->capacity, 64);
  RefString_Release(s);
}

// The last reference's release frees its record without the string lock, so it never waits for
// another thread that holds the lock; a release of a shared record still counts down under the
// lock, so it waits until that thread lets go, and the record keeps its other reference.
TEST(RefStringTest, OnlyASharedReleaseWaitsForTheStringLock) {
  // The string lock is made on first use (a shared release takes it).
  MemoryManagerLock();
  MemoryManagerUnlock();
  const MemoryManagerStats before = MemoryManager::GetStats();
  RefString* own = Make("own");
  RefString* shared = Make("shared");
  ++shared->refs;

  // Held until the main thread says so (or two seconds pass, which counts as a wait).
  std::atomic<int> stage{0};
  bool heldTooLong = false;
  std::thread holder([&] {
    MemoryManagerLock();
    stage = 1;
    const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(2);
    while (stage != 2 && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    heldTooLong = stage != 2;
    MemoryManagerUnlock();
  });
  while (stage != 1) std::this_thread::yield();
  RefString_Release(own);
  stage = 2;
  holder.join();
  EXPECT_FALSE(heldTooLong);

  // The lock held for 100 ms: the shared release ends only after the holder let go.
  std::atomic<bool> letGo{false};
  stage = 0;
  std::thread second([&] {
    MemoryManagerLock();
    stage = 1;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    letGo = true;
    MemoryManagerUnlock();
  });
  while (stage != 1) std::this_thread::yield();
  RefString_Release(shared);
  EXPECT_TRUE(letGo);
  second.join();
  EXPECT_EQ(shared->refs, 1);
  EXPECT_STREQ(shared->text, "shared");
  RefString_Release(shared);
  const MemoryManagerStats after = MemoryManager::GetStats();
  EXPECT_EQ(after.heapBlocks, before.heapBlocks);
  EXPECT_EQ(after.heapBytes, before.heapBytes);
}

// A record that a table of constants holds is never freed by a value's release, so releases of
// the values that share it count down without the string lock: they end while another thread
// holds the lock, on the thread that made the record or another one. Once the table clears the
// mark, as it does before its own release, a shared release waits for the lock again, and the
// last one frees the record.
TEST(RefStringTest, AConstantsSharedReleasesNeverWaitForTheStringLock) {
  MemoryManagerLock();  // made on first use
  MemoryManagerUnlock();
  {
    SCOPED_TRACE("the trace list and a first thread allocate once, before the count");
    std::thread([] {}).join();
  }
  const MemoryManagerStats before = MemoryManager::GetStats();
  RefString* constant = nullptr;
  std::thread maker([&] {
    constant = Make("constant");
    RefString_MarkConstant(constant);
    constant->refs += 3;  // the table's and three values'
  });
  maker.join();

  // Runs 'release' on its own thread while this one holds the string lock: whether it ended
  // before the lock was let go, after 'wait'.
  const auto endsWhileLocked = [](const std::function<void()>& release,
                                  std::chrono::milliseconds wait) {
    std::atomic<bool> done{false};
    MemoryManagerLock();
    std::thread releaser([&] {
      release();
      done = true;
    });
    const auto limit = std::chrono::steady_clock::now() + wait;
    while (!done && std::chrono::steady_clock::now() < limit) std::this_thread::yield();
    const bool ended = done;
    MemoryManagerUnlock();
    releaser.join();
    return ended;
  };
  const struct {
    const char* what;
    bool constant;
    bool waits;
    int32_t refsAfter;
  } kCases[] = {
      {"a value's release of a constant", true, false, 3},
      {"another value's release", true, false, 2},
      {"a shared release once the table cleared the mark", false, true, 1},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    if (!c.constant) RefString_Info(constant)->cell &= ~kRefStringConstant;
    // A release that does not wait is given two seconds; one that waits is held for 100 ms.
    const auto wait = std::chrono::milliseconds(c.waits ? 100 : 2000);
    EXPECT_EQ(endsWhileLocked([&] { RefString_Release(constant); }, wait), !c.waits);
    EXPECT_EQ(constant->refs, c.refsAfter);
    EXPECT_STREQ(constant->text, "constant");
  }
  RefString_Release(constant);
  const MemoryManagerStats after = MemoryManager::GetStats();
  EXPECT_EQ(after.heapBlocks, before.heapBlocks);
  EXPECT_EQ(after.heapBytes, before.heapBytes);
}

}  // namespace

}  // namespace ref_string_test
