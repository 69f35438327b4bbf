// The variable and struct built-ins.
// Not written yet: every handler leaves its result undefined.
#include "vm/variable_builtins.h"

void F_VariableGlobalExists(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableGlobalGet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableGlobalSet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableInstanceExists(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableInstanceGet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableInstanceSet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableInstanceGetNames(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableInstanceNamesCount(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableStructExists(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableStructGet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableStructSet(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableStructSetPre(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableStructSetPost(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableStructGetNames(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableStructNamesCount(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
void F_VariableStructRemove(RValue&, CInstance*, CInstance*, int32_t, RValue*) {}
