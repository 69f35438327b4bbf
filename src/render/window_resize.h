// Output resize, fullscreen switching and centring the window on the display. Size and
// fullscreen changes are recorded where they are asked for and applied by the frame loop's
// countdown through these calls. Main thread only.
#pragma once

#include <cstdint>

// Applies a pending client size or a fullscreen change; always true.
bool GR_Window_Resize();
// Keeps the window at the pending client size on each frame of the countdown before the resize.
void GR_Window_ApplySavedSize();
// The size of the monitor nearest to the main window.
void GR_Display_GetMonitorRect(int32_t* width, int32_t* height);
// Windowed only: centres the whole window, frame included, on the display (GR_Display_GetWidth
// by GR_Display_GetHeight, from its top-left corner), keeping its size.
void Window_Center();
