// The shared UTF-8 routines: decoding by the lead-byte rule (also on malformed bytes, never past
// the terminator), encoding, measuring, comparing and searching, on 1- to 4-byte characters.
#include "platform/utf8.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

namespace utf8_test {

namespace {

// Decodes the whole text; also checks that the cursor stays inside it.
std::vector<int32_t> DecodeAll(const std::string& s) {
  std::vector<int32_t> out;
  const char* p = s.c_str();
  const char* end = p + s.size();
  while (*p != '\0') {
    out.push_back(Utf8_DecodeNext(&p));
    EXPECT_LE(p, end);
  }
  return out;
}

std::string Encode(uint32_t c) {
  char bytes[4];
  char* cursor = bytes;
  Utf8_PutChar(&cursor, c);
  return std::string(bytes, static_cast<size_t>(cursor - bytes));
}

TEST(Utf8, DecodesByTheLeadByteRule) {
  struct Case {
    const char* what;
    std::string text;
    std::vector<int32_t> codePoints;
  } cases[] = {
      {"ASCII", "az", {'a', 'z'}},
      {"two bytes", "\xC3\xA9", {0xE9}},
      {"three bytes", "\xE2\x82\xAC", {0x20AC}},
      {"four bytes", "\xF0\x9F\x98\x80", {0x1F600}},
      {"mixed", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z", {'a', 0xE9, 0x20AC, 0x1F600, 'z'}},
      // A stray continuation byte starts a 2-byte sequence (bit 5 clear) and takes the next byte.
      {"stray continuation", "\x80\x61", {0x21}},
      // Bit 5 set: a 3-byte sequence, whatever the following bytes are.
      {"stray continuation with bit 5", "\xA0\x41\x42", {(0x0 << 12) | (0x01 << 6) | 0x02}},
      // 0xF8 is not a 4-byte lead: (b & 0xF8) != 0xF0, bit 5 set, so three bytes with b & 0x0F.
      {"0xF8 lead", "\xF8\x80\x80", {0x8000}},
      {"overlong NUL decodes to 0 without ending the walk", "\xC0\x80x", {0, 'x'}},
      // A NUL inside a sequence ends it: the decoder stops at the terminator.
      {"truncated 3-byte", "\xE2\x82", {(0x2 << 6) | 0x02}},
      {"truncated 4-byte", "\xF0", {0}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(DecodeAll(c.text), c.codePoints);
    if (!c.codePoints.empty()) {
      EXPECT_EQ(Utf8_DecodeAt(c.text.c_str()), c.codePoints[0]);
    }
  }
  const char* empty = "";
  EXPECT_EQ(Utf8_DecodeNext(&empty), 0);
  EXPECT_EQ(*empty, '\0');  // the terminator is never stepped over
}

TEST(Utf8, EncodesOneToFourBytes) {
  struct Case {
    uint32_t c;
    std::string bytes;
  } cases[] = {
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.c);
    EXPECT_EQ(Encode(c.c), c.bytes);
    EXPECT_EQ(Utf8_CodePointSize(c.c), static_cast<int32_t>(c.bytes.size()));
    EXPECT_EQ(Utf8_DecodeAt(c.bytes.c_str()), static_cast<int32_t>(c.c));
  }
}

TEST(Utf8, MeasuresAndSkipsCharacters) {
  const std::string text = "h\xC3\xA9llo \xE2\x82\xAC \xF0\x9F\x98\x80!";  // "héllo € 😀!"
  EXPECT_EQ(Utf8_Length(text.c_str()), 10);
  EXPECT_EQ(Utf8_Length(""), 0);
  // Long enough for the word-at-a-time paths, with multi-byte characters across word edges.
  std::string longText;
  for (int i = 0; i < 100; ++i) longText += "abcdefg\xC3\xA9xyz\xE2\x82\xAC";
  EXPECT_EQ(Utf8_Length(longText.c_str()), 100 * 12);
  EXPECT_EQ(Utf8_LengthBytes(longText.c_str(), 9), 8);  // "abcdefg" + é

  struct Skip {
    int64_t count;
    size_t offset;
  } skips[] = {{0, 0}, {1, 1}, {2, 3}, {6, 7}, {7, 10}, {8, 11}, {9, 15}, {10, 16}, {11, 16},
               {1000, 16}, {-3, 0}};
  for (const Skip& s : skips) {
    SCOPED_TRACE(s.count);
    EXPECT_EQ(Utf8_Skip(text.c_str(), text.size(), s.count) - text.c_str(),
              static_cast<ptrdiff_t>(s.offset));
  }
  // The word-at-a-time skip lands where single steps land.
  for (int64_t n : {0, 7, 8, 9, 12, 13, 500, 1199, 1200, 5000}) {
    const char* stepped = longText.c_str();
    for (int64_t i = 0; i < n && *stepped != '\0'; ++i) Utf8_DecodeNext(&stepped);
    EXPECT_EQ(Utf8_Skip(longText.c_str(), longText.size(), n), stepped) << n;
  }
}

TEST(Utf8, WellFormedLengthStopsAtTheFirstBadSequence) {
  struct Case {
    const char* what;
    std::string text;
    size_t length;
  } cases[] = {
      {"ASCII", "hello world, long enough", 24},
      {"all sizes", "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80", 10},
      {"stray continuation", "ab\x80zz", 2},
      {"overlong 2-byte", "a\xC0\x80", 1},
      {"overlong 2-byte C1", "\xC1\xBF", 0},
      {"overlong 3-byte", "ab\xE0\x80\x80", 2},
      {"overlong 4-byte", "\xF0\x80\x80\x80", 0},
      {"lead 0xF8", "x\xF8\x80\x80\x80", 1},
      {"truncated at the end", "abc\xE2\x82", 3},
      {"bad continuation", "\xC3\x41", 0},
      {"ASCII run then a bad byte", "abcdefghijklmnop\xFF", 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    EXPECT_EQ(Utf8_WellFormedLength(c.text.c_str(), c.text.size()), c.length);
  }
}

// Well-formed text is what lets searches compare bytes: it encodes back to the same bytes.
TEST(Utf8, WellFormedTextEncodesBackToItsBytes) {
  std::mt19937 rng(7);
  std::uniform_int_distribution<uint32_t> plane(0, 3);
  for (int round = 0; round < 200; ++round) {
    std::string text;
    for (int i = 0; i < 20; ++i) {
      const uint32_t limits[] = {0x7F, 0x7FF, 0xFFFF, 0x10FFFF};
      uint32_t c = std::uniform_int_distribution<uint32_t>(1, limits[plane(rng)])(rng);
      text += Encode(c);
    }
    ASSERT_EQ(Utf8_WellFormedLength(text.c_str(), text.size()), text.size()) << round;
    std::string again;
    for (int32_t c : DecodeAll(text)) again += Encode(static_cast<uint32_t>(c));
    EXPECT_EQ(again, text);
  }
}

// Random bytes (Kuhn-style malformed input): no routine reads past the terminator.
TEST(Utf8, RandomBytesNeverReadPastTheEnd) {
  std::mt19937 rng(11);
  std::uniform_int_distribution<int> byte(1, 255);
  for (int round = 0; round < 2000; ++round) {
    std::string text;
    const int length = round % 13;
    for (int i = 0; i < length; ++i) text += static_cast<char>(byte(rng));
    DecodeAll(text);  // checks the cursor bound
    const size_t wf = Utf8_WellFormedLength(text.c_str(), text.size());
    EXPECT_LE(wf, text.size());
    EXPECT_LE(Utf8_Skip(text.c_str(), text.size(), 100), text.c_str() + text.size());
    Utf8_Compare(text.c_str(), "\xE2\x82\xAC");
    Utf8_CompareNoCase(text.c_str(), text.c_str());
    Utf8_Find(text.c_str(), "\xC3");
    Utf8_FindLast(text.c_str(), '/', 0x20AC);
  }
}

TEST(Utf8, ComparesCodePointByCodePoint) {
  struct Case {
    const char* a;
    const char* b;
    int32_t n;  // for CompareN
    int32_t compare, compareN, noCase;
  } cases[] = {
      {"abc", "abc", 3, 0, 0, 0},
      {"abc", "abd", 3, 'c' - 'd', 'c' - 'd', 'c' - 'd'},
      {"abc", "abd", 2, 'c' - 'd', 0, 'c' - 'd'},
      {"ab", "abc", 3, -'c', -'c', -'c'},       // the first text ends early
      {"abc", "ab", 5, 'c', 'c', 'c'},
      {"\xC3\xA9", "e", 1, 0xE9 - 'e', 0xE9 - 'e', 0xE9 - 'e'},
      {"\xE2\x82\xAC", "\xF0\x9F\x98\x80", 1, 0x20AC - 0x1F600, 0x20AC - 0x1F600, 0x20AC - 0x1F600},
      {"ABC", "abc", 3, 'A' - 'a', 'A' - 'a', 0},
      {"A", "b", 1, 'A' - 'b', 'A' - 'b', 'A' - 'b'},  // unfolded difference
      {"\xC3\x89", "\xC3\xA9", 1, 0xC9 - 0xE9, 0xC9 - 0xE9, 0xC9 - 0xE9},  // only A..Z fold
      {"x", "y", 0, 'x' - 'y', 0, 'x' - 'y'},
      {"", "", 1, 0, 0, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " | " + c.b);
    EXPECT_EQ(Utf8_Compare(c.a, c.b), c.compare);
    EXPECT_EQ(Utf8_CompareN(c.a, c.b, c.n), c.compareN);
    EXPECT_EQ(Utf8_CompareNoCase(c.a, c.b), c.noCase);
  }
}

TEST(Utf8, FindsFirstAndLast) {
  const char* text = "a\xE2\x82\xAC" "b\xE2\x82\xAC" "c";  // "a€b€c"
  EXPECT_EQ(Utf8_Find(text, "\xE2\x82\xAC" "c"), text + 5);
  EXPECT_EQ(Utf8_Find(text, "\xE2\x82\xAC"), text + 1);
  EXPECT_EQ(Utf8_Find(text, "cd"), nullptr);
  EXPECT_EQ(Utf8_Find(text, ""), text);
  EXPECT_EQ(Utf8_Find("", "a"), nullptr);

  const char* path = "dir/sub\\file.tar.gz";
  EXPECT_EQ(Utf8_FindLast(path, '\\', '/'), path + 7);
  EXPECT_EQ(Utf8_FindLast(path, '.', '.'), path + 16);
  EXPECT_EQ(Utf8_FindLast("name", '.', '.'), nullptr);
  EXPECT_EQ(Utf8_FindLast("", '.', '.'), nullptr);
  EXPECT_EQ(Utf8_FindLast(text, 0x20AC, 0x20AC), text + 5);
  const char* emoji = "\xF0\x9F\x98\x80x\xF0\x9F\x98\x80";
  EXPECT_EQ(Utf8_FindLast(emoji, 0x1F600, 0), emoji + 5);
  EXPECT_EQ(Utf8_FindLast(emoji, 'x', 0), emoji + 4);
}

}  // namespace

}  // namespace utf8_test
