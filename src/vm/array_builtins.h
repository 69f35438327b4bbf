// Routines with which other modules build script arrays for their results or extend them. The
// script-visible array built-ins themselves are registered from the language table.
// Main thread only.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class RefDynamicArrayOfRValue;

// Appends a counted copy of 'item' to 'array' (the array is the write barrier's holder during
// the copy). Past the largest array size, or when memory runs out, reports and appends nothing.
void RefArray_PushValue(RefDynamicArrayOfRValue* array, const RValue* item);
// RefArray_PushValue on the array 'value' holds; nothing when it holds no array.
void RValue_ArrayPush(RValue* value, const RValue* item);
// Releases 'value', then makes it a new array (no owner yet) of the 'n' doubles that follow.
void RValue_CreateRealArray(RValue* value, int32_t n, ...);
// Releases 'value', then makes it a new array of the 'n' reals at 'values'.
void RValue_CreateRealArrayOf(RValue* value, const double* values, int32_t n);
void RValue_CreateRealArrayOf(RValue* value, const float* values, int32_t n);
// Releases 'value', then makes it a new array of 'n' items given as pairs (double, const char*):
// an item is a new string of the text when the text is not null, else the real.
void RValue_CreateMixedArray(RValue* value, int32_t n, ...);
