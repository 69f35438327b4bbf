// Window and room positions through the view records, in an older game (views set their area
// directly): the records the room draw makes from the room's views, the highest view winning
// where views overlap, the letterbox bars mapping outside every port, the two rotation
// thresholds, views drawn into surfaces left out, and nothing divided by zero for empty views,
// a minimised window or a room without visible views.
#include "room/window_views.h"

#include <gtest/gtest.h>

#include <vector>

#include "data/game_image.h"
#include "draw/graphics_state.h"
#include "draw/surfaces.h"
#include "host/window.h"
#include "render/display.h"
#include "room/camera.h"
#include "room/room_draw.h"
#include "support/object_types.h"
#include "support/test_room.h"
#include "support/values.h"

namespace window_views_test {

namespace {

// The followed instances are collectable objects; no collector runs here.
const auto* const g_freeAtExit = ::testing::AddGlobalTestEnvironment(new test::FreeObjectsAtExit);

struct ViewDef {
  float viewX, viewY, viewWidth, viewHeight;
  int32_t portX, portY, portWidth, portHeight;
  float angle = 0.0f;
  int32_t surfaceId = -1;
  int32_t cameraId = -1;
};

// A 160 x 80 window, render size and application surface; the test's room current with views.
class WindowViewsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    savedHeader_ = g_GameFile.header;
    savedGraphics_ = g_GraphicsState;
    savedApp_ = g_ApplicationSurface;
    savedKeep_ = g_GRDisplay.keepAspect;
    g_GameFile.header.newBehaviour = false;
    g_GraphicsState.renderWidth = 160;
    g_GraphicsState.renderHeight = 80;
    SetClient(160, 80);
    SetSurface(160, 80);
    g_GRDisplay.keepAspect = false;
    Window_Init();
  }
  void TearDown() override {
    Window_Init();
    g_GameFile.header = savedHeader_;
    g_GraphicsState = savedGraphics_;
    g_ApplicationSurface = savedApp_;
    g_GRDisplay.keepAspect = savedKeep_;
    SetClient(savedClientW_, savedClientH_);
    Surface_AppWidth = savedAppW_;
    Surface_AppHeight = savedAppH_;
  }
  static void SetClient(int32_t w, int32_t h) {
    g_WindowClientWidth = w;
    g_WindowClientHeight = h;
  }
  static void SetSurface(int32_t w, int32_t h) {
    Surface_AppWidth = w;
    Surface_AppHeight = h;
  }
  // Gives the room these views (enabled) and lets the room draw record them.
  void SetViews(test::TestRoom& r, const std::vector<ViewDef>& views) {
    r.room.viewsEnabled = true;
    for (size_t n = 0; n < views.size(); ++n) {
      const ViewDef& d = views[n];
      CView& v = r.room.views[n];
      v.visible = true;
      v.viewX = d.viewX;
      v.viewY = d.viewY;
      v.viewWidth = d.viewWidth;
      v.viewHeight = d.viewHeight;
      v.portX = d.portX;
      v.portY = d.portY;
      v.portWidth = d.portWidth;
      v.portHeight = d.portHeight;
      v.angle = d.angle;
      v.surfaceId = d.surfaceId;
      v.cameraId = d.cameraId;
    }
    Room_UpdateViews();
  }

 private:
  GameFileHeader savedHeader_;
  GraphicsState savedGraphics_;
  ApplicationSurfaceState savedApp_;
  bool savedKeep_ = false;
  int32_t savedClientW_ = g_WindowClientWidth, savedClientH_ = g_WindowClientHeight;
  int32_t savedAppW_ = Surface_AppWidth, savedAppH_ = Surface_AppHeight;
};

struct Probe {
  const char* what;
  int32_t wx, wy;
  int32_t roomX, roomY;  // Window_MouseToRoom
  int32_t view;          // Window_ViewAtPoint
};

