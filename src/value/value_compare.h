// The three-way ordering of script values that sorting, searching and array equality share.
// Numbers of different kinds compare by value, numeric texts compare with numbers by value, and
// a tolerance (epsilon) applies only where a real is involved; integers and texts compare
// exactly. The relation is not a total order across kinds (a text that is no number is larger
// than any number, whichever side it is on), so sorts of mixed kinds must tolerate that.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Compares 'a' with 'b': 0 equal, -1 'a' smaller, 1 'a' larger, -2 undefined against a number or
// a struct. An unset operand always reports "Cannot compare unset variables" (result 0). With
// 'report' set, an array against a number or struct reports "Illegal array use" and a text that
// is no number reports its conversion error; without it both just give 1.
int32_t RValue_Compare(const RValue* a, const RValue* b, double epsilon, bool report);

// The comparison epsilon of every container (ds_set_precision); 1e-8 at start, global.
extern double g_DsPrecision;
// Sets the container epsilon to |x| and returns it. NaN gives 0 (exact comparison): a NaN
// epsilon would make even equal reals unequal.
double Ds_SetPrecision(double x);
