/*
 * Exercises CStream, a byte buffer with a size and a position, from single values up to whole
 * files and compressed blocks. Writes go in at the position and grow the buffer when needed, so
 * the size can be larger than what was written. For that reason most tests take the position as
 * the end of the data and rewind before reading. Many cases feed lengths, positions or compressed
 * data that don't fit the buffer and expect a bounded result or a refusal. Strings and hex texts
 * that a stream hands out are blocks the caller frees through MemoryManager.
 */
#include "platform/stream.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <filesystem>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "platform/memory_manager.h"
#include "platform/sandbox.h"
#include "support/file_size_limit.h"
#include "support/temp_dir.h"

namespace stream_test {

namespace {

// The hexadecimal text of the bytes before the position ("" for none).
std::string Hex(CStream& s) {
  char* text = nullptr;
  s.ConvertToString(&text);
  std::string result = text != nullptr ? text : "";
  MemoryManager::Free(text);
  return result;
}

// Copies from the start of the data whatever the position is, zero bytes included. Nothing checks
// count here, so callers keep it within GetSize().
std::string Bytes(const CStream& s, int32_t count) {
  return std::string(static_cast<const char*>(s.GetData()), static_cast<size_t>(count));
}

// Deterministic bytes that zlib cannot shrink.
std::vector<uint8_t> NoiseBytes(size_t count) {
  std::vector<uint8_t> bytes(count);
  uint32_t x = 0x12345678;
  for (auto& b : bytes) {
    // A fixed start value makes each run see the same bytes. The top byte is taken because the low
    // bits of such a generator repeat after short cycles.
    x = x * 1664525u + 1013904223u;
    b = static_cast<uint8_t>(x >> 24);
  }
  return bytes;
}

TEST(CStream, WrittenValuesHaveTheirLittleEndianHexForm) {
  CStream s(0);
  s.WriteInteger(1);
  s.WriteString("ab");
  s.WriteReal(0.5);
  // Reads as 01000000 for the integer, 02000000 and 6162 for the text, and 000000000000E03F for
  // the real. A string is a 4-byte length and its bytes, with no terminator.
  EXPECT_EQ(Hex(s), "01000000020000006162000000000000E03F");

  // Expected texts from Python's struct.pack('<...').hex().upper().
  struct Row {
    const char* name;
    void (*write)(CStream&);
    const char* hex;
  };
  // A boolean takes four bytes, like an integer, and a null text is stored as length 0. The
  // "bytes" row holds a zero in the middle, so neither Write nor the hex conversion may stop
  // there.
  const Row rows[] = {
      {"int -2", [](CStream& c) { c.WriteInteger(-2); }, "FEFFFFFF"},
      {"int min", [](CStream& c) { c.WriteInteger(INT32_MIN); }, "00000080"},
      {"int64", [](CStream& c) { c.WriteInt64(0x0102030405060708); }, "0807060504030201"},
      {"real -1.5", [](CStream& c) { c.WriteReal(-1.5); }, "000000000000F8BF"},
      {"true", [](CStream& c) { c.WriteBoolean(true); }, "01000000"},
      {"false", [](CStream& c) { c.WriteBoolean(false); }, "00000000"},
      {"null text", [](CStream& c) { c.WriteString(nullptr); }, "00000000"},
      {"bytes", [](CStream& c) { c.Write("ab\0\xff", 4); }, "616200FF"},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CStream c(0);
    r.write(c);
    EXPECT_EQ(Hex(c), r.hex);
  }
}

TEST(CStream, ValuesReadBackInOrder) {
  // Three bytes can't hold the first integer, so the very first write already has to grow the
  // buffer.
  CStream s(3);
  s.WriteInteger(-7);
  s.WriteInt64(INT64_MIN + 5);
  s.WriteReal(3.25);
  s.WriteBoolean(true);
  s.WriteString("h\xc3\xa9llo");
  s.WriteString("");
  s.Seek(0, 0);
  EXPECT_EQ(s.ReadInteger(), -7);
  EXPECT_EQ(s.ReadInt64(), INT64_MIN + 5);
  EXPECT_EQ(s.ReadReal(), 3.25);
  EXPECT_TRUE(s.ReadBoolean());
  char* text = s.ReadStringNew();
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "h\xc3\xa9llo");
  MemoryManager::Free(text);
  int32_t before = s.GetPosition();
  // text still holds the address freed above, so the null below shows that ReadString stores its
  // result even for a zero length.
  s.ReadString(&text);
  EXPECT_EQ(text, nullptr) << "a zero length reads as null";
  EXPECT_EQ(s.GetPosition(), before + 4) << "and consumes the length";
}

TEST(CStream, GrowsToTwiceItsSizeAndKeepsTheWrittenBytes) {
  CStream s(8);
  // Eight bytes fill the buffer exactly, and a write that ends at the size must not grow it.
  s.WriteInt64(0x1122334455667788);
  EXPECT_EQ(s.GetSize(), 8);
  // The end would be 12, past the size of 8, so the size doubles to 16.
  s.WriteInteger(0x01020304);
  EXPECT_EQ(s.GetSize(), 16);
  EXPECT_EQ(s.GetPosition(), 12);
  EXPECT_EQ(Hex(s), "887766554433221104030201");
  // The grown bytes after the position are zero.
  EXPECT_EQ(Bytes(s, 16).substr(12), std::string(4, '\0'));
  // A large write grows straight to its end.
  std::vector<uint8_t> big(100, 0xAB);
  // The write ends at 12 + 100 = 112, which is more than twice 16, so the size becomes 112 instead
  // of 32.
  EXPECT_EQ(s.Write(big.data(), 100), 100);
  EXPECT_EQ(s.GetSize(), 112);
  // 112 + 10 passes the size again, and this time doubling to 224 is enough.
  EXPECT_EQ(s.Reserve(10), 10);
  EXPECT_EQ(s.GetSize(), 224);
  EXPECT_EQ(s.GetPosition(), 112) << "Reserve writes nothing";
}

TEST(CStream, SeekByOrigin) {
  struct Row {
    int32_t offset;
    int16_t origin;
    int32_t expected;
  };
  // The rows share one stream, so each starts where the last one ended: 0 + 5 = 5, 5 + 3 = 8, 16 -
  // 4 = 12 from the end, 12 - 2 = 10. An unknown origin leaves the position at 10.
  const Row rows[] = {{5, 0, 5}, {3, 1, 8}, {-4, 2, 12}, {-2, 1, 10}, {99, 7, 10}};
  CStream s(16);
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    EXPECT_EQ(s.Seek(r.offset, r.origin), r.expected);
    EXPECT_EQ(s.GetPosition(), r.expected);
  }
}

