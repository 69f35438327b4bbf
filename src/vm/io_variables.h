// The keyboard and mouse built-in variables (keyboard_key, keyboard_lastkey, keyboard_lastchar,
// keyboard_string, mouse_x, mouse_y, mouse_button, mouse_lastbutton) over the input state.
#pragma once

// Gives the built-in variable table this module's getters and setters.
void IO_RegisterVariables();
