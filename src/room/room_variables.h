// The room, background and view built-in variables: getters and setters of the current room's
// size, speed, caption and persistence, its eight legacy background slots and eight views, its
// instances, and the room change and transition requests. A background or view index outside
// 0..7 (or no index) addresses slot 0. Without a current room a getter gives the variable's
// no-room value (-1 for most) and a setter that writes into the room does nothing and succeeds.
// Main thread only.
#pragma once

#include <cstdint>

class CInstance;
struct RValue;

// Hands the table's rows to the built-in variable table; done at start-up.
void Room_RegisterVariables();

// ---- Accessors shared with built-in functions ----
// The index (view index or instance position) comes in 'index'; 'self' is not used. Getters
// fill a result holding nothing; every accessor returns true.
bool Room_GetViewCamera(CInstance* self, int32_t index, RValue* result);    // 0 without a room
bool Room_SetViewCamera(CInstance* self, int32_t index, RValue* value);
bool Room_GetViewVisible(CInstance* self, int32_t index, RValue* result);
bool Room_SetViewVisible(CInstance* self, int32_t index, RValue* value);
bool Room_GetViewXPort(CInstance* self, int32_t index, RValue* result);
bool Room_SetViewXPort(CInstance* self, int32_t index, RValue* value);
bool Room_GetViewYPort(CInstance* self, int32_t index, RValue* result);
bool Room_SetViewYPort(CInstance* self, int32_t index, RValue* value);
bool Room_GetViewWPort(CInstance* self, int32_t index, RValue* result);
bool Room_SetViewWPort(CInstance* self, int32_t index, RValue* value);
bool Room_GetViewHPort(CInstance* self, int32_t index, RValue* result);
bool Room_SetViewHPort(CInstance* self, int32_t index, RValue* value);
bool Room_GetViewSurfaceId(CInstance* self, int32_t index, RValue* result);
bool Room_SetViewSurfaceId(CInstance* self, int32_t index, RValue* value);
// The id of the index-th instance of the current room's active list (list order, from 0); -4
// for an index outside the list or without a room.
bool Room_GetInstanceId(CInstance* self, int32_t index, RValue* result);
