// Saved games: the whole game state written into a byte buffer (run state, globals, cameras,
// rooms with their layers and instances, virtual keys, then the random generator), and a load
// queued until the start of the next frame. A load reads and checks the whole save into records
// before it changes anything, so a damaged or foreign save is refused and the game goes on as it
// was. Main thread only.
#pragma once

#include <cstdint>

class IBuffer;

// ---- The built-ins ----
// Writes the game into a new buffer and saves it as the write-mapped file 'name' (through a
// temporary file, so a failed write leaves any earlier save whole).
void Game_Save(const char* name);
// Writes the game into buffer 'index' at its position; false when no buffer has that index or
// the game holds a value a save cannot carry.
bool Game_SaveBuffer(int32_t index);
// Reads the saved file and queues it for the next frame.
void Game_Load(const char* name);
// Queues buffer 'index' for the next frame; false when a file load waits or no buffer has it.
bool Game_LoadBuffer(int32_t index);

// ---- The frame's side ----
// Applies a queued load (start of the frame); true when one was applied.
bool Run_ApplyQueuedLoad();
// Forgets any queued load and deletes a waiting file buffer (game end and tests).
void SavedGame_ClearQueue();

// ---- The reader and writer ----
// Writes the whole game at the buffer's position. False, with nothing written and a message on
// the runtime console, when a saved value cannot be carried (a struct or method).
bool SavedGame_Write(IBuffer* buffer);
// Reads a whole save from the buffer's position. Everything is read and checked first; only a
// complete, sound save is applied. False (nothing changed, a warning on the runtime console)
// for a refused save.
bool SavedGame_Read(IBuffer* buffer);
// Reads and checks a whole save without applying it, then discards what was read (the fuzz
// target's entry). True when the save would be applied.
bool SavedGame_Check(IBuffer* buffer);
