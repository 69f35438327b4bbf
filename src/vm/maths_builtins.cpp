// The numeric language built-ins: rounding, powers and logarithms, trigonometry in radians and
// degrees, plane and space geometry, min/max/mean/median over argument lists, the script random
// numbers and the explicit conversions to real, bool, int64 and pointer. Rows marked single
// precision compute in float and widen only when they store; trigonometric results smaller than
// the comparison epsilon are snapped to exactly 0.
#include "vm/maths_builtins.h"

#include <cmath>
#include <cstdint>
#include <vector>

#include "platform/random.h"
#include "platform/timing.h"
#include "vm/arguments.h"
#include "vm/builtin_in_place.h"
#include "vm/builtins.h"
#include "vm/errors.h"
#include "vm/language_builtins_internal.h"

double g_MathEpsilon = 0.00001;
bool g_RandomSeedReadOnly = false;

namespace {

constexpr double kPi = 3.141592653589793;
constexpr float kPiF = 3.1415927f;
constexpr double kTwo63 = 9223372036854775808.0;

// Up to this many arguments max and min of plain numbers run in place.
constexpr int32_t kMaxPlainArguments = 8;

// Below this many arguments median sorts on the stack.
constexpr int32_t kMedianInlineCount = 32;

// A trigonometric result: exactly 0 when closer to 0 than the epsilon.
double Snap(double r) { return std::fabs(r) < g_MathEpsilon ? 0.0 : r; }

void SetReal(RValue& result, double d) { RValue_SetReal(&result, d); }

// The argument as a real (the accessor reports kinds it cannot read).
double Real(int32_t argc, const RValue* args, int32_t i) { return ArgGetReal(argc, args, i); }
float Float(int32_t argc, const RValue* args, int32_t i) { return ArgGetFloat(argc, args, i); }

// The argument at 'index' (within argc) copied into the result in its own kind. A value that
// holds nothing copied over one that holds nothing is a copy of its fields.
void CopyArgument(RValue& result, const RValue* args, int32_t index) {
  const RValue& from = args[index];
  if (RValue_IsHoldingKind(from.kind) || RValue_IsHoldingKind(result.kind)) {
    RValue_Assign(&result, &from);
    return;
  }
  result.v64 = from.v64;
  result.flags = from.flags;
  result.kind = from.kind;
}

// Inverse sine or cosine with the out-of-range test: x more than the epsilon outside [-1, 1]
// reports 'message' (a suppressed report leaves real 0); otherwise x is clamped first.
void InverseTrig(RValue& result, double x, double (*function)(double), double scale,
                 const char* message) {
  SetReal(result, 0.0);
  const double e = g_MathEpsilon;
  if (x < -1.0 - e || x > 1.0 + e) {
    ReportErrorText(message);
    return;
  }
  if (x < -1.0) x = -1.0;
  if (x > 1.0) x = 1.0;
  SetReal(result, Snap(function(x) * scale));
}

// Single precision: v itself, or its integer part toward zero when the fractional part is
// within 0.0001 of it.
float NearInteger(float v) {
  float whole = 0.0f;
  const float fraction = std::modf(v, &whole);
  return std::fabs(fraction) < 0.0001f ? whole : v;
}

// clamp's value: lo applied first, so lo > hi gives hi.
double ClampOf(double x, double lo, double hi) {
  const double v = x < lo ? lo : x;
  return v > hi ? hi : v;
}

// The distance between two points, in single precision.
double PointDistanceOf(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  return static_cast<double>(std::sqrt(dx * dx + dy * dy));
}

// The x and y parts of a vector of 'length' in 'direction' (degrees), single precision.
double LengthdirXOf(float length, float direction) {
  return static_cast<double>(NearInteger(length * std::cos(direction * kPiF / 180.0f)));
}
double LengthdirYOf(float length, float direction) {
  return static_cast<double>(NearInteger(-(length * std::sin(direction * kPiF / 180.0f))));
}

// The order median sorts by: the sign of a - b, a NaN difference counting as greater.
int32_t CompareDifference(double a, double b) {
  const double d = a - b;
  if (d < 0.0) return -1;
  if (d > 0.0) return 1;
  return d == 0.0 ? 0 : 1;
}

// Stable merge sort of values[0 .. n) with CompareDifference, through 'scratch' (n cells). It
// stays inside the block whatever the comparison answers, NaNs included.
void MergeSort(double* values, double* scratch, int64_t n) {
  for (int64_t width = 1; width < n; width *= 2) {
    for (int64_t left = 0; left < n; left += 2 * width) {
      const int64_t middle = left + width < n ? left + width : n;
      const int64_t right = middle + width < n ? middle + width : n;
      int64_t i = left, j = middle, k = left;
      while (i < middle && j < right) {
        scratch[k++] = CompareDifference(values[i], values[j]) > 0 ? values[j++] : values[i++];
      }
      while (i < middle) scratch[k++] = values[i++];
      while (j < right) scratch[k++] = values[j++];
    }
    for (int64_t k = 0; k < n; ++k) values[k] = scratch[k];
  }
}

// The index of the greatest (wantGreater) or least of 'argc' (at least 1) numbers, argument 'i'
// read by 'number(i)' in order: the first that no later one beats (a NaN neither beats nor is
// beaten).
template <class Number>
int32_t ExtremeIndex(int32_t argc, Number number, bool wantGreater) {
  int32_t best = 0;
  double b = number(0);
  for (int32_t i = 1; i < argc; ++i) {
    const double c = number(i);
    if (wantGreater ? b < c : b > c) {
      best = i;
      b = c;
    }
  }
  return best;
}

// max (wantGreater) or min over the arguments: the first argument that no later one beats,
// copied in its own kind. All arguments are read before the result is written.
void Extreme(RValue& result, int32_t argc, const RValue* args, bool wantGreater) {
  if (argc <= 0) {
    SetReal(result, 0.0);
    return;
  }
  const auto number = [&](int32_t i) { return Real(argc, args, i); };
  CopyArgument(result, args, ExtremeIndex(argc, number, wantGreater));
}

// Saturating int64 steps for the irandom bounds, so that the extreme values cannot overflow.
int64_t AddSaturated(int64_t a, int64_t b) {
  int64_t r = 0;
  if (__builtin_add_overflow(a, b, &r)) return b > 0 ? INT64_MAX : INT64_MIN;
  return r;
}

// randomize's seed from the clock: a = time since start plus the raw start reading.
uint32_t SeedFromClock() {
  const int64_t a = static_cast<int64_t>(static_cast<uint64_t>(Timing_Time()) +
                                         static_cast<uint64_t>(Timing_StartValue()));
  const int64_t mixed = static_cast<int64_t>(static_cast<uint64_t>(a >> 32) + static_cast<uint64_t>(a)) ^
                        ((a >> 16) & 0xFFFF) ^ static_cast<int64_t>(static_cast<uint64_t>(a) << 16);
  return static_cast<uint32_t>(static_cast<uint64_t>(mixed));
}

// The read-only test of the seed built-ins; a suppressed report lets the caller go on.
void CheckSeedWritable() {
  if (g_RandomSeedReadOnly) ReportErrorText("The random number seed is set to be read-only");
}

// One-argument functions of a real that the built-ins below and their in-place bodies share.
double AbsOf(double x) { return std::fabs(x); }
double FloorOf(double x) { return std::floor(x); }
double CeilOf(double x) { return std::ceil(x); }
double SquareOf(double x) { return x * x; }
double SqrtOf(double x) { return std::sqrt(x); }

// power's value: pow, but a whole base raised to a whole exponent of 0 to kMaxExactPower by
// multiplication while every product stays below 2^53. Those products are exact, and pow (at
// most 0.54 ULP off) returns an exactly representable result exactly, so both give the same
// double; the loop only skips pow's cost for the squares and cubes of counters.
constexpr double kMaxExactPower = 8.0;
constexpr double kTwo53 = 9007199254740992.0;
double PowerOf(double x, double n) {
  if (n >= 0.0 && n <= kMaxExactPower && std::fabs(x) < 2147483648.0 &&
      static_cast<double>(static_cast<int32_t>(n)) == n &&
      static_cast<double>(static_cast<int32_t>(x)) == x) {
    double r = 1.0;
    for (auto k = static_cast<int32_t>(n); k > 0; --k) r *= x;
    if (std::fabs(r) < kTwo53) return r;
  }
  return std::pow(x, n);
}

// point_direction's value in single precision: degrees counter-clockwise from (x1, y1) to
// (x2, y2) with y growing downward, in [0, 360).
double PointDirectionOf(float x1, float y1, float x2, float y2) {
  const float dx = x2 - x1, dy = y2 - y1;
  float direction = 0.0f;
  if (dx != 0.0f) {
    const float a = std::atan2(dy, dx) * 180.0f / kPiF;
    direction = a <= 0.0f ? -a : 360.0f - a;
  } else if (dy > 0.0f) {
    direction = 270.0f;
  } else if (dy < 0.0f) {
    direction = 90.0f;
  }
  return static_cast<double>(direction);
}

}  // namespace

