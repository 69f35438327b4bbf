// Number rules shared by the arithmetic handlers and the register runs: saturating
// truncations, wrapping integer arithmetic, the remainder of two reals, and the integer-family
// operations (mod, div, and, or, xor, shifts) on int32 and real operands as the general path
// computes them.
#pragma once

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

#include "vm/instructions.h"

namespace vm_numbers {

enum class BinOp { kAdd, kSub, kMul, kDiv, kRem, kMod, kAnd, kOr, kXor, kShl, kShr };

// ---- Saturating (processor-style) truncations ----

inline int32_t TruncToInt32(double d) {
  // One comparison: NaN fails it, and the values it excludes that the range (-2^31 - 1, 2^31)
  // holds, those down from -2^31, truncate to the same minimum.
  if (!(std::fabs(d) < 2147483648.0)) return std::numeric_limits<int32_t>::min();
  return static_cast<int32_t>(d);
}

inline int64_t TruncToInt64(double d) {
  // One comparison: NaN fails it, and -2^63, the one value it excludes that the range holds,
  // truncates to the same minimum.
  if (!(std::fabs(d) < 9223372036854775808.0)) return std::numeric_limits<int64_t>::min();
  return static_cast<int64_t>(d);
}

inline int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(v)); }

inline int64_t WrapAdd(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
inline int64_t WrapSub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}
inline int64_t WrapMul(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) * static_cast<uint64_t>(b));
}
// Truncating division that defines MIN / -1 as MIN; the caller has excluded a zero divisor.
inline int64_t SafeDiv64(int64_t a, int64_t b) {
  return b == -1 ? WrapSub(0, a) : a / b;
}
inline int32_t SafeDiv32(int32_t a, int32_t b) { return b == -1 ? Wrap32(-static_cast<int64_t>(a)) : a / b; }
inline int64_t SafeRem64(int64_t a, int64_t b) { return b == -1 ? 0 : a % b; }

// fmod of two doubles, bit for bit, by one of three exact ways, or by fmod itself. The whole
// numbers: operands that are whole and below 2^53 take the integer remainder.
//
// The quotient: for a finite divisor of at most 22 significant bits (its 31 lowest fraction bits
// clear) and a rounded quotient below 2^31 in magnitude, n = trunc(x / y) is the true truncated
// quotient: rounding never takes the true quotient below the whole number under it, and short of
// the next one it lies at least 2^-22 below it (a dividend's bits no finer than the divisor's) or
// more than 2^-53 of itself (finer ones), more than rounding moves it. Then n * y is exact (31
// and 22 bits), and x - n * y is the remainder, which is representable, so exact, and has the
// dividend's sign; a zero one takes that sign too.
//
// The significands: for normal operands each is an odd integer times a power of two; when both
// fit below 2^63 scaled to the lower power, the remainder of those integers times that power is
// the remainder (representable, so the conversion and the scaling are exact).
//
// What none of them takes (an infinite or NaN operand, a zero divisor, operands too far apart,
// tiny ones) is fmod's. ModRealPastWholes is all but the whole numbers, out of line, so that the
// run loop, which inlines ModReal, keeps only the common case.
[[gnu::noinline]] inline double ModRealPastWholes(double x, double y) {
  constexpr uint64_t kSign = uint64_t{1} << 63;
  constexpr uint64_t kFraction = (uint64_t{1} << 52) - 1;
  constexpr uint64_t kInfinity = uint64_t{0x7FF} << 52;
  uint64_t bx, by;
  std::memcpy(&bx, &x, 8);
  std::memcpy(&by, &y, 8);
  const uint64_t ay = by & ~kSign;
  if ((by & 0x7FFFFFFFu) == 0 && ay < kInfinity) [[likely]] {
    const double q = x / y;  // a zero divisor gives an infinite or NaN quotient, refused here
    if (std::fabs(q) < 2147483648.0) [[likely]] {
      return std::copysign(x - static_cast<double>(static_cast<int32_t>(q)) * y, x);
    }
  }
  const uint64_t ax = bx & ~kSign;
  // Magnitudes order as their bit patterns; a NaN or infinite divisor is excluded first.
  if (ay < kInfinity && ax < ay) return x;
  const int biasedX = static_cast<int>(ax >> 52);
  const int biasedY = static_cast<int>(ay >> 52);
  // Normal operands (x then is too, as |x| >= |y|).
  if (biasedY != 0 && biasedX != 0x7FF && ay < kInfinity) {
    uint64_t mx = (ax & kFraction) | (uint64_t{1} << 52);
    uint64_t my = (ay & kFraction) | (uint64_t{1} << 52);
    const int tx = __builtin_ctzll(mx);
    const int ty = __builtin_ctzll(my);
    mx >>= tx;
    my >>= ty;
    // The exponents of the lowest set bits, biased as the fields are.
    const int ex = biasedX + tx;
    const int ey = biasedY + ty;
    const int low = ex < ey ? ex : ey;
    const int shiftX = ex - low;
    const int shiftY = ey - low;
    // Both scaled integers stay below 2^63; the answer's scale 2^(low - 1075) is normal.
    if (shiftX < __builtin_clzll(mx) && shiftY < __builtin_clzll(my) && low > 52) {
      const uint64_t rem = (mx << shiftX) % (my << shiftY);
      const uint64_t scaleBits = static_cast<uint64_t>(low - 52) << 52;
      double scale;
      std::memcpy(&scale, &scaleBits, 8);
      double r = static_cast<double>(static_cast<int64_t>(rem)) * scale;
      uint64_t br;
      std::memcpy(&br, &r, 8);
      br |= bx & kSign;
      std::memcpy(&r, &br, 8);
      return r;
    }
  }
  return std::fmod(x, y);
}

