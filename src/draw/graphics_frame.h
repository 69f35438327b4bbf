// The frame layer between the game and the renderer: opening and closing the renderer on the game
// window, beginning and ending every frame, the render size, the viewport and the 2D view (its
// view and projection matrices and the cull rectangle around it), the state reset after a device
// reset or a window resize, and the 1 x 1 white texture untextured primitives draw with.
// Without a device the frame calls answer false and do nothing, so a run without a display goes
// on unchanged. The values live in g_GraphicsState (draw/graphics_state.h). Main thread only.
#pragma once

#include <cstdint>

struct SDL_Window;

// ---- Opening and closing ----
// Opens the renderer on 'window' (may be null: no device) at width x height, each at most the
// window's client size; 'flags' are the game's window flags (bit 3: texture interpolation). Sets
// the default states, the viewport and the 2D view over the whole window, and makes the white
// texture unless one exists. True when the renderer made a device.
bool Graphics_Init(SDL_Window* window, int32_t width, int32_t height, uint32_t flags);
// Frees the white texture and the surfaces' render targets, then closes the renderer.
void Graphics_Shutdown();

// ---- Frames ----
// Opens a frame drawing into the screen texture; false without a device.
bool Graphics_BeginScene();
// Closes the frame; with 'present' shows it and records the present time (the present's own
// time, its wait for the vertical blank taken out), otherwise only waits for the frame's pace
// and records a present time of 0. False without a device.
bool Graphics_EndScene(bool present);
// Shows a frame in which nothing was drawn; always true.
bool Graphics_PresentEmptyFrame();

// ---- Window size ----
// Applies a pending window size or fullscreen change to the output, then clears the target and
// sends the GPU states again. False (nothing cleared) when the resize failed.
bool Graphics_ResizeAndRestore();
// Keeps the window at the saved size while a resize is counting down.
void Graphics_ApplySavedWindowSize();
// The renderer's default states with blending on, stage 0 untextured, the game's filtering, and
// every GPU state sent again. Nothing without a device.
void Graphics_ResetStates();

// ---- Render size, viewport and 2D view ----
// The full-target size, each side at most the back buffer's. The same size again does nothing;
// a new one sets the viewport (with a device) and the 2D view over it.
void Graphics_SetRenderSize(int32_t width, int32_t height);
void Graphics_GetRenderSize(int32_t* width, int32_t* height);
// The render-target rectangle drawing goes to; nothing without a device.
void Graphics_SetViewport(int32_t x, int32_t y, int32_t width, int32_t height);
// Shows the room rectangle (x, y, width, height) rotated 'angle' degrees about its centre: the
// cull rectangle around it, and view and projection matrices with y growing downward. The world
// bounds are not marked stale here: the callers that set a view do that.
void Graphics_SetViewArea(float x, float y, float width, float height, float angle);
// Records the view area and sets the cull rectangle around it, leaving the matrices as they are
// (a camera that sets its own matrices records its view this way).
void Graphics_RecordViewArea(float x, float y, float width, float height, float angle);

// ---- Reading back ----
// The screen texture's pixel at (x, y) as 0xAABBGGRR; 0 when nothing could be read.
uint32_t Graphics_ReadScreenPixel(int32_t x, int32_t y);
