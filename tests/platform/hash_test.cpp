// Hashes against published vectors: RFC 1321 (MD5), RFC 3174 (SHA-1), the CRC-32 check value
// (complemented, as this runner never inverts the register), zlib as an independent CRC
// oracle, and MurmurHash3_x86_32 reference values.
#include "platform/hash.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace hash_test {

namespace {

std::string Hex(const uint8_t* bytes, size_t n) {
  std::string out;
  // Two hex digits and the terminator fill the buffer exactly.
  char buf[3];
  for (size_t i = 0; i < n; ++i) {
    std::snprintf(buf, sizeof buf, "%02x", bytes[i]);
    out += buf;
  }
  return out;
}

// Hashes the message in steps of pieceSize bytes; 0 means all at once. With 130 bytes and a step
// of 64 the updates get 64, 64 and 2 bytes.
std::string Md5Hex(const std::string& message, size_t pieceSize = 0) {
  MD5Context ctx;
  MD5Init(&ctx);
  // One more than the size keeps the step above zero for an empty message, which then goes to
  // MD5Final without any update.
  if (pieceSize == 0) pieceSize = message.size() + 1;
  for (size_t at = 0; at < message.size(); at += pieceSize) {
    size_t n = std::min(pieceSize, message.size() - at);
    MD5Update(&ctx, message.data() + at, static_cast<uint32_t>(n));
  }
  MD5Final(&ctx);
  return Hex(ctx.digest, 16);
}

// The five result words, most significant byte first.
std::string Sha1Words(const SHA1Context& ctx) {
  // Printing whole words gives the same text on any byte order, and %08x keeps leading zeros, so
  // the result always has 40 digits.
  std::string out;
  char buf[9];
  for (uint32_t word : ctx.intermediateHash) {
    std::snprintf(buf, sizeof buf, "%08x", word);
    out += buf;
  }
  return out;
}

std::string Sha1Hex(const std::string& message, size_t pieceSize = 0) {
  SHA1Context ctx;
  SHA1Reset(&ctx);
  if (pieceSize == 0) pieceSize = message.size() + 1;
  for (size_t at = 0; at < message.size(); at += pieceSize) {
    size_t n = std::min(pieceSize, message.size() - at);
    SHA1Input(&ctx, message.data() + at, static_cast<uint32_t>(n));
  }
  // This text can never equal a digest of 40 hex digits, so a failed result shows up as a mismatch
  // in the calling test.
  if (SHA1Result(&ctx) != 1) return "corrupted";
  return Sha1Words(ctx);
}

std::string Repeat(const std::string& s, int times) {
  std::string out;
  for (int i = 0; i < times; ++i) out += s;
  return out;
}

uint32_t Crc(const std::string& s) { return Crc32_Block(s.data(), static_cast<uint32_t>(s.size())); }

// ---- CRC-32 ----

TEST(Crc32, CheckValuesAreTheComplementOfTheUsualCrc) {
  // The usual CRC-32 of "123456789" is 0xCBF43926, and its complement is 0x340BC6D9. An empty
  // input leaves the starting register 0xFFFFFFFF, and a null block gives the same whatever length
  // is passed. The number 0x34333231 lies in memory, low byte first, as "1234", hence the shared
  // value.
  struct Row {
    const char* name;
    uint32_t got;
    uint32_t expected;
  } rows[] = {
      {"block of 123456789", Crc("123456789"), 0x340BC6D9u},
      {"block of 1234", Crc("1234"), 0x641C1F5Cu},
      {"empty block", Crc32_Block("", 0), 0xFFFFFFFFu},
      {"null block", Crc32_Block(nullptr, 5), 0xFFFFFFFFu},
      {"string 123456789", Crc32_String("123456789"), 0x340BC6D9u},
      {"empty string", Crc32_String(""), 0xFFFFFFFFu},
      {"null string", Crc32_StringOrNull(nullptr), 0xFFFFFFFFu},
      {"string or null", Crc32_StringOrNull("123456789"), 0x340BC6D9u},
      {"uint32 1234", Crc32_UInt32(0x34333231u), 0x641C1F5Cu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(row.got, row.expected);
  }
}

TEST(Crc32, MatchesZlibComplementOverAssortedData) {
  std::vector<uint8_t> data(5000);
  // A fixed start value makes the data the same on every run. The byte is taken from bit 16
  // upwards because the low bits of such a generator repeat after very few steps.
  uint32_t x = 12345;
  for (auto& b : data) {
    x = x * 1103515245u + 12345u;
    b = static_cast<uint8_t>(x >> 16);
  }
  for (size_t n : {size_t{0}, size_t{1}, size_t{3}, size_t{8}, size_t{255}, data.size()}) {
    SCOPED_TRACE(n);
    uint32_t zlibCrc = static_cast<uint32_t>(crc32(0L, data.data(), static_cast<uInt>(n)));
    // zlib inverts the register at the end and this code does not, so its result has to be
    // complemented before comparing.
    EXPECT_EQ(Crc32_Block(data.data(), static_cast<uint32_t>(n)), ~zlibCrc);
  }
}

TEST(Crc32, IntegerFormsHashTheirLittleEndianBytes) {
  const uint64_t values[] = {0, 1, 0x34333231u, 0xFFFFFFFFu, 0x0123456789ABCDEFull, ~0ull};
  for (uint64_t v : values) {
    SCOPED_TRACE(v);
    uint8_t bytes[8];
    // Built with shifts, the byte order is little-endian whatever the host uses.
    for (int i = 0; i < 8; ++i) bytes[i] = static_cast<uint8_t>(v >> (8 * i));
    EXPECT_EQ(Crc32_UInt64(v), Crc32_Block(bytes, 8));
    // The 32-bit form covers the low half of the value, which is the first four of these bytes.
    EXPECT_EQ(Crc32_UInt32(static_cast<uint32_t>(v)), Crc32_Block(bytes, 4));
  }
}

TEST(Crc32, RunningUpdatesContinueWithoutRestartOrFinish) {
  const std::string whole = "The quick brown fox jumps over the lazy dog";
  // The splits include both ends. With 0 the head is empty and gives 0xFFFFFFFF, the same register
  // a fresh hash starts from; with the full length the tail is empty and must change nothing.
  for (size_t split : {size_t{0}, size_t{1}, size_t{20}, whole.size()}) {
    SCOPED_TRACE(split);
    uint32_t head = Crc32_Block(whole.data(), static_cast<uint32_t>(split));
    std::string tail = whole.substr(split);
    // Since no final inversion is applied, the result of a block is the running register itself
    // and can be passed straight on.
    EXPECT_EQ(Crc32_UpdateBlock(tail.data(), static_cast<uint32_t>(tail.size()), head), Crc(whole));
    EXPECT_EQ(Crc32_UpdateString(tail.c_str(), head), Crc(whole));
  }
}

TEST(Crc32, TableIsTheReflectedPolynomialTable) {
  Crc32_InitTable();
  Crc32_InitTable();  // a second call changes nothing
  EXPECT_TRUE(Crc32_CheckTable());
  EXPECT_EQ(Crc("123456789"), 0x340BC6D9u);
}

// ---- MD5 ----

TEST(Md5, Rfc1321Suite) {
  struct Row {
    std::string message;
    const char* digest;
  } rows[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {Repeat("1234567890", 8), "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.message);
    EXPECT_EQ(Md5Hex(row.message), row.digest);
  }
}

// Feeding a message in pieces that straddle block boundaries gives the one-shot digest.
TEST(Md5, PiecewiseInputMatchesOneShot) {
  const std::string million(1000000, 'a');
  // Only 64 matches the block size. The others leave a part block that the next call must
  // complete, and 4097 is 64 full blocks plus one byte.
  for (size_t piece : {size_t{55}, size_t{63}, size_t{64}, size_t{65}, size_t{4097}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Md5Hex(million, piece), "7707d6ae4e027c70eea2a935c2296f21");
  }
  // One byte per call: the first block completes on the 64th call and 16 bytes remain for the
  // padding.
  EXPECT_EQ(Md5Hex(Repeat("1234567890", 8), 1), "57edf4a22be3c955ac49da2e2107b67a");
}

TEST(Md5, PaddingBoundaryLengths) {
  // Lengths 55, 56 and 64 put the length field in the same, the next and a fresh block.
  struct Row {
    // The padding takes one marker byte and eight length bytes. 55 + 1 + 8 is exactly 64; at 56
    // only seven bytes remain after the marker, so the length moves to another block.
    size_t length;
    const char* digest;
  } rows[] = {
      {55, "ef1772b6dff9a122358552954ad0df65"},
      {56, "3b0c8ac703f828b04c6c197006d17218"},
      {64, "014842d480b571495a4a0363793f7367"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.length);
    EXPECT_EQ(Md5Hex(std::string(row.length, 'a')), row.digest);
  }
}

// ---- SHA-1 ----

TEST(Sha1, Rfc3174Vectors) {
  // The 448-bit text has 56 bytes, so its padding spills into a second block. The 80 repeats make
  // 640 bytes, exactly ten blocks, so the padding gets a block of its own.
  struct Row {
    const char* name;
    std::string message;
    const char* digest;
  } rows[] = {
      {"abc", "abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
      {"448-bit", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
       "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
      {"million a", std::string(1000000, 'a'), "34aa973cd4c4daa4f61eeb2bdbad27316534016f"},
      {"80 x 01234567", Repeat("01234567", 80), "dea356a2cddd90c7a7ecedc5ebb563934f460452"},
      {"empty", "", "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.name);
    EXPECT_EQ(Sha1Hex(row.message), row.digest);
  }
}

TEST(Sha1, PiecewiseInputMatchesOneShot) {
  const std::string million(1000000, 'a');
  // A step of 7 does not divide 64, and 1000 is 15 blocks and 40 bytes, so part blocks of changing
  // size are carried between calls.
  for (size_t piece : {size_t{7}, size_t{63}, size_t{64}, size_t{65}, size_t{1000}}) {
    SCOPED_TRACE(piece);
    EXPECT_EQ(Sha1Hex(million, piece), "34aa973cd4c4daa4f61eeb2bdbad27316534016f");
  }
  const std::string msg = Repeat("01234567", 80);
  EXPECT_EQ(Sha1Hex(msg, 1), "dea356a2cddd90c7a7ecedc5ebb563934f460452");
}

TEST(Sha1, ResultIsComputedOnceAndLaterInputCorrupts) {
  SHA1Context ctx;
  SHA1Reset(&ctx);
  SHA1Input(&ctx, "abc", 3);
  ASSERT_EQ(SHA1Result(&ctx), 1);
  const std::string first = Sha1Words(ctx);
  EXPECT_EQ(first, "a9993e364706816aba3e25717850c26c9cd0d89d");

  EXPECT_EQ(SHA1Result(&ctx), 1);  // second call: same digest, nothing padded again
  EXPECT_EQ(Sha1Words(ctx), first);

  SHA1Input(&ctx, "x", 0);  // a length of 0 is ignored even after the result
  EXPECT_FALSE(ctx.corrupted);
  EXPECT_EQ(SHA1Result(&ctx), 1);

  // Padding has already been mixed into the state, so more input could not give a meaningful
  // digest; the context is marked instead.
  SHA1Input(&ctx, "x", 1);
  EXPECT_TRUE(ctx.corrupted);
  EXPECT_EQ(SHA1Result(&ctx), 0);

  SHA1Input(&ctx, "y", 1);  // stays corrupted
  EXPECT_EQ(SHA1Result(&ctx), 0);

  SHA1Reset(&ctx);
  EXPECT_EQ(Sha1Hex("abc"), first);
}

TEST(Sha1, LengthOverflowCorrupts) {
  struct Row {
    // The two words form one 64-bit count of message bits. A byte adds 8: 0xFFFFFFF8 wraps to 0
    // and carries into a high word that is already full, while 0xFFFFFFF0 only reaches 0xFFFFFFF8.
    uint32_t low, high;
    bool corrupted;
  } rows[] = {
      {0xFFFFFFF8u, 0xFFFFFFFFu, true},   // one more byte reaches 2^64 bits
      {0xFFFFFFF0u, 0xFFFFFFFFu, false},  // one more byte stays below it
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.low);
    SHA1Context ctx;
    SHA1Reset(&ctx);
    // The counter is set by hand because really feeding 2^61 bytes is out of reach for a test.
    ctx.lengthLow = row.low;
    ctx.lengthHigh = row.high;
    SHA1Input(&ctx, "z", 1);
    EXPECT_EQ(ctx.corrupted, row.corrupted);
    EXPECT_EQ(SHA1Result(&ctx), row.corrupted ? 0 : 1);
  }
}

// ---- MurmurHash3 and key hashes ----

TEST(MurmurHash3, ReferenceValues) {
  struct Row {
    // A std::string carries its length, so the key of four zero bytes is hashed as four bytes and
    // not as an empty text. The 13-byte and 43-byte texts also leave one and three bytes after the
    // last full word.
    std::string text;
    uint32_t seed;
    uint32_t expected;
  } rows[] = {
      {"", 0, 0},
      {"", 1, 0x514E28B7u},
      {"", 0xFFFFFFFFu, 0x81F16F39u},
      {std::string(4, '\0'), 0, 0x2362F9DEu},
      {"aaaa", 0x9747B28Cu, 0x5A97808Au},
      {"Hello, world!", 0x9747B28Cu, 0x24884CBAu},
      {"The quick brown fox jumps over the lazy dog", 0x9747B28Cu, 0x2FA826CDu},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.text);
    EXPECT_EQ(MurmurHash3_x86_32(row.text.data(), static_cast<uint32_t>(row.text.size()), row.seed),
              row.expected);
  }
}

// SMHasher's verification: hash keys {}, {0}, {0,1}, ... with seed 256 - n, hash the 256
// results as one block, and read the first four bytes of that as a little-endian word.
TEST(MurmurHash3, SmhasherVerificationValue) {
  uint8_t key[256];
  uint8_t hashes[256 * 4];
  for (int i = 0; i < 256; ++i) {
    key[i] = static_cast<uint8_t>(i);
    // In round i only the first i bytes count, so round 0 hashes an empty key with seed 256 and
    // the byte just stored is first used in the next round.
    uint32_t h = MurmurHash3_x86_32(key, static_cast<uint32_t>(i), static_cast<uint32_t>(256 - i));
    // Storing the low byte first keeps the final value independent of the host's byte order.
    for (int b = 0; b < 4; ++b) hashes[i * 4 + b] = static_cast<uint8_t>(h >> (8 * b));
  }
  EXPECT_EQ(MurmurHash3_x86_32(hashes, sizeof hashes, 0), 0xB0F57EE3u);
}

TEST(MurmurHash3, StringHashIsSeedZeroOverTheText) {
  EXPECT_EQ(StringHash(""), 0u);
  // Null hashes like an empty text, so the two cannot be told apart by their hash.
  EXPECT_EQ(StringHash(nullptr), 0u);
  const char* text = "Hello, world!";
  // 13 is the length of the text without its terminator, which must not enter the hash.
  EXPECT_EQ(StringHash(text), MurmurHash3_x86_32(text, 13, 0));
  EXPECT_NE(StringHash("Hello, world!"), StringHash("Hello, world?"));
}

TEST(IntKeyHash, IsGoldenRatioMultiplyPlusOne) {
  // The same hash is also written as 1 - key * 0x61C8864F; both forms must agree.
  for (uint32_t key : {0u, 1u, 2u, 100000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) {
    SCOPED_TRACE(key);
    // The arithmetic wraps modulo 2^32, where 0x9E3779B1 and 0x61C8864F add up to 0, so
    // multiplying by one equals subtracting the product with the other. For key 1 both forms give
    // 0x9E3779B2.
    EXPECT_EQ(IntKeyHash(key), 1u - key * 0x61C8864Fu);
  }
  EXPECT_EQ(IntKeyHash(0), 1u);
  EXPECT_EQ(IntKeyHash(1), 0x9E3779B2u);
}

}  // namespace

}  // namespace hash_test
