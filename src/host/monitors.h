// The monitors of the desktop, over SDL2's display list: which part of a rectangle each one
// shows, and the display orientation. SDL's off-screen driver has one display, so a run without
// a screen sees one monitor. Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// One monitor of the list: the part of the asked rectangle it shows (all zero when it shows
// none), then its desktop rectangle; each as left, top, right, bottom.
struct MonitorVisibleRect {
  double visible[4] = {0.0, 0.0, 0.0, 0.0};
  double monitor[4] = {0.0, 0.0, 0.0, 0.0};
};

// The record of a monitor with desktop rectangle 'monitor' (left, top, right, bottom) for the
// rectangle x1, y1, x2, y2: the intersection when the two overlap (all four comparisons strict),
// else a zero visible part.
MonitorVisibleRect Display_ClipToMonitor(const double monitor[4], double x1, double y1, double x2,
                                         double y2);
// Replaces 'out' by one record per monitor, in the window system's display order, and returns
// their count (0, with 'out' empty, when the display list can't be read).
int32_t Display_GetVisibleRects(double x1, double y1, double x2, double y2,
                                std::vector<MonitorVisibleRect>* out);
// The orientation of the display; this platform's displays report none: 0.
int32_t Display_GetOrientation();
