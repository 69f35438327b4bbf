// UTF-8 text routines shared by the string built-ins, file names, fonts and keyboard text.
// Decoding does not validate: the sequence length comes from the first byte alone (below 0x80
// one byte, 0xF0..0xF7 four, otherwise bit 5 set three, else two) and continuation bytes are
// taken as they come, but no routine ever steps over a terminating NUL. Texts are
// NUL-terminated; routines taking a byte count also stop at that count.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- Decoding and encoding ----
// The code point at *cursor; advances the cursor past it (never past the terminating NUL, for
// which 0 is returned).
int32_t Utf8_DecodeNext(const char** cursor);
// The code point at 'text' without moving.
int32_t Utf8_DecodeAt(const char* text);
// Writes 'codePoint' as 1 to 4 bytes at *cursor and advances it (no terminator is written).
void Utf8_PutChar(char** cursor, uint32_t codePoint);
// Encoded length of 'codePoint': 1 to 4 bytes.
int32_t Utf8_CodePointSize(uint32_t codePoint);
// Byte length of the sequence that starts with 'lead' (1 to 4), by the decoder's rule.
inline int32_t Utf8_SequenceSize(uint8_t lead) {
  if (lead < 0x80) return 1;
  if ((lead & 0xF8) == 0xF0) return 4;
  return (lead & 0x20) != 0 ? 3 : 2;
}

// ---- Measuring ----
// Number of code points in 'text', counting every byte that is not a continuation byte.
int32_t Utf8_Length(const char* text);
// The same over the first 'bytes' bytes.
int32_t Utf8_LengthBytes(const char* text, size_t bytes);
// Whether every one of the first 'bytes' bytes is below 0x80 (one code point per byte).
bool Utf8_IsAscii(const char* text, size_t bytes);
// The place 'count' code points after 'text' (decoder steps) within its first 'bytes' bytes, which
// hold no NUL; 'text' + 'bytes' when the text ends first. ASCII runs are skipped a word at a time.
const char* Utf8_Skip(const char* text, size_t bytes, int64_t count);
// Length of the longest prefix of the first 'bytes' bytes made of complete, shortest-form
// sequences (code points up to 0x1FFFFF). Such text decodes and encodes back to the same bytes,
// and two such texts hold equal code points exactly where they hold equal bytes, so searches in
// it may compare bytes.
size_t Utf8_WellFormedLength(const char* text, size_t bytes);

// ---- Comparing and searching ----
// Walks both texts code point by code point; (code point of 'a') - (code point of 'b') at the
// first difference, 0 when both end together.
int32_t Utf8_Compare(const char* a, const char* b);
// Utf8_Compare over at most 'n' code points; 0 when n <= 0.
int32_t Utf8_CompareN(const char* a, const char* b, int32_t n);
// Utf8_Compare where A..Z also match a..z; the result at a mismatch is the difference of the
// code points as they are.
int32_t Utf8_CompareNoCase(const char* a, const char* b);
// The first place in 'text' where all of 'pattern' matches, or null ('text' itself for an
// empty pattern).
const char* Utf8_Find(const char* text, const char* pattern);
// The last code point of 'text' equal to 'c1' or 'c2', searching from the end back over
// continuation bytes; null when there is none.
const char* Utf8_FindLast(const char* text, int32_t c1, int32_t c2);