double DegToRad(double x) { return x * kPi / 180.0; }

// ==== Random numbers ====

void F_Random(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x = Real(argc, args, 0);
  SetReal(result, Random_Real(1.0) * x);
}

void F_RandomRange(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double a = Real(argc, args, 0);
  const double b = Real(argc, args, 1);
  const double lo = a < b ? a : b;
  const double hi = a < b ? b : a;
  SetReal(result, lo + Random_Real(1.0) * (hi - lo));
}

void F_Irandom(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int64_t n = ArgGetInt64(argc, args, 0);
  const int64_t r = Random_Int64(n >= 0 ? AddSaturated(n, 1) : AddSaturated(n, -1));
  SetReal(result, static_cast<double>(r));
}

void F_IrandomRange(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int64_t a = ArgGetInt64(argc, args, 0);
  const int64_t b = ArgGetInt64(argc, args, 1);
  const int64_t lo = a < b ? a : b;
  const int64_t hi = a < b ? b : a;
  // hi - lo in unsigned arithmetic; a span past the int64 range is cut to the largest.
  const uint64_t span = static_cast<uint64_t>(hi) - static_cast<uint64_t>(lo);
  const int64_t n = span >= static_cast<uint64_t>(INT64_MAX) ? INT64_MAX
                                                             : static_cast<int64_t>(span) + 1;
  const int64_t r =
      static_cast<int64_t>(static_cast<uint64_t>(lo) + static_cast<uint64_t>(Random_Int64(n)));
  SetReal(result, static_cast<double>(r));
}

