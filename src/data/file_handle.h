// The file handle layer behind the script's text and binary files: a handle holds the whole file
// in memory, filled when it is opened for reading and written back whole when a handle opened
// for writing is closed. The write goes to a temporary file beside the target that replaces it
// only once every byte is on disk, so a failed or interrupted write keeps the previous file.
// Positions never pass what an int32 can hold; a read or write that would is refused.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct LoadSaveF {
  std::vector<uint8_t> buffer;  // the file's bytes; its size is the handle's size
  int32_t position = 0;
  uint8_t textMode = 0;         // the mode held "t"
  std::string name;             // file-system path written at close; empty when never written
  int32_t writeOnClose = 0;     // the mode held "w", "a" or "+"
};

// Opens 'path' (a file-system path) with the mode letters "r", "w", "a", "+" and "t", looked for
// anywhere in 'mode'. "r" and "a" read the whole file; "w", "a" and "+" make a handle that is
// written to 'path' at close ("a" starting at the end, a missing file starting empty). With "t"
// a leading UTF-8 byte-order mark of a file longer than 2 bytes is skipped. Null when nothing
// was read and nothing is to be written.
LoadSaveF* LoadSaveFOpen(const char* path, const char* mode);
// A handle holding a copy of 'length' bytes at position 0, with no name: never written.
LoadSaveF* LoadSaveFFromBytes(const void* bytes, size_t length);
// Writes the handle's bytes to its name when it was opened for writing, then frees it; false
// when that write failed (the previous file is then unchanged). Null does nothing.
bool LoadSaveFClose(LoadSaveF* f);

// Copies up to size x count bytes from the position into 'out'; the bytes moved.
size_t LoadSaveFRead(void* out, size_t size, size_t count, LoadSaveF* f);
// Writes size x count bytes at the position, growing the handle; the bytes moved (0 when the
// handle would pass the int32 range).
size_t LoadSaveFWrite(const void* data, size_t size, size_t count, LoadSaveF* f);
// Moves to 'offset' from the start (base 0), the position (1) or the end (2), clamped to
// 0 .. int32 max; another base leaves the position. The new position.
int32_t LoadSaveFSeek(LoadSaveF* f, int64_t offset, int32_t base);
int32_t LoadSaveFTell(const LoadSaveF* f);
int32_t LoadSaveFSize(const LoadSaveF* f);
// True at or past the end.
bool LoadSaveFEof(const LoadSaveF* f);
// The byte at the position, moving past it; at or past the end -1, the position still moving on.
int32_t LoadSaveFGetc(LoadSaveF* f);
// True at the end or on a CR or LF; the position stays.
bool LoadSaveFEoln(const LoadSaveF* f);
// Writes 'text' with every LF not after a CR written as CR LF; the bytes written.
size_t LoadSaveFPuts(LoadSaveF* f, const char* text);
// Skips white space, then reads a decimal number at the position, moving past the characters it
// used (none, and 0 stored, when no number follows).
void LoadSaveFReadReal(LoadSaveF* f, double* out);
