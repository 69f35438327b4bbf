// Output resize and fullscreen switching, and the frame pacing of the present. Size and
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

// The pacing wait before a present; true when no vertical-blank wait took place in this call.
bool GR_D3D_WaitVSync();
// How long the last present waited in GR_D3D_WaitVSync, in microseconds.
int64_t GR_D3D_LastVSyncWait();