void F_RandomSetSeed(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  CheckSeedWritable();
  Random_SetSeed(ArgGetUInt32(argc, args, 0));
  SetReal(result, 0.0);
}

void F_RandomGetSeed(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, static_cast<double>(Random_GetSeed()));
}

void F_Randomize(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  CheckSeedWritable();
  const uint32_t seed = SeedFromClock();
  Random_SetSeed(seed);
  SetReal(result, static_cast<double>(seed));
}

void F_Choose(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc <= 0) {
    SetReal(result, 0.0);
    return;
  }
  int32_t i = static_cast<int32_t>(std::floor(static_cast<float>(Random_Int(argc))));
  if (i > argc - 1) i = argc - 1;
  if (i < 0) i = 0;
  CopyArgument(result, args, i);
}

// ==== Numbers and rounding ====

void F_Abs(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, AbsOf(Real(argc, args, 0)));
}

// Ties to even through the current rounding mode. A value without a 64-bit integer form (NaN,
// an infinity, or beyond +-2^63) is already whole or not a number, so it is returned as it is.
void F_Round(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x = Real(argc, args, 0);
  if (!(x >= -kTwo63 && x < kTwo63)) {
    SetReal(result, x);
    return;
  }
  SetReal(result, static_cast<double>(std::llrint(x)));
}

void F_Floor(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, FloorOf(Real(argc, args, 0)));
}

void F_Ceil(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, CeilOf(Real(argc, args, 0)));
}

void F_Sign(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x = Real(argc, args, 0);
  SetReal(result, x > 0.0 ? 1.0 : (x == 0.0 ? 0.0 : -1.0));
}

void F_Frac(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x = Real(argc, args, 0);
  SetReal(result, x - std::trunc(x));
}

void F_Sqrt(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x = Real(argc, args, 0);
  SetReal(result, 0.0);
  if (x < 0.0) {
    ReportErrorText("Cannot apply sqrt to negative number.");
    return;
  }
  if (std::isnan(x)) {
    ReportErrorText("Cannot apply sqrt to NaN");
    return;
  }
  SetReal(result, SqrtOf(x));
}

void F_Sqr(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, SquareOf(Real(argc, args, 0)));
}

void F_Exp(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, std::exp(Real(argc, args, 0)));
}

