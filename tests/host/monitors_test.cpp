// The monitor list's visible parts on a desktop of two monitors side by side: a rectangle on one
// monitor shows nothing on the other, one across the seam is split at it, and edges that only
// touch show nothing (a point strictly inside still shows, as itself).
#include "host/monitors.h"

#include <gtest/gtest.h>

namespace monitors_test {

TEST(Monitors, EachMonitorShowsItsPartOfTheRectangle) {
  const double left[4] = {0, 0, 1920, 1080};
  const double right[4] = {1920, -200, 3200, 824};
  const struct {
    const char* what;
    double x1, y1, x2, y2;
    double onLeft[4], onRight[4];
  } cases[] = {
      {"all on the second", 2000, 0, 2100, 100, {0, 0, 0, 0}, {2000, 0, 2100, 100}},
      {"all on the first", 10, 20, 30, 40, {10, 20, 30, 40}, {0, 0, 0, 0}},
      {"across the seam", 1900, 800, 2000, 900, {1900, 800, 1920, 900}, {1920, 800, 2000, 824}},
      {"above the first, on the second", 1950, -150, 1990, -10, {0, 0, 0, 0},
       {1950, -150, 1990, -10}},
      {"ending at the seam", 1800, 10, 1920, 20, {1800, 10, 1920, 20}, {0, 0, 0, 0}},
      {"a point inside one", 100, 100, 100, 100, {100, 100, 100, 100}, {0, 0, 0, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const MonitorVisibleRect a = Display_ClipToMonitor(left, c.x1, c.y1, c.x2, c.y2);
    const MonitorVisibleRect b = Display_ClipToMonitor(right, c.x1, c.y1, c.x2, c.y2);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(a.visible[i], c.onLeft[i]) << i;
      EXPECT_EQ(b.visible[i], c.onRight[i]) << i;
      EXPECT_EQ(a.monitor[i], left[i]) << i;
      EXPECT_EQ(b.monitor[i], right[i]) << i;
    }
  }
}

TEST(Monitors, WithoutVideoTheListIsEmpty) {
  std::vector<MonitorVisibleRect> out(3);
  EXPECT_EQ(Display_GetVisibleRects(0, 0, 10, 10, &out), 0);
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(Display_GetOrientation(), 0);
}

}  // namespace monitors_test
