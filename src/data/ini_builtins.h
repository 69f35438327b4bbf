// The INI built-ins: scripts work on one INI file at a time, opened from a file or a text, read
// and changed in memory and written back (when changed and named) only by a flush: at
// ini_close, when another open replaces it, and by the "SYSTEM_COMMAND" flush write.
#pragma once

// Registers the ini_* built-ins.
void Ini_RegisterBuiltins();
// Destroys the current file without writing it (a file left open when the game ends is not
// written); the next game starts with none.
void Ini_CloseWithoutFlush();