void ExpectProbes(const std::vector<Probe>& probes) {
  for (const Probe& p : probes) {
    SCOPED_TRACE(p.what);
    int32_t rx = -777, ry = -777;
    Window_MouseToRoom(p.wx, p.wy, &rx, &ry);
    EXPECT_EQ(rx, p.roomX);
    EXPECT_EQ(ry, p.roomY);
    EXPECT_EQ(Window_ViewAtPoint(p.wx, p.wy), p.view);
  }
}

TEST_F(WindowViewsTest, WithoutRoomOrViewsPositionsScaleFromTheWindow) {
  ExpectProbes({{"no room: raw", 37, 21, 37, 21, -1}});
  test::TestRoom r;
  r.room.width = 320;
  r.room.height = 40;
  Room_UpdateViews();
  EXPECT_EQ(Window_ActiveViewRecordCount(), 0);
  ExpectProbes({{"views off: the room over the window", 10, 40, 20, 20, -1}});
  // Views enabled but none visible: the port scale stays 1 rather than dividing by an empty
  // extent, and no record maps anything.
  r.room.viewsEnabled = true;
  Room_UpdateViews();
  EXPECT_EQ(g_ApplicationSurface.portScaleX, 1.0f);
  EXPECT_EQ(g_ApplicationSurface.portScaleY, 1.0f);
  ExpectProbes({{"no visible view", 10, 40, 20, 20, -1}});
}

TEST_F(WindowViewsTest, TwoPortsSideBySideMapToTheirRoomAreas) {
  test::TestRoom r;
  SetViews(r, {{0, 0, 40, 40, 0, 0, 80, 80}, {100, 0, 40, 40, 80, 0, 80, 80}});
  EXPECT_EQ(Window_ActiveViewRecordCount(), 2);
  ExpectProbes({{"left port", 20, 20, 10, 10, 0},
                {"right port", 100, 40, 110, 20, 1},
                // Rounded to 140, 40: the right view's edge, so no view holds it and the lowest
                // view's conversion stands.
                {"right port's last pixel", 159, 79, 80, 40, -1}});
  int32_t wx = 0, wy = 0;
  Window_ViewRoomToWindow(1, 110.0f, 20.0f, &wx, &wy);
  EXPECT_EQ(wx, 100);
  EXPECT_EQ(wy, 40);
  Window_ViewMouseToRoom(0, 100, 40, &wx, &wy);  // the left view's mapping, outside its port
  EXPECT_EQ(wx, 50);
  EXPECT_EQ(wy, 20);
}

TEST_F(WindowViewsTest, HighestViewWinsWhereViewsOverlap) {
  test::TestRoom r;
  SetViews(r, {{0, 0, 160, 80, 0, 0, 160, 80}, {200, 200, 40, 20, 0, 0, 80, 40}});
  ExpectProbes({{"both contain it", 10, 10, 205, 205, 1},
                {"only view 0", 100, 60, 100, 60, 0}});
}

TEST_F(WindowViewsTest, LetterboxBarsMapOutsideEveryPort) {
  g_GRDisplay.keepAspect = true;
  SetSurface(80, 80);
  test::TestRoom r;
  SetViews(r, {{0, 0, 80, 80, 0, 0, 80, 80}});
  int32_t ox = -1, oy = -1;
  Window_GetLetterboxOffsets(&ox, &oy);
  EXPECT_EQ(ox, 40);
  EXPECT_EQ(oy, 0);
  int32_t l = 0, t = 0, right = 0, b = 0;
  Window_GetAppSurfaceRect(&l, &t, &right, &b);
  EXPECT_EQ(std::vector<int32_t>({l, t, right, b}), std::vector<int32_t>({40, 0, 120, 80}));
  ExpectProbes({{"left bar: the lowest view's conversion", 10, 10, -30, 10, -1},
                {"right bar", 150, 70, 110, 70, -1},
                {"inside", 60, 10, 20, 10, 0}});
  // Bars above and below for a window taller than the surface's aspect.
  SetSurface(160, 40);
  Window_GetAppSurfaceRect(&l, &t, &right, &b);
  EXPECT_EQ(std::vector<int32_t>({l, t, right, b}), std::vector<int32_t>({0, 20, 160, 60}));
}