TEST(CStream, ConvertFromStringTakesLeadingHexPairs) {
  struct Row {
    const char* text;
    int32_t size;
    std::string bytes;
  };
  // Conversion stops at the first two characters that aren't both hex digits, so "0a1B zz" gives
  // two bytes and "0g12" none. The second row passes its length because a zero byte would
  // otherwise end the literal.
  const Row rows[] = {
      {"0a1B zz", 2, "\x0a\x1b"},
      {"ffFF00", 3, std::string("\xff\xff\x00", 3)},
      {"abc", 1, "\xab"},  // an odd digit at the end is no pair
      {"zz", 0, ""},
      {"0g12", 0, ""},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text);
    CStream s(0);
    // Old content is put in first, so a size of 0 shows that a text with no valid pair empties the
    // stream.
    s.WriteInteger(99);
    s.ConvertFromString(r.text);
    EXPECT_EQ(s.GetSize(), r.size);
    EXPECT_EQ(s.GetPosition(), 0);
    if (r.size > 0) {
      EXPECT_EQ(Bytes(s, r.size), r.bytes);
    }
  }
  CStream s(0);
  s.WriteInteger(0x04030201);
  // Unlike "zz", which empties the stream, an empty or null text leaves both the bytes and the
  // position alone.
  s.ConvertFromString("");
  s.ConvertFromString(nullptr);
  EXPECT_EQ(s.GetPosition(), 4);
  EXPECT_EQ(Hex(s), "01020304") << "an empty text changes nothing";
}