void F_Ln(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, std::log(Real(argc, args, 0)));
}

void F_Log2(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, std::log(Real(argc, args, 0)) / std::log(2.0));
}

void F_Log10(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, std::log10(Real(argc, args, 0)));
}

// logn(n, x): argument 0 is the base.
void F_Logn(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double n = Real(argc, args, 0);
  const double x = Real(argc, args, 1);
  SetReal(result, std::log(x) / std::log(n));
}

// power(x, n).
void F_Power(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x = Real(argc, args, 0);
  const double n = Real(argc, args, 1);
  SetReal(result, PowerOf(x, n));
}

void F_Degtorad(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, DegToRad(Real(argc, args, 0)));
}

void F_Radtodeg(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Real(argc, args, 0) * 180.0 / kPi);
}

// clamp(x, lo, hi).
void F_Clamp(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x = Real(argc, args, 0);
  const double lo = Real(argc, args, 1);
  const double hi = Real(argc, args, 2);
  SetReal(result, ClampOf(x, lo, hi));
}

// lerp(a, b, t).
void F_Lerp(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double a = Real(argc, args, 0);
  const double b = Real(argc, args, 1);
  const double t = Real(argc, args, 2);
  SetReal(result, t * (b - a) + a);
}

// ==== Argument lists ====

void F_Max(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Extreme(result, argc, args, true);
}

void F_Min(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  Extreme(result, argc, args, false);
}

void F_Mean(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc <= 0) {
    SetReal(result, 0.0);
    return;
  }
  double sum = 0.0;
  for (int32_t i = 0; i < argc; ++i) sum += Real(argc, args, i);
  SetReal(result, sum / argc);
}

// The element at argc / 2 of the sorted reals: the upper median for an even count.
void F_Median(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  if (argc < 1) {
    SetReal(result, 0.0);
    return;
  }
  double inlineBlock[2 * kMedianInlineCount];
  std::vector<double> heapBlock;
  double* block = inlineBlock;
  if (argc > kMedianInlineCount) {
    heapBlock.resize(2 * static_cast<size_t>(argc));
    block = heapBlock.data();
  }
  for (int32_t i = 0; i < argc; ++i) block[i] = Real(argc, args, i);
  MergeSort(block, block + argc, argc);
  SetReal(result, block[argc / 2]);
}

// ==== Trigonometry ====

void F_Sin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Snap(std::sin(Real(argc, args, 0))));
}

// Single precision, like the drawing code's angles.
void F_Cos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float x = static_cast<float>(Real(argc, args, 0));
  SetReal(result, Snap(static_cast<double>(std::cos(x))));
}

void F_Tan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Snap(std::tan(Real(argc, args, 0))));
}

void F_Arcsin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x = static_cast<double>(Float(argc, args, 0));
  InverseTrig(result, x, [](double v) { return std::asin(v); }, 1.0, "Error in function arcsin().");
}

void F_Arccos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  InverseTrig(result, Real(argc, args, 0), [](double v) { return std::acos(v); }, 1.0,
              "Error in function arccos().");
}

void F_Arctan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Snap(std::atan(Real(argc, args, 0))));
}

// arctan2(y, x).
void F_Arctan2(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double y = Real(argc, args, 0);
  const double x = Real(argc, args, 1);
  SetReal(result, Snap(std::atan2(y, x)));
}

void F_Dsin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Snap(std::sin(Real(argc, args, 0) * kPi / 180.0)));
}

void F_Dcos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Snap(std::cos(Real(argc, args, 0) * kPi / 180.0)));
}

void F_Dtan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Snap(std::tan(Real(argc, args, 0) * kPi / 180.0)));
}

void F_Darcsin(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  InverseTrig(result, Real(argc, args, 0), [](double v) { return std::asin(v); }, 180.0 / kPi,
              "Error in function arcsin().");
}

void F_Darccos(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  InverseTrig(result, Real(argc, args, 0), [](double v) { return std::acos(v); }, 180.0 / kPi,
              "Error in function arccos().");
}

void F_Darctan(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  SetReal(result, Snap(std::atan(Real(argc, args, 0)) * 180.0 / kPi));
}

// darctan2(y, x).
void F_Darctan2(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double y = Real(argc, args, 0);
  const double x = Real(argc, args, 1);
  SetReal(result, Snap(std::atan2(y, x) * 180.0 / kPi));
}

