// The monitor list over SDL2's displays: each display's desktop bounds and the part of a given
// rectangle that lies on it.
#include "host/monitors.h"

#include <SDL.h>

#include <algorithm>

MonitorVisibleRect Display_ClipToMonitor(const double monitor[4], double x1, double y1, double x2,
                                         double y2) {
  MonitorVisibleRect record;
  std::copy(monitor, monitor + 4, record.monitor);
  const double left = monitor[0], top = monitor[1], right = monitor[2], bottom = monitor[3];
  if (x2 > left && x1 < right && y2 > top && y1 < bottom) {
    record.visible[0] = std::max(x1, left);
    record.visible[1] = std::max(y1, top);
    record.visible[2] = std::min(x2, right);
    record.visible[3] = std::min(y2, bottom);
  }
  return record;
}

int32_t Display_GetVisibleRects(double x1, double y1, double x2, double y2,
                                std::vector<MonitorVisibleRect>* out) {
  out->clear();
  const int count = SDL_GetNumVideoDisplays();
  if (count <= 0) return 0;
  out->reserve(static_cast<size_t>(count));
  for (int i = 0; i < count; ++i) {
    SDL_Rect bounds = {0, 0, 0, 0};
    // A display whose bounds can't be read keeps an all-zero record, and its place in the list.
    if (SDL_GetDisplayBounds(i, &bounds) != 0) {
      out->emplace_back();
      continue;
    }
    const double monitor[4] = {static_cast<double>(bounds.x), static_cast<double>(bounds.y),
                               static_cast<double>(bounds.x) + bounds.w,
                               static_cast<double>(bounds.y) + bounds.h};
    out->push_back(Display_ClipToMonitor(monitor, x1, y1, x2, y2));
  }
  return static_cast<int32_t>(out->size());
}

int32_t Display_GetOrientation() { return 0; }