TEST(CStream, HexTextRoundTripsEveryByte) {
  CStream s(0);
  for (int i = 0; i < 256; ++i) {
    uint8_t b = static_cast<uint8_t>(i);
    s.Write(&b, 1);
  }
  std::string hex = Hex(s);
  ASSERT_EQ(hex.size(), 512u);
  CStream back(0);
  back.ConvertFromString(hex.c_str());
  // This has to stop the test on failure, since the next check reads 256 bytes from the buffer.
  ASSERT_EQ(back.GetSize(), 256);
  EXPECT_EQ(Bytes(back, 256), Bytes(s, 256));
  EXPECT_EQ(Hex(back), "") << "the position is 0 after converting";
}

TEST(CStream, ReadsNeverPassTheSize) {
  CStream s(0);
  s.Write("\x01\x02\x03", 3);
  s.SetPosition(0);
  // A typed read needs all of its bytes: with too few left it gives 0 and doesn't move. The plain
  // Read further down takes what is there instead, 3 of the 8 bytes asked for.
  EXPECT_EQ(s.ReadInteger(), 0) << "3 bytes are not an integer";
  EXPECT_EQ(s.ReadInt64(), 0);
  EXPECT_EQ(s.ReadReal(), 0.0);
  EXPECT_EQ(s.GetPosition(), 0);
  char out[8] = {};
  EXPECT_EQ(s.Read(out, 8), 3);
  EXPECT_EQ(s.GetPosition(), 3);
  EXPECT_EQ(s.Read(out, 8), 0);
  EXPECT_EQ(s.Read(nullptr, 1), 0);

  // Positions outside the data read nothing and write nothing.
  s.SetPosition(-4);
  EXPECT_EQ(s.ReadInteger(), 0);
  EXPECT_EQ(s.Read(out, 2), 0);
  EXPECT_EQ(s.Write("x", 1), 0);
  s.WriteInteger(5);
  EXPECT_EQ(s.GetPosition(), -4);
  s.SetPosition(1000);
  EXPECT_EQ(s.ReadInteger(), 0);
  EXPECT_EQ(s.SkipBlock(), 1000);
}

TEST(CStream, StringLengthBeyondTheDataIsNotTrusted) {
  CStream s(0);
  // The stream grows from 4 to 8 bytes for the three letters, which leaves one zero after them.
  // Four bytes remain after the length field, and the text read from them ends at that zero.
  s.WriteInteger(INT32_MAX);
  s.Write("abc", 3);
  s.SetPosition(0);
  int64_t heapBefore = MemoryManager::GetStats().heapBytes;
  char* text = s.ReadStringNew();
  int64_t heapGrowth = MemoryManager::GetStats().heapBytes - heapBefore;
  ASSERT_NE(text, nullptr);
  EXPECT_STREQ(text, "abc");
  EXPECT_LT(heapGrowth, 64) << "the block is sized by the bytes left, not the length field";
  EXPECT_EQ(s.GetPosition(), s.GetSize());
  MemoryManager::Free(text);

  CStream negative(0);
  negative.WriteInteger(-5);
  negative.Write("abcdefgh", 8);
  negative.SetPosition(0);
  // A negative length counts as no string and gives null, although bytes follow it.
  EXPECT_EQ(negative.ReadStringNew(), nullptr);
}

