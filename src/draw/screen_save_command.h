// The screen-to-file command: the whole screen at the window's current client size, written as
// a PNG file in the save area. Main thread only.
#pragma once

// Reports "Trying to save screen to empty image file name." for a null or empty name; otherwise
// reads the screen back and writes it, pixels in the order the read-back gives them (red, green,
// blue, alpha), through ScreenSavePNG.
void Command_ScreenSave(const char* fileName);
