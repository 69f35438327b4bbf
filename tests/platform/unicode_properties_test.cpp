/*
 * Checks the category and simple case mapping lookups for Unicode code points, first on
 * hand-picked values and then across the entire range. The picked rows need no outside data and
 * also cover values past the last code point. The full check builds its own expected arrays from
 * the system's character database and skips itself when that file is absent. Single-value
 * functions and the combined property record are compared with the same rows, so they cannot drift
 * apart unnoticed there.
 */
#include "platform/unicode_properties.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace unicode_properties_test {

namespace {

using Cat = UnicodeCategory;

TEST(UnicodeProperties, CategoriesOfKnownCodePoints) {
  const struct {
    uint32_t cp;
    Cat category;
  } rows[] = {
      {'A', Cat::kLu},     {'a', Cat::kLl},      {0x01C5, Cat::kLt},   {0x02B0, Cat::kLm},
      {0x05D0, Cat::kLo},  {0x0300, Cat::kMn},   {0x0903, Cat::kMc},   {0x20DD, Cat::kMe},
      {'7', Cat::kNd},     {0x0660, Cat::kNd},   {0x2160, Cat::kNl},   {0x00B2, Cat::kNo},
      {'_', Cat::kPc},     {'-', Cat::kPd},      {'(', Cat::kPs},      {')', Cat::kPe},
      {0x00AB, Cat::kPi},  {0x00BB, Cat::kPf},   {'!', Cat::kPo},      {'+', Cat::kSm},
      {'$', Cat::kSc},     {'^', Cat::kSk},      {0x00A9, Cat::kSo},   {' ', Cat::kZs},
      {0x2028, Cat::kZl},  {0x2029, Cat::kZp},   {0x0000, Cat::kCc},   {0x009F, Cat::kCc},
      {0x00AD, Cat::kCf},  {0xD800, Cat::kCs},   {0xDFFF, Cat::kCs},   {0xE000, Cat::kCo},
      {0x10FFFD, Cat::kCo}, {0x4E00, Cat::kLo},  {0x9FA5, Cat::kLo},   {0xAC00, Cat::kLo},
      {0xD7A3, Cat::kLo},  {0x0378, Cat::kCn},   {0xFFFF, Cat::kCn},   {0x10FFFF, Cat::kCn},
      {0x110000, Cat::kCn}, {0xFFFFFFFF, Cat::kCn},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.cp);
    EXPECT_EQ(Unicode_GetCategory(row.cp), row.category);
    EXPECT_EQ(Unicode_GetProperty(row.cp).category, row.category);
  }
}

TEST(UnicodeProperties, SimpleCaseMappings) {
  // Mappings need not be symmetric: 0x0130 lowers to 0x0069, and 0x03C2 and 0x03C3 share one
  // capital. The titlecase letter 0x01C5 changes in both directions, and values without a mapping,
  // such as 0x00DF or 0x110000, return themselves.
  const struct {
    uint32_t cp, upper, lower;
  } rows[] = {
      {'a', 'A', 'a'},          {'A', 'A', 'a'},          {'0', '0', '0'},
      {0x00FF, 0x0178, 0x00FF}, {0x0178, 0x0178, 0x00FF}, {0x0100, 0x0100, 0x0101},
      {0x0101, 0x0100, 0x0101}, {0x0130, 0x0130, 0x0069}, {0x0131, 0x0049, 0x0131},
      {0x03C3, 0x03A3, 0x03C3}, {0x03C2, 0x03A3, 0x03C2}, {0x00DF, 0x00DF, 0x00DF},
      {0x01C5, 0x01C4, 0x01C6}, {0x10428, 0x10400, 0x10428}, {0x10400, 0x10400, 0x10428},
      {0x1E921, 0x1E921, 0x1E943}, {0x4E00, 0x4E00, 0x4E00}, {0x110000, 0x110000, 0x110000},
  };
  for (const auto& row : rows) {
    SCOPED_TRACE(testing::Message() << std::hex << row.cp);
    EXPECT_EQ(Unicode_ToUpper(row.cp), row.upper);
    EXPECT_EQ(Unicode_ToLower(row.cp), row.lower);
    const UnicodeProperty p = Unicode_GetProperty(row.cp);
    EXPECT_EQ(p.upper, row.upper);
    EXPECT_EQ(p.lower, row.lower);
  }
}

// Reads the character database directly (when the unicode-data package is installed) and
// checks every code point against the compiled tables.
TEST(UnicodeProperties, TablesMatchCharacterDatabase) {
  std::ifstream file("/usr/share/unicode/UnicodeData.txt");
  if (!file) GTEST_SKIP() << "UnicodeData.txt not installed";
  // The position of a name must equal the numeric value of its UnicodeCategory enumerator, because
  // the two are compared as integers below.
  static const char* const kNames[] = {"Cn", "Lu", "Ll", "Lt", "Lm", "Lo", "Mn", "Mc", "Me", "Nd",
                                       "Nl", "No", "Pc", "Pd", "Ps", "Pe", "Pi", "Pf", "Po", "Sm",
                                       "Sc", "Sk", "So", "Zs", "Zl", "Zp", "Cc", "Cf", "Cs", "Co"};
  // Code points that the file does not list keep index 0, which is Cn, and map to themselves.
  std::vector<int> category(0x110000, 0);
  std::vector<uint32_t> upper(0x110000), lower(0x110000);
  for (uint32_t cp = 0; cp < 0x110000; ++cp) upper[cp] = lower[cp] = cp;
  std::string line;
  uint32_t rangeFirst = 0;
  while (std::getline(file, line)) {
    std::vector<std::string> f;
    std::stringstream fields(line);
    for (std::string part; std::getline(fields, part, ';');) f.push_back(part);
    // getline yields no part for an empty field at the end of a line, so padding makes sure that
    // indices 12 and 13 exist.
    f.resize(15);
    const uint32_t cp = std::stoul(f[0], nullptr, 16);
    int cat = -1;
    for (int k = 0; k < 30; ++k) {
      if (f[2] == kNames[k]) cat = k;
    }
    ASSERT_GE(cat, 0) << line;
    // Large blocks are given as two lines, First and Last. The first only stores its start; the
    // second then fills the block, both ends included.
    if (f[1].ends_with(", First>")) {
      rangeFirst = cp;
      continue;
    }
    const uint32_t first = f[1].ends_with(", Last>") ? rangeFirst : cp;
    // For an ordinary line first equals cp, so the loop runs once.
    for (uint32_t c = first; c <= cp; ++c) category[c] = cat;
    if (!f[12].empty()) upper[cp] = std::stoul(f[12], nullptr, 16);
    if (!f[13].empty()) lower[cp] = std::stoul(f[13], nullptr, 16);
  }
  for (uint32_t cp = 0; cp < 0x110000; ++cp) {
    // ASSERT stops at the first mismatch, since one shifted table could otherwise report over a
    // million failures.
    ASSERT_EQ(static_cast<int>(Unicode_GetCategory(cp)), category[cp]) << std::hex << cp;
    ASSERT_EQ(Unicode_ToUpper(cp), upper[cp]) << std::hex << cp;
    ASSERT_EQ(Unicode_ToLower(cp), lower[cp]) << std::hex << cp;
  }
}

}  // namespace

}  // namespace unicode_properties_test