inline double ModReal(double x, double y) {
  // Whole operands below 2^53 (the common case) take the integer remainder: exact, and quicker
  // through a chain of dependent steps (z = (z * 17 + 5) % n) than the quotient below.
  constexpr double kWholeLimit = 9007199254740992.0;
  if (std::fabs(x) < kWholeLimit && std::fabs(y) < kWholeLimit) {
    const int64_t xi = static_cast<int64_t>(x);
    const int64_t yi = static_cast<int64_t>(y);
    if (static_cast<double>(xi) == x && static_cast<double>(yi) == y && yi != 0) [[likely]] {
      const int64_t m = xi % yi;
      return m != 0 ? static_cast<double>(m) : std::copysign(0.0, x);
    }
  }
  return ModRealPastWholes(x, y);
}

// mod, rem, and, or, xor, shl and shr on two numbers as the general path computes them: two
// int32 items in int32, anything with a real in doubles. False where the general path must
// answer (a zero divisor's error).
template <BinOp kOp>
inline bool IntegerFamily(uint32_t word, bool lInt, int32_t li, double ld, bool rInt, int32_t ri,
                          double rd, bool* outInt, int32_t* outI, double* outD) {
  const bool clearSign = (word & kWordBit15) != 0;
  if (lInt && rInt) {
    uint32_t v;
    if constexpr (kOp == BinOp::kMod) {
      if (ri == 0) return false;
      v = static_cast<uint32_t>(ri == -1 ? 0 : li % ri);
    } else if constexpr (kOp == BinOp::kRem) {
      if (ri == 0) return false;
      v = static_cast<uint32_t>(SafeDiv32(li, ri));
    } else if constexpr (kOp == BinOp::kAnd) {
      v = static_cast<uint32_t>(li & ri);
    } else if constexpr (kOp == BinOp::kOr) {
      v = static_cast<uint32_t>(li | ri);
    } else if constexpr (kOp == BinOp::kXor) {
      v = static_cast<uint32_t>(li ^ ri);
    } else if constexpr (kOp == BinOp::kShl) {
      v = static_cast<uint32_t>(li) << (static_cast<uint32_t>(ri) & 31);
    } else {
      v = static_cast<uint32_t>(li >> (static_cast<uint32_t>(ri) & 31));
      if (clearSign) v &= 0x7FFFFFFFu;
    }
    *outInt = true;
    *outI = static_cast<int32_t>(v);
    return true;
  }
  *outInt = false;
  const int64_t rl = rInt ? ri : TruncToInt64(rd);
  if constexpr (kOp == BinOp::kMod) {
    const double y = rInt ? ri : rd;
    if (rInt ? ri == 0 : std::fabs(y) < 1e-10) return false;
    *outD = ModReal(lInt ? li : ld, y);
  } else if constexpr (kOp == BinOp::kRem) {
    if (rInt ? ri == 0 : TruncToInt32(std::fabs(rd)) == 0) return false;
    // An int32 dividend divides in 32 bits (the divisor, a real here, truncated to int32).
    *outD = lInt ? static_cast<double>(SafeDiv32(li, TruncToInt32(rd)))
                 : static_cast<double>(SafeDiv64(TruncToInt64(ld), rl));
  } else if constexpr (kOp == BinOp::kAnd || kOp == BinOp::kOr || kOp == BinOp::kXor) {
    const int64_t x = lInt ? li : TruncToInt64(ld);
    *outD = static_cast<double>(kOp == BinOp::kAnd ? (x & rl) : kOp == BinOp::kOr ? (x | rl)
                                                                                    : (x ^ rl));
  } else if (lInt) {
    // An int32 shifted in 32 bits; shr's result reads as unsigned.
    const uint32_t c = static_cast<uint32_t>(rl) & 31;
    uint32_t bits;
    if constexpr (kOp == BinOp::kShl) {
      bits = static_cast<uint32_t>(li) << c;
      *outD = static_cast<double>(static_cast<int32_t>(bits));
    } else {
      bits = static_cast<uint32_t>(li >> c);
      if (clearSign) bits &= 0x7FFFFFFFu;
      *outD = static_cast<double>(bits);
    }
  } else {
    const uint32_t c = static_cast<uint32_t>(rl) & 63;
    const int64_t x = TruncToInt64(ld);
    uint64_t bits;
    if constexpr (kOp == BinOp::kShl) {
      bits = static_cast<uint64_t>(x) << c;
      *outD = static_cast<double>(static_cast<int64_t>(bits));
    } else {
      bits = static_cast<uint64_t>(x >> c);
      if (clearSign) bits &= 0x7FFFFFFFFFFFFFFFull;
      *outD = static_cast<double>(bits);
    }
  }
  return true;
}


}  // namespace vm_numbers
