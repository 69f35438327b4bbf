// Unicode general categories and simple case mappings, looked up by binary search in the
// generated range tables of unicode_tables.inc.
#include "platform/unicode_properties.h"

#include <algorithm>
#include <iterator>

namespace {

// Every stride-th code point from 'first' to 'last' maps to itself plus 'delta'.
struct CaseRange {
  uint32_t first;
  uint32_t last;
  int32_t delta;
  uint32_t stride;
};

#include "platform/unicode_tables.inc"

constexpr uint32_t kLastCodePoint = 0x10FFFF;

uint32_t MapCase(const CaseRange* begin, const CaseRange* end, uint32_t cp) {
  // The last range whose first code point is at or below 'cp'.
  const CaseRange* r = std::upper_bound(begin, end, cp,
                                        [](uint32_t v, const CaseRange& e) { return v < e.first; });
  if (r == begin) return cp;
  --r;
  if (cp > r->last || (cp - r->first) % r->stride != 0) return cp;
  return static_cast<uint32_t>(static_cast<int64_t>(cp) + r->delta);
}

}  // namespace

UnicodeCategory Unicode_GetCategory(uint32_t codePoint) {
  if (codePoint > kLastCodePoint) return UnicodeCategory::kCn;
  // Runs are sorted by their first code point in the high bits; the key with all low bits set
  // finds the last run starting at or below the code point. The first run starts at 0.
  const uint32_t key = (codePoint << 5) | 31u;
  const uint32_t* run = std::upper_bound(std::begin(kCategoryRuns), std::end(kCategoryRuns), key);
  return static_cast<UnicodeCategory>(run[-1] & 31u);
}

uint32_t Unicode_ToUpper(uint32_t codePoint) {
  if (codePoint > kLastCodePoint) return codePoint;
  return MapCase(std::begin(kUpperRanges), std::end(kUpperRanges), codePoint);
}

uint32_t Unicode_ToLower(uint32_t codePoint) {
  if (codePoint > kLastCodePoint) return codePoint;
  return MapCase(std::begin(kLowerRanges), std::end(kLowerRanges), codePoint);
}

UnicodeProperty Unicode_GetProperty(uint32_t codePoint) {
  return {Unicode_GetCategory(codePoint), Unicode_ToUpper(codePoint), Unicode_ToLower(codePoint)};
}
