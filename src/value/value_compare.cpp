// RValue_Compare: one dispatch on the pair of operand kinds, no allocation. Texts are read as
// numbers only for mixed text and number pairs, with the C library's rules (leading blanks
// skipped, trailing text ignored), the same reading the argument accessors use.
#include "value/value_compare.h"

#include <cfloat>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "vm/arguments.h"
#include "vm/errors.h"

namespace {

// The operand classes the rules are written in.
enum class Cls { kReal, kBool, kInt32, kRef, kInt64, kString, kArray, kPtr, kUndefined, kStruct,
                 kUnset, kOther };

Cls ClassOf(const RValue* v) {
  switch (v->Kind()) {
    case kKindReal: return Cls::kReal;
    case kKindBool: return Cls::kBool;
    case kKindInt32: return Cls::kInt32;
    case kKindRef: return Cls::kRef;
    case kKindInt64: return Cls::kInt64;
    case kKindString: return Cls::kString;
    case kKindArray: return Cls::kArray;
    case kKindPtr: return Cls::kPtr;
    case kKindUndefined: return Cls::kUndefined;
    case kKindObject: return Cls::kStruct;
    case kKindUnset: return Cls::kUnset;
    default: return Cls::kOther;
  }
}

bool IsRealish(Cls c) { return c == Cls::kReal || c == Cls::kBool; }
bool IsInt32ish(Cls c) { return c == Cls::kInt32 || c == Cls::kRef; }
// The kinds that undefined, arrays and unset values meet with a rule of their own.
bool IsNumberOrStruct(Cls c) {
  return c == Cls::kReal || c == Cls::kBool || c == Cls::kInt32 || c == Cls::kRef ||
         c == Cls::kInt64 || c == Cls::kStruct;
}

int32_t Sign(double d) { return d < 0 ? -1 : 1; }

// 0 within the tolerance, else the sign (a NaN difference counts as positive).
int32_t Tolerant(double d, double epsilon) { return std::fabs(d) <= epsilon ? 0 : Sign(d); }

int32_t Exact64(int64_t a, int64_t b) { return a == b ? 0 : (a < b ? -1 : 1); }

// The sign of a - b in wrapping 32-bit arithmetic.
int32_t Diff32(int32_t a, int32_t b) {
  if (a == b) return 0;
  const auto d = static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
  return d < 0 ? -1 : 1;
}

// Double to single precision; values past the float range become infinities (the plain
// conversion is undefined there).
float ToFloat(double d) {
  if (d > FLT_MAX) return INFINITY;
  if (d < -FLT_MAX) return -INFINITY;
  return static_cast<float>(d);
}

// A bool's real truncated to an integer (bools hold 0.0 or 1.0; anything else is clamped).
int64_t BoolInt(double d) {
  if (!(d > -9.2e18 && d < 9.2e18)) return 0;
  return static_cast<int64_t>(d);
}

const char* TextOf(const RValue* v) {
  return (v->pRefString != nullptr && v->pRefString->text != nullptr) ? v->pRefString->text : "";
}

bool ReadReal(const char* text, double* out) {
  char* end = nullptr;
  *out = std::strtod(text, &end);
  return end != text;
}

bool ReadInt64(const char* text, int64_t* out) {
  char* end = nullptr;
  *out = std::strtoll(text, &end, 10);
  return end != text;
}

bool ReadBool(const char* text, int64_t* out) {
  double d = 0.0;
  if (ReadReal(text, &d)) {
    *out = d > 0.5 ? 1 : 0;
    return true;
  }
  if (strcasecmp(text, "true") == 0 || strcasecmp(text, "false") == 0) {
    *out = strcasecmp(text, "true") == 0 ? 1 : 0;
    return true;
  }
  return false;
}

// Two reals (or bools) under the tolerance; a NaN difference is 0 for two infinities and
// 2 x epsilon otherwise.
int32_t CompareReals(double a, double b, double epsilon) {
  double d = a - b;
  if (std::isnan(d)) d = (std::isinf(a) && std::isinf(b)) ? 0.0 : 2.0 * epsilon;
  return Tolerant(d, epsilon);
}

// A real against a text's number: exact, no tolerance.
int32_t CompareRealExact(double a, double b) {
  const double d = a - b;
  if (std::isnan(d)) return (std::isinf(a) && std::isinf(b)) ? 0 : 1;
  return d == 0 ? 0 : Sign(d);
}

int32_t CompareRealInt32(double real, int32_t i, bool realFirst, double epsilon) {
  const float r = ToFloat(real);
  const auto f = static_cast<float>(i);
  const float d = realFirst ? r - f : f - r;
  return Tolerant(static_cast<double>(d), epsilon);
}

// The text of 'text' against the number 'num' (text first when 'textFirst'). A text that is no
// number gives 1; with 'report' the conversion of 'textValue' reports its own error first.
int32_t CompareTextNumber(const RValue* textValue, const RValue* num, Cls numCls, bool textFirst,
                          bool report) {
  const char* text = TextOf(textValue);
  switch (numCls) {
    case Cls::kReal: {
      double t = 0.0;
      if (!ReadReal(text, &t)) {
        if (report) RValueToReal(textValue);
        return 1;
      }
      return textFirst ? CompareRealExact(t, num->val) : CompareRealExact(num->val, t);
    }
    case Cls::kInt32:
    case Cls::kRef: {
      int64_t t = 0;
      if (!ReadInt64(text, &t)) {
        if (report) RValueToInt64(textValue);
        return 1;
      }
      const auto t32 = static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(t)));
      return textFirst ? Diff32(t32, num->v32) : Diff32(num->v32, t32);
    }
    case Cls::kInt64: {
      int64_t t = 0;
      if (!ReadInt64(text, &t)) {
        if (report) RValueToInt64(textValue);
        return 1;
      }
      return textFirst ? Exact64(t, num->v64) : Exact64(num->v64, t);
    }
    case Cls::kBool: {
      int64_t t = 0;
      if (!ReadBool(text, &t)) {
        if (report) RValueToBool(textValue);
        return 1;
      }
      const int64_t b = BoolInt(num->val);
      return textFirst ? Exact64(t, b) : Exact64(b, t);
    }
    default: return 1;
  }
}

