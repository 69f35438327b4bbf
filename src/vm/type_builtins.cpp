// Type tests, typeof and instanceof, method inspection and weak references.
// Not written yet: every handler leaves its result undefined.
#include "vm/language_builtins_internal.h"

void F_IsBool(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsReal(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsNumeric(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsString(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsArray(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsUndefined(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsInt32(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsInt64(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsPtr(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsVec3(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsVec4(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsMatrix(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsStruct(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_QbAsm(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_MethodGetIndex(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_MethodGetSelf(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsMethod(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsNan(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_IsInfinity(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Typeof(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_Instanceof(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_WeakRefCreate(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_WeakRefAlive(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_WeakRefAnyAlive(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
