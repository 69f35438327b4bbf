// State the maths built-ins share with the interpreter.
#include "vm/maths_builtins.h"

double g_MathEpsilon = 0.00001;

#include "vm/language_builtins_internal.h"

// Not written yet: every handler leaves its result undefined.
void F_Random(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_RandomRange(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Irandom(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IrandomRange(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_RandomSetSeed(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_RandomGetSeed(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Randomize(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Abs(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Round(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Floor(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Ceil(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Sign(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Frac(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Sqrt(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Sqr(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Exp(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Ln(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Log2(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Log10(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Sin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Cos(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Tan(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Arcsin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Arccos(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Arctan(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Arctan2(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Dsin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Dcos(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Dtan(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Darcsin(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Darccos(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Darctan(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Darctan2(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Degtorad(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Radtodeg(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Power(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Logn(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Min(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Max(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Mean(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Median(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Choose(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Clamp(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Lerp(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Real(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Bool(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Int64(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Ptr(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_PointDistance(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_PointDirection(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_LengthdirX(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_LengthdirY(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_PointDistance3d(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_DotProduct(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_DotProductNormalised(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_DotProduct3d(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_DotProduct3dNormalised(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_MathSetEpsilon(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_MathGetEpsilon(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_AngleDifference(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