// ==== Conversions ====

void F_Real(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const RValue* v = ArgGet(argc, args, 0);
  SetReal(result, v->Kind() == kKindReal ? v->val : RValueToReal(v));
}

void F_Bool(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const bool b = RValueToBool(ArgGet(argc, args, 0));
  result.val = b ? 1.0 : 0.0;
  result.flags = 0;
  result.kind = kKindBool;
}

void F_Int64(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int64_t v = RValueToInt64(ArgGet(argc, args, 0));
  result.v64 = v;
  result.flags = 0;
  result.kind = kKindInt64;
}

void F_Ptr(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const int64_t v = RValueToPointer(ArgGet(argc, args, 0));
  result.v64 = v;
  result.flags = 0;
  result.kind = kKindPtr;
}

// ==== Geometry (screen convention: y grows downward, degrees counter-clockwise) ====

void F_PointDistance(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float x1 = Float(argc, args, 0), y1 = Float(argc, args, 1);
  const float x2 = Float(argc, args, 2), y2 = Float(argc, args, 3);
  SetReal(result, PointDistanceOf(x1, y1, x2, y2));
}

void F_PointDistance3d(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float x1 = Float(argc, args, 0), y1 = Float(argc, args, 1), z1 = Float(argc, args, 2);
  const float x2 = Float(argc, args, 3), y2 = Float(argc, args, 4), z2 = Float(argc, args, 5);
  const float dx = x2 - x1, dy = y2 - y1, dz = z2 - z1;
  SetReal(result, static_cast<double>(std::sqrt(dx * dx + dy * dy + dz * dz)));
}

void F_PointDirection(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float x1 = Float(argc, args, 0), y1 = Float(argc, args, 1);
  const float x2 = Float(argc, args, 2), y2 = Float(argc, args, 3);
  SetReal(result, PointDirectionOf(x1, y1, x2, y2));
}

void F_LengthdirX(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float length = Float(argc, args, 0);
  const float direction = Float(argc, args, 1);
  SetReal(result, LengthdirXOf(length, direction));
}

void F_LengthdirY(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float length = Float(argc, args, 0);
  const float direction = Float(argc, args, 1);
  SetReal(result, LengthdirYOf(length, direction));
}

// angle_difference(a, b): the signed difference a - b in [-180, 180), single precision.
void F_AngleDifference(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float a = Float(argc, args, 0);
  const float b = Float(argc, args, 1);
  const float d = std::fmod(std::fmod(a - b, 360.0f) + 540.0f, 360.0f) - 180.0f;
  SetReal(result, static_cast<double>(d));
}

void F_DotProduct(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x1 = Real(argc, args, 0), y1 = Real(argc, args, 1);
  const double x2 = Real(argc, args, 2), y2 = Real(argc, args, 3);
  SetReal(result, x1 * x2 + y1 * y2);
}

void F_DotProduct3d(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double x1 = Real(argc, args, 0), y1 = Real(argc, args, 1), z1 = Real(argc, args, 2);
  const double x2 = Real(argc, args, 3), y2 = Real(argc, args, 4), z2 = Real(argc, args, 5);
  SetReal(result, x1 * x2 + y1 * y2 + z1 * z2);
}

// The cosine of the angle between the vectors; a zero-length vector gives NaN.
void F_DotProductNormalised(RValue& result, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const float x1 = Float(argc, args, 0), y1 = Float(argc, args, 1);
  const float x2 = Float(argc, args, 2), y2 = Float(argc, args, 3);
  const float dot = x1 * x2 + y1 * y2;
  const float lengths = std::sqrt(x1 * x1 + y1 * y1) * std::sqrt(x2 * x2 + y2 * y2);
  SetReal(result, static_cast<double>(dot / lengths));
}

void F_DotProduct3dNormalised(RValue& result, CInstance*, CInstance*, int32_t argc,
                              RValue* args) {
  const float x1 = Float(argc, args, 0), y1 = Float(argc, args, 1), z1 = Float(argc, args, 2);
  const float x2 = Float(argc, args, 3), y2 = Float(argc, args, 4), z2 = Float(argc, args, 5);
  const float dot = x1 * x2 + y1 * y2 + z1 * z2;
  const float lengths =
      std::sqrt(x1 * x1 + y1 * y1 + z1 * z1) * std::sqrt(x2 * x2 + y2 * y2 + z2 * z2);
  SetReal(result, static_cast<double>(dot / lengths));
}