TEST(CStream, SkipBlockStopsAtTheSize) {
  CStream s(0);
  s.WriteInteger(2);
  s.Write("xy", 2);
  s.WriteInteger(-1);  // a corrupt length: 4 GiB as unsigned
  s.Write("z", 1);
  s.SetPosition(0);
  // Four bytes of length plus two of data end at 6.
  EXPECT_EQ(s.SkipBlock(), 6);
  // Taken as signed, the length -1 would put the position at 9, inside the data. As unsigned it
  // lies far past the end, so the skip stops at the size.
  EXPECT_EQ(s.SkipBlock(), s.GetSize());
}

TEST(CStream, NewFromBlockCopiesTheBlockOrTheWholeStream) {
  CStream s(0);
  s.WriteInteger(3);
  s.Write("abcde", 5);
  s.SetPosition(0);
  std::unique_ptr<CStream> block = s.NewFromBlock();
  ASSERT_NE(block, nullptr);
  EXPECT_EQ(block->GetPosition(), 0);
  ASSERT_GE(block->GetSize(), 3);
  EXPECT_EQ(Bytes(*block, 3), "abc");
  // The source moves past the length and the data: 4 + 3 = 7.
  EXPECT_EQ(s.GetPosition(), 7);

  CStream zero(0);
  zero.WriteInteger(0);
  zero.Write("zz", 2);
  zero.SetPosition(0);
  // Length 0 doesn't mean an empty block: the copy is the whole stream, its length field included,
  // and the source moves to its end.
  block = zero.NewFromBlock();
  EXPECT_EQ(Bytes(*block, 6), std::string("\0\0\0\0zz", 6));
  EXPECT_EQ(zero.GetPosition(), zero.GetSize());

  CStream truncated(0);
  truncated.WriteInteger(1000);
  truncated.Write("ab", 2);
  truncated.SetPosition(0);
  block = truncated.NewFromBlock();
  // The block ends with the stream's size, which includes the zeros its growth added.
  ASSERT_EQ(truncated.GetSize(), 8);
  EXPECT_EQ(block->GetSize(), 4);
  EXPECT_EQ(Bytes(*block, 4), std::string("ab\0\0", 4));
}

TEST(CStream, CopyFromAppendsOrShares) {
  CStream source(0);
  source.Write("0123456789", 10);
  source.SetPosition(2);

  CStream copy(0);
  copy.Write("<", 1);
  // The copy starts at the source's position, 2, goes in after the "<" already written and moves
  // the source to 5.
  copy.CopyFrom(&source, 3);
  EXPECT_EQ(Hex(copy), "3C323334");  // "<234"
  EXPECT_EQ(source.GetPosition(), 5);
  // Only five bytes are left after position 5, so the copy ends at 1 + 3 + 5 = 9.
  copy.CopyFrom(&source, 100);  // more than is left: the rest
  EXPECT_EQ(copy.GetPosition(), 9);
  EXPECT_EQ(source.GetPosition(), 10);
  // A count of 0 takes the source from its first byte even though its position is at the end,
  // which gives 9 + 10 = 19.
  copy.CopyFrom(&source, 0);  // the whole source
  EXPECT_EQ(copy.GetPosition(), 19);
  EXPECT_EQ(Bytes(copy, 19), "<234567890123456789");

  source.SetPosition(4);
  CStream view(0);
  // With the last argument true nothing is copied: the view points into the source's buffer at
  // offset 4, so the source must outlive it. The source still moves on to 7, which is why the next
  // copy brings "7".
  view.CopyFrom(&source, 3, true);
  EXPECT_EQ(view.GetSize(), 3);
  EXPECT_EQ(view.GetPosition(), 3);
  EXPECT_EQ(static_cast<uint8_t*>(view.GetData()), static_cast<uint8_t*>(source.GetData()) + 4);
  // Writing to a view first takes its own copy, so the source is untouched.
  view.CopyFrom(&source, 1);
  EXPECT_NE(static_cast<uint8_t*>(view.GetData()), static_cast<uint8_t*>(source.GetData()) + 4);
  EXPECT_EQ(Bytes(view, 4), "4567");
  EXPECT_EQ(Bytes(source, 10), "0123456789");
}

