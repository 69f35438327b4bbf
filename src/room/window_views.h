// The window's view records and the mapping between window and room positions. Every frame the
// room draw records, for each of the room's views, which room area it shows in which port of the
// application surface; the mouse built-ins, the view under a point and the room-to-window
// conversion go through these records. When the game keeps its aspect ratio the application
// surface is shown letterboxed (bars above and below) or pillarboxed (bars left and right), and
// every window position is taken relative to the shown area. Main thread only.
#pragma once

#include <cstdint>

constexpr int32_t kWindowViewRecordCount = 32;

struct WindowViewRecord {
  bool active = false;
  float viewX = 0.0f, viewY = 0.0f, viewWidth = 0.0f, viewHeight = 0.0f;  // room area shown
  float portX = 0.0f, portY = 0.0f, portWidth = 0.0f, portHeight = 0.0f;  // application pixels
  float angle = 0.0f;       // degrees
  int32_t surfaceId = -1;   // -1: drawn into the application surface
  int32_t cameraId = -1;
};

// Early start-up: the application surface wanted and drawn automatically, every record inactive.
void Window_Init();

// ---- Records ----
// Fills record n (0..31, others ignored) and marks it active.
void Window_SetViewRecord(int32_t n, float portX, float portY, float portWidth, float portHeight,
                          float viewX, float viewY, float viewWidth, float viewHeight, float angle,
                          int32_t surfaceId, int32_t cameraId);
// Marks record n inactive (n outside 0..31 ignored).
void Window_ClearViewRecord(int32_t n);
// Null outside 0..31.
const WindowViewRecord* Window_GetViewRecord(int32_t n);
int32_t Window_ActiveViewRecordCount();

// ---- The shown application surface ----
// Offsets of the application surface inside the window, in whole pixels: both 0 unless the game
// keeps its aspect ratio and has an application surface.
void Window_GetLetterboxOffsets(int32_t* x, int32_t* y);
// The window rectangle the application surface is shown in (right and bottom exclusive).
void Window_GetAppSurfaceRect(int32_t* left, int32_t* top, int32_t* right, int32_t* bottom);

// ---- Mapping ----
// A window point into the room through record n. The outputs stay as they are when n is outside
// 0..31, the record is inactive, its port is empty or the window has no area.
void Window_ViewMouseToRoom(int32_t n, int32_t windowX, int32_t windowY, int32_t* roomX,
                            int32_t* roomY);
// A window point into the room through the highest view that contains it (the lowest view tried
// when none does); without a running room or a usable view, scaled from the window to the room
// (raw with no room). Only views that draw into the application surface count.
void Window_MouseToRoom(int32_t windowX, int32_t windowY, int32_t* roomX, int32_t* roomY);
// The highest view whose port contains the window point, or -1.
int32_t Window_ViewAtPoint(int32_t windowX, int32_t windowY);
// A room point to port pixels of record n (neither port scale nor letterbox applied); the
// rounded room point when the record maps nothing.
void Window_ViewRoomToWindow(int32_t n, float roomX, float roomY, int32_t* windowX,
                             int32_t* windowY);

// Gives the window module its mapping and the drawing subsystem its room-to-window conversion.
void WindowViews_InstallHooks();
