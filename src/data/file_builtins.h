// The script's file built-ins: text and binary files by slot number (1 to 31 of each kind),
// file and directory operations, file search, attributes, file-name pieces and environment
// variables. Reads look in the save area first, then among the game's files; writes go to the
// save area. Main thread only.
#pragma once

#include <cstdint>
#include <string>

// Closes every text and binary slot still open, writing those opened for writing (game end).
void File_CloseAll();

// Registers the text, binary and file-system built-ins and load_csv.
void File_RegisterBuiltins();
