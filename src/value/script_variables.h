// The script's own built-in variables (argument0..15, argument, argument_count, the constants,
// error_occurred and error_last), handed to the built-in variable table.
#pragma once

// Gives the table this module's getters and setters (InitBuiltinVariables does it too).
void Script_RegisterVariables();
