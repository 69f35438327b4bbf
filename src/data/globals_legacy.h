// The legacy global block of saved games: the global count, the global values, the flag count
// and the flags.
#pragma once

class IBuffer;

// Writes the block at the buffer's position.
void Globals_SaveLegacy(IBuffer* buffer);
// False ("Save game format has changed") when the global count differs or the block is bad;
// then nothing has changed.
bool Globals_LoadLegacy(IBuffer* buffer);
