// The array built-ins.
// Not written yet: every handler leaves its result undefined.
#include "vm/language_builtins_internal.h"

void F_ArrayLength(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayLength2d(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayHeight2d(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayGet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArraySet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArraySetPre(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArraySetPost(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayGet2D(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArraySet2D(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArraySet2DPre(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArraySet2DPost(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayEquals(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayCreate(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayCopy(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayResize(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayPush(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayPop(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayInsert(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArrayDelete(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArraySort(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_ArraySetOwner(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
