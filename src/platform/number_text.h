// Number-to-text conversion of script numbers, and the character tests that reading numbers
// back from text uses.
#pragma once

#include <cstdint>

// Writes 'value' as text into 'buffer' (NUL-terminated) and returns a pointer to the terminating
// NUL, or null when the buffer is too small (its contents are then meaningless).
// digits <= 0: the shortest text that reads back to the same double; digits > 0: that many
// significant digits, trailing zeros dropped. Plain notation is used for decimal exponents from
// -6 up to 20 digits past the significant ones, exponential notation ("1.5e-7", "1e+21") beyond.
// Zero keeps its sign ("-0"); non-finite values give "NaN", "Infinity" and "-Infinity".
// The buffer must hold at least max(digits, 0) + 10 bytes.
char* FormatDouble(char* buffer, double value, int32_t digits, int32_t bufferSize);

// The position of 'character' among the first 'radix' characters of "0123456789abc...z" or
// "0123456789ABC...Z", or -1.
int DigitValueInRadix(int32_t character, int32_t radix);
bool IsDigitInRadix(int32_t character, int32_t radix);

// White space for number parsing: 32, 9..13, 160 and 8232; above 160 also every code point of
// category Mc, Zs, Zl, Zp, Cc, Cf, Cs or Co.
bool IsUnicodeWhiteSpace(int32_t codePoint);

// True when all eleven exponent bits are set (an infinity or a NaN).
bool Double_IsNonFinite(double value);
