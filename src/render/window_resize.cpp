// Output resize and frame pacing.
#include "render/window_resize.h"

bool GR_Window_Resize() { return true; }

void GR_Window_ApplySavedSize() {}

void GR_Display_GetMonitorRect(int32_t* width, int32_t* height) {
  *width = 0;
  *height = 0;
}

bool GR_D3D_WaitVSync() { return true; }

int64_t GR_D3D_LastVSyncWait() { return 0; }
