// Immediate-mode 2-D primitives: points, lines, rectangles, triangles, circles, ellipses, rounded
// rectangles, arrows, buttons, health bars and the clear. Each writes its vertices straight into
// the vertex batch with the white texture, in the draw colour with the draw alpha unless colours
// are given, at the current drawing depth; nothing is allocated. Also the circle precision and
// the table of cosines and sines every round shape reads.
// Main thread only.
#pragma once

#include <cstdint>

// ---- Circle precision ----
// Below 4 gives 4, above 64 gives 64, otherwise rounded down to a multiple of 4; refills the
// circle table.
void Draw_SetCirclePrecision(int32_t n);
int32_t Draw_GetCirclePrecision();
// Precision 24 and its table; called once at start-up.
void Draw_InitCircleTable();
// Entry i (0..precision) of the table: cos and sin of 2 i pi / precision.
float Draw_CircleCos(int32_t i);
float Draw_CircleSin(int32_t i);

// ---- Points and lines ----
void Draw_Point(float x, float y);
void Draw_PointColour(float x, float y, uint32_t colour);
void Draw_Line(float x1, float y1, float x2, float y2);
void Draw_LineColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2);
// A quad 'width' wide along the line; nothing for a zero-length line.
void Draw_LineWidth(float x1, float y1, float x2, float y2, float width);
void Draw_LineWidthColour(float x1, float y1, float x2, float y2, float width, uint32_t c1,
                          uint32_t c2);

// ---- Areas ----
// 'outline' is a byte: only 1 selects the outline form (the rectangle's corner points follow
// any non-zero value). Corner colours are top-left, top-right, bottom-right, bottom-left.
void Draw_Rectangle(float x1, float y1, float x2, float y2, uint8_t outline);
void Draw_RectangleColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                          uint32_t c3, uint32_t c4, uint8_t outline);
void Draw_Triangle(float x1, float y1, float x2, float y2, float x3, float y3, uint8_t outline);
void Draw_TriangleColour(float x1, float y1, float x2, float y2, float x3, float y3, uint32_t c1,
                         uint32_t c2, uint32_t c3, uint8_t outline);
void Draw_Circle(float x, float y, float r, uint8_t outline);
// c1 the centre, c2 the edge.
void Draw_CircleColour(float x, float y, float r, uint32_t c1, uint32_t c2, uint8_t outline);
void Draw_Ellipse(float x1, float y1, float x2, float y2, uint8_t outline);
void Draw_EllipseColour(float x1, float y1, float x2, float y2, uint32_t c1, uint32_t c2,
                        uint8_t outline);
// The ellipse in the box; the colour words are used as given (alpha included).
void Draw_EllipseCore(float x1, float y1, float x2, float y2, uint32_t centre, uint32_t edge,
                      uint8_t outline);
void Draw_RoundRect(float x1, float y1, float x2, float y2, float xsize, float ysize,
                    uint8_t outline);
void Draw_RoundRectColour(float x1, float y1, float x2, float y2, float xsize, float ysize,
                          uint32_t c1, uint32_t c2, uint8_t outline);
// The rounded rectangle of an ordered box; the colour words are used as given.
void Draw_RoundRectCore(float x1, float y1, float x2, float y2, float xs, float ys, uint32_t centre,
                        uint32_t edge, uint8_t outline);

// ---- Composite shapes ----
// A line with a head 'size' long at (x2, y2); nothing for a zero-length arrow.
void Draw_Arrow(float x1, float y1, float x2, float y2, float size);
// Two bevel triangles (light on top-left when 'up') and the face in the draw colour.
void Draw_Button(float x1, float y1, float x2, float y2, bool up);
// Direction 0 grows right, 1 left, 2 down, 3 up; 'amount' is 0..100.
void Draw_Healthbar(float x1, float y1, float x2, float y2, float amount, uint32_t back,
                    uint32_t minColour, uint32_t midColour, uint32_t maxColour, int32_t direction,
                    bool showBack, bool showBorder);

// ---- Paths ----
// Path 'path' as a line strip of one vertex per four pixels of its length, in the draw colour:
// at its own coordinates when 'absolute', else moved to start at (x, y). False when the index
// names no path (nothing is drawn).
bool Draw_Path(int32_t path, float x, float y, bool absolute);

// ---- Clear ----
// Draws what the batch holds, then clears colour, depth (to 1) and stencil of the bound targets.
void Draw_Clear(uint32_t colour);
// As Draw_Clear with the alpha byte of 'alpha' (0..1).
void Draw_ClearAlpha(uint32_t colour, float alpha);
