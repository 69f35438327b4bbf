/*
 * Checks the Base64 functions against known pairs, round trips and cramped output, then the
 * growing printf-style text buffer. Encode and Decode wrap the raw calls: they size the output,
 * fill it with 0x7f so that an unwritten byte shows, and check the terminator before handing back
 * a std::string. The tests that probe limits call the raw functions on small arrays instead. The
 * buffer tests follow one TextBuffer through appending, growing, freeing and reuse.
 */
#include "platform/base64.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/text_buffer.h"

namespace base64_test {

namespace {

struct Vector {
  const char* plain;
  const char* encoded;
};

// RFC 4648 section 10.
constexpr Vector kRfc4648[] = {
    {"", ""},
    {"f", "Zg=="},
    {"fo", "Zm8="},
    {"foo", "Zm9v"},
    {"foob", "Zm9vYg=="},
    {"fooba", "Zm9vYmE="},
    {"foobar", "Zm9vYmFy"},
};

std::string Encode(const std::string& plain) {
  // Four characters for each started group of three bytes, plus the terminator: 4 bytes of input
  // give 4 * (6 / 3) + 1 = 9, and empty input gives 1.
  std::string out(4 * ((plain.size() + 2) / 3) + 1, '\x7f');
  Base64_Encode(plain.data(), static_cast<int32_t>(plain.size()), out.data());
  EXPECT_EQ(out.back(), '\0') << "the encoder fills exactly the documented room";
  // Going through c_str() cuts the result at the first zero, so a terminator written too early
  // shows up as a short string in the caller's comparison.
  return std::string(out.c_str());
}

std::string Decode(const char* text) {
  int32_t n = Base64_DecodedLength(text);
  // The extra byte holds the terminator and keeps the vector non-empty when n is 0.
  std::vector<char> out(static_cast<size_t>(n) + 1, '\x7f');
  Base64_Decode(text, out.data(), n + 1, true);
  EXPECT_EQ(out[static_cast<size_t>(n)], '\0');
  // The length comes from n and not from a search for the terminator, because decoded data may
  // itself contain zero bytes.
  return std::string(out.data(), static_cast<size_t>(n));
}

TEST(Base64, EncodesRfc4648Vectors) {
  for (const auto& v : kRfc4648) {
    SCOPED_TRACE(v.plain);
    EXPECT_EQ(Encode(v.plain), v.encoded);
  }
}

TEST(Base64, DecodesRfc4648Vectors) {
  for (const auto& v : kRfc4648) {
    SCOPED_TRACE(v.encoded);
    EXPECT_EQ(Base64_DecodedLength(v.encoded), static_cast<int32_t>(std::strlen(v.plain)));
    EXPECT_EQ(Decode(v.encoded), v.plain);
  }
}

TEST(Base64, RoundTripsEveryByteValue) {
  std::string all;
  // Counting down from 255 puts bytes with the high bit set into even the shortest prefixes, where
  // a sign-extended char would spoil the bits. The zero byte comes last, so only the 256-byte case
  // contains it.
  for (int i = 0; i < 256; ++i) all.push_back(static_cast<char>(255 - i));
  // The lengths cover each remainder modulo 3, short and long: 254 leaves 2 and 256 leaves 1.
  for (size_t len : {size_t{1}, size_t{2}, size_t{3}, size_t{254}, size_t{256}}) {
    SCOPED_TRACE(len);
    std::string plain = all.substr(0, len);
    EXPECT_EQ(Decode(Encode(plain).c_str()), plain);
  }
  // The bits 11111011 11111111 split into 62, 63 and 60, which reaches both non-alphanumeric
  // characters, '+' and '/'.
  EXPECT_EQ(Encode("\xfb\xff"), "+/8=");
}

TEST(Base64, DecodedLengthCountsOnlyCharactersBeforePadding) {
  struct Row {
    const char* text;
    int32_t length;
  };
  // Each character carries 6 bits and only whole bytes count: "Zm9" has 18 bits and gives 2, while
  // a lone "Z" gives 0. Missing padding doesn't change the result.
  const Row rows[] = {
      {nullptr, 0}, {"", 0},        {"Z", 0},          {"Zm", 1},    {"Zm9", 2},
      {"Zm9v", 3},  {"Zm9vYg", 4},  {"Zm9vYg==", 4},   {"Zm8=", 2},  {"Zg==", 1},
      {"Zm9vYmFy", 6},
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.text ? r.text : "(null)");
    EXPECT_EQ(Base64_DecodedLength(r.text), r.length);
  }
}

TEST(Base64, DecodeStopsAtForeignCharacterOrPadding) {
  char out[16];
  std::memset(out, 0x7f, sizeof out);
  Base64_Decode("Zm9v YmFy", out, sizeof out, true);
  EXPECT_STREQ(out, "foo");
  std::memset(out, 0x7f, sizeof out);
  // Padding ends the input for good: the complete group after "==" is not decoded.
  Base64_Decode("Zg==Zm9v", out, sizeof out, true);
  EXPECT_STREQ(out, "f");
}

TEST(Base64, DecodeNeverWritesPastTheOutput) {
  // Six decoded bytes into four bytes of room: without a terminator all four are bytes, with one
  // the last byte is the terminator.
  char out[6];
  std::memset(out, 0x7f, sizeof out);
  Base64_Decode("Zm9vYmFy", out, 4, false);
  EXPECT_EQ(std::string(out, 6), std::string("foob\x7f\x7f"));
  std::memset(out, 0x7f, sizeof out);
  Base64_Decode("Zm9vYmFy", out, 4, true);
  // The explicit length 6 is needed because the expected text has a zero in the middle, where the
  // plain constructor would stop.
  EXPECT_EQ(std::string(out, 6), std::string("foo\0\x7f\x7f", 6));
  std::memset(out, 0x7f, sizeof out);
  // With no room at all, even the requested terminator must not be written.
  Base64_Decode("Zm9vYmFy", out, 0, true);
  EXPECT_EQ(out[0], '\x7f');
}

// The text buffer shares this program: both are small helper families.
TEST(TextBuffer, AppendsAndReturnsTheWholeText) {
  TextBuffer buffer;
  EXPECT_STREQ(TextBuffer_Printf(&buffer, "%d:%s", 12, "ab"), "12:ab");
  EXPECT_GE(buffer.allocated, 17);  // room for a 16-character piece and its terminator
  EXPECT_STREQ(TextBuffer_Printf(&buffer, "|%c", 'x'), "12:ab|x");
  // The used count leaves out the terminator: 5 characters from the first call and 2 from the
  // second.
  EXPECT_EQ(buffer.used, 7);
  TextBuffer_Free(&buffer);
  EXPECT_EQ(buffer.text, nullptr);
  EXPECT_EQ(buffer.allocated, 0);
  // A freed buffer is back in its empty state and can be printed to again without other setup.
  EXPECT_STREQ(TextBuffer_Printf(&buffer, "%s", "again"), "again");
  TextBuffer_Free(&buffer);
}

TEST(TextBuffer, PieceLongerThanFreeSpaceGrowsAndFormatsAgain) {
  TextBuffer buffer;
  TextBuffer_Printf(&buffer, "start ");
  std::string expected = "start ";
  // Pieces far longer than the format text force the retry path, including pieces larger than
  // one retry's growth.
  for (size_t len : {size_t{40}, size_t{300}, size_t{5000}, size_t{100000}}) {
    SCOPED_TRACE(len);
    // The letter follows from the length, such as 5000 % 26 = 8 for 'i', so most neighbouring
    // pieces differ and a misplaced one shows.
    std::string piece(len, static_cast<char>('a' + len % 26));
    expected += piece;
    const char* text = TextBuffer_Printf(&buffer, "%s", piece.c_str());
    ASSERT_NE(text, nullptr);
    EXPECT_EQ(std::string(text), expected);
    EXPECT_EQ(buffer.used, static_cast<int32_t>(expected.size()));
    // Strictly less, since the terminator needs a byte beyond the used ones.
    EXPECT_LT(buffer.used, buffer.allocated);
  }
  TextBuffer_Free(&buffer);
}

TEST(TextBuffer, GrowFollowsTheOneAndAHalfRule) {
  struct Row {
    int32_t allocated, used, extra, expected;
  };
  const Row rows[] = {
      {0, 0, 16, 24},      // nothing allocated: 1.5 x extra
      {150, 10, 20, 225},    // 1.5 x allocated is enough
      {150, 140, 200, 510},  // below used + extra: 1.5 x (used + extra)
  };
  for (const auto& r : rows) {
    SCOPED_TRACE(r.expected);
    TextBuffer buffer;
    if (r.allocated > 0) {
      // Growing an empty buffer allocates 1.5 times the request, so asking for two thirds of the
      // target reaches it: 150 * 2 / 3 = 100, and 100 * 1.5 = 150.
      TextBuffer_Grow(&buffer, r.allocated * 2 / 3);
      ASSERT_EQ(buffer.allocated, r.allocated);
      // The text is planted by hand so that used can be set freely; the check after the second
      // growth then shows that the old contents moved along.
      std::memset(buffer.text, 'q', static_cast<size_t>(r.used));
      buffer.text[r.used] = '\0';
      buffer.used = r.used;
    }
    TextBuffer_Grow(&buffer, r.extra);
    EXPECT_EQ(buffer.allocated, r.expected);
    if (r.used > 0) {
      EXPECT_EQ(std::string(buffer.text), std::string(static_cast<size_t>(r.used), 'q'));
    }
    TextBuffer_Free(&buffer);
  }
}

}  // namespace

}  // namespace base64_test