// Two texts byte by byte as unsigned bytes; a missing text equals "" but is larger than any
// other text, whichever side it is on.
int32_t CompareTexts(const RValue* a, const RValue* b) {
  const bool aMissing = a->pRefString == nullptr || a->pRefString->text == nullptr;
  const bool bMissing = b->pRefString == nullptr || b->pRefString->text == nullptr;
  if (aMissing || bMissing) {
    const char* other = aMissing ? TextOf(b) : TextOf(a);
    return (aMissing && bMissing) || other[0] == '\0' ? 0 : 1;
  }
  const int c = std::strcmp(a->pRefString->text, b->pRefString->text);
  return c == 0 ? 0 : (c < 0 ? -1 : 1);
}

// Pairs of two numbers (real, bool, int32, ref, int64 in any mix).
int32_t CompareNumbers(const RValue* a, Cls ca, const RValue* b, Cls cb, double epsilon) {
  if (IsRealish(ca) && IsRealish(cb)) return CompareReals(a->val, b->val, epsilon);
  if (ca == Cls::kReal && cb == Cls::kInt64) {
    return Tolerant(a->val - static_cast<double>(b->v64), epsilon);
  }
  if (ca == Cls::kInt64 && cb == Cls::kReal) {
    return Tolerant(static_cast<double>(a->v64) - b->val, epsilon);
  }
  if (ca == Cls::kReal && IsInt32ish(cb)) return CompareRealInt32(a->val, b->v32, true, epsilon);
  if (IsInt32ish(ca) && cb == Cls::kReal) return CompareRealInt32(b->val, a->v32, false, epsilon);
  if (ca == Cls::kInt32 && cb == Cls::kInt32) return Diff32(a->v32, b->v32);
  if (ca == Cls::kRef && cb == Cls::kRef) return Exact64(a->v64, b->v64);
  if (ca == Cls::kInt64 || cb == Cls::kInt64) {  // no real left on either side here
    auto wide = [](const RValue* v, Cls c) -> int64_t {
      if (c == Cls::kInt64) return v->v64;
      if (c == Cls::kBool) return BoolInt(v->val);
      return v->v32;  // int32, or the low 32 bits of a ref
    };
    return Exact64(wide(a, ca), wide(b, cb));
  }
  if (ca == Cls::kBool && IsInt32ish(cb)) {
    return Diff32(static_cast<int32_t>(BoolInt(a->val)), b->v32);
  }
  if (IsInt32ish(ca) && cb == Cls::kBool) {
    return Diff32(a->v32, static_cast<int32_t>(BoolInt(b->val)));
  }
  // int32 against ref: no rule of its own.
  return ca == Cls::kReal ? -1 : 1;
}

