// A growable text that printf-style pieces are appended to (memory reports, extension logs).
// Its block comes from the C run-time heap, not the memory manager, so the memory manager can
// report into one.
#pragma once

#include <cstdint>

struct TextBuffer {
  char* text = nullptr;
  int32_t allocated = 0;  // bytes in 'text'
  int32_t used = 0;       // characters before the terminator
};

// Appends the formatted text and returns the whole text so far, terminated. The buffer grows as
// needed; when it cannot grow, the text stays as it was (null when nothing was ever allocated).
char* TextBuffer_Printf(TextBuffer* buffer, const char* format, ...)
    __attribute__((format(printf, 2, 3)));

// Makes room for at least 'extra' more bytes: the new size is 1.5 times the allocated size (1.5
// times 'extra' while nothing is allocated), or 1.5 times (used + extra) when that is larger.
// A failed allocation leaves the buffer as it was.
void TextBuffer_Grow(TextBuffer* buffer, int32_t extra);

// Frees the text; the buffer is empty afterwards.
void TextBuffer_Free(TextBuffer* buffer);
