// What the camera files share: the view built around a rectangle's centre, its perspective, the
// graphics view area a camera sets, and the whole-number fields of saved cameras.
#pragma once

#include <cstdint>

#include "platform/matrix.h"

class IBuffer;

// The view looking from (cx, cy, eyeZ) at (cx, cy, 0), 'up' turned by 'angle' degrees.
Matrix44 Camera_LookAtCentre(float cx, float cy, float eyeZ, float angle);
// The perspective projection of a view w x h: width 1, height -h / w, depth 1 to 32000 (the
// identity for a view of no width).
Matrix44 Camera_PerspectiveFor(float width, float height);
// Records (x, y, w, h, angle) as the graphics view area and sets the cull rectangle around it.
void Camera_SetGraphicsViewArea(float x, float y, float w, float h, float angle);
// A 32-bit signed field of a saved camera list; the read fails (false) past the data.
void Camera_WriteS32(IBuffer* buffer, int32_t v);
bool Camera_ReadS32(IBuffer* buffer, int32_t* out);
