// The motion built-ins that need the current room's size: move_random (a free position inside
// the room, optionally on a grid) and move_wrap (across the room's edges). Self is the calling
// instance; nothing is done without a current room.
#pragma once

#include <cstdint>

class CInstance;

// ---- Plain-argument forms ----
// Up to 100 random trial positions whose box stays inside the room (snapped down to multiples
// of hsnap and vsnap when they are >= 1); the first free one becomes the position. An axis whose
// range is empty keeps its lowest position and draws nothing.
void Move_Random(CInstance* self, int32_t hsnap, int32_t vsnap);
// Wraps x (hor) and y (vert) once the instance is more than 'margin' past an edge.
void Move_Wrap(CInstance* self, bool hor, bool vert, float margin);

// ---- Registration ----
void RoomMotion_RegisterBuiltins();
