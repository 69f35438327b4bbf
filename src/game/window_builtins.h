// The window and display built-ins: forwarders to the window, the display and the frame pacing,
// registered in two runs of the graphics group, each in its fixed order.
#pragma once

// The display run: display_get_width .. display_mouse_set (8 names).
void Display_RegisterBuiltins();
// The window run: display_set_windows_alternate_sync .. window_views_mouse_set (49 names).
void Window_RegisterBuiltins();
