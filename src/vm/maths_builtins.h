// State the maths built-ins share with the interpreter.
#pragma once

#include "vm/instructions.h"

// The comparison epsilon: numbers closer than this compare equal. 0.00001 until a game sets it;
// never 0 and always below 1.
extern double g_MathEpsilon;

// Set by rollback netplay while it runs: random_set_seed and randomize then report an error.
extern bool g_RandomSeedReadOnly;

// Degrees to radians as a plain double: x * pi / 180.
double DegToRad(double x);

// The answer of comparison 'kind' (kCmpLess .. kCmpGreater) for the difference d = left - right
// of two numbers, under the epsilon; false for any other kind.
inline bool VM_CompareDifference(int kind, double d) {
  const double eps = g_MathEpsilon;
  switch (kind) {
    case kCmpLess: return d < -eps;
    case kCmpLessEqual: return d <= eps;
    case kCmpEqual: return d >= -eps && d <= eps;
    case kCmpNotEqual: return !(d >= -eps && d <= eps);
    case kCmpGreaterEqual: return d >= -eps;
    case kCmpGreater: return d > eps;
    default: return false;
  }
}