TEST(CStream, WrappedForeignBytesAreNeitherFreedNorGrown) {
  // An owned stream that wraps bytes it doesn't own must not free or reallocate them: under the
  // sanitizers either would be reported on this stack array.
  uint8_t foreign[8] = {1, 0, 0, 0, 2, 0, 0, 0};
  {
    // Held in its own scope so that the destructor runs before the array is checked at the end.
    auto s = std::make_unique<CStream>(16);
    s->Wrap(foreign, sizeof foreign);
    EXPECT_EQ(s->ReadInteger(), 1);
    // At the end of the 8 bytes a write would need growth, so both calls below do nothing and the
    // size stays 8.
    s->SetPosition(8);
    EXPECT_EQ(s->Write("x", 1), 0) << "foreign bytes cannot grow";
    s->WriteInteger(3);
    EXPECT_EQ(s->GetSize(), 8);
    s->SetPosition(4);
    s->WriteInteger(7);  // writing inside the foreign bytes is allowed
  }
  EXPECT_EQ(foreign[4], 7);
}

TEST(CStream, SaveAndLoadFile) {
  test::TempDir dir;
  Sandbox_SetSaveDirectory(dir.path().c_str());
  Sandbox_SetGameDirectory(dir.File("game").c_str());
  CStream s(64);
  // Eleven bytes go into a 64-byte buffer, so a save that used the size instead of the position
  // would write 64.
  s.Write("HEADpayload", 11);
  ASSERT_TRUE(s.SaveToFile(dir.File("blob.bin").c_str()));
  EXPECT_EQ(test::ReadFile(dir.File("blob.bin")), "HEADpayload")
      << "only the bytes before the position";

  CStream loaded(0);
  loaded.SetPosition(3);
  // The last argument is an offset into the file: skipping the 4 bytes of "HEAD" leaves 7.
  loaded.LoadFromFile(dir.File("blob.bin").c_str(), 4);
  EXPECT_EQ(loaded.GetSize(), 7);
  EXPECT_EQ(loaded.GetPosition(), 3) << "loading keeps the position";
  EXPECT_EQ(Bytes(loaded, 7), "payload");

  // An offset past the end of the 11-byte file empties the stream; the old content isn't kept.
  loaded.LoadFromFile(dir.File("blob.bin").c_str(), 50);
  EXPECT_EQ(loaded.GetSize(), 0);
  loaded.LoadFromFile(dir.File("missing.bin").c_str(), 0);
  EXPECT_EQ(loaded.GetSize(), 0);
  EXPECT_EQ(loaded.GetData(), nullptr);
  // Saving doesn't create missing folders, so it fails here.
  EXPECT_FALSE(s.SaveToFile(dir.File("no/such/dir/x.bin").c_str()));
}

// A save that can't be written whole (here the file size limit stands in for a full disk)
// fails and leaves the previous file as it was, with no temporary file beside it.
TEST(CStream, AFailedSaveKeepsThePreviousFile) {
  test::TempDir dir;
  const std::string target = dir.File("blob.bin");
  test::WriteFile(target, "previous");
  CStream s(4096);
  const std::vector<char> bytes(4096, 'n');
  s.Write(bytes.data(), static_cast<int32_t>(bytes.size()));
  {
    // 64 bytes are far fewer than the 4096 to be saved, so the write breaks off partway. The limit
    // ends with this scope, before the later save that must succeed.
    test::FileSizeLimit limit(64);
    EXPECT_FALSE(s.SaveToFile(target.c_str()));
  }
  EXPECT_EQ(test::ReadFile(target), "previous");
  // Exactly one entry means that the failed save left nothing beside the target.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()),
                          std::filesystem::directory_iterator()),
            1);
  EXPECT_TRUE(s.SaveToFile(target.c_str()));
  EXPECT_EQ(test::ReadFile(target).size(), bytes.size());
}

