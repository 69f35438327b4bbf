// The handlers of the language built-ins (maths, strings, arrays, types, methods and weak
// references) for the one registration table that orders them. Each group defines its own in
// its *_builtins.cpp file; nothing else calls them by name.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

// Each handler takes its arguments as a count and an array and puts its answer in a result cell
// the caller passes in. The maths handlers read through accessors that are also given the count,
// and they ignore both instance parameters. Some share state across calls: the random handlers
// draw from one generator, and the epsilon set by one handler decides when trigonometric results
// become 0.
class CInstance;

// The maths definitions spell this signature out, so a change here must be made there too;
// otherwise these lines declare overloads that nothing defines.
#define BUILTIN(name) void name(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args)

// ---- Types, methods and weak references (type_builtins.cpp; F_Method: method_binding.cpp) ----
BUILTIN(F_IsBool);
BUILTIN(F_IsReal);
BUILTIN(F_IsNumeric);
BUILTIN(F_IsString);
BUILTIN(F_IsArray);
BUILTIN(F_IsUndefined);
BUILTIN(F_IsInt32);
BUILTIN(F_IsInt64);
BUILTIN(F_IsPtr);
BUILTIN(F_IsVec3);
BUILTIN(F_IsVec4);
BUILTIN(F_IsMatrix);
BUILTIN(F_IsStruct);
BUILTIN(F_QbAsm);
BUILTIN(F_Method);
BUILTIN(F_MethodGetIndex);
BUILTIN(F_MethodGetSelf);
BUILTIN(F_IsMethod);
BUILTIN(F_IsNan);
BUILTIN(F_IsInfinity);
BUILTIN(F_Typeof);
BUILTIN(F_Instanceof);
BUILTIN(F_WeakRefCreate);
BUILTIN(F_WeakRefAlive);
BUILTIN(F_WeakRefAnyAlive);

// ---- Arrays (array_builtins.cpp) ----
BUILTIN(F_ArrayLength);
BUILTIN(F_ArrayLength2d);
BUILTIN(F_ArrayHeight2d);
BUILTIN(F_ArrayGet);
BUILTIN(F_ArraySet);
BUILTIN(F_ArraySetPre);
BUILTIN(F_ArraySetPost);
BUILTIN(F_ArrayGet2D);
BUILTIN(F_ArraySet2D);
BUILTIN(F_ArraySet2DPre);
BUILTIN(F_ArraySet2DPost);
BUILTIN(F_ArrayEquals);
BUILTIN(F_ArrayCreate);
BUILTIN(F_ArrayCopy);
BUILTIN(F_ArrayResize);
BUILTIN(F_ArrayPush);
BUILTIN(F_ArrayPop);
BUILTIN(F_ArrayInsert);
BUILTIN(F_ArrayDelete);
BUILTIN(F_ArraySort);
BUILTIN(F_ArraySetOwner);

// ---- Numbers, random numbers and conversions (maths_builtins.cpp) ----
BUILTIN(F_Random);
BUILTIN(F_RandomRange);
// The bound itself can be drawn: irandom(6) asks the generator for 7 values, and a negative bound
// is widened by one downward.
BUILTIN(F_Irandom);
// The bounds may come in either order: 3 and -2 give a low end of -2, a span of 5 and 6 possible
// values.
BUILTIN(F_IrandomRange);
BUILTIN(F_RandomSetSeed);
BUILTIN(F_RandomGetSeed);
BUILTIN(F_Randomize);
BUILTIN(F_Abs);
BUILTIN(F_Round);
BUILTIN(F_Floor);
BUILTIN(F_Ceil);
BUILTIN(F_Sign);
BUILTIN(F_Frac);
BUILTIN(F_Sqrt);
BUILTIN(F_Sqr);
BUILTIN(F_Exp);
BUILTIN(F_Ln);
BUILTIN(F_Log2);
BUILTIN(F_Log10);
BUILTIN(F_Sin);
BUILTIN(F_Cos);
BUILTIN(F_Tan);
BUILTIN(F_Arcsin);
BUILTIN(F_Arccos);
BUILTIN(F_Arctan);
BUILTIN(F_Arctan2);
BUILTIN(F_Dsin);
BUILTIN(F_Dcos);
BUILTIN(F_Dtan);
BUILTIN(F_Darcsin);
BUILTIN(F_Darccos);
BUILTIN(F_Darctan);
BUILTIN(F_Darctan2);
BUILTIN(F_Degtorad);
BUILTIN(F_Radtodeg);
BUILTIN(F_Power);
BUILTIN(F_Logn);
// On a tie the earlier argument wins, and the result takes that argument's kind.
BUILTIN(F_Min);
BUILTIN(F_Max);
BUILTIN(F_Mean);
// For 4, 1, 3, 2 the sorted element at index 2 is the answer, 3.
BUILTIN(F_Median);
BUILTIN(F_Choose);
BUILTIN(F_Clamp);
BUILTIN(F_Lerp);
BUILTIN(F_Real);
BUILTIN(F_Bool);
BUILTIN(F_Int64);
BUILTIN(F_Ptr);
BUILTIN(F_PointDistance);
// From (0, 0) to (1, 1) the angle is 45, turned into 315 because y grows downward. Coinciding
// points give 0.
BUILTIN(F_PointDirection);
BUILTIN(F_LengthdirX);
BUILTIN(F_LengthdirY);
BUILTIN(F_PointDistance3d);
BUILTIN(F_DotProduct);
BUILTIN(F_DotProductNormalised);
BUILTIN(F_DotProduct3d);
BUILTIN(F_DotProduct3dNormalised);
BUILTIN(F_MathSetEpsilon);
BUILTIN(F_MathGetEpsilon);
// Adding 540 keeps the second remainder's input positive: 10 and 350 give -340, then 200, then 20.
BUILTIN(F_AngleDifference);

// ---- Strings (string_builtins.cpp) ----
BUILTIN(F_String);
BUILTIN(F_StringFormat);
BUILTIN(F_Chr);
BUILTIN(F_AnsiChar);
BUILTIN(F_Ord);
BUILTIN(F_StringLength);
BUILTIN(F_StringPos);
BUILTIN(F_StringPosExt);
BUILTIN(F_StringLastPos);
BUILTIN(F_StringLastPosExt);
BUILTIN(F_StringCopy);
BUILTIN(F_StringCharAt);
BUILTIN(F_StringOrdAt);
BUILTIN(F_StringByteLength);
BUILTIN(F_StringByteAt);
BUILTIN(F_StringSetByteAt);
BUILTIN(F_StringDelete);
BUILTIN(F_StringInsert);
BUILTIN(F_StringLower);
BUILTIN(F_StringUpper);
BUILTIN(F_StringRepeat);
BUILTIN(F_StringLetters);
BUILTIN(F_StringDigits);
BUILTIN(F_StringLettersdigits);
BUILTIN(F_StringReplace);
BUILTIN(F_StringReplaceAll);
BUILTIN(F_StringCount);
BUILTIN(F_StringHashToNewline);

#undef BUILTIN
