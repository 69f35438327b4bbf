// The variable and struct built-ins: variables of globals, instances and structs reached by name.
// Registered with the miscellaneous group.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;
class QBObjectBase;

// Whether 'object' has variable 'name': an instance when a read of it gives a value, any other
// object when it or its prototype has a member cell for it (unset cells included).
bool Object_VariableExists(QBObjectBase* object, const char* name);

void F_VariableGlobalExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableGlobalGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableGlobalSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableInstanceExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableInstanceGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableInstanceSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableInstanceGetNames(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableInstanceNamesCount(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableStructExists(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableStructGet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableStructSet(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableStructSetPre(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableStructSetPost(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableStructGetNames(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableStructNamesCount(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_VariableStructRemove(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
