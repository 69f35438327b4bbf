// Script numbers as text: correctly rounded (or shortest round-trip) digits from std::to_chars,
// laid out in plain or exponential notation, and the character tests number parsing uses.
#include "platform/number_text.h"

#include <algorithm>
#include <bit>
#include <charconv>
#include <cmath>
#include <cstring>

#include "platform/unicode_properties.h"

namespace {

// A double's exact decimal expansion has at most 767 significant digits; more requested digits
// would only be zeros, which are dropped anyway.
constexpr int kMaxSignificantDigits = 780;

// Correctly rounded decimal digits of a positive finite double, without leading or trailing
// zeros, with the decimal point position: value = 0.d1...dn * 10^point.
struct DecimalDigits {
  char digits[kMaxSignificantDigits + 1];
  int count = 0;
  int point = 0;
};

// std::to_chars gives the shortest round-trip digits (no precision) or correctly rounded ones
// (with a precision); its scientific form "d.ddde+XX" is taken apart here.
bool ToDecimalDigits(double value, int32_t digits, DecimalDigits& out) {
  char text[kMaxSignificantDigits + 16];
  std::to_chars_result r;
  if (digits <= 0) {
    r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific);
  } else {
    const int precision = std::min<int32_t>(digits, kMaxSignificantDigits) - 1;
    r = std::to_chars(text, text + sizeof text, value, std::chars_format::scientific, precision);
  }
  if (r.ec != std::errc()) return false;
  const char* p = text;
  out.count = 0;
  for (; p < r.ptr && *p != 'e'; ++p) {
    if (*p != '.') out.digits[out.count++] = *p;
  }
  if (p == r.ptr) return false;
  int exponent = 0;
  if (std::from_chars(p + 1 + (p[1] == '+'), r.ptr, exponent).ec != std::errc()) return false;
  while (out.count > 1 && out.digits[out.count - 1] == '0') --out.count;
  out.point = exponent + 1;
  return true;
}

// Lays the digits out in plain or exponential notation; false when the text and its NUL would
// not fit in 'size' bytes.
bool LayOut(const DecimalDigits& d, bool negative, char* buffer, int32_t size, char** end) {
  const int n = d.count;
  const int p = d.point;
  const bool exponential = p <= -6 || p > n + 20;
  char exponentText[8] = {};
  int exponentLength = 0;
  int length = negative ? 1 : 0;
  if (exponential) {
    const int e = p - 1;
    exponentLength = std::to_chars(exponentText, exponentText + sizeof exponentText,
                                   e < 0 ? -e : e).ptr - exponentText;
    length += n + (n > 1 ? 1 : 0) + 2 + exponentLength;
  } else if (p > 0) {
    length += std::max(n, p) + (p < n ? 1 : 0);
  } else {
    length += 2 - p + n;
  }
  const int64_t usable = static_cast<int64_t>(size) - 1;
  if (usable < n + 6 || usable < length) return false;

  char* out = buffer;
  if (negative) *out++ = '-';
  if (exponential) {
    *out++ = d.digits[0];
    if (n > 1) {
      *out++ = '.';
      out = std::copy(d.digits + 1, d.digits + n, out);
    }
    *out++ = 'e';
    *out++ = p - 1 >= 0 ? '+' : '-';
    out = std::copy(exponentText, exponentText + exponentLength, out);
  } else if (p > 0) {
    const int whole = std::min(n, p);
    out = std::copy(d.digits, d.digits + whole, out);
    if (p < n) {
      *out++ = '.';
      out = std::copy(d.digits + p, d.digits + n, out);
    }
    out = std::fill_n(out, p - whole, '0');
  } else {
    *out++ = '0';
    *out++ = '.';
    out = std::fill_n(out, -p, '0');
    out = std::copy(d.digits, d.digits + n, out);
  }
  *out = '\0';
  *end = out;
  return true;
}

char* WriteText(char* buffer, const char* text) {
  const size_t length = std::strlen(text);
  std::memcpy(buffer, text, length + 1);
  return buffer + length;
}

}  // namespace

char* FormatDouble(char* buffer, double value, int32_t digits, int32_t bufferSize) {
  if (bufferSize < static_cast<int64_t>(std::max(digits, 0)) + 10) return nullptr;
  const bool negative = std::signbit(value);
  if (Double_IsNonFinite(value)) {
    if (bufferSize <= 9) return nullptr;
    if (std::isnan(value)) return WriteText(buffer, "NaN");
    return WriteText(buffer, negative ? "-Infinity" : "Infinity");
  }
  if (value == 0) return WriteText(buffer, negative ? "-0" : "0");
  DecimalDigits d;
  if (!ToDecimalDigits(std::fabs(value), digits, d)) return nullptr;
  char* end = nullptr;
  if (!LayOut(d, negative, buffer, bufferSize, &end)) return nullptr;
  return end;
}

int DigitValueInRadix(int32_t character, int32_t radix) {
  int value;
  if (character >= '0' && character <= '9') {
    value = character - '0';
  } else if (character >= 'a' && character <= 'z') {
    value = character - 'a' + 10;
  } else if (character >= 'A' && character <= 'Z') {
    value = character - 'A' + 10;
  } else {
    return -1;
  }
  return value < radix ? value : -1;
}

bool IsDigitInRadix(int32_t character, int32_t radix) {
  return DigitValueInRadix(character, radix) >= 0;
}

bool IsUnicodeWhiteSpace(int32_t codePoint) {
  if (codePoint == 32 || (codePoint >= 9 && codePoint <= 13) || codePoint == 160 ||
      codePoint == 8232) {
    return true;
  }
  if (codePoint <= 160) return false;
  switch (Unicode_GetCategory(static_cast<uint32_t>(codePoint))) {
    case UnicodeCategory::kMc:
    case UnicodeCategory::kZs:
    case UnicodeCategory::kZl:
    case UnicodeCategory::kZp:
    case UnicodeCategory::kCc:
    case UnicodeCategory::kCf:
    case UnicodeCategory::kCs:
    case UnicodeCategory::kCo:
      return true;
    default:
      return false;
  }
}

bool Double_IsNonFinite(double value) {
  constexpr uint64_t kExponentBits = 0x7FF0000000000000ull;
  return (std::bit_cast<uint64_t>(value) & kExponentBits) == kExponentBits;
}
