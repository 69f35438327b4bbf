// The growable printf-style text buffer, kept on the C run-time heap so the memory manager can
// write its own reports into one.
#include "platform/text_buffer.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Moves the text into a fresh block of 'newSize' bytes. Sizes beyond int32 are refused.
bool Resize(TextBuffer* buffer, int64_t newSize) {
  if (newSize <= buffer->allocated || newSize > INT32_MAX) return false;
  auto* block = static_cast<char*>(std::malloc(static_cast<size_t>(newSize)));
  if (block == nullptr) return false;
  if (buffer->text != nullptr) {
    std::memcpy(block, buffer->text, static_cast<size_t>(buffer->allocated));
    std::free(buffer->text);
  } else {
    block[0] = '\0';
  }
  buffer->text = block;
  buffer->allocated = static_cast<int32_t>(newSize);
  return true;
}

// The size the buffer moves to when a formatted piece did not fit.
int64_t RetrySize(const TextBuffer* buffer, int64_t formatLength) {
  int64_t a = buffer->allocated + std::max<int64_t>(32, formatLength) * 3 / 2;
  int64_t size = buffer->allocated > 0 ? buffer->allocated * 3 / 2 : a * 3 / 2;
  if (size < a + buffer->used) size = (a + buffer->used) * 3 / 2;
  return size;
}

}  // namespace

void TextBuffer_Grow(TextBuffer* buffer, int32_t extra) {
  int64_t wanted = int64_t{buffer->used} + extra;
  int64_t base = buffer->allocated > 0 ? buffer->allocated : extra;
  int64_t size = base * 3 / 2;
  if (size < wanted) size = wanted * 3 / 2;
  Resize(buffer, size);
}

char* TextBuffer_Printf(TextBuffer* buffer, const char* format, ...) {
  int64_t formatLength = static_cast<int64_t>(std::strlen(format));
  int64_t m = std::max<int64_t>(16, formatLength);
  if (buffer->allocated - buffer->used < m + 1) {
    TextBuffer_Grow(buffer, static_cast<int32_t>(std::min<int64_t>(m, INT32_MAX)));
  }
  if (buffer->text == nullptr) return nullptr;
  buffer->text[buffer->used] = '\0';

  // Format into the free space; when the piece does not fit, grow and format again until it does
  // (vsnprintf says how long the piece is, so each retry either fits or grows the buffer).
  for (;;) {
    size_t space = static_cast<size_t>(buffer->allocated - buffer->used);
    va_list args;
    va_start(args, format);
    int length = std::vsnprintf(buffer->text + buffer->used, space, format, args);
    va_end(args);
    if (length < 0) {  // an encoding error: growing would not help
      buffer->text[buffer->used] = '\0';
      return buffer->text;
    }
    if (static_cast<size_t>(length) < space) {
      buffer->used += length;
      buffer->text[buffer->used] = '\0';
      return buffer->text;
    }
    int64_t size = RetrySize(buffer, formatLength);
    size = std::max<int64_t>(size, int64_t{buffer->used} + length + 1);
    if (!Resize(buffer, size)) {
      buffer->text[buffer->used] = '\0';
      return buffer->text;
    }
  }
}

void TextBuffer_Free(TextBuffer* buffer) {
  std::free(buffer->text);
  buffer->text = nullptr;
  buffer->allocated = 0;
  buffer->used = 0;
}