// Window to room counts an angle of 0.005 degrees as a rotation (threshold 0.0001); room to
// window does not (threshold 0.01).
TEST_F(WindowViewsTest, RotationThresholdsDifferByDirection) {
  test::TestRoom r;
  // 625 room units a pixel, so the small turn moves the corner by whole units.
  SetViews(r, {{0, 0, 100000, 50000, 0, 0, 160, 80, 0.005f}});
  int32_t rx = 0, ry = 0;
  Window_ViewMouseToRoom(0, 0, 0, &rx, &ry);
  EXPECT_EQ(rx, 2);
  EXPECT_EQ(ry, -4);
  // Ports as large as the view, so that the turn about the port's centre moves the corner by
  // whole pixels: 0.005 degrees leaves it, 0.02 degrees moves it.
  int32_t wx = -1, wy = -1;
  Window_SetViewRecord(2, 0, 0, 100000, 50000, 0, 0, 100000, 50000, 0.005f, -1, -1);
  Window_ViewRoomToWindow(2, 0.0f, 0.0f, &wx, &wy);
  EXPECT_EQ(wx, 0);
  EXPECT_EQ(wy, 0);
  Window_SetViewRecord(2, 0, 0, 100000, 50000, 0, 0, 100000, 50000, 0.02f, -1, -1);
  Window_ViewRoomToWindow(2, 0.0f, 0.0f, &wx, &wy);
  EXPECT_EQ(wx, -9);
  EXPECT_EQ(wy, 17);
  // A quarter turn: the room's top-left corner lies 40 right of and 120 below the port's.
  SetViews(r, {{0, 0, 160, 80, 0, 0, 160, 80, 90.0f}});
  Window_ViewRoomToWindow(0, 0.0f, 0.0f, &wx, &wy);
  EXPECT_EQ(wx, 40);
  EXPECT_EQ(wy, 120);
}

TEST_F(WindowViewsTest, ViewsDrawnIntoSurfacesAreNotUsedForTheMouse) {
  test::TestRoom r;
  r.room.width = 320;
  r.room.height = 160;
  SetViews(r, {{1000, 1000, 160, 80, 0, 0, 160, 80, 0.0f, 7}});
  ASSERT_TRUE(Window_GetViewRecord(0)->active);
  ExpectProbes({{"scaled from the window instead", 10, 10, 20, 20, -1}});
}

TEST_F(WindowViewsTest, EmptyRecordsAndMinimisedWindowsLeaveOutputsAlone) {
  test::TestRoom r;
  SetViews(r, {{0, 0, 40, 40, 0, 0, 0, 80}, {0, 0, 40, 40, 0, 0, 80, 80}});
  struct Case {
    const char* what;
    int32_t view;
  };
  for (const Case& c : {Case{"zero-width port", 0}, Case{"inactive record", 5},
                        Case{"out of range", 40}, Case{"negative", -1}}) {
    SCOPED_TRACE(c.what);
    int32_t rx = 123, ry = 456;
    Window_ViewMouseToRoom(c.view, 10, 10, &rx, &ry);
    EXPECT_EQ(rx, 123);
    EXPECT_EQ(ry, 456);
  }
  SetClient(0, 0);
  int32_t rx = 123, ry = 456;
  Window_ViewMouseToRoom(1, 10, 10, &rx, &ry);
  EXPECT_EQ(rx, 123);
  EXPECT_EQ(ry, 456);
  // Without views the minimised window maps one to one rather than dividing by zero.
  r.room.viewsEnabled = false;
  Room_UpdateViews();
  ExpectProbes({{"minimised, views off", 10, 20, 10, 20, -1}});
  // The view built-ins read 0 for a record that maps nothing.
  EXPECT_EQ(Window_ViewMouseGetX(0), 0);
  EXPECT_EQ(Window_ViewMouseGetY(31), 0);
}

