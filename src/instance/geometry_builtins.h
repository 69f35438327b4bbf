// The geometry built-ins (point and rectangle tests against rectangles, circles and triangles)
// and the two distances measured from the calling instance's bounding box. Results are reals:
// 0 apart, 1 inside or contained, 2 overlapping (the rectangle tests).
#pragma once

#include <cstdint>

#include "value/rvalue.h"

class CInstance;

// ---- Box distances ----
// The gap between the boxes of 'instance' and 'other': per axis the distance between the facing
// edges truncated to an integer when one box lies wholly before the other, else 0; the length
// of that integer vector. 1000000 when 'other' is 'instance'. Both boxes are refreshed first.
float Instance_BoxDistance(CInstance* instance, CInstance* other);
// The distance from self's box to (x, y) in double precision (0 inside the box).
double Instance_PointDistance(CInstance* instance, double x, double y);

// ---- Handlers ----
void F_DistanceToPoint(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_DistanceToObject(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PointInRectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PointInTriangle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_PointInCircle(RValue& result, CInstance* self, CInstance* other, int32_t argc, RValue* args);
void F_RectangleInRectangle(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                            RValue* args);
void F_RectangleInTriangle(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                           RValue* args);
void F_RectangleInCircle(RValue& result, CInstance* self, CInstance* other, int32_t argc,
                         RValue* args);

// ---- Registration ----
// Registers the eight names above under their fixed argument counts.
void Geometry_RegisterBuiltins();
