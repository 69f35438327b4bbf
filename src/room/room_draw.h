// The room draw: once a frame the current room's Draw events and content, every visible view
// through its camera (or, in older games, its view area) into its port of the application surface
// or into its own surface, then the application surface into the window (letterboxed when the
// game keeps its aspect ratio), the GUI pass and the cursor sprite. It also keeps the application
// surface alive and sized, moves the views, records them for the window's mouse mapping, and sets
// the render size from the views when a room starts. Main thread only, inside a frame.
#pragma once

#include <cstdint>

#include "draw/cull_rect.h"
#include "platform/matrix.h"

// Settings of the GUI pass's coordinate space (display_set_gui_size, display_set_gui_maximise).
// Back to these values at the start of every chunk pass.
constexpr float kGuiOffsetUnset = 2147483648.0f;
struct DisplayGuiSettings {
  int32_t width = -1;   // negative: follow the application surface
  int32_t height = -1;
  bool maximise = false;
  float maximiseOffsetX = kGuiOffsetUnset;
  float maximiseOffsetY = kGuiOffsetUnset;
  float maximiseScaleX = 1.0f;
  float maximiseScaleY = 1.0f;
};
extern DisplayGuiSettings g_DisplayGuiSettings;

// Time spent clearing views and taking the application surface off the target stack, in
// microseconds; the debug overlay reads and zeroes it.
extern int64_t g_RoomDrawClearTimeUs;
// The frame of the cursor sprite: the frame loop advances it once a frame.
extern int32_t g_CursorFrame;

// What the room draw asks of subsystems that plug in later. A null entry means none exists.
struct RoomDrawHooks {
  // The greatest depth any particle system is drawn at, and the next one below 'depth'; -1e8 or
  // below means none is left.
  float (*particleMaxDepth)() = nullptr;
  float (*particleNextDepthBelow)(float depth) = nullptr;
  // Draws every visible particle system at 'depth'.
  void (*particleDrawAtDepth)(float depth) = nullptr;
};
extern RoomDrawHooks g_RoomDrawHooks;

// ---- The frame's draw ----
// The whole room draw of one frame (no current room: only the GUI pass and cursor remain).
void Room_Draw();
// Moves the views (camera update scripts and follows, or older games' own follow) and records
// them in the window's view records.
void Room_UpdateViews();
// Draws one view whose camera or view area is already set; 'rect' is its cull rectangle.
void Room_DrawView(const CullRect& rect);
// Runs one Draw event subtype over the room: in list order in rooms without layers, else
// layer by layer from the deepest.
void Room_DrawEventPass(const CullRect& rect, int32_t type, int32_t subtype);
// The same, clearing to the window colour just before the first event that runs when 'clear'
// is set; true when it cleared.
bool Room_DrawEventPassClearing(const CullRect& rect, int32_t type, int32_t subtype, bool clear);
// Draws the application surface into the window area (x, y, width, height): stretched, or
// letterboxed or pillarboxed to the surface's aspect with 'keepAspect'. 'resetStates' draws
// with culling, depth, blending and the like off and sends the GPU states again after.
void Room_DrawApplicationSurface(float x, float y, float width, float height, bool keepAspect,
                                 bool resetStates);

// ---- GUI space ----
// The GUI view matrix (window pixels to GUI units) and its inverse, with the scales and offsets
// they were built from.
struct GuiSpace {
  Matrix44 view;
  Matrix44 inverse;
  float scaleX = 1.0f, scaleY = 1.0f;
  float offsetX = 0.0f, offsetY = 0.0f;
  CullRect rect;  // the GUI area in GUI units, whole numbers
};
void Display_GetGUIMatrices(GuiSpace* out);
// Sets view matrix 0 to the GUI view and the cull rectangle to the GUI rectangle.
void Display_SetGUIScale();
// Viewport, projection and GUI view for drawing on the whole window.
void Display_SetWindowProjection();

// ---- Room start ----
// The render size from the visible views' ports (or the room's size without views), each side
// at least 8 and at most the back buffer's.
void Room_ComputeViewExtent();

// Gives the drawing subsystem the GUI-pass entries and the window module its mapping.
void RoomDraw_InstallHooks();
