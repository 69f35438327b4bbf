// What the camera files share: the view built around a rectangle's centre and the graphics view
// area a camera sets.
#pragma once

#include "platform/matrix.h"

// The view looking from (cx, cy, eyeZ) at (cx, cy, 0), 'up' turned by 'angle' degrees.
Matrix44 Camera_LookAtCentre(float cx, float cy, float eyeZ, float angle);
// Records (x, y, w, h, angle) as the graphics view area and sets the cull rectangle around it.
void Camera_SetGraphicsViewArea(float x, float y, float w, float h, float angle);
