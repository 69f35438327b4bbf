/*
 * Checks bounds and byte order of a reader over a fixed block of bytes. Sequential reads advance a
 * position and, once one has failed, keep failing; reads at an offset leave the position alone and
 * record an error text. Because failure sticks to a reader, tests build a new one where they need
 * a clean state.
 */
#include "platform/chunk_reader.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

namespace chunk_reader_test {

namespace {

// Eight bytes: two little-endian words, 0x04030201 and "ab\0" followed by 0xFF.
constexpr uint8_t kBytes[8] = {0x01, 0x02, 0x03, 0x04, 'a', 'b', 0x00, 0xFF};

TEST(ChunkReader, SequentialReadsAreLittleEndianAndStopAtTheEnd) {
  ChunkReader r(kBytes, sizeof kBytes);
  EXPECT_EQ(r.U16(), 0x0201);
  EXPECT_EQ(r.U8(), 0x03);
  EXPECT_EQ(r.Left(), 5u);
  // This read starts at the odd position 3 and takes 04 61 62 00, lowest byte first.
  EXPECT_EQ(r.U32(), 0x00626104u);
  EXPECT_FALSE(r.Failed());
  EXPECT_EQ(r.U16(), 0) << "one byte left: the read fails and gives 0";
  EXPECT_TRUE(r.Failed());
  EXPECT_EQ(r.U8(), 0) << "after a failure every sequential read fails";
}

TEST(ChunkReader, SeekAndSkipRefusePositionsPastTheEnd) {
  ChunkReader r(kBytes, sizeof kBytes);
  // The end itself is a valid position, with nothing left to read; only 9 lies outside.
  EXPECT_TRUE(r.Seek(8));
  EXPECT_FALSE(r.Seek(9));
  EXPECT_TRUE(r.Failed());
  ChunkReader s(kBytes, sizeof kBytes);
  EXPECT_TRUE(s.Skip(4));
  EXPECT_FALSE(s.Skip(5));
  // A refused skip does not move: 4 + 5 would be 9, so the position stays at 4.
  EXPECT_EQ(s.Position(), 4u);
}

TEST(ChunkReader, FitsIsOverflowSafe) {
  ChunkReader r(kBytes, sizeof kBytes);
  EXPECT_TRUE(r.Fits(2, 4));
  EXPECT_FALSE(r.Fits(3, 4));
  EXPECT_FALSE(r.Fits(std::numeric_limits<uint64_t>::max(), 2)) << "count x size would wrap";
  // Elements of size 0 need no bytes, so a count far above the block's size still fits.
  EXPECT_TRUE(r.Fits(1000, 0));
}

TEST(ChunkReader, OffsetReadsKeepTheFirstFailureText) {
  ChunkReader r(kBytes, sizeof kBytes);
  uint32_t v = 7;
  EXPECT_TRUE(r.U32At(4, &v, "name"));
  EXPECT_EQ(v, 0xFF006261u);
  EXPECT_EQ(r.Position(), 0u) << "offset reads leave the position alone";
  EXPECT_FALSE(r.U32At(5, &v, "sprite table"));
  // The variable held 0xFF006261 from the read before, so the zero shows that a failed read
  // overwrites its output.
  EXPECT_EQ(v, 0u);
  EXPECT_FALSE(r.TableAt(0, std::numeric_limits<uint64_t>::max(), "frame list"));
  // Two reads have failed by now, and the text still describes the first: offset 5 plus 4 bytes
  // ends at 9, past the 8 available.
  EXPECT_EQ(r.Error(), "sprite table runs past the data file (offset 5)");
  EXPECT_TRUE(r.Failed());
}

TEST(ChunkReader, TextNeedsItsTerminatorInsideTheRange) {
  ChunkReader whole(kBytes, sizeof kBytes);
  EXPECT_STREQ(whole.TextAt(4), "ab");
  EXPECT_EQ(whole.TextAt(0), nullptr) << "offset 0 means none";
  EXPECT_EQ(whole.TextAt(8), nullptr);
  ChunkReader cut(kBytes, 6);  // the terminator at 6 lies outside
  EXPECT_EQ(cut.TextAt(4), nullptr);
}

TEST(ChunkReader, WordHelpersRoundTripAndTagsAreLittleEndian) {
  uint8_t word[4] = {};
  WriteLE32(word, 0xA1B2C3D4u);
  EXPECT_EQ(word[0], 0xD4);
  EXPECT_EQ(ReadLE32(word), 0xA1B2C3D4u);
  // Reading the tag's own characters gives 'F' (0x46) as the lowest byte, so the value is
  // 0x4D524F46 and can be compared directly with a word read from data.
  EXPECT_EQ(ChunkTag("FORM"), ReadLE32(reinterpret_cast<const uint8_t*>("FORM")));
}

}  // namespace

}  // namespace chunk_reader_test