// ==== Epsilon ====

// A negative, NaN or >= 1 epsilon is ignored; 0 becomes 1e-11 so that equality stays possible.
void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int32_t argc, RValue* args) {
  const double e = Real(argc, args, 0);
  if (!(e >= 0.0 && e < 1.0)) return;
  g_MathEpsilon = e == 0.0 ? 0.00000000001 : e;
}

void F_MathGetEpsilon(RValue& result, CInstance*, CInstance*, int32_t, RValue*) {
  SetReal(result, g_MathEpsilon);
}

// ==== Calls run in place ====

namespace {

// The real a real or int32 argument holds, read as the argument accessor reads it; false for
// any other kind (whose conversion or error the general call makes).
[[gnu::always_inline]] inline bool PlainNumber(const RValue& v, double* x) {
  const uint32_t kind = v.Kind();
  if (kind == kKindReal) {
    *x = v.val;
    return true;
  }
  if (kind == kKindInt32) {
    *x = static_cast<double>(v.v32);
    return true;
  }
  return false;
}

// A built-in that is 'kOp' of its first argument, for a plain number.
template <double (*kOp)(double)>
bool RealFunctionInPlace(RValue* args, int32_t, RValue* out) {
  double x;
  if (!PlainNumber(args[0], &x)) return false;
  RValue_SetReal(out, kOp(x));
  return true;
}

// sqrt of a plain number it has a root for (not negative, not NaN: those report).
bool SqrtInPlace(RValue* args, int32_t, RValue* out) {
  double x;
  if (!PlainNumber(args[0], &x) || !(x >= 0.0)) return false;
  RValue_SetReal(out, SqrtOf(x));
  return true;
}

// max (kGreater) or min of plain numbers, the chosen argument copied in its own kind.
template <bool kGreater>
bool ExtremeInPlace(RValue* args, int32_t argc, RValue* out) {
  double x[kMaxPlainArguments];
  if (argc < 1 || argc > kMaxPlainArguments) return false;
  for (int32_t i = 0; i < argc; ++i) {
    if (!PlainNumber(args[i], &x[i])) return false;
  }
  const RValue& best = args[ExtremeIndex(argc, [&](int32_t i) { return x[i]; }, kGreater)];
  out->v64 = best.v64;
  out->flags = best.flags;
  out->kind = best.kind;
  return true;
}

// A built-in of exactly kN plain numbers whose real result 'kOf' makes from them.
template <int32_t kN, double (*kOf)(const double*)>
bool NumbersInPlace(RValue* args, int32_t argc, RValue* out) {
  double x[kN];
  if (argc != kN) return false;
  for (int32_t i = 0; i < kN; ++i) {
    if (!PlainNumber(args[i], &x[i])) return false;
  }
  RValue_SetReal(out, kOf(x));
  return true;
}

// A random built-in of exactly 'kN' real or int32 arguments, which its argument accessors read
// with no report: its own handler draws, so the sequence is the general call's, without the
// call's bookkeeping.
template <int32_t kN, BuiltinHandler kHandler>
bool DrawInPlace(RValue* args, int32_t argc, RValue* out) {
  if (argc != kN) return false;
  for (int32_t i = 0; i < kN; ++i) {
    const uint32_t kind = args[i].Kind();
    if (kind != kKindReal && kind != kKindInt32) return false;
  }
  kHandler(*out, nullptr, nullptr, argc, args);
  return true;
}

// The row of a random built-in drawn in place. It has no call for a real: a loop's bound that
// gets NaN (random of NaN) makes the call again, which would draw twice.
template <int32_t kN, BuiltinHandler kHandler>
constexpr BuiltinInPlaceRow DrawRow() {
  return {kHandler, VM_CallBuiltinInPlace<DrawInPlace<kN, kHandler>>,
          VM_RunBuiltinInPlace<DrawInPlace<kN, kHandler>>, DrawInPlace<kN, kHandler>, nullptr};
}

// The numbers' functions as their handlers compute them (single precision where they read
// floats: a float of the real an int32 widens to is the float of the int32).
double ClampOfNumbers(const double* x) { return ClampOf(x[0], x[1], x[2]); }
double PointDistanceOfNumbers(const double* x) {
  return PointDistanceOf(static_cast<float>(x[0]), static_cast<float>(x[1]),
                         static_cast<float>(x[2]), static_cast<float>(x[3]));
}
double PointDirectionOfNumbers(const double* x) {
  return PointDirectionOf(static_cast<float>(x[0]), static_cast<float>(x[1]),
                          static_cast<float>(x[2]), static_cast<float>(x[3]));
}
double PowerOfNumbers(const double* x) { return PowerOf(x[0], x[1]); }
double LengthdirXOfNumbers(const double* x) {
  return LengthdirXOf(static_cast<float>(x[0]), static_cast<float>(x[1]));
}
double LengthdirYOfNumbers(const double* x) {
  return LengthdirYOf(static_cast<float>(x[0]), static_cast<float>(x[1]));
}

const BuiltinInPlaceRow kInPlaceRows[] = {
    VM_ReadingInPlaceRow<RealFunctionInPlace<AbsOf>>(F_Abs),
    VM_ReadingInPlaceRow<RealFunctionInPlace<FloorOf>>(F_Floor),
    VM_ReadingInPlaceRow<RealFunctionInPlace<CeilOf>>(F_Ceil),
    VM_ReadingInPlaceRow<RealFunctionInPlace<SquareOf>>(F_Sqr),
    VM_ReadingInPlaceRow<SqrtInPlace>(F_Sqrt),
    VM_ReadingInPlaceRow<ExtremeInPlace<true>>(F_Max),
    VM_ReadingInPlaceRow<ExtremeInPlace<false>>(F_Min),
    VM_ReadingInPlaceRow<NumbersInPlace<3, ClampOfNumbers>>(F_Clamp),
    VM_ReadingInPlaceRow<NumbersInPlace<4, PointDistanceOfNumbers>>(F_PointDistance),
    VM_ReadingInPlaceRow<NumbersInPlace<4, PointDirectionOfNumbers>>(F_PointDirection),
    VM_ReadingInPlaceRow<NumbersInPlace<2, PowerOfNumbers>>(F_Power),
    VM_ReadingInPlaceRow<NumbersInPlace<2, LengthdirXOfNumbers>>(F_LengthdirX),
    VM_ReadingInPlaceRow<NumbersInPlace<2, LengthdirYOfNumbers>>(F_LengthdirY),
    DrawRow<1, F_Random>(),
    DrawRow<2, F_RandomRange>(),
    DrawRow<1, F_Irandom>(),
    DrawRow<2, F_IrandomRange>(),
};

// Every handler of the group takes its arguments as numbers and makes a number (or a copy of
// an argument): on plain arguments none runs code, stores into an object or uses the call's
// registers beyond the current built-in, so all of them run direct. A string argument is only
// read as text, and a copy of one takes its own reference (CopyArgument).
const BuiltinHandler kDirectHandlers[] = {
    F_Random, F_RandomRange, F_Irandom, F_IrandomRange, F_RandomSetSeed, F_RandomGetSeed,
    F_Randomize, F_Choose, F_Abs, F_Round, F_Floor, F_Ceil, F_Sign, F_Frac, F_Sqrt, F_Sqr, F_Exp,
    F_Ln, F_Log2, F_Log10, F_Logn, F_Power, F_Degtorad, F_Radtodeg, F_Clamp, F_Lerp, F_Max, F_Min,
    F_Mean, F_Median, F_Sin, F_Cos, F_Tan, F_Arcsin, F_Arccos, F_Arctan, F_Arctan2, F_Dsin,
    F_Dcos, F_Dtan, F_Darcsin, F_Darccos, F_Darctan, F_Darctan2, F_Real, F_Bool, F_Int64, F_Ptr,
    F_PointDistance, F_PointDistance3d, F_PointDirection, F_LengthdirX, F_LengthdirY,
    F_AngleDifference, F_DotProduct, F_DotProduct3d, F_DotProductNormalised,
    F_DotProduct3dNormalised, F_MathSetEpsilon, F_MathGetEpsilon,
};

}  // namespace

std::span<const BuiltinInPlaceRow> MathsBuiltins_InPlaceRows() { return kInPlaceRows; }

std::span<const BuiltinHandler> MathsBuiltins_DirectHandlers() { return kDirectHandlers; }

