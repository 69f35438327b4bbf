// Conversions, comparisons and operators of the script language: conversion to primitive, number,
// string, boolean and 32-bit integers, loose and strict equality, relational comparison, typeof
// and instanceof. The semantics follow ECMAScript 5 with the script language's own departures:
// int32, int64 and ref kinds, "0x" text parsed into int64, string ordering by prefix and then by
// code point, and a NaN comparison that gives undefined.
//
// Routines that may run script code (an object's "valueOf" or "toString") return a status:
// kConvDone, kConvFailed (reported through ReportError; with errors suppressed only the
// error-raised flag is set) or kConvUnwinding (a script exception is unwinding: return at once).
// Temporaries are released on every path, including a C++ unwind of a script exception.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class CScriptRef;
class QBObjectBase;

constexpr int32_t kConvDone = 0;
constexpr int32_t kConvFailed = 1;
constexpr int32_t kConvUnwinding = 2;

// Hints of F_JS_ToPrimitive: kHintString asks for a string, kind numbers 0, 7 and 10 for a
// number, anything else is the default hint.
constexpr int32_t kHintString = 1;
constexpr int32_t kHintNumber = 0;
constexpr int32_t kHintDefault = -1;

// 'out' (holding nothing) becomes the primitive form of 'value': a counted copy of a primitive,
// an object's default value through "valueOf"/"toString".
int32_t F_JS_ToPrimitive(RValue* out, const RValue* value, int32_t hint);
// 'out' (holding nothing) becomes the number of 'value': kind 0, or kind 10 for hexadecimal text
// outside the int32 range or when 'integerWanted'. Kinds without a number rule leave 'out'
// untouched with kConvDone.
int32_t JS_ToNumber(RValue* out, const RValue* value, bool integerWanted);
// 'out' (holding nothing) becomes a new string of 'value's text.
int32_t JS_ToString(RValue* out, const RValue* value);
bool JS_ToBoolean(const RValue* value);
// 'out' (holding nothing) becomes a kind-0 number holding the int32 / uint32 of 'value'.
int32_t JS_ToInt32(RValue* out, const RValue* value);
int32_t JS_ToUint32(RValue* out, const RValue* value);
bool JS_IsCallable(const RValue* value);
// Whether 'object' is a function object (object kind 3).
bool IsFunctionObject(const QBObjectBase* object);

// Loose equality '==': *out becomes 1.0 or 0.0 (not written after a failure).
int32_t JS_AbstractEquals(double* out, const RValue* left, const RValue* right);
// x < y: 'out' (holding nothing) becomes kind 0 holding 1.0 or 0.0, or undefined when either side
// is NaN. 'leftFirst' says which operand is converted first.
int32_t JS_RelationalCompare(RValue* out, const RValue* x, const RValue* y, bool leftFirst);
// Strict equality '==='.
bool RValue_StrictEquals(const RValue* left, const RValue* right);
// The SameValue test used when a member is redefined.
bool RValue_SameValue(const RValue* a, const RValue* b);

// Decodes one UTF-8 code point at *cursor and advances it: the same routine as Utf8_DecodeNext
// (continuation bytes not validated; never steps over a terminating NUL).
int32_t Utf8_DecodeCursor(const char** cursor);

// The internal built-ins "@@typeof@@" (value) and "@@instanceof@@" (constructor, value), in the
// built-in handler shape (result, self, other, argc, args).
void F_JS_typeof(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_JS_instanceof(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                     RValue* args);

// The has-instance routine of native function objects: 0 when 'value' is not an instance of
// 'function', 1 when it is, 2 when the function's prototype member is not an object.
int32_t JS_DefaultHasInstance(CScriptRef* function, const RValue* value);