// The compressed sub-stream: sizes below, at and across the 16384-byte zlib buffers, and data
// that zlib can and cannot shrink.
TEST(CStream, CompressedBlockRoundTrips) {
  struct Row {
    const char* name;
    std::vector<uint8_t> bytes;
  };
  std::vector<Row> rows;
  rows.push_back({"empty", {}});
  rows.push_back({"short", {'a', 'b', 'c'}});
  // 100000 zeros pack into very little input but need seven 16384-byte buffers on the way out,
  // while noise makes the packed side fill more than one buffer.
  rows.push_back({"zeros", std::vector<uint8_t>(100000, 0)});
  rows.push_back({"noise 16384", NoiseBytes(16384)});
  rows.push_back({"noise 70000", NoiseBytes(70000)});
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CStream source(0);
    if (!r.bytes.empty()) source.Write(r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
    // The whole source is packed whatever its position is, and the position must come back
    // unchanged, even for the empty source, where 5 lies past the end.
    source.SetPosition(5);
    CStream out(0);
    out.WriteInteger(77);
    ASSERT_TRUE(out.WriteCompressedStream(&source));
    EXPECT_EQ(source.GetPosition(), 5) << "the source's position is kept";
    // 77 and 88 frame the block, so a reader that takes too few or too many bytes fails to find
    // the 88.
    out.WriteInteger(88);

    out.SetPosition(0);
    EXPECT_EQ(out.ReadInteger(), 77);
    testing::internal::CaptureStdout();
    std::unique_ptr<CStream> back = out.ReadCompressedStream();
    // The capture is ended before the first assertion that can leave the test, because gtest
    // allows only one stdout capture at a time.
    std::string console = testing::internal::GetCapturedStdout();
    ASSERT_NE(back, nullptr);
    EXPECT_EQ(back->GetPosition(), 0);
    // The result may be larger than the source, because a stream's size can include bytes added by
    // growth.
    ASSERT_GE(back->GetSize(), source.GetSize());
    if (source.GetSize() > 0) {
      EXPECT_EQ(Bytes(*back, source.GetSize()), Bytes(source, source.GetSize()));
    }
    EXPECT_EQ(out.ReadInteger(), 88) << "the reader moved past the whole block";
    EXPECT_NE(console.find("ZDecompressStream "), std::string::npos);
    EXPECT_NE(console.find("Done ZDecompressStream\n"), std::string::npos);
  }
}

TEST(CStream, DecompressReadsIndependentZlibData) {
  // zlib.compress(b'The quick brown fox jumps over the lazy dog. ' * 3, 9) in Python.
  const char* kPython =
      "78DA0BC94855282CCD4CCE56482ACA2FCF5348CBAF50C82ACD2D2856C82F4B2D5228014AE72456552AA4E4A7EB29"
      "84D04C3100F93C3076";
  std::string expected;
  for (int i = 0; i < 3; ++i) expected += "The quick brown fox jumps over the lazy dog. ";
  CStream packed(0);
  packed.ConvertFromString(kPython);
  CStream out(0);
  ASSERT_EQ(packed.Decompress(&out), 0);
  // The position counts the unpacked bytes, 3 * 45 = 135.
  EXPECT_EQ(out.GetPosition(), static_cast<int32_t>(expected.size()));
  EXPECT_EQ(Bytes(out, out.GetPosition()), expected);
}

