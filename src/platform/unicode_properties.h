// Unicode character properties: the general category and the simple upper- and lower-case
// mapping of each code point, from the Unicode character database.
#pragma once

#include <cstdint>

// General categories; kCn (unassigned) is also the category of every code point above 0x10FFFF.
enum class UnicodeCategory : uint8_t {
  kCn, kLu, kLl, kLt, kLm, kLo, kMn, kMc, kMe, kNd, kNl, kNo, kPc, kPd, kPs,
  kPe, kPi, kPf, kPo, kSm, kSc, kSk, kSo, kZs, kZl, kZp, kCc, kCf, kCs, kCo,
};

struct UnicodeProperty {
  UnicodeCategory category;
  uint32_t upper;  // simple upper-case mapping; the code point itself when it has none
  uint32_t lower;  // simple lower-case mapping; the code point itself when it has none
};

// The property record of a code point; above 0x10FFFF the default record (unassigned, mapping to
// itself).
UnicodeProperty Unicode_GetProperty(uint32_t codePoint);
UnicodeCategory Unicode_GetCategory(uint32_t codePoint);
uint32_t Unicode_ToUpper(uint32_t codePoint);
uint32_t Unicode_ToLower(uint32_t codePoint);
