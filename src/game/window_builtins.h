// The window built-ins a game reads its window's size through.
#pragma once

// Registers window_get_width and window_get_height.
void Window_RegisterBuiltins();
