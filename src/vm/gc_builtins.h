// The collector built-ins: collect, enable, statistics and the step budget. Registered with the
// miscellaneous group when the game has the new behaviour.
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

void F_GcCollect(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GcEnable(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GcIsEnabled(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GcGetStats(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GcTargetFrameTime(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_GcGetTargetFrameTime(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
