// The platform built-in group: the script vocabulary of other targets (consoles, phone and store
// editions, web portals), answered here by four stub handlers that never read their arguments
// and never fail, and the no-op built-ins that read their arguments but do nothing on this
// platform. Registration hands each routine's rows over in their fixed order.
#pragma once

#include "vm/builtins.h"

// ---- Registration ----
// Calls Platform_RegisterHook, then offers the group's stub and no-op rows in their fixed order.
void RegisterPlatformBuiltins();
// Offers the "win8_" rows (all to Platform_StubWin8), then the "uwp_" rows (Platform_StubUWP).
void RegisterWin8Builtins();

// ---- Stub handlers ----
// Real -1.
void Platform_StubMinusOne(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                           RValue* args);
// Real 0.
void Platform_StubZero(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args);
// Real 0, after "Windows8 functionality not supported\n" on the debug console.
void Platform_StubWin8(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                       RValue* args);
// Real 0, after "Windows UWP functionality not supported\n" on the debug console.
void Platform_StubUWP(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                      RValue* args);