// An older game's view follows its object itself: kept 'border' pixels inside the view (centred
// when the border is half the view or more), inside the room, and moving at most its speed.
TEST_F(WindowViewsTest, OlderGamesViewsFollowTheirObject) {
  struct Case {
    const char* what;
    float viewX, viewY, instanceX, instanceY;
    int32_t hBorder, hSpeed;
    float expectX, expectY;
  };
  const std::vector<Case> cases = {
      {"inside the borders", 0, 0, 50, 50, 32, -1, 0, 0},
      {"past the right border, position floored", 0, 0, 150.7f, 50, 32, -1, 82, 0},
      {"at most the speed", 0, 0, 150, 50, 32, 10, 10, 0},
      {"half the view centres", 0, 0, 150, 50, 50, -1, 100, 0},
      {"past the left border", 200, 0, 210, 50, 32, -1, 178, 0},
      {"held inside the room", 0, 0, 390, 290, 32, -1, 300, 200},
  };
  Object_Init();
  test::DefineObjectType(0, "obj_followed", -1);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    test::TestRoom r;
    r.room.width = 400;
    r.room.height = 300;
    r.Add(new CInstance(c.instanceX, c.instanceY, 100001, 0, false));
    CView& v = r.room.views[0];
    r.room.viewsEnabled = true;
    v.visible = true;
    v.viewX = c.viewX;
    v.viewY = c.viewY;
    v.viewWidth = 100;
    v.viewHeight = 100;
    v.hBorder = c.hBorder;
    v.hSpeed = c.hSpeed;
    v.followObject = 0;
    Room_UpdateViews();
    EXPECT_EQ(v.viewX, c.expectX);
    EXPECT_EQ(v.viewY, c.expectY);
    EXPECT_EQ(Window_GetViewRecord(0)->viewX, c.expectX);
  }
  Object_FreeAll();
}

// Newer games map through each view's camera: its inverse view-projection from the port, its
// view-projection back; a view without a camera gives the port position.
TEST_F(WindowViewsTest, NewerGamesMapThroughTheViewCameras) {
  g_GameFile.header.newBehaviour = true;
  auto camera = [](float x, float y) {
    CCamera* c = g_CameraManager.Add();
    c->viewX = x;
    c->viewY = y;
    c->viewWidth = 40.0f;
    c->viewHeight = 40.0f;
    c->RebuildMatrices();
    return c->GetId();
  };
  const int32_t left = camera(0.0f, 0.0f);
  const int32_t right = camera(100.0f, 0.0f);
  test::TestRoom r;
  SetViews(r, {{0, 0, 40, 40, 0, 0, 80, 80, 0.0f, -1, left},
               {0, 0, 40, 40, 80, 0, 80, 80, 0.0f, -1, right}});
  ExpectProbes({{"left camera", 20, 20, 10, 10, 0},
                {"right camera", 100, 40, 110, 20, 1},
                {"below both ports: the lowest view's conversion", 100, 90, 50, 45, -1}});
  int32_t wx = 0, wy = 0;
  Window_ViewRoomToWindow(1, 110.0f, 20.0f, &wx, &wy);
  EXPECT_EQ(wx, 100);
  EXPECT_EQ(wy, 40);
  // Without a camera: the port position itself.
  SetViews(r, {{0, 0, 40, 40, 0, 0, 80, 80}, {0, 0, 40, 40, 80, 0, 80, 80}});
  ExpectProbes({{"no camera", 100, 40, 20, 40, 1}});
  g_CameraManager.Clear();
}

}  // namespace

}  // namespace window_views_test
