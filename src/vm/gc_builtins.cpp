// The collector built-ins.
// Not written yet: every handler leaves its result undefined.
#include "vm/gc_builtins.h"

void F_GcCollect(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_GcEnable(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_GcIsEnabled(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_GcGetStats(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_GcTargetFrameTime(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_GcGetTargetFrameTime(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