bool IsNumber(Cls c) {
  return c == Cls::kReal || c == Cls::kBool || c == Cls::kInt32 || c == Cls::kRef ||
         c == Cls::kInt64;
}

}  // namespace

int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon, bool report) {
  const Cls ca = ClassOf(a);
  const Cls cb = ClassOf(b);
  if (ca == Cls::kUnset || cb == Cls::kUnset) {
    const Cls other = ca == Cls::kUnset ? cb : ca;
    if (other == Cls::kUnset || other == Cls::kArray || IsNumberOrStruct(other)) {
      ReportError("Cannot compare unset variables");
      return 0;
    }
    return ca == Cls::kReal ? -1 : 1;
  }
  if (IsNumber(ca) && IsNumber(cb)) return CompareNumbers(a, ca, b, cb, epsilon);
  if (ca == Cls::kString && cb == Cls::kString) return CompareTexts(a, b);
  if (ca == Cls::kString && IsNumber(cb)) return CompareTextNumber(a, b, cb, true, report);
  if (IsNumber(ca) && cb == Cls::kString) return CompareTextNumber(b, a, ca, false, report);
  if (ca == Cls::kArray || cb == Cls::kArray) {
    if (ca == Cls::kArray && cb == Cls::kArray) {
      return (a->pArray != nullptr && a->pArray == b->pArray) ? 0 : 1;
    }
    const Cls other = ca == Cls::kArray ? cb : ca;
    const RValue* array = ca == Cls::kArray ? a : b;
    if (other == Cls::kUndefined) return array->pArray != nullptr ? 1 : 0;
    if (IsNumberOrStruct(other)) {
      if (report) ReportError("Illegal array use");
      return 1;
    }
    return ca == Cls::kReal ? -1 : 1;
  }
  if ((ca == Cls::kPtr && cb == Cls::kPtr) || (ca == Cls::kStruct && cb == Cls::kStruct)) {
    if (a->ptr == b->ptr) return 0;
    return reinterpret_cast<uintptr_t>(a->ptr) < reinterpret_cast<uintptr_t>(b->ptr) ? 1 : -1;
  }
  if (ca == Cls::kUndefined && cb == Cls::kUndefined) return 0;
  if ((ca == Cls::kUndefined && IsNumberOrStruct(cb)) ||
      (cb == Cls::kUndefined && IsNumberOrStruct(ca))) {
    return -2;
  }
  return ca == Cls::kReal ? -1 : 1;
}

double g_DsPrecision = 1e-8;

double Ds_SetPrecision(double x) {
  g_DsPrecision = std::isnan(x) ? 0.0 : std::fabs(x);
  return g_DsPrecision;
}
