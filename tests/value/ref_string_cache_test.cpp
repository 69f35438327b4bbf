// String records with the memory manager's pools running: small records come from and go back to
// a cache of pool cells kept by each thread. Records made, shared, grown and released on one
// thread or another keep their texts, and every cell goes back to its pool once the threads
// that held them end. ctest runs each case in a process of its own, so each starts the pools.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <random>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "platform/bucket.h"
#include "platform/memory_manager.h"
#include "value/ref_string.h"
#include "value/rvalue.h"

namespace ref_string_cache_test {

namespace {

constexpr uint64_t kRecordPoolSizes[] = {64, 128, 256, 512};

// Cells handed out by each pool that small records use, and the live heap blocks.
struct PoolUse {
  int32_t inUse[4] = {};
  int32_t heapBlocks = 0;
  bool operator==(const PoolUse&) const = default;
};

// The pools' chunks are heap blocks kept for good once made: they are not counted.
PoolUse CurrentUse() {
  PoolUse use;
  for (int i = 0; i < 4; ++i) use.inUse[i] = MemoryManager::GetPoolForSize(kRecordPoolSizes[i])->m_inUse;
  use.heapBlocks = MemoryManager::GetStats().heapBlocks;
  for (uint64_t size : {8, 16, 32, 64, 128, 256, 512, 16384}) {
    const CBucketBase* pool = MemoryManager::GetPoolForSize(size);
    for (const uint8_t* chunk = pool->m_pChunks; chunk != nullptr;
         std::memcpy(&chunk, chunk, sizeof(const uint8_t*))) {
      --use.heapBlocks;
    }
  }
  return use;
}

std::ostream& operator<<(std::ostream& out, const PoolUse& use) {
  return out << "cells " << use.inUse[0] << "/" << use.inUse[1] << "/" << use.inUse[2] << "/"
             << use.inUse[3] << ", heap blocks " << use.heapBlocks;
}

RefString* Make(const std::string& text) {
  return RefString_Create(text.data(), static_cast<int32_t>(text.size()));
}

// A text of 'length' bytes that differs from record to record ('seed').
std::string TextOf(size_t length, uint32_t seed) {
  std::string text(length, 'a');
  for (size_t i = 0; i < length; ++i) text[i] = static_cast<char>('a' + (seed + i * 7) % 26);
  return text;
}

// Lengths on both sides of each block size a record can take (the record and its header take
// 41 bytes of the block), and one that needs a heap block.
constexpr size_t kLengths[] = {0, 1, 22, 23, 24, 86, 87, 88, 214, 215, 216, 470, 471, 472, 1000};

// A record and the text it must hold.
struct Held {
  RefString* record;
  std::string text;
};

void ExpectText(const Held& held) {
  ASSERT_NE(held.record, nullptr);
  EXPECT_EQ(std::string(held.record->text, static_cast<size_t>(held.record->size)), held.text);
  EXPECT_EQ(RefString_TextBytes(held.record), static_cast<int32_t>(held.text.size()));
}

// Makes, shares, joins, appends to and releases records of every length in a random order,
// holding up to 'keep' of them; checks each text whenever a record is let go, then releases
// the rest.
void Churn(uint32_t seed, int rounds, size_t keep) {
  std::mt19937 random(seed);
  std::vector<Held> held;
  for (int round = 0; round < rounds; ++round) {
    const size_t length = kLengths[random() % std::size(kLengths)];
    const std::string text = TextOf(length, random());
    switch (random() % 4) {
      case 0:
        held.push_back({Make(text), text});
        break;
      case 1:
        if (!held.empty()) {  // a second holder of the same record
          Held& other = held[random() % held.size()];
          ++other.record->refs;
          held.push_back(other);
        }
        break;
      case 2:
        if (!held.empty()) {  // a join into a new record; both operands keep their texts
          const Held& left = held[random() % held.size()];
          RefString* right = Make(text);
          RefString* joined = RefString_Concat(left.record, right);
          RefString_Release(right);
          held.push_back({joined, left.text + text});
        }
        break;
      default:
        if (!held.empty()) {  // an append: in place when unshared, else into a new record
          Held& target = held[random() % held.size()];
          target.record = RefString_Append(target.record, text.data(), text.size());
          target.text += text;
          ExpectText(target);
          // Any other holder of the old record still has the old text, checked when let go.
        }
        break;
    }
    while (held.size() > keep) {
      const size_t at = random() % held.size();
      ExpectText(held[at]);
      RefString_Release(held[at].record);
      held.erase(held.begin() + static_cast<std::ptrdiff_t>(at));
    }
  }
  for (const Held& h : held) {
    ExpectText(h);
    RefString_Release(h.record);
  }
}

class RefStringCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { MemoryManager::Init(); }
};

// Records made and dropped over and over on two threads keep their texts, and when the threads
// end every pool cell and heap block they took is given back.
TEST_F(RefStringCacheTest, ThreadsGiveEveryBlockBackWhenTheyEnd) {
  const PoolUse before = CurrentUse();
  std::thread first([] { Churn(1, 20000, 40); });
  std::thread second([] { Churn(2, 20000, 400); });
  first.join();
  second.join();
  EXPECT_EQ(CurrentUse(), before);
}

// Records made on one thread and released on another, after the maker has ended: the texts stay
// whole, and every block is given back once the releasing thread ends too.
TEST_F(RefStringCacheTest, RecordsReleasedOnAnotherThreadAreGivenBack) {
  const PoolUse before = CurrentUse();
  std::vector<Held> made;
  std::thread maker([&made] {
    for (uint32_t i = 0; i < 3000; ++i) {
      const std::string text = TextOf(kLengths[i % std::size(kLengths)], i);
      made.push_back({Make(text), text});
      if (i % 3 == 0) {  // some records made and dropped at once, so the maker's cache is in use
        RefString* dropped = Make(text + text);
        RefString_Release(dropped);
      }
    }
  });
  maker.join();
  std::thread releaser([&made] {
    for (auto it = made.rbegin(); it != made.rend(); ++it) {
      ExpectText(*it);
      RefString_Release(it->record);
      // Blocks it now keeps are handed out again here, to records of its own.
      RefString* again = Make(it->text);
      EXPECT_EQ(std::string(again->text), it->text);
      RefString_Release(again);
    }
  });
  releaser.join();
  made.clear();
  made.shrink_to_fit();
  EXPECT_EQ(CurrentUse(), before);
}

// A text built by appends outgrows each small block in turn and ends in a heap block, while
// copies taken on the way keep their texts; all of it is given back.
// Texts of every length up to past the smallest block, made as texts and as ASCII texts into
// blocks that held a longer text of other bytes, are copied whole and measured; the ASCII ones
// are known so, a code point a byte. Every block goes back to its pool.
TEST_F(RefStringCacheTest, ShortTextsAreCopiedWholeIntoReusedBlocks) {
  const PoolUse before = CurrentUse();
  std::thread maker([] {
    for (int32_t length = 0; length <= 40; ++length) {
      for (const bool ascii : {false, true}) {
        SCOPED_TRACE(std::to_string(length) + (ascii ? " ascii" : ""));
        // The block the next record takes held this longer text.
        RefString_Release(Make(std::string(23, '#')));
        const std::string text = TextOf(static_cast<size_t>(length), static_cast<uint32_t>(length));
        RefString* record = ascii ? RefString_CreateAsciiText(text.data(), length)
                                  : RefString_CreateText(text.data(), length);
        ExpectText({record, text});
        EXPECT_EQ(std::strlen(record->text), text.size());
        EXPECT_EQ(RefString_KnownAscii(record), ascii);
        EXPECT_EQ(RefString_Chars(record), length);
        RefString_Release(record);
      }
    }
  });
  maker.join();
  EXPECT_EQ(CurrentUse(), before);
}

TEST_F(RefStringCacheTest, AppendsOutgrowTheSmallBlocksAndGiveThemBack) {
  const PoolUse before = CurrentUse();
  std::thread builder([] {
    RefString* s = Make("");
    std::string expected;
    std::vector<Held> copies;
    for (int i = 0; i < 1500; ++i) {
      s = RefString_Append(s, "xy", i % 2 == 0 ? 1 : 2);
      expected += i % 2 == 0 ? "x" : "xy";
      if (i % 97 == 0) {
        ++s->refs;  // the next append goes to a new record; the copy keeps this text
        copies.push_back({s, expected});
      }
    }
    ExpectText({s, expected});
    RefString_Release(s);
    for (const Held& c : copies) {
      ExpectText(c);
      RefString_Release(c.record);
    }
  });
  builder.join();
  EXPECT_EQ(CurrentUse(), before);
}

// Made while the program starts, before main: earlier than any test of this process can start
// the pools, whichever tests run and in whatever order.
RefString* const g_recordMadeAtStartUp = Make("made before the pools");

}  // namespace

// A record made before the pools start is a heap block of the memory manager; released after
// they started, it goes back to the heap, not into a cache of pool cells.
TEST(RefStringBeforeInit, RecordMadeBeforeThePoolsIsAHeapBlockToTheEnd) {
  RefString* early = g_recordMadeAtStartUp;
  EXPECT_TRUE(MemoryManager::IsAllocated(early));
  MemoryManager::Init();
  const MemoryManagerStats before = MemoryManager::GetStats();
  RefString_Release(early);
  const MemoryManagerStats after = MemoryManager::GetStats();
  EXPECT_EQ(after.heapBlocks, before.heapBlocks - 1);
  RefString* late = Make("made after");  // a pool cell now
  EXPECT_FALSE(MemoryManager::IsAllocated(late));
  RefString_Release(late);
}

}  // namespace ref_string_cache_test