TEST(CStream, CompressOutputIsPlainZlib) {
  std::vector<uint8_t> data = NoiseBytes(5000);
  // The first 2000 bytes repeat 0 to 6 and the rest is noise, so the data has both a part that
  // shrinks and a part that doesn't.
  for (size_t i = 0; i < 2000; ++i) data[i] = static_cast<uint8_t>(i % 7);
  CStream source(0);
  source.Write(data.data(), static_cast<int32_t>(data.size()));
  // Compress works from the position, unlike WriteCompressedStream, so the source is rewound
  // first.
  source.SetPosition(0);
  CStream packed(0);
  ASSERT_EQ(source.Compress(&packed, 9), 0);
  EXPECT_EQ(source.GetPosition(), source.GetSize());
  std::vector<uint8_t> plain(data.size());
  // uncompress reads this as the room available and overwrites it with the number of bytes
  // produced.
  uLongf plainSize = plain.size();
  ASSERT_EQ(uncompress(plain.data(), &plainSize, static_cast<const Bytef*>(packed.GetData()),
                       static_cast<uLong>(packed.GetPosition())),
            Z_OK);
  EXPECT_EQ(plainSize, data.size());
  EXPECT_EQ(plain, data);
  CStream bad(0);
  // 42 is outside zlib's range of levels, and zlib's own error code comes back to the caller.
  EXPECT_EQ(source.Compress(&bad, 42), Z_STREAM_ERROR);
}

TEST(CStream, StoredDataFillingTheOutputBufferAtAChunkEndDecompresses) {
  // Level 0 stores the bytes: the second 16384-byte input chunk yields exactly one full output
  // buffer, so the follow-up inflate call finds no input and reports no progress, which is not an
  // error.
  std::vector<uint8_t> data = NoiseBytes(40000);
  CStream source(0);
  source.Write(data.data(), static_cast<int32_t>(data.size()));
  source.SetPosition(0);
  CStream packed(0);
  ASSERT_EQ(source.Compress(&packed, 0), 0);
  packed.SetPosition(0);
  CStream out(0);
  ASSERT_EQ(packed.Decompress(&out), 0);
  ASSERT_EQ(out.GetPosition(), 40000);
  EXPECT_EQ(Bytes(out, 40000), Bytes(source, 40000));
}

TEST(CStream, TruncatedOrCorruptCompressedBlocksAreRefused) {
  std::vector<uint8_t> data = NoiseBytes(3000);
  CStream source(0);
  source.Write(data.data(), static_cast<int32_t>(data.size()));
  CStream good(0);
  ASSERT_TRUE(good.WriteCompressedStream(&source));
  const int32_t blockEnd = good.GetPosition();
  const std::string block = Bytes(good, blockEnd);

  struct Row {
    const char* name;
    std::string bytes;
  };
  auto withLength = [](int32_t length, const std::string& payload) {
    std::string s(4, '\0');
    std::memcpy(s.data(), &length, 4);
    return s + payload;
  };
  std::string flipped = block;
  // Skips the 4-byte length and changes a byte inside the zlib data, which shows up as a decoding
  // error or in zlib's closing checksum.
  flipped[4 + 40] = static_cast<char>(flipped[4 + 40] ^ 0x55);
  std::string badHeader = block;
  // The low four bits of a zlib header's first byte name the method and must be 8; 0x12 has 2
  // there.
  badHeader[4] = 0x12;
  const Row rows[] = {
      {"cut in half", block.substr(0, block.size() / 2)},
      {"length beyond data", withLength(100000, block.substr(4, 600))},
      {"negative length", withLength(-1, block.substr(4, 600))},
      {"flipped byte", flipped},
      {"bad zlib header", badHeader},
      {"length only", block.substr(0, 4)},
      {"two bytes", block.substr(0, 2)},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.name);
    CStream s(0);
    s.Write(r.bytes.data(), static_cast<int32_t>(r.bytes.size()));
    s.SetPosition(0);
    testing::internal::CaptureStdout();
    std::unique_ptr<CStream> back = s.ReadCompressedStream();
    std::string console = testing::internal::GetCapturedStdout();
    EXPECT_EQ(back, nullptr);
    // The closing console line belongs to a successful unpack, so it must be absent for each of
    // these rows.
    EXPECT_EQ(console.find("Done ZDecompressStream"), std::string::npos);
    // Even after a refusal the position has to stay within the data, whatever the length field
    // claimed.
    EXPECT_LE(s.GetPosition(), s.GetSize());
  }
}

}  // namespace

}  // namespace stream_test
